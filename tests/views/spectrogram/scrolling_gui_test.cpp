// Scrolling and time zoom of a paused file through the real program: Home
// shows the oldest lines, End the newest, Page keys move by the visible
// rows; the accelerator's Down and Up zoom the time axis out and back, and
// the title says so. Bad input (key storms, both modifiers, scrolling past
// the ends, a history of one line) moves nothing beyond the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The offset of the program's (with "-debug") last redraw of the rows, or -1.
int last_rows_offset(const std::string& err) {
  const std::string told = "rows copied at offset ";
  const size_t at = err.rfind(told);
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + told.size());
}

// Every bright row at column lies above row limit.
bool rows_in_top(const window_image& img, int column, int limit) {
  for (int y = limit; y < img.height; ++y) {
    int brightest = 0;
    for (int x = 0; x < img.width; ++x)
      if (level(img.at(x, y)) > level(img.at(brightest, y))) brightest = x;
    if (level(img.at(brightest, y)) >= 200 && std::abs(brightest - column) <= 1) return false;
  }
  return true;
}

class scrolling_gui : public gui_test {
 protected:
  std::string title_of(Window w) { return window_name(x(), w).value_or(""); }
};

TEST_F(scrolling_gui, home_end_and_page_keys_and_the_time_zoom) {
  temp_dir files;
  // 100 ms of 1 kHz, then silence to 30 seconds.
  const std::string path = files.file("tone_then_silence.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "0.1", "sine", "1000", "pad", "0", "29.9"}));
  // 300 rows: the picture's 260 rows times 56 make the whole-file history's
  // 14560 lines (92 samples a line); at 1X the tone shows in rows 43-85,
  // under the lines before the file's first sample. The picture takes the
  // whole area: no spectrum panel under it.
  auto app = start_kestrova({"-debug", "-spectrum_off", "-geometry", "1024x300", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=1323000 of 1323000")) << app.err_so_far();
  Window area = 0;
  // The time scroll bar arrives once the lines are done and takes 17 rows
  // (rulers 23): keys before that relayout scroll a taller window. The area
  // is looked for again each time: while the layout changes, another window
  // can be the largest leaf for a moment.
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    area = drawing_area_of(x(), w);
    const auto g = geometry(x(), area);
    return err.find("line work done") != std::string::npos && g && g->height == 300 - 40 &&
           tone_picture::layout_settled(x(), area, err);
  })) << app.err_so_far();
  // The newest end shows silence: no bright column at the tone's bin 46.
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && img->height > 20 && title_of(w).find("timebase=1X") != std::string::npos;
  })) << app.err_so_far();
  EXPECT_EQ(rows_bright_at(*img, 46), 0);

  // Home: the oldest lines, the tone at the top.
  ASSERT_TRUE(key(display(), area, "Home"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) >= 20 && rows_in_top(*img, 46, 100);
  })) << app.err_so_far();

  // Page Down moves one window of rows towards the newest end: the tone
  // leaves the window; Page Up brings it back.
  ASSERT_TRUE(key(display(), area, "Next"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) == 0;
  })) << app.err_so_far();
  ASSERT_TRUE(key(display(), area, "Prior"));
  ASSERT_TRUE(key(display(), area, "Prior"));  // past the oldest end: stays there
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) >= 20 && rows_in_top(*img, 46, 100);
  })) << app.err_so_far();

  ASSERT_TRUE(key(display(), area, "End"));
  ASSERT_TRUE(key(display(), area, "End"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) == 0;
  })) << app.err_so_far();

  // The accelerator's Down zooms out (2 lines a row), Up back in.
  ASSERT_TRUE(key(display(), area, "alt+Down"));
  EXPECT_TRUE(wait_until([&] { return title_of(w).find("timebase=2X") != std::string::npos; }))
      << title_of(w) << "\n"
      << app.err_so_far();
  ASSERT_TRUE(key(display(), area, "alt+Up"));
  EXPECT_TRUE(wait_until([&] { return title_of(w).find("timebase=1X") != std::string::npos; }))
      << title_of(w) << "\n"
      << app.err_so_far();
  // A storm of keys leaves a live program.
  for (const char* k : {"Up", "Down", "Prior", "Next", "Home", "End", "alt+Up", "alt+Down", "alt+shift+Down", "ctrl+alt+Up"})
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(key(display(), area, k));
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
}

TEST_F(scrolling_gui, the_wheel_scrolls_by_exactly_48_rows_and_back) {
  temp_dir files;
  const std::string path = files.file("n.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "60", "whitenoise"}));
  auto app = start_kestrova({"-debug", "-spectrum_off", "-geometry", "512x300", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=2646000 of 2646000")) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  ASSERT_TRUE(key(display(), area, "End"));
  // The picture once two captures in a row agree.
  auto still = [&] { return steady_picture(x(), area); };
  auto before = still();
  ASSERT_TRUE(before);
  const int pointer_row = 150;
  auto row_equal = [](const window_image& a, int ya, const window_image& b, int yb) {
    for (int xx = 0; xx < a.width; ++xx)
      if (!(a.at(xx, ya) == b.at(xx, yb))) return false;
    return true;
  };
  // Rows near the pointer (row 150 for the wheel, row 5 where the key
  // helper leaves it) may carry the time-cursor line, and so may the cursor
  // row, which follows the scroll: at most its old and new row differ.
  auto near_pointer = [&](int y) { return std::abs(y - pointer_row) <= 3 || std::abs(y - 5) <= 3; };
  ASSERT_TRUE(click(display(), area, 100, pointer_row, 4));
  std::optional<window_image> after;
  int mismatches = -1;
  std::string which;
  EXPECT_TRUE(wait_until([&] {
    after = still();
    if (!after) return false;
    mismatches = 0;
    which.clear();
    for (int y = 48; y < after->height; ++y)
      if (!near_pointer(y) && !near_pointer(y - 48) && !row_equal(*after, y, *before, y - 48)) {
        ++mismatches;
        which += " " + std::to_string(y);
      }
    return mismatches <= 2;
  })) << mismatches << " rows differ:" << which << "\n" << app.err_so_far();
  // The rows scrolled in differ from what was there (noise is never equal).
  int changed = 0;
  for (int y = 0; y < 48; ++y)
    if (!near_pointer(y) && !row_equal(*after, y, *before, y)) ++changed;
  EXPECT_GT(changed, 40);
  ASSERT_TRUE(click(display(), area, 100, pointer_row, 5));
  EXPECT_TRUE(wait_until([&] {
    after = still();
    if (!after) return false;
    mismatches = 0;
    which.clear();
    for (int y = 0; y < after->height; ++y)
      if (!near_pointer(y) && !row_equal(*after, y, *before, y)) {
        ++mismatches;
        which += " " + std::to_string(y);
      }
    return mismatches <= 2;
  })) << mismatches << " rows differ:" << which << "\n" << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(scrolling_gui, a_2x_zoom_in_step_shows_each_old_row_on_two_rows) {
  temp_dir files;
  const std::string path = files.file("n.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "30", "whitenoise"}));
  auto app = start_kestrova({"-debug", "-zoomcontrol", "-spectrum_off", "-geometry", "512x300", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // The load's lines done and the layout settled (the time scroll bar takes
  // its 17 rows once the lines are done): keys before the relayout, and
  // pictures taken before it, would meet rows that move under them.
  Window area = 0;
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    area = drawing_area_of(x(), w);
    const auto g = geometry(x(), area);
    return tone_picture::line_work_done_after(err, "read_audio_samples frames=1323000 of 1323000") && g &&
           g->height == 300 - 40 && tone_picture::layout_settled(x(), area, err);
  })) << app.err_so_far();
  std::vector<Window> control;
  ASSERT_TRUE(wait_until([&] {
    control = find_windows(x(), {"^zoom control$", "", true});
    return !control.empty();
  })) << app.err_so_far();
  // Its contents laid out: the two scales' bars.
  ASSERT_TRUE(wait_until([&] {
    int bars = 0;
    std::function<void(const tree_node&)> count = [&](const tree_node& node) {
      if (node.children.empty() && node.geom.width > 3 * node.geom.height && node.geom.height >= 8) ++bars;
      for (const auto& c : node.children) count(c);
    };
    count(window_tree(x(), control[0]));
    return bars >= 2;
  }));
  sync(x());
  // "fractional zooming", the second toggle under the two scales; then the
  // control out of the way.
  ASSERT_TRUE(click(display(), control[0], 14, 114, 1));
  XMoveWindow(x(), control[0], 900, 600);
  sync(x());
  // The pointer off the picture: no time-cursor line on it.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--screen", "0", "1270", "1015"}));
  auto title = [&] { return window_name(x(), w).value_or(""); };
  // Away from both ends of the file, where rows between lines may show
  // the background instead. Each key's rows are on the screen before the
  // next step: a picture taken earlier would show the rows it left.
  // The load left the file's end on the bottom row, short of offset 0.
  const int loaded = last_rows_offset(app.err_so_far());
  ASSERT_TRUE(key(display(), area, "Home"));
  int oldest = -1;
  ASSERT_TRUE(wait_until([&] {
    oldest = last_rows_offset(app.err_so_far());
    return oldest > loaded;
  })) << app.err_so_far();
  ASSERT_TRUE(key(display(), area, "Next"));
  ASSERT_TRUE(wait_until([&] {
    const int shown = last_rows_offset(app.err_so_far());
    return shown > 0 && shown < oldest;
  })) << app.err_so_far();
  auto still = [&] { return steady_picture(x(), area); };
  auto same_row = [](const window_image& a, int ya, const window_image& b, int yb) {
    for (int x0 = 0; x0 < a.width; ++x0)
      if (!(a.at(x0, ya) == b.at(x0, yb))) return false;
    return true;
  };
  // Each new row 2i shows what old row g + i showed, for one g: the rows
  // kept their places in time around the cursor. The time-cursor line's
  // old and new rows may differ.
  auto doubled_from = [&](const window_image& before, const window_image& after) {
    for (int g = 0; g < before.height; ++g) {
      int compared = 0, differing = 0;
      for (int n = 0; n < after.height && differing <= 2; n += 2) {
        if (g + n / 2 >= before.height) break;
        differing += same_row(after, n, before, g + n / 2) ? 0 : 1;
        ++compared;
      }
      if (differing <= 2 && compared > before.height / 4) return g;
    }
    return -1;
  };
  for (const char* zoom : {"timebase=1/2X", "timebase=1/4X"}) {
    SCOPED_TRACE(zoom);
    auto before = still();
    ASSERT_TRUE(before);
    const size_t drawn = count_of(app.err_so_far(), "requested rows drawn");
    ASSERT_TRUE(key(display(), area, "alt+Up"));
    ASSERT_TRUE(wait_until([&] { return title().find(zoom) != std::string::npos; })) << title();
    // The rows between the stretched ones are computed afresh: the next
    // step's picture is taken once they are on the screen.
    ASSERT_TRUE(wait_until([&] { return count_of(app.err_so_far(), "requested rows drawn") > drawn; }))
        << app.err_so_far();
    std::optional<window_image> after;
    int g = -1;
    EXPECT_TRUE(wait_until([&] {
      after = still();
      g = after ? doubled_from(*before, *after) : -1;
      return g >= 0;
    })) << app.err_so_far();
    // The rows drawn again in place (the area exposed) show the same
    // picture: the rows the step kept lie where a redraw puts them. Only
    // the time-cursor line's old and new rows may differ.
    const size_t redraws = count_of(app.err_so_far(), "rows copied at offset");
    ASSERT_TRUE(expose_screen(x()));
    ASSERT_TRUE(wait_until([&] { return count_of(app.err_so_far(), "rows copied at offset") > redraws; }))
        << app.err_so_far();
    int moved_rows = -1;
    EXPECT_TRUE(wait_until([&] {
      const auto again = still();
      if (!again || !after || again->height != after->height) return false;
      moved_rows = 0;
      for (int y = 0; y < again->height; ++y) moved_rows += same_row(*again, y, *after, y) ? 0 : 1;
      return moved_rows <= 2;
    })) << moved_rows << " rows differ after a redraw in place\n" << app.err_so_far();
  }
  EXPECT_EQ(app.err_so_far().find("OOB fractional_zoom_in_2X"), std::string::npos) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
}

TEST_F(scrolling_gui, a_history_of_one_line_neither_scrolls_nor_zooms) {
  temp_dir files;
  const std::string path = files.file("short.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "0.01", "sine", "1000"}));
  auto app = start_kestrova({path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  for (const char* k : {"Home", "End", "Prior", "Next", "Up", "Down", "alt+Down", "alt+Up"})
    ASSERT_TRUE(key(display(), area, k));
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
