// The main window's pointer and wheel through the real program: the wheel
// scrolls the time axis by 16 rows a notch (3 notches a click), with Shift
// the frequency axis by 30 pixels; button 1 in the panel shows the
// cross-hair and leaves no pixel behind; button 2 brings harmonic marks and
// periodicity bars whose spacing the arrow keys refine, moving the cursor
// (and while paused the spectrum panel) with them; the divider drag resizes
// the panel and the size is saved at quit and kept while the panel is hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class spectro_events_gui : public gui_test {
 protected:
  void start(const std::vector<std::string>& synth, const std::vector<std::string>& options,
             const std::string& frames) {
    const std::string path = files.file("n.wav");
    std::vector<std::string> cmd = {"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth"};
    cmd.insert(cmd.end(), synth.begin(), synth.end());
    ASSERT_EQ(run_process(cmd).exit_code, 0);
    std::vector<std::string> args = {"-debug"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    app = std::make_unique<process>(start_kestrova(args));
    main_window = wait_for_main_window();
    ASSERT_NE(main_window, 0u) << app->err_so_far();
    const std::string loaded = "read_audio_samples frames=" + frames + " of " + frames;
    ASSERT_TRUE(app->wait_for_err(loaded)) << app->err_so_far();
    // The picture is final once the line work after the load is done and no
    // resize is pending: a capture taken before could still change.
    area = tone_picture::settled_area_after_load(x(), main_window, *app, loaded);
    ASSERT_NE(area, 0u) << app->err_so_far();
  }
  // "row:pixels " for each row where a and b differ, cut to 800 characters.
  static std::string rows_differing(const window_image& a, const window_image& b) {
    std::map<int, int> rows;
    for (int y = 0; y < a.height; ++y)
      for (int xx = 0; xx < a.width; ++xx)
        if (!same_pixel(a, xx, y, b, xx, y)) ++rows[y];
    std::string all;
    for (auto [r, n] : rows) all += std::to_string(r) + ":" + std::to_string(n) + " ";
    return all.substr(0, 800);
  }
  std::optional<window_image> still_picture() {
    std::optional<window_image> before, after;
    const bool ok = wait_until([&] {
      before = capture(x(), area);
      sync(x());
      after = capture(x(), area);
      return before && after && before->pixels == after->pixels;
    });
    return ok ? after : std::nullopt;
  }
  // The pointer moved to (px, py) and the picture settled after it: the
  // move shows (the time-cursor line and readout change) before the
  // picture counts as still, so a capture cannot precede the move's drawing.
  std::optional<window_image> pointer_at(int px, int py) {
    auto was = still_picture();
    if (!xdotool(display(), {"mousemove", "--window", window_id_text(area), std::to_string(px), std::to_string(py)}))
      return std::nullopt;
    // A pointer already on that row changes nothing: then the wait runs out
    // and the still picture is taken as before.
    wait_until(
        [&] {
          auto now = capture(x(), area);
          return was && now && now->pixels != was->pixels;
        },
        std::chrono::seconds(3));
    return still_picture();
  }
  // A key sent to the area (the pointer stays) and the picture settled after
  // the change it makes; as pointer_at, a key that changes nothing waits out.
  std::optional<window_image> after_key(const std::string& keys) {
    auto was = still_picture();
    if (!send_keys(x(), area, keys)) return std::nullopt;
    wait_until(
        [&] {
          auto now = capture(x(), area);
          return was && now && now->pixels != was->pixels;
        },
        std::chrono::seconds(3));
    return still_picture();
  }
  // The green trace's highest pixel in the spectrum panel, in columns
  // from_column .. 559, skip_rows below the divider: its column, -1 when
  // there is none, -2 without a capture.
  int trace_peak(int from_column, int skip_rows) {
    auto img = capture(x(), area);
    if (!img) return -2;
    const int origin = img->height - 107;
    for (int y = origin + skip_rows; y < img->height; ++y)
      for (int xx = from_column; xx < 560; ++xx) {
        const rgb c = img->at(xx, y);
        if (c.g > c.r + 40 && c.g > c.b + 40) return xx;
      }
    return -1;
  }
  // The pointer moved to (column, row): the trace's peak once it differs
  // from before, so the move has been shown (-3, -4 when it never came).
  int peak_after_move(int column, int row, int before, int from_column, int skip_rows) {
    if (!xdotool(display(), {"mousemove", "--window", window_id_text(area), std::to_string(column), std::to_string(row)}))
      return -3;
    int peak = -2;
    if (!wait_until([&] {
          peak = trace_peak(from_column, skip_rows);
          return peak >= 0 && peak != before;
        }))
      return -4;
    return peak;
  }
  // Drags the divider up by rows once the picture is still: it lies 108
  // rows above the bottom, and a press one row above it takes it. Its row
  // before the drag goes to *divider.
  void drag_divider_up(int rows, int* divider) {
    auto picture = still_picture();
    ASSERT_TRUE(picture);
    const std::string id = window_id_text(area);
    *divider = picture->height - 108;
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "300", "100"}));
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "300", std::to_string(*divider - 1), "mousedown", "1"}));
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "300", std::to_string(*divider - rows), "mouseup", "1"}));
  }
  static bool same_pixel(const window_image& a, int ax, int ay, const window_image& b, int bx, int by) {
    const rgb p = a.at(ax, ay), q = b.at(bx, by);
    return p.r == q.r && p.g == q.g && p.b == q.b;
  }
  // Rows of after equal the rows of before dy higher (skipping the rows in
  // skip); the first row that differs, or -1.
  static int shifted_rows_differ(const window_image& before, const window_image& after, int dy,
                                 const std::vector<int>& skip) {
    for (int y = std::max(dy, 0); y < after.height && y - dy < before.height; ++y) {
      if (std::find(skip.begin(), skip.end(), y) != skip.end()) continue;
      if (std::find(skip.begin(), skip.end(), y - dy) != skip.end()) continue;
      for (int x = 0; x < after.width; ++x)
        if (!same_pixel(after, x, y, before, x, y - dy)) return y;
    }
    return -1;
  }
  // As shifted_rows_differ, allowing the time-cursor line's old and new row:
  // a scroll places the cursor row by the scroll position, away from the
  // pointer. -1 when no more than those two rows differ.
  static int shifted_rows_differ_but_cursor(const window_image& before, const window_image& after, int dy,
                                            std::vector<int> skip) {
    for (int allowed = 0; allowed < 2; ++allowed) {
      const int row = shifted_rows_differ(before, after, dy, skip);
      if (row == -1) return -1;
      skip.push_back(row);
    }
    return shifted_rows_differ(before, after, dy, skip);
  }
  void quit_cleanly() {
    const process_result result = close_main_window(*app, main_window);
    EXPECT_EQ(result.err.find("mousing_around default"), std::string::npos) << result.err;
  }
  temp_dir files;
  std::unique_ptr<process> app;
  Window main_window = 0, area = 0;
};

TEST_F(spectro_events_gui, the_wheel_scrolls_48_rows_a_click_and_back) {
  // The picture takes the whole area: no spectrum panel under it.
  start({"60", "whitenoise"}, {"-spectrum_off", "-geometry", "1024x300"}, "2646000");
  // The newest end, the pointer resting on row 100 (its time-cursor line).
  ASSERT_TRUE(pointer_at(200, 100));
  auto before = after_key("End");
  ASSERT_TRUE(before);
  ASSERT_GT(before->height, 200);
  ASSERT_TRUE(xdotool(display(), {"click", "4"}));
  int wrong = -2;
  std::optional<window_image> after;
  EXPECT_TRUE(wait_until([&] {
    after = capture(x(), area);
    if (!after) return false;
    wrong = shifted_rows_differ_but_cursor(*before, *after, 48, {100});
    return wrong == -1;
  })) << "row " << wrong << "\n" << app->err_so_far();
  ASSERT_TRUE(xdotool(display(), {"click", "5"}));
  EXPECT_TRUE(wait_until([&] {
    after = capture(x(), area);
    if (!after) return false;
    wrong = shifted_rows_differ_but_cursor(*before, *after, 0, {});
    return wrong == -1;
  })) << "row " << wrong << "\n" << app->err_so_far();
  // A storm of notches beyond the newest end moves nothing.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(xdotool(display(), {"click", "5"}));
  auto storm = still_picture();
  ASSERT_TRUE(storm);
  EXPECT_EQ(shifted_rows_differ_but_cursor(*before, *storm, 0, {}), -1);
  quit_cleanly();
}

// Escape while paused under "-debug" draws the six window icons over the top
// rows, also when an expose of the area arrives just before the key (its
// refresh then runs first instead of covering the icons 70 ms later).
TEST_F(spectro_events_gui, escape_under_debug_shows_the_six_window_icons) {
  for (const bool expose_first : {false, true}) {
    SCOPED_TRACE(expose_first ? "expose first" : "key alone");
    // Silence: the spectrogram is all background, so every lit pixel of the
    // top rows belongs to an icon.
    start({"5", "sine", "0", "vol", "0"}, {"-geometry", "600x300"}, "220500");
    const std::string id = window_id_text(area);
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "200", "150"}));
    auto before = still_picture();
    ASSERT_TRUE(before);
    auto lit = [](const window_image& img, int x0, int y0, int x1, int y1) {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const rgb p = img.at(x, y);
          if (p.r + p.g + p.b > 60) ++n;
        }
      return n;
    };
    // The pointer rests on row 5: its time-cursor line lies in the rows the
    // gallery clears.
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "5", "5"}));
    auto refreshes = [&] {
      const std::string err = app->err_so_far();
      int n = 0;
      for (size_t at = err.find("rows copied at offset"); at != std::string::npos;
           at = err.find("rows copied at offset", at + 1))
        ++n;
      return n;
    };
    const int refreshes_before = refreshes();
    if (expose_first) XClearArea(x(), area, 0, 0, 0, 0, True);
    ASSERT_TRUE(send_keys(x(), area, "Escape"));
    // The expose's refresh has run (before the icons or, wrongly, over them).
    if (expose_first) {
      EXPECT_TRUE(wait_until([&] { return refreshes() > refreshes_before; })) << app->err_so_far();
    }
    auto six_icons = [&](const window_image& img) {
      for (int i = 0; i < 6; ++i)
        if (lit(img, 10 + 58 * i, 10, 58 + 58 * i, 58) < 100) return false;
      return true;
    };
    std::optional<window_image> after;
    EXPECT_TRUE(wait_until([&] {
      after = capture(x(), area);
      return after && six_icons(*after);
    })) << app->err_so_far();
    ASSERT_TRUE(after);
    // The picture stays: nothing drawn later covers the icons.
    after = still_picture();
    ASSERT_TRUE(after);
    EXPECT_TRUE(six_icons(*after));
    // Nothing between the icons, above them or beside the last.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lit(*after, 58 + 58 * i, 10, 68 + 58 * i, 58), 0) << i;
    EXPECT_EQ(lit(*after, 0, 0, 360, 10), 0);
    EXPECT_EQ(lit(*after, 358, 10, 400, 58), 0);
    quit_cleanly();
    app.reset();
  }
}

TEST_F(spectro_events_gui, shift_and_the_wheel_move_the_frequency_axis_by_30_pixels) {
  // 600 pixels show 1024 bins: room to scroll the frequency axis.
  start({"3", "whitenoise"}, {"-geometry", "600x300"}, "132300");
  auto before = pointer_at(300, 20);
  ASSERT_TRUE(before);
  ASSERT_TRUE(xdotool(display(), {"keydown", "shift", "click", "5", "keyup", "shift"}));
  int wrong = -2;
  EXPECT_TRUE(wait_until([&] {
    auto after = capture(x(), area);
    if (!after) return false;
    // Column x now shows what column x + 30 showed, in the spectrogram rows
    // away from the time-cursor line.
    for (int y = 30; y < 150; ++y)
      for (int x = 0; x + 30 < after->width - 2; ++x)
        if (!same_pixel(*after, x, y, *before, x + 30, y)) {
          wrong = x;
          return false;
        }
    return true;
  })) << "column " << wrong << "\n" << app->err_so_far();
  quit_cleanly();
}

TEST_F(spectro_events_gui, the_cross_hair_in_the_panel_leaves_no_pixel_behind) {
  start({"2", "whitenoise"}, {"-geometry", "800x400"}, "88200");
  const std::string id = window_id_text(area);
  // The area is 760x360 and the panel its bottom 108 rows; the press lies
  // well inside it.
  auto before = pointer_at(200, 340);
  ASSERT_TRUE(before);
  ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    return now && !same_pixel(*now, 200, 100, *before, 200, 100) && !same_pixel(*now, 250, 340, *before, 250, 340);
  })) << app->err_so_far();
  // Shift turns the cross-hair into a band; the second point follows.
  ASSERT_TRUE(send_keys(x(), area, "Shift_L"));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "300", "330"}));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    // The band's frequency strip covers columns 200 to 299.
    return now && !same_pixel(*now, 299, 100, *before, 299, 100) && !same_pixel(*now, 200, 100, *before, 200, 100);
  })) << app->err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "200", "340", "mouseup", "1"}));
  std::optional<window_image> now;
  EXPECT_TRUE(wait_until([&] {
    now = capture(x(), area);
    return now && now->pixels == before->pixels;
  })) << app->err_so_far();
  if (now && now->pixels != before->pixels) ADD_FAILURE() << "rows differing: " << rows_differing(*now, *before);
  quit_cleanly();
}

TEST_F(spectro_events_gui, harmonic_marks_and_periodicity_bars_come_and_go_with_button_2) {
  start({"2", "whitenoise"}, {"-geometry", "800x400"}, "88200");
  const std::string id = window_id_text(area);
  auto before = pointer_at(100, 50);
  ASSERT_TRUE(before);
  // Harmonic marks at the multiples of column 100 (bin 100 above 0 Hz):
  // 100, 200, 300...
  ASSERT_TRUE(xdotool(display(), {"mousedown", "2"}));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    return now && !same_pixel(*now, 100, 10, *before, 100, 10) && !same_pixel(*now, 200, 10, *before, 200, 10);
  })) << app->err_so_far();
  // Paused, the pointer's row line goes to the panel's first row, not across
  // the spectrogram at the pointer.
  {
    auto now = capture(x(), area);
    ASSERT_TRUE(now);
    EXPECT_TRUE(same_pixel(*now, 150, 50, *before, 150, 50));
    int line_row = -1;
    for (int y = 51; y < now->height && line_row < 0; ++y)
      if (!same_pixel(*now, 150, y, *before, 150, y) && !same_pixel(*now, 450, y, *before, 450, y) &&
          !same_pixel(*now, 650, y, *before, 650, y))
        line_row = y;
    EXPECT_GT(line_row, now->height / 2) << "no row line in the panel";
  }
  // The arrow keys refine the spacing; a storm of them stays bounded.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(send_keys(x(), area, i % 3 == 0 ? "Left" : "Right"));
  // Shift switches to periodicity bars and back.
  ASSERT_TRUE(send_keys(x(), area, "Shift_L"));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "100", "80"}));
  ASSERT_TRUE(send_keys(x(), area, "Shift_L"));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "100", "50", "mouseup", "2"}));
  // A refresh while the marks were up (a late expose under load) draws the
  // time cursor at the pointer's row of that moment: a move after the
  // release puts it back on the pointer's row, as before the marks.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "100", "51"}));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "100", "50"}));
  std::optional<window_image> now;
  EXPECT_TRUE(wait_until([&] {
    now = capture(x(), area);
    return now && now->pixels == before->pixels;
  })) << app->err_so_far();
  if (now && now->pixels != before->pixels) ADD_FAILURE() << "rows differing: " << rows_differing(*now, *before);
  quit_cleanly();
}

// A scroll while harmonic marks are up keeps them whole: after the release
// the picture is the one the same scroll gives without marks. Every step
// waits for its own drawing before the next.
TEST_F(spectro_events_gui, a_scroll_under_harmonic_marks_leaves_no_mark_behind) {
  start({"60", "whitenoise"}, {"-geometry", "800x400"}, "2646000");
  ASSERT_TRUE(pointer_at(100, 60));
  ASSERT_TRUE(after_key("End"));
  auto plain = after_key("Prior");
  ASSERT_TRUE(plain);
  auto newest = after_key("End");
  ASSERT_TRUE(newest);
  ASSERT_NE(shifted_rows_differ_but_cursor(*plain, *newest, 0, {}), -1) << "Prior did not scroll";
  ASSERT_TRUE(xdotool(display(), {"mousedown", "2"}));
  // The marks at the multiples of column 100 are up.
  ASSERT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    return now && !same_pixel(*now, 100, 10, *newest, 100, 10) && !same_pixel(*now, 200, 10, *newest, 200, 10);
  })) << app->err_so_far();
  auto marked = still_picture();
  ASSERT_TRUE(marked);
  // The scroll under the marks has happened: the rows away from the marks'
  // columns show what the plain scroll showed.
  ASSERT_TRUE(send_keys(x(), area, "Prior"));
  ASSERT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    if (!now || now->pixels == marked->pixels) return false;
    // Points off the marks' columns; a cursor line may cross one row.
    int same = 0;
    for (int px : {150, 450, 650})
      for (int py : {30, 90, 150, 210}) same += same_pixel(*now, px, py, *plain, px, py) ? 1 : 0;
    return same >= 9;
  })) << app->err_so_far();
  ASSERT_TRUE(still_picture());
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  std::optional<window_image> after;
  int wrong = -2;
  EXPECT_TRUE(wait_until([&] {
    after = capture(x(), area);
    if (!after) return false;
    wrong = shifted_rows_differ_but_cursor(*plain, *after, 0, {});
    return wrong == -1;
  })) << "row " << wrong << "\n" << app->err_so_far();
  if (wrong >= 0) {
    std::string cols;
    int rows_differ = 0;
    for (int y = 0; y < after->height; ++y) {
      bool d = false;
      for (int xx = 0; xx < after->width; ++xx)
        if (!same_pixel(*after, xx, y, *plain, xx, y)) {
          d = true;
          if (y == wrong && cols.size() < 200) cols += std::to_string(xx) + " ";
        }
      rows_differ += d;
    }
    std::map<int, int> by_column;
    for (int y = 0; y < after->height; ++y)
      for (int xx = 0; xx < after->width; ++xx)
        if (!same_pixel(*after, xx, y, *plain, xx, y)) ++by_column[xx];
    std::string all;
    for (auto [c, n] : by_column) all += std::to_string(c) + ":" + std::to_string(n) + " ";
    ADD_FAILURE() << rows_differ << " rows differ; columns of row " << wrong << ": " << cols << "\n" << all.substr(0, 600);
  }
  quit_cleanly();
}

// Periodicity bars refined with the arrow keys: the reference row moves by
// the accumulated fraction, and while paused the time cursor and the
// spectrum panel go with it. On a sweep every row has its own frequency, so
// the panel's peak after the keys is the one the pointer itself gives on
// the row the bars reached.
TEST_F(spectro_events_gui, arrow_keys_on_periodicity_bars_move_the_cursor_and_the_panel) {
  start({"2", "sine", "200-8000"}, {"-geometry", "800x400"}, "88200");
  const std::string id = window_id_text(area);
  // The trace's peak left of the bars' column (600), and after a move to a
  // row far enough from the last that the peak shows the move was taken.
  auto panel_peak = [&] { return trace_peak(0, 1); };
  auto pointer_row = [&](int row, int before) { return peak_after_move(600, row, before, 0, 1); };
  int peak = -2;
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "600", "240"}));
  ASSERT_TRUE(still_picture());
  const int at_240 = panel_peak();
  const int at_140 = pointer_row(140, at_240);
  ASSERT_GE(at_140, 0) << app->err_so_far();
  const int at_120 = pointer_row(120, at_140);
  ASSERT_GE(at_120, 0) << app->err_so_far();
  ASSERT_GE(pointer_row(20, at_120), 0) << app->err_so_far();
  // Shift + button 2: bars anchored at row 20. With the pointer on row 120
  // the period is 100 rows, of which two fit below.
  ASSERT_TRUE(xdotool(display(), {"keydown", "shift", "mousedown", "2", "keyup", "shift"}));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "600", "120"}));
  // Each Right adds half a row to the period: forty move the reference row,
  // and with it the time cursor and the panel, from 120 to 140.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(send_keys(x(), area, "Right"));
  EXPECT_TRUE(wait_until([&] {
    peak = panel_peak();
    return peak == at_140;
  })) << "after the keys " << peak << ", at row 140 " << at_140 << ", at row 120 " << at_120 << "\n"
      << app->err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  quit_cleanly();
}

// Under harmonic marks and periodicity bars the pointer still moves the
// time cursor, and with it the spectrum panel, as it does with no mode.
TEST_F(spectro_events_gui, the_pointer_moves_the_panel_under_marks_and_bars) {
  start({"2", "sine", "200-8000"}, {"-geometry", "800x400"}, "88200");
  // The trace's peak in columns 20 .. 559, and after a move to a row whose
  // peak differs from before.
  auto panel_peak = [&] { return trace_peak(20, 2); };
  auto peak_at = [&](int column, int row, int before) { return peak_after_move(column, row, before, 20, 2); };
  struct mode_case {
    const char* name;
    bool shift;  // periodicity bars; without, harmonic marks
    int column;  // a fundamental of a few columns marks only itself
  };
  const mode_case cases[] = {{"harmonic marks", false, 8}, {"periodicity bars", true, 600}};
  // Each move below goes to a row whose peak differs from the last one's,
  // so every peak read is one the move has shown.
  ASSERT_TRUE(pointer_at(cases[0].column, 200));
  int last = panel_peak();
  for (const mode_case& m : cases) {
    SCOPED_TRACE(m.name);
    const int at_60 = peak_at(m.column, 60, last);
    ASSERT_GE(at_60, 0) << app->err_so_far();
    const int at_200 = peak_at(m.column, 200, at_60);
    ASSERT_GE(at_200, 0) << app->err_so_far();
    ASSERT_EQ(peak_at(m.column, 60, at_200), at_60) << app->err_so_far();
    if (m.shift) {
      ASSERT_TRUE(xdotool(display(), {"keydown", "shift"}));
    }
    ASSERT_TRUE(xdotool(display(), {"mousedown", "2"}));
    if (m.shift) {
      ASSERT_TRUE(xdotool(display(), {"keyup", "shift"}));
    }
    EXPECT_EQ(peak_at(m.column, 200, at_60), at_200) << app->err_so_far();
    ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
    last = at_200;
  }
  quit_cleanly();
}

TEST_F(spectro_events_gui, the_divider_drag_makes_the_panel_taller_and_is_saved) {
  start({"2", "whitenoise"}, {"-geometry", "800x400"}, "88200");
  // Released 40 rows above the divider, the panel is 40 rows taller.
  int divider = 0;
  ASSERT_NO_FATAL_FAILURE(drag_divider_up(40, &divider));
  ASSERT_TRUE(still_picture());
  quit_cleanly();
  const std::string rc = read_file(home().path() + "/.kestrova/kestrova_rc");
  EXPECT_NE(rc.find("spectrum_w_divisions 148\n"), std::string::npos) << rc;
}

// Arrow keys on harmonic marks refine the fundamental, and the cursor with
// the frequency ruler's marker follows it: 14 Right presses with 7 marks
// fitting from 0 Hz move the fundamental, and the marker, 2 columns on.
TEST_F(spectro_events_gui, arrow_keys_on_harmonic_marks_move_the_ruler_marker_to_the_fundamental) {
  start({"2", "whitenoise"}, {"-geometry", "800x400"}, "88200");
  const std::string id = window_id_text(area);
  // The frequency ruler: the 23-pixel strip as wide as the area.
  std::function<Window(const tree_node&)> strip = [&](const tree_node& node) -> Window {
    const auto g = geometry(x(), area);
    if (node.children.empty()) return g && node.geom.height == 23 && node.geom.width == g->width ? node.id : 0;
    for (const auto& c : node.children)
      if (Window w = strip(c)) return w;
    return 0;
  };
  const Window ruler = strip(window_tree(x(), main_window));
  ASSERT_NE(ruler, 0u);
  // The ruler once the marker has moved away from where `was` showed it.
  auto ruler_at = [&](int column, const std::optional<window_image>& was) -> std::optional<window_image> {
    if (!xdotool(display(), {"mousemove", "--window", id, std::to_string(column), "60"})) return std::nullopt;
    std::optional<window_image> shot;
    const bool moved = wait_until([&] {
      auto a = capture(x(), ruler);
      sync(x());
      shot = capture(x(), ruler);
      return a && shot && a->pixels == shot->pixels && (!was || shot->pixels != was->pixels);
    });
    return moved ? shot : std::nullopt;
  };
  auto at_300 = ruler_at(300, std::nullopt);
  ASSERT_TRUE(at_300);
  auto at_102 = ruler_at(102, at_300);
  ASSERT_TRUE(at_102);
  ASSERT_TRUE(ruler_at(100, at_102));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "2"}));
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(send_keys(x(), area, "Right"));
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), ruler);
    return now && now->pixels == at_102->pixels;
  })) << app->err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  quit_cleanly();
}

// The panel's height after a divider drag survives hiding and showing the
// panel from the popup's "spectrum" > "display" and is saved at quit.
TEST_F(spectro_events_gui, the_dragged_panel_height_comes_back_with_the_panel) {
  start({"2", "whitenoise"}, {"-geometry", "800x400"}, "88200");
  int divider = 0;
  ASSERT_NO_FATAL_FAILURE(drag_divider_up(40, &divider));
  // Until the release is handled the picture holds the dragged line.
  ASSERT_TRUE(app->wait_for_err("divider dropped: panel 148 rows")) << app->err_so_far();
  auto dragged = still_picture();
  ASSERT_TRUE(dragged);
  auto changed_from = [&](const window_image& was) {
    return wait_until([&] {
      auto now = capture(x(), area);
      return now && now->pixels != was.pixels;
    });
  };
  ASSERT_TRUE(toggle_spectrum_display(area));
  ASSERT_TRUE(changed_from(*dragged)) << app->err_so_far();
  auto hidden = still_picture();
  ASSERT_TRUE(hidden);
  ASSERT_TRUE(toggle_spectrum_display(area));
  ASSERT_TRUE(changed_from(*hidden)) << app->err_so_far();
  // The divider's row again: the panel's grid starts 148 rows above the
  // bottom, as it did after the drag.
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), area);
    if (!now) return false;
    for (int xx = 0; xx < now->width; ++xx)
      if (!same_pixel(*now, xx, divider - 40, *dragged, xx, divider - 40)) return false;
    return true;
  })) << app->err_so_far();
  quit_cleanly();
  const std::string rc = read_file(home().path() + "/.kestrova/kestrova_rc");
  EXPECT_NE(rc.find("spectrum_w_divisions 148\n"), std::string::npos) << rc;
}

}  // namespace

namespace {

class spectro_notice_gui : public gui_test {};

// Both displays off from the start: the drawing area holds the notice and
// nothing else, in the 192-pixel box centred on the first group.
TEST_F(spectro_notice_gui, with_every_display_off_only_the_notice_is_drawn) {
  temp_dir files;
  const std::string path = files.file("n.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "whitenoise"}));
  auto app = start_kestrova({"-debug", "-spectrogram_off", "-spectrum_off", "-geometry", "800x300", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=44100 of 44100")) << app.err_so_far();
  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  const std::string text = "all spectro displays disabled";
  std::optional<window_image> img;
  std::optional<std::pair<int, int>> at;
  // The text's baseline is the middle row; 29 characters of 7 pixels. The
  // area settles its size after the first drawing (the scroll bars come and
  // go), and the notice is drawn again in the middle of the final area.
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), area);
    if (!img) return false;
    at = find_text(x(), *img, "7x13", text, 0, img->height - 13);
    return at.has_value() && std::abs(at->second + 13 - (img->height / 2 + 3)) <= 3;
  })) << (at ? std::to_string(at->second + 13) + " for an area " + std::to_string(img->height) + " high\n" : "")
      << app.err_so_far();
  const int box_left = at->first, box_top = at->second;
  EXPECT_NEAR(box_left, std::max((std::min(img->width, 1024) - 192) / 2, 0), 8);
  int stray = 0;
  int sx0 = 1 << 20, sy0 = 1 << 20, sx1 = -1, sy1 = -1;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      const bool in_box = x >= box_left && x < box_left + 7 * static_cast<int>(text.size()) && y >= box_top &&
                          y < box_top + 13;
      const rgb c = img->at(x, y);
      if (!in_box && (c.r | c.g | c.b) != 0) {
        ++stray;
        sx0 = std::min(sx0, x), sy0 = std::min(sy0, y), sx1 = std::max(sx1, x), sy1 = std::max(sy1, y);
      }
    }
  EXPECT_EQ(stray, 0) << "from " << sx0 << "," << sy0 << " to " << sx1 << "," << sy1 << " of " << img->width << "x"
                      << img->height;
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace

namespace {

class spectro_pacing_gui : public gui_test {};

// A live stream with "-xslip 0": no display update goes out while a marker
// is in flight, so at most one is ever counted; every marker that comes
// back prints the debug timer and its change.
TEST_F(spectro_pacing_gui, one_marker_in_flight_and_jitter_lines) {
  // Long enough that a loaded machine still sees display updates before
  // the stream ends.
  std::string in(static_cast<size_t>(8000) * 60 * 2, '\0');
  for (size_t i = 0; i < in.size(); i += 2) in[i] = static_cast<char>((i * 37) & 255);
  auto app = start_kestrova({"-stdin", "-samplerate", "8000", "-xslip", "0", "-debugcadence", "-debugjitter"}, {}, in);
  ASSERT_TRUE(app.started()) << app.start_error();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  const std::regex cadence(R"((^|\n) *[0-9]+ js +([0-9]+) xpc +[0-9]+ cadence\n)");
  const std::regex jitter(R"((^|\n) *[0-9]+ us +[+-][0-9]+ us\n)");
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    int frames = 0;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), cadence); it != std::sregex_iterator(); ++it) ++frames;
    return frames >= 2 && std::regex_search(err, jitter);
  })) << app.err_so_far();
  const std::string err = app.err_so_far();
  for (auto it = std::sregex_iterator(err.begin(), err.end(), cadence); it != std::sregex_iterator(); ++it) {
    const int in_flight = std::stoi((*it)[2].str());
    EXPECT_LE(in_flight, 1) << (*it)[0].str();
  }
  // Every jitter line has the exact form "%7d us %+7d us": read back and
  // printed again, it is the same text.
  std::istringstream lines(err);
  std::string line;
  int jitter_lines = 0;
  const std::regex form(R"( *-?[0-9]+ us +[+-][0-9]+ us)");
  while (std::getline(lines, line)) {
    if (!std::regex_match(line, form)) continue;
    ++jitter_lines;
    long a = 0, b = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld us %ld us", &a, &b), 2) << line;
    char again[64];
    std::snprintf(again, sizeof again, "%7ld us %+7ld us", a, b);
    EXPECT_EQ(line, again);
  }
  EXPECT_GT(jitter_lines, 0);
  app.stop();
}

}  // namespace

namespace {

class spectro_groups_gui : public gui_test {
 protected:
  // Columns where every row of the spectrogram shows the same lit pixel.
  static std::vector<int> separator_columns(const window_image& img, int rows) {
    std::vector<int> found;
    for (int x = 0; x < img.width; ++x) {
      const rgb top = img.at(x, 0);
      if ((top.r | top.g | top.b) == 0) continue;
      bool same = true;
      for (int y = 1; y < rows && same; ++y) {
        const rgb c = img.at(x, y);
        same = c.r == top.r && c.g == top.g && c.b == top.b;
      }
      if (same) found.push_back(x);
    }
    return found;
  }
};

// Four channels make two groups side by side; the separator column lies two
// columns before the second group, whatever the width.
TEST_F(spectro_groups_gui, the_separator_follows_every_resize) {
  temp_dir files;
  const std::string path = files.file("four.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "whitenoise"}, {.channels = 4}));
  auto app = start_kestrova({"-debug", "-geometry", "900x300", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=88200 of 88200")) << app.err_so_far();
  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  for (int shell_width : {0, 700, 1000, 640}) {
    SCOPED_TRACE(shell_width);
    if (shell_width > 0) {
      auto g = geometry(x(), w);
      ASSERT_TRUE(g);
      XResizeWindow(x(), w, static_cast<unsigned>(shell_width), g->height);
      sync(x());
    }
    std::vector<int> columns;
    int expected = -1;
    EXPECT_TRUE(wait_until([&] {
      auto img = capture(x(), area);
      if (!img || img->height < 150) return false;
      // Two groups share the width with a 2-pixel gap: the second starts at
      // (width - 1) / 2 + 2.
      expected = (img->width - 1) / 2;
      columns = separator_columns(*img, 150);
      return columns.size() == 1 && columns[0] == expected;
    })) << "expected " << expected << " found " << (columns.empty() ? -1 : columns[0]) << " of " << columns.size()
        << "\n" << app.err_so_far();
  }
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
}

}  // namespace
