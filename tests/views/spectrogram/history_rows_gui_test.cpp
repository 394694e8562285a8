// Spectrogram lines reach the server as image rows, through shared memory
// when the server offers it (a loading file's rows written straight into the
// picture it shares) and as plain images when it does not: the same
// file shown on two servers, one without the shared-memory
// extension, gives the same picture, at 24 bits and on the 8-bit
// PseudoColor screen. A stereo file draws its channels side by side.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <string>
#include <vector>

#include "support/held_decoder.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

struct screen_case {
  int depth;
};

class history_rows_gui : public gui_test, public ::testing::WithParamInterface<screen_case> {
 protected:
  xvfb_options screen() const override {
    return GetParam().depth == 8 ? pseudocolor_screen() : xvfb_options{1280, 1024, 24, {}};
  }
};

// The program on one server with its drawing area, once the whole history
// is computed (area 0 when that did not come).
struct shown {
  Display* d = nullptr;
  Window area = 0;
};

class history_rows_load_gui : public gui_test {};

shown wait_for_history(Display* d, process& app) {
  shown out;
  out.d = d;
  const Window main = wait_for_window(d, {"^kestrova", "", true});
  if (main == 0) return out;
  if (!app.wait_for_err("line work done", std::chrono::seconds(60))) return out;
  out.area = tone_picture::drawing_area_of(d, main);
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
  env_changes on_plain;
  on_plain.put("DISPLAY", plain.display());
  on_plain.put("HOME", plain_home.path());

  // The pointers far from where the windows come: no cursor row follows them.
  for (Display* d : {x(), plain.connection()}) {
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
    XSync(d, False);
  }
  const std::vector<std::string> args = {"-debug", "-geometry", "700x500", path};
  process shared_app = start_kestrova(args);
  process plain_app = start_kestrova(args, on_plain);
  const shown shared = wait_for_history(x(), shared_app);
  ASSERT_NE(shared.area, 0u) << shared_app.err_so_far();
  const shown other = wait_for_history(plain.connection(), plain_app);
  ASSERT_NE(other.area, 0u) << plain_app.err_so_far();
  EXPECT_NE(shared_app.err_so_far().find("history rows as shared memory images"), std::string::npos)
      << shared_app.err_so_far();
  EXPECT_NE(plain_app.err_so_far().find("history rows as images"), std::string::npos) << plain_app.err_so_far();
  // On a 24-bit screen the load writes its rows straight into the picture
  // the server shares (the plain images are what a remote server gets).
  if (GetParam().depth == 24) {
    EXPECT_NE(shared_app.err_so_far().find("history rows written in place"), std::string::npos)
        << shared_app.err_so_far();
  }
  EXPECT_EQ(plain_app.err_so_far().find("history rows written in place"), std::string::npos)
      << plain_app.err_so_far();
  // The newest rows may be all the load's padding past the file's end (on
  // the 8-bit screen a line costs less, so the history holds more, shorter
  // lines): both views go to the file's start, then the pointers leave.
  ASSERT_TRUE(key(display(), shared.area, "Home"));
  ASSERT_TRUE(key(plain.display(), other.area, "Home"));
  for (Display* d : {x(), plain.connection()}) {
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
    XSync(d, False);
  }

  // The spectrogram rows (the panel below shows the spectrum under the
  // cursor row, which the programs place each their own way). Late timers
  // may still redraw either one: the pictures are compared until they
  // agree (a fault never lets them).
  int differing = -1, lit = 0;
  std::optional<window_image> a, b;
  EXPECT_TRUE(wait_until(
      [&] {
        a = capture(shared.d, shared.area);
        b = capture(other.d, other.area);
        if (!a || !b || a->width != b->width || a->height != b->height) return false;
        differing = 0;
        lit = 0;
        for (int y = 0; y < a->height / 2; ++y)
          for (int xx = 0; xx < a->width; ++xx) {
            const rgb p = a->at(xx, y), q = b->at(xx, y);
            differing += p.r != q.r || p.g != q.g || p.b != q.b ? 1 : 0;
            lit += tone_picture::level(p) >= 128 ? 1 : 0;
          }
        return differing == 0 && lit > a->height / 2;
      },
      default_timeout, std::chrono::milliseconds(200)))
      << differing << " pixels differ, " << lit << " lit";
  // Both sweeps show: bright pixels on most rows.
  EXPECT_GT(lit, a ? a->height / 2 : 1);
  shared_app.stop();
  plain_app.stop();
}

// The spectrogram rows of a drawing area against another's, until they agree
// (late timers may still redraw either); the pixels that differ, -1 when
// no capture came.
int differing_rows(Display* d, Window one, Window other, int* lit) {
  int differing = -1;
  wait_until(
      [&] {
        auto a = capture(d, one);
        auto b = capture(d, other);
        if (!a || !b || a->width != b->width || a->height != b->height) return false;
        differing = 0;
        *lit = 0;
        for (int y = 0; y < a->height / 2; ++y)
          for (int xx = 0; xx < a->width; ++xx) {
            const rgb p = a->at(xx, y), q = b->at(xx, y);
            differing += p.r != q.r || p.g != q.g || p.b != q.b ? 1 : 0;
            *lit += tone_picture::level(p) >= 128 ? 1 : 0;
          }
        return differing == 0;
      },
      default_timeout, std::chrono::milliseconds(200));
  return differing;
}

// A stereo file whose decoder the test holds halfway: while its rows are
// being written into the shared picture, the window is made wider, so the
// second channel's rows move across the picture (the server copies them)
// between rows written in place. Once the rest has come, the picture is
// what a fresh start at the wider size shows.
TEST_F(history_rows_load_gui, a_resize_during_the_load_moves_the_rows_written_so_far) {
  if (!program_available("flac")) GTEST_SKIP() << "flac missing";
  temp_dir dir;
  const std::string wav = dir.file("two.wav"), flac = dir.file("two.flac");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "40", "sine", "300-6000",
                         "sine", "4000-500", "gain", "-6"})
                .exit_code,
            0);
  ASSERT_EQ(run_process({"flac", "-s", "-o", flac, wav}).exit_code, 0);
  // The first decoder run's output is held after 48 x 64 KiB (about 17.8 s
  // of the 40) until the test lets it go on; the run that counts the output
  // is not held. (The file is large enough to be read on a thread of its
  // own, so the window answers while the decoder waits.)
  env_changes held_path;
  ASSERT_TRUE(hold_flac_output(dir, 48, held_path));
  temp_dir fresh_home;
  env_changes on_b;
  on_b.put("HOME", fresh_home.path());
  XWarpPointer(x(), None, DefaultRootWindow(x()), 0, 0, 0, 0, 1279, 1023);
  XSync(x(), False);

  process held = start_kestrova({"-debug", "-geometry", "500x450+0+0", flac}, held_path);
  ASSERT_TRUE(held.wait_for_err("history rows written in place", std::chrono::seconds(30))) << held.err_so_far();
  const Window main = wait_for_window(x(), {"^kestrova", "", true});
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(main), "760", "450"}));
  const Window area = tone_picture::drawing_area_of(x(), main);
  ASSERT_NE(area, 0u);
  ASSERT_TRUE(wait_until([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(x(), area, &a) && a.width > 600;
  }));
  // The load is still waiting for the rest of the file.
  EXPECT_EQ(held.err_so_far().find("lines handed"), std::string::npos) << held.err_so_far();
  ASSERT_TRUE(dir.write("go", ""));
  ASSERT_TRUE(held.wait_for_err("line work done", std::chrono::seconds(60))) << held.err_so_far();

  process fresh = start_kestrova({"-debug", "-geometry", "760x450+0+520", flac}, on_b);
  ASSERT_TRUE(fresh.wait_for_err("line work done", std::chrono::seconds(60))) << fresh.err_so_far();
  Window fresh_main = 0;
  ASSERT_TRUE(wait_until([&] {
    for (Window w : find_windows(x(), {"^kestrova", "", true}))
      if (w != main) fresh_main = w;
    return fresh_main != 0;
  }));
  const Window fresh_area = tone_picture::drawing_area_of(x(), fresh_main);
  ASSERT_NE(fresh_area, 0u);
  ASSERT_TRUE(key(display(), area, "Home"));
  ASSERT_TRUE(key(display(), fresh_area, "Home"));
  XWarpPointer(x(), None, DefaultRootWindow(x()), 0, 0, 0, 0, 1279, 1023);
  XSync(x(), False);
  int lit = 0;
  EXPECT_EQ(differing_rows(x(), area, fresh_area, &lit), 0) << held.err_so_far() << fresh.err_so_far();
  EXPECT_GT(lit, 1000);
  held.stop();
  fresh.stop();
}

INSTANTIATE_TEST_SUITE_P(screens, history_rows_gui, ::testing::Values(screen_case{24}, screen_case{8}),
                         [](const ::testing::TestParamInfo<screen_case>& i) {
                           return i.param.depth == 8 ? std::string("pseudocolor") : std::string("truecolor");
                         });

}  // namespace
