// The measurement windows through the real program: their sizes from the
// fonts, titles, and a paste measure of a distortion fixture read from the
// log on standard error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

// Fixture for tests that run the real program under an X display; the helpers below start it and
// find its windows.
class measurements_gui : public gui_test {};

// 0.5 sin(f) + 0.005 sin(2f) + 0.0015811 sin(3f) at bin 46 of 2048 points.
bool write_distortion_fixture(const std::string& path) {
  // The fundamental is 46 x 44100 / 2048 = 990.52734375 Hz, which falls exactly on bin 46. The
  // harmonics are 0.01 and 0.0031622 of the fundamental, so THD is 20 log10(sqrt(1e-4 + 1e-5)) =
  // -39.586 dB and the largest spur gives an SFDR of 40 dB.
  const std::string program =
      "import numpy as np, scipy.io.wavfile as w; fs = 44100; t = np.arange(2 * fs); f = 46 * fs / 2048; "
      "x = 0.5 * np.sin(2 * np.pi * f * t / fs) + 0.005 * np.sin(4 * np.pi * f * t / fs) "
      "+ 0.0015811 * np.sin(6 * np.pi * f * t / fs); "
      "w.write(\"" + path + "\", fs, np.round(x * 32767).astype(np.int16))";
  // A failed run (for example numpy or scipy missing) returns false, and the paste test then skips
  // itself rather than failing.
  return run_process({"/usr/bin/python3", "-c", program}).exit_code == 0;
}

Window measure_window(Display* d, const std::string& title) {
  // The title is anchored at both ends, so "primary Hz" cannot match a longer title that only
  // contains it.
  return wait_for_window(d, {"^" + title + "$", "", true});
}

TEST_F(measurements_gui, sizes_follow_the_font) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  // sox writes a 1 s, 1000 Hz, 16-bit mono tone at 44100 Hz; each row opens this file.
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "1", "sine", "1000"})
                .exit_code,
            0);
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
    // The size is polled because the window may be mapped before it settles at its final geometry.
    EXPECT_TRUE(wait_until([&] {
      auto g = geometry(x(), w);
      return g && g->width == r.width && g->height == r.height;
    })) << r.title << " font " << r.font << ": " << geometry(x(), w)->width << "x" << geometry(x(), w)->height;
    // Each program is stopped before the next row starts, so only one window with the row's title
    // is open at a time.
    app.stop();
  }
}

TEST_F(measurements_gui, chromatic_title_names_its_calibration) {
  auto app = start_kestrova({"-measurement.chromatic"});
  Window w = wait_for_window(x(), {"^chromatic", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  // The title must match this exact text, including the two spaces after "chromatic".
  EXPECT_TRUE(wait_until([&] { return window_name(x(), w).value_or("") == "chromatic  A2 = 880.00 Hz"; }))
      << window_name(x(), w).value_or("");
  // Closing the main window through WM_DELETE and then waiting lets the program shut down on its
  // own.
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

TEST_F(measurements_gui, paste_measures_the_whole_file) {
  temp_dir dir;
  const std::string path = dir.file("distortion.wav");
  if (!write_distortion_fixture(path)) GTEST_SKIP() << "no numpy or scipy";
  // -debugmeasure writes the measurement rows to standard error, and the test parses them from
  // there.
  auto app = start_kestrova({"-debugmeasure", "-measurement.primary_Hz", "-measurement.THD", "-measurement.SFDR", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = measure_window(x(), "primary Hz");
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  // No window manager: every window opens at the same place.
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "600", "500"}));
  // The test waits for the move to take effect before clicking into the drawing area.
  ASSERT_TRUE(wait_until([&] { return geometry(x(), w).value_or(window_geometry{}).x == 600; }));
  // The middle-button click is repeated until "# paste" shows up in the log, since a click sent
  // before the window is ready may be lost.
  ASSERT_TRUE(wait_until([&] {
    click(display(), area, 20, 10, 2);
    return app.err_so_far().find("# paste") != std::string::npos;
  })) << app.err_so_far();
  // The test waits for the newline so that the pasted row has been written in full before it is
  // parsed.
  ASSERT_TRUE(app.wait_for_err("\n", std::chrono::seconds(5)));
  const std::string err = app.err_so_far();
  const size_t at = err.find("# paste");
  // The 7 characters of "# paste" are skipped, and what remains up to the newline holds the
  // values.
  std::istringstream row(err.substr(at + 7, err.find('\n', at) - at - 7));
  double hz = 0, thd = 0, sfdr = 0;
  // The values come in the order the measurement options were given: primary Hz, THD, SFDR.
  row >> hz >> thd >> sfdr;
  // The expected values are the fixture's bin-46 frequency, -39.586 dB THD and 40 dB SFDR, worked
  // out at the fixture writer.
  EXPECT_NEAR(hz, 990.52734375, 0.01) << err;
  EXPECT_NEAR(thd, -39.586, 0.05) << err;
  EXPECT_NEAR(sfdr, 40.00, 0.05) << err;
  // The window shows it: text pixels in the channel's colour.
  int lit = 0;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img) return false;
    lit = 0;
    for (int yy = 0; yy < img->height; ++yy)
      for (int xx = 0; xx < img->width; ++xx) {
        const rgb c = img->at(xx, yy);
        // A pixel counts as lit when the sum of its three channels is above 200; more than 100 lit
        // pixels means text has been drawn.
        lit += c.r + c.g + c.b > 200;
      }
    return lit > 100;
  })) << lit;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

// n samples of a 16-bit little-endian sine of amplitude a at f Hz (44100 Hz).
std::string tone(int n, double f, double a) {
  // Each sample takes two bytes, so n samples need 2n bytes.
  std::string s(static_cast<size_t>(n) * 2, '\0');
  for (int i = 0; i < n; ++i) {
    // A sample is the sine scaled by a and rounded to the nearest integer; with a = 16384 the
    // peaks reach half of full scale.
    const auto v = static_cast<int16_t>(std::lrint(a * std::sin(2.0 * 3.14159265358979 * f * i / 44100.0)));
    // The low byte comes first, then the high byte, which matches the "-format le16" given on
    // standard input.
    s[2 * i] = static_cast<char>(v & 0xff);
    s[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  return s;
}

TEST_F(measurements_gui, log_rows_while_recording) {
  // The program is fed 120 s worth of samples, so input keeps arriving for the whole time the test
  // reads the log.
  auto app = start_kestrova({"-stdin", "-format", "le16", "-debugmeasure", "-debugtimer", "500",
                             "-measurement.primary_Hz", "-measurement.SNR", "-measurement.clips"},
                            {}, tone(44100 * 120, 1000.0, 16384.0));
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  // The header lists the time column followed by the active measurements, in the order they were
  // given.
  ASSERT_TRUE(app.wait_for_err("# seconds primary_Hz SNR clips\n")) << app.err_so_far();
  // Rows: the time, then one number per window row, paced at least 0.5 s.
  std::vector<std::vector<double>> rows;
  ASSERT_TRUE(wait_until([&] {
    rows.clear();
    // Each poll parses the whole log again from the header on, so the rows are rebuilt from
    // scratch every time.
    std::istringstream in(app.err_so_far().substr(app.err_so_far().find("# seconds")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      // If getline hits end of input after reading a line, that line had no newline yet and is
      // still being written, so it is skipped along with empty lines and comment lines.
      if (line.empty() || line[0] == '#' || in.eof()) continue;
      std::istringstream fields(line);
      std::vector<double> v;
      double x;
      while (fields >> x) v.push_back(x);
      rows.push_back(v);
    }
    return rows.size() >= 3;
  })) << app.err_so_far();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each row holds four values: the time plus one per measurement.
    ASSERT_EQ(rows[i].size(), 4u) << i;
    if (i > 0) EXPECT_GE(rows[i][0] - rows[i - 1][0], 0.5 - 1e-6) << i;
  }
  // The default standard input rate is not 44100 Hz: the frequency is the
  // tone's scaled by it, the same in every row; the tone never clips.
  EXPECT_GT(rows.back()[1], 0.0);
  EXPECT_NEAR(rows.back()[1], rows[rows.size() - 2][1], 0.01);
  // The tone's peak is half of full scale, so the clips column stays at 0.
  EXPECT_EQ(rows.back()[3], 0.0);
  app.stop();
}

}  // namespace
