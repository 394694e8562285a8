// Short sample files through the real program: the whole file is in the
// unzoomed view, every row shows either a spectrum of the file's samples or
// the background, and no row shows a window reaching past the file's ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class short_file_gui : public gui_test {};

// The last value the "-debug" lines logged for pattern, or -1.
int logged(const std::string& err, const std::string& pattern) {
  const std::regex r(pattern);
  int value = -1;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), r); it != std::sregex_iterator(); ++it)
    value = std::stoi((*it)[1]);
  return value;
}

int brightness(const rgb& c) { return c.r + c.g + c.b; }

enum class row_kind { background, tone, other };

// A background row is the background colour all across. A tone row has its
// brightest pixel at the tone's column and, away from it, only the file's
// faint noise floor: a window that reaches past the file's end or before its
// start paints a broadband wash there instead.
row_kind classify(const window_image& image, int y, int width, int tone_column) {
  std::vector<int> rest;
  int best = -1, best_x = -1;
  bool all_background = true;
  for (int x = 0; x < width; ++x) {
    const rgb c = image.at(x, y);
    const int b = brightness(c);
    if (b != 0) all_background = false;
    if (b > best) {
      best = b;
      best_x = x;
    }
    if (std::abs(x - tone_column) > 12) rest.push_back(b);
  }
  if (all_background) return row_kind::background;
  std::sort(rest.begin(), rest.end());
  const int p90 = rest[rest.size() * 9 / 10];
  if (std::abs(best_x - tone_column) <= 2 && best > 300 && p90 < 100) return row_kind::tone;
  return row_kind::other;
}

TEST_F(short_file_gui, every_row_shows_the_file_or_the_background) {
  const int n = 2048;
  struct file_case {
    int rate;
    int frames;
    int tone;
  } cases[] = {
      {44100, n, 1000},           // one transform long
      {44100, 44100, 5000},       // one second
      {22050, 3 * 22050, 3000},
      {44100, 5 * 44100, 1000},
      {8000, 10 * 8000, 1000},
      {22050, 10 * 22050, 1000},
      {44100, 400 * n, 2000},     // hundreds of transforms long
  };
  temp_dir files;
  for (const file_case& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate) + " frames " + std::to_string(c.frames));
    const std::string path = files.file("tone" + std::to_string(c.rate) + "_" + std::to_string(c.frames) + ".wav");
    ASSERT_EQ(run_process({"sox", "-r", std::to_string(c.rate), "-n", "-c", "1", "-b", "16", path, "synth",
                           std::to_string(c.frames) + "s", "sine", std::to_string(c.tone)})
                  .exit_code,
              0);
    // The picture takes the whole area: no spectrum panel under it.
    auto app = start_kestrova({"-debug", "-spectrum_off", "-fftsize", std::to_string(n), path});
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("slide_size=")) << app.err_so_far();
    const std::string err = app.err_so_far();
    const int lines = logged(err, "allocate_buffers x=[0-9]+ y=([0-9]+)");
    const int slide = logged(err, "slide_size=([0-9]+)");
    ASSERT_GT(lines, 3) << err;
    ASSERT_GT(slide, 0) << err;
    const int tone_column = static_cast<int>(static_cast<long long>(c.tone) * n / c.rate);
    // Line i ends its window at (i + 1) slides; the file lies at [n, n + frames).
    std::vector<row_kind> expected(static_cast<size_t>(lines), row_kind::background);
    int tone_rows = 0;
    for (int i = 0; i < lines; ++i) {
      const long long end = static_cast<long long>(i + 1) * slide;
      if (end >= 2LL * n && end - slide < static_cast<long long>(n) + c.frames) {
        expected[static_cast<size_t>(i)] = row_kind::tone;
        ++tone_rows;
      }
    }
    EXPECT_GE(tone_rows, 1);
    // The whole file is in view: its rows are at least the file's share of
    // the window, less one window at each end.
    EXPECT_GE(tone_rows, (c.frames - n) / slide) << "slide " << slide;
    std::vector<row_kind> seen;
    int wrong_row = -1;
    const bool settled = wait_until(
        [&] {
          auto image = capture(x(), tone_picture::drawing_area_of(x(), w));
          if (!image) return false;
          if (image->height < lines) {
            wrong_row = -2;  // the history is longer than the view: the file is not all in it
            return false;
          }
          const int width = std::min(image->width, n / 2);
          seen.clear();
          wrong_row = -1;
          for (int y = 0; y < lines; ++y) {
            seen.push_back(classify(*image, y, width, tone_column));
            if (seen.back() != expected[static_cast<size_t>(y)] && wrong_row < 0) wrong_row = y;
          }
          return wrong_row < 0;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(settled) << "row " << wrong_row << " of " << lines << " is "
                         << (wrong_row >= 0 ? static_cast<int>(seen[static_cast<size_t>(wrong_row)]) : -1)
                         << ", expected " << (wrong_row >= 0 ? static_cast<int>(expected[static_cast<size_t>(wrong_row)]) : -1)
                         << " (0 background, 1 tone, 2 other); slide " << slide << ", tone rows " << tone_rows
                         << "\n" << err;
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait();
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.err;
  }
}

}  // namespace
