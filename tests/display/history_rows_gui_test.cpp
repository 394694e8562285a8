// Spectrogram lines reach the server as image rows, through shared memory
// when the server offers it and as plain images when it does not: the same
// file browsed the same way on two servers, one without the shared-memory
// extension, gives the same picture, at 24 bits and on the 8-bit
// PseudoColor screen. A stereo file draws two channels over one another.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

struct screen_case {
  int depth;
};

struct browsed {
  std::optional<window_image> picture;
  std::string err;
};

class history_rows_gui : public gui_test, public ::testing::WithParamInterface<screen_case> {
 protected:
  xvfb_options screen() const override {
    return GetParam().depth == 8 ? pseudocolor_screen() : xvfb_options{1280, 1024, 24, {}};
  }
  browsed browse(Display* d, const env_changes& env, const std::string& path);
};

// One program on a server: loads the file, waits for the whole history,
// pages up once and back down, and returns the drawing area's picture once
// it stays the same.
browsed history_rows_gui::browse(Display* d, const env_changes& env, const std::string& path) {
  browsed out;
  process app = start_kestrova({"-debug", "-geometry", "700x500", path}, env);
  const Window main = wait_for_window(d, {"^kestrova", "", true});
  if (main == 0) {
    out.err = "no main window\n" + app.err_so_far();
    return out;
  }
  const Window area = tone_picture::drawing_area_of(d, main);
  // The pointer far from the window: no readout or cursor line follows it.
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
  XSync(d, False);
  if (area == 0 || !app.wait_for_err("line work done", std::chrono::seconds(60))) {
    out.err = "no history\n" + app.err_so_far();
    return out;
  }
  for (const char* k : {"Prior", "Next"}) {
    const size_t done = app.err_so_far().size();
    if (!send_keys(d, area, k) ||
        !wait_until([&] { return app.err_so_far().find("rows copied", done) != std::string::npos; })) {
      out.err = std::string("no rows copied after ") + k + "\n" + app.err_so_far();
      return out;
    }
  }
  // Still: two captures a moment apart agree.
  std::optional<window_image> last;
  wait_until([&] {
    auto now = capture(d, area);
    const bool same = now && last && now->pixels == last->pixels;
    last = now;
    return same;
  });
  out.picture = last;
  out.err = app.err_so_far();
  app.stop();
  return out;
}

TEST_P(history_rows_gui, shared_memory_and_plain_images_draw_the_same_picture) {
  temp_dir files;
  const std::string path = files.file("two.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "20", "sine", "300-6000",
                         "sine", "4000-500", "gain", "-6"})
                .exit_code,
            0);
  // The second server without the extension.
  xvfb_options plain_screen = screen();
  plain_screen.extra_args = {"-extension", "MIT-SHM"};
  xvfb_server plain(plain_screen);
  ASSERT_TRUE(plain.ok()) << plain.error();
  temp_dir plain_home;

  const browsed shared = browse(x(), {}, path);
  ASSERT_TRUE(shared.picture) << shared.err;
  EXPECT_NE(shared.err.find("history rows as shared memory images"), std::string::npos) << shared.err;

  env_changes on_plain;
  on_plain.put("DISPLAY", plain.display());
  on_plain.put("HOME", plain_home.path());
  const browsed other = browse(plain.connection(), on_plain, path);
  ASSERT_TRUE(other.picture) << other.err;
  EXPECT_NE(other.err.find("history rows as images"), std::string::npos) << other.err;

  ASSERT_EQ(shared.picture->width, other.picture->width);
  ASSERT_EQ(shared.picture->height, other.picture->height);
  int differing = 0, lit = 0;
  for (int y = 0; y < shared.picture->height; ++y)
    for (int xx = 0; xx < shared.picture->width; ++xx) {
      const rgb a = shared.picture->at(xx, y), b = other.picture->at(xx, y);
      differing += a.r != b.r || a.g != b.g || a.b != b.b ? 1 : 0;
      lit += tone_picture::level(a) >= 128 ? 1 : 0;
    }
  EXPECT_EQ(differing, 0);
  // Both sweeps show: bright pixels on most rows.
  EXPECT_GT(lit, shared.picture->height);
}

INSTANTIATE_TEST_SUITE_P(screens, history_rows_gui, ::testing::Values(screen_case{24}, screen_case{8}),
                         [](const ::testing::TestParamInfo<screen_case>& i) {
                           return i.param.depth == 8 ? std::string("pseudocolor") : std::string("truecolor");
                         });

}  // namespace
