// The About box of the real program: opened from the popup's "about", one
// window of 489 x 311 however often it is asked for, closed by Alt+w and by
// the window manager's close request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;

namespace {

class about_gui_test : public gui_test {
 protected:
  // Centres of the rows of sensitive (black text) entries of a menu.
  std::vector<int> black_rows(Window menu) {
    std::vector<int> rows;
    auto img = capture(x(), menu);
    if (!img) return rows;
    int start = -1;
    for (int y = 0; y <= img->height; ++y) {
      bool dark = false;
      for (int xx = 4; y < img->height && xx < 60 && xx < img->width - 4; ++xx)
        if (img->at(xx, y) == rgb{0, 0, 0}) dark = true;
      if (dark && start < 0) start = y;
      if (!dark && start >= 0) {
        if (y - start >= 4) rows.push_back((start + y - 1) / 2);
        start = -1;
      }
    }
    return rows;
  }

  // Posts the popup and clicks "about", the entry above "Quit".
  void choose_about(Window main) {
    Window menu = post_popup(main);
    ASSERT_NE(menu, 0u);
    std::vector<int> rows;
    ASSERT_TRUE(wait_until([&] {
      rows = black_rows(menu);
      return rows.size() >= 8;
    }));
    ASSERT_TRUE(click(display(), menu, 30, rows[rows.size() - 2], 1));
  }

  std::vector<Window> about_windows(const std::string& title = "^about kestrova$") {
    return find_windows(x(), {title, "", true});
  }
};

TEST_F(about_gui_test, opens_once_and_closes_by_key_and_by_the_window_manager) {
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  choose_about(w);
  ASSERT_TRUE(wait_until([&] { return about_windows().size() == 1; })) << app.err_so_far();
  Window about = about_windows()[0];
  auto g = geometry(x(), about);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 489);
  EXPECT_EQ(g->height, 311);

  // A second "about" only raises the one window.
  choose_about(w);
  sync(x());
  ASSERT_TRUE(wait_until([&] { return window_viewable(x(), about); }));
  EXPECT_EQ(find_windows(x(), {"^about kestrova", "", false}).size(), 1u);

  // Alt+w over the page closes it.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(about), "100", "100"}));
  ASSERT_TRUE(key(display(), about, "alt+w"));
  ASSERT_TRUE(wait_until([&] { return !window_viewable(x(), about); }));

  // Open again: the same window; the window manager's close pops it down.
  choose_about(w);
  ASSERT_TRUE(wait_until([&] { return window_viewable(x(), about); }));
  ASSERT_TRUE(send_wm_delete(x(), about));
  ASSERT_TRUE(wait_until([&] { return !window_viewable(x(), about); }));
  EXPECT_TRUE(app.running());
}

TEST_F(about_gui_test, the_title_carries_the_session_name) {
  auto app = start_kestrova({"-pause", "-session", "talk"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  choose_about(w);
  EXPECT_TRUE(wait_until([&] { return about_windows("^about kestrova \\(talk\\)$").size() == 1; }))
      << app.err_so_far();
}

}  // namespace
