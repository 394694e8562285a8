// Each spectrogram row shows the transform that ends at that row's time,
// whatever slide the file's fit chose: through the real program, files of
// a tone with single full-scale samples at known places, over window
// heights, file lengths and transform sizes from the smallest slide to the
// largest (the transform's own length). The "cursor time" and "primary dB"
// windows read the row under the pointer, as a user reads them:
// - every row an impulse lights ends within one transform after it;
// - the first and the last row with the file end on the file, at least a
//   transform in (a whole transform on its samples), and read the tone's
//   level as numpy reads the transform that ends at the row's time; the
//   rows beside them are background ("---- dB").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/glyph_text.h"
#include "support/testkit.h"
#include "support/time_ruler.h"
#include "support/tone_picture.h"

using namespace testkit;
using tone_picture::level;

namespace {

constexpr int rate = 8000;
constexpr int tone_hz = 1000;

// The text of a one-row measurement window drawn in 6x13 (font size 10):
// the cells from its 2-pixel margin, at the height where every one reads
// as a glyph; nullopt while no row reads whole.
std::optional<std::string> readout_text(Display* d, Window area, const glyph_font& font, int cells = 15) {
  const auto img = capture(d, area);
  if (!img) return std::nullopt;
  for (int top = 0; top + font.height <= img->height; ++top) {
    const std::string text = read_cells(*img, font, 2, top, cells);
    if (text.find('?') == std::string::npos && text.find_first_not_of(' ') != std::string::npos) return text;
  }
  return std::nullopt;
}

// Microseconds of day of a "hh:mm:ss.uuuuuu" text, or -1.
long long microseconds_of_day(const std::string& text) {
  int h = 0, m = 0, s = 0, u = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &u) != 4) return -1;
  return ((h * 60LL + m) * 60 + s) * 1000000 + u;
}

// Samples of a "cursor time" text (hours, minutes, seconds), or -1.
long long samples_of(const std::string& text) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return -1;
  return std::llround((h * 3600.0 + m * 60.0 + s) * rate);
}

struct grid_case {
  int size;              // transform size
  const char* geometry;  // -spectro.geometry
  long long frames;      // the file's length at 8 kHz
  int zoom_out = 0;      // time zoom steps out (Alt+Down) after the load
  int zoom_in = 0;       // steps in (Alt+Up), "fractional zooming" on
  bool save = false;     // select the rows with the file and save them
};

// The 16-bit samples of a whole WAVE file written by the program (its
// 44-byte header), or none while it is not complete.
std::vector<int16_t> wave_samples(const std::string& path) {
  const std::string b = read_file(path);
  if (b.size() < 44) return {};
  const unsigned long size = static_cast<unsigned char>(b[40]) | static_cast<unsigned char>(b[41]) << 8 |
                             static_cast<unsigned char>(b[42]) << 16 |
                             static_cast<unsigned long>(static_cast<unsigned char>(b[43])) << 24;
  if (b.size() != 44 + size) return {};
  std::vector<int16_t> v(size / 2);
  std::memcpy(v.data(), b.data() + 44, v.size() * 2);
  return v;
}

// Childless windows much wider than high (the zoom control's scales' bars),
// and the viewable childless windows, under node.
void scale_bars(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    if (node.geom.width > 3 * node.geom.height && node.geom.height >= 8) out.push_back(node);
    return;
  }
  for (const auto& c : node.children) scale_bars(c, out);
}
void leaves(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    if (node.geom.viewable) out.push_back(node);
    return;
  }
  for (const auto& c : node.children) leaves(c, out);
}

// What one row reads.
struct row_reading {
  int y = 0;
  std::string time, db;
  long long end = -1;  // the transform's end in the file's samples
};

class row_times_gui : public gui_test {
 protected:
  // The timeout only keeps a hung python3 from holding the test: on 2 loaded
  // cores its import of numpy and scipy alone took over the default 20 s.
  static constexpr std::chrono::milliseconds numpy_timeout = std::chrono::seconds(120);
  // A tone at a quarter of full scale (-12.04 dB) with full-scale samples
  // (30000) at `impulses`.
  std::string make_file(const grid_case& c, const std::vector<long long>& impulses) {
    const std::string path = files_.file("tone" + std::to_string(++made_) + ".wav");
    std::string list;
    for (long long i : impulses) list += std::to_string(i) + ",";
    const std::string program =
        "import sys, wave, numpy as np; n = int(sys.argv[2]); t = np.arange(n); "
        "x = np.round(8192 * np.sin(2 * np.pi * " + std::to_string(tone_hz) + " * t / " + std::to_string(rate) +
        ")).astype(np.int16); x[[" + list + "]] = 30000; "
        "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(" +
        std::to_string(rate) + "); w.writeframes(x.tobytes()); w.close()";
    const auto made =
        run_process({"/usr/bin/python3", "-c", program, path, std::to_string(c.frames)}, {}, numpy_timeout);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return path;
  }

  // numpy's "primary dB" of the transform of n points (Hanning window) that
  // ends `end` samples into the file.
  double numpy_db(const std::string& path, int n, long long end) {
    const std::string program =
        "import sys; sys.path.insert(0, sys.argv[1]); import measure_reference as m, numpy as np, "
        "scipy.io.wavfile as wf; fs, x = wf.read(sys.argv[2]); t = int(sys.argv[3]); n = int(sys.argv[4]); "
        "w = m.window(3, n); p = np.abs(np.fft.rfft(x[t - n:t].astype(float) * w)) ** 2; k = int(np.argmax(p)); "
        "print('%.9f' % (10 * np.log10(p[k] / (32767 * w.sum() / 2) ** 2)))";
    const std::string scripts = test_source_file("analysis/measure_reference.py");
    const auto made = run_process({"/usr/bin/python3", "-c", program, scripts.substr(0, scripts.rfind('/')), path,
                                   std::to_string(end), std::to_string(n)},
                                  {}, numpy_timeout);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return std::atof(made.out.c_str());
  }

  // "fractional zooming" on in the zoom control, then steps in with the
  // keys, the pointer in the picture: true once the title says 1/2^steps X.
  bool zoom_in(Window main, Window area, int steps) {
    std::vector<Window> found;
    if (!wait_until([&] { return !(found = find_windows(x(), {"^zoom control$", "", true})).empty(); })) return false;
    // The control's column: two scales, the two checks, a separator and
    // the OK row; the checks share the space between the second scale and
    // the separator, "fractional zooming" the lower.
    std::vector<tree_node> bars, all;
    if (!wait_until([&] {
          bars.clear();
          all.clear();
          scale_bars(window_tree(x(), found[0]), bars);
          leaves(window_tree(x(), found[0]), all);
          return bars.size() >= 2 && all.size() >= 3;
        }))
      return false;
    auto by_y = [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; };
    std::sort(bars.begin(), bars.end(), by_y);
    int separator = -1;
    for (const tree_node& n : all)
      if (n.geom.height <= 3 && n.geom.y > bars[1].geom.y) separator = n.geom.y;
    if (separator < 0) return false;
    const int top = bars[1].geom.y + bars[1].geom.height;
    // The tree's places are on the root; the click's on the window.
    const auto shell = geometry(x(), found[0]);
    if (!shell || !click(display(), found[0], 20, top + 3 * (separator - top) / 4 - shell->y, 1)) return false;
    // The pointer on the newest rows: the zoom keeps the file's end in view.
    const auto g = geometry(x(), area);
    if (!g || !xdotool(display(), {"mousemove", "--window", window_id_text(area), "5", std::to_string(g->height - 112)}))
      return false;
    for (int step = 1; step <= steps; ++step) {
      if (!xdotool(display(), {"key", "alt+Up"})) return false;
      const std::string zoom = "1/" + std::to_string(1 << step) + "X";
      if (!wait_until([&] {
            const std::string title = window_name(x(), main).value_or("");
            return title.find("timebase=" + zoom) != std::string::npos ||
                   (title.size() > zoom.size() && title.compare(title.size() - zoom.size(), zoom.size(), zoom) == 0);
          }))
        return false;
    }
    return true;
  }

  // A drag from the first row with the file to the last, saved ("save
  // selection as ..."): the samples between the two rows' times, as the
  // file holds them (its impulses say where they lie in it).
  void save_rows(Window main, Window area, const row_reading& first, const row_reading& last,
                 const std::vector<long long>& impulses) {
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "5", std::to_string(first.y),
                                    "mousedown", "1", "mousemove", "--window", window_id_text(area), "5",
                                    std::to_string(last.y), "mouseup", "1"}));
    ASSERT_TRUE(key(display(), main, "alt+s"));
    const Window dialog = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
    ASSERT_NE(dialog, 0u);
    const std::string path = files_.file("saved" + std::to_string(made_) + ".wav");
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, path));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    std::vector<int16_t> saved;
    ASSERT_TRUE(wait_until([&] { return !(saved = wave_samples(path)).empty(); })) << read_file(path).size();
    // Where the saved samples start in the file: the first impulse in them.
    long long start = -1;
    for (size_t i = 0; i < saved.size() && start < 0; ++i)
      if (saved[i] == 30000)
        for (long long imp : impulses)
          if (imp >= static_cast<long long>(i) && start < 0) start = imp - static_cast<long long>(i);
    ASSERT_GE(start, 0) << "no impulse in the saved samples";
    const long long end = start + static_cast<long long>(saved.size());
    std::printf("  saved samples %lld .. %lld of the file; the rows read %lld .. %lld\n", start, end, first.end,
                last.end);
    EXPECT_NEAR(start, first.end, 1) << "the selection's start is not the first row's time " << first.time;
    EXPECT_NEAR(end, last.end, 1) << "the selection's end is not the last row's time " << last.time;
  }

  // The case through the program; prints its line of the table.
  void check(const grid_case& c) {
    const std::string what = std::to_string(c.size) + " points, " + c.geometry + ", " +
                             std::to_string(c.frames / rate) + " s";
    SCOPED_TRACE(what);
    // Impulses at a quarter, half and three quarters in, and one a few
    // transforms before the end.
    const std::vector<long long> impulses = {c.frames / 4 + 3, c.frames / 2 + 1, 3 * c.frames / 4 + 2,
                                             c.frames - 3 * c.size - 5};
    const std::string path = make_file(c, impulses);
    const glyph_font font = load_glyph_font(x(), "6x13");
    ASSERT_FALSE(font.glyphs.empty());
    // A HOME of its own: the settings an earlier start wrote at its end
    // would outrank the geometry asked for.
    const std::string home = files_.file("home" + std::to_string(made_));
    ASSERT_TRUE(files_.write("home" + std::to_string(made_) + "/.keep", ""));
    std::vector<std::string> args = {"-debug", "-fftsize", std::to_string(c.size), "-windowing.type", "3",
                               "-spectro.geometry", c.geometry, "-measurements.font_size", "10",
                               "-measurement.cursor_time", "-measurement.cursor_time.geometry", "+1000+0",
                               "-measurement.primary_dB", "-measurement.primary_dB.geometry", "+1000+60"};
    if (c.zoom_in > 0) args.insert(args.end(), {"-zoomcontrol", "-zoomcontrol.geometry", "+1000+200"});
    args.push_back(path);
    auto app = start_kestrova(args, env_changes{}.put("HOME", home));
    // A window too narrow for the whole title shows "k <F1> ...".
    const Window main = wait_for_window(x(), {"^k(estrova)? ", "", true});
    ASSERT_NE(main, 0u) << app.err_so_far();
    const std::string loaded = "read_audio_samples frames=" + std::to_string(c.frames) + " of " +
                               std::to_string(c.frames);
    const Window area = tone_picture::settled_area_after_load(x(), main, app, loaded);
    ASSERT_NE(area, 0u) << app.err_so_far();
    Window time_area = 0, db_area = 0;
    for (auto [title, out] : {std::pair{"cursor time", &time_area}, std::pair{"primary dB", &db_area}}) {
      const Window w = wait_for_window(x(), {std::string("^") + title, "", true});
      ASSERT_NE(w, 0u) << title << "\n" << app.err_so_far();
      *out = tone_picture::drawing_area_of(x(), w);
      ASSERT_NE(*out, 0u) << title;
    }
    // The time zoom, stepped out from 1X with the keys, the pointer in the
    // picture: the title says the zoom (the picture is read once it stands
    // still).
    if (c.zoom_out > 0) {
      ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "5", "5"}));
      for (int step = 1; step <= c.zoom_out; ++step) {
        ASSERT_TRUE(key(display(), area, "alt+Down"));
        const std::string zoom = "timebase=" + std::to_string(step + 1) + "X";
        // A narrow window's title ends with the zoom alone ("k <F1> 1X 2X").
        const std::string narrow = " " + std::to_string(step + 1) + "X";
        ASSERT_TRUE(wait_until([&] {
          const std::string title = window_name(x(), main).value_or("");
          return title.find(zoom) != std::string::npos ||
                 (title.size() > narrow.size() && title.compare(title.size() - narrow.size(), narrow.size(), narrow) == 0);
        })) << window_name(x(), main).value_or("") << app.err_so_far();
      }
    }
    if (c.zoom_in > 0) {
      ASSERT_TRUE(zoom_in(main, area, c.zoom_in)) << window_name(x(), main).value_or("") << app.err_so_far();
    }
    const std::string err = app.err_so_far();
    const size_t at = err.rfind("slide_size=");
    ASSERT_NE(at, std::string::npos) << err;
    const int slide = std::atoi(err.c_str() + at + 11);

    // The picture with the pointer off it; the spectrogram's rows lie above
    // the 108 rows of the spectrum panel.
    ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1010"}));
    const auto img = steady_picture(x(), area);
    ASSERT_TRUE(img);
    const int rows = img->height - 108;
    ASSERT_GT(rows, 100);
    // The time ruler beside the picture, read as a user reads it: the line
    // through its labels.
    const std::vector<Window> rulers = windows_of_size(window_tree(x(), main), 23, img->height);
    ASSERT_EQ(rulers.size(), 1u);
    const auto ruler = steady_picture(x(), rulers[0]);
    ASSERT_TRUE(ruler);
    ruler_reading labels = read_time_ruler(load_glyph_font(x(), "5x7", "O123456789ms-"), *ruler, false);
    std::erase_if(labels.labels, [&](const time_label& l) { return l.pixel >= labels.unit_at; });
    const time_axis axis = fit(labels.labels);
    ASSERT_TRUE(axis.valid) << labels.labels.size() << " labels";
    // The tone's column: the one brightest over all rows.
    int tone = 0;
    long long brightest = -1;
    for (int col = 0; col < img->width; ++col) {
      long long sum = 0;
      for (int y = 0; y < rows; ++y) sum += level(img->at(col, y));
      if (sum > brightest) {
        brightest = sum;
        tone = col;
      }
    }
    // Rows with the file: the tone's column bright. Rows an impulse lights:
    // bright across, away from the tone's skirt.
    // The cursor's row, where the pointer was for the zoom keys, is a line
    // that turns the red of every pixel on (the palette has none): it
    // stands for what its neighbours show.
    auto cursor_line = [&](int y) {
      int red = 0;
      for (int col = 0; col < img->width; ++col) red += img->at(col, y).r >= 100 ? 1 : 0;
      return red * 10 >= img->width * 9;
    };
    auto tone_at = [&](int y) { return level(img->at(tone, y)) >= 128; };
    std::vector<int> data_rows, lit_rows;
    for (int y = 0; y < rows; ++y) {
      if (cursor_line(y)) {
        if (y > 0 && y + 1 < rows && tone_at(y - 1) && tone_at(y + 1)) data_rows.push_back(y);
        continue;
      }
      if (tone_at(y)) data_rows.push_back(y);
      int bright = 0, counted = 0;
      for (int col = 0; col < img->width; ++col) {
        if (std::abs(col - tone) < 30) continue;
        ++counted;
        bright += level(img->at(col, y)) >= 64 ? 1 : 0;
      }
      if (bright * 2 > counted) lit_rows.push_back(y);
    }
    ASSERT_GE(data_rows.size(), 10u);
    ASSERT_FALSE(lit_rows.empty());
    const int first = data_rows.front(), last = data_rows.back();
    ASSERT_EQ(static_cast<int>(data_rows.size()), last - first + 1) << "rows with the file in one run";

    // The lit rows read are the ends of each run of them, where a row a
    // slide off would show; each row of interest is read in order down the
    // picture, so every reading differs from the one before it.
    std::vector<int> ends;
    for (size_t i = 0; i < lit_rows.size(); ++i)
      if (i == 0 || i + 1 == lit_rows.size() || lit_rows[i - 1] != lit_rows[i] - 1 ||
          lit_rows[i + 1] != lit_rows[i] + 1)
        ends.push_back(lit_rows[i]);
    lit_rows = ends;
    std::vector<int> ys = lit_rows;
    for (int y : {first - 1, first, last, last + 1})
      if (y >= 0 && y < rows) ys.push_back(y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<row_reading> readings;
    // What the time shows before the first move: the load's cursor row.
    std::string before;
    ASSERT_TRUE(wait_until([&] {
      const auto t = readout_text(x(), time_area, font);
      if (t) before = *t;
      return t.has_value();
    }));
    for (int y : ys) {
      row_reading r;
      r.y = y;
      ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "5", std::to_string(y)}));
      const bool read = wait_until([&] {
        const auto t = readout_text(x(), time_area, font);
        const auto d = readout_text(x(), db_area, font);
        if (!t || !d || *t == before) return false;
        // Both again, unchanged: the pair belongs to one row.
        const auto t2 = readout_text(x(), time_area, font);
        const auto d2 = readout_text(x(), db_area, font);
        if (t2 != t || d2 != d) return false;
        r.time = *t;
        r.db = *d;
        return true;
      });
      ASSERT_TRUE(read) << "row " << y << ": " << r.time << app.err_so_far();
      before = r.time;
      r.end = samples_of(r.time);
      readings.push_back(r);
    }
    auto reading_of = [&](int y) -> const row_reading& {
      return *std::find_if(readings.begin(), readings.end(), [&](const row_reading& r) { return r.y == y; });
    };

    // Every lit row's transform holds an impulse: it ends after it, within
    // one transform.
    // The ruler's labels in ms. Where the hatching after the history's
    // samples reaches the unit's "m", the unit reads as "s": the rows'
    // spacing, a slide at the zoom, tells which it is.
    const double row_ms = (c.zoom_in > 0 ? slide / static_cast<double>(1 << c.zoom_in) : slide * (c.zoom_out + 1.0)) *
                          1000.0 / rate;
    const double scale = std::fabs(axis.per_pixel) > 100.0 * row_ms ? 1e-3 : 1.0;
    auto ruler_ms = [&](int y) { return axis.ms(y) * scale; };
    std::vector<bool> seen(impulses.size(), false);
    std::string lit_text;
    for (int y : lit_rows) {
      const row_reading& r = reading_of(y);
      bool holds = false;
      for (size_t k = 0; k < impulses.size(); ++k)
        if (r.end > impulses[k] && r.end <= impulses[k] + c.size) holds = seen[k] = true;
      lit_text += std::to_string(r.end * 1000.0 / rate).substr(0, 9) + " ";
      // The ruler names the row's time too, within a row.
      EXPECT_NEAR(ruler_ms(y), r.end * 1000.0 / rate, std::max(1.5 * row_ms, 1.0))
          << "row " << y << ": the time ruler and the readout differ";
      EXPECT_TRUE(holds) << "row " << y << " lit, its transform ends at " << r.time << " (" << r.end
                         << " samples), no impulse in the transform before it";
    }
    EXPECT_TRUE(seen.back()) << "the impulse before the end lights no row";
    // The rows with the file end on it, a whole transform in; those beside
    // them are background.
    const row_reading& f = reading_of(first);
    const row_reading& l = reading_of(last);
    EXPECT_GE(f.end, c.size) << "the first row with the file reads " << f.time;
    EXPECT_LE(l.end, c.frames) << "the last row with the file reads " << l.time;
    EXPECT_GE(l.end, c.size);
    for (int y : {first - 1, last + 1})
      if (y >= 0 && y < rows) EXPECT_EQ(reading_of(y).db, "       ---- dB ") << "row " << y;
    double last_db = std::nan(""), reference = std::nan("");
    if (l.end >= c.size && l.end <= c.frames) {
      last_db = std::atof(l.db.c_str());
      reference = numpy_db(path, c.size, l.end);
      EXPECT_NEAR(last_db, reference, 0.01) << "the last row with the file: " << l.db;
      EXPECT_NEAR(std::atof(f.db.c_str()), numpy_db(path, c.size, f.end), 0.01) << "the first row: " << f.db;
    }
    if (c.save) save_rows(main, area, f, l, impulses);
    std::printf("%5d %-14s %3lld s  %s %4d rows  slide %5d | lit rows end (ms): %s| last data row %s = %8.3f dB (numpy %8.3f)\n",
                c.size, c.geometry, c.frames / rate,
                (c.zoom_in > 0 ? "1/" + std::to_string(1 << c.zoom_in) + "X" : std::to_string(c.zoom_out + 1) + "X").c_str(),
                rows, slide, lit_text.c_str(), l.time.c_str(),
                std::atof(l.db.c_str()), reference);
    close_main_window(app, main);
  }

 private:
  temp_dir files_;
  int made_ = 0;
};

// One file a test: each case loads a file and reads its rows one by one,
// which on a loaded machine takes most of a test's time.
struct named_grid_case {
  const char* name;
  grid_case c;
};

void PrintTo(const named_grid_case& c, std::ostream* os) { *os << c.name; }

class row_times_case_gui : public row_times_gui, public ::testing::WithParamInterface<named_grid_case> {};

TEST_P(row_times_case_gui, lit_rows_hold_their_impulses_and_file_ends_are_whole) { check(GetParam().c); }

std::string case_name(const ::testing::TestParamInfo<named_grid_case>& info) { return info.param.name; }

// The slides users met (998, 1490 and 1020 samples of 2048-point
// transforms), and others between.
INSTANTIATE_TEST_SUITE_P(fitted_slides, row_times_case_gui,
                         ::testing::Values(named_grid_case{"slide_998", {2048, "800x450+0+0", 40 * rate}},
                                           named_grid_case{"slide_1490_saved",
                                                           {2048, "800x450+0+0", 60 * rate, 0, 0, true}},
                                           named_grid_case{"slide_1020", {2048, "800x600+0+0", 60 * rate}},
                                           named_grid_case{"slide_99", {1024, "800x700+0+0", 7 * rate}}),
                         case_name);

// The smallest slides (short files in tall windows) and the largest, the
// transform's own length (files the rows hold at one line per transform).
INSTANTIATE_TEST_SUITE_P(
    smallest_and_largest_slides, row_times_case_gui,
    ::testing::Values(named_grid_case{"slide_14", {2048, "800x1000+0+0", rate}},
                      named_grid_case{"slide_22", {512, "800x900+0+0", 2 * rate}},
                      // 342 rows: 342 transforms hold the file and a
                      // transform of zeros each side, less 100 samples.
                      named_grid_case{"slide_256", {256, "800x450+0+0", 342 * 256 - 2 * 256 - 100}},
                      // Longer than the rows hold at one line per transform:
                      // the history takes its lines from the budget, and the
                      // view opens on the end.
                      named_grid_case{"longer_than_the_view", {256, "800x450+0+0", 20 * rate}}),
    case_name);

// Time zooms: 2 and 3 lines a row, at the file's end; 2 and 4 rows a line,
// the rows between a line's taking the places between its slides.
INSTANTIATE_TEST_SUITE_P(time_zooms, row_times_case_gui,
                         ::testing::Values(named_grid_case{"two_lines_a_row", {256, "800x450+0+0", 20 * rate, 1}},
                                           named_grid_case{"three_lines_a_row", {1024, "800x450+0+0", 60 * rate, 2}},
                                           named_grid_case{"two_rows_a_line", {2048, "800x450+0+0", 40 * rate, 0, 1}},
                                           named_grid_case{"four_rows_a_line", {512, "800x900+0+0", 2 * rate, 0, 2}}),
                         case_name);

}  // namespace

namespace {

// Paused live input: a stream on standard input of silence with single
// full-scale samples at known places, paused by the Pause key once the
// program holds it all. "cursor time" on the reversed time axis counts from
// the first sample of the stream; on the plain axis it is the row's age
// before the newest sample held. Either way every row an impulse lights shows a
// transform that holds it: it ends after the impulse, within one transform.
// "UTC time" names the same end, from the epoch the pause anchored.
struct live_case {
  int size, slide;
  bool reversed;
};

class live_row_times_gui : public gui_test {
 protected:
  void check(const live_case& c) {
    const std::string what = std::to_string(c.size) + " points, slide " + std::to_string(c.slide) +
                             (c.reversed ? ", reversed axis" : ", plain axis");
    SCOPED_TRACE(what);
    constexpr long long frames = 6 * rate;
    const std::vector<long long> impulses = {frames / 4 + 3, frames / 2 + 1, 3 * frames / 4 + 2};
    std::string stream(frames * 2, '\0');
    for (long long i : impulses) {
      stream[2 * i] = static_cast<char>(30000 & 0xff);
      stream[2 * i + 1] = static_cast<char>(30000 >> 8);
    }
    const glyph_font font = load_glyph_font(x(), "6x13");
    ASSERT_FALSE(font.glyphs.empty());
    const std::string home = files_.file("home" + std::to_string(++made_));
    ASSERT_TRUE(files_.write("home" + std::to_string(made_) + "/.keep", ""));
    std::vector<std::string> args = {"-debug", "-debugfragments", "-stdin", "-format", "le16", "-samplerate",
                                     std::to_string(rate), "-fftsize", std::to_string(c.size), "-slidesize",
                                     std::to_string(c.slide), "-windowing.type", "3", "-spectro.geometry",
                                     "800x450+0+0", "-measurements.font_size", "10", "-measurement.cursor_time",
                                     "-measurement.cursor_time.geometry", "+1000+0", "-measurement.utc_time",
                                     "-measurement.utc_time.geometry", "+1000+60"};
    if (c.reversed) args.push_back("-reversetimeaxis");
    auto app = start_kestrova(args, env_changes{}.put("HOME", home), stream);
    const Window main = wait_for_window(x(), {"^k(estrova)? ", "", true});
    ASSERT_NE(main, 0u) << app.err_so_far();
    // The reads come back empty at the end of the stream; the Pause key
    // then stops the recording and anchors its epoch.
    ASSERT_TRUE(app.wait_for_err("   0 0\n")) << app.err_so_far();
    ASSERT_TRUE(key(display(), main, "Pause"));
    ASSERT_TRUE(app.wait_for_err("zero_add=")) << app.err_so_far();
    std::smatch anchor;
    const std::string said = app.err_so_far();
    ASSERT_TRUE(std::regex_search(said, anchor, std::regex(R"(re_epoch_record_stop \d{4}:\d\d:\d\d-(\d\d:\d\d:\d\d\.\d{6}) zero_add=0\n)")))
        << said;
    const long long epoch_us = microseconds_of_day(anchor[1].str());
    ASSERT_GE(epoch_us, 0) << anchor[1].str();
    Window area = 0;
    ASSERT_TRUE(wait_until([&] {
      area = tone_picture::drawing_area_of(x(), main);
      return area != 0 && tone_picture::layout_settled(x(), area, app.err_so_far());
    })) << app.err_so_far();
    const Window time_window = wait_for_window(x(), {"^cursor time", "", true});
    ASSERT_NE(time_window, 0u) << app.err_so_far();
    const Window time_area = tone_picture::drawing_area_of(x(), time_window);
    ASSERT_NE(time_area, 0u);
    const Window utc_window = wait_for_window(x(), {"^UTC time", "", true});
    ASSERT_NE(utc_window, 0u) << app.err_so_far();
    const Window utc_area = tone_picture::drawing_area_of(x(), utc_window);
    ASSERT_NE(utc_area, 0u);

    ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1010"}));
    const auto img = steady_picture(x(), area);
    ASSERT_TRUE(img);
    const int rows = img->height - 108;
    ASSERT_GT(rows, 100);
    // The time ruler beside the picture: its labels in ms, a slide a row
    // (down the reversed axis time grows, down the plain one age falls),
    // each tick on the row of its time within half a row.
    // Before the stream's first sample the ruler is hatched and may hold
    // a single label; where the hatching reaches the unit's "m" it reads
    // "s": the labels' spacing tells.
    const std::vector<Window> rulers = windows_of_size(window_tree(x(), main), 23, img->height);
    ASSERT_EQ(rulers.size(), 1u);
    const auto ruler = steady_picture(x(), rulers[0]);
    ASSERT_TRUE(ruler);
    ruler_reading labels = read_time_ruler(load_glyph_font(x(), "5x7", "O123456789ms-"), *ruler, false);
    std::erase_if(labels.labels, [&](const time_label& l) { return l.pixel >= labels.unit_at; });
    ASSERT_FALSE(labels.labels.empty());
    const double row_ms = c.slide * 1000.0 / rate;
    const time_axis axis = fit(labels.labels);
    const double scale = axis.valid && std::fabs(axis.per_pixel) > 100.0 * row_ms ? 1e-3 : 1.0;
    const double down = c.reversed ? row_ms : -row_ms;
    // Rows an impulse lights: bright across.
    std::vector<int> lit_rows;
    for (int y = 0; y < rows; ++y) {
      int bright = 0;
      for (int col = 0; col < img->width; ++col) bright += level(img->at(col, y)) >= 64 ? 1 : 0;
      if (bright * 2 > img->width) lit_rows.push_back(y);
    }
    ASSERT_FALSE(lit_rows.empty());
    std::string before;
    ASSERT_TRUE(wait_until([&] {
      const auto t = readout_text(x(), time_area, font);
      if (t) before = *t;
      return t.has_value();
    }));
    std::vector<bool> seen(impulses.size(), false);
    std::string lit_text;
    for (int y : lit_rows) {
      ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "5", std::to_string(y)}));
      std::string text, utc;
      const bool read = wait_until([&] {
        const auto t = readout_text(x(), time_area, font);
        const auto u = readout_text(x(), utc_area, font, 26);
        if (!t || !u || *t == before) return false;
        // Both again, unchanged: the pair belongs to one row.
        if (readout_text(x(), time_area, font) != t || readout_text(x(), utc_area, font, 26) != u) return false;
        text = *t;
        utc = *u;
        return true;
      });
      ASSERT_TRUE(read) << "row " << y << ": " << before << app.err_so_far();
      before = text;
      // From the stream's first sample: the epoch's count, or the newest
      // sample held less the row's age (the stream's end is completed with
      // zeros to a whole slide).
      const long long count = samples_of(text);
      ASSERT_GE(count, 0) << text;
      const long long held = (frames + c.slide - 1) / c.slide * c.slide;
      const long long end = c.reversed ? count : held - count;
      for (const time_label& l : labels.labels)
        EXPECT_NEAR(l.ms * scale + (y - l.pixel) * down, count * 1000.0 / rate, 0.5 * row_ms)
            << "row " << y << ": the time ruler's label " << l.ms << " at " << l.pixel << " and the readout differ";
      const long long utc_us = microseconds_of_day(utc.substr(11));
      ASSERT_GE(utc_us, 0) << utc;
      const long long day_us = 86400LL * 1000000;
      EXPECT_EQ(std::llround(static_cast<double>((utc_us - epoch_us + day_us) % day_us) * rate / 1e6), end)
          << "row " << y << ": UTC time " << utc << ", epoch " << anchor[1].str() << ", cursor time " << text;
      bool holds = false;
      for (size_t k = 0; k < impulses.size(); ++k)
        if (end > impulses[k] && end <= impulses[k] + c.size) holds = seen[k] = true;
      lit_text += std::to_string(end * 1000.0 / rate).substr(0, 9) + " ";
      EXPECT_TRUE(holds) << "row " << y << " lit, its transform ends at " << text << " (" << end
                         << " samples), no impulse in the transform before it";
    }
    for (size_t k = 0; k < impulses.size(); ++k) EXPECT_TRUE(seen[k]) << "impulse " << impulses[k] << " lights no row";
    std::string impulse_text;
    for (long long i : impulses) impulse_text += std::to_string(i * 1000.0 / rate).substr(0, 9) + " ";
    std::printf("%5d points slide %5d %s | impulses (ms): %s| lit rows end (ms): %s\n", c.size, c.slide,
                c.reversed ? "reversed" : "plain   ", impulse_text.c_str(), lit_text.c_str());
    close_main_window(app, main);
  }

 private:
  temp_dir files_;
  int made_ = 0;
};

TEST_F(live_row_times_gui, lit_rows_of_paused_live_input_hold_their_impulses) {
  const live_case cases[] = {
      {1024, 1024, true}, {1024, 512, true}, {1024, 256, true}, {1024, 512, false}, {2048, 1000, false},
  };
  for (const live_case& c : cases) check(c);
}

}  // namespace
