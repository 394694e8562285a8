// The measurement windows through the real program: their sizes from the
// fonts, titles, and a paste measure of a distortion fixture read from the
// log on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/glyph_text.h"
#include "support/measure_log.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

// 0.5 sin(f) + 0.005 sin(2f) + 0.0015811 sin(3f) at bin 46 of 2048 points.
bool write_distortion_fixture(const std::string& path) {
  const std::string program =
      "import numpy as np, scipy.io.wavfile as w; fs = 44100; t = np.arange(2 * fs); f = 46 * fs / 2048; "
      "x = 0.5 * np.sin(2 * np.pi * f * t / fs) + 0.005 * np.sin(4 * np.pi * f * t / fs) "
      "+ 0.0015811 * np.sin(6 * np.pi * f * t / fs); "
      "w.write(\"" + path + "\", fs, np.round(x * 32767).astype(np.int16))";
  return run_process({"/usr/bin/python3", "-c", program}).exit_code == 0;
}

Window measure_window(Display* d, const std::string& title) {
  return wait_for_window(d, {"^" + title + "$", "", true});
}

class measurements_gui : public gui_test {
 protected:
  // The "primary Hz" window, once open, moved to (600, 500) off the place
  // where with no window manager every window opens; *area is its plot.
  void move_primary_hz_window(process& app, Window* w, Window* area) {
    *w = measure_window(x(), "primary Hz");
    ASSERT_NE(*w, 0u) << app.err_so_far();
    *area = tone_picture::drawing_area_of(x(), *w);
    ASSERT_NE(*area, 0u);
    ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(*w), "600", "500"}));
    ASSERT_TRUE(wait_until([&] { return geometry(x(), *w).value_or(window_geometry{}).x == 600; }));
  }
};

TEST_F(measurements_gui, sizes_follow_the_font) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "1000"}));
  struct row {
    const char* font;  // "-measurements.font_size"
    const char* option;
    const char* title;
    int width, height;
  } rows[] = {
      {"20", "-measurement.primary_Hz", "primary Hz", 156, 23},
      {"15", "-measurement.primary_Hz", "primary Hz", 124, 18},
      {"10", "-measurement.primary_Hz", "primary Hz", 94, 17},
      {"20", "-measurement.utc_time", "UTC time", 266, 23},
      {"20", "-measurement.frequency_range", "frequency range", 156, 43},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {r.option};
    args.insert(args.end(), {"-measurements.font_size", r.font});
    args.push_back(path);
    auto app = start_kestrova(args);
    Window w = measure_window(x(), r.title);
    ASSERT_NE(w, 0u) << r.title << " " << app.err_so_far();
    EXPECT_TRUE(wait_until([&] {
      auto g = geometry(x(), w);
      return g && g->width == r.width && g->height == r.height;
    })) << r.title << " font " << r.font << ": " << geometry(x(), w)->width << "x" << geometry(x(), w)->height;
    app.stop();
  }
}

TEST_F(measurements_gui, rows_follow_source_and_channels) {
  temp_dir dir;
  const std::string path = dir.file("stereo.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "1000", "sine", "2000"}, {.channels = 2}));
  struct row {
    std::vector<std::string> options;
    int height;
  } rows[] = {
      {{}, 43},                                         // a row per channel
      {{"-measurements.slice_source", "1"}, 23},        // the average: one row
      {{"-measurements.channel_mask", "0"}, 23},        // nothing measured: one empty row
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"-measurement.primary_Hz", "-measurements.font_size", "20"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.push_back(path);
    auto app = start_kestrova(args);
    Window w = measure_window(x(), "primary Hz");
    ASSERT_NE(w, 0u) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] {
      auto g = geometry(x(), w);
      return g && g->width == 156 && g->height == r.height;
    })) << r.height << ": " << geometry(x(), w)->height;
    app.stop();
  }
}

TEST_F(measurements_gui, unparsable_geometries_are_reported_and_the_windows_open) {
  auto app = start_kestrova({"-measurement.primary_Hz", "-measurement.primary_Hz.geometry", "foo", "-waveform",
                             "-waveform.geometry", "bar", "-measurements.rpm_cylinders", "24"});
  // A count the menu offers but the option refuses: the default 6 stays.
  ASSERT_TRUE(app.wait_for_err("ERROR, -measurements.rpm_cylinders 24 is out of bounds {1 ... 23}\n"))
      << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("WARNING, -measurement.primary_Hz.geometry foo does not parse")) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("WARNING, -waveform.geometry bar does not parse")) << app.err_so_far();
  EXPECT_NE(measure_window(x(), "primary Hz"), 0u) << app.err_so_far();
  EXPECT_NE(wait_for_window(x(), {"^waveform", "", true}), 0u) << app.err_so_far();
  app.stop();
}

TEST_F(measurements_gui, chromatic_title_names_its_calibration) {
  auto app = start_kestrova({"-measurement.chromatic"});
  Window w = wait_for_window(x(), {"^chromatic", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return window_name(x(), w).value_or("") == "chromatic  A2 = 880.00 Hz"; }))
      << window_name(x(), w).value_or("");
  // The window manager's close hides it; the program goes on.
  ASSERT_TRUE(send_wm_delete(x(), w));
  EXPECT_TRUE(wait_until([&] { return !window_viewable(x(), w); }));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

// The first "# paste" row of err (a whole line) read as primary Hz, THD
// and SFDR, each checked against what the distortion fixture holds.
struct paste_row {
  double hz = 0, thd = 0, sfdr = 0;
};
paste_row expect_the_distortion_fixture_pasted(const std::string& err) {
  const size_t at = err.find("# paste");
  std::istringstream row(err.substr(at + 7, err.find('\n', at) - at - 7));
  paste_row r;
  row >> r.hz >> r.thd >> r.sfdr;
  EXPECT_NEAR(r.hz, 990.52734375, 0.01) << err;
  EXPECT_NEAR(r.thd, -39.586, 0.05) << err;
  EXPECT_NEAR(r.sfdr, 40.00, 0.05) << err;
  return r;
}

TEST_F(measurements_gui, paste_measures_the_whole_file) {
  temp_dir dir;
  const std::string path = dir.file("distortion.wav");
  if (!write_distortion_fixture(path)) GTEST_SKIP() << "no numpy or scipy";
  auto app = start_kestrova({"-debugmeasure", "-measurement.primary_Hz", "-measurement.THD", "-measurement.SFDR", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = 0, area = 0;
  ASSERT_NO_FATAL_FAILURE(move_primary_hz_window(app, &w, &area));
  ASSERT_TRUE(wait_until([&] {
    click(display(), area, 20, 10, 2);
    return app.err_so_far().find("# paste") != std::string::npos;
  })) << app.err_so_far();
  // The whole row: up to the end of its line.
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    return err.find('\n', err.find("# paste")) != std::string::npos;
  })) << app.err_so_far();
  expect_the_distortion_fixture_pasted(app.err_so_far());
  // The window shows it: text pixels in the channel's colour.
  int lit = 0;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img) return false;
    lit = 0;
    for (int yy = 0; yy < img->height; ++yy)
      for (int xx = 0; xx < img->width; ++xx) {
        const rgb c = img->at(xx, yy);
        lit += c.r + c.g + c.b > 200;
      }
    return lit > 100;
  })) << lit;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

// Everything selected (the accelerator with "a", as the popup's "select
// all" says) measures what no selection measures: the windows of the file,
// not the transform length of zeros after it in the ring.
TEST_F(measurements_gui, paste_of_everything_selected_measures_the_file) {
  temp_dir dir;
  const std::string path = dir.file("distortion.wav");
  if (!write_distortion_fixture(path)) GTEST_SKIP() << "no numpy or scipy";
  auto app = start_kestrova(
      {"-debug", "-debugmeasure", "-measurement.primary_Hz", "-measurement.THD", "-measurement.SFDR", path});
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << app.err_so_far();
  Window w = 0, area = 0;
  ASSERT_NO_FATAL_FAILURE(move_primary_hz_window(app, &w, &area));
  XRaiseWindow(x(), main);
  sync(x());
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(main), "200", "150"}));
  ASSERT_TRUE(key(display(), main, "alt+a"));
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(w)}));
  ASSERT_TRUE(wait_until([&] {
    click(display(), area, 20, 10, 2);
    const std::string err = app.err_so_far();
    const size_t at = err.find("# paste");
    return at != std::string::npos && err.find('\n', at) != std::string::npos;
  })) << app.err_so_far();
  const paste_row pasted = expect_the_distortion_fixture_pasted(app.err_so_far());
  std::printf("everything selected: %.4f Hz, THD %.3f dB, SFDR %.3f dB\n", pasted.hz, pasted.thd, pasted.sfdr);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), main));
  app.wait();
}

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

TEST_F(measurements_gui, log_rows_while_recording) {
  // Fed at about its own pace, looping: rows come only while recording, and
  // an unpaced stream can be read to its end before a second row is due.
  process_options options = kestrova_options();
  options.stdin_pipe = true;
  process app({kestrova_binary(), "-stdin", "-format", "le16", "-debugmeasure", "-debugtimer", "500",
               "-measurement.primary_Hz", "-measurement.SNR", "-measurement.clips"},
              options);
  ASSERT_TRUE(app.start()) << app.start_error();
  paced_feed feed(app, blocks_of(tone(44100, 1000.0, 16384.0), 4410 * 2, true), std::chrono::milliseconds(100),
                  std::chrono::milliseconds(200));
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("# seconds primary_Hz SNR clips\n")) << app.err_so_far();
  // Rows: the time, then one number per window row, paced at least 0.5 s.
  std::vector<std::vector<double>> rows;
  ASSERT_TRUE(wait_until([&] {
    rows = measure_rows(app.err_so_far());
    return rows.size() >= 3;
  })) << app.err_so_far();
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 4u) << i;
    if (i > 0) { EXPECT_GE(rows[i][0] - rows[i - 1][0], 0.5 - 1e-6) << i; }
  }
  // The default standard input rate is not 44100 Hz: the frequency is the
  // tone's scaled by it, the same in every row; the tone never clips.
  EXPECT_GT(rows.back()[1], 0.0);
  EXPECT_NEAR(rows.back()[1], rows[rows.size() - 2][1], 0.01);
  EXPECT_EQ(rows.back()[3], 0.0);
  app.stop();
}

// The states of a measurement window's button-3 menu as shown: one letter
// an entry, top to bottom, "s" black (sensitive), "i" grey (insensitive).
// "primary Hz": "Paste", "AC coupling", "source", "channel", "record
// averaging", "precision", "font size", "Close"; "RPM" has "cycle" and the
// count cascade after "Paste", and "fundamental rule" before "record
// averaging".
struct menu_window {
  const char* option;  // after "-measurement."
  const char* title;
  size_t entries;
};
constexpr menu_window primary_hz{"primary_Hz", "primary Hz", 8}, rpm{"RPM", "RPM", 11};

class measure_menu_gui : public measurements_gui {
 protected:
  // Posts the menu over the window's text, reads it once it holds still,
  // and takes it down again with Escape.
  std::string menu_states(Window area, size_t entries) {
    const Window menu = post_popup(area, 40, 10);
    EXPECT_NE(menu, 0u);
    if (menu == 0) return "no menu";
    std::string states, last;
    wait_until([&] {
      last = states;
      states.clear();
      for (const menu_entry& e : menu_entries(x(), menu)) states += e.sensitive ? 's' : 'i';
      return states.size() == entries && states == last;
    });
    EXPECT_TRUE(xdotool(display(), {"key", "Escape"}));
    EXPECT_TRUE(wait_for_window_gone(x(), menu));
    return states;
  }
  // The states once the menu shows `wanted` (what it last showed after the
  // timeout).
  std::string menu_states_become(Window area, size_t entries, const std::string& wanted) {
    std::string states;
    wait_until([&] { return (states = menu_states(area, entries)) == wanted; });
    return states;
  }
  // Entry `choice` of the cascade at entry `cascade` of the window's menu.
  void choose(Window area, size_t entries, size_t cascade, size_t choice, size_t choices) {
    const Window menu = post_popup(area, 40, 10);
    ASSERT_NE(menu, 0u);
    const Window sub = open_menu_entry(menu, cascade, entries);
    ASSERT_NE(sub, 0u);
    open_menu_entry(sub, choice, choices, std::chrono::milliseconds(200));
    EXPECT_TRUE(wait_for_window_gone(x(), menu));
  }
  // The program on a paced 8000 Hz stream with the window open at (600,
  // 500), and the window's drawing area once the program runs in its mode
  // (recording, or paused with "-pause": then the title names the timebase).
  struct stream_run {
    process app;
    std::unique_ptr<paced_feed> feed;
    Window main = 0, area = 0;
  };
  void start_stream(stream_run& run, const menu_window& window, const std::vector<std::string>& more) {
    std::vector<std::string> args = {kestrova_binary(), "-stdin", "-format", "le16", "-samplerate", "8000",
                                     std::string("-measurement.") + window.option,
                                     std::string("-measurement.") + window.option + ".geometry", "+600+500"};
    args.insert(args.end(), more.begin(), more.end());
    process_options options = kestrova_options();
    options.stdin_pipe = true;
    run.app = process(args, options);
    ASSERT_TRUE(run.app.start()) << run.app.start_error();
    run.feed = std::make_unique<paced_feed>(run.app, blocks_of(tone(400, 1000.0, 8000.0), 800, true),
                                            std::chrono::milliseconds(50));
    run.main = wait_for_main_window();
    ASSERT_NE(run.main, 0u) << run.app.err_so_far();
    const bool pause = std::find(more.begin(), more.end(), "-pause") != more.end();
    ASSERT_TRUE(wait_until([&] { return title_has(x(), run.main, "timebase=") == pause; })) << title(x(), run.main);
    const Window w = measure_window(x(), window.title);
    ASSERT_NE(w, 0u) << run.app.err_so_far();
    run.area = tone_picture::drawing_area_of(x(), w);
    ASSERT_NE(run.area, 0u);
  }
  // A fresh start's menu states.
  std::string fresh_start(const menu_window& window, const std::vector<std::string>& more) {
    stream_run run;
    start_stream(run, window, more);
    if (HasFatalFailure()) return "no start";
    const std::string states = menu_states(run.area, window.entries);
    run.feed.reset();
    run.app.stop();
    return states;
  }
  void pause_key(Window main) {
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(main), "200", "150"}));
    ASSERT_TRUE(key(display(), main, "Pause"));
  }
};

// Recording from the start, "Paste" is greyed at once; a pause makes it
// sensitive and recording again greys it. With the source "average", the
// "channel" and "record averaging" cascades are greyed themselves (not
// opening onto greyed items), and so is "Paste", paused or not. After each
// change the menu is the one a fresh start in that state shows.
TEST_F(measure_menu_gui, items_follow_the_run_mode_and_the_source) {
  const std::string recording = "isssssss", paused = "ssssssss", average = "issiisss";
  struct fresh {
    std::vector<std::string> options;
    std::string states;
  } starts[] = {{{}, recording},
                {{"-pause"}, paused},
                {{"-measurements.slice_source", "1"}, average},
                {{"-pause", "-measurements.slice_source", "1"}, average}};
  for (const fresh& f : starts) {
    std::string options;
    for (const std::string& o : f.options) options += o + " ";
    EXPECT_EQ(fresh_start(primary_hz, f.options), f.states) << "a fresh start with " << options;
  }

  stream_run run;
  ASSERT_NO_FATAL_FAILURE(start_stream(run, primary_hz, {}));
  const size_t n = primary_hz.entries;
  EXPECT_EQ(menu_states(run.area, n), recording) << "recording from the start";
  pause_key(run.main);
  EXPECT_EQ(menu_states_become(run.area, n, paused), paused) << "paused";
  pause_key(run.main);
  EXPECT_EQ(menu_states_become(run.area, n, recording), recording) << "recording again";
  choose(run.area, n, 2, 1, 2);  // source > average
  EXPECT_EQ(menu_states_become(run.area, n, average), average) << "source average, recording";
  pause_key(run.main);
  EXPECT_TRUE(wait_until([&] { return title_has(x(), run.main, "timebase="); })) << title(x(), run.main);
  EXPECT_EQ(menu_states(run.area, n), average) << "source average, paused";
  choose(run.area, n, 2, 0, 2);  // source > spectrum
  EXPECT_EQ(menu_states_become(run.area, n, paused), paused) << "source spectrum, paused";
  EXPECT_TRUE(run.app.running()) << run.app.err_so_far();
  run.feed.reset();
  run.app.stop();
}

// The "RPM" window's count cascade is greyed itself for the cycle "pulse
// train" (one sensor: no count), from the start or once chosen.
TEST_F(measure_menu_gui, rpm_count_cascade_follows_the_cycle) {
  const std::string counted = "sssssssssss", pulse_train = "ssissssssss";
  EXPECT_EQ(fresh_start(rpm, {"-pause"}), counted);
  EXPECT_EQ(fresh_start(rpm, {"-pause", "-measurements.rpm_cycle", "5"}), pulse_train);
  stream_run run;
  ASSERT_NO_FATAL_FAILURE(start_stream(run, rpm, {"-pause"}));
  choose(run.area, rpm.entries, 1, 5, 6);  // cycle > pulse train
  EXPECT_EQ(menu_states_become(run.area, rpm.entries, pulse_train), pulse_train);
  choose(run.area, rpm.entries, 1, 1, 6);  // cycle > 4-stroke reciprocating
  EXPECT_EQ(menu_states_become(run.area, rpm.entries, counted), counted);
  run.feed.reset();
  run.app.stop();
}

}  // namespace

namespace {

// A server with only its built-in fonts: no 10x20, no 8x13, no scalable ones.
class measurements_font_gui : public gui_test {
  xvfb_options screen() const override { return {1280, 1024, 24, {"-fp", "built-ins"}}; }
};

TEST_F(measurements_font_gui, missing_fonts_fall_back_and_still_draw) {
  // The fonts are missing on purpose: the toolkit says so as it converts them.
  allow_toolkit_warnings();
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "1", "sine", "1000"}));
  auto app = start_kestrova({"-measurement.primary_Hz", "-measurements.font_size", "20", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("could not open 10x20 font\n")) << app.err_so_far();
  Window w = wait_for_window(x(), {"^primary Hz$", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "600", "500"}));
  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  auto size_is = [&](int width, int height) {
    auto g = geometry(x(), w);
    return g && g->width == width && g->height == height;
  };
  EXPECT_TRUE(wait_until([&] { return size_is(94, 17); }));  // the 6x13 font
  // A larger size that does not load keeps the font there is.
  ASSERT_TRUE(key(display(), area, "Up"));
  ASSERT_TRUE(app.wait_for_err("could not open 8x13 font\n")) << app.err_so_far();
  EXPECT_TRUE(size_is(94, 17));
  int lit = 0;
  EXPECT_TRUE(wait_until([&] {
    click(display(), area, 20, 8, 2);
    auto img = capture(x(), area);
    lit = 0;
    if (img)
      for (int yy = 0; yy < img->height; ++yy)
        for (int xx = 0; xx < img->width; ++xx) lit += img->at(xx, yy).r + img->at(xx, yy).g + img->at(xx, yy).b > 200;
    return lit > 50;
  })) << lit;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace

namespace {

class measure_drift_gui : public gui_test {};

// A drift readout's text before " Hz/s": its limit mark ('>', '<' or 0)
// and its rate; nullopt where it holds no plain number.
struct readout_rate {
  char mark;
  double rate;
};
std::optional<readout_rate> drift_readout_rate(const std::string& text) {
  std::string number = text.substr(0, text.find(" Hz/s"));
  number.erase(0, number.find_first_not_of(' '));
  if (number.empty()) return std::nullopt;
  const char mark = number[0] == '>' || number[0] == '<' ? number[0] : 0;
  if (mark) number.erase(0, 1);
  if (number.empty() || number.find_first_not_of("+-0123456789.") != std::string::npos) return std::nullopt;
  return readout_rate{mark, std::stod(number)};
}

// "auto drift rate" while recording reads the drift beam's best rate at the
// primary peak. sox sweeps of +-10 Hz/s (20 s between 1000 and 1200 Hz) are
// fed to standard input at twice their real rate, so that the log's rows,
// paced by the wall clock, fall inside them. At 44100 Hz, 16384 points and
// slides of 2048, a bin moving one bin a slide is 44100^2 / (2048 x 16384)
// = 57.96 Hz/s, and the 64-slice beam's 32 steps between -1 and +1 bin a
// slide lie 3.62 Hz/s apart: the readout is the nearest path's rate.
TEST_F(measure_drift_gui, auto_drift_rate_reads_the_sweeps_rate) {
  const double path_spacing = 2.0 * 44100.0 * 44100.0 / (2048.0 * 16384.0) / 32.0;
  // With the default optimum overlap the optimum slide (4096 here) is longer
  // than the slide: the rates must still be those of the slices the beam
  // really takes, one per 2048 samples.
  struct sweep_case {
    const char* range;
    double rate;
    const char* optimum_overlap;
  };
  for (const sweep_case c : {sweep_case{"1000-1200", 10.0, "1"}, sweep_case{"1200-1000", -10.0, "0"}}) {
    SCOPED_TRACE(c.range);
    temp_dir dir;
    const std::string wav = dir.file("sweep.wav"), raw = dir.file("sweep.raw");
    auto r = run_process({"sox", "-n", "-r", "44100", "-b", "16", wav, "synth", "20", "sine", c.range});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_process({"sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c", "1", raw});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(raw, std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(stream.size(), 1000000u);
    process_options options = kestrova_options();
    options.stdin_pipe = true;
    process app({kestrova_binary(), "-stdin", "-samplerate", "44100", "-fftsize", "16384", "-slidesize", "2048",
                 "-driftintegrator.beamslices", "64", "-driftintegrator.auto_drift",
                 "-driftintegrator.optimumoverlap", c.optimum_overlap, "-debugmeasure", "-debugtimer", "500",
                 "-measurement.primary_Hz", "-measurement.auto_drift_rate"},
                options);
    ASSERT_TRUE(app.start()) << app.start_error();
    // A tenth of a second every 50 ms. While the program starts, the pipe
    // fills: the feed then goes on at its pace instead of pouring out the
    // sweep it held back, which would leave the log's rows past its end.
    paced_feed feed(app, blocks_of(stream, 4410 * 2, false), std::chrono::milliseconds(50),
                    std::chrono::milliseconds(100));
    ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("# seconds primary_Hz auto_drift_rate\n")) << app.err_so_far();
    // Rows (time, primary Hz, rate) from 5 s into the sweep, the beam long
    // full, to 5 s before its end.
    std::vector<std::vector<double>> rows;
    EXPECT_TRUE(wait_until(
        [&] {
          rows.clear();
          for (const std::vector<double>& v : measure_rows(app.err_so_far()))
            if (v.size() == 3 && v[1] > 1050.0 && v[1] < 1150.0) rows.push_back(v);
          return rows.size() >= 4;
        },
        std::chrono::seconds(60)))
        << app.err_so_far();
    for (const auto& v : rows) EXPECT_NEAR(v[2], c.rate, path_spacing / 2.0) << "at " << v[1] << " Hz";
    EXPECT_TRUE(app.running()) << app.err_so_far();
    app.stop();
  }
}

// A linear chirp from argv[3] Hz rising argv[2] Hz/s for argv[4] s, then
// silence to 5 s, 16-bit at 8000 Hz, amplitude 0.5 (sox's sweeps are not
// linear).
const char* const rising_chirp = R"(
import sys, wave
import numpy as np
rate, start, length = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
t = np.arange(5 * 8000) / 8000
x = np.rint(16384 * np.sin(2 * np.pi * (start * t + rate / 2 * t * t)) * (t < length)).astype("<i2")
with wave.open(sys.argv[1], "wb") as f:
    f.setnchannels(1)
    f.setsampwidth(2)
    f.setframerate(8000)
    f.writeframes(x.tobytes())
)";

// A chirp loaded with auto drift on and pasted into the average (button 2)
// with a paste algorithm: the "auto drift rate" window, opened from the popup
// and reading the average, shows the rate as a number within 2 % (a level
// rule once wrote "+inf" from 200 Hz/s on) where it lies inside the fastest
// rate that algorithm searches, and that rate marked ">" where the chirp is
// faster: R^2 / (slide x N) at one bin a slide, half that for "double
// stuff" (two bins of oversampling at quality 1). A chirp several times
// faster wins a rate under the limit, by chance, whose score holds up to
// the limit: marked as well. Chirps that would pass 4000 Hz in 5 s stop
// short of it (a file of the same length: the same slide).
class measure_drift_paste_gui : public gui_test {
 protected:
  // fft: the transform size; small: the view 400 x 300 without the
  // optimum overlap, else the default view.
  void check(int algorithm, double rate, int fft = 2048, bool small = true);
};

void measure_drift_paste_gui::check(int algorithm, double rate, int fft, bool small) {
  SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", " + std::to_string(rate) + " Hz/s");
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  temp_dir dir("drift-chirp");
  const std::string wav = dir.file("chirp.wav");
  // Below Nyquist all along.
  const double start = rate > 400.0 ? 500.0 : 1000.0;
  const double length = std::min(5.0, std::floor(3000.0 / rate));
  const auto made = run_process(
      {"/usr/bin/python3", "-c", rising_chirp, wav, std::to_string(rate), std::to_string(start), std::to_string(length)});
  ASSERT_EQ(made.exit_code, 0) << "the chirp needs python3-numpy: " << made.err;
  std::vector<std::string> args = {"-debug", "-average", "-driftintegrator.auto_drift", "-driftintegrator.paste_algorithm",
                                   std::to_string(algorithm), "-windowing.type", "5", "-fftsize", std::to_string(fft),
                                   "-measurements.font_size", "10", "-measurements.slice_source", "1"};
  if (small)
    for (const char* a : {"-spectro.geometry", "400x300+0+0", "-driftintegrator.optimumoverlap", "0"}) args.push_back(a);
  args.push_back(wav);
  auto app = start_kestrova(args);
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << app.err_so_far();
  // No window manager: the average window, opened at the same place, is
  // moved beside the main one.
  const Window average = wait_for_window(x(), {"^average", "", true});
  ASSERT_NE(average, 0u) << app.err_so_far();
  // Wholly on the screen, or its plot cannot be read.
  const int screen = DisplayWidth(x(), DefaultScreen(x()));
  const int place = std::max(0, std::min(700, screen - geometry(x(), average).value_or(window_geometry{}).width));
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(average), std::to_string(place), "0"}));
  ASSERT_TRUE(wait_until([&] { return geometry(x(), average).value_or(window_geometry{}).x == place; }));
  // popup > measure > fundamental > "auto drift rate", then out of the way.
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(main)}));
  sync(x());
  const Window popup = post_popup(main, 120, 150);
  ASSERT_NE(popup, 0u);
  const Window measure = open_menu_entry(popup, 5, 9);
  ASSERT_NE(measure, 0u);
  const Window fundamental = open_menu_entry(measure, 1, 5);
  ASSERT_NE(fundamental, 0u);
  open_menu_entry(fundamental, 3, 7, std::chrono::milliseconds(200));
  const Window readout = measure_window(x(), "auto drift rate");
  ASSERT_NE(readout, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(readout), "700", "700"}));
  const Window readout_area = tone_picture::drawing_area_of(x(), readout);
  ASSERT_NE(readout_area, 0u);
  // The fastest rate searched, from the slide of the memory manager's
  // last "-debug" line.
  const std::string err = app.err_so_far();
  const std::size_t line = err.rfind("manage_drift_integrator_(");
  ASSERT_NE(line, std::string::npos) << err;
  const std::size_t ss = err.find("ss=", line);
  ASSERT_NE(ss, std::string::npos) << err;
  const double limit = 8000.0 * 8000.0 / (std::stod(err.substr(ss + 3)) * fft) / (algorithm == 1 ? 2.0 : 1.0);

  const Window plot = tone_picture::drawing_area_of(x(), average);
  ASSERT_NE(plot, 0u);
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(average)}));
  // The file's lines drawn: until then button 2 may come before the file is in.
  std::optional<window_image> empty;
  const bool settled = wait_until([&] {
    auto now = capture(x(), plot);
    const bool same = now && empty && now->pixels == empty->pixels;
    empty = now;
    return same;
  });
  if (!settled) std::printf("the average window's plot still changes\n");
  ASSERT_TRUE(click(display(), plot, 100, 200, 2));  // button 2 pastes while paused
  // The readout's line from its first cell to " Hz/s"; nullopt while it
  // shows no unit.
  auto readout_text = [&]() -> std::optional<std::string> {
    const auto img = capture(x(), readout_area);
    if (!img) return std::nullopt;
    const auto unit = find_cells(*img, font, " Hz/s");
    if (!unit) return std::nullopt;
    return read_cells(*img, font, unit->first % font.width, unit->second, unit->first / font.width + 5);
  };
  // The readout's text once it holds a number: the cells before " Hz/s".
  std::string text;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = readout_text();
        if (!now) return false;
        text = *now;
        return text.find_first_of("0123456789") != std::string::npos &&
               find_windows(x(), {"^paste average$", "", true}).empty();
      },
      std::chrono::seconds(120)))
      << text << "\n" << app.err_so_far();
  // Settled: the same text twice in a row.
  std::string again;
  ASSERT_TRUE(wait_until([&] {
    const auto now = readout_text();
    if (!now) return false;
    const bool same = *now == again;
    again = *now;
    return same;
  }));
  text = again;
  std::printf("algorithm %d, chirp %+.0f Hz/s: the readout shows \"%s\" (search limit %.4f Hz/s)\n", algorithm, rate,
              text.c_str(), limit);
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  const auto read = drift_readout_rate(text);
  ASSERT_TRUE(read) << text;
  const char mark = read->mark;
  const double shown = read->rate;
  // Carried on over the whole file, the drift's path would end past the
  // top of the spectrum: no path the search keeps follows it.
  const bool leaves = start + rate * 5.0 > 4000.0;
  if (rate > limit * 2.0) {
    // Far beyond: some rate up to the limit, and the drift faster.
    EXPECT_EQ(mark, '>') << text << " (search limit " << limit << " Hz/s)";
    EXPECT_GT(shown, limit * 0.5) << text;
    EXPECT_LT(shown, limit * 1.02) << text;
  } else if (leaves) {
    EXPECT_EQ(mark, '>') << text << " (search limit " << limit << " Hz/s)";
    EXPECT_GT(shown, limit * 0.5) << text;
    EXPECT_LT(shown, rate) << text;
  } else if (rate > limit * 1.02) {
    EXPECT_EQ(mark, '>') << text << " (search limit " << limit << " Hz/s)";
    EXPECT_NEAR(shown, limit, limit * 0.02) << text;
  } else {
    EXPECT_EQ(mark, 0) << text << " (search limit " << limit << " Hz/s)";
    EXPECT_NEAR(shown, rate, rate * 0.02) << text << " (search limit " << limit << " Hz/s)";
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), main));
  app.wait();
}

// Live input collected into the average with auto drift: the deferred
// search's paths span +-R^2 / (slide x N) = 289.35 Hz/s at 8000 Hz, 2048
// points and slides of 108. The "auto drift rate" window reads the average:
// a chirp inside reads its rate unmarked; one a little faster, or several
// times faster (it then wins a rate under the limit by chance), reads a
// rate near the limit marked ">". The stream stops after the chirp: the
// search then finishes on its own, with no line to come, and the readout
// shows its result (under load it once stayed at dashes or an early rate).
// A chirp just inside, streamed at its real pace, first reads its final
// rate marked (few slices cannot tell it from the limit), then unmarked:
// the mark alone changes, and the readout follows it.
TEST_F(measure_drift_gui, average_auto_drift_readout_inside_at_and_beyond_its_limit) {
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  const double limit = 8000.0 * 8000.0 / (108.0 * 2048.0);
  struct chirp_case {
    double rate, start, length;
    char mark;
    bool real_time;
  };
  for (const chirp_case c : {chirp_case{150.0, 1000.0, 5.0, 0, false}, chirp_case{280.0, 500.0, 5.0, 0, true},
                             chirp_case{350.0, 1000.0, 5.0, '>', false}, chirp_case{1000.0, 500.0, 3.0, '>', false}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz/s");
    temp_dir dir("drift-live");
    const std::string wav = dir.file("chirp.wav");
    const auto made = run_process({"/usr/bin/python3", "-c", rising_chirp, wav, std::to_string(c.rate),
                                   std::to_string(c.start), std::to_string(c.length)});
    ASSERT_EQ(made.exit_code, 0) << "the chirp needs python3-numpy: " << made.err;
    const auto raw = run_process({"sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c", "1", "-"});
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    process_options options = kestrova_options();
    options.stdin_pipe = true;
    process app({kestrova_binary(), "-stdin", "-samplerate", "8000", "-fftsize", "2048", "-slidesize", "108",
                 "-spectro.geometry", "400x300+0+0", "-driftintegrator.optimumoverlap", "0", "-average",
                 "-driftintegrator.auto_drift", "-windowing.type", "5", "-measurements.font_size", "10",
                 "-measurements.slice_source", "1", "-measurement.primary_Hz", "-measurement.auto_drift_rate"},
                options);
    ASSERT_TRUE(app.start()) << app.start_error();
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    // A quarter second every 60 ms once the program is up, or 50 ms every
    // 50 ms; the feed notes when it has handed out the last block, and the
    // pipe stays open.
    std::atomic<bool> fed{false};
    const auto blocks = blocks_of(raw.out, c.real_time ? 800 : 4000, false);
    paced_feed feed(
        app,
        [&](size_t i) {
          std::string b = blocks(i);
          if (b.empty()) fed = true;
          return b;
        },
        std::chrono::milliseconds(c.real_time ? 50 : 60), std::chrono::milliseconds(120));
    Window readout = 0;
    ASSERT_TRUE(wait_until([&] { return (readout = measure_window(x(), "auto drift rate")) != 0; }));
    ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(readout), "700", "700"}));
    ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(readout)}));
    const Window area = tone_picture::drawing_area_of(x(), readout);
    ASSERT_NE(area, 0u);
    // All the input in and drawn (the spectrogram still), and a number that
    // holds over several readings.
    std::string text, last;
    std::optional<window_image> picture;
    int same = 0;
    ASSERT_TRUE(wait_until(
        [&] {
          auto now = capture(x(), main);
          const bool still = now && picture && now->pixels == picture->pixels;
          picture = std::move(now);
          const auto img = capture(x(), area);
          const auto unit = img ? find_cells(*img, font, " Hz/s") : std::nullopt;
          if (!unit) return false;
          text = read_cells(*img, font, unit->first % font.width, unit->second, unit->first / font.width + 5);
          same = fed && still && text == last && text.find_first_of("0123456789") != std::string::npos ? same + 1 : 0;
          last = text;
          return same >= 4;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(250)))
        << text << "\n" << app.err_so_far();
    std::printf("auto drift, chirp %+.0f Hz/s: the readout shows \"%s\" (search limit %.4f Hz/s)\n", c.rate,
                text.c_str(), limit);
    const auto read = drift_readout_rate(text);
    ASSERT_TRUE(read) << text;
    const char mark = read->mark;
    const double shown = read->rate;
    EXPECT_EQ(mark, c.mark) << text;
    if (c.mark) {
      EXPECT_GT(shown, limit * 0.5) << text;
      EXPECT_LT(shown, limit * 1.02) << text;
    } else {
      EXPECT_NEAR(shown, c.rate, c.rate * 0.02) << text;
    }
    EXPECT_TRUE(app.running()) << app.err_so_far();
    app.stop();
  }
}

// The file fills a small view (a slide of 108 samples, the slices' own
// without the optimum overlap): "folding", the default, searches 289 Hz/s; a
// chirp a little faster reads that rate, marked.
TEST_F(measure_drift_paste_gui, folding_readout_inside_and_at_its_limit) {
  for (double rate : {150.0, 270.0, 350.0, 1000.0, 1500.0}) check(0, rate);
  // 512 points, started after those above (with the view and slide their
  // settings kept): 200 and 400 Hz/s lie inside; 1000 and 1500 Hz/s would
  // run past the top of the spectrum, and a slower path ending at the top
  // wins: marked.
  for (double rate : {200.0, 400.0, 1000.0, 1500.0}) check(0, rate, 512, false);
}
// "double stuff" searches half as far, 145 Hz/s.
TEST_F(measure_drift_paste_gui, double_stuff_readout_inside_and_at_its_limit) {
  for (double rate : {100.0, 130.0, 180.0, 1000.0, 1500.0}) check(1, rate);
}
TEST_F(measure_drift_paste_gui, running_sum_readout_inside_and_at_its_limit) {
  for (double rate : {150.0, 270.0, 350.0, 1000.0, 1500.0}) check(2, rate);
}
TEST_F(measure_drift_paste_gui, brute_force_readout_inside_and_at_its_limit) {
  for (double rate : {150.0, 270.0, 350.0, 1000.0, 1500.0}) check(3, rate);
}

}  // namespace

