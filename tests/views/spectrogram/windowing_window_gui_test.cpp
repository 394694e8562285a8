// The "windowing" window of the real program on a private Xvfb: its list,
// the preview curve, the beta scale's sensitivity, and what choosing and
// closing leave in the settings file written at quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <X11/Xutil.h>

#include "engine/window_functions.h"
#include "support/testkit.h"

namespace {

using namespace std::chrono_literals;

constexpr int preview_size = 135;
constexpr int item_count = 11;

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool has_prefix_line(const std::string& text, const std::string& prefix) {
  return ("\n" + text).find("\n" + prefix) != std::string::npos;
}

void collect_leaves(const testkit::tree_node& node, std::vector<testkit::tree_node>& out) {
  if (node.children.empty()) {
    out.push_back(node);
    return;
  }
  for (const auto& c : node.children) collect_leaves(c, out);
}

// The controls of the window, found by their shape: the preview is the
// 135 x 135 drawing area, the list the tall leaf at the left, the beta
// scale's bar the flat leaf under the preview, the OK button the lowest leaf.
struct windowing_parts {
  Window shell = 0, list = 0, preview = 0, beta_bar = 0, ok = 0;
  testkit::window_geometry list_geom, bar_geom;
};

windowing_parts find_parts(Display* d, Window shell) {
  windowing_parts p;
  p.shell = shell;
  std::vector<testkit::tree_node> leaves;
  collect_leaves(testkit::window_tree(d, shell), leaves);
  const testkit::tree_node* preview = nullptr;
  for (const auto& l : leaves)
    if (l.geom.width == preview_size && l.geom.height == preview_size) preview = &l;
  if (preview == nullptr) return p;
  p.preview = preview->id;
  int lowest = -1, leftmost = 1 << 30;
  for (const auto& l : leaves) {
    if (l.id == p.preview) continue;
    if (l.geom.x < leftmost && l.geom.height > 100) {
      leftmost = l.geom.x;
      p.list = l.id;
      p.list_geom = l.geom;
    }
    if (l.geom.y > preview->geom.y + preview_size && l.geom.height < 30 &&
        l.geom.x + l.geom.width > preview->geom.x && l.geom.x < preview->geom.x + preview_size &&
        (p.beta_bar == 0 || l.geom.y < p.bar_geom.y)) {
      p.beta_bar = l.id;
      p.bar_geom = l.geom;
    }
    if (l.geom.y > lowest) {
      lowest = l.geom.y;
      p.ok = l.id;
    }
  }
  return p;
}

// Row of item k (1-based) inside the list: shadow 2 + margin 4 above the
// first item, spacing 3 between items.
int item_center_y(const testkit::window_geometry& list, int k) {
  const int pitch = (list.height - 12 + 3) / item_count;
  return 6 + pitch * (k - 1) + (pitch - 3) / 2;
}

// The most common colour over item k's band (its text is the minority).
testkit::rgb item_color(const testkit::window_image& list, int k, int list_height) {
  const int pitch = (list_height - 12 + 3) / item_count;
  const int top = 6 + pitch * (k - 1);
  std::map<std::string, std::pair<int, testkit::rgb>> counts;
  for (int y = top; y < top + pitch - 3 && y < list.height; ++y)
    for (int x = 3; x < list.width - 3; ++x) {
      auto& c = counts[testkit::to_hex(list.at(x, y))];
      ++c.first;
      c.second = list.at(x, y);
    }
  auto best = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second.first < b.second.first;
  });
  return best->second.second;
}

// Row of the preview curve's point for window value w.
int curve_row(float w) {
  return preview_size - 1 - static_cast<int>(std::rint((preview_size - 1) * w));
}

class windowing_gui : public testkit::gui_test {
 protected:
  std::string rc() { return home().path() + "/.kestrova/kestrova_rc"; }

  Window wait_for_windowing() { return testkit::wait_for_window(x(), {"^windowing$", "", true}); }

  std::optional<testkit::window_image> grab(Window w) {
    testkit::sync(x());
    return testkit::capture(x(), w);
  }

  // Waits until the window's picture differs from before.
  bool wait_for_change(Window w, const testkit::window_image& before) {
    return testkit::wait_until([&] {
      auto now = grab(w);
      return now && now->pixels != before.pixels;
    });
  }

  testkit::process_result quit(testkit::process& app) {
    const Window main = wait_for_main_window();
    EXPECT_NE(main, 0u);
    if (main == 0) return app.stop();
    EXPECT_TRUE(testkit::send_wm_delete(x(), main));
    return app.wait();
  }
};

TEST_F(windowing_gui, OpensWithTheListAndTheBlackmanPreview) {
  // The desktop atom exists only where a window manager made it.
  XInternAtom(x(), "_NET_WM_DESKTOP", False);
  testkit::sync(x());
  testkit::process app = start_kestrova({"-pause", "-windowing", "-windowing.desktop", "2"});
  const Window shell = wait_for_windowing();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  EXPECT_EQ(testkit::window_name(x(), shell).value_or(""), "windowing");
  EXPECT_TRUE(testkit::supports_wm_delete(x(), shell));
  const auto desktop = testkit::get_property(x(), shell, "_NET_WM_DESKTOP");
  ASSERT_TRUE(desktop.has_value());
  ASSERT_EQ(desktop->items.size(), 1u);
  EXPECT_EQ(desktop->items[0], 2);
  const auto hints = testkit::get_property(x(), shell, "WM_HINTS");
  ASSERT_TRUE(hints.has_value());
  ASSERT_GE(hints->items.size(), 5u);
  EXPECT_TRUE(hints->items[0] & IconPixmapHint);
  EXPECT_NE(hints->items[3], 0);  // the icon pixmap

  const windowing_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.preview, 0u);
  ASSERT_NE(parts.list, 0u);
  ASSERT_NE(parts.beta_bar, 0u);

  // The curve: the points of the program's own Blackman values of the
  // preview width, a black-free background elsewhere.
  float w[preview_size];
  ASSERT_EQ(window_function(w, preview_size, window_type_blackman, 6.0f), 0);
  std::optional<testkit::window_image> image;
  ASSERT_TRUE(testkit::wait_until([&] {
    image = grab(parts.preview);
    return image && image->at(67, curve_row(w[67])) != image->at(67, 67);
  })) << "no curve was drawn";
  const testkit::rgb background = image->at(67, 67);
  const testkit::rgb curve = image->at(67, 0);
  EXPECT_NE(curve, background);
  EXPECT_EQ(curve_row(w[67]), 0);  // the top, in the middle column
  for (int i : {0, 10, 30, 50, 67, 90, 120, preview_size - 1})
    EXPECT_EQ(image->at(i, curve_row(w[i])), curve) << "column " << i;
  // Bottom at both edges, nothing at the top corners.
  EXPECT_EQ(image->at(0, preview_size - 1), curve);
  EXPECT_EQ(image->at(preview_size - 1, preview_size - 1), curve);
  EXPECT_EQ(image->at(0, 0), background);
  EXPECT_EQ(image->at(preview_size - 1, 0), background);
  // One polyline: every column holds some of it.
  for (int i = 0; i < preview_size; ++i) {
    int n = 0;
    for (int y = 0; y < preview_size; ++y) n += image->at(i, y) == curve;
    EXPECT_GT(n, 0) << "column " << i;
  }

  // Eleven items, the sixth ("Blackman") alone shown selected.
  const auto list = grab(parts.list);
  ASSERT_TRUE(list.has_value());
  const testkit::rgb plain = item_color(*list, 1, parts.list_geom.height);
  for (int k = 1; k <= item_count; ++k) {
    const testkit::rgb c = item_color(*list, k, parts.list_geom.height);
    if (k == window_type_blackman + 1)
      EXPECT_NE(c, plain) << "item " << k;
    else
      EXPECT_EQ(c, plain) << "item " << k;
  }
  quit(app);
}

TEST_F(windowing_gui, ChoosingKaiserMakesBetaSensitiveAndIsSavedAtQuit) {
  testkit::process app =
      start_kestrova({"-pause", "-windowing", "-windowing.geometry", "+100+150"});
  const Window shell = wait_for_windowing();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const auto where = testkit::geometry(x(), shell);
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(where->x, 100);
  EXPECT_EQ(where->y, 150);
  const windowing_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.preview, 0u);
  ASSERT_NE(parts.beta_bar, 0u);
  float blackman[preview_size];
  window_function(blackman, preview_size, window_type_blackman, 6.0f);
  ASSERT_TRUE(testkit::wait_until([&] {
    auto image = grab(parts.preview);
    return image && image->at(67, 0) != image->at(67, 67);
  }));
  const auto preview_before = grab(parts.preview);
  const auto bar_before = grab(parts.beta_bar);
  ASSERT_TRUE(preview_before && bar_before);

  // A wheel step on the scale while it is insensitive does nothing; X
  // delivers it before the list click below.
  const int bar_x = parts.bar_geom.width / 2, bar_y = parts.bar_geom.height / 2;
  ASSERT_TRUE(testkit::click(display(), parts.beta_bar, bar_x, bar_y, 4));
  ASSERT_TRUE(testkit::click(display(), parts.list, parts.list_geom.width / 2,
                             item_center_y(parts.list_geom, 7)));
  ASSERT_TRUE(wait_for_change(parts.preview, *preview_before)) << "the preview kept Blackman";
  // The Kaiser curve with beta 6.00 (an insensitive scale kept the beta).
  float kaiser[preview_size];
  ASSERT_EQ(window_function(kaiser, preview_size, 6, 6.0f), 1);
  ASSERT_NE(curve_row(kaiser[20]), curve_row(blackman[20]));
  const auto preview_after = grab(parts.preview);
  ASSERT_TRUE(preview_after.has_value());
  const testkit::rgb curve = preview_after->at(67, 0);
  for (int i : {0, 20, 40, 100, preview_size - 1})
    EXPECT_EQ(preview_after->at(i, curve_row(kaiser[i])), curve) << "column " << i;
  // The scale is drawn differently once sensitive.
  ASSERT_TRUE(wait_for_change(parts.beta_bar, *bar_before)) << "the beta scale stayed insensitive";

  // Now a wheel step up moves the beta by one scale multiple (2.66).
  const auto preview_kaiser = grab(parts.preview);
  ASSERT_TRUE(testkit::click(display(), parts.beta_bar, bar_x, bar_y, 4));
  ASSERT_TRUE(wait_for_change(parts.preview, *preview_kaiser)) << "the beta did not change";

  const testkit::process_result r = quit(app);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const std::string text = testkit::read_file(rc());
  for (const char* line : {"windowing.type 6", "windowing.beta 866", "windowing",
                           "windowing.geometry +100+150"})
    EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
}

// Button 2 in the trough grabs the slider: the preview follows while the
// button is held, and the value left at release is the one saved.
TEST_F(windowing_gui, DraggingTheBetaRedrawsThePreviewWhileHeld) {
  testkit::process app = start_kestrova({"-pause", "-windowing", "-windowing.type", "6"});
  const Window shell = wait_for_windowing();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const windowing_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.beta_bar, 0u);
  float kaiser[preview_size];
  window_function(kaiser, preview_size, 6, 6.0f);
  ASSERT_TRUE(testkit::wait_until([&] {
    auto image = grab(parts.preview);
    return image && image->at(20, curve_row(kaiser[20])) != image->at(20, 0);
  })) << "no Kaiser curve";
  auto at = [&](int px) {
    return std::vector<std::string>{"mousemove", "--window", testkit::window_id_text(parts.beta_bar),
                                    std::to_string(px), std::to_string(parts.bar_geom.height / 2)};
  };
  const auto start = grab(parts.preview);
  ASSERT_TRUE(testkit::xdotool(display(), at(30)));
  ASSERT_TRUE(testkit::xdotool(display(), {"mousedown", "2"}));
  ASSERT_TRUE(wait_for_change(parts.preview, *start)) << "pressing did not move the beta";
  const auto held = grab(parts.preview);
  ASSERT_TRUE(testkit::xdotool(display(), at(parts.bar_geom.width - 30)));
  const bool followed = wait_for_change(parts.preview, *held);
  ASSERT_TRUE(testkit::xdotool(display(), {"mouseup", "2"}));
  EXPECT_TRUE(followed) << "the preview did not follow the drag";

  const testkit::process_result r = quit(app);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const std::string text = testkit::read_file(rc());
  const auto at_beta = ("\n" + text).find("\nwindowing.beta ");
  ASSERT_NE(at_beta, std::string::npos) << text;
  const int beta = std::atoi(text.c_str() + at_beta + std::string("windowing.beta ").size());
  EXPECT_GT(beta, 2000) << text;  // right of the middle of 0..4000
  EXPECT_LE(beta, 4000) << text;
  EXPECT_TRUE(has_line(text, "windowing.type 6")) << text;
}

// The wheel over the list steps the selection, and with it the type.
TEST_F(windowing_gui, WheelOverTheListStepsTheType) {
  testkit::process app = start_kestrova({"-pause", "-windowing"});
  const Window shell = wait_for_windowing();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const windowing_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.list, 0u);
  ASSERT_TRUE(testkit::wait_until([&] {
    auto image = grab(parts.preview);
    return image && image->at(67, 0) != image->at(67, 67);
  }));
  auto before = grab(parts.preview);
  // Down twice: "Kaiser", then "Gaussian"; up once: back to "Kaiser".
  for (int button : {5, 5, 4}) {
    ASSERT_TRUE(testkit::click(display(), parts.list, parts.list_geom.width / 2,
                               parts.list_geom.height / 2, button));
    ASSERT_TRUE(wait_for_change(parts.preview, *before)) << "button " << button;
    before = grab(parts.preview);
  }
  const testkit::process_result r = quit(app);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_TRUE(has_line(testkit::read_file(rc()), "windowing.type 6"));
}

// On an 8-bit PseudoColor screen the curve is drawn the same way.
class windowing_gui_8bit : public windowing_gui {
 protected:
  testkit::xvfb_options screen() const override { return testkit::pseudocolor_screen(); }
};

TEST_F(windowing_gui_8bit, PreviewCurveOnAPseudoColorScreen) {
  testkit::process app = start_kestrova({"-pause", "-windowing"});
  const Window shell = wait_for_windowing();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const windowing_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.preview, 0u);
  float w[preview_size];
  window_function(w, preview_size, window_type_blackman, 6.0f);
  std::optional<testkit::window_image> image;
  ASSERT_TRUE(testkit::wait_until([&] {
    image = grab(parts.preview);
    return image && image->at(67, 0) != image->at(67, 67);
  })) << "no curve was drawn";
  const testkit::rgb curve = image->at(67, 0);
  for (int i : {0, 25, 67, 110, preview_size - 1})
    EXPECT_EQ(image->at(i, curve_row(w[i])), curve) << "column " << i;
  EXPECT_NE(image->at(0, 0), curve);
  const testkit::process_result r = quit(app);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
}

// The show flag and the placement go into the settings file at quit, and
// the next start opens the window there without any option.
TEST_F(windowing_gui, ShownFlagAndPlacementAreRestoredFromTheSettingsFile) {
  {
    testkit::process app =
        start_kestrova({"-pause", "-windowing", "-windowing.geometry", "+120+140"});
    ASSERT_NE(wait_for_windowing(), 0u) << app.err_so_far();
    const testkit::process_result r = quit(app);
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  }
  const std::string text = testkit::read_file(rc());
  EXPECT_TRUE(has_line(text, "windowing")) << text;
  EXPECT_TRUE(has_line(text, "windowing.geometry +120+140")) << text;

  testkit::process app = start_kestrova({"-pause"});
  const Window shell = wait_for_windowing();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  EXPECT_TRUE(testkit::wait_until([&] {
    const auto where = testkit::geometry(x(), shell);
    return where && where->x == 120 && where->y == 140;
  }));
  // Closed, it is saved as not shown and stays closed at the next start.
  ASSERT_TRUE(testkit::send_wm_delete(x(), shell));
  ASSERT_TRUE(testkit::wait_for_window_gone(x(), shell));
  const testkit::process_result r = quit(app);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const std::string after = testkit::read_file(rc());
  EXPECT_FALSE(has_line(after, "windowing")) << after;
  EXPECT_TRUE(has_line(after, "windowing.geometry +120+140")) << after;
}

TEST_F(windowing_gui, OkTheWindowManagerAndTheCloseKeyPopItDown) {
  enum class how { ok, wm_close, close_key };
  for (const how h : {how::ok, how::wm_close, how::close_key}) {
    SCOPED_TRACE(static_cast<int>(h));
    testkit::process app = start_kestrova({"-pause", "-windowing"});
    const Window shell = wait_for_windowing();
    ASSERT_NE(shell, 0u) << app.err_so_far();
    const windowing_parts parts = find_parts(x(), shell);
    ASSERT_NE(parts.ok, 0u);
    switch (h) {
      case how::ok:
        ASSERT_TRUE(testkit::click(display(), parts.ok, 10, 10));
        break;
      case how::wm_close:
        ASSERT_TRUE(testkit::send_wm_delete(x(), shell));
        break;
      case how::close_key:
        ASSERT_TRUE(testkit::key(display(), parts.list, "alt+w"));
        break;
    }
    ASSERT_TRUE(testkit::wait_for_window_gone(x(), shell));
    EXPECT_TRUE(testkit::window_exists(x(), shell));  // popped down, not destroyed
    EXPECT_NE(wait_for_main_window(), 0u);             // the program runs on
    const testkit::process_result r = quit(app);
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    const std::string text = testkit::read_file(rc());
    EXPECT_FALSE(has_line(text, "windowing")) << text;
    EXPECT_TRUE(has_prefix_line(text, "windowing.type 5")) << text;
  }
}

}  // namespace
