// Ruler strips as real Motif widgets on a private Xvfb: the plain strip,
// the XOR marker, event forwarding and segment drawing read back as pixels.
#include <gtest/gtest.h>

#include <Xm/Form.h>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>
#include <X11/Xutil.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/common/readout_tags.h"
#include "views/spectrogram/rulers.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/screen.h"
#include "views/common/self_resize.h"

namespace {

// Owns the private X server for the whole suite; TearDownTestSuite resets it once every test has
// run.
std::unique_ptr<testkit::xvfb_server> server;
// One pair of strips is shared by all tests, so each test that sets segments, markers or sizes
// puts them back before it ends.
ruler_pair pair;
Widget plot = nullptr;
// Events the rulers forward to the plot land here through plot_events; a test clears it before
// sending its own events.
std::vector<XEvent> received;

void plot_events(Widget, XtPointer, XEvent* e, Boolean*) { received.push_back(*e); }

// Snapshot of a window's pixels. The XSync first makes the server finish every queued drawing
// request, so the capture shows what the preceding calls drew.
struct image {
  XImage* img = nullptr;
  explicit image(Window w, int width, int height) {
    XSync(the_display, False);
    img = XGetImage(the_display, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                    ZPixmap);
  }
  ~image() {
    if (img != nullptr) XDestroyImage(img);
  }
  unsigned long at(int x, int y) const { return XGetPixel(img, x, y); }
  // Compares pixel by pixel over width by height, which must not exceed the size either image was
  // captured with.
  bool same(const image& o, int width, int height) const {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) != o.at(x, y)) return false;
    return true;
  }
};

class rulers : public ::testing::Test {
 protected:
  // Order matters here: colors exist before widgets, the strips are built before the shell is
  // realized, and callbacks are added only after realization, when the strip windows exist.
  // Resizing with 0 makes each strip take its length from its widget.
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {400, 300, false}));
    self_resize = 0;
    reset_display_settings();
    validate_default_colors();
    init_program_colors(screen_number);
    // Direct drawing is the default; tests that switch double buffering on switch it back off
    // before they end.
    scratch_pixmaps.double_buffering = 0;
    Widget form = XtVaCreateManagedWidget("da form", xmFormWidgetClass, top_window, nullptr);
    plot = XtVaCreateManagedWidget("drawing_area", xmDrawingAreaWidgetClass, form, XmNwidth, 300, XmNheight, 200,
                                   XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    ruler_pair_create(pair, form, plot, plot_events, 300, 200, 1);
    XtRealizeWidget(app_shell);
    ruler_pair_add_callbacks(pair);
    ruler_resize(pair.horizontal, 0);
    ruler_resize(pair.vertical, 0);
    pump();
  }
  static void TearDownTestSuite() { server.reset(); }

  // Flushes requests, then drains every pending Xt event so that geometry changes and exposures
  // are handled before a test reads state or pixels.
  static void pump() {
    XSync(the_display, False);
    while (XtAppPending(app_context) != 0) XtAppProcessEvent(app_context, XtIMAll);
  }
};

// While attached, the plot is offset by one strip thickness on both axes; detaching moves it back
// to the form's corner.
TEST_F(rulers, strips_sit_around_the_plot) {
  Position x = 0, y = 0;
  XtVaGetValues(plot, XmNx, &x, XmNy, &y, nullptr);
  EXPECT_EQ(x, ruler_thickness);
  EXPECT_EQ(y, ruler_thickness);
  EXPECT_EQ(pair.horizontal.height, ruler_thickness);
  EXPECT_EQ(pair.vertical.width, ruler_thickness);
  ruler_pair_detach(pair, plot);
  pump();
  XtVaGetValues(plot, XmNx, &x, XmNy, &y, nullptr);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  ruler_pair_attach(pair, plot);
  pump();
  XtVaGetValues(plot, XmNx, &x, XmNy, &y, nullptr);
  EXPECT_EQ(x, ruler_thickness);
}

TEST_F(rulers, no_segments_paint_a_plain_bevelled_strip_without_marker) {
  ruler& r = pair.horizontal;
  ruler_reset(r);
  ruler_redraw(r, 0, 0);
  image shot(r.window, r.width, r.height);
  // The face color is taken from the centre. Every 7th column is checked, skipping a 2-pixel
  // border where the bevel shadows are drawn.
  const unsigned long face = shot.at(r.width / 2, r.height / 2);
  for (int x = 2; x < r.width - 2; x += 7)
    for (int y = 2; y < r.height - 2; ++y) ASSERT_EQ(shot.at(x, y), face) << x << "," << y;
  EXPECT_NE(shot.at(0, 0), face);  // top shadow
  EXPECT_NE(shot.at(r.width - 1, r.height - 1), face);
  EXPECT_EQ(r.marker, -1);
}

TEST_F(rulers, marker_moves_are_xor_triangles) {
  ruler& r = pair.horizontal;
  ruler_reset(r);
  ruler_redraw(r, 0, 0);
  image plain(r.window, r.width, r.height);
  // The marker is already -1, so moving it to -1 must draw nothing.
  ruler_draw_cursor_marker(r, -1);
  image still(r.window, r.width, r.height);
  EXPECT_TRUE(plain.same(still, r.width, r.height));  // to its position: nothing drawn
  // The second call at the same position must change nothing. If it drew again, the XOR would
  // cancel the triangle.
  ruler_draw_cursor_marker(r, 100);
  ruler_draw_cursor_marker(r, 100);
  image once(r.window, r.width, r.height);
  // Row 18 lies inside the triangle's rows at its column, while column 150 is still untouched.
  EXPECT_NE(once.at(100, 18), plain.at(100, 18));  // the triangle is there once
  EXPECT_EQ(once.at(150, 18), plain.at(150, 18));
  // The call returns the old position. Moving XORs the old triangle away and draws the new one.
  EXPECT_EQ(ruler_draw_cursor_marker(r, 150), 100);
  image moved(r.window, r.width, r.height);
  EXPECT_EQ(moved.at(100, 18), plain.at(100, 18));
  EXPECT_NE(moved.at(150, 18), plain.at(150, 18));
  // Hiding XORs the last triangle off again, so the strip matches the plain capture exactly.
  ruler_draw_cursor_marker(r, -1);
  image gone(r.window, r.width, r.height);
  EXPECT_TRUE(plain.same(gone, r.width, r.height));
}

TEST_F(rulers, button_one_is_swallowed_and_the_across_coordinate_is_minus_one) {
  auto send = [](Window w, int type, unsigned button, int x, int y) {
    XEvent e = {};
    e.xbutton.type = type;
    e.xbutton.display = the_display;
    e.xbutton.window = w;
    e.xbutton.button = button;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    XSendEvent(the_display, w, False, ButtonPressMask | ButtonReleaseMask, &e);
  };
  received.clear();
  // Button1 on the horizontal strip must not reach the plot. The two Button2 presses must arrive
  // with the coordinate across each strip set to -1.
  send(pair.horizontal.window, ButtonPress, Button1, 40, 7);
  send(pair.horizontal.window, ButtonPress, Button2, 41, 7);
  send(pair.vertical.window, ButtonPress, Button2, 9, 50);
  // Polls until two events arrive. Checking for exactly two afterwards proves that the Button1
  // press was dropped rather than delayed.
  ASSERT_TRUE(testkit::wait_until([] {
    pump();
    return received.size() >= 2;
  }));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].xbutton.button, static_cast<unsigned>(Button2));
  EXPECT_EQ(received[0].xbutton.x, 41);
  EXPECT_EQ(received[0].xbutton.y, -1);
  EXPECT_EQ(received[1].xbutton.x, -1);
  EXPECT_EQ(received[1].xbutton.y, 50);
}

TEST_F(rulers, markers_of_frequency_rulers_stand_over_the_column_of_their_bin) {
  // The spectrogram's column shows its bin under the pointer; the average
  // window's plot starts one pixel in.
  ruler_set_segment(pair.horizontal, 0, 0, segment_spectro_frequency, 0, 0, 0, 300);
  ruler_set_segment(pair.vertical, 0, -1, segment_time, 0, 600, 0, 200);
  ruler_pair_set_markers(pair, 10, 10);
  EXPECT_EQ(pair.horizontal.marker, 10);
  EXPECT_EQ(pair.vertical.marker, 10);
  // With the average-frequency segment, the same pointer column maps one pixel left, so 10 becomes
  // 9.
  ruler_set_segment(pair.horizontal, 0, 0, segment_average_frequency, 0, 0, 0, 300);
  ruler_pair_set_markers(pair, 10, 10);
  EXPECT_EQ(pair.horizontal.marker, 9);
  // Clears both markers and segments so later tests start from empty strips.
  ruler_pair_set_markers(pair, -1, -1);
  ruler_reset(pair.horizontal);
  ruler_reset(pair.vertical);
}

TEST_F(rulers, segments_draw_ticks_and_labels_directly_and_double_buffered) {
  ruler& r = pair.vertical;
  // The same checks run first with direct drawing and then through the scratch strip pixmap.
  for (int buffered = 0; buffered < 2; ++buffered) {
    scratch_pixmaps.double_buffering = buffered;
    if (buffered) {
      scratch_pixmaps.strip = XCreatePixmap(the_display, root_window, ruler_thickness, 256,
                                            static_cast<unsigned>(app_depth));
      scratch_pixmaps.strip_height = 256;
    }
    ruler_reset(r);
    ruler_redraw(r, 0, 0);
    image plain(r.window, r.width, r.height);
    // ctx lives only for this iteration, so r.context is cleared at its end to leave the ruler no
    // pointer to it.
    segment_context ctx;
    ctx.panel_rows = r.height;
    r.context = &ctx;
    // A dB scale from 0 down to -136 spread over the whole strip height.
    ruler_set_segment(r, 0, -1, segment_panel_db, 0, -136, 0, r.height);
    ruler_draw_cursor_marker(r, 60);
    ruler_redraw(r, 0, 1);
    image drawn(r.window, r.width, r.height);
    // The 20 dB tick crosses the strip at its row; the marker survived.
    const int row = static_cast<int>(std::lround(20 * (r.height - 1) / 136.0));
    EXPECT_NE(drawn.at(10, row), plain.at(10, row)) << buffered;
    // The marker pixel at row 60 must still differ from a nearby point a few rows below it,
    // showing the redraw kept the marker.
    EXPECT_NE(drawn.at(18, 60), drawn.at(5, 60 + 3)) << buffered;
    ruler_draw_cursor_marker(r, -1);
    r.context = nullptr;
  }
  scratch_pixmaps.double_buffering = 0;
}

// A widget width of 4000 and lengths of 0 or 5000 must all leave the stored width unchanged.
// Afterwards the widget is set back to its old width.
TEST_F(rulers, resize_ignores_zero_and_huge_sizes) {
  ruler& r = pair.horizontal;
  const int w = r.width;
  XtVaSetValues(r.widget, XmNwidth, 4000, nullptr);
  ruler_resize(r, 0);
  EXPECT_EQ(r.width, w);
  ruler_set_length(r, 0);
  ruler_set_length(r, 5000);
  EXPECT_EQ(r.width, w);
  XtVaSetValues(r.widget, XmNwidth, static_cast<Dimension>(w), nullptr);
}

// A strip resized while the program resizes its own windows (under a window
// manager the last size of a zoom step can come then) keeps its new length,
// and the next double-buffered redraw covers all of it.
TEST_F(rulers, a_strip_resized_during_the_programs_own_resize_keeps_its_new_length) {
  ruler& r = pair.horizontal;
  Dimension shell_width = 0;
  XtVaGetValues(app_shell, XmNwidth, &shell_width, nullptr);
  const int before = r.width;
  // The form widens the strip with the shell.
  self_resize = 1;
  XtVaSetValues(app_shell, XmNwidth, static_cast<Dimension>(shell_width + 60), nullptr);
  pump();
  self_resize = 0;
  Dimension now = 0;
  XtVaGetValues(r.widget, XmNwidth, &now, nullptr);
  // The form passes the whole 60 extra pixels to the strip, and the ruler must record the same
  // length.
  ASSERT_EQ(now, before + 60);
  EXPECT_EQ(r.width, now);

  scratch_pixmaps.double_buffering = 1;
  // The scratch pixmap is 1024 wide, more than the widened strip, so one pixmap can hold its full
  // length.
  scratch_pixmaps.pixmap = XCreatePixmap(the_display, root_window, 1024, ruler_thickness,
                                         static_cast<unsigned>(app_depth));
  scratch_pixmaps.width = 1024;
  scratch_pixmaps.height = ruler_thickness;
  ruler_reset(r);
  ruler_set_segment(r, 0, -1, segment_time, 0, 1000, 0, now);
  ruler_redraw(r, 0, 1);
  image drawn(r.window, now, r.height);
  // The bevel's bottom edge, in the plot background, runs to the last pixel.
  const unsigned long edge = drawn.at(1, r.height - 1);
  // Every 5th pixel of the bottom row is checked, and then the last one. A redraw that covered
  // only the old length would leave the tail a different color.
  for (int x = 1; x < now; x += 5) ASSERT_EQ(drawn.at(x, r.height - 1), edge) << x << " of " << now;
  EXPECT_EQ(drawn.at(now - 1, r.height - 1), edge);

  ruler_reset(r);
  scratch_pixmaps.double_buffering = 0;
  XFreePixmap(the_display, scratch_pixmaps.pixmap);
  // Returns the shared scratch state to its defaults before the shell goes back to its old width.
  scratch_pixmaps = {};
  scratch_pixmaps.double_buffering = 0;
  XtVaSetValues(app_shell, XmNwidth, shell_width, nullptr);
  pump();
}

TEST_F(rulers, readout_tags_draw_and_erase_with_xor_and_a_hidden_tag_draws_nothing) {
  Window w = XtWindow(plot);
  readout_tag tag;
  init_readout_tag(tag, w, program_colors.xor_band_gc);
  set_readout_tag_text(tag, "123.45 Hz");
  // A known background gives a fixed picture to compare the tag against.
  XFillRectangle(the_display, w, program_colors.background_gc, 0, 0, 300, 200);
  image before(w, 300, 200);
  // The tag was never placed, so erasing it must leave every pixel as it was.
  erase_readout_tag(tag, 1);  // not shown: nothing
  image still(w, 300, 200);
  EXPECT_TRUE(before.same(still, 300, 200));
  // Places the tag at (50, 50), inside the 300 by 200 bounds.
  place_readout_tag(tag, 0, 1, 50, 50, 0, 300, 0, 200);
  image shown(w, 300, 200);
  EXPECT_FALSE(before.same(shown, 300, 200));
  // The arrow's base sits one row above tag.y and 6 pixels right of tag.x.
  EXPECT_NE(shown.at(tag.x + 6, tag.y - 1), before.at(tag.x + 6, tag.y - 1));  // the arrow's base
  erase_readout_tag(tag, 1);
  image gone(w, 300, 200);
  EXPECT_TRUE(before.same(gone, 300, 200));
  // Erasing sets x to -1, which marks the tag as hidden.
  EXPECT_EQ(tag.x, -1);
}

}  // namespace
