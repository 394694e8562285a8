/*
 * Checks the title, visibility, centring and window-property helpers without any X connection.
 * Titles gain a " (session)" suffix only when a session name is set and title naming is on, or
 * when the suffix is forced. Visibility events update the caller's visible and unmapped flags and
 * report whether a redraw is due. The X-facing helpers are called with null displays or zero
 * windows and must return empty results.
 */
#include <gtest/gtest.h>

#include "core/settings_paths.h"
#include "core/shells.h"


#include <string>

#include "app/settings_file.h"

namespace {

class Titles : public ::testing::Test {
 protected:
  // Resets the global session settings after each test, so the long name pointer set below, which
  // points into a local std::string, does not outlive its test.
  void TearDown() override { session = session_settings{}; }
};

TEST_F(Titles, SessionNameInTitles) {
  char buffer[title_buffer_size];
  session = session_settings{};
  EXPECT_STREQ(decorate_title("average", buffer), "average");
  session.session_name = "lab";
  EXPECT_STREQ(decorate_title("average", buffer), "average");  // -session alone
  session.session_title_name = true;
  EXPECT_STREQ(decorate_title("error message", buffer), "error message (lab)");

  char text[64] = "kestrova";
  session.session_title_name = false;
  // text + 8 is the terminating NUL of "kestrova". With the flag 0 and title naming off, nothing
  // is appended there.
  char* end = append_title_suffix(text + 8, 0, text + sizeof text);
  EXPECT_STREQ(text, "kestrova");
  end = append_title_suffix(end, 1, text + sizeof text);  // forced
  EXPECT_STREQ(text, "kestrova (lab)");
  // 8 characters of "kestrova" plus 6 of " (lab)" make 14, so end points at the new terminating
  // NUL.
  EXPECT_EQ(end, text + 14);

  // Long names are cut at the buffer, never overrun it.
  std::string big(2000, 'n');
  session.session_name = big.c_str();
  session.session_title_name = true;
  std::string title = decorate_title("average", buffer);
  EXPECT_EQ(title.size(), static_cast<std::size_t>(title_buffer_size - 1));
  char small[12] = "ab";
  // small holds 12 bytes. After "ab (" there is room for seven n's before the NUL at index 11, so
  // the closing parenthesis is dropped.
  end = append_title_suffix(small + 2, 1, small + sizeof small);
  EXPECT_EQ(std::string(small), "ab (nnnnnnn");
  EXPECT_EQ(end, small + 11);
}

TEST(Shells, VisibilityBookkeeping) {
  struct { int type, state, visible_in, visible, unmapped, result; } cases[] = {
      {VisibilityNotify, VisibilityFullyObscured, 1, 0, 5, 0},
      {VisibilityNotify, VisibilityPartiallyObscured, 1, 1, 5, 0},
      {VisibilityNotify, VisibilityUnobscured, 0, 1, 0, 1},
      {MapNotify, 0, 0, 1, 0, 1},
      {UnmapNotify, 0, 1, 0, 1, 1},
      {ConfigureNotify, 0, 1, 1, 5, 0},
      {ReparentNotify, 0, 0, 0, 5, 0},
      {PropertyNotify, 0, 1, 1, 5, 0},
      {Expose, 0, 1, 1, 5, 0},
  };
  for (auto& c : cases) {
    XEvent e{};
    e.type = c.type;
    e.xvisibility.state = c.state;
    // unmapped starts at 5, so a 5 in the table marks events that leave it untouched.
    int visible = c.visible_in, unmapped = 5;
    EXPECT_EQ(visibility_cb(&e, &visible, &unmapped), c.result) << c.type;
    EXPECT_EQ(visible, c.visible) << c.type;
    EXPECT_EQ(unmapped, c.unmapped) << c.type;
  }
  // Obscured, then partly visible: redraw exactly once.
  int visible = 1, unmapped = 0, redraws = 0;
  XEvent e{};
  e.type = VisibilityNotify;
  e.xvisibility.state = VisibilityFullyObscured;
  // Fully obscured returns 0. The first partially obscured event sets visible and returns 1, and
  // the repeat returns 0 because visible is already set.
  redraws += visibility_cb(&e, &visible, &unmapped);
  e.xvisibility.state = VisibilityPartiallyObscured;
  redraws += visibility_cb(&e, &visible, &unmapped);
  redraws += visibility_cb(&e, &visible, &unmapped);
  EXPECT_EQ(redraws, 1);
}

TEST(Shells, CentredPosition) {
  int x, y;
  // (1280 - 301) / 2 = 489 with integer division, and (1024 - 100) / 2 = 462.
  centered_position(1280, 1024, 0, 0, 301, 100, &x, &y);
  EXPECT_EQ(x, 489);
  EXPECT_EQ(y, 462);
  // 485 and 447 equal (1280 - 300 - 10) / 2 and (1024 - 100 - 30) / 2.
  centered_position(1280, 1024, 10, 30, 300, 100, &x, &y);
  EXPECT_EQ(x, 485);
  EXPECT_EQ(y, 447);
}

TEST(Shells, HeadlessCallsAreSafe) {
  set_shell_position(nullptr, 1, 2);
  set_window_cursor(nullptr, 0);
  set_desktop_property(nullptr, 3);
  EXPECT_EQ(fix_shell_size(nullptr), 0);
  Atom type;
  int format;
  unsigned long count;
  // count must be set to 0 even though no property is read.
  EXPECT_EQ(get_window_property(0, 0, &type, &format, &count), nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace
