// The waveform window through the real program: a tone on standard input
// drawn as an oscilloscope trace with its zero line and live edge, and the
// amplitude zoom keys. The input is long enough to be still arriving while
// the picture is read.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/glyph_text.h"
#include "support/testkit.h"
#include "support/time_ruler.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class waveform_gui : public gui_test {};

// n samples of a 16-bit little-endian sine of amplitude a at f Hz (44100 Hz).
std::string tone(int n, double f, double a) {
  std::string s(static_cast<size_t>(n) * 2, '\0');
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(std::lrint(a * std::sin(2.0 * 3.14159265358979 * f * i / 44100.0)));
    s[2 * i] = static_cast<char>(v & 0xff);
    s[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  return s;
}

bool grey(rgb c) { return c.r == c.g && c.g == c.b && c.r > 40; }
bool coloured(rgb c) { return !(c.r == c.g && c.g == c.b) && c.r + c.g + c.b > 100; }

TEST_F(waveform_gui, live_tone_trace_zero_line_and_edge) {
  auto app = start_kestrova({"-stdin", "-format", "le16", "-waveform",
                             "-waveform.geometry", "1024x180"},
                            {}, tone(44100 * 120, 1000.0, 16384.0));
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  EXPECT_TRUE(wait_until([&] {
    const std::string t = title(x(), w);
    const std::string end = " amplitude=1X timebase=1X";
    return t.size() > end.size() && t.substr(t.size() - end.size()) == end;
  })) << title(x(), w);
  int top = -1, bottom = -1, edge_rows = 0, zero_columns = 0;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img || img->width != 1024 || img->height != 180) return false;
    top = bottom = -1;
    for (int y = 0; y < img->height; ++y)
      for (int xx = 0; xx < 800; ++xx)  // the readout is at the top right
        if (coloured(img->at(xx, y))) {
          if (top < 0) top = y;
          bottom = y;
        }
    edge_rows = 0;
    for (int y = 20; y < img->height; ++y) edge_rows += grey(img->at(915, y)) || coloured(img->at(915, y));
    zero_columns = 0;
    for (int xx = 0; xx < 1024; ++xx) zero_columns += grey(img->at(xx, 89)) || coloured(img->at(xx, 89));
    return top == 45 && bottom == 134 && edge_rows == 160 && zero_columns == 1024;
  })) << "trace rows " << top << ".." << bottom << ", edge rows " << edge_rows << ", zero columns " << zero_columns
      << "\n" << app.err_so_far();
  // Amplitude zoom keys: in doubles, out from 1 stays at 1.
  ASSERT_TRUE(key(display(), area, "alt+Down"));
  ASSERT_TRUE(key(display(), area, "alt+Up"));
  EXPECT_TRUE(wait_until([&] {
    const std::string t = title(x(), w);
    return t.find(" amplitude=2X ") != std::string::npos;
  })) << title(x(), w);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

class waveform_mouse_gui : public gui_test {};

// Lit pixels of row y and of column x, the readout's corner left out.
int lit_in_trace_row(const window_image& img, int y) { return lit_in_row(img, y, 0, 700); }
int lit_below_readout(const window_image& img, int x) { return lit_in_column(img, x, 20); }

TEST_F(waveform_mouse_gui, crosshair_has_no_vertical_line_while_paused) {
  temp_dir dir;
  const std::string path = dir.file("silence.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "1"}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", path});
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "500", "41"}));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "2"}));
  std::optional<window_image> img;
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && lit_in_trace_row(*img, 40) == 700;
  })) << (img ? lit_in_trace_row(*img, 40) : -1);
  ASSERT_TRUE(img);
  EXPECT_LT(lit_below_readout(*img, 500), 5);
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  // The cross-hair goes; the cursor line at the pointer is back.
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && lit_in_trace_row(*img, 40) == 1 && lit_below_readout(*img, 500) > 150;
  })) << (img ? lit_in_trace_row(*img, 40) : -1) << " " << (img ? lit_below_readout(*img, 500) : -1);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

TEST_F(waveform_mouse_gui, crosshair_has_a_vertical_line_while_recording) {
  auto app = start_kestrova({"-stdin", "-format", "le16", "-waveform", "-waveform.geometry", "1024x180"}, {},
                            std::string(44100 * 2 * 120, '\0'));
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "500", "41"}));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "2"}));
  std::optional<window_image> img;
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && lit_below_readout(*img, 500) > 150;
  })) << (img ? lit_below_readout(*img, 500) : -1);
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

bool overlay_colour(rgb c) { return c.r > 150 && c.g > 90 && c.g < 170 && c.b < 130; }

TEST_F(waveform_mouse_gui, windowing_overlay_lies_left_of_the_pointer) {
  temp_dir dir;
  const std::string path = dir.file("silence.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "1"}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", path});
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window area = opened.area;
  int left = 0, right = 0;
  EXPECT_TRUE(wait_until([&] {
    xdotool(display(), {"mousemove", "--window", window_id_text(area), "300", "70"});
    xdotool(display(), {"mousemove", "--window", window_id_text(area), "600", "70"});
    auto img = capture(x(), area);
    if (!img) return false;
    left = right = 0;
    for (int y = 20; y < img->height; ++y)
      for (int xx = 0; xx < img->width; ++xx)
        if (overlay_colour(img->at(xx, y))) (xx < 600 ? left : right) += xx < 600 || xx > 800;
    return left > 300 && right == 0;
  })) << left << " " << right;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

TEST_F(waveform_mouse_gui, periodicity_tag_reads_the_period) {
  temp_dir dir;
  const std::string path = dir.file("silence.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "1"}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", "-waveform.windowing_off", path});
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  // Zoom out to 10 samples a column; zoom in never goes below 1.
  ASSERT_TRUE(key(display(), area, "alt+Left"));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(key(display(), area, "alt+Right"));
  ASSERT_TRUE(wait_until([&] { return title_has(x(), w, " timebase=10X"); }))
      << title(x(), w);
  // Shift and button 2 start a measurement at column 600; moving 100
  // columns right spaces the bars 100 columns, 1000 samples, 0.0227 s.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "600", "60"}));
  ASSERT_TRUE(xdotool(display(), {"keydown", "shift", "mousedown", "2", "keyup", "shift"}));
  std::optional<std::pair<int, int>> at;
  EXPECT_TRUE(wait_until([&] {
    xdotool(display(), {"mousemove", "--window", window_id_text(area), "700", "60"});
    auto img = capture(x(), area);
    if (!img) return false;
    at = find_text(x(), *img, "6x13", "0.023 s", 40, 140);
    return at.has_value();
  })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

TEST_F(waveform_mouse_gui, crosshair_level_moves_the_histogram_level_line) {
  temp_dir dir;
  const std::string path = dir.file("silence.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "1"}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", "-waveform.windowing_off", "-histogram",
                             path});
  const auto wave = open_window("^waveform", place{100, 700});
  ASSERT_TRUE(wave) << wave.failure << "\n" << app.err_so_far();
  const auto histogram = open_window("^histogram", place{100, 300});
  ASSERT_TRUE(histogram) << histogram.failure << "\n" << app.err_so_far();
  const Window area = wave.area, plot = histogram.area;
  // Columns of the histogram lit over most of its height.
  auto full_columns = [&] {
    std::vector<int> out;
    auto img = capture(x(), plot);
    if (!img) return out;
    for (int xx = 0; xx < img->width; ++xx) {
      int n = 0;
      for (int y = 0; y < img->height; ++y) n += img->at(xx, y).r + img->at(xx, y).g + img->at(xx, y).b > 60;
      if (n > img->height * 3 / 4) out.push_back(xx);
    }
    return out;
  };
  std::vector<int> before;
  ASSERT_TRUE(wait_until([&] {
    before = full_columns();
    return window_viewable(x(), plot);
  }));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "500", "30"}));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "2"}));
  std::vector<int> during;
  EXPECT_TRUE(wait_until([&] {
    during = full_columns();
    return during.size() > before.size();
  })) << before.size() << " " << during.size();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  EXPECT_TRUE(wait_until([&] { return full_columns() == before; }));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

TEST_F(waveform_mouse_gui, page_up_scrolls_the_zoomed_amplitude_view) {
  temp_dir dir;
  const std::string path = dir.file("silence.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "1"}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", "-waveform.zoom", "1x4+0+0",
                             "-waveform.windowing_off", path});
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  EXPECT_TRUE(wait_until([&] { return title_has(x(), w, " amplitude=4X "); })) << title(x(), w);
  auto zero_line_at = [&](int row) {
    auto img = capture(x(), area);
    if (!img || row >= img->height) return false;
    for (int xx = 0; xx < 700; ++xx)
      if (img->at(xx, row).r + img->at(xx, row).g + img->at(xx, row).b < 100) return false;
    return true;
  };
  // Zoomed, the vertical bar starts centred: the zero line in the middle.
  EXPECT_TRUE(wait_until([&] { return zero_line_at(89); }));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "300", "100"}));
  ASSERT_TRUE(key(display(), area, "Prior"));
  EXPECT_TRUE(wait_until([&] { return !zero_line_at(89); }));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

class waveform_rulers_gui : public gui_test {};

// Pixels of img that differ from its most common colour.
int ink(const window_image& img) {
  std::map<uint32_t, int> count;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const rgb c = img.at(x, y);
      ++count[(uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b];
    }
  int most = 0;
  for (const auto& [colour, n] : count) most = std::max(most, n);
  return img.width * img.height - most;
}

// Rulers of time along the top and of level down the left: shown at the
// start, hidden and shown again by the ruler key, the time ruler following
// the timebase; Print saves the window.
TEST_F(waveform_rulers_gui, rulers_follow_the_view_and_print_saves_the_window) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000", "vol", "0.5"}, {.dither = false}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", "-waveform.windowing_off", path});
  const auto opened = open_window("^waveform", place{100, 600}, true);
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  const std::vector<Window> across = windows_of_size(window_tree(x(), w), 1024, 23);
  const std::vector<Window> down = windows_of_size(window_tree(x(), w), 23, 180);
  ASSERT_EQ(across.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  const Window time_ruler = across[0], level_ruler = down[0];
  std::optional<window_image> time_before, level;
  EXPECT_TRUE(wait_until([&] {
    time_before = capture(x(), time_ruler);
    level = capture(x(), level_ruler);
    return time_before && level && ink(*time_before) > 100 && ink(*level) > 100;
  })) << app.err_so_far();
  // Two samples a column: the time ruler's labels change.
  ASSERT_TRUE(key(display(), area, "alt+Right"));
  ASSERT_TRUE(wait_until([&] { return title_has(x(), w, " timebase=2X"); }))
      << title(x(), w);
  EXPECT_TRUE(wait_until([&] {
    auto now = capture(x(), time_ruler);
    return now && ink(*now) > 100 && !(now->pixels == time_before->pixels);
  }));
  // The ruler key hides both strips, and shows them again.
  ASSERT_TRUE(key(display(), area, "alt+r"));
  EXPECT_TRUE(wait_until([&] { return !window_viewable(x(), time_ruler) && !window_viewable(x(), level_ruler); }));
  ASSERT_TRUE(key(display(), area, "alt+r"));
  EXPECT_TRUE(wait_until([&] { return window_viewable(x(), time_ruler) && window_viewable(x(), level_ruler); }));
  // Print saves the whole window as kestrova_waveform.png.
  auto shell = geometry(x(), w);
  ASSERT_TRUE(shell);
  ASSERT_TRUE(key(display(), area, "Print"));
  std::string size;
  EXPECT_TRUE(wait_until([&] {
    size = run_process({"identify", "-format", "%wx%h", home().file("kestrova_waveform.png")}).out;
    return size == std::to_string(shell->width) + "x" + std::to_string(shell->height);
  })) << size << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

class waveform_selection_gui : public gui_test {};

// Button 1 dragged across the paused view marks the selection as an
// inverted band over the whole height; held beyond the left edge, the view
// scrolls on by itself until the button is let go. The drag starts once the
// file is loaded and its lines drawn. While the button is held both windows
// are exposed, so that their refreshes run in the middle of the drag: the
// band must still lie where the pointer went down and where it let go.
TEST_F(waveform_selection_gui, drag_marks_a_band_and_scrolls_at_the_edge) {
  temp_dir dir;
  const std::string path = dir.file("silence.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "4"}));
  auto app = start_kestrova({"-debug", "-waveform", "-waveform.geometry", "1024x180", "-waveform.windowing_off", path});
  const auto opened = open_window("^waveform", place{100, 600}, true);
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  const std::string loaded = "read_audio_samples frames=176400 of 176400";
  ASSERT_TRUE(wait_until([&] { return tone_picture::line_work_done_after(app.err_so_far(), loaded); }))
      << app.err_so_far();
  const std::vector<Window> across = windows_of_size(window_tree(x(), w), 1024, 23);
  ASSERT_EQ(across.size(), 1u);
  const Window time_ruler = across[0];
  // Columns of row 170 (below the trace) that are not background.
  auto band = [&](int& first, int& last) {
    auto img = capture(x(), area);
    first = last = -1;
    if (!img) return 0;
    int n = 0;
    for (int xx = 0; xx < img->width; ++xx) {
      const rgb c = img->at(xx, 170);
      if (c.r + c.g + c.b > 60) {
        if (first < 0) first = xx;
        last = xx;
        ++n;
      }
    }
    return n;
  };
  // Every redraw of the spectrogram's rows in place is told on standard error.
  auto redraws = [&] {
    const std::string err = app.err_so_far();
    int n = 0;
    for (size_t at = err.find("rows copied at offset"); at != std::string::npos;
         at = err.find("rows copied at offset", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "600", "100"}));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
  // The windows repaint themselves (a refresh of either redraws the rows;
  // refreshes already pending may take in the new exposes) before the
  // pointer moves on.
  const int before = redraws();
  ASSERT_TRUE(expose_screen(x()));
  EXPECT_TRUE(wait_until([&] { return redraws() > before; })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "450", "100"}));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "300", "100"}));
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  int first = -1, last = -1, n = 0;
  EXPECT_TRUE(wait_until([&] {
    n = band(first, last);
    return std::abs(first - 300) <= 1 && std::abs(last - 600) <= 1 && n >= last - first;
  })) << n << " lit from " << first << " to " << last << app.err_so_far();
  // A new drag held beyond the left edge: the time ruler keeps moving.
  std::optional<window_image> a, b;
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "500", "100"}));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "200", "100"}));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "0", "100"}));
  a = capture(x(), time_ruler);
  ASSERT_TRUE(a);
  EXPECT_TRUE(wait_until([&] {
    b = capture(x(), time_ruler);
    return b && !(b->pixels == a->pixels);
  })) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] {
    a = capture(x(), time_ruler);
    return a && !(a->pixels == b->pixels);
  }));
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  // Let go: the view stands still.
  EXPECT_TRUE(steady_picture(x(), time_ruler));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

class waveform_mirror_gui : public gui_test {
 protected:
  // The program on `seconds` of silence, its waveform window below the main
  // window and raised; the spectrogram's drawing area found.
  void open_over_silence(const std::string& seconds) {
    const std::string path = files.file("silence.wav");
    ASSERT_TRUE(sox_make(path, {"trim", "0", seconds}));
    app = start_kestrova({"-waveform", "-waveform.geometry", "1024x180", "-waveform.windowing_off", path});
    opened = open_window("^waveform", place{0, 760}, true);
    ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
    spectro = tone_picture::drawing_area_of(x(), opened.main);
    ASSERT_NE(spectro, 0u);
  }
  // Before the server and the home directory go.
  void TearDown() override {
    app.stop();
    gui_test::TearDown();
  }

  temp_dir files;
  process app;
  opened_window opened;
  Window spectro = 0;
};

// The columns of img lit over at least 90 % of rows 20 .. bottom.
std::vector<int> full_column_list(const window_image& img) {
  std::vector<int> out;
  for (int xx = 0; xx < img.width; ++xx) {
    int lit = 0;
    for (int y = 20; y < img.height; ++y) lit += img.at(xx, y).r + img.at(xx, y).g + img.at(xx, y).b > 60;
    if (lit * 10 >= (img.height - 20) * 9) out.push_back(xx);
  }
  return out;
}
int full_columns(const window_image& img) { return static_cast<int>(full_column_list(img).size()); }
// Rows of img lit over at least 90 % of its width.
int full_rows(const window_image& img) {
  int n = 0;
  for (int y = 0; y < img.height; ++y) {
    int lit = 0;
    for (int xx = 0; xx < img.width; ++xx) lit += img.at(xx, y).r + img.at(xx, y).g + img.at(xx, y).b > 150;
    n += lit * 10 >= img.width * 9;
  }
  return n;
}

// Periodicity bars measured in the spectrogram appear in the waveform
// window, and those measured in the waveform appear in the spectrogram;
// both go when the button is let go.
TEST_F(waveform_mirror_gui, periodicity_bars_are_mirrored_both_ways) {
  ASSERT_NO_FATAL_FAILURE(open_over_silence("4"));
  const Window w = opened.shell, area = opened.area;
  // At least 16 samples a column, one step at a time.
  auto timebase = [&] { return title_number(x(), w, " timebase="); };
  while (timebase() < 16) {
    const int was = timebase();
    ASSERT_TRUE(key(display(), area, "alt+Right"));
    ASSERT_TRUE(wait_until([&] { return timebase() != was; })) << title(x(), w);
  }
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "500", "100"}));
  const auto settled = steady_picture(x(), area);
  ASSERT_TRUE(settled);
  const int before = full_columns(*settled);
  int during = -1;
  // Spectrogram: Shift and button 2, then a few rows up.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(spectro), "300", "300"}));
  ASSERT_TRUE(xdotool(display(), {"keydown", "shift", "mousedown", "2", "keyup", "shift"}));
  EXPECT_TRUE(wait_until([&] {
    xdotool(display(), {"mousemove", "--window", window_id_text(spectro), "300", "296"});
    auto img = capture(x(), area);
    during = img ? full_columns(*img) : -1;
    return during >= before + 3;
  })) << before << " -> " << during << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  // The pointer leaves the spectrogram where the waveform's cursor line was.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "500", "100"}));
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    during = img ? full_columns(*img) : -1;
    return during == before;
  })) << before << " -> " << during;
  // Waveform: Shift and button 2, then 400 columns right: bars in rows of
  // the spectrogram.
  int rows_before = -1, rows_during = -1;
  ASSERT_TRUE(wait_until([&] {
    auto img = capture(x(), spectro);
    rows_before = img ? full_rows(*img) : -1;
    return img.has_value();
  }));
  ASSERT_TRUE(xdotool(display(), {"keydown", "shift", "mousedown", "2", "keyup", "shift"}));
  EXPECT_TRUE(wait_until([&] {
    xdotool(display(), {"mousemove", "--window", window_id_text(area), "900", "100"});
    auto img = capture(x(), spectro);
    rows_during = img ? full_rows(*img) : -1;
    return rows_during >= rows_before + 2;
  })) << rows_before << " -> " << rows_during << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mouseup", "2"}));
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), spectro);
    rows_during = img ? full_rows(*img) : -1;
    return rows_during == rows_before;
  })) << rows_before << " -> " << rows_during;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}


// Scrolling the spectrogram to either end of a long file puts the
// waveform's cursor line on that end's half of its window (the oldest
// samples lie left): the sample under the spectrogram's cursor row is
// placed under it.
TEST_F(waveform_mirror_gui, spectrogram_scrolls_move_the_waveform_cursor_towards_their_end) {
  ASSERT_NO_FATAL_FAILURE(open_over_silence("60"));
  const Window area = opened.area;
  // The cursor line: the one full column of the silent trace.
  auto cursor_line = [&] {
    auto img = capture(x(), area);
    const std::vector<int> c = img ? full_column_list(*img) : std::vector<int>{};
    return c.size() == 1 ? c[0] : -1;
  };
  int column = -1;
  for (const char* k : {"Home", "End", "Home"}) {
    ASSERT_TRUE(key(display(), spectro, k));
    const bool oldest = std::string(k) == "Home";
    EXPECT_TRUE(wait_until([&] {
      column = cursor_line();
      return column >= 0 && (oldest ? column < 1024 / 2 : column > 1024 / 2);
    })) << k << ": cursor line at " << column << "\n" << app.err_so_far();
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

class waveform_fit_gui : public gui_test {};

// A wider window at a large timebase would ask for more samples than the
// file holds: the timebase comes down until the view fits.
TEST_F(waveform_fit_gui, widening_lowers_the_timebase_to_fit_the_data) {
  temp_dir dir;
  const std::string path = dir.file("short.wav");
  ASSERT_TRUE(sox_make(path, {"trim", "0", "0.8"}));
  auto app = start_kestrova({"-waveform", "-waveform.geometry", "600x180", "-waveform.windowing_off", path});
  const auto opened = open_window("^waveform", place{0, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  auto timebase = [&] { return title_number(x(), w, " timebase="); };
  // Out until the data refuses the next step. Each step is followed by an
  // amplitude step whose title shows that the keys before it were handled.
  auto amplitude_is = [&](const char* z) { return title_has(x(), w, z); };
  int wide = 0;
  for (int i = 0; i < 20; ++i) {
    const int was = timebase();
    ASSERT_TRUE(key(display(), area, "alt+Right"));
    ASSERT_TRUE(key(display(), area, i % 2 == 0 ? "alt+Up" : "alt+Down"));
    ASSERT_TRUE(wait_until([&] { return amplitude_is(i % 2 == 0 ? " amplitude=2X " : " amplitude=1X "); }));
    wide = timebase();
    if (wide == was) break;
  }
  ASSERT_GE(wide, 16) << title(x(), w);
  ASSERT_TRUE(xdotool(display(), {"windowsize", window_id_text(w), "1250", "220"}));
  std::optional<window_geometry> g;
  EXPECT_TRUE(wait_until([&] {
    g = geometry(x(), area);
    const int t = timebase();
    return g && g->width > 1100 && t < wide;
  })) << (g ? g->width : -1) << " columns at " << timebase() << "X, from " << wide << "X\n"
      << title(x(), w);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

class waveform_magnify_gui : public gui_test {};

// Childless windows much wider than high: the scales' troughs.
void scale_troughs(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    if (node.geom.width > 3 * node.geom.height && node.geom.height >= 8) out.push_back(node);
    return;
  }
  for (const auto& c : node.children) scale_troughs(c, out);
}

// With less data held than the window is wide, the zoom control's waveform
// scale reaches magnifying timebases (columns per sample) in pause: the
// title shows them and the trace spreads the few samples over more columns.
TEST_F(waveform_magnify_gui, the_zoom_control_scale_reaches_a_magnifying_timebase) {
  // A short file at a small transform: with its padding the rings hold
  // less than the window's 1024 columns.
  temp_dir dir;
  const std::string path = dir.file("short.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "300s", "sine", "441", "vol", "0.5"}, {.dither = false}));
  auto app = start_kestrova({"-fftsize", "256", "-zoomcontrol", "-waveform", "-waveform.geometry", "1024x180",
                             "-waveform.windowing_off", path});
  // 129 bins make a main window 168 pixels wide, whose title is cut to
  // "k <F1> ...".
  const Window main = wait_for_window(x(), {"^k(estrova)? ", "", true}, std::chrono::seconds(40));
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window w = wait_for_window(x(), {"^waveform", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "100", "600"}));
  Window control = wait_for_window(x(), {"^zoom control$", "", true});
  ASSERT_NE(control, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(control), "100", "100"}));
  std::vector<tree_node> bars;
  ASSERT_TRUE(wait_until([&] {
    bars.clear();
    scale_troughs(window_tree(x(), control), bars);
    return bars.size() >= 2;
  }));
  std::sort(bars.begin(), bars.end(), [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; });
  const tree_node scale = bars[1];
  auto heading = [&] { return title(x(), w); };
  ASSERT_TRUE(wait_until([&] { return title_has(x(), w, " timebase=1X"); })) << heading();
  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  // Columns where the tone's trace stands well off the zero row (89); the
  // padding around the file's samples draws flat.
  auto trace_columns = [&] {
    auto img = capture(x(), area);
    int n = 0;
    if (img)
      for (int xx = 0; xx < img->width; ++xx)
        for (int y = 30; y < img->height; ++y)
          if (std::abs(y - 89) > 20 && coloured(img->at(xx, y))) {
            ++n;
            break;
          }
    return n;
  };
  int plain = 0;
  ASSERT_TRUE(wait_until([&] { return (plain = trace_columns()) > 100; })) << plain;
  // A magnifying step keeps the sample under the waveform cursor: the
  // cursor is put over the middle of the trace first (a click there).
  int first = -1, last = -1;
  if (auto img = capture(x(), area))
    for (int xx = 0; xx < img->width; ++xx)
      for (int y = 30; y < img->height; ++y)
        if (std::abs(y - 89) > 20 && coloured(img->at(xx, y))) {
          if (first < 0) first = xx;
          last = xx;
          break;
        }
  ASSERT_GE(first, 0);
  click(display(), area, (first + last) / 2, 89, 1);
  // Clicks in the trough right of the slider page it towards magnification.
  std::string t;
  EXPECT_TRUE(wait_until([&] {
    click(display(), scale.id, scale.geom.width - 4, scale.geom.height / 2, 1);
    t = heading();
    return t.find(" timebase=1/") != std::string::npos;
  })) << t << "\n" << app.err_so_far();
  int spread = 0;
  EXPECT_TRUE(wait_until([&] { return (spread = trace_columns()) > plain * 3 / 2; }))
      << spread << " columns, " << plain << " at 1X";
  // The slider stays where the magnification is (a release there keeps
  // it): paging back from its start comes back to one sample a column.
  EXPECT_TRUE(wait_until([&] {
    click(display(), scale.id, 4, scale.geom.height / 2, 1);
    t = heading();
    return t.find(" timebase=1X") != std::string::npos;
  })) << t << "\n" << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

// The time of the readout's last 12 characters ("     4070 ms"), right
// aligned 3 pixels from the window's edge on the baseline 15 of the top
// pane; -1 for "    ----- ms", nullopt when unreadable.
std::optional<double> readout_ms(const glyph_font& font, const window_image& img) {
  auto ink = [](rgb c) { return !(c.r == 0 && c.g == 0 && c.b == 0); };
  std::string text;
  const int left = img.width - 3 - 12 * font.width;
  for (int i = 0; i < 12; ++i) {
    const char c = read_cell(img, font, left + i * font.width, 15 - font.ascent, ink);
    if (c == '?') return std::nullopt;
    text += c;
  }
  if (text.substr(9) != " ms") return std::nullopt;
  if (text.find("-----") != std::string::npos) return -1.0;
  return std::atof(text.c_str());
}

// A 60 s file of 8000 Hz with a click (one sample of 30000) every 0.4 s
// from 0.2 s: the clicks' times in ms.
std::vector<double> write_clicks(const std::string& path) {
  constexpr int rate = 8000, samples = 60 * rate;
  std::vector<int16_t> data(samples, 0);
  std::vector<double> times;
  for (int k = 0; k < 150; ++k) {
    const int at = 1600 + 3200 * k;
    data[at] = 30000;
    times.push_back(at * 1000.0 / rate);
  }
  std::string wav = "RIFF";
  auto put = [&wav](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(36 + samples * 2, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  wav += "data";
  put(samples * 2, 4);
  for (int16_t v : data) put(static_cast<uint16_t>(v), 2);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  const bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
  std::fclose(f);
  return ok ? times : std::vector<double>{};
}

// The click columns of the waveform: the trace reaches above the middle of
// the pane's upper half only in a click's own column.
std::vector<int> click_columns(const window_image& img) {
  std::vector<int> columns;
  for (int x = 0; x < img.width; ++x) {
    int trace = 0;
    for (int y = 20; y < 45; ++y) {
      const rgb c = img.at(x, y);
      trace += c.g > 150 && c.r < 100;  // the trace's green, not the cursor's grey
    }
    if (trace >= 20) columns.push_back(x);
  }
  return columns;
}

// The click rows of the spectrogram above row `below`: the middle of each
// band of rows lit across the whole width (the cursor's line is one row).
std::vector<double> click_rows(const window_image& img, int below) {
  std::vector<double> rows;
  int first = -1;
  for (int y = 0; y <= below && y < img.height; ++y) {
    const bool band = y < below && lit_in_row(img, y) >= img.width * 9 / 10;
    if (band && first < 0) first = y;
    if (!band && first >= 0) {
      if (y - first >= 3) rows.push_back((first + y - 1) / 2.0);
      first = -1;
    }
  }
  return rows;
}

double nearest(const std::vector<double>& times, double t) {
  double best = times.empty() ? 0.0 : times[0];
  for (double v : times)
    if (std::fabs(v - t) < std::fabs(best - t)) best = v;
  return best;
}

class waveform_file_time_gui : public gui_test {
 protected:
  void check(const std::vector<std::string>& options);
};

// A file's time on the waveform window counts from the file's start, as on
// the spectrogram: at the start, the middle and the end of a 60 s file of
// clicks at known times, reached with the keys and the scroll bar, the
// waveform's time ruler, its readout at a click and the spectrogram's time
// ruler all name that click's time, within one waveform column (8 ms at
// 64 samples a column; a spectrogram row is a slide of 15 or so). A
// spectrogram line stands at its transform's end (256 samples): the click
// is brightest half a transform later. The same with the reversed time
// axis, which counts a file's samples the same way.
void waveform_file_time_gui::check(const std::vector<std::string>& options) {
  temp_dir dir;
  const std::string path = dir.file("clicks.wav");
  const std::vector<double> clicks = write_clicks(path);
  ASSERT_EQ(clicks.size(), 150u);
  std::vector<std::string> args = {"-debug",   "-fftsize",           "256",      "-geometry",              "168x600",
                                   "-waveform", "-waveform.geometry", "1024x180", "-waveform.windowing_off"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  auto app = start_kestrova(args);
  // The main window is too narrow for the whole title: "k <F1> ...".
  const Window main = wait_for_window(x(), {"^k(estrova)? ", "", true});
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window w = wait_for_window(x(), {"^waveform", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "200", "0"}));
  const Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  const Window spectro =
      tone_picture::settled_area_after_load(x(), main, app, "read_audio_samples frames=480000 of 480000");
  ASSERT_NE(spectro, 0u) << app.err_so_far();
  const auto spectro_size = geometry(x(), spectro);
  ASSERT_TRUE(spectro_size);
  const std::vector<Window> across = windows_of_size(window_tree(x(), w), 1024, 23);
  const std::vector<Window> down = windows_of_size(window_tree(x(), main), 23, spectro_size->height);
  ASSERT_EQ(across.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  const Window time_ruler = across[0], spectro_ruler = down[0];
  const std::vector<Window> bars = windows_of_size(window_tree(x(), w), 1047, 17);
  ASSERT_EQ(bars.size(), 1u);
  const glyph_font small = load_glyph_font(x(), "5x7", "O123456789ms-");
  const glyph_font text = load_glyph_font(x(), "6x13", " 0123456789-ms");
  ASSERT_TRUE(!small.glyphs.empty() && !text.glyphs.empty());

  // 64 samples a column, by the timebase key.
  for (int i = 0; i < 40 && title_number(x(), w, " timebase=") < 64; ++i) {
    const int before = title_number(x(), w, " timebase=");
    ASSERT_TRUE(key(display(), area, "alt+Right"));
    ASSERT_TRUE(wait_until([&] { return title_number(x(), w, " timebase=") != before; })) << title(x(), w);
  }
  ASSERT_EQ(title_number(x(), w, " timebase="), 64) << title(x(), w);
  const double column_ms = 64 / 8.0;
  const double half_transform_ms = 128 / 8.0;

  struct figures {
    double truth = 0, spectro = 0, waveform = 0, readout = 0;
  };
  // Once the views have settled after a move: every click each view shows
  // read on its ruler, the readout at one click both show; the figures of
  // that click.
  auto check_position = [&](const char* where, std::optional<window_image>& last_ruler) {
    SCOPED_TRACE(where);
    figures out;
    std::optional<window_image> ruler, wave, spectro_img, spectro_strip;
    ruler_reading wave_labels, spectro_labels;
    std::vector<int> columns;
    std::vector<double> rows;
    // The waveform's ruler has moved and every picture stands still.
    const bool settled = wait_until([&] {
      ruler = steady_picture(x(), time_ruler);
      if (!ruler || (last_ruler && ruler->pixels == last_ruler->pixels)) return false;
      wave = steady_picture(x(), area);
      spectro_img = steady_picture(x(), spectro);
      spectro_strip = steady_picture(x(), spectro_ruler);
      if (!wave || !spectro_img || !spectro_strip) return false;
      wave_labels = read_time_ruler(small, *ruler, true);
      spectro_labels = read_time_ruler(small, *spectro_strip, false);
      if (wave_labels.labels.size() < 2 || spectro_labels.unit_at < 0) return false;
      // The time segment's labels lie above its unit.
      std::erase_if(spectro_labels.labels, [&](const time_label& l) { return l.pixel >= spectro_labels.unit_at; });
      columns = click_columns(*wave);
      rows = click_rows(*spectro_img, spectro_labels.unit_at);
      if (spectro_labels.labels.size() < 2 || columns.empty() || rows.empty()) return false;
      // Each picture was steady on its own; on a loaded machine a move may
      // still have been under way between them: all four again, unchanged.
      const auto same = [&](Window v, const std::optional<window_image>& was) {
        const auto now = capture(x(), v);
        return now && now->pixels == was->pixels;
      };
      return same(time_ruler, ruler) && same(area, wave) && same(spectro, spectro_img) &&
             same(spectro_ruler, spectro_strip);
    });
    EXPECT_TRUE(settled) << "waveform labels " << wave_labels.labels.size() << ", spectrogram labels "
                         << spectro_labels.labels.size() << ", click columns " << columns.size() << ", click rows "
                         << rows.size();
    if (!settled) return out;
    last_ruler = ruler;
    const time_axis wave_axis = fit(wave_labels.labels), spectro_axis = fit(spectro_labels.labels);
    // Later to the right and further down.
    EXPECT_GT(wave_axis.per_pixel, 0.0);
    EXPECT_GT(spectro_axis.per_pixel, 0.0);
    for (int c : columns) {
      const double t = wave_axis.ms(c + 0.5);
      EXPECT_NEAR(t, nearest(clicks, t), column_ms) << "waveform column " << c;
    }
    // A line's time is that of its transform's end: a click is brightest
    // in the line whose transform is centred on it, half a transform later.
    for (double r : rows) {
      const double t = spectro_axis.ms(r) - half_transform_ms;
      EXPECT_NEAR(t, nearest(clicks, t), column_ms) << "spectrogram row " << r;
    }
    // A click both views show, and the readout with the pointer on it (left
    // of the readout's text, which the pointer's line would cross).
    double shown = -1.0;
    int column = -1;
    for (double r : rows)
      for (int c : columns)
        if (c < 900 && (column < 0 || std::fabs(wave_axis.ms(c + 0.5) - (spectro_axis.ms(r) - half_transform_ms)) <
                                          std::fabs(wave_axis.ms(column + 0.5) - shown))) {
          column = c;
          shown = spectro_axis.ms(r) - half_transform_ms;
        }
    EXPECT_GE(column, 0) << "no click left of the readout";
    if (column < 0) return out;
    out.truth = nearest(clicks, shown);
    out.spectro = shown;
    out.waveform = wave_axis.ms(column + 0.5);
    EXPECT_NEAR(out.waveform, out.spectro, column_ms);
    EXPECT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), std::to_string(column), "120"}));
    std::optional<double> read;
    EXPECT_TRUE(wait_until([&] {
      auto img = capture(x(), area);
      read = img ? readout_ms(text, *img) : std::nullopt;
      return read && std::fabs(*read - out.truth) <= column_ms + 0.5;
    })) << "readout " << (read ? *read : -2.0) << " at column " << column << ", the click at " << out.truth;
    out.readout = read.value_or(-2.0);
    std::printf("%s: click at %.3f ms; spectrogram ruler at its row %.1f ms (less half a transform %.1f ms); "
                "waveform ruler over its column %.1f..%.1f ms; readout %.0f ms\n",
                where, out.truth, out.spectro + half_transform_ms, out.spectro, out.waveform - column_ms / 2,
                out.waveform + column_ms / 2, out.readout);
    // The pointer leaves the window: its marker on the ruler goes with it.
    EXPECT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(bars[0]), "5", "8"}));
    return out;
  };

  std::optional<window_image> last = steady_picture(x(), time_ruler);
  ASSERT_TRUE(last);
  // The start: Shift+Home.
  ASSERT_TRUE(key(display(), area, "shift+Home"));
  const figures start = check_position("start", last);
  EXPECT_LT(start.truth, 8000.0);
  // The middle: button 2 in the middle of the scroll bar's trough.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(bars[0]), "523", "8", "click", "2"}));
  const figures middle = check_position("middle", last);
  EXPECT_NEAR(middle.truth, 30000.0, 6000.0);
  // The end: Shift+End shows the newest samples, past the file's end; Page
  // Up on the spectrogram brings its last clicks into both views.
  ASSERT_TRUE(key(display(), area, "shift+End"));
  std::optional<window_image> shown_end;
  ASSERT_TRUE(wait_until([&] {
    auto r = steady_picture(x(), time_ruler);
    if (!r || r->pixels == last->pixels) return false;
    shown_end = r;
    return true;
  }));
  const auto readout_at_end = [&] {
    auto img = capture(x(), area);
    return img ? readout_ms(text, *img) : std::nullopt;
  };
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "1020", "120"}));
  EXPECT_TRUE(wait_until([&] { return readout_at_end() == -1.0; })) << "no \"-----\" past the file's end";
  // Pages up until a click the spectrogram shows is one the waveform shows
  // left of its readout: how many pages that takes depends on the rows a
  // line holds.
  const auto shown_by_both = [&] {
    auto img = steady_picture(x(), spectro);
    auto strip = steady_picture(x(), spectro_ruler);
    auto wave_ruler = steady_picture(x(), time_ruler);
    if (!img || !strip || !wave_ruler) return false;
    ruler_reading spectro_labels = read_time_ruler(small, *strip, false);
    const ruler_reading wave_labels = read_time_ruler(small, *wave_ruler, true);
    if (spectro_labels.unit_at < 0) return false;
    std::erase_if(spectro_labels.labels, [&](const time_label& l) { return l.pixel >= spectro_labels.unit_at; });
    if (spectro_labels.labels.size() < 2 || wave_labels.labels.size() < 2) return false;
    const time_axis spectro_axis = fit(spectro_labels.labels), wave_axis = fit(wave_labels.labels);
    for (double r : click_rows(*img, spectro_labels.unit_at)) {
      const double t = spectro_axis.ms(r) - half_transform_ms;
      if (t >= wave_axis.ms(0) + column_ms && t <= wave_axis.ms(900) - column_ms) return true;
    }
    return false;
  };
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(key(display(), spectro, "Prior"));
    if (shown_by_both()) break;
  }
  const figures end = check_position("end", last);
  EXPECT_GT(end.truth, 55000.0);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

TEST_F(waveform_file_time_gui, rulers_and_readout_count_from_the_files_start) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-reversetimeaxis"}}) {
    SCOPED_TRACE(options.empty() ? "default time axis" : options[0]);
    std::printf("%s:\n", options.empty() ? "default time axis" : options[0].c_str());
    check(options);
  }
}

// While recording the time ruler and the readout show the samples' age:
// 0 at the newest sample on the right, a column a sample older to the left.
TEST_F(waveform_file_time_gui, recording_shows_the_age) {
  auto app = start_kestrova({"-stdin", "-format", "le16", "-samplerate", "8000", "-waveform", "-waveform.geometry",
                             "1024x180", "-waveform.windowing_off"},
                            {}, tone(44100 * 120, 1000.0, 16384.0));
  const auto opened = open_window("^waveform", place{100, 600});
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const std::vector<Window> across = windows_of_size(window_tree(x(), opened.shell), 1024, 23);
  ASSERT_EQ(across.size(), 1u);
  const glyph_font small = load_glyph_font(x(), "5x7", "O123456789ms-");
  const glyph_font text = load_glyph_font(x(), "6x13", " 0123456789-ms");
  ASSERT_TRUE(!small.glyphs.empty() && !text.glyphs.empty());
  const double column_ms = 1000.0 / 8000.0;
  time_axis axis;
  ruler_reading labels;
  EXPECT_TRUE(wait_until([&] {
    auto img = steady_picture(x(), across[0]);
    if (!img) return false;
    labels = read_time_ruler(small, *img, true);
    axis = fit(labels.labels);
    return axis.valid && labels.labels.size() >= 3;
  })) << labels.labels.size() << " labels\n" << app.err_so_far();
  // Older to the left: the right edge's age 0, the left edge's 1024 samples.
  EXPECT_LT(axis.per_pixel, 0.0);
  EXPECT_NEAR(axis.ms(1023), 1 * column_ms, 2 * column_ms);
  EXPECT_NEAR(axis.ms(0), 1024 * column_ms, 2 * column_ms);
  // The readout at column 101: 923 samples old.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(opened.area), "101", "120"}));
  std::optional<double> read;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), opened.area);
    read = img ? readout_ms(text, *img) : std::nullopt;
    return read.has_value() && *read == std::round(923 * column_ms);
  })) << (read ? *read : -2.0);
  std::printf("recording: time ruler %.2f ms at the left edge, %.2f ms at the right; readout %.0f ms at column 101\n",
              axis.ms(0), axis.ms(1023), read.value_or(-2.0));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace
