// A tone riding on a DC offset, through the real program paced at its real
// rate with the default record averaging: the logged SINAD and SNR hold
// steady from row to row and read the signal's own figure, the DC counted
// as noise (tone power over the DC's square and the rest's mean square,
// computed with numpy from the signal as built). The same tone without an
// offset reads as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/measure_log.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

// Seven programs fed in real time side by side: run alone, so that each
// keeps up and logs its rows.
class measure_dc_offset_serial_gui_test : public gui_test {};

constexpr int rate = 48000;
constexpr double seconds = 14.0;
// Rows from here on: the averages long full.
constexpr double first_row = 3.0, last_row = 11.0;

// The stream: DC + a sine (argv[3] Hz) at -6 dBFS + Gaussian noise (sigma 3.67),
// rounded to le16; prints 10 log10 of the tone's power over the DC's square
// and the rest's mean square, and of the tone's over the DC's square.
const char* const signal_program = R"(
import sys
import numpy as np
dc, path, hz = float(sys.argv[1]), sys.argv[2], float(sys.argv[3])
rate, n = 48000, int(48000 * 14)
rng = np.random.default_rng(47)
t = np.arange(n) / rate
a = 32767.0 * 10 ** (-6 / 20)
tone = a * np.sin(2 * np.pi * hz * t + 0.3)
x = np.clip(np.rint(dc + tone + rng.normal(0.0, 3.67, n)), -32768, 32767).astype('<i2')
x.tofile(path)
rest = x - dc - tone
power = a * a / 2
print(10 * np.log10(power / (dc * dc + np.mean(rest * rest))), 10 * np.log10(power / dc / dc) if dc else 0.0)
)";

struct dc_case {
  double dc;
  double tolerance;  // of the median against the truth, dB
  double hz = 1000.0;
  int window = 5;  // Blackman
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// The logged rows (time, SNR, SINAD, SFDR) from first_row to last_row;
// *past: whether a row at last_row or later came.
std::vector<std::vector<double>> logged_rows(const std::string& err, bool* past) {
  std::vector<std::vector<double>> rows;
  *past = false;
  for (const std::vector<double>& v : measure_rows(err)) {
    if (v.size() != 4) continue;
    if (v[0] >= last_row) *past = true;
    if (v[0] >= first_row && v[0] < last_row) rows.push_back(v);
  }
  return rows;
}

// Every SINAD and SNR row from 3 s on within 1 dB of the others, their
// median within 0.7 dB of the truth (0.5 dB without an offset); SFDR, where
// the DC is the strongest spur, likewise against the tone over the DC. Tones
// a few bins from 0 Hz too (100 Hz is 4.3 bins, 200 Hz 8.5), whose lobes
// touch the DC's in the wider windows. The programs run side by side, each
// fed at the real rate.
TEST_F(measure_dc_offset_serial_gui_test, sinad_and_snr_steady_and_true_on_a_dc_offset) {
  const dc_case cases[] = {{2000.0, 0.7},       {200.0, 0.7},        {0.0, 0.5},
                           {2000.0, 0.7, 100.0}, {2000.0, 0.7, 100.0, 3}, {2000.0, 0.7, 100.0, 6},
                           // The square window's skirt leaves 0 Hz only
                           // 13 dB under the DC: the two add in bin 0 with
                           // the tone's phase in each frame, and which frames a
                           // loaded machine lets through moves the median.
                           {2000.0, 1.0, 200.0, 0}};
  constexpr size_t n = std::size(cases);
  temp_dir dir;
  double truth[n] = {}, spur_truth[n] = {};
  std::string streams[n];
  for (size_t i = 0; i < n; ++i) {
    const std::string raw = dir.file("tone" + std::to_string(i) + ".raw");
    const auto made = run_process(
        {"/usr/bin/python3", "-c", signal_program, std::to_string(cases[i].dc), raw, std::to_string(cases[i].hz)});
    ASSERT_EQ(made.exit_code, 0) << "the signal needs python3-numpy: " << made.err;
    std::istringstream(made.out) >> truth[i] >> spur_truth[i];
    streams[i] = read_file(raw);
    ASSERT_EQ(streams[i].size(), static_cast<size_t>(rate * seconds) * 2);
  }
  std::vector<std::unique_ptr<process>> apps;
  std::vector<std::unique_ptr<paced_feed>> feeds;
  for (size_t i = 0; i < n; ++i) {
    process_options options = kestrova_options();
    options.stdin_pipe = true;
    apps.push_back(std::make_unique<process>(
        std::vector<std::string>{kestrova_binary(), "-stdin", "-samplerate", "48000", "-format", "le16",
                                 "-windowing.type", std::to_string(cases[i].window), "-debugmeasure", "-debugtimer", "500", "-measurement.SNR",
                                 "-measurement.SINAD", "-measurement.SFDR"},
        options));
    ASSERT_TRUE(apps[i]->start()) << apps[i]->start_error();
    // A tenth of a second every 100 ms; while the program starts the pipe
    // fills, and the feed then goes on at its pace.
    feeds.push_back(std::make_unique<paced_feed>(*apps[i], blocks_of(streams[i], rate / 10 * 2, false),
                                                 std::chrono::milliseconds(100), std::chrono::milliseconds(200)));
  }
  for (size_t i = 0; i < n; ++i) {
    const dc_case c = cases[i];
    SCOPED_TRACE("DC " + std::to_string(c.dc) + ", " + std::to_string(c.hz) + " Hz, window " + std::to_string(c.window));
    process& app = *apps[i];
    ASSERT_TRUE(app.wait_for_err("# seconds SNR SINAD SFDR\n", std::chrono::seconds(60))) << app.err_so_far();
    std::vector<std::vector<double>> rows;
    bool past = false;
    const bool enough = wait_until([&] { return rows = logged_rows(app.err_so_far(), &past), past; },
                                   std::chrono::seconds(60));
    ASSERT_TRUE(enough) << app.err_so_far();
    // A row every half second while the program keeps up; on a loaded
    // machine fewer, but enough to see a line that jumps.
    ASSERT_GE(rows.size(), 4u);
    const char* const names[] = {"SNR", "SINAD", "SFDR"};
    for (int q = 0; q < (c.dc > 0.0 ? 3 : 2); ++q) {
      std::vector<double> v;
      for (const auto& r : rows) v.push_back(r[static_cast<size_t>(q) + 1]);
      const auto [low, high] = std::minmax_element(v.begin(), v.end());
      const double expected = q == 2 ? spur_truth[i] : truth[i];
      const double m = median(v);
      std::printf("DC %6.0f %6.0f Hz window %2d %-5s truth %8.3f  min %8.3f  max %8.3f  median %8.3f  (%zu rows)\n",
                  c.dc, c.hz, c.window, names[q], expected, *low, *high, m, v.size());
      EXPECT_LE(*high - *low, 1.0) << names[q];
      EXPECT_NEAR(m, expected, c.tolerance) << names[q];
    }
  }
  for (size_t i = 0; i < n; ++i) {
    feeds[i]->stop();
    EXPECT_TRUE(apps[i]->running()) << apps[i]->err_so_far();
    apps[i]->stop();
  }
}

}  // namespace
