// The picture of a whole file through the real program is the same, pixel
// for pixel, whatever the number of worker threads and pipeline slots.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class threads_picture_gui : public gui_test {
 protected:
  // The drawing area once the load has ended and two captures agree; then
  // after Home, the oldest lines, which the background work computed into
  // the history while the newest were on show. Both pictures side by side.
  std::optional<window_image> settled_picture(const std::vector<std::string>& args) {
    auto app = start_kestrova(args);
    Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    if (w == 0) return std::nullopt;
    EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
    const Window area = tone_picture::drawing_area_of(x(), w);
    auto settle = [&] {
      std::optional<window_image> last, now;
      EXPECT_TRUE(wait_until([&] {
        last = now;
        now = capture(x(), area);
        return last && now && last->pixels == now->pixels;
      }, default_timeout, std::chrono::milliseconds(400)));
      return now;
    };
    std::optional<window_image> newest = settle();
    EXPECT_TRUE(key(display(), area, "Home"));
    std::optional<window_image> oldest = settle();
    EXPECT_TRUE(send_wm_delete(x(), w));
    EXPECT_EQ(app.wait().exit_code, 0);
    if (!newest || !oldest || newest->width != oldest->width) return std::nullopt;
    // The oldest lines differ from the newest: Home moved the view.
    EXPECT_NE(newest->pixels, oldest->pixels);
    newest->height += oldest->height;
    newest->pixels.insert(newest->pixels.end(), oldest->pixels.begin(), oldest->pixels.end());
    return newest;
  }
};

TEST_F(threads_picture_gui, every_worker_and_slot_count_draws_the_same_picture) {
  temp_dir files;
  const std::string path = files.file("sweep.wav");
  ASSERT_TRUE(run_process({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", "300", "sine",
                           "100-9000", "sine", "3000", "gain", "-6"})
                  .exit_code == 0);
  const std::vector<std::vector<std::string>> runs = {
      {"-threads", "0"},
      {"-threads", "1", "-pipeline", "1"},
      {"-threads", "8", "-pipeline", "64"},
      {"-threads", "32", "-pipeline", "7"},
  };
  std::optional<window_image> first;
  for (const auto& options : runs) {
    SCOPED_TRACE(options[1] + " workers");
    std::vector<std::string> args = options;
    args.insert(args.begin(), "-debug");
    args.push_back(path);
    auto picture = settled_picture(args);
    ASSERT_TRUE(picture.has_value());
    // Something was drawn: more than one colour.
    EXPECT_LT(picture->count(picture->at(0, 0)), static_cast<long>(picture->pixels.size()));
    if (!first) {
      first = picture;
      continue;
    }
    ASSERT_EQ(picture->width, first->width);
    ASSERT_EQ(picture->height, first->height);
    long differ = 0;
    for (size_t i = 0; i < picture->pixels.size(); ++i) differ += !(picture->pixels[i] == first->pixels[i]);
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
