// Page Up into rows whose lines were not computed yet: the rows computed on
// request (in batches on the workers, copied to the window once drawn into
// the history) show the same picture, pixel for pixel, as without workers.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <vector>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class fresh_page_gui : public gui_test {
 protected:
  // The drawing area after Page Up from the first screen, once the requested
  // rows are drawn and two captures agree; *computed: the rows the page
  // asked for. The load computes the whole history; a step of the Hz view
  // (Right, with more bins than columns) throws it away, and the program
  // computes it again, the rows on the screen first, then the rest from the
  // oldest line on in the background: the page above the first screen is
  // among the last, so Page Up at once finds it not computed.
  std::optional<window_image> page_up_picture(const std::string& path, const char* threads, int* computed) {
    // A home of its own: the settings the other run saved at quit (its Hz
    // view among them) would change this window.
    temp_dir home;
    auto app = start_kestrova({"-debug", "-fftsize", "4096", "-threads", threads, path},
                              env_changes().put("HOME", home.path()));
    Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    if (w == 0) return std::nullopt;
    // The load's lines all done (a quick load leaves no row to request).
    EXPECT_TRUE(app.wait_for_err("line work done")) << app.err_so_far();
    const Window area = tone_picture::drawing_area_of(x(), w);
    // Right, then Prior at once, before the background has gone far: the
    // rows each asked for, once both are drawn.
    const size_t before = app.err_so_far().size();
    EXPECT_TRUE(key(display(), area, "Right"));
    EXPECT_TRUE(send_keys(x(), area, "Prior"));
    std::vector<int> drawn;
    EXPECT_TRUE(wait_until([&] {
      const std::string rest = app.err_so_far().substr(before);
      const std::regex said("requested rows drawn ([0-9]+) computed");
      drawn.clear();
      for (auto it = std::sregex_iterator(rest.begin(), rest.end(), said); it != std::sregex_iterator(); ++it)
        drawn.push_back(std::stoi((*it)[1]));
      return drawn.size() >= 2;
    })) << app.err_so_far();
    EXPECT_GT(drawn.empty() ? -1 : drawn[0], 100);
    *computed = drawn.size() < 2 ? -1 : drawn[1];
    std::optional<window_image> last, now;
    EXPECT_TRUE(wait_until([&] {
      last = now;
      now = capture(x(), area);
      return last && now && last->pixels == now->pixels;
    }, default_timeout, std::chrono::milliseconds(400)));
    EXPECT_TRUE(send_wm_delete(x(), w));
    EXPECT_EQ(app.wait().exit_code, 0);
    return now;
  }
};

TEST_F(fresh_page_gui, rows_computed_on_request_match_the_inline_picture) {
  temp_dir files;
  const std::string path = files.file("sweep.wav");
  // Long enough that the background work is far from the page above the
  // first screen when the key comes.
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "600", "sine",
                         "100-12000", "sine", "3000", "gain", "-6"})
                .exit_code,
            0);
  int inline_rows = 0, worker_rows = 0;
  const auto inline_picture = page_up_picture(path, "0", &inline_rows);
  const auto worker_picture = page_up_picture(path, "8", &worker_rows);
  ASSERT_TRUE(inline_picture && worker_picture);
  // The page was computed on request, not found ready.
  EXPECT_GT(worker_rows, 100);
  ASSERT_EQ(worker_picture->width, inline_picture->width);
  ASSERT_EQ(worker_picture->height, inline_picture->height);
  EXPECT_LT(inline_picture->count(inline_picture->at(0, 0)), static_cast<long>(inline_picture->pixels.size()));
  long differ = 0;
  for (size_t i = 0; i < worker_picture->pixels.size(); ++i)
    differ += !(worker_picture->pixels[i] == inline_picture->pixels[i]);
  EXPECT_EQ(differ, 0);
}

}  // namespace
