// Lines batched by colour and drawn into the history pixmap land at their
// rows and columns in their colour-map entries, and reach the window through
// the row blit; on a real Xvfb at 24 bits (TrueColor, GXor) and at 8 bits
// (PseudoColor, GXcopy, cells given back when a map is no longer used).
#include <gtest/gtest.h>

#include "support/testkit.h"

#include <X11/Xutil.h>
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/DrawingA.h>
#include <poll.h>

#include <vector>

#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "core/display_handles.h"
#include "app/startup.h"
#include "app/window_table.h"
#include "engine/engine_hooks.h"
#include "core/x_errors.h"
#include "views/spectrogram/color_maps.h"
#include "core/display_settings.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/history_blit.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/analysis/average_window.h"
#include "views/analysis/waveform_window.h"
#include "engine/input_mapping.h"
#include "engine/sample_fetch.h"
#include "app/shared_state_reset.h"
#include "core/screen.h"
#include "engine/geometry.h"

using namespace testkit;

namespace {

constexpr int width = 256;
constexpr int lines = 64;

class history_drawing : public gui_test {
 protected:
  void SetUp() override {
    gui_test::SetUp();
    // The pipeline draws through the program's hooks.
    install_engine_hooks();
    // The colour code makes the average and waveform windows' GCs through
    // the program's window links.
    install_window_links();
    Display* d = x();
    ASSERT_NE(d, nullptr);
    reset_shared_state();
    use_display_defaults(d);
    input_mapping_init();  // A1 enabled and active
    color_map_count = channel_ramp_count;
    validate_default_colors();
    colors.default_colors[0] = 0;  // a single channel draws in red here
    init_program_colors(screen_number);
    ASSERT_EQ(input_mappings[0].color_key, 0);
    ASSERT_TRUE(program_colors.made);
    history_pixmap = checked_create_pixmap(d, root_window, width, lines, static_cast<unsigned>(app_depth));
    ASSERT_NE(history_pixmap, 0u);
    history_lines = lines;
    count_active_groups(1, 1);
    channel_groups[0].pixmap_start = channel_groups[0].window_start = 0;
    channel_groups[0].width = width;
    for (int r = 0; r < lines; ++r) clear_history_row(width, r, target_history);
    reset_point_batches(0);
  }
  void TearDown() override {
    if (the_display != nullptr) {
      if (window_ != 0) XDestroyWindow(the_display, window_);
      if (history_pixmap != 0) XFreePixmap(the_display, history_pixmap);
      free_color_maps();
      XSync(the_display, False);
    }
    history_pixmap = 0;
    spectro_window = spectro_window_state{};
    the_display = nullptr;
    reset_display_settings();
    engine_hooks = engine_hooks_record{};
    gui_test::TearDown();
  }

  unsigned long pixel_at(Drawable from, int x, int y) {
    XImage* img = XGetImage(the_display, from, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return ~0UL;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
  }

  // Components (8 bits each) of a pixel as the server shows it.
  std::array<int, 3> rgb_of(unsigned long pixel) {
    XColor c{};
    c.pixel = pixel;
    XQueryColor(the_display, app_colormap, &c);
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
  }

  // A line whose pixel i has colour index (i / 2) % 128, at row 10, and a
  // short line of the top colour at row 20 from column 5.
  void draw_two_lines() {
    std::vector<uint8_t> line(width);
    for (int i = 0; i < width; ++i) line[static_cast<size_t>(i)] = static_cast<uint8_t>((i / 2) % 128);
    batch_line_points(0, line.data(), width, 0, 10);
    std::vector<uint8_t> top(100, 0);
    batch_line_points(0, top.data(), 100, 5, 20);
    flush_point_batches(0, target_history);
    XSync(the_display, False);
  }

  void expect_lines_in(Drawable from, int row_a, int row_b, const char* where) {
    uint16_t table[3][color_map_entries];
    build_channel_ramp(0, 0, color_map_entries, table);
    for (int x = 0; x < width; x += 7) {
      const int c = (x / 2) % 128;
      const unsigned long p = pixel_at(from, x, row_a);
      EXPECT_EQ(p, color_maps[0].colors[c].pixel) << where << " column " << x;
      auto rgb = rgb_of(p);
      EXPECT_NEAR(rgb[0], table[0][127 - c] >> 8, 1) << where << " column " << x;
      EXPECT_EQ(rgb[1], 0) << where;
      EXPECT_EQ(rgb[2], 0) << where;
    }
    EXPECT_EQ(rgb_of(pixel_at(from, 5, row_b)), (std::array<int, 3>{255, 0, 0})) << where;
    EXPECT_EQ(rgb_of(pixel_at(from, 104, row_b)), (std::array<int, 3>{255, 0, 0})) << where;
    EXPECT_EQ(pixel_at(from, 4, row_b), program_colors.plot_background) << where;
    EXPECT_EQ(pixel_at(from, 105, row_b), program_colors.plot_background) << where;
    EXPECT_EQ(pixel_at(from, 50, row_a + 1), program_colors.plot_background) << where;
  }

  // Maps a window of the history's size and makes it the spectro window.
  void make_window() {
    XSetWindowAttributes a{};
    a.background_pixel = program_colors.plot_background;
    a.event_mask = StructureNotifyMask;
    window_ = XCreateWindow(the_display, root_window, 0, 0, width, lines, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XMapWindow(the_display, window_);
    XEvent e;
    ASSERT_TRUE(wait_for_window_event(the_display, window_, MapNotify, &e, 5000));
    spectro_window.spectro_drawable = static_cast<long>(window_);
    spectro_window.width = width;
    spectro_window.height = lines;
    spectro_window.visible = 1;
    history_view = history_view_state{};
    history_view.rows = lines;
  }

  Window window_ = 0;
};

class history_drawing_8bit : public history_drawing {
 protected:
  xvfb_options screen() const override { return pseudocolor_screen(); }
};

TEST_F(history_drawing, entries_run_from_full_colour_down_at_24_bits) {
  ASSERT_EQ(app_depth, 24);
  EXPECT_EQ(channel_gc_function(), GXor);
  ASSERT_NE(color_maps[0].text_gc, nullptr);
  EXPECT_EQ(rgb_of(color_maps[0].colors[0].pixel), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb_of(color_maps[0].colors[127].pixel), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(color_maps[0].text_entry_gc, color_maps[0].gcs[channel_text_entry]);
  EXPECT_EQ(point_batches[0].gc_table, color_maps[0].gcs);
  // Maps nobody uses are not allocated yet.
  EXPECT_EQ(color_maps[5].text_gc, nullptr);
}

TEST_F(history_drawing, swatches_banks_and_later_gcs) {
  init_color_maps();
  const Pixmap across = color_maps[0].swatches[0];
  ASSERT_NE(across, 0u);
  uint16_t table[3][color_map_entries];
  build_channel_ramp(0, 0, color_map_entries, table);
  // Column i shows entry 127 - 4.27 i: black at the left, nearly full at the right.
  EXPECT_EQ(rgb_of(pixel_at(across, 0, 10)), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb_of(pixel_at(across, 29, 10))[0], table[0][127 - 3] >> 8);
  EXPECT_EQ(rgb_of(pixel_at(color_maps[0].swatches[1], 10, 29))[0], table[0][127 - 3] >> 8);
  EXPECT_EQ(pixel_at(color_maps[0].swatches[2], 29, 14), pixel_at(across, 29, 14));

  init_average_bank_colors();
  ASSERT_NE(average_bank_looks[0].swatch, 0u);
  EXPECT_EQ(rgb_of(pixel_at(average_bank_looks[0].swatch, 3, 3)), (std::array<int, 3>{247, 0, 48}));
  EXPECT_EQ(rgb_of(pixel_at(average_bank_looks[11].swatch, 3, 3)), (std::array<int, 3>{125, 121, 255}));
  EXPECT_EQ(average_window_ui.grid_gc, program_colors.grey_gc);
  init_highlight_gc();
  EXPECT_NE(waveform_ui.highlight_gc, nullptr);
  init_stipple_gcs();
  ASSERT_NE(later_colors.stipple_gc, nullptr);
  Pixmap board = checked_create_pixmap(the_display, root_window, 4, 4, static_cast<unsigned>(app_depth));
  XFillRectangle(the_display, board, program_colors.white_gc, 0, 0, 4, 4);
  XFillRectangle(the_display, board, later_colors.stipple_gc, 0, 0, 4, 4);
  XSync(the_display, False);
  // Stippled fill: plot background on the set bits, the rest untouched (white).
  EXPECT_EQ(pixel_at(board, 0, 0), program_colors.plot_background);
  EXPECT_EQ(rgb_of(pixel_at(board, 1, 0)), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(rgb_of(pixel_at(board, 0, 1)), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(pixel_at(board, 1, 1), program_colors.plot_background);
  XFreePixmap(the_display, board);
}

TEST_F(history_drawing, lines_land_at_their_rows_and_colours_at_24_bits) {
  draw_two_lines();
  expect_lines_in(history_pixmap, 10, 20, "pixmap");
  // The newest 64 lines end at line 20: line 10 shows at row 53.
  make_window();
  current_history_line = 21;
  scroll_in_new_lines(lines);
  XSync(the_display, False);
  expect_lines_in(window_, 53, 63, "window");
  // Row copies: row i shows line 10 + i.
  copy_history_rows(10, 0, 11, 1);
  XSync(the_display, False);
  expect_lines_in(window_, 0, 10, "copied rows");
}

TEST_F(history_drawing, scrolling_moves_surviving_rows_and_reports_the_new_ones) {
  draw_two_lines();
  make_window();
  history_view.window_copy = 1;
  copy_history_rows(0, 0, lines, 1);  // row i shows line i
  XSync(the_display, False);
  expect_lines_in(window_, 10, 20, "before scrolling");

  struct step {
    int position, first_row, rows;
  };
  // Position 100 first (everything), then 4 lines on: 4 new rows at the
  // bottom, the rest moved up by 4; then a jump larger than the window.
  int position = 100, first = 0, rows = lines;
  EXPECT_EQ(scroll_history_view(&position, &first, &rows, width, 1, 0), lines);
  EXPECT_EQ(first, 0);
  position = 104;
  rows = lines;
  EXPECT_EQ(scroll_history_view(&position, &first, &rows, width, 1, 0), 4);
  EXPECT_EQ(first, lines - 4);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(position, 104 + 60);  // where the rows to draw start
  XSync(the_display, False);
  expect_lines_in(window_, 6, 16, "moved up by 4");
  // Unchanged position: nothing to draw.
  position = 104;
  rows = lines;
  EXPECT_EQ(scroll_history_view(&position, &first, &rows, width, 1, 0), 0);
  EXPECT_EQ(first, -1);
  // Back by 3: rows move down, the 3 top rows are to be drawn.
  position = 101;
  rows = lines;
  EXPECT_EQ(scroll_history_view(&position, &first, &rows, width, 1, 0), 3);
  EXPECT_EQ(first, 0);
  XSync(the_display, False);
  expect_lines_in(window_, 9, 19, "moved down by 3");
  position = 101 + 2 * lines;
  rows = lines;
  EXPECT_EQ(scroll_history_view(&position, &first, &rows, width, 1, 0), lines);
  EXPECT_EQ(first, 0);

  // One finished row straight from the pixmap to a display row.
  XFillRectangle(the_display, window_, program_colors.background_gc, 0, 0, width, lines);
  blit_history_row(1, 10, 40);
  blit_history_row(2, 20, 50);  // history only: not shown
  blit_history_row(1, 20, 45);
  XSync(the_display, False);
  expect_lines_in(window_, 40, 45, "single rows");
  EXPECT_EQ(pixel_at(window_, 50, 50), program_colors.plot_background);
}

TEST_F(history_drawing, rows_waiting_for_a_line_show_the_nearest_drawn_one) {
  draw_two_lines();  // lines 10 and 20 have content
  make_window();
  int request[lines];
  uint8_t copy[lines] = {};
  uint8_t drawn[lines] = {};
  for (int& r : request) r = -1;
  drawn[10] = drawn[20] = 1;
  // Rows 0..29 show lines 0..29; rows 12 and 25 still wait for lines 13 and
  // 25: they get lines 10 and 20, the nearest drawn ones below.
  request[12] = 13;
  request[25] = 25;
  row_requests = {request, copy, drawn, lines, 1};
  XFillRectangle(the_display, window_, program_colors.white_gc, 0, 0, width, lines);
  copy_history_rows_requested(0, 0, 30, 1);
  XSync(the_display, False);
  expect_lines_in(window_, 10, 20, "drawn rows");
  expect_lines_in(window_, 12, 25, "placeholders");
  row_requests = row_request_tables{};
}

TEST_F(history_drawing, separators_between_groups_and_above_the_panel) {
  make_window();
  spectro_window.height = lines;
  history_view.rows = 40;  // spectrogram rows; the panel lies below row 40
  input_mappings[3].enabled = input_mappings[3].active = 1;  // group B
  count_active_groups(1, 1);
  channel_groups[0] = {1, 0, 0, 100};
  channel_groups[1] = {1, 102, 102, 100};
  XFillRectangle(the_display, window_, program_colors.background_gc, 0, 0, width, lines);
  draw_spectro_separators();
  xor_fill_group_rows(5, 2);
  XSync(the_display, False);
  const unsigned long grey = pixel_at(window_, 100, 0);  // the interface grey
  EXPECT_NE(grey, program_colors.plot_background);
  EXPECT_EQ(pixel_at(window_, 100, 63), grey);
  EXPECT_EQ(pixel_at(window_, 101, 20), program_colors.plot_background);
  EXPECT_EQ(pixel_at(window_, 30, 40), grey);  // divider row
  EXPECT_EQ(pixel_at(window_, 30, 39), program_colors.plot_background);
  // The selection band covers both groups' columns, not the gap.
  EXPECT_NE(pixel_at(window_, 10, 5), program_colors.plot_background);
  EXPECT_NE(pixel_at(window_, 150, 6), program_colors.plot_background);
  EXPECT_EQ(pixel_at(window_, 101, 5), program_colors.plot_background);
  EXPECT_EQ(pixel_at(window_, 10, 7), program_colors.plot_background);
  // Only group A: no separator line.
  input_mappings[3].enabled = input_mappings[3].active = 0;
  count_active_groups(1, 1);
  XFillRectangle(the_display, window_, program_colors.background_gc, 0, 0, width, lines);
  draw_spectro_separators();
  XSync(the_display, False);
  EXPECT_EQ(pixel_at(window_, 100, 10), program_colors.plot_background);
}

TEST_F(history_drawing, channels_drawn_over_one_another_combine_at_24_bits) {
  // Group A's second mapping in green over the red line: GXor gives yellow.
  input_mappings[1].enabled = input_mappings[1].active = 1;
  input_mappings[1].color_key = 1;
  apply_mapping_color_maps();
  reset_point_batches(1);
  std::vector<uint8_t> top(8, 0);
  batch_line_points(0, top.data(), 8, 0, 30);
  batch_line_points(1, top.data(), 8, 4, 30);
  flush_point_batches(0, target_history);
  flush_point_batches(1, target_history);
  XSync(the_display, False);
  EXPECT_EQ(rgb_of(pixel_at(history_pixmap, 1, 30)), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb_of(pixel_at(history_pixmap, 5, 30)), (std::array<int, 3>{255, 255, 0}));
  EXPECT_EQ(rgb_of(pixel_at(history_pixmap, 10, 30)), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(history_drawing, a_refused_gc_is_caught_by_the_error_handler) {
  const Drawable saved = color_maps_target.drawable;
  color_maps_target.drawable = 0x3fffff0;  // no such drawable
  GC gc = reinterpret_cast<GC>(1);
  testing::internal::CaptureStderr();
  create_gc(the_display, &gc, GXcopy, 0, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gc, nullptr);
  EXPECT_EQ(err, "XCreateGC BadAlloc f=3\n");
  color_maps_target.drawable = saved;
  // A mapping whose GC table is gone draws nothing and does not fail.
  point_batches[0].gc_table = nullptr;
  draw_two_lines();
  EXPECT_EQ(pixel_at(history_pixmap, 40, 10), program_colors.plot_background);
}

// A new picture's memory may hold an earlier picture: the deferred clear
// leaves every row background by the time a line is drawn into it, keeps the
// lines drawn, and clears the rest when finished.
TEST_F(history_drawing, a_deferred_clear_clears_each_row_before_its_line) {
  constexpr int tall = 1200;
  const Pixmap picture = checked_create_pixmap(the_display, root_window, width, tall, static_cast<unsigned>(app_depth));
  ASSERT_NE(picture, 0u);
  XFreePixmap(the_display, history_pixmap);
  history_pixmap = picture;
  history_lines = tall;
  XFillRectangle(the_display, picture, program_colors.white_gc, 0, 0, width, tall);  // the old contents
  const unsigned long white = pixel_at(picture, 0, 0);
  ASSERT_NE(white, program_colors.plot_background);

  defer_history_clear(picture, width, tall, 8);
  XSync(the_display, False);
  EXPECT_EQ(pixel_at(picture, 3, 7), program_colors.plot_background);
  EXPECT_EQ(pixel_at(picture, 3, 8), white);
  EXPECT_EQ(history_clear_front(), 8);

  // The load reaches row 300: everything up to it, and a band past it, is clear.
  reserve_point_batches(0, width);
  prepare_history_line(width, 300, target_history_live);
  std::vector<uint8_t> line(width, 0);
  batch_line_points(0, line.data(), width, 0, 300);
  flush_point_batches(0, target_history_live);
  XSync(the_display, False);
  const int front = history_clear_front();
  EXPECT_GT(front, 300);
  EXPECT_LT(front, tall);
  for (int y : {8, 150, 299, 301, front - 1}) EXPECT_EQ(pixel_at(picture, 9, y), program_colors.plot_background) << y;
  EXPECT_EQ(pixel_at(picture, 9, front), white);
  EXPECT_EQ(pixel_at(picture, 9, tall - 1), white);
  const unsigned long drawn = pixel_at(picture, 9, 300);
  EXPECT_EQ(drawn, color_maps[0].colors[0].pixel);

  // An earlier row cleared again changes nothing past the front.
  clear_history_row(width, 20, target_history);
  EXPECT_EQ(history_clear_front(), front);

  finish_history_clear();
  XSync(the_display, False);
  EXPECT_EQ(history_clear_front(), -1);
  XImage* all = XGetImage(the_display, picture, 0, 0, width, tall, AllPlanes, ZPixmap);
  ASSERT_NE(all, nullptr);
  int wrong = 0;
  for (int y = 0; y < tall; ++y)
    for (int x = 0; x < width; ++x)
      if (XGetPixel(all, x, y) != (y == 300 ? drawn : program_colors.plot_background)) ++wrong;
  XDestroyImage(all);
  EXPECT_EQ(wrong, 0);

  // A picture cleared whole at once leaves nothing deferred.
  defer_history_clear(picture, width, tall, tall);
  EXPECT_EQ(history_clear_front(), -1);
}

TEST_F(history_drawing_8bit, lines_land_at_their_rows_and_colours_at_8_bits) {
  ASSERT_EQ(app_depth, 8);
  EXPECT_EQ(channel_gc_function(), GXcopy);
  draw_two_lines();
  expect_lines_in(history_pixmap, 10, 20, "pixmap");
  make_window();
  current_history_line = 21;
  scroll_in_new_lines(lines);
  XSync(the_display, False);
  expect_lines_in(window_, 53, 63, "window");
}

TEST_F(history_drawing_8bit, unused_maps_give_their_cells_back_but_entry_0) {
  init_color_maps();  // swatches; entry 0 of every map
  for (int m = 0; m < channel_ramp_count; ++m) EXPECT_NE(color_maps[m].gcs[0], nullptr) << m;
  EXPECT_EQ(color_maps[3].text_gc, nullptr);
  ASSERT_NE(color_maps[0].text_gc, nullptr);
  GC kept = color_maps[0].gcs[0];
  const unsigned long kept_pixel = color_maps[0].colors[0].pixel;

  input_mappings[0].color_key = 3;  // A1 now violet: red is unused
  apply_mapping_color_maps();
  EXPECT_EQ(color_maps[0].text_gc, nullptr);
  EXPECT_EQ(color_maps[0].gcs[1], nullptr);
  EXPECT_EQ(color_maps[0].gcs[127], nullptr);
  EXPECT_EQ(color_maps[0].colors[64].pixel, 0u);
  EXPECT_EQ(color_maps[0].gcs[0], kept);
  ASSERT_NE(color_maps[3].text_gc, nullptr);
  EXPECT_EQ(point_batches[0].gc_table, color_maps[3].gcs);

  input_mappings[0].color_key = 0;  // back to red: allocated again, entry 0 kept
  apply_mapping_color_maps();
  ASSERT_NE(color_maps[0].text_gc, nullptr);
  EXPECT_EQ(color_maps[0].gcs[0], kept);
  EXPECT_EQ(color_maps[0].colors[0].pixel, kept_pixel);
  EXPECT_EQ(color_maps[3].text_gc, nullptr);
  draw_two_lines();
  expect_lines_in(history_pixmap, 10, 20, "pixmap after reallocation");
}

class pacing_gui : public gui_test {};

// Dispatches the toolkit's events until done() holds or about 5 s pass.
template <typename Done>
bool dispatch_until(XtAppContext app, Display* d, Done done) {
  for (int waits = 0; waits < 500; ++waits) {
    while (XtAppPending(app) & XtIMXEvent) XtAppProcessEvent(app, XtIMXEvent);
    if (done()) return true;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return done();
}

TEST_F(pacing_gui, markers_come_back_through_the_drawing_area) {
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  int argc = 1;
  char name[] = "kestrova";
  char* argv[] = {name, nullptr};
  Display* d = XtOpenDisplay(app, display().c_str(), "kestrova", "Kestrova", nullptr, 0, &argc, argv);
  ASSERT_NE(d, nullptr);
  Widget shell = XtVaAppCreateShell("pacing", "Pacing", applicationShellWidgetClass, d, XtNwidth, 100,
                                    XtNheight, 100, nullptr);
  Widget area = XmCreateDrawingArea(shell, const_cast<char*>("drawing_area"), nullptr, 0);
  XtManageChild(area);
  XtRealizeWidget(shell);
  reset_shared_state();
  the_display = d;
  root_window_mode = 0;
  spectro_window = spectro_window_state{};
  spectro_window.drawing_area = area;
  spectro_window.spectro_drawable = static_cast<long>(XtWindow(area));
  display_pacing = display_pacing_state{};

  // Another client message to the same window is not a marker.
  XEvent other{};
  other.xclient.type = ClientMessage;
  other.xclient.window = XtWindow(area);
  other.xclient.message_type = XInternAtom(d, "KESTROVA_OTHER", False);
  other.xclient.format = 32;
  send_xslip_marker();
  XSendEvent(d, XtWindow(area), False, NoEventMask, &other);
  send_xslip_marker();
  EXPECT_EQ(display_pacing.markers_in_flight, 2);
  EXPECT_TRUE(dispatch_until(app, d, [] { return display_pacing.markers_in_flight == 0; }));

  // A marker nobody counted (sent by hand) leaves the count at 0, never -1.
  XEvent stray{};
  stray.xclient.type = ClientMessage;
  stray.xclient.window = XtWindow(area);
  stray.xclient.message_type = display_pacing.ping_atom;
  stray.xclient.format = 32;
  XSendEvent(d, XtWindow(area), False, NoEventMask, &stray);
  send_xslip_marker();  // one counted behind it
  EXPECT_TRUE(dispatch_until(app, d, [] { return display_pacing.markers_in_flight == 0; }));
  XSync(d, False);
  while (XtAppPending(app) & XtIMXEvent) XtAppProcessEvent(app, XtIMXEvent);
  EXPECT_EQ(display_pacing.markers_in_flight, 0);

  // With "-root" nothing is sent and updates never wait for markers.
  root_window_mode = 1;
  display_pacing.lines_pending = 5;
  flush_display();
  EXPECT_EQ(display_pacing.markers_in_flight, 0);
  root_window_mode = 0;

  XtDestroyWidget(shell);
  spectro_window = spectro_window_state{};
  the_display = nullptr;
  XtCloseDisplay(d);
  XtDestroyApplicationContext(app);
}

}  // namespace
