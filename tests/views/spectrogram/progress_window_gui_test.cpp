// The progress dialog built in this process on a private Xvfb with the real
// Motif widgets: centred at 156 x 34, the bar's pixel width follows the
// percentage, the Stop button (pressed through xdotool) makes the next
// update return 1, and the window manager's close asks for a stop without
// ending the operation.
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <memory>

#include "core/display_handles.h"
#include "core/progress.h"
#include "core/shells.h"
#include "views/spectrogram/color_maps.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/screen.h"

namespace {

std::unique_ptr<testkit::xvfb_server> server;

class progress_gui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true}));
    init_program_colors(screen_number);
    ASSERT_TRUE(program_colors.made);
  }
  static void TearDownTestSuite() { server.reset(); }

  // Columns of the bar's lowest row (below the text) that differ from the
  // empty part at its right end.
  static int bar_columns() {
    XImage* img = XGetImage(the_display, progress_state.bar_window, 0, 0, 100, 22, AllPlanes, ZPixmap);
    if (img == nullptr) return -1;
    const unsigned long empty = XGetPixel(img, 99, 20);
    int n = 0;
    for (int x = 0; x < 100; ++x)
      if (XGetPixel(img, x, 20) != empty) ++n;
    XDestroyImage(img);
    return n;
  }

  // A counted dummy operation: update with each step until done or stopped;
  // returns the steps it got through.
  static int run_steps(int from, int to) {
    for (int i = from; i < to; ++i)
      if (progress_update(i + 1)) return i + 1;
    return to;
  }
};

TEST_F(progress_gui, centred_bar_follows_the_percentage_and_stop_ends_the_operation) {
  open_progress_bar("saving");
  Widget shell = shell_table[shell_progress_bar];
  ASSERT_NE(shell, nullptr);
  Display* d = server->connection();
  Window shell_window = XtWindow(shell);
  auto g = testkit::geometry(d, shell_window);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 156);
  EXPECT_EQ(g->height, 34);
  int cx = 0, cy = 0;
  centered_position(screen_width, screen_height, wm_border_width, wm_border_height, 156, 34, &cx, &cy);
  Window child = 0;
  int rx = 0, ry = 0;
  XTranslateCoordinates(the_display, shell_window, root_window, 0, 0, &rx, &ry, &child);
  EXPECT_EQ(rx, cx);
  EXPECT_EQ(ry, cy);
  EXPECT_EQ(progress_active(), 1);

  EXPECT_EQ(progress_set_total(1000, 100), 10);
  EXPECT_EQ(run_steps(0, 250), 250);
  XSync(the_display, False);
  EXPECT_EQ(progress_state.percent_shown, 25);
  EXPECT_EQ(bar_columns(), 25);
  EXPECT_EQ(run_steps(250, 600), 600);
  XSync(the_display, False);
  EXPECT_EQ(bar_columns(), 60);

  // Stop: the next update returns 1, the operation ends, the bar stays.
  Widget stop_button = XtNameToWidget(shell, "*Stop");
  ASSERT_NE(stop_button, nullptr);
  const Window stop = XtWindow(stop_button);
  ASSERT_NE(stop, 0u);
  ASSERT_TRUE(testkit::click(server->display(), stop, 10, 10, 1));
  int done = 600;
  ASSERT_TRUE(testkit::wait_until([&] {
    done = run_steps(done, done + 1);
    return progress_state.stop_requested == 1;
  }));
  EXPECT_LT(done, 1000);
  progress_close();
  EXPECT_EQ(progress_active(), 0);
  EXPECT_EQ(progress_state.percent_shown, done / 10);

  // Opened again: the bar starts empty; the window manager's close asks for
  // a stop but the operation stays active until it closes the dialog.
  open_progress_bar("pasting");
  EXPECT_EQ(progress_state.percent_shown, 0);
  XSync(the_display, False);
  EXPECT_EQ(bar_columns(), 0);
  progress_set_total(10, 100);
  ASSERT_TRUE(testkit::send_wm_delete(d, shell_window));
  ASSERT_TRUE(testkit::wait_until([&] { return progress_update(1) == 1; }));
  EXPECT_EQ(progress_active(), 1);
  progress_close();
  EXPECT_EQ(progress_active(), 0);
}

}  // namespace
