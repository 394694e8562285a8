// The measurement windows follow the state through the real program: the
// rows follow the input's channels when another file replaces the first,
// the time windows opened from the popup on a paused file show the time of
// the cursor's row at once, the readouts of a row drawn as background
// say that it shows no data, an empty average read as the source
// measures as nothing at all, and the clips window counts a loaded file's
// full-scale samples.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/glyph_text.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class measurement_views_gui : public gui_test {
 protected:
  // popup > measure > group > entry, the main window raised first.
  // Top level: Record, input, output, process, displays, measure, stats,
  // about, Quit; measure: peaks, fundamental, distortion, power, system.
  bool open_measurement(Window main, size_t group, size_t entry, size_t entries, int y = 150) {
    XRaiseWindow(x(), main);
    sync(x());
    Window popup = post_popup(main, 300, y);
    if (popup == 0) return false;
    Window measure = open_menu_entry(popup, 5, 9);
    if (measure == 0) return false;
    Window sub = open_menu_entry(measure, group, 5);
    if (sub == 0) return false;
    // A plain entry: no menu comes, so no long wait for one.
    open_menu_entry(sub, entry, entries, std::chrono::milliseconds(200));
    return true;
  }
  // The file named in the "open file" dialog (accelerator + o), as typed.
  bool open_file(Window main, const std::string& path) {
    if (!key(display(), main, "alt+o")) return false;
    Window dialog = wait_for_window(x(), {"^open file$", "", true});
    return dialog != 0 && key(display(), dialog, "End") &&
           xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                               "BackSpace"}) &&
           type_text(display(), dialog, path) && key(display(), dialog, "Return");
  }
  bool size_is(Window w, int width, int height) {
    auto g = geometry(x(), w);
    return g && g->width == width && g->height == height;
  }
};

// The 10x20 font of size 20: a row is 23 pixels high, 15 characters 156
// wide. Two channels, two rows; after a mono file, one row and no trace of
// the second channel's.
TEST_F(measurement_views_gui, rows_follow_a_file_with_fewer_channels) {
  temp_dir files;
  const std::string stereo = files.file("stereo.wav"), mono = files.file("mono.wav");
  ASSERT_TRUE(sox_make(stereo, {"synth", "1", "sine", "1000", "sine", "2000"}, {.channels = 2}));
  ASSERT_TRUE(sox_make(mono, {"synth", "1", "sine", "1000"}));
  auto app = start_kestrova({"-debug", "-measurements.font_size", "20", stereo});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("open_audio_file fn=" + stereo + " ch=2")) << app.err_so_far();
  ASSERT_TRUE(open_measurement(main, 2, 1, 5)) << app.err_so_far();  // distortion > THD
  Window thd = wait_for_window(x(), {"^THD$", "", true});
  ASSERT_NE(thd, 0u) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return size_is(thd, 156, 43); })) << geometry(x(), thd)->height;

  ASSERT_TRUE(open_file(main, mono)) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("open_audio_file fn=" + mono + " ch=1")) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return size_is(thd, 156, 23); })) << geometry(x(), thd)->height;
  // The one row shows the mono channel's figure.
  // The shell takes its new size before its drawing area does: until the
  // area fits inside it again there is no area to read.
  Window area = 0;
  ASSERT_TRUE(wait_until([&] { return (area = tone_picture::drawing_area_of(x(), thd)) != 0; }));
  int ink = 0;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    ink = 0;
    if (img)
      for (int yy = 0; yy < img->height; ++yy) ink += lit_in_row(*img, yy);
    return ink > 100;
  })) << ink;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  close_main_window(app, main);
}

// The text of n samples at 44100 Hz in a time window: the duration (15
// characters) or, for a file without a clock, the epoch's date and time
// (26), microseconds rounded.
std::string samples_text(long long n, bool utc) {
  const long long us = std::llround(n / 44100.0 * 1e6);
  char b[64];
  std::snprintf(b, sizeof b, utc ? "0000:00:00-00:00:%02lld.%06lld" : "00:00:%02lld.%06lld", us / 1000000,
                us % 1000000);
  return b;
}

// "cursor time" and "UTC time" opened from the popup on a paused file show
// the time of the spectrogram's cursor row at once (not an empty strip);
// the row is where the popup was posted, a whole number of samples. Rows
// are lines one slide (the one the file's fit chose, at 44100 Hz) apart: a
// cursor 100 rows lower reads 100 slides later, in both windows.
TEST_F(measurement_views_gui, time_windows_show_the_cursor_time_when_opened_paused) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "1000"}));
  auto app = start_kestrova({"-debug", "-slidesize", "49", "-measurements.font_size", "20", path});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=44100 of 44100")) << app.err_so_far();
  // The slide the file's history was fitted with (the file whole in the
  // spectrogram's rows), as the program reports it.
  const std::string err = app.err_so_far();
  const size_t ss = err.rfind(" ss=", err.find("load phase sized"));
  ASSERT_NE(ss, std::string::npos) << err;
  const int slide = std::atoi(err.c_str() + ss + 4);
  ASSERT_GT(slide, 1) << err;
  struct time_window {
    size_t entry;
    const char* title;
    int width;
    bool utc;
    Window area = 0;
  } windows[] = {{3, "cursor time", 156, false}, {4, "UTC time", 266, true}};
  // The samples the window's text shows, or -1: each 10-pixel character
  // cell after the 3-pixel margin read as the glyph it holds.
  auto shown_samples = [&](const time_window& t) -> long long {
    auto img = capture(x(), t.area);
    if (!img) return -1;
    std::string text;
    for (int cell = 0; cell < (t.utc ? 26 : 15); ++cell) {
      const window_image glyph = crop(*img, 3 + 10 * cell, 0, 10, img->height);
      char c = '?';
      for (char g : std::string("0123456789:.-"))
        if (find_text(x(), glyph, "10x20", std::string(1, g), 0, glyph.height - 1)) c = g;
      text += c;
    }
    const double us = std::atof(text.substr(text.size() - 9).c_str()) * 1e6;
    const long long n = std::llround(us * 44100.0 / 1e6);
    return text == samples_text(n, t.utc) ? n : -1;
  };
  long long first = -1;
  for (time_window& t : windows) {
    SCOPED_TRACE(t.title);
    ASSERT_TRUE(open_measurement(main, 4, t.entry, 5, 150)) << app.err_so_far();  // system > ...
    Window w = wait_for_window(x(), {std::string("^") + t.title + "$", "", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] { return size_is(w, t.width, 23); })) << geometry(x(), w)->width;
    t.area = tone_picture::drawing_area_of(x(), w);
    ASSERT_NE(t.area, 0u);
    long long k = -1;
    ASSERT_TRUE(wait_until([&] { return (k = shown_samples(t)) >= 0; })) << app.err_so_far();
    if (first < 0) first = k;
    EXPECT_EQ(k, first);
  }
  for (time_window& t : windows) {
    SCOPED_TRACE(t.title);
    ASSERT_TRUE(open_measurement(main, 4, t.entry, 5, 250)) << app.err_so_far();
    long long k = -1;
    EXPECT_TRUE(wait_until([&] { return (k = shown_samples(t)) == first + 100LL * slide; }))
        << k << " after " << first;
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  close_main_window(app, main);
}

// The text of a one-row measurement window drawn in 6x13 (font size 10):
// the 15 cells from its 2-pixel margin, at the height where every one reads
// as a glyph; nullopt while no row reads whole.
std::optional<std::string> readout_text(Display* d, Window area, const glyph_font& font) {
  const auto img = capture(d, area);
  if (!img) return std::nullopt;
  for (int top = 0; top + font.height <= img->height; ++top) {
    const std::string text = read_cells(*img, font, 2, top, 15);
    if (text.find('?') == std::string::npos && text.find_first_not_of(' ') != std::string::npos) return text;
  }
  return std::nullopt;
}

// The number at the start of a readout's text, or nullopt.
std::optional<double> number_of(const std::string& text) {
  std::istringstream in(text);
  double v = 0;
  if (!(in >> v)) return std::nullopt;
  return v;
}

// Seconds of a "cursor time" text (hours, minutes, seconds), or nullopt.
std::optional<double> seconds_of(const std::string& text) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return std::nullopt;
  return h * 3600.0 + m * 60.0 + s;
}

// A 2 kHz tone at half scale from the first sample of a 48 kHz file (2 s),
// at 8192 points: the rows whose transform reaches before the file's first
// sample or past its last are drawn as background. With the pointer on
// such a row every readout shows dashes where its number stands, its unit
// kept: before the file's first sample, just before its first whole
// transform and just after its last. The first row with the file reads as
// numpy reads the transform that ends at that row's time ("cursor time").
TEST_F(measurement_views_gui, readouts_on_background_rows_show_no_data) {
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  temp_dir files;
  const std::string path = files.file("tone48.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "2000", "vol", "0.5"}, {.rate = 48000, .dither = false}));
  struct readout {
    const char* option;  // after "-measurement."
    const char* no_data;
    Window area = 0;
    std::string text{};
  } readouts[] = {
      {"primary_Hz", "       ---- Hz "}, {"primary_dB", "       ---- dB "}, {"primary_PSD", "       ---- PSD"},
      {"full_PSD", "       ---- v^2"}, {"THD", "       ---- dB "},      {"ENOB", "      ---- bits"},
      {"chromatic", "     ----      "}, {"periodicity", "   ---- samples"}, {"RPM", "       ---- RPM"},
      {"cursor_time", ""},
  };
  std::vector<std::string> args = {"-debug", "-fftsize", "8192", "-windowing.type", "3", "-spectro.geometry",
                                   "700x600+0+0", "-measurements.font_size", "10"};
  int place = 0;
  for (const readout& r : readouts) {
    args.push_back(std::string("-measurement.") + r.option);
    args.push_back(std::string("-measurement.") + r.option + ".geometry");
    args.push_back("+720+" + std::to_string(30 * place++));
  }
  args.push_back(path);
  auto app = start_kestrova(args);
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window area = tone_picture::settled_area_after_load(x(), main, app, "read_audio_samples frames=96000 of 96000");
  ASSERT_NE(area, 0u) << app.err_so_far();
  for (readout& r : readouts) {
    std::string title = r.option;
    for (char& c : title)
      if (c == '_') c = ' ';
    const Window w = wait_for_window(x(), {"^" + title, "", true});
    ASSERT_NE(w, 0u) << title << "\n" << app.err_so_far();
    r.area = tone_picture::drawing_area_of(x(), w);
    ASSERT_NE(r.area, 0u) << title;
  }
  readout& time = readouts[std::size(readouts) - 1];

  // The picture with the pointer off it: the tone's column, and the first
  // and the last row that show it.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1010"}));
  const auto img = steady_picture(x(), area);
  ASSERT_TRUE(img);
  int column = 0;
  for (int c = 0; c < img->width; ++c)
    if (tone_picture::level(img->at(c, img->height / 3)) > tone_picture::level(img->at(column, img->height / 3)))
      column = c;
  int first = -1, last = -1;
  for (int y = 0; y < img->height && (first < 0 || last == y - 1); ++y)
    if (tone_picture::level(img->at(column, y)) >= 128) {
      if (first < 0) first = y;
      last = y;
    }
  ASSERT_GT(first, 2) << "column " << column;
  ASSERT_GT(last, first);
  for (int y : {first - 1, last + 1}) ASSERT_EQ(lit_in_row(*img, y), 0) << "row " << y << " is no background row";

  // Reads every window once each shows what done() accepts.
  auto read_all = [&](auto done) {
    return wait_until([&] {
      for (readout& r : readouts) {
        const auto text = readout_text(x(), r.area, font);
        if (!text) return false;
        r.text = *text;
      }
      return done();
    });
  };
  auto dashes = [&] {
    for (const readout& r : readouts)
      if (&r != &time && r.text != r.no_data) return false;
    return true;
  };
  struct row_case {
    const char* what;
    int y;
    bool file;
  } rows[] = {{"before the file's first sample", 2, false},
              {"the last before the first whole transform", first - 1, false},
              {"the first with the file", first, true},
              {"the first after the last whole transform", last + 1, false}};
  double file_row_samples = 0;
  for (const row_case& row : rows) {
    SCOPED_TRACE(std::string("the row ") + row.what + ", y " + std::to_string(row.y));
    const std::string before = time.text;
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "300", std::to_string(row.y)}));
    // The time follows the row; the rest with it.
    const bool shown = read_all([&] {
      if (time.text == before) return false;
      if (!row.file) return dashes();
      for (const readout& r : readouts)
        if (r.text.find("--") != std::string::npos || r.text.find("inf") != std::string::npos) return false;
      return true;
    });
    std::printf("row %-44s", row.what);
    for (const readout& r : readouts) std::printf(" |%s", r.text.c_str());
    std::printf("\n");
    EXPECT_TRUE(shown) << time.text;
    const auto seconds = seconds_of(time.text);
    if (row.y == 2) {
      EXPECT_EQ(time.text, "--:--:--.------");
      continue;
    }
    ASSERT_TRUE(seconds) << time.text;
    // A row's transform ends at the row's time: on the file's samples only
    // from 8192 samples in to the file's end.
    const double end = std::round(*seconds * 48000.0);
    EXPECT_EQ(row.file, end >= 8192 && end <= 96000) << time.text;
    if (row.file) file_row_samples = end;
  }
  ASSERT_GT(file_row_samples, 0);

  // numpy's reading of that transform: the strongest bin of the Hanning
  // window's power spectrum, its centroid over 7 bins, its level against a
  // full-scale (32767) sine's through the window.
  const std::string program =
      "import sys; sys.path.insert(0, sys.argv[1]); import measure_reference as m, numpy as np, "
      "scipy.io.wavfile as wf; fs, x = wf.read(sys.argv[2]); t = int(sys.argv[3]); n = 8192; w = m.window(3, n); "
      "p = np.abs(np.fft.rfft(x[t - n:t].astype(float) * w)) ** 2; k = int(np.argmax(p)); i = np.arange(k - 3, k + 4); "
      "print('%.9f %.9f' % ((i * p[i]).sum() / p[i].sum() * fs / n, "
      "10 * np.log10(p[k] / (32767 * w.sum() / 2) ** 2)))";
  const std::string scripts = test_source_file("analysis/measure_reference.py");
  const auto made = run_process({"/usr/bin/python3", "-c", program, scripts.substr(0, scripts.rfind('/')), path,
                                 std::to_string(static_cast<long long>(file_row_samples))});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  double hz = 0, db = 0;
  ASSERT_EQ(std::sscanf(made.out.c_str(), "%lf %lf", &hz, &db), 2) << made.out;
  std::printf("numpy, the transform ending %.0f samples in: %.4f Hz, %.4f dB\n", file_row_samples, hz, db);
  // The first row with the file again, read as above.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "300", std::to_string(first)}));
  ASSERT_TRUE(read_all([&] { return number_of(readouts[0].text).has_value(); }));
  EXPECT_NEAR(number_of(readouts[0].text).value_or(0), hz, 0.0002) << readouts[0].text;
  EXPECT_NEAR(number_of(readouts[1].text).value_or(0), db, 0.001) << readouts[1].text;
  for (int i : {2, 3, 4, 5}) EXPECT_TRUE(number_of(readouts[i].text)) << readouts[i].text;
  // 12 log2(2000 / 880) = 14.21 semitones over A2: B3, 21 cents sharp.
  EXPECT_EQ(readouts[6].text, " 3 B  +21 cents");
  EXPECT_NEAR(number_of(readouts[7].text).value_or(0), 48000.0 / hz, 0.0001) << readouts[7].text;
  // 4-stroke, 6 cylinders: 20 revolutions a minute per hertz.
  EXPECT_NEAR(number_of(readouts[8].text).value_or(0), 20.0 * hz, 0.002) << readouts[8].text;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  close_main_window(app, main);
}

// The average as the measurements' source: while its destination is empty
// (at the start, and after Delete in the average window) the windows read
// the all-zero spectrum, the primary at 0 Hz and its level "-inf", the same
// for files of any level; a paste reads the file's 1 kHz tone (bin 256 of
// 2048 points at 8 kHz) at its level against a full-scale sine.
TEST_F(measurement_views_gui, an_empty_average_reads_as_the_all_zero_spectrum) {
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  temp_dir files;
  struct level_case {
    double volume;
    std::string start_hz{}, start_db{}, pasted_hz{}, pasted_db{}, cleared_hz{}, cleared_db{};
  } cases[] = {{0.5}, {0.1}};
  for (level_case& c : cases) {
    const double db = 20 * std::log10(c.volume);
    SCOPED_TRACE("a tone at " + std::to_string(db) + " dB");
    const std::string path = files.file("tone" + std::to_string(static_cast<int>(-db)) + ".wav");
    ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000", "vol", std::to_string(c.volume)},
                         {.rate = 8000, .dither = false}));
    std::remove((home().path() + "/.kestrova/kestrova_rc").c_str());
    auto app = start_kestrova({"-debug", "-average", "-measurement.primary_Hz", "-measurement.primary_Hz.geometry",
                               "+720+700", "-measurement.primary_dB", "-measurement.primary_dB.geometry", "+720+740",
                               "-measurements.slice_source", "1", "-measurements.font_size", "10", path});
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    ASSERT_NE(tone_picture::settled_area_after_load(x(), main, app, "read_audio_samples frames=16000 of 16000"), 0u)
        << app.err_so_far();
    const Window average = wait_for_window(x(), {"^average ", "", true});
    const Window hz = wait_for_window(x(), {"^primary Hz$", "", true}), level = wait_for_window(x(), {"^primary dB$", "", true});
    ASSERT_TRUE(average != 0 && hz != 0 && level != 0) << app.err_so_far();
    XMoveWindow(x(), average, 0, 0);
    for (Window w : {average, hz, level}) XRaiseWindow(x(), w);
    sync(x());
    const Window plot = tone_picture::drawing_area_of(x(), average);
    const Window hz_area = tone_picture::drawing_area_of(x(), hz), db_area = tone_picture::drawing_area_of(x(), level);
    ASSERT_TRUE(plot != 0 && hz_area != 0 && db_area != 0);
    std::string hz_text, db_text;
    auto read_until = [&](auto done) {
      return wait_until([&] {
        const auto h = readout_text(x(), hz_area, font), d = readout_text(x(), db_area, font);
        if (!h || !d) return false;
        hz_text = *h;
        db_text = *d;
        return done();
      });
    };
    auto empty = [&] { return number_of(hz_text) == 0.0 && db_text.find("-inf") != std::string::npos; };
    EXPECT_TRUE(read_until(empty)) << hz_text << " | " << db_text;
    c.start_hz = hz_text;
    c.start_db = db_text;
    // Button 2 pastes the whole file into the destination.
    ASSERT_TRUE(click(display(), plot, 200, 200, 2));
    EXPECT_TRUE(read_until([&] {
      const auto f = number_of(hz_text), l = number_of(db_text);
      return f && l && std::fabs(*f - 1000.0) < 0.001 && std::fabs(*l - db) < 0.01;
    })) << hz_text << " | " << db_text;
    c.pasted_hz = hz_text;
    c.pasted_db = db_text;
    ASSERT_TRUE(key(display(), plot, "Delete"));
    EXPECT_TRUE(read_until(empty)) << hz_text << " | " << db_text;
    c.cleared_hz = hz_text;
    c.cleared_db = db_text;
    std::printf("%7.2f dB file: start |%s|%s|  pasted |%s|%s|  after Delete |%s|%s|\n", db, c.start_hz.c_str(),
                c.start_db.c_str(), c.pasted_hz.c_str(), c.pasted_db.c_str(), c.cleared_hz.c_str(),
                c.cleared_db.c_str());
    EXPECT_TRUE(app.running()) << app.err_so_far();
    close_main_window(app, main);
  }
  // Nothing of either file shows while the average is empty.
  EXPECT_EQ(cases[0].start_hz + cases[0].start_db, cases[1].start_hz + cases[1].start_db);
  EXPECT_EQ(cases[0].cleared_hz + cases[0].cleared_db, cases[1].cleared_hz + cases[1].cleared_db);
}

// The rows of a measurement window drawn in 6x13 (font size 10), top to
// bottom: every row that reads whole (15 cells from the 2-pixel margin).
std::vector<std::string> readout_rows(Display* d, Window area, const glyph_font& font) {
  std::vector<std::string> rows;
  const auto img = capture(d, area);
  if (!img) return rows;
  for (int top = 0; top + font.height <= img->height; ++top) {
    const std::string text = read_cells(*img, font, 2, top, 15);
    if (text.find('?') != std::string::npos || text.find_first_not_of(' ') == std::string::npos) continue;
    rows.push_back(text);
    top += font.height - 1;
  }
  return rows;
}

// Writes a 48 kHz 16-bit file with numpy: ten seconds of a 1 kHz tone at
// half scale on each channel, with the samples at `at` (channel, index)
// set to the values given; prints the file's samples at 32767 or -32768 per
// channel as numpy reads them back.
std::optional<std::vector<long long>> write_clipped_file(const std::string& path, int channels,
                                                         const std::string& at) {
  const std::string program =
      "import sys, numpy as np, scipy.io.wavfile as w; fs = 48000; c = int(sys.argv[2]); t = np.arange(10 * fs); "
      "x = np.tile(np.round(16383 * np.sin(2 * np.pi * 1000 * t / fs)), (c, 1)).T.astype(np.int16); "
      "exec(sys.argv[3]); w.write(sys.argv[1], fs, x if c > 1 else x[:, 0]); y = w.read(sys.argv[1])[1]; "
      "y = y.reshape(len(y), -1); print(' '.join(str(int(((y[:, k] == 32767) | (y[:, k] == -32768)).sum())) "
      "for k in range(c)))";
  const auto made = run_process({"/usr/bin/python3", "-c", program, path, std::to_string(channels), at});
  if (made.exit_code != 0) return std::nullopt;
  std::vector<long long> counts;
  std::istringstream in(made.out);
  for (long long n = 0; in >> n;) counts.push_back(n);
  return counts;
}

// With the clips window shown, a loaded file's samples at 32767 and -32768
// count (one step inside does not), each channel's in its row, whether the
// file comes from the command line or the open dialog; the counts go on
// adding up over the next load. The clipped samples lie in the first of ten
// seconds, where the display's own count at its position does not reach:
// the window reads what numpy counts in the file. Ten seconds without and
// with seven such samples read differently.
TEST_F(measurement_views_gui, clips_window_counts_a_loaded_files_clipped_samples) {
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  temp_dir files;
  // Near misses on every channel; then full scale at a few places.
  const std::string near = "x[1000, :] = 32766; x[2000, :] = -32767; ";
  const std::string none = files.file("none.wav"), seven = files.file("seven.wav"), stereo = files.file("stereo.wav");
  const auto none_clips = write_clipped_file(none, 1, near);
  const auto seven_clips = write_clipped_file(
      seven, 1, near + "x[[100, 5000, 9000, 20000, 30000, 40000, 47000], 0] = [32767, -32768, 32767, 32767, -32768, "
                       "32767, -32768]");
  const auto stereo_clips = write_clipped_file(
      stereo, 2, near + "x[[300, 7000, 41000], 0] = [32767, -32768, 32767]; "
                        "x[[10, 11, 12, 25000, 47999], 1] = [-32768, -32768, 32767, 32767, -32768]");
  ASSERT_TRUE(none_clips && seven_clips && stereo_clips);
  ASSERT_EQ(*none_clips, std::vector<long long>{0});
  ASSERT_EQ(*seven_clips, std::vector<long long>{7});
  ASSERT_EQ(*stereo_clips, (std::vector<long long>{3, 5}));

  // The window's rows as numbers once they read `expected` (what they last
  // read after the timeout).
  auto shown_counts = [&](Window area, const std::vector<long long>& expected) {
    std::vector<long long> counts;
    std::vector<std::string> rows;
    wait_until([&] {
      rows = readout_rows(x(), area, font);
      counts.clear();
      for (const std::string& r : rows)
        if (r.size() == 15 && r.substr(12) == " # ") counts.push_back(number_of(r).value_or(-1));
      return counts == expected;
    });
    for (const std::string& r : rows) std::printf(" |%s", r.c_str());
    std::printf("\n");
    return counts;
  };
  // Each file named at start; after the first, the file with seven opened
  // twice with the dialog: its file counts too, and the counts add up until
  // cleared.
  struct start_case {
    std::string path;
    std::vector<long long> clips;
    bool then_open_seven;
  } starts[] = {{none, *none_clips, true}, {stereo, *stereo_clips, false}};
  for (const start_case& run : starts) {
    SCOPED_TRACE(run.path);
    auto app = start_kestrova({"-debug", "-measurement.clips", "-measurement.clips.geometry", "+900+0",
                               "-measurements.font_size", "10", run.path});
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=480000 of 480000")) << app.err_so_far();
    const Window clips = wait_for_window(x(), {"^clips$", "", true});
    ASSERT_NE(clips, 0u) << app.err_so_far();
    Window area = 0;
    ASSERT_TRUE(wait_until([&] { return (area = tone_picture::drawing_area_of(x(), clips)) != 0; }));
    std::printf("%s:", run.path.substr(run.path.rfind('/') + 1).c_str());
    EXPECT_EQ(shown_counts(area, run.clips), run.clips);
    auto loads = [&] {
      const std::string err = app.err_so_far(), done = "read_audio_samples frames=480000 of 480000";
      int n = 0;
      for (size_t at = err.find(done); at != std::string::npos; at = err.find(done, at + 1)) ++n;
      return n;
    };
    for (int opened = 1; run.then_open_seven && opened <= 2; ++opened) {
      ASSERT_TRUE(open_file(main, seven)) << app.err_so_far();
      ASSERT_TRUE(wait_until([&] { return loads() == 1 + opened; })) << app.err_so_far();
      const std::vector<long long> expected = {opened * (*seven_clips)[0]};
      std::printf("seven.wav opened %d times:", opened);
      EXPECT_EQ(shown_counts(area, expected), expected);
    }
    close_main_window(app, main);
  }
}

}  // namespace
