// The zoom control window in the real program: its spectrogram slider sets
// the time zoom the title shows, and its scales grey out while recording.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <regex>
#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

class zoom_control_gui : public gui_test {};

// Childless windows much wider than high: the scales' scroll bars, topmost
// first.
void scale_bars(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    if (node.geom.width > 3 * node.geom.height && node.geom.height >= 8) out.push_back(node);
    return;
  }
  for (const auto& c : node.children) scale_bars(c, out);
}

TEST_F(zoom_control_gui, the_spectrogram_slider_sets_the_time_zoom_and_recording_greys_the_scales) {
  auto app = start_kestrova({"-pause", "-zoomcontrol"});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  std::vector<Window> found;
  ASSERT_TRUE(wait_until([&] {
    found = find_windows(x(), {"^zoom control$", "", true});
    return !found.empty();
  })) << app.err_so_far();
  std::vector<tree_node> bars;
  ASSERT_TRUE(wait_until([&] {
    bars.clear();
    scale_bars(window_tree(x(), found[0]), bars);
    return bars.size() >= 2;
  }));
  std::sort(bars.begin(), bars.end(), [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; });
  auto title = [&] { return window_name(x(), main).value_or(""); };
  ASSERT_TRUE(wait_until([&] { return title().find("timebase=1X") != std::string::npos; })) << title();
  // A click in the trough right of the slider pages the zoom out.
  const tree_node spectrogram = bars[0];
  ASSERT_TRUE(click(display(), spectrogram.id, spectrogram.geom.width - 4, spectrogram.geom.height / 2, 1));
  std::smatch m;
  std::string t;
  EXPECT_TRUE(wait_until([&] {
    t = title();
    return std::regex_search(t, m, std::regex("timebase=([0-9]+)X")) && std::stoi(m[1]) > 1;
  })) << t;
  auto before = capture(x(), spectrogram.id);
  ASSERT_TRUE(before.has_value());
  // Recording: the scales are insensitive, drawn greyed.
  ASSERT_TRUE(key(display(), main, "Pause"));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), spectrogram.id);
    if (!now) return false;
    for (int py = 0; py < now->height; ++py)
      for (int px = 0; px < now->width; ++px)
        if (!(now->at(px, py) == before->at(px, py))) return true;
    return false;
  }));
  app.stop();
}

}  // namespace
