// The "paste average" bar of an auto-drift paste, read off its pixels for as
// long as it is up: the transforms take their share of the bar and the drift
// search carries it on to the end, so the bar keeps moving through the
// search instead of waiting at one value.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class paste_progress_gui : public gui_test {};

bool same(rgb a, rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The bar's percentage from its bottom row, below the text: columns 0 .. p-1
// are filled, p .. 99 show the empty bar's colour.
std::optional<int> bar_percent(const window_image& img, rgb empty) {
  if (img.width < 100 || img.height < 23) return std::nullopt;
  int p = 0;
  while (p < 100 && !same(img.at(p, 21), empty)) ++p;
  for (int x = p; x < 100; ++x)
    if (!same(img.at(x, 21), empty)) return std::nullopt;  // not one bar from the left
  return p;
}

// Values with the number of looks in a row that saw each.
std::vector<std::pair<int, int>> runs(const std::vector<int>& seen) {
  std::vector<std::pair<int, int>> r;
  for (int v : seen) {
    if (!r.empty() && r.back().first == v)
      ++r.back().second;
    else
      r.push_back({v, 1});
  }
  return r;
}

std::string describe(const std::vector<std::pair<int, int>>& r) {
  std::ostringstream out;
  for (const auto& [value, looks] : r) out << value << "%x" << looks << " ";
  return out.str();
}

// Button 2 in the average pastes the file with auto drift and the brute
// force search (paste algorithm 3), transform cache on and off.
TEST_F(paste_progress_gui, the_bar_moves_through_the_drift_search_to_the_end) {
  const std::string wav = home().file("tone.wav");
  ASSERT_TRUE(sox_make(wav, {"synth", "20", "sine", "990.52734375", "vol", "0.5"}));
  for (const bool cache : {false, true}) {
    SCOPED_TRACE(cache ? "transform cache on" : "transform cache off");
    std::vector<std::string> args = {"-debug", "-fftsize", "2048", "-average", "-driftintegrator.auto_drift",
                                     "-driftintegrator.paste_algorithm", "3", "-driftintegrator.auto_drift_quality",
                                     "3"};
    if (cache) args.push_back("-driftintegrator.transformcache");
    args.push_back(wav);
    std::remove((home().path() + "/.kestrova/kestrova_rc").c_str());
    auto app = start_kestrova(args);
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    const Window average = wait_for_window(x(), {"^average", "", true});
    ASSERT_NE(average, 0u) << app.err_so_far();
    ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                           std::chrono::seconds(60)))
        << app.err_so_far();
    const Window plot = tone_picture::drawing_area_of(x(), average);
    ASSERT_NE(plot, 0u);
    XRaiseWindow(x(), average);
    XSync(x(), False);
    ASSERT_TRUE(click(display(), plot, 200, 200, 2));
    const Window progress = wait_for_window(x(), {"^paste average$", "", true}, std::chrono::seconds(120));
    ASSERT_NE(progress, 0u) << app.err_so_far();
    const auto bars = windows_of_size(window_tree(x(), progress), 101, 23);
    ASSERT_EQ(bars.size(), 1u);
    // The empty bar's colour: the last column before the bar has filled it.
    std::optional<rgb> empty;
    std::vector<int> seen;
    EXPECT_TRUE(wait_until(
        [&] {
          auto img = capture(x(), bars[0]);
          if (!img || !window_viewable(x(), progress)) return true;
          if (!empty) empty = img->at(99, 21);
          if (auto p = bar_percent(*img, *empty)) seen.push_back(*p);
          return false;
        },
        std::chrono::seconds(40)))
        << "the paste did not end";
    const auto r = runs(seen);
    // Enough looks to tell a stall from a moving bar.
    ASSERT_GE(seen.size(), 40u) << describe(r);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << describe(r);
    // No value holds the bar for a quarter of the paste.
    int longest = 0;
    for (const auto& run : r) longest = std::max(longest, run.second);
    EXPECT_LT(longest * 4, static_cast<int>(seen.size())) << describe(r);
    EXPECT_GE(seen.back(), 99) << describe(r);
    EXPECT_TRUE(app.running()) << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), main));
    app.wait();
  }
}

}  // namespace
