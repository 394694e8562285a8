// The histogram window through the real program: a tone file pasted with
// button 2 draws the amplitude distribution of a sine, tallest at its two
// extremes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xutil.h>

#include "support/glyph_text.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class histogram_gui : public gui_test {};

// Lowest row of column x that is not background in rows 0..height-1, from
// the top; height when the column is empty.
int bar_top(const window_image& img, int x) {
  for (int y = 0; y < img.height; ++y) {
    const rgb c = img.at(x, y);
    if (c.r + c.g + c.b > 60) return y;
  }
  return img.height;
}

TEST_F(histogram_gui, paste_counts_a_sine) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  // No dither: the sine keeps to -16384..16384.
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "990.52734375", "vol", "0.5"}, {.dither = false}));
  auto app = start_kestrova({"-histogram", path});
  const auto opened = open_window("^histogram ");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, plot = opened.area;
  EXPECT_TRUE(wait_until([&] { return title(x(), w) == "histogram  bins=512 zoom=1X"; }))
      << title(x(), w);
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 250, 200, 2);
    img = capture(x(), plot);
    return img && img->height == 256 && bar_top(*img, 383) < 10;
  })) << app.err_so_far();
  // The tallest bar: -16384 in column 383, reaching row 1; +16384 in 127/128.
  EXPECT_EQ(bar_top(*img, 383), 1);
  EXPECT_NEAR(bar_top(*img, 128), 19, 3);
  for (int x = 0; x < img->width; ++x) {
    if (x >= 127 && x <= 383) continue;
    for (int y = 20; y < img->height; ++y) {
      const rgb c = img->at(x, y);
      ASSERT_LT(c.r + c.g + c.b, 60) << "column " << x << " row " << y;
    }
  }
  // Button 3 posts the window's own menu.
  EXPECT_NE(post_popup(plot, 200, 200), 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"key", "Escape"}));
  // Delete empties it.
  ASSERT_TRUE(key(display(), plot, "Delete"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && bar_top(*img, 383) > 200;
  }));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}


int viewable_bars(const tree_node& node) {
  int n = 0;
  for (const tree_node& c : node.children) {
    if (c.geom.viewable && c.geom.height == 17 && c.geom.width > 17) ++n;
    n += viewable_bars(c);
  }
  return n;
}

// Viewable vertical scroll bars (17 pixels wide) under a window.
int viewable_vertical_bars(const tree_node& node) {
  int n = 0;
  for (const tree_node& c : node.children) {
    if (c.geom.viewable && c.geom.width == 17 && c.geom.height > 17) ++n;
    n += viewable_vertical_bars(c);
  }
  return n;
}

// The scroll bars come with the zoom: across when the bins outnumber the
// plot's columns, up and down with an amplitude zoom; the shell makes room
// for each.
TEST_F(histogram_gui, scroll_bars_follow_the_zoom) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "0.5", "sine", "990.52734375", "vol", "0.5"}, {.dither = false}));
  struct row {
    std::string zoom;
    int across, up_down, plot_width, plot_height;
  };
  for (const row& r : std::vector<row>{{"7x1+0+0", 0, 0, 512, 256},
                                       {"7x2+0+0", 0, 1, 512, 256},
                                       {"5x4+0+0", 1, 1, 512, 256 - 17}}) {
    SCOPED_TRACE(r.zoom);
    std::remove((home().path() + "/.kestrova/kestrova_rc").c_str());
    auto app = start_kestrova({"-histogram", "-histogram.zoom", r.zoom, path});
    const auto opened = open_window("^histogram ");
    ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
    const Window w = opened.shell, plot = opened.area;
    std::optional<window_geometry> g, shell;
    EXPECT_TRUE(wait_until([&] {
      g = geometry(x(), plot);
      shell = geometry(x(), w);
      const tree_node tree = window_tree(x(), w);
      return g && shell && g->width == r.plot_width && g->height == r.plot_height &&
             viewable_bars(tree) == r.across && viewable_vertical_bars(tree) == r.up_down &&
             shell->width == r.plot_width + 23 + 17 * r.up_down && shell->height == 256 + 23;
    })) << (g ? g->width : -1) << "x" << (g ? g->height : -1) << " shell " << (shell ? shell->width : -1) << "x"
        << (shell ? shell->height : -1);
    EXPECT_TRUE(app.running()) << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
    app.wait();
  }
}

// 2048 bins in a 512-pixel plot: the horizontal bar shows (the plot gives
// it 17 rows) and the rulers sit above and left. Button 1 shows a
// cross-hair at the pointer; the pointer's column count is written at the
// right.
TEST_F(histogram_gui, bar_cross_hair_and_counts) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "990.52734375", "vol", "0.5"}, {.dither = false}));
  auto app = start_kestrova({"-histogram", "-histogram.zoom", "5x1+0+0", path});
  const auto opened = open_window("^histogram ");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, plot = opened.area;
  EXPECT_TRUE(wait_until([&] { return title(x(), w) == "histogram  bins=2048 zoom=1X"; }))
      << title(x(), w);
  std::optional<window_geometry> g, shell;
  EXPECT_TRUE(wait_until([&] {
    g = geometry(x(), plot);
    shell = geometry(x(), w);
    return g && shell && g->width == 512 && g->height == 256 - 17 && g->x - shell->x == 23 &&
           viewable_bars(window_tree(x(), w)) == 1;
  })) << (g ? g->width : -1) << "x" << (g ? g->height : -1);
  std::optional<window_image> before, img;
  // Counted, then the pointer over the middle of the view (bins hold
  // samples near 0 there).
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 250, 200, 2);
    img = capture(x(), plot);
    if (!img) return false;
    int bars = 0;
    for (int x = 0; x < img->width; ++x) bars += bar_top(*img, x) < img->height;
    return bars > 100;
  })) << app.err_so_far();
  const std::string id = window_id_text(plot);
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "257", "150"}));
  // The count is drawn at the right of the readout line.
  auto ink_at_right = [](const window_image& im) {
    int ink = 0;
    for (int y = 4; y < 17; ++y)
      for (int x = im.width - 69; x < im.width; ++x) {
        const rgb c = im.at(x, y);
        ink += c.r + c.g + c.b > 60;
      }
    return ink;
  };
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    before = capture(x(), plot);
    return img && before && ink_at_right(*before) > 10 && bar_top(*img, 256) == bar_top(*before, 256) &&
           img->at(100, 100) == before->at(100, 100);
  })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    if (!img) return false;
    int column = 0, row = 0;
    for (int y = 20; y < img->height; ++y) column += !(img->at(256, y) == before->at(256, y));
    for (int x = 0; x < img->width; ++x) row += !(img->at(x, 150) == before->at(x, 150));
    return column > 150 && row > 400;
  })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && img->at(256, 60) == before->at(256, 60) && img->at(30, 150) == before->at(30, 150);
  })) << app.err_so_far();
  // A smaller window: the plot keeps the bar below it. A plot wider than
  // the bins and half the screen takes more bins.
  ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(w), "400", "200"}));
  EXPECT_TRUE(wait_until([&] {
    g = geometry(x(), plot);
    return g && g->width == 377 && g->height == 160 && viewable_bars(window_tree(x(), w)) == 1;
  })) << (g ? g->width : -1) << "x" << (g ? g->height : -1);
  ASSERT_TRUE(key(display(), plot, "alt+Right"));
  ASSERT_TRUE(key(display(), plot, "alt+Right"));
  ASSERT_TRUE(key(display(), plot, "alt+Right"));
  EXPECT_TRUE(wait_until([&] { return title(x(), w) == "histogram  bins=256 zoom=1X"; }))
      << title(x(), w);
  ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(w), "1000", "300"}));
  EXPECT_TRUE(wait_until([&] { return title(x(), w) == "histogram  bins=1024 zoom=1X"; }))
      << title(x(), w);
  shell = geometry(x(), w);
  ASSERT_TRUE(shell);
  // Print captures the whole window.
  ASSERT_TRUE(key(display(), plot, "Print"));
  std::string size;
  EXPECT_TRUE(wait_until([&] {
    size = run_process({"identify", "-format", "%wx%h", home().file("kestrova_histogram.png")}).out;
    return size == std::to_string(shell->width) + "x" + std::to_string(shell->height);
  })) << size << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}


// Three channels of one group share the strip: one count line each, 12
// rows apart, each in its channel's own colour.
TEST_F(histogram_gui, one_count_line_per_channel) {
  temp_dir dir;
  const std::string path = dir.file("three.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "990", "sine", "500", "sine", "300", "vol", "0.5"},
                       {.channels = 3, .dither = false}));
  auto app = start_kestrova({"-histogram", path});
  const auto opened = open_window("^histogram ");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, plot = opened.area;
  const auto hints = get_property(x(), w, "WM_HINTS");
  ASSERT_TRUE(hints.has_value());
  ASSERT_GE(hints->items.size(), 5u);
  EXPECT_TRUE(hints->items[0] & IconPixmapHint);
  std::optional<window_image> img;
  // The brightest colour of each count line (rows 4-16, 16-28, 28-40).
  auto line_colour = [&](int line) {
    rgb best{0, 0, 0};
    for (int y = 4 + 12 * line; y < 16 + 12 * line; ++y)
      for (int x = img->width - 69; x < img->width; ++x) {
        const rgb c = img->at(x, y);
        if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
      }
    return best;
  };
  EXPECT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    img = capture(x(), plot);
    if (!img) return false;
    const rgb a = line_colour(0), b = line_colour(1), c = line_colour(2);
    auto lit = [](rgb v) { return v.r + v.g + v.b > 100; };
    return lit(a) && lit(b) && lit(c) && !(a == b) && !(b == c) && !(a == c);
  })) << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}


// One channel per group (one overlay colour): three groups, three strips of
// the 256-row plot, with separator lines between them at rows 85 and 171.
TEST_F(histogram_gui, three_groups_three_strips) {
  temp_dir dir;
  const std::string path = dir.file("three.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "990", "sine", "500", "sine", "300", "vol", "0.5"},
                       {.channels = 3, .dither = false}));
  auto app = start_kestrova({"-overlays", "1", "-histogram", path});
  const auto opened = open_window("^histogram ");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window plot = opened.area;
  // Rows drawn in one lit colour from edge to edge.
  auto separators = [](const window_image& img) {
    std::vector<int> rows;
    for (int y = 0; y < img.height; ++y) {
      const rgb first = img.at(0, y);
      if (first.r + first.g + first.b < 60) continue;
      int same = 0;
      for (int x = 0; x < img.width; ++x) same += img.at(x, y) == first;
      if (same == img.width) rows.push_back(y);
    }
    return rows;
  };
  std::optional<window_image> img;
  std::vector<int> rows;
  EXPECT_TRUE(wait_until([&] {
    click(display(), plot, 250, 150, 2);
    img = capture(x(), plot);
    if (!img || img->height != 256) return false;
    int bars = 0;
    for (int x = 0; x < img->width; ++x) bars += bar_top(*img, x) < 80;
    rows = separators(*img);
    return bars > 50 && rows == std::vector<int>{85, 171};
  })) << app.err_so_far() << " " << rows.size();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}


// The cross-hair's level is marked in the waveform window while it is up.
TEST_F(histogram_gui, cross_hair_marks_its_level_in_the_waveform) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "990.52734375", "vol", "0.5"}, {.dither = false}));
  auto app = start_kestrova({"-waveform", "-histogram", "-histogram.geometry", "512x256+0+600", path});
  const auto histogram = open_window("^histogram ");
  ASSERT_TRUE(histogram) << histogram.failure << "\n" << app.err_so_far();
  const auto waveform = open_window("^waveform ");
  ASSERT_TRUE(waveform) << waveform.failure << "\n" << app.err_so_far();
  const Window plot = histogram.area, wave = waveform.shell, wave_plot = waveform.area;
  // Rows (below the readout) changed across most of the waveform plot.
  auto changed_rows = [](const window_image& a, const window_image& b) {
    int rows = 0;
    for (int y = 20; y < a.height; ++y) {
      int n = 0;
      for (int x = 0; x < a.width; ++x) n += !(a.at(x, y) == b.at(x, y));
      rows += n > a.width * 3 / 4;
    }
    return rows;
  };
  // Columns (below the readout) holding a pixel of the green trace: the
  // picture taken as the reference must show the whole tone, not a plot that
  // is still blank or only partly repainted after the raise below.
  auto traced_columns = [](const window_image& img) {
    int columns = 0;
    for (int x = 0; x < img.width; ++x)
      for (int y = 20; y < img.height; ++y) {
        const rgb c = img.at(x, y);
        if (c.g > 100 && c.g > 2 * c.r) {
          ++columns;
          break;
        }
      }
    return columns;
  };
  // No window manager: the waveform window is raised over the main one.
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(wave)}));
  // The pointer goes to its place before the reference picture is taken, so
  // that nothing the move causes is taken for the level line.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "200", "100"}));
  std::optional<window_image> before, img;
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), wave_plot);
    before = capture(x(), wave_plot);
    return img && before && traced_columns(*before) >= before->width * 98 / 100 && changed_rows(*img, *before) == 0;
  })) << (before ? traced_columns(*before) : -1) << " of " << (before ? before->width : -1) << " columns traced";
  ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), wave_plot);
    return img && changed_rows(*before, *img) == 1;
  })) << (img ? changed_rows(*before, *img) : -1) << " " << img->width << "x" << img->height << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), wave_plot);
    return img && changed_rows(*before, *img) == 0;
  })) << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

// 40 steps of 1000 samples at 8000 Hz (5 s, 16-bit): step k holds the
// value -31000 + 1550 k, so step 20 holds 1000 exact zeros and each step has
// a bin of its own at 512 bins (128 values a bin).
const char* const stepped_file = R"(
import sys, wave
import numpy as np
x = np.repeat(-31000 + 1550 * np.arange(40), 1000).astype("<i2")
with wave.open(sys.argv[1], "wb") as f:
    f.setnchannels(1)
    f.setsampwidth(2)
    f.setframerate(8000)
    f.writeframes(x.tobytes())
)";

// The counts of the 512 bins (index 32767 - v, 128 values a bin) of the
// file's samples first .. last - 1, read back from the file.
const char* const bin_counts = R"(
import sys, wave
import numpy as np
with wave.open(sys.argv[1]) as f:
    x = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(np.int64)
x = x[int(sys.argv[2]):int(sys.argv[3])]
print(" ".join(str(c) for c in np.bincount((32767 - x) >> 7, minlength=512)))
)";

class histogram_counts_gui : public gui_test {
 protected:
  std::vector<long> reference(const std::string& path, long first, long last) {
    const auto r = run_process({"/usr/bin/python3", "-c", bin_counts, path, std::to_string(first),
                                std::to_string(last)});
    EXPECT_EQ(r.exit_code, 0) << "the reference needs python3-numpy: " << r.err;
    std::istringstream in(r.out);
    std::vector<long> counts;
    for (long c = 0; in >> c;) counts.push_back(c);
    return counts;
  }

  // The readout's count of every bin at 512 bins, as a user reads it: the
  // pointer over each column (the readout shows column x - 1), the range of
  // values the readout names awaited (the bin's highest and lowest value in
  // hex), then the number after "#". The last bin's column would need the
  // pointer past the plot's edge: its bar stands for it (-1 when it has
  // one), as does -1 for a bin whose readout never came.
  std::vector<long> read_counts(Window plot, const glyph_font& font) {
    std::vector<long> counts;
    // Where the range and the count stand: found once, the same for all.
    std::optional<std::pair<int, int>> range_at, hash_at;
    for (int bin = 0; bin < 511; ++bin) {
      char range[40];
      std::snprintf(range, sizeof range, "0x%04x..0x%04x", (32767 - 128 * bin) & 0xffff, (32640 - 128 * bin) & 0xffff);
      XWarpPointer(x(), 0, plot, 0, 0, 0, 0, bin + 1, 150);
      sync(x());
      long count = -1;
      wait_until([&] {
        const auto img = capture(x(), plot);
        if (!img) return false;
        if (!range_at || !hash_at) {
          const window_image line = crop(*img, 0, 0, img->width, 22);
          range_at = find_cells(line, font, range);
          const int left = line.width - 80;
          hash_at = find_cells(crop(line, left, 0, 80, line.height), font, "#");
          if (hash_at) hash_at->first += left;
          if (!range_at || !hash_at) return false;
        }
        if (read_cells(*img, font, range_at->first, range_at->second, static_cast<int>(std::strlen(range))) != range ||
            read_cell(*img, font, hash_at->first, hash_at->second) != '#')
          return false;
        const std::string digits = read_cells(*img, font, hash_at->first + font.width, hash_at->second, 11);
        const std::size_t n = digits.find_first_not_of("0123456789");
        if (n == 0 || n == std::string::npos || digits[n] != ' ') return false;
        count = std::stol(digits.substr(0, n));
        return true;
      });
      counts.push_back(count);
    }
    const auto img = capture(x(), plot);
    counts.push_back(img && bar_top(*img, 511) == img->height ? 0 : -1);
    return counts;
  }

  // Button 2 in the plot pastes once; the bars then come.
  void paste(Window plot) {
    ASSERT_TRUE(click(display(), plot, 250, 200, 2));
    ASSERT_TRUE(wait_until([&] {
      const auto img = capture(x(), plot);
      if (!img) return false;
      int bars = 0;
      for (int x = 0; x < img->width; ++x) bars += bar_top(*img, x) < img->height;
      return bars >= 30;
    }));
  }
};

// All data: every bin holds the file's count of its values, the zeros' bin
// too (the transform length of zeros after the file's last sample in the
// ring is no data). One start per transform size: reading all 512 bins
// takes most of a test's time on a loaded machine.
class histogram_whole_paste_gui : public histogram_counts_gui, public ::testing::WithParamInterface<const char*> {};

TEST_P(histogram_whole_paste_gui, whole_file_paste_counts_the_files_samples) {
  const char* transform = GetParam();
  temp_dir dir;
  const std::string path = dir.file("steps.wav");
  ASSERT_EQ(run_process({"/usr/bin/python3", "-c", stepped_file, path}).exit_code, 0) << "needs python3-numpy";
  const std::vector<long> want = reference(path, 0, 40000);
  ASSERT_EQ(want.size(), 512u);
  ASSERT_EQ(want[255], 1000);  // the exact zeros
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  auto app = start_kestrova({"-debug", "-fftsize", transform, "-histogram", path});
  const auto opened = open_window("^histogram ");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return title(x(), opened.shell) == "histogram  bins=512 zoom=1X"; }));
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << app.err_so_far();
  paste(opened.area);
  const std::vector<long> got = read_counts(opened.area, font);
  for (int bin = 0; bin < 512; ++bin) EXPECT_EQ(got[bin], want[bin]) << "bin " << bin;
  std::printf("-fftsize %s: zeros' bin %ld (file %ld), %ld samples counted\n", transform, got[255], want[255],
              [&] {
                long n = 0;
                for (long c : got) n += c;
                return n;
              }());
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

INSTANTIATE_TEST_SUITE_P(transform_sizes, histogram_whole_paste_gui, ::testing::Values("2048", "512"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A selection dragged with the mouse over the spectrogram: the paste counts
// exactly its samples. Its length is read from the "delta selected" window
// (opened from the popup, to the microsecond: whole samples at 8000 Hz);
// which samples it holds shows in the counts of the steps it covers: the
// steps inside whole, the two at its ends in part, none outside.
TEST_F(histogram_counts_gui, selection_paste_counts_the_selected_samples) {
  temp_dir dir;
  const std::string path = dir.file("steps.wav");
  ASSERT_EQ(run_process({"/usr/bin/python3", "-c", stepped_file, path}).exit_code, 0) << "needs python3-numpy";
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  auto app = start_kestrova({"-debug", "-histogram", "-histogram.geometry", "512x256+700+600",
                             "-measurements.font_size", "10", "-measurements.precision_digits", "6", path});
  const auto main = open_window("^kestrova");
  ASSERT_TRUE(main) << main.failure << "\n" << app.err_so_far();
  const Window histogram = wait_for_window(x(), {"^histogram ", "", true});
  ASSERT_NE(histogram, 0u) << app.err_so_far();
  const Window plot = tone_picture::drawing_area_of(x(), histogram);
  ASSERT_NE(plot, 0u);
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << app.err_so_far();
  // popup > measure > system > "delta selected", then out of the way.
  XRaiseWindow(x(), main.shell);
  sync(x());
  const Window popup = post_popup(main.area, 300, 100);
  ASSERT_NE(popup, 0u);
  const Window measure = open_menu_entry(popup, 5, 9);
  ASSERT_NE(measure, 0u);
  const Window system = open_menu_entry(measure, 4, 5);
  ASSERT_NE(system, 0u);
  open_menu_entry(system, 1, 5, std::chrono::milliseconds(200));
  const Window delta = wait_for_window(x(), {"^delta selected$", "", true});
  ASSERT_NE(delta, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(delta), "700", "400"}));
  const Window delta_area = tone_picture::drawing_area_of(x(), delta);
  ASSERT_NE(delta_area, 0u);
  // The drag: down the spectrogram's rows, above the spectrum panel.
  const auto g = geometry(x(), main.area);
  ASSERT_TRUE(g);
  const int top = g->height / 5, bottom = g->height / 2;
  const std::string id = window_id_text(main.area);
  XRaiseWindow(x(), main.shell);
  sync(x());
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "200", std::to_string(top), "mousedown", "1",
                                  "mousemove", "--window", id, "200", std::to_string((top + bottom) / 2),
                                  "mousemove", "--window", id, "200", std::to_string(bottom), "mouseup", "1"}));
  // The length, in seconds with six decimals.
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(delta)}));
  double seconds = -1;
  ASSERT_TRUE(wait_until([&] {
    const auto img = capture(x(), delta_area);
    if (!img) return false;
    const auto unit = find_cells(*img, font, " s  ");
    if (!unit || unit->first < 11 * font.width) return false;
    const std::string text = read_cells(*img, font, unit->first - 11 * font.width, unit->second, 11);
    if (text.find_first_not_of(" 0123456789.") != std::string::npos || text.find('.') == std::string::npos)
      return false;
    seconds = std::stod(text);
    return seconds > 0;
  })) << app.err_so_far();
  const long length = std::lrint(seconds * 8000.0);
  ASSERT_NEAR(seconds * 8000.0, static_cast<double>(length), 1e-3);
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(histogram)}));
  paste(plot);
  const std::vector<long> got = read_counts(plot, font);
  // Step k's bin: (32767 - v) >> 7.
  std::vector<long> steps(40);
  for (int k = 0; k < 40; ++k) steps[k] = got[(32767 - (-31000 + 1550 * k)) >> 7];
  int first = 0, last = 39;
  while (first < 40 && steps[first] == 0) ++first;
  while (last >= 0 && steps[last] == 0) --last;
  ASSERT_LT(first, last) << "the selection covers at least two steps";
  for (int k = first + 1; k < last; ++k) EXPECT_EQ(steps[k], 1000) << "step " << k;
  const long from = 1000L * first + (1000 - steps[first]), to = 1000L * last + steps[last];
  EXPECT_EQ(to - from, length) << "samples " << from << " .. " << to;
  const std::vector<long> want = reference(path, from, to);
  ASSERT_EQ(want.size(), 512u);
  for (int bin = 0; bin < 512; ++bin) EXPECT_EQ(got[bin], want[bin]) << "bin " << bin;
  std::printf("selection of %.6f s: samples %ld .. %ld counted (%ld)\n", seconds, from, to, to - from);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

}  // namespace

