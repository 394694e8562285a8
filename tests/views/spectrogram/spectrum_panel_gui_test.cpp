// The spectrum panel of the real program paused on a 1 kHz tone: the level
// grid lies at the panel's fixed rows, the trace peaks at the tone's column,
// and the colour ramp beside the panel follows the aperture.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

class spectrum_panel_gui : public gui_test {};

// The default panel is 108 rows: its first row lies this far above the
// drawing area's bottom.
constexpr int panel_top_from_bottom = 107;

// The panel's rows of the area as it shows now, `width` columns from the
// left (all of them when 0).
std::optional<window_image> panel_capture(Display* d, Window area, int width = 0) {
  auto img = capture(d, area);
  if (!img) return img;
  const int origin = img->height - panel_top_from_bottom;
  return crop(*img, 0, origin, width > 0 ? width : img->width, img->height - origin);
}

bool is_grid(rgb c) { return c.r == 0x50 && c.g == 0x50 && c.b == 0x50; }
bool is_black(rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// Rows where most of the pixels are the grid's grey.
std::vector<int> grid_rows(const window_image& img, int from) {
  std::vector<int> rows;
  for (int y = from; y < img.height; ++y) {
    int grey = 0;
    for (int x = 0; x < img.width; ++x) grey += is_grid(img.at(x, y)) ? 1 : 0;
    if (grey * 2 > img.width) rows.push_back(y);
  }
  return rows;
}

// The column of the highest trace pixel in the panel rows (neither black,
// grid grey nor the white readout box).
int trace_peak_column(const window_image& img, int origin, int* row) {
  for (int y = origin + 1; y < img.height; ++y)
    for (int x = 0; x < img.width / 2; ++x) {
      const rgb c = img.at(x, y);
      if (!is_black(c) && !is_grid(c) && c.g > c.r + 40) {
        *row = y;
        return x;
      }
    }
  return -1;
}

TEST_F(spectrum_panel_gui, grid_rows_and_the_tone_peak_in_the_default_panel) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  // The default panel is 108 rows: its first row lies 107 above the bottom.
  const int expected[] = {16, 31, 47, 63, 79, 94};
  std::vector<int> rows;
  int origin = -1, peak_row = -1, peak = -1;
  ASSERT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img) return false;
    origin = img->height - panel_top_from_bottom;
    rows = grid_rows(*img, origin);
    peak = trace_peak_column(*img, origin, &peak_row);
    return rows.size() == std::size(expected) && peak >= 0;
  })) << rows.size() << " grid rows, origin " << origin << "\n" << app.err_so_far();
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i] - origin, expected[i]) << i;
  // 1000 Hz at 44100 / 2048 Hz per bin: column 46.
  EXPECT_NEAR(peak, 46, 1) << "row " << peak_row;
  EXPECT_LT(peak_row - origin, 16) << "the tone reaches above the -20 dB line";
}

// A panel of 3 rows or fewer ("-spectrum_w_divisions" 3, or 0 clamped to
// 3) has its grid but no trace: the two rows under the divider hold only
// black and grid grey.
TEST_F(spectrum_panel_gui, a_panel_of_three_rows_draws_no_trace) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine", "1000"})
                .exit_code,
            0);
  for (const char* rows : {"3", "0"}) {
    SCOPED_TRACE(rows);
    auto app = start_kestrova({"-spectrum_w_divisions", rows, path});
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    Window area = drawing_area_of(x(), w);
    ASSERT_NE(area, 0u);
    // The panel is drawn once its frequency grid shows in the last rows.
    std::optional<window_image> img;
    ASSERT_TRUE(wait_until([&] {
      img = capture(x(), area);
      if (!img) return false;
      int grey = 0;
      for (int x = 0; x < img->width; ++x) grey += is_grid(img->at(x, img->height - 1)) ? 1 : 0;
      return grey >= 3;
    })) << app.err_so_far();
    int coloured = 0;
    for (int y = img->height - 2; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) {
        const rgb c = img->at(x, y);
        if (!is_black(c) && !is_grid(c) && coloured++ == 0)
          ADD_FAILURE() << "first at " << x << "," << img->height - y << " from the bottom: " << to_hex(c);
      }
    EXPECT_EQ(coloured, 0);
    ASSERT_TRUE(send_wm_delete(x(), w));
    EXPECT_EQ(app.wait().exit_code, 0);
  }
}

// Paused on a file, the panel shows the row under the pointer: no trace on a
// row drawn as background (its transform reaches before the file's first
// sample or past its last), the tone's trace on a row with the file. A
// 2 kHz tone at 48 kHz from the first sample, 8192 points: the rows before
// 170 ms are background.
TEST_F(spectrum_panel_gui, a_background_row_shows_no_trace) {
  temp_dir files;
  const std::string path = files.file("tone48.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "2000", "vol", "0.5"}, {.rate = 48000, .dither = false}));
  auto app = start_kestrova({"-debug", "-fftsize", "8192", "-spectro.geometry", "700x600+0+0", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = settled_area_after_load(x(), opened.main, app, "read_audio_samples frames=96000 of 96000");
  ASSERT_NE(area, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1010"}));
  const auto img = steady_picture(x(), area);
  ASSERT_TRUE(img);
  const int origin = img->height - panel_top_from_bottom;
  // The tone's column, and the first row above the panel that shows it.
  int column = 0;
  for (int c = 0; c < img->width; ++c)
    if (level(img->at(c, origin / 3)) > level(img->at(column, origin / 3))) column = c;
  int first = -1;
  for (int y = 0; y < origin && first < 0; ++y)
    if (level(img->at(column, y)) >= 128) first = y;
  ASSERT_GT(first, 4) << "column " << column;
  // Trace pixels in the panel's left part, away from the readout box.
  auto traced = [&] {
    const auto panel = panel_capture(x(), area, 500);
    if (!panel) return -1;
    int n = 0;
    for (int y = 1; y < panel->height; ++y)
      for (int c = 0; c < panel->width; ++c) {
        const rgb p = panel->at(c, y);
        n += !is_black(p) && !is_grid(p) && p.g > p.r + 40 ? 1 : 0;
      }
    return n;
  };
  const std::string id = window_id_text(area);
  struct row_case {
    const char* what;
    int y;
    bool trace;
  } rows[] = {{"the first with the file", first + 1, true},
              {"background, 0 to 170 ms", first - 3, false},
              {"the first with the file again", first + 1, true}};
  for (const row_case& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "300", std::to_string(row.y)}));
    int n = -1;
    EXPECT_TRUE(wait_until([&] {
      n = traced();
      return row.trace ? n > 20 : n == 0;
    })) << n << " trace pixels on row " << row.y << "\n" << app.err_so_far();
  }
  EXPECT_TRUE(app.running());
}

// The ramp leaf beside the panel: the 15-pixel-wide window under the main one.
Window ramp_window_of(Display* d, const tree_node& node) {
  if (node.children.empty()) return node.geom.width == 15 && node.geom.viewable ? node.id : 0;
  for (const tree_node& child : node.children)
    if (Window w = ramp_window_of(d, child); w != 0) return w;
  return 0;
}

TEST_F(spectrum_panel_gui, the_colour_ramp_stands_beside_the_panel_rows) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  constexpr int rows = 108;  // the default panel
  Window ramp = 0;
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    ramp = ramp_window_of(x(), window_tree(x(), w));
    if (ramp == 0) return false;
    img = capture(x(), ramp);
    return img && img->height == rows && level(img->at(7, 1)) > 0;
  })) << "ramp " << ramp << " " << (img ? img->height : -1) << "\n" << app.err_so_far();
  // Its rows are the divider row and the panel rows of the drawing area.
  const auto a = geometry(x(), area);
  const auto r = geometry(x(), ramp);
  ASSERT_TRUE(a && r);
  EXPECT_EQ(r->y + r->height, a->y + a->height);
  EXPECT_EQ(r->x, a->x + a->width + 2) << "beside the time scroll bar's column";
  // A line along the top, then row y in colour index y * 128 / rows of the
  // mapping's colour map (the default aperture spans 0 to -136 dB): rows of
  // one index alike, each row one colour, full colour at the top fading down.
  EXPECT_GT(level(img->at(7, 0)), 0);
  for (int y = 0; y < rows; ++y)
    for (int x = 1; x < img->width; ++x) ASSERT_EQ(to_hex(img->at(x, y)), to_hex(img->at(0, y))) << y;
  int changes = 0;
  for (int y = 1; y + 1 < rows; ++y) {
    const bool same_index = y * 128 / rows == (y + 1) * 128 / rows;
    const bool same_colour = to_hex(img->at(0, y)) == to_hex(img->at(0, y + 1));
    if (same_index) {
      EXPECT_TRUE(same_colour) << y;
    }
    changes += same_colour ? 0 : 1;
    EXPECT_GE(level(img->at(0, y)), level(img->at(0, y + 1))) << y;
  }
  EXPECT_GT(changes, rows / 2);
  EXPECT_GT(level(img->at(0, 1)), level(img->at(0, rows - 1)) + 100);
}

// How many times the program (with "-debug") said it had redrawn the rows.
size_t redraws_told(const std::string& err) {
  size_t n = 0;
  for (size_t at = err.find("rows copied at offset"); at != std::string::npos;
       at = err.find("rows copied at offset", at + 1))
    ++n;
  return n;
}

// Below the divider the pointer names no row: the panel keeps the spectrum
// of the position the views show. A redraw in place (the area exposed again)
// keeps it too, whether the pointer just rests in the panel or holds the
// panel's cross-hair or a band over it; their release leaves the panel as it
// was. A sweep gives every
// position its own trace.
TEST_F(spectrum_panel_gui, a_redraw_with_the_pointer_in_the_panel_keeps_the_spectrum_shown) {
  temp_dir files;
  const std::string path = files.file("sweep.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "300-6000"}));
  auto app = start_kestrova({"-debug", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = settled_area_after_load(x(), opened.main, app, "read_audio_samples frames=88200");
  ASSERT_NE(area, 0u) << app.err_so_far();
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  const int origin = g->height - panel_top_from_bottom;
  // The left part of the panel, away from the cursor readout at its right.
  auto panel_part = [&] { return panel_capture(x(), area, 600); };
  // The area exposed again; the picture once the program has redrawn it.
  auto exposed = [&]() -> std::optional<window_image> {
    const size_t told = redraws_told(app.err_so_far());
    if (!expose_screen(x()) || !wait_until([&] { return redraws_told(app.err_so_far()) > told; })) return {};
    return steady_picture(x(), panel_part);
  };
  // The refresh of the first expose has run: the panel shows the position
  // the load left, with the pointer still away from it.
  const auto before = exposed();
  ASSERT_TRUE(before) << app.err_so_far();
  const int px = 100, py = origin + 30, qx = 300, qy = origin + 70;
  struct gesture {
    const char* name;
    std::vector<std::string> held, released;
  };
  const std::vector<gesture> gestures = {
      {"pointer resting in the panel", {}, {}},
      {"cross-hair held in the panel", {"mousedown", "1"}, {"mouseup", "1"}},
      {"band held over the panel",
       {"mousedown", "1", "mousemove", "--window", id, std::to_string(px + 20), std::to_string(py + 5), "keydown",
        "shift", "mousemove", "--window", id, std::to_string(qx), std::to_string(qy)},
       {"mouseup", "1", "keyup", "shift"}},
  };
  for (const gesture& ge : gestures) {
    SCOPED_TRACE(ge.name);
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(px), std::to_string(py)}));
    if (!ge.held.empty()) {
      ASSERT_TRUE(xdotool(display(), ge.held));
    }
    auto during = exposed();
    ASSERT_TRUE(during) << app.err_so_far();
    if (!ge.released.empty()) {
      ASSERT_TRUE(xdotool(display(), ge.released));
    }
    std::optional<window_image> after;
    long differing = -1;
    EXPECT_TRUE(wait_until([&] {
      after = panel_part();
      differing = after ? differing_pixels(*after, *before) : -1;
      return differing == 0;
    })) << differing << " pixels of the panel differ from its picture before\n" << app.err_so_far();
  }
  EXPECT_TRUE(app.running());
}

// The offset of the program's (with "-debug") last redraw of the rows, or -1.
int last_rows_offset(const std::string& err) {
  const std::string told = "rows copied at offset ";
  const size_t at = err.rfind(told);
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + told.size());
}

// The time zoom turns about the pointer's row. Below the divider (or gone
// from the window from there) the pointer names no row: the zoom turns about
// the row that shows the position instead. Each place starts from the same
// row naming the position; then the zoom out and back in keep the panel's
// spectrum (the position stays), take the rows to the same offset as with
// the pointer on that row, and back to where they were. A sweep gives every
// position its own trace.
TEST_F(spectrum_panel_gui, a_time_zoom_key_keeps_the_position_wherever_the_pointer_rests) {
  temp_dir files;
  const std::string path = files.file("sweep.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "30", "sine", "300-6000"}));
  auto app = start_kestrova({"-debug", "-geometry", "512x420", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell;
  const Window area = settled_area_after_load(x(), opened.main, app, "read_audio_samples frames=1323000");
  ASSERT_NE(area, 0u) << app.err_so_far();
  const std::string id = window_id_text(area);
  auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  const int origin = g->height - panel_top_from_bottom;
  auto panel_part = [&] { return panel_capture(x(), area); };
  auto title = [&] { return window_name(x(), w).value_or(""); };
  auto move = [&](int px, int py) {
    return xdotool(display(), {"mousemove", "--window", id, std::to_string(px), std::to_string(py)});
  };
  // The panel once the program has handled the moves before: the area
  // exposed, and the picture after the redraw that follows them.
  auto settled_panel = [&]() -> std::optional<window_image> {
    const size_t told = redraws_told(app.err_so_far());
    if (!expose_screen(x()) || !wait_until([&] { return redraws_told(app.err_so_far()) > told; })) return {};
    return steady_picture(x(), panel_part);
  };
  // The middle of the file, away from both ends.
  // The load left the file's end on the bottom row, short of offset 0.
  const int loaded = last_rows_offset(app.err_so_far());
  ASSERT_TRUE(key(display(), area, "Home"));
  ASSERT_TRUE(wait_until([&] { return last_rows_offset(app.err_so_far()) > loaded; })) << app.err_so_far();
  const int oldest = last_rows_offset(app.err_so_far());
  ASSERT_TRUE(key(display(), area, "Next"));
  ASSERT_TRUE(wait_until([&] {
    const int o = last_rows_offset(app.err_so_far());
    return o > 0 && o < oldest;
  })) << app.err_so_far();
  const int start = last_rows_offset(app.err_so_far());
  struct place {
    const char* name;
    std::vector<std::string> moves;  // xdotool arguments after the pointer is on the row
  };
  // At 2X the offset is kept a multiple of 2: the pivot row's lines stay
  // where they were, and the position with them, when the offset less the
  // pivot's rows from the bottom of the rows above the divider is even.
  const int row = origin / 2 + ((start - (origin - 1 - origin / 2)) % 2 != 0 ? 1 : 0);
  const std::vector<place> places = {
      {"on the row", {}},
      {"in the panel", {"mousemove", "--window", id, "100", std::to_string(origin + 30)}},
      {"outside the window, left from the panel",
       {"mousemove", "--window", id, "100", std::to_string(origin + 30), "mousemove", "--screen", "0", "1270", "1015"}},
  };
  int zoomed_out_at = -1;
  for (const place& pl : places) {
    SCOPED_TRACE(pl.name);
    ASSERT_TRUE(move(200, row));
    if (!pl.moves.empty()) {
      ASSERT_TRUE(xdotool(display(), pl.moves));
    }
    const auto before = settled_panel();
    ASSERT_TRUE(before) << app.err_so_far();
    ASSERT_EQ(last_rows_offset(app.err_so_far()), start);
    for (const char* k : {"alt+Down", "alt+Up"}) {
      SCOPED_TRACE(k);
      const bool out = std::string(k) == "alt+Down";
      const size_t told = app.err_so_far().size();
      ASSERT_TRUE(send_keys(x(), area, k));
      ASSERT_TRUE(wait_until([&] { return title().find(out ? "timebase=2X" : "timebase=1X") != std::string::npos; }))
          << title();
      ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("rows copied at offset", told) != std::string::npos; }))
          << app.err_so_far();
      const int offset = last_rows_offset(app.err_so_far());
      if (out) {
        if (zoomed_out_at < 0) zoomed_out_at = offset;
        EXPECT_EQ(offset, zoomed_out_at);
      } else {
        EXPECT_EQ(offset, start);
      }
      long differing = -1;
      EXPECT_TRUE(wait_until([&] {
        const auto after = steady_picture(x(), panel_part);
        differing = after ? differing_pixels(*after, *before) : -1;
        return differing == 0;
      })) << differing << " pixels of the panel differ from its picture before\n"
          << app.err_so_far();
    }
  }
  EXPECT_TRUE(app.running());
}

}  // namespace

namespace {

class spectrum_panel_groups_gui : public gui_test {};

// Nine channels make three groups of 1024 bins side by side in a window of at
// most 2048 columns: each group's part of the panel shows its own trace, the
// third as well, with the tone at column 46 of the group.
TEST_F(spectrum_panel_groups_gui, every_one_of_three_groups_has_its_trace) {
  temp_dir files;
  const std::string path = files.file("nine.wav");
  std::vector<std::string> cmd = {"sox", "-D", "-n", "-r", "44100", "-c", "9", "-b", "16", path, "synth", "2"};
  // The first channel of each group carries the tone; the rest are silent.
  for (int c = 0; c < 9; ++c) cmd.insert(cmd.end(), {"sine", c % 3 == 0 ? "1000" : "0"});
  ASSERT_EQ(run_process(cmd).exit_code, 0);
  auto app = start_kestrova({"-debug", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=88200 of 88200")) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  int peaks[3] = {-1, -1, -1};
  int starts[3] = {}, widths[3] = {};
  ASSERT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img || img->width > 2048) return false;
    const int origin = img->height - panel_top_from_bottom;
    // Three groups share the width with 2-pixel gaps.
    int remaining = img->width, start = 0;
    for (int g = 0; g < 3; ++g) {
      widths[g] = std::min((remaining - (3 - g) + 1) / (3 - g), 1024);
      starts[g] = start;
      start += widths[g] + 2;
      remaining -= widths[g] + 2;
    }
    // The highest coloured trace pixel of each group's columns.
    for (int g = 0; g < 3; ++g) {
      peaks[g] = -1;
      for (int y = origin + 1; y < img->height && peaks[g] < 0; ++y)
        for (int x = starts[g]; x < starts[g] + widths[g]; ++x) {
          const rgb c = img->at(x, y);
          if (level(c) > 0 && !is_grid(c) && std::min({c.r, c.g, c.b}) < 0x60) {
            peaks[g] = x - starts[g];
            break;
          }
        }
    }
    return peaks[0] >= 0 && peaks[1] >= 0 && peaks[2] >= 0 && std::abs(peaks[2] - 46) <= 1;
  })) << peaks[0] << " " << peaks[1] << " " << peaks[2] << "\n" << app.err_so_far();
  for (int g = 0; g < 3; ++g) EXPECT_NEAR(peaks[g], 46, 1) << "group " << g << " at " << starts[g];
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_EQ(app.wait().exit_code, 0);
}

}  // namespace
