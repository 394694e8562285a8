// The average window through the real program: a tone file pasted into F1
// draws the F1 curve with its peak where the tone lies; the F keys choose
// and hide banks; the zoom options narrow and widen the plot; under a
// window manager the zoom keys leave the rulers as a fresh start draws them;
// live input collects and auto-saves a time-stamped text spectrum.
#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xutil.h>

#include "support/testkit.h"
#include "support/tone_stream.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class average_gui : public gui_test {
 protected:
  // 16-bit mono 44100 Hz, amplitude 0.5, at bin 46 of a 4096-point transform.
  std::string tone_file(temp_dir& dir, double seconds = 2.0) {
    const std::string path = dir.file("tone.wav");
    const auto r = run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth",
                                std::to_string(seconds), "sine", "990.52734375", "vol", "0.5"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path;
  }
  Window average_window() { return wait_for_window(x(), {"^average ", "", true}); }
  Window plot_of(Window shell) { return tone_picture::drawing_area_of(x(), shell); }
  void check_zoom(const std::string& zoom, int width, const std::string& title);
  bool title_is(Window w, const std::string& want) {
    return wait_until([&] { return window_name(x(), w).value_or("") == want; });
  }
};

constexpr rgb f1{0xf7, 0x00, 0x30};
// F1 OR-ed over a grid line: what a mixing draw would leave where the curve crosses one.
constexpr rgb f1_on_grid{0xf7, 0x50, 0x70};

// Topmost F1 pixel away from the bank label, as (column, row); -1 when none.
std::pair<int, int> top_of_curve(const window_image& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      if (y < 20 && x < 40) continue;  // the "F1" label
      const rgb c = img.at(x, y);
      if (c == f1 || c == f1_on_grid) return {x, y};
    }
  return {-1, -1};
}

TEST_F(average_gui, paste_draws_the_tone_in_f1) {
  temp_dir dir;
  const std::string path = tone_file(dir);
  // Two spare keys of the server's map carry the keysyms some keyboards send
  // for F11 and F12, before the program reads the map.
  ASSERT_EQ(run_process({"xmodmap", "-display", display(), "-e", "keycode 230 = SunF36", "-e",
                         "keycode 248 = SunF37"})
                .exit_code,
            0);
  auto app = start_kestrova({"-average", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = average_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(title_is(w, "average   destination=1 Hz=1X dB=1X")) << window_name(x(), w).value_or("");
  Window plot = plot_of(w);
  ASSERT_NE(plot, 0u);
  auto g = geometry(x(), plot);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->height, 410);
  // Wait for the file to be in, then paste with button 2.
  std::optional<window_image> img;
  std::pair<int, int> top{-1, -1};
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    img = capture(x(), plot);
    if (!img) return false;
    top = top_of_curve(*img);
    return top.first >= 0;
  })) << app.err_so_far();
  EXPECT_GT(img->count(f1) + img->count(f1_on_grid), 1000);
  EXPECT_NEAR(top.first, 46, 1);
  EXPECT_NEAR(top.second, std::lrint(410 * 6.02 / 136), 1);

  // The keysyms some keyboards send for F11 and F12 act as those keys.
  for (const auto& [sym, bank] : std::vector<std::pair<std::string, std::string>>{{"SunF36", "11"}, {"SunF37", "12"}}) {
    ASSERT_TRUE(key(display(), plot, sym));
    EXPECT_TRUE(title_is(w, "average   destination=" + bank + " Hz=1X dB=1X")) << sym << " "
                                                                                << window_name(x(), w).value_or("");
  }
  // F3 makes F3 the destination; Delete empties it; modifier+F1 hides F1.
  ASSERT_TRUE(key(display(), plot, "F3"));
  EXPECT_TRUE(title_is(w, "average   destination=3 Hz=1X dB=1X")) << window_name(x(), w).value_or("");
  ASSERT_TRUE(key(display(), plot, "Delete"));
  ASSERT_TRUE(key(display(), plot, "alt+F1"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && img->count(f1) + img->count(f1_on_grid) == 0;
  }));
  ASSERT_TRUE(key(display(), plot, "alt+F1"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && img->count(f1) > 1000;
  }));
  // Button 3 posts the window's own menu.
  EXPECT_NE(post_popup(plot, 200, 200), 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"key", "Escape"}));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}


// Viewable scroll bars (17 pixels across) under a shell.
int viewable_bars(const tree_node& node, bool across) {
  int n = 0;
  for (const tree_node& c : node.children) {
    const int size = across ? c.geom.height : c.geom.width;
    const int length = across ? c.geom.width : c.geom.height;
    if (c.geom.viewable && size == 17 && length > 17) ++n;
    n += viewable_bars(c, across);
  }
  return n;
}

// 2048 bins do not fit the 1280-pixel screen: the horizontal bar appears
// and the plot loses its height; Hz zoom 2 fits them and removes it; dB
// zoom 2 adds the vertical bar and widens the shell by it. The rulers sit
// above and left of the plot.
TEST_F(average_gui, scroll_bars_and_rulers_follow_the_zoom) {
  temp_dir dir;
  const std::string path = tone_file(dir, 0.5);
  auto app = start_kestrova({"-fftsize", "4096", "-average", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = average_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  const auto hints = get_property(x(), w, "WM_HINTS");
  ASSERT_TRUE(hints.has_value());
  ASSERT_GE(hints->items.size(), 5u);
  EXPECT_TRUE(hints->items[0] & IconPixmapHint);
  Window plot = plot_of(w);
  ASSERT_NE(plot, 0u);
  std::optional<window_geometry> g, shell;
  EXPECT_TRUE(wait_until([&] {
    g = geometry(x(), plot);
    return g && g->width == 1280 - 23 && g->height == 410 - 17 && viewable_bars(window_tree(x(), w), true) == 1;
  })) << (g ? g->width : -1) << "x" << (g ? g->height : -1);
  ASSERT_TRUE(key(display(), plot, "alt+Right"));
  EXPECT_TRUE(title_is(w, "average   destination=1 Hz=2X dB=1X")) << window_name(x(), w).value_or("");
  EXPECT_TRUE(wait_until([&] {
    g = geometry(x(), plot);
    shell = geometry(x(), w);
    return g && shell && g->width == 1024 && g->height == 410 && shell->width == 1024 + 23 &&
           viewable_bars(window_tree(x(), w), true) == 0;
  })) << (g ? g->width : -1) << "x" << (g ? g->height : -1);
  ASSERT_TRUE(key(display(), plot, "alt+Up"));
  EXPECT_TRUE(title_is(w, "average   destination=1 Hz=2X dB=2X")) << window_name(x(), w).value_or("");
  EXPECT_TRUE(wait_until([&] {
    g = geometry(x(), plot);
    shell = geometry(x(), w);
    return g && shell && g->width == 1024 && shell->width == 1024 + 23 + 17 &&
           viewable_bars(window_tree(x(), w), false) == 1;
  })) << (shell ? shell->width : -1);
  // Print captures the whole window, bars and rulers included.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "50", "50"}));
  ASSERT_TRUE(key(display(), plot, "Print"));
  const std::string png = home().file("kestrova_average.png");
  std::string size;
  EXPECT_TRUE(wait_until([&] {
    size = run_process({"identify", "-format", "%wx%h", png}).out;
    return size == std::to_string(shell->width) + "x" + std::to_string(shell->height);
  })) << size << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

// Rows (or columns) where two pictures differ, counted along a column (or row).
int changed_in_column(const window_image& a, const window_image& b, int x, int from_row) {
  int n = 0;
  for (int y = from_row; y < a.height; ++y) n += !(a.at(x, y) == b.at(x, y));
  return n;
}
int changed_in_row(const window_image& a, const window_image& b, int y) {
  int n = 0;
  for (int x = 0; x < a.width; ++x) n += !(a.at(x, y) == b.at(x, y));
  return n;
}

// Button 1 shows a cross-hair; Shift turns it into a delta band anchored
// there whose crossing stays clear; release removes everything.
TEST_F(average_gui, cross_hair_and_delta_band) {
  temp_dir dir;
  const std::string path = tone_file(dir);
  auto app = start_kestrova({"-average", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = average_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window plot = plot_of(w);
  ASSERT_NE(plot, 0u);
  std::optional<window_image> before, img;
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    before = capture(x(), plot);
    return before && top_of_curve(*before).first >= 0;
  })) << app.err_so_far();
  const std::string id = window_id_text(plot);
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "300", "300"}));
  // The readout follows the pointer: wait until the picture holds still.
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    before = capture(x(), plot);
    return img && before && changed_in_row(*img, *before, 12) == 0 && changed_in_column(*img, *before, 299, 0) == 0 &&
           !(img->at(300, 200) == rgb{1, 2, 3});
  }));
  ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && changed_in_column(*before, *img, 299, 20) > 350 && changed_in_row(*before, *img, 300) > 900;
  })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"keydown", "shift"}));
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "400", "350"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    if (!img) return false;
    // Inside the column band, away from the row band: changed; inside
    // both: as before.
    return !(img->at(350, 390) == before->at(350, 390)) && !(img->at(600, 320) == before->at(600, 320)) &&
           img->at(350, 320) == before->at(350, 320);
  })) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"keyup", "shift"}));
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && img->at(350, 390) == before->at(350, 390) && img->at(600, 320) == before->at(600, 320) &&
           changed_in_column(*before, *img, 299, 20) == 0;
  })) << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}


// Columns of b that differ from a in more than 100 rows (a line drawn down
// the spectrogram, part of which the average window may cover).
std::vector<int> columns_changed(const window_image& a, const window_image& b) {
  std::vector<int> out;
  for (int x = 0; x < a.width && x < b.width; ++x)
    if (changed_in_column(a, b, x, 0) > 100) out.push_back(x);
  return out;
}

// Pointing in the average window moves the spectrogram's cross-hair to the
// same bin; releasing the button removes it there too.
TEST_F(average_gui, cross_hair_is_mirrored_into_the_spectrogram) {
  temp_dir dir;
  const std::string path = tone_file(dir);
  auto app = start_kestrova({"-average", path});
  const auto opened = open_window("^average ");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window main = opened.main, plot = opened.area;
  const Window spectrogram = tone_picture::drawing_area_of(x(), main);
  ASSERT_NE(spectrogram, 0u);
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    auto img = capture(x(), plot);
    return img && top_of_curve(*img).first >= 0;
  })) << app.err_so_far();
  const std::string id = window_id_text(plot);
  std::optional<window_image> before, img;
  for (const int column : {200, 321}) {
    SCOPED_TRACE(column);
    // The pointer's column, less one, is the bin pointed at.
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(column + 1), "150"}));
    ASSERT_TRUE(wait_until([&] {
      img = capture(x(), spectrogram);
      before = capture(x(), spectrogram);
      return img && before && columns_changed(*img, *before).empty();
    }));
    ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
    std::vector<int> changed;
    EXPECT_TRUE(wait_until([&] {
      img = capture(x(), spectrogram);
      if (!img) return false;
      changed = columns_changed(*before, *img);
      return !changed.empty();
    })) << app.err_so_far();
    EXPECT_EQ(changed, std::vector<int>{column});
    ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
    EXPECT_TRUE(wait_until([&] {
      img = capture(x(), spectrogram);
      return img && columns_changed(*before, *img).empty();
    })) << app.err_so_far();
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), main));
  app.wait();
}

// A point of the spectrogram's panel (its bottom rows) that the average
// window does not cover, at least `from` pixels from its left edge; x -1 when
// none.
std::pair<int, int> uncovered_panel_point(Display* d, Window spectrogram, Window average_shell, int from) {
  const auto s = geometry(d, spectrogram);
  const auto a = geometry(d, average_shell);
  if (!s || !a) return {-1, -1};
  const int y = s->height - 8;
  for (int x = from; x < s->width - 20; ++x) {
    const int rx = s->x + x, ry = s->y + y;
    const bool covered = rx >= a->x - 30 && rx < a->x + a->width + 30 && ry >= a->y - 40 && ry < a->y + a->height + 30;
    if (!covered) return {x, y};
  }
  return {-1, y};
}

// Rows of b that differ from a in more than 300 columns.
std::vector<int> rows_changed(const window_image& a, const window_image& b) {
  std::vector<int> out;
  for (int y = 0; y < a.height && y < b.height; ++y)
    if (changed_in_row(a, b, y) > 300) out.push_back(y);
  return out;
}

// Pointing in the spectrogram's panel marks the same bin in the average
// window: button 1 a cross-hair at the pointer's column and level, button 2
// bars at the harmonics of the pointed frequency; releasing removes them.
TEST_F(average_gui, spectrogram_pointer_marks_the_average_window) {
  temp_dir dir;
  const std::string path = tone_file(dir);
  auto app = start_kestrova({"-average", path});
  const auto opened = open_window("^average ");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window main = opened.main, w = opened.shell, plot = opened.area;
  const Window spectrogram = tone_picture::drawing_area_of(x(), main);
  ASSERT_NE(spectrogram, 0u);
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    auto img = capture(x(), plot);
    return img && top_of_curve(*img).first >= 0;
  })) << app.err_so_far();
  const auto [px, py] = uncovered_panel_point(x(), spectrogram, w, 100);
  ASSERT_GE(px, 0) << "the average window covers the spectrogram's panel";
  const std::string id = window_id_text(spectrogram);
  std::optional<window_image> before, img;
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(px), std::to_string(py)}));
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    before = capture(x(), plot);
    return img && before && columns_changed(*img, *before).empty() && rows_changed(*img, *before).empty();
  }));
  // The cross-hair stands at the pointer's column; the harmonic bars at its
  // multiples and at its sub-multiples while they lie more than 6 columns apart.
  std::vector<int> harmonics;
  for (int m = 1; m * px < before->width; ++m) harmonics.push_back(m * px);
  for (int k = 2; px / (k - 1.0) - px / static_cast<double>(k) > 6; ++k)
    harmonics.push_back(static_cast<int>(std::lrint(px / static_cast<double>(k))));
  struct press_case {
    int button;
    std::vector<int> columns;  // the columns that change, plus or minus 1
  };
  const std::vector<press_case> cases = {{1, {px}}, {2, harmonics}};
  for (const press_case& c : cases) {
    SCOPED_TRACE(c.button);
    ASSERT_TRUE(xdotool(display(), {"mousedown", std::to_string(c.button)}));
    std::vector<int> changed, rows;
    EXPECT_TRUE(wait_until([&] {
      img = capture(x(), plot);
      if (!img) return false;
      changed = columns_changed(*before, *img);
      rows = rows_changed(*before, *img);
      for (int want : c.columns) {
        if (want >= img->width) continue;
        if (std::none_of(changed.begin(), changed.end(), [&](int k) { return std::abs(k - want) <= 1; })) return false;
      }
      return true;
    })) << app.err_so_far();
    for (int k : changed)
      EXPECT_TRUE(std::any_of(c.columns.begin(), c.columns.end(), [&](int want) { return std::abs(k - want) <= 1; }))
          << "column " << k;
    // The level line: the panel's bottom row is the bottom of the scale.
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back(), img->height * 3 / 4);
    ASSERT_TRUE(xdotool(display(), {"mouseup", std::to_string(c.button)}));
    EXPECT_TRUE(wait_until([&] {
      img = capture(x(), plot);
      return img && columns_changed(*before, *img).empty() && rows_changed(*before, *img).empty();
    })) << app.err_so_far();
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), main));
  app.wait();
}

// Centre rows of the entries of a posted menu: bands of rows holding label
// text (black when sensitive, mid grey when not).
std::vector<int> entry_rows(Display* d, Window menu) {
  std::vector<int> rows;
  auto img = capture(d, menu);
  if (!img) return rows;
  int start = -1;
  for (int y = 0; y <= img->height; ++y) {
    bool text = false;
    for (int xx = 4; y < img->height && xx < 60 && xx < img->width - 4; ++xx) {
      const rgb p = img->at(xx, y);
      if (p == rgb{0, 0, 0} || (p.r == p.g && p.g == p.b && p.r > 60 && p.r < 150)) text = true;
    }
    if (text && start < 0) start = y;
    if (!text && start >= 0) {
      if (y - start >= 4) rows.push_back((start + y - 1) / 2);
      start = -1;
    }
  }
  return rows;
}

// "save file as ..." writes F1 as a text spectrum; after Delete empties F1,
// "open file" reads it back and the tone's peak is drawn where it was.
TEST_F(average_gui, spectrum_dialogs_save_and_open_a_bank) {
  temp_dir dir;
  const std::string path = tone_file(dir);
  const std::string saved = dir.file("f1.txt");
  auto app = start_kestrova({"-average", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = average_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window plot = plot_of(w);
  ASSERT_NE(plot, 0u);
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    img = capture(x(), plot);
    return img && top_of_curve(*img).first >= 0;
  })) << app.err_so_far();
  // Popup > Collect > entry (Start, Paste, decay, timer, duration, open
  // file, save file as ..., auto save), then the dialog's path and Return.
  auto use_dialog = [&](size_t entry, const std::string& title) {
    Window popup = post_popup(plot, 200, 200);
    ASSERT_NE(popup, 0u);
    std::vector<int> rows;
    ASSERT_TRUE(wait_until([&] { return (rows = entry_rows(x(), popup)).size() >= 9; })) << rows.size();
    std::vector<Window> before = find_windows(x(), {"", "", true});
    ASSERT_TRUE(click(display(), popup, 30, rows[0], 1));
    Window collect = wait_for_new_menu(before);
    ASSERT_NE(collect, 0u);
    ASSERT_TRUE(wait_until([&] { return (rows = entry_rows(x(), collect)).size() == 8; })) << rows.size();
    ASSERT_TRUE(click(display(), collect, 30, rows[entry], 1));
    Window dialog = wait_for_window(x(), {"^" + title + "$", "", true});
    ASSERT_NE(dialog, 0u) << title << app.err_so_far();
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, saved));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    EXPECT_TRUE(wait_until([&] { return !window_viewable(x(), dialog); })) << app.err_so_far();
  };
  use_dialog(6, "save average spectrum as \\.\\.\\.");
  std::string text;
  ASSERT_TRUE(wait_until([&] {
    text = read_file(saved);
    return std::count(text.begin(), text.end(), '\n') == 1024;
  })) << text.size();
  // The tone's line holds the largest value: about -6 dB (the paste's
  // first and last transforms reach past the file's ends).
  double f = 0, v = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + text.find("\n990.527344 ") + 1, "%lf %lf", &f, &v), 2);
  EXPECT_NEAR(v, -6.02, 0.2);
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    double g = 0, u = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "%lf %lf", &g, &u), 2);
    EXPECT_LE(u, v) << g;
    if (text.find('\n', at) == std::string::npos) break;
  }

  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "100", "100"}));
  ASSERT_TRUE(key(display(), plot, "Delete"));
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && top_of_curve(*img).first < 0;
  }));
  use_dialog(5, "open average spectrum");
  std::pair<int, int> top{-1, -1};
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && (top = top_of_curve(*img)).first >= 0;
  })) << app.err_so_far();
  EXPECT_NEAR(top.first, 46, 1);
  EXPECT_NEAR(top.second, std::lrint(410 * 6.02 / 136), 1);
  EXPECT_EQ(app.err_so_far().find("ERROR"), std::string::npos) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}


// A long paste shows the shared progress dialog under the paste's name,
// in both windows, and still draws its result.
TEST_F(average_gui, long_pastes_show_their_progress) {
  temp_dir dir;
  const std::string path = tone_file(dir, 60.0);
  for (const std::string which : {"average", "histogram"}) {
    auto app = start_kestrova({"-" + which, path});
    ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
    Window w = wait_for_window(x(), {"^" + which + " ", "", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    Window plot = plot_of(w);
    ASSERT_NE(plot, 0u);
    Window progress = 0;
    ASSERT_TRUE(wait_until([&] {
      click(display(), plot, 300, 200, 2);
      progress = wait_for_window(x(), {"^paste " + which + "$", "", false}, std::chrono::milliseconds(300));
      return progress != 0;
    })) << which << app.err_so_far();
    std::optional<window_image> img;
    EXPECT_TRUE(wait_until([&] {
      img = capture(x(), plot);
      if (!img) return false;
      int lit = 0;
      for (int y = 30; y < img->height; ++y)
        for (int x = 0; x < img->width; x += 4) {
          const rgb c = img->at(x, y);
          lit += c.r > 200 || c.g > 200;
        }
      return lit > 20;
    })) << which;
    EXPECT_TRUE(app.running()) << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
    app.wait();
  }
}


// Scroll keys stop at the last page and at column 0; the first column is
// what the settings file keeps.
TEST_F(average_gui, scroll_keys_stay_within_the_columns) {
  temp_dir dir;
  const std::string path = tone_file(dir, 0.5);
  for (const auto& [keys, column] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"shift+End", "Right", "Right"}, 2048 - 1257},
           {{"Right", "Right", "Left", "Left", "Left", "Home"}, 0},
           {{"shift+End", "shift+Prior", "Left"}, 2048 - 1257 - 1257 < 0 ? 0 : 2048 - 1257 - 1257}}) {
    std::remove((home().path() + "/.kestrova/kestrova_rc").c_str());  // each start from the defaults
    auto app = start_kestrova({"-fftsize", "4096", "-average", path});
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    Window w = average_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    Window plot = plot_of(w);
    ASSERT_TRUE(wait_until([&] {
      auto g = geometry(x(), plot);
      return g && g->width == 1257;
    }));
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "100", "100"}));
    for (const std::string& k : keys) ASSERT_TRUE(key(display(), plot, k));
    // The keys are handled in order before the close request.
    ASSERT_TRUE(key(display(), plot, "alt+Up"));
    ASSERT_TRUE(title_is(w, "average   destination=1 Hz=1X dB=2X")) << window_name(x(), w).value_or("");
    ASSERT_TRUE(send_wm_delete(x(), main));
    app.wait();
    const std::string rc = read_file(home().path() + "/.kestrova/kestrova_rc");
    const std::string want = "average.zoom 1x2+" + std::to_string(column) + "+0";
    EXPECT_NE(("\n" + rc).find("\n" + want + "\n"), std::string::npos) << want << "\n" << rc;
  }
}


// In PSD units the readout gives the level in PSD, and the level ruler
// follows; in dB units it reads dB.
TEST_F(average_gui, readout_units_follow_psd_mode) {
  temp_dir dir;
  const std::string path = tone_file(dir, 0.5);
  for (const auto& [options, unit] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-psd", "-average", path}, "PSD"}, {{"-average", path}, "dB"}}) {
    std::remove((home().path() + "/.kestrova/kestrova_rc").c_str());
    auto app = start_kestrova(options);
    ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
    Window w = average_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    Window plot = plot_of(w);
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "100", "100"}));
    std::optional<window_image> img;
    std::optional<std::pair<int, int>> at;
    EXPECT_TRUE(wait_until([&] {
      img = capture(x(), plot);
      if (!img) return false;
      for (const char* font : {"6x13", "7x13", "fixed"}) {
        at = find_text(x(), *img, font, unit, 2, 8);
        if (at && at->first > img->width - 60) return true;
      }
      return false;
    })) << unit;
    ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
    app.wait();
  }
}

// One start per zoom (each test has its own HOME and settings).
void average_gui::check_zoom(const std::string& zoom, int width, const std::string& title) {
  temp_dir dir;
  const std::string path = tone_file(dir, 0.5);
  auto app = start_kestrova({"-fftsize", "4096", "-average", "-average.zoom", zoom, path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = average_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(title_is(w, title)) << window_name(x(), w).value_or("");
  auto g = geometry(x(), plot_of(w));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, width) << zoom;
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

TEST_F(average_gui, hz_zoom_4_of_2048_bins_shows_512_columns) {
  check_zoom("4x1+0+0", 512, "average   destination=1 Hz=4X dB=1X");
}

TEST_F(average_gui, hz_zoom_8_and_db_zoom_2) { check_zoom("8x2+0+0", 256, "average   destination=1 Hz=8X dB=2X"); }

// The zoom keys under a window manager, which grants the program's own
// resizes when it gets to them: after any sequence of keys both rulers are
// those of a fresh start at the same zooms, also after an expose.
struct zoom_keys_case {
  const char* name;
  std::vector<std::string> keys;  // pressed in the average window
  int hz, db;                     // the zooms they end at
};
void PrintTo(const zoom_keys_case& c, std::ostream* os) { *os << c.name; }

// The ruler strips beside a plot: the one right above it and the one right
// left of it, 23 pixels across.
struct ruler_strips {
  Window across = 0, down = 0;
};
ruler_strips strips_of(Display* d, Window shell, Window plot) {
  ruler_strips s;
  const auto p = geometry(d, plot);
  if (!p) return s;
  std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
    const window_geometry& g = n.geom;
    if (g.viewable && g.height == 23 && g.x == p->x && g.y == p->y - 23) s.across = n.id;
    if (g.viewable && g.width == 23 && g.x == p->x - 23 && g.y == p->y) s.down = n.id;
    for (const tree_node& c : n.children) walk(c);
  };
  walk(window_tree(d, shell));
  return s;
}

// The bevel's far edge is drawn in the plot background. A strip that the
// server has cleared (an expose, a resize) and the program has not painted
// yet is its bare background all along, so it counts as not drawn at all.
constexpr rgb plot_background{0, 0, 0};

// How far a strip is painted along its length: one past the last pixel of
// the bevel's far edge; beyond it lies the strip's bare background.
int drawn_length(const window_image& img, bool across) {
  const int length = across ? img.width : img.height;
  auto edge = [&](int i) { return across ? img.at(i, img.height - 1) : img.at(img.width - 1, i); };
  int last = -1;
  for (int i = 1; i < length; ++i)
    if (edge(i) == plot_background) last = i;
  return last + 1;
}

struct ruler_pictures {
  std::optional<window_image> across, down;
  bool operator==(const ruler_pictures& o) const {
    return across && down && o.across && o.down && across->width == o.across->width &&
           across->height == o.across->height && down->width == o.down->width && down->height == o.down->height &&
           differing_pixels(*across, *o.across) == 0 && differing_pixels(*down, *o.down) == 0;
  }
};

bool painted_whole(const ruler_pictures& r) {
  return r.across && r.down && drawn_length(*r.across, true) == r.across->width &&
         drawn_length(*r.down, false) == r.down->height;
}

std::string describe(const ruler_pictures& r) {
  if (!r.across || !r.down) return "no rulers";
  return "frequency ruler " + std::to_string(r.across->width) + " wide, drawn " +
         std::to_string(drawn_length(*r.across, true)) + "; level ruler " + std::to_string(r.down->height) +
         " high, drawn " + std::to_string(drawn_length(*r.down, false));
}

// Pixels that differ between two pairs of rulers of the same sizes.
std::string difference(const ruler_pictures& a, const ruler_pictures& b) {
  if (!a.across || !a.down || !b.across || !b.down || a.across->width != b.across->width ||
      a.down->height != b.down->height)
    return "rulers of other sizes";
  return std::to_string(differing_pixels(*a.across, *b.across)) + " pixels of the frequency ruler and " +
         std::to_string(differing_pixels(*a.down, *b.down)) + " of the level ruler differ";
}

// With VIEWS_DUMP set, both strips go to /tmp for a look after a failure.
void dump_rulers(const ruler_pictures& r, const std::string& name) {
  dump_if_asked(r.across, "/tmp/average_rulers_" + name + "_across.ppm");
  dump_if_asked(r.down, "/tmp/average_rulers_" + name + "_down.ppm");
}

// The rulers of one start: once settled, and after an expose of the screen.
struct ruler_run {
  ruler_pictures settled, exposed;
};

class average_wm_gui : public average_gui, public ::testing::WithParamInterface<zoom_keys_case> {
 protected:
  xvfb_options screen() const override {
    xvfb_options o;
    o.window_manager = true;
    return o;
  }
  // A key as the keyboard sends it, with the pointer in the plot.
  bool press(Window plot, const std::string& k) {
    return xdotool(display(), {"mousemove", "--window", window_id_text(plot), "40", "30", "key", k});
  }
  std::string title_for(int hz, int db, int destination = 1) {
    return "average   destination=" + std::to_string(destination) + " Hz=" + std::to_string(hz) +
           "X dB=" + std::to_string(db) + "X";
  }
  ruler_pictures rulers_of(Window shell, Window plot) {
    const ruler_strips s = strips_of(x(), shell, plot);
    if (s.across == 0 || s.down == 0) return {};
    return {capture(x(), s.across), capture(x(), s.down)};
  }
  // The pointer off every window of the program (no motion reaches the
  // plot on the way out): a screen corner outside the average window's frame.
  bool park_pointer(Window shell) {
    const auto f = geometry(x(), frame_of(x(), shell));
    const int right = server().options().width - 1, bottom = server().options().height - 1;
    const bool inside = f && right < f->x + f->width + 2 * f->border && bottom < f->y + f->height + 2 * f->border;
    return xdotool(display(), {"mousemove", std::to_string(right), std::to_string(inside ? 0 : bottom)});
  }
  // One start of the program: the average window focused, the file pasted,
  // the keys pressed (each one's zooms reached), the rulers' markers put at
  // a fixed place, the pointer parked. The rulers settled once `done` holds
  // for two looks in a row, then exposed once they are the settled ones
  // again; for each, the last look when that did not come within the
  // timeout.
  ruler_run run(const std::vector<std::string>& extra, const std::vector<std::string>& keys,
                     const std::function<bool(const ruler_pictures&)>& done);
};

ruler_run average_wm_gui::run(const std::vector<std::string>& extra, const std::vector<std::string>& keys,
                                   const std::function<bool(const ruler_pictures&)>& done) {
  std::remove((home().path() + "/.kestrova/kestrova_rc").c_str());  // each start from the defaults
  temp_dir dir;
  std::vector<std::string> args = {"-fftsize", "4096", "-geometry", "600x500+0+0", "-average"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(tone_file(dir, 0.5));
  auto app = start_kestrova(args);
  ruler_run out;
  Window main = 0;
  [&] {
    main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    const Window w = average_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"windowactivate", window_id_text(w)}));
    ASSERT_TRUE(wait_until([&] {
      const auto active = get_property(x(), DefaultRootWindow(x()), "_NET_ACTIVE_WINDOW");
      return active && !active->items.empty() && static_cast<Window>(active->items[0]) == w;
    }));
    const Window plot = plot_of(w);
    ASSERT_NE(plot, 0u);
    ASSERT_TRUE(wait_until([&] {
      if (!click(display(), plot, 40, 30, 2)) return false;
      const auto img = capture(x(), plot);
      return img && top_of_curve(*img).first >= 0;
    })) << app.err_so_far();
    // The zooms: those of "-average.zoom HxD+0+0" when given, then each key's step.
    int hz = 1, db = 1;
    if (!extra.empty()) {
      const std::string& z = extra.back();
      hz = std::stoi(z);
      db = std::stoi(z.substr(z.find('x') + 1));
    }
    constexpr int db_zooms[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};
    ASSERT_TRUE(title_is(w, title_for(hz, db))) << window_name(x(), w).value_or("");
    for (const std::string& k : keys) {
      ASSERT_TRUE(press(plot, k)) << k;
      const int* at = std::find(std::begin(db_zooms), std::end(db_zooms), db);
      if (k == "alt+Right") hz = std::min(64, 2 * hz);
      if (k == "alt+Left") hz = std::max(1, hz / 2);
      if (k == "alt+Up" && at + 1 != std::end(db_zooms)) db = at[1];
      if (k == "alt+Down" && at != std::begin(db_zooms)) db = at[-1];
      ASSERT_TRUE(title_is(w, title_for(hz, db))) << k << ": " << window_name(x(), w).value_or("");
    }
    // The rulers' markers to column 39 and row 30 (the pointer from (41, 31)
    // back to (40, 30)); the motion is handled before the keys after it.
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "41", "31"}));
    ASSERT_TRUE(press(plot, "F2"));
    ASSERT_TRUE(title_is(w, title_for(hz, db, 2))) << window_name(x(), w).value_or("");
    ASSERT_TRUE(press(plot, "F1"));
    ASSERT_TRUE(title_is(w, title_for(hz, db))) << window_name(x(), w).value_or("");
    ASSERT_TRUE(park_pointer(w));
    if (!wait_until([&] {
          const ruler_pictures a = rulers_of(w, plot);
          sync(x());
          out.settled = rulers_of(w, plot);
          return a == out.settled && done(out.settled);
        }))
      return;
    // The server clears the strips at once; the program's repaint comes
    // when it gets to the exposes. Until then the strips are bare.
    ASSERT_TRUE(expose_screen(x()));
    wait_until([&] {
      out.exposed = rulers_of(w, plot);
      return out.exposed == out.settled;
    });
  }();
  if (main != 0) {
    EXPECT_TRUE(send_wm_delete(x(), main));
  }
  app.wait();
  return out;
}

TEST_P(average_wm_gui, rulers_after_zoom_keys_equal_a_fresh_start) {
  const zoom_keys_case& c = GetParam();
  // A fresh start: rulers painted over their whole length.
  const ruler_run fresh =
      run({"-average.zoom", std::to_string(c.hz) + "x" + std::to_string(c.db) + "+0+0"}, {}, painted_whole);
  dump_rulers(fresh.settled, std::string(c.name) + "_fresh");
  ASSERT_TRUE(painted_whole(fresh.settled)) << describe(fresh.settled);
  EXPECT_TRUE(fresh.exposed == fresh.settled)
      << "fresh start, after an expose: " << describe(fresh.exposed) << "; " << difference(fresh.exposed, fresh.settled);
  const ruler_run keyed = run({}, c.keys, [&](const ruler_pictures& r) { return r == fresh.settled; });
  dump_rulers(keyed.settled, std::string(c.name) + "_keyed");
  ASSERT_TRUE(keyed.settled == fresh.settled) << "after the keys: " << describe(keyed.settled) << "; "
                                              << difference(keyed.settled, fresh.settled)
                                              << "\nfresh start: " << describe(fresh.settled);
  EXPECT_TRUE(keyed.exposed == keyed.settled)
      << "after the keys and an expose: " << describe(keyed.exposed) << "; " << difference(keyed.exposed, keyed.settled);
}

INSTANTIATE_TEST_SUITE_P(
    sequences, average_wm_gui,
    ::testing::Values(
        zoom_keys_case{"hz_4x_db_in_and_out_then_2x", {"alt+Right", "alt+Right", "alt+Up", "alt+Down", "alt+Left"}, 2, 1},
        zoom_keys_case{"the_same_then_1x", {"alt+Right", "alt+Right", "alt+Up", "alt+Down", "alt+Left", "alt+Left"}, 1, 1},
        zoom_keys_case{"hz_change_with_the_level_bar", {"alt+Right", "alt+Up", "alt+Right", "alt+Left"}, 2, 2},
        zoom_keys_case{"hz_8x_db_in_and_out_then_2x",
                       {"alt+Right", "alt+Right", "alt+Right", "alt+Up", "alt+Down", "alt+Left", "alt+Left"}, 2, 1},
        zoom_keys_case{"back_to_1x_with_the_level_bar", {"alt+Right", "alt+Up", "alt+Left"}, 1, 2},
        zoom_keys_case{"level_bar_at_1x_and_away", {"alt+Up", "alt+Up", "alt+Down", "alt+Down"}, 1, 1}),
    [](const ::testing::TestParamInfo<zoom_keys_case>& info) { return std::string(info.param.name); });

TEST_F(average_gui, live_collecting_auto_saves_each_period) {
  temp_dir dir;
  const std::string saves = dir.file("saves");
  ASSERT_TRUE(dir.write("saves/.keep", ""));
  // Twelve seconds: one ten-second period (4083 transforms) and some.
  const std::string in = tone_stream(44100L * 12, 990.52734375, 44100.0, 16384.0);
  auto app = start_kestrova({"-stdin", "-samplerate", "44100", "-average", "-average.autosave", "-average.duration",
                             "10", "-file.average.directory", saves},
                            {}, in);
  ASSERT_TRUE(app.started()) << app.start_error();
  Window w = average_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    return window_name(x(), w).value_or("").rfind("average  COLLECTING destination=1", 0) == 0;
  })) << window_name(x(), w).value_or("");
  // The window follows the lines as they come: the F1 curve, peaked at the tone.
  Window plot = plot_of(w);
  ASSERT_NE(plot, 0u);
  std::pair<int, int> top{-1, -1};
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), plot);
    return img && (top = top_of_curve(*img)).first >= 0;
  })) << app.err_so_far();
  EXPECT_NEAR(top.first, 46, 1);
  std::vector<std::string> names;
  ASSERT_TRUE(wait_until([&] {
    names = visible_files(saves);
    return !names.empty();
  }, std::chrono::seconds(60))) << app.err_so_far();
  // Written beside under a hidden name and renamed: only whole files show.
  ASSERT_EQ(names.size(), 1u) << names[0];
  const std::regex name(R"(average_\d{4}:\d\d:\d\d-\d\d:\d\d:\d\d\.\d{6}\.txt)");
  ASSERT_TRUE(std::regex_match(names[0], name)) << names[0];
  std::ifstream file(saves + "/" + names[0]);
  std::vector<std::pair<double, double>> pairs;
  std::string line;
  int lines = 0;
  while (std::getline(file, line)) {
    ++lines;
    double f = 0, v = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf", &f, &v), 2) << line;
    pairs.emplace_back(f, v);
    if (lines == 47) {
      EXPECT_EQ(line.rfind("990.527344 ", 0), 0u) << line;
    }
  }
  ASSERT_EQ(lines, 1024);
  EXPECT_NEAR(pairs[46].second, -6.02, 0.05);
  for (const auto& p : pairs) EXPECT_LE(p.second, pairs[46].second) << p.first;
  EXPECT_EQ(app.err_so_far().find("ERROR"), std::string::npos) << app.err_so_far();
  app.stop();
}

// Level (dB) of the saved line nearest hz in a saved text spectrum.
double saved_level(const std::string& text, double hz) {
  std::istringstream in(text);
  double f = 0, v = 0, best = 1e9, level = -1e9;
  while (in >> f >> v)
    if (std::fabs(f - hz) < best) {
      best = std::fabs(f - hz);
      level = v;
    }
  return level;
}

// "-average.decay" given at start turns the saved bank into a decaying mean,
// as the menu's toggle does: 10 s of 3 kHz then 12 s of 6 kHz, saved at the
// end of a 15 s period. A plain sum holds each tone by its share of the
// period (10/15 and 5/15 of its power); the decaying mean has forgotten 3 kHz.
TEST_F(average_gui, decay_option_makes_the_bank_a_decaying_mean) {
  const double rate = 48000, amplitude = 16384;
  const std::string in = tone_stream(48000L * 10, 3000, rate, amplitude) + tone_stream(48000L * 12, 6000, rate, amplitude);
  const double level = 20 * std::log10(amplitude / 32768.0);
  const struct {
    bool decay;
    double low3, high3, low6, high6;
  } cases[] = {
      {false, level + 10 * std::log10(10.0 / 15) - 0.1, level + 10 * std::log10(10.0 / 15) + 0.1,
       level + 10 * std::log10(5.0 / 15) - 0.1, level + 10 * std::log10(5.0 / 15) + 0.1},
      {true, -200, level - 20, level - 0.3, level + 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decay ? "with -average.decay" : "without");
    temp_dir dir;
    const std::string saves = dir.file("saves");
    ASSERT_TRUE(dir.write("saves/.keep", ""));
    std::vector<std::string> args = {"-stdin", "-samplerate", "48000", "-fftsize", "1024", "-average",
                                     "-average.autosave", "-average.duration", "15", "-average.timer", "1",
                                     "-file.average.directory", saves};
    if (c.decay) args.push_back("-average.decay");
    auto app = start_kestrova(args, {}, in);
    ASSERT_TRUE(app.started()) << app.start_error();
    std::vector<std::string> names;
    ASSERT_TRUE(wait_until([&] { return !(names = visible_files(saves)).empty(); }, std::chrono::seconds(90)))
        << app.err_so_far();
    const std::string text = read_file(saves + "/" + names[0]);
    app.stop();
    const double at3 = saved_level(text, 3000), at6 = saved_level(text, 6000);
    EXPECT_GE(at3, c.low3);
    EXPECT_LE(at3, c.high3);
    EXPECT_GE(at6, c.low6);
    EXPECT_LE(at6, c.high6);
  }
}

// Bank curves are drawn in their banks' own colours: where a curve crosses
// a grid line and where F2's curve lies over F1's, the pixel is the upper
// curve's colour, never a mix of the two (F12 is drawn last, on top).
TEST_F(average_gui, bank_curves_keep_their_colours_where_they_cross) {
  temp_dir dir;
  const std::string path = tone_file(dir);
  auto app = start_kestrova({"-average", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = average_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window plot = plot_of(w);
  ASSERT_NE(plot, 0u);
  constexpr rgb f2{0x41, 0xef, 0x00};
  constexpr rgb mixed{0xf7, 0xef, 0x30};  // F1 | F2
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    img = capture(x(), plot);
    return img && img->count(f1) > 1000;
  })) << app.err_so_far();
  // The curve crosses every vertical grid line: those pixels are F1's.
  EXPECT_EQ(img->count(f1_on_grid), 0);
  // The same paste into F2: its curve lies over F1's everywhere.
  ASSERT_TRUE(key(display(), plot, "F2"));
  EXPECT_TRUE(title_is(w, "average   destination=2 Hz=1X dB=1X")) << window_name(x(), w).value_or("");
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 300, 200, 2);
    img = capture(x(), plot);
    return img && img->count(f2) > 1000;
  })) << app.err_so_far();
  EXPECT_EQ(img->count(mixed), 0);
  EXPECT_EQ(img->count(f1_on_grid), 0);
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

// The settings of both windows written at quit and read back at the next
// start, millisecond durations included.
TEST_F(average_gui, settings_round_trip) {
  temp_dir dir;
  const std::string path = tone_file(dir, 0.5);
  {
    auto app = start_kestrova({"-average", "-average.zoom", "2x1+0+0", "-average.timer", "3", "-average.last_bank",
                               "4", "-average.duration", "-25", "-average.decay", "-histogram", "-histogram.decay",
                               "-50", "-histogram.zoom", "8x2+0+0", path});
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    Window w = average_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_NE(wait_for_window(x(), {"^histogram ", "", true}), 0u) << app.err_so_far();
    // The dB zoom changed by its key: 1X to 2X.
    ASSERT_TRUE(key(display(), plot_of(w), "alt+Up"));
    ASSERT_TRUE(title_is(w, "average   destination=1 Hz=2X dB=2X")) << window_name(x(), w).value_or("");
    ASSERT_TRUE(send_wm_delete(x(), main));
    const auto& r = app.wait();
    EXPECT_EQ(r.err.find("ERROR, "), std::string::npos) << r.err;
  }
  const std::string rc = read_file(home().path() + "/.kestrova/kestrova_rc");
  for (const char* line : {"average.timer 3", "average.last_bank 4", "average.duration -25", "average.decay",
                           "histogram.decay -50", "average.zoom 2x2+0+0", "histogram.zoom 8x2+0+0"})
    EXPECT_NE(("\n" + rc).find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << rc;
  // The next start reads them back without complaint.
  auto again = start_kestrova({path});
  Window w = average_window();
  ASSERT_NE(w, 0u) << again.err_so_far();
  EXPECT_TRUE(title_is(w, "average   destination=1 Hz=2X dB=2X")) << window_name(x(), w).value_or("");
  EXPECT_EQ(again.err_so_far().find("ERROR, "), std::string::npos) << again.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  again.wait();
}

}  // namespace
