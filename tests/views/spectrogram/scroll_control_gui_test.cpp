// The scroll control window in the real program: keys on its slide text
// change the slide that the settings file then holds.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class scroll_control_gui : public gui_test {
 protected:
  std::string settings_file() { return home().read(".kestrova/kestrova_rc"); }
  // The rows of the window's column from the top, once it has at least six.
  std::vector<tree_node> column_rows(Window shell) {
    std::vector<tree_node> rows;
    wait_until([&] {
      tree_node t = window_tree(x(), shell);
      if (t.children.empty()) return false;
      rows = t.children[0].children;
      return rows.size() >= 6;
    });
    std::sort(rows.begin(), rows.end(), [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; });
    return rows;
  }
  void drag_the_overlap();
};

Window parent_of(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  if (children != nullptr) XFree(children);
  return parent;
}

// The slide text: a childless window 96 pixels into a 16-pixel-high form.
Window slide_text(Display* d, const tree_node& node) {
  for (const auto& c : node.children) {
    if (c.children.empty()) {
      auto p = geometry(d, parent_of(d, c.id));
      if (p && p->height == 16 && c.geom.x - p->x == 96) return c.id;
    } else if (Window w = slide_text(d, c)) {
      return w;
    }
  }
  return 0;
}

TEST_F(scroll_control_gui, keys_on_the_slide_text_change_the_saved_slide) {
  struct run {
    const char* keys;
    int presses;
    const char* saved;
  } runs[] = {{"Up", 3, "slidesize 111\n"}, {"alt+Up", 1, "slidesize 124\n"}};
  for (const run& r : runs) {
    SCOPED_TRACE(r.keys);
    auto app = start_kestrova({"-pause", "-slidesize", "108", "-scrollcontrol"});
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    std::vector<Window> found;
    ASSERT_TRUE(wait_until([&] {
      found = find_windows(x(), {"^scroll control$", "", true});
      return !found.empty();
    })) << app.err_so_far();
    Window text = 0;
    ASSERT_TRUE(wait_until([&] {
      text = slide_text(x(), window_tree(x(), found[0]));
      return text != 0;
    }));
    for (int i = 0; i < r.presses; ++i) ASSERT_TRUE(key(display(), text, r.keys));
    // The close key quits and saves the settings.
    xdotool(display(), {"mousemove", "--window", window_id_text(main), "200", "200"});
    for (int attempt = 0; attempt < 20 && app.running(); ++attempt) {
      key(display(), main, "alt+w");
      wait_until([&] { return !app.running(); }, std::chrono::milliseconds(500));
    }
    const auto& result = app.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(settings_file().find(r.saved), std::string::npos) << settings_file();
  }
}

// "buffers (MB)" changes nothing by itself; "Reallocate Now" then makes the
// history and rings for the new budget (the "-debug" allocation line).
TEST_F(scroll_control_gui, reallocate_now_applies_the_changed_buffer_budget) {
  auto app = start_kestrova({"-pause", "-debug", "-memory", "8", "-scrollcontrol"});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window shell = wait_for_window(x(), {"^scroll control$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  auto allocations = [&] {
    std::vector<std::string> lines;
    const std::string err = app.err_so_far();
    for (size_t p = err.find("allocate_buffers "); p != std::string::npos; p = err.find("allocate_buffers ", p + 1))
      lines.push_back(err.substr(p, err.find('\n', p) - p));
    return lines;
  };
  ASSERT_TRUE(wait_until([&] { return allocations().size() == 1; })) << app.err_so_far();
  // The column's rows from the top: the two scales are the rows holding a
  // 15-pixel slider strip at 17; the button row comes right after the second.
  const std::vector<tree_node> rows = column_rows(shell);
  ASSERT_GE(rows.size(), 6u);
  std::vector<size_t> scales;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].children.size() == 1 && rows[i].children[0].geom.y - rows[i].geom.y == 17 &&
        rows[i].children[0].geom.height == 15)
      scales.push_back(i);
  ASSERT_EQ(scales.size(), 2u);
  const tree_node& memory = rows[scales[1]];
  ASSERT_LT(scales[1] + 1, rows.size());
  const tree_node& button_row = rows[scales[1] + 1];
  ASSERT_EQ(button_row.children.size(), 1u);
  const tree_node& button = button_row.children[0];
  // Tree positions are on the root; clicks are in the shell.
  auto g = geometry(x(), shell);
  ASSERT_TRUE(g);
  // A click near the trough's right end pages the budget up: the scale
  // shows a new value, and nothing is made again yet.
  const auto before = capture(x(), memory.id);
  ASSERT_TRUE(before);
  ASSERT_TRUE(click(display(), shell, memory.geom.x + memory.geom.width - 6 - g->x, memory.geom.y + 17 + 7 - g->y));
  ASSERT_TRUE(wait_until([&] {
    auto now = capture(x(), memory.id);
    return now && now->pixels != before->pixels;
  }));
  EXPECT_EQ(allocations().size(), 1u);
  ASSERT_TRUE(click(display(), shell, button.geom.x + button.geom.width / 2 - g->x,
                    button.geom.y + button.geom.height / 2 - g->y));
  ASSERT_TRUE(wait_until([&] { return allocations().size() == 2; })) << app.err_so_far();
  const auto lines = allocations();
  EXPECT_NE(lines[0], lines[1]) << "the history was made again for the same budget";
  EXPECT_TRUE(app.running());
  app.stop();
}

// Dragging the overlap scale follows the slide at once (every 60 ms) and
// the release recomputes the picture. (Held, each slide redraws the view,
// which asks for the rows the history lacks.)
void scroll_control_gui::drag_the_overlap() {
  const std::string path = home().file("n.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "whitenoise"}));
  auto app = start_kestrova({"-debug", "-scrollcontrol", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  const std::string loaded = "read_audio_samples frames=88200 of 88200";
  ASSERT_TRUE(wait_until([&] { return tone_picture::line_work_done_after(app.err_so_far(), loaded); }))
      << app.err_so_far();
  Window shell = wait_for_window(x(), {"^scroll control$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  // Slides taken, as "-debug" tells them.
  auto slides = [&] {
    std::vector<std::string> taken;
    const std::string err = app.err_so_far();
    for (size_t p = err.find(" slide_size="); p != std::string::npos; p = err.find(" slide_size=", p + 1))
      taken.push_back(err.substr(p, err.find(' ', p + 1) - p));
    return taken;
  };
  // The overlap scale: the first row holding a 15-pixel slider strip at 17.
  const std::vector<tree_node> rows = column_rows(shell);
  ASSERT_GE(rows.size(), 6u);
  const tree_node* overlap = nullptr;
  for (const tree_node& r : rows)
    if (overlap == nullptr && r.children.size() == 1 && r.children[0].geom.y - r.geom.y == 17 &&
        r.children[0].geom.height == 15)
      overlap = &r;
  ASSERT_NE(overlap, nullptr);
  auto g = geometry(x(), shell);
  ASSERT_TRUE(g);
  const tree_node& strip = overlap->children[0];
  const int y = strip.geom.y + 7 - g->y;
  auto at = [&](int percent) { return std::to_string(strip.geom.x - g->x + strip.geom.width * percent / 100); };
  const size_t taken = slides().size();
  // Button 2 takes the slider to the pointer and drags it.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(shell), at(30), std::to_string(y),
                                  "mousedown", "2", "mousemove", "--window", window_id_text(shell), at(60),
                                  std::to_string(y)}));
  ASSERT_TRUE(wait_until([&] { return slides().size() > taken; })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(shell), at(70), std::to_string(y)}));
  ASSERT_TRUE(wait_until([&] { return slides().size() > taken + 1; })) << app.err_so_far();
  // The release applies the slide once more, and in full: rows are computed
  // after that last slide line.
  const size_t taken_before_release = slides().size();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  ASSERT_TRUE(wait_until([&] { return slides().size() > taken_before_release; })) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    const size_t applied = err.rfind(" slide_size=");
    return applied != std::string::npos && err.find("requested rows drawn ", applied) != std::string::npos;
  })) << app.err_so_far();
  EXPECT_TRUE(app.running());
  app.stop();
}

TEST_F(scroll_control_gui, dragging_the_overlap_follows_the_slide_and_the_release_recomputes) {
  drag_the_overlap();
}

}  // namespace

namespace {

// The childless windows under node.
void leaves(const tree_node& node, std::vector<tree_node>& out) {
  for (const auto& c : node.children) {
    if (c.children.empty())
      out.push_back(c);
    else
      leaves(c, out);
  }
}

// The glyphs a text field shows: runs of columns holding dark pixels; with
// the first and last such column.
struct ink {
  int glyphs = 0, first = -1, last = -1;
};
ink ink_of(const window_image& img) {
  ink k;
  bool in_glyph = false;
  for (int xx = 0; xx < img.width; ++xx) {
    bool dark = false;
    for (int y = 0; y < img.height && !dark; ++y) {
      const rgb c = img.at(xx, y);
      dark = c.r + c.g + c.b < 200;
    }
    if (dark && !in_glyph) ++k.glyphs;
    if (dark) {
      if (k.first < 0) k.first = xx;
      k.last = xx;
    }
    in_glyph = dark;
  }
  return k;
}

}  // namespace

// Opened from the popup (input > scroll control), each text field shows its
// whole text inside its visible width: "overlap", the slide, and the capture
// time as HH:MM:SS.
TEST_F(scroll_control_gui, its_fields_read_whole) {
  auto app = start_kestrova({"-pause", "-slidesize", "108"});
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window popup = post_popup(main);
  ASSERT_NE(popup, 0u) << app.err_so_far();
  // Record, input, ...; devices, channel mapping, color picker, color
  // aperture, scroll control, open file, file info.
  const Window input = open_menu_entry(popup, 1, 9);
  ASSERT_NE(input, 0u);
  open_menu_entry(input, 4, 7);
  const Window shell = wait_for_window(x(), {"^scroll control$", "", true});
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const auto shell_box = geometry(x(), shell);
  ASSERT_TRUE(shell_box);
  const std::vector<tree_node> rows = column_rows(shell);
  ASSERT_GE(rows.size(), 3u);
  // Row 1: the "overlap" text and the slide text; row 2: the framed label
  // and the capture text, the rightmost leaf.
  std::vector<tree_node> texts, framed;
  leaves(rows[1], texts);
  leaves(rows[2], framed);
  ASSERT_EQ(texts.size(), 2u);
  ASSERT_FALSE(framed.empty());
  std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.geom.x < b.geom.x; });
  const tree_node capture_text =
      *std::max_element(framed.begin(), framed.end(), [](const auto& a, const auto& b) { return a.geom.x < b.geom.x; });
  const struct {
    const char* field;
    Window w;
    int glyphs;
  } fields[] = {{"overlap", texts[0].id, 7}, {"slide 108", texts[1].id, 3}, {"capture time HH:MM:SS", capture_text.id, 8}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    ASSERT_TRUE(window_viewable(x(), f.w));
    const auto box = geometry(x(), f.w);
    ASSERT_TRUE(box);
    // Inside the window's own area.
    EXPECT_GE(box->x, shell_box->x);
    EXPECT_LE(box->x + box->width, shell_box->x + shell_box->width);
    ink k;
    EXPECT_TRUE(wait_until([&] {
      const auto img = capture(x(), f.w);
      if (!img) return false;
      k = ink_of(*img);
      return k.glyphs == f.glyphs;
    })) << k.glyphs << " glyphs";
    // No glyph cut at either edge.
    EXPECT_GT(k.first, 0);
    EXPECT_LT(k.last, box->width - 1);
  }
  EXPECT_TRUE(app.running());
}
