// Live standard input (48 kHz stereo, fed at its real rate) with the
// measurement windows, the waveform, the average, the histogram and the stats
// open, paused and resumed with the Pause key while the line workers measure:
// the program's threads share the running averages and the transport state
// with the main thread, and a sanitizer build reports any unguarded access
// (the fixture fails the test on a report). The averaged readouts logged
// while recording read the tones' own figures throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/measure_log.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

class live_windows_runs_test : public gui_test {};

constexpr int rate = 48000;
constexpr double amplitude = 32767.0 * 0.5;  // -6 dBFS
constexpr double harmonic = 0.05;             // the left tone's third harmonic, relative
constexpr double noise_sigma = 30.0;

// One second, looped seamlessly: 1000 Hz with its third harmonic on the
// left, 1500 Hz on the right, each with Gaussian noise; le16, interleaved.
std::string stereo_second() {
  std::mt19937 rng(77);
  std::normal_distribution<double> noise(0.0, noise_sigma);
  std::string s(static_cast<size_t>(rate) * 4, '\0');
  auto put = [&](size_t at, double v) {
    const int q = static_cast<int>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    s[at] = static_cast<char>(q & 255);
    s[at + 1] = static_cast<char>((q >> 8) & 255);
  };
  for (int i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    put(static_cast<size_t>(i) * 4, amplitude * (std::sin(2 * M_PI * 1000 * t) + harmonic * std::sin(2 * M_PI * 3000 * t)) +
                                       noise(rng));
    put(static_cast<size_t>(i) * 4 + 2, amplitude * std::sin(2 * M_PI * 1500 * t) + noise(rng));
  }
  return s;
}

TEST_F(live_windows_runs_test, measurement_windows_on_live_input_paused_and_resumed) {
  process_options options = kestrova_options();
  options.stdin_pipe = true;
  // A short slide keeps the workers busy, so the pauses land on lines in
  // flight; thirty lines averaged keep the sum the readouts refresh.
  process app({kestrova_binary(), "-stdin", "-samplerate", "48000", "-channels", "2", "-format", "le16",
               "-slidesize", "64", "-measurements.record_averaging", "8", "-debugmeasure",
               "-measurement.SINAD", "-measurement.THD", "-measurement.primary_Hz", "-waveform", "-average",
               "-histogram", "-stats"},
              options);
  ASSERT_TRUE(app.start()) << app.start_error();
  paced_feed feed(app, blocks_of(stereo_second(), rate / 10 * 4, true), std::chrono::milliseconds(100),
                  std::chrono::milliseconds(200));
  const Window main = wait_for_main_window(std::chrono::seconds(60));
  ASSERT_NE(main, 0u) << app.err_so_far();
  for (const char* title : {"^SINAD", "^THD", "^primary Hz", "^waveform", "^average", "^histogram", "^stats"})
    ASSERT_NE(wait_for_window(x(), {title, "", true}, std::chrono::seconds(60)), 0u) << title << app.err_so_far();

  auto title = [&] { return window_name(x(), main).value_or(""); };
  auto rows = [&] { return measure_rows(app.err_so_far()).size(); };
  // A sanitizer that stops the program at its first report ends the wait.
  auto until = [&](const std::function<bool()>& done) {
    return wait_until([&] { return !app.running() || done(); }, std::chrono::seconds(60)) && app.running();
  };
  // Recording: rows are logged as the lines are measured.
  ASSERT_TRUE(until([&] { return rows() >= 5; })) << app.err_so_far();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("pause " + std::to_string(round + 1));
    ASSERT_TRUE(key(display(), main, "Pause"));
    ASSERT_TRUE(until([&] { return title().find("timebase=") != std::string::npos; }))
        << title() << app.err_so_far();
    const size_t before = rows();
    ASSERT_TRUE(key(display(), main, "Pause"));
    ASSERT_TRUE(until([&] { return title().find("timebase=") == std::string::npos; }))
        << title() << app.err_so_far();
    // Measured again before the next pause.
    ASSERT_TRUE(until([&] { return rows() >= before + 5; })) << app.err_so_far();
  }
  feed.stop();

  // Every logged row: time, primary Hz, THD and SINAD, left then right.
  const double thd = 20 * std::log10(harmonic);
  const double sinad =
      10 * std::log10(0.5 / (0.5 * harmonic * harmonic + (noise_sigma * noise_sigma + 1.0 / 12) / (amplitude * amplitude)));
  const auto logged = measure_rows(app.err_so_far());
  ASSERT_GE(logged.size(), 25u);
  int off = 0;
  for (const std::vector<double>& r : logged) {
    ASSERT_EQ(r.size(), 7u);
    const bool right = std::fabs(r[1] - 1000.0) < 0.5 && std::fabs(r[2] - 1500.0) < 0.5 &&
                       std::fabs(r[3] - thd) < 0.2 && std::fabs(r[5] - sinad) < 0.2;
    if (!right && ++off <= 5)
      ADD_FAILURE() << "at " << r[0] << " s: " << r[1] << " Hz, " << r[2] << " Hz, THD " << r[3] << " dB (" << thd
                    << "), SINAD " << r[5] << " dB (" << sinad << ")";
  }
  EXPECT_EQ(off, 0) << "of " << logged.size() << " rows";
  close_main_window(app, main);
}

}  // namespace
