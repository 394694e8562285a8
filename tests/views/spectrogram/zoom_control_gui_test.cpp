// The zoom control window in the real program: its spectrogram slider sets
// the time zoom the title shows, and its scales grey out while recording.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <regex>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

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

void leaves(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    if (node.geom.viewable) out.push_back(node);
    return;
  }
  for (const auto& c : node.children) leaves(c, out);
}

// "fractional zooming" allows a magnified view of a short file; turning it
// off returns the view to 1:1.
TEST_F(zoom_control_gui, fractional_zooming_off_returns_a_magnified_view_to_one_to_one) {
  temp_dir files;
  const std::string path = files.file("short.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.5", "sine", "1000"})
                .exit_code,
            0);
  auto app = start_kestrova({"-zoomcontrol", path});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  std::vector<Window> found;
  ASSERT_TRUE(wait_until([&] {
    found = find_windows(x(), {"^zoom control$", "", true});
    return !found.empty();
  })) << app.err_so_far();
  // The window's column from the top: two scales, the two checks (gadgets,
  // drawn in the column's window), a separator and the OK row. The checks
  // share the space between the second scale and the separator.
  std::vector<tree_node> bars, all;
  ASSERT_TRUE(wait_until([&] {
    bars.clear();
    all.clear();
    scale_bars(window_tree(x(), found[0]), bars);
    leaves(window_tree(x(), found[0]), all);
    return bars.size() >= 2 && all.size() >= 3;
  }));
  auto by_y = [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; };
  std::sort(bars.begin(), bars.end(), by_y);
  std::sort(all.begin(), all.end(), by_y);
  int separator = -1;
  for (const tree_node& n : all)
    if (n.geom.height <= 3 && n.geom.y > bars[1].geom.y) separator = n.geom.y;
  std::string layout;
  for (const tree_node& n : all)
    layout += std::to_string(n.geom.x) + "," + std::to_string(n.geom.y) + " " + std::to_string(n.geom.width) + "x" +
              std::to_string(n.geom.height) + "; ";
  ASSERT_GT(separator, 0) << layout;
  const int top = bars[1].geom.y + bars[1].geom.height;
  const int fractional_y = top + 3 * (separator - top) / 4;
  auto title = [&] { return window_name(x(), main).value_or(""); };
  ASSERT_TRUE(wait_until([&] { return title().find("timebase=1X") != std::string::npos; })) << title();
  ASSERT_TRUE(click(display(), found[0], 20, fractional_y, 1));
  Window area = 0;
  {
    long a = 0;
    area = tone_picture::drawing_window(window_tree(x(), main), &a);
  }
  ASSERT_NE(area, 0u);
  ASSERT_TRUE(key(display(), area, "alt+Up"));
  EXPECT_TRUE(wait_until([&] { return title().find("timebase=1/") != std::string::npos; })) << title() << "\n" << layout;
  ASSERT_TRUE(click(display(), found[0], 20, fractional_y, 1));
  EXPECT_TRUE(wait_until([&] { return title().find("timebase=1X") != std::string::npos; })) << title();
  app.stop();
}

}  // namespace
