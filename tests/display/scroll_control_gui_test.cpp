// The scroll control window in the real program: keys on its slide text
// change the slide that the settings file then holds.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

class scroll_control_gui : public gui_test {
 protected:
  // Read only after the program has quit, since the close key is what writes the settings.
  std::string settings_file() { return home().read(".kestrova/kestrova_rc"); }
};

// Returns 0 when the query fails; the child list is freed because only the parent is wanted.
Window parent_of(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  if (children != nullptr) XFree(children);
  return parent;
}

// The slide text: a childless window 96 pixels into a 16-pixel-high form.
Window slide_text(Display* d, const tree_node& node) {
  // Depth first: the first matching leaf found in the tree is returned, and 0 if there is none.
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
    // Each run starts a fresh program, so the first run's saved slide does not carry into the
    // second.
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
    // The close key is sent up to 20 times, waiting half a second after each, until the program
    // exits; the test then checks the exit code and the saved slide.
    for (int attempt = 0; attempt < 20 && app.running(); ++attempt) {
      key(display(), main, "alt+w");
      wait_until([&] { return !app.running(); }, std::chrono::milliseconds(500));
    }
    const auto& result = app.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(settings_file().find(r.saved), std::string::npos) << settings_file();
  }
}

}  // namespace
