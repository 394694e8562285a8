// The "color aperture" window of the real program on a tone file: the
// bracket and the ramp follow the settings, dragging "upper" recomputes the
// picture when it is let go, and the settings file keeps the aperture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

void collect_leaves(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    out.push_back(node);
    return;
  }
  for (const auto& c : node.children) collect_leaves(c, out);
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class aperture_gui : public gui_test {
 protected:
  struct parts {
    Window ramp = 0, bracket = 0, upper_bar = 0, lower_bar = 0;
  };
  parts find_parts(Window shell) {
    std::vector<tree_node> leaves;
    collect_leaves(window_tree(x(), shell), leaves);
    parts p;
    std::vector<tree_node> bars;
    for (const auto& l : leaves) {
      if (l.geom.width == 84 && l.geom.height == 128) p.ramp = l.id;
      if (l.geom.width == 6 && l.geom.height == 128) p.bracket = l.id;
      if (l.geom.height == 128 && l.geom.width > 10 && l.geom.width < 30) bars.push_back(l);
    }
    std::sort(bars.begin(), bars.end(),
              [](const tree_node& a, const tree_node& b) { return a.geom.x < b.geom.x; });
    // The ruler strip (23 wide) is leftmost; then the two scale bars.
    bars.erase(std::remove_if(bars.begin(), bars.end(),
                              [](const tree_node& n) { return n.geom.width == 23; }),
               bars.end());
    if (bars.size() >= 2) {
      p.upper_bar = bars[0].id;
      p.lower_bar = bars[1].id;
    }
    return p;
  }

  std::string hex_at(Window w, int px, int py) {
    sync(x());
    auto p = pixel(x(), w, px, py);
    return p ? to_hex(*p) : "";
  }

  // The brightest column of the picture's middle row and its colour.
  std::pair<int, rgb> tone_column(Window area) {
    auto img = capture(x(), area);
    if (!img) return {-1, {}};
    const int y = img->height / 2;
    int best = -1, level = -1;
    for (int xx = 0; xx < img->width; ++xx)
      if (tone_picture::level(img->at(xx, y)) > level) {
        level = tone_picture::level(img->at(xx, y));
        best = xx;
      }
    return {best, img->at(best, y)};
  }
};

TEST_F(aperture_gui, the_bracket_ramp_and_picture_follow_the_aperture) {
  const std::string tone = home().file("tone.wav");
  auto made = run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "2",
                           "sine", "3000", "vol", "0.01"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto app = start_kestrova({"-coloraperture", "-coloraperture.lower", "-68", tone});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window shell = wait_for_window(x(), {"^color aperture$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  parts p = find_parts(shell);
  ASSERT_NE(p.ramp, 0u);
  ASSERT_NE(p.bracket, 0u);
  ASSERT_NE(p.upper_bar, 0u);

  // The dB scale beside the ramp: a 23 x 128 strip with ticks and labels
  // (more than its face and bevel colours).
  Window ruler_strip = 0;
  {
    std::vector<tree_node> leaves;
    collect_leaves(window_tree(x(), shell), leaves);
    for (const auto& l : leaves)
      if (l.geom.width == 23 && l.geom.height == 128) ruler_strip = l.id;
  }
  ASSERT_NE(ruler_strip, 0u);
  ASSERT_TRUE(wait_until([&] {
    auto img = capture(x(), ruler_strip);
    if (!img) return false;
    int dark = 0;
    for (int yy = 0; yy < img->height; ++yy)
      for (int xx = 3; xx < 20; ++xx) dark += tone_picture::level(img->at(xx, yy)) < 60 ? 1 : 0;
    return dark > 40;
  })) << "no ticks or labels on the aperture's scale";

  // Bracket: the line at x 5 from the top (0 dB) to row 64 (-68 dB).
  ASSERT_TRUE(wait_until([&] { return hex_at(p.bracket, 5, 30) == "000000"; }));
  const std::string face = hex_at(p.bracket, 1, 30);
  EXPECT_NE(face, "000000");
  EXPECT_EQ(hex_at(p.bracket, 5, 0), "000000");
  EXPECT_EQ(hex_at(p.bracket, 5, 64), "000000");
  EXPECT_EQ(hex_at(p.bracket, 5, 66), face);
  // Ramp: full colour on top, black from row 64 down.
  ASSERT_TRUE(wait_until([&] {
    return hex_at(p.ramp, 40, 127) == "000000" && hex_at(p.ramp, 40, 0) != "000000";
  }));
  for (int row : {65, 90, 127}) EXPECT_EQ(hex_at(p.ramp, 40, row), "000000") << row;
  EXPECT_NE(hex_at(p.ramp, 40, 40), "000000");

  // The tone at -40 dB is graded; with "upper" dragged below it, it is at
  // full colour once the drag is let go.
  Window area = tone_picture::drawing_area_of(x(), main);
  std::pair<int, rgb> before;
  ASSERT_TRUE(wait_until([&] {
    before = tone_column(area);
    return tone_picture::level(before.second) > 40;
  }));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(p.upper_bar), "9", "8",
                                  "mousedown", "1", "mousemove", "--window",
                                  window_id_text(p.upper_bar), "9", "40", "mousemove", "--window",
                                  window_id_text(p.upper_bar), "9", "70", "mouseup", "1"}));
  ASSERT_TRUE(wait_until([&] {
    auto now = tone_column(area);
    return now.first == before.first && !(now.second == before.second);
  })) << to_hex(before.second) << " at " << before.first;
  EXPECT_GT(tone_picture::level(tone_column(area).second), tone_picture::level(before.second));

  // The settings file keeps the aperture.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(main), "50", "50"}));
  ASSERT_TRUE(key(display(), main, "alt+w"));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  const std::string saved = home().read(".kestrova/kestrova_rc");
  EXPECT_TRUE(has_line(saved, "coloraperture.lower -68")) << saved;
  EXPECT_TRUE(has_line(saved, "coloraperture")) << saved;
  EXPECT_FALSE(has_line(saved, "coloraperture.upper 0")) << saved;
}

}  // namespace
