// The rate a file is played at and when its sound starts, through the real
// program: the card's offered rates decide the device rate (the common
// table only for a card that offered none) and the tone keeps its pitch;
// the spectral effects (low pass, high pass, pitch shift) start the sound
// where the plain path does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/oss_emulator.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

long file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The strongest frequency of channel 0 of raw 16-bit frames (Hann window,
// 8 times zero-padded FFT, parabolic peak), from numpy.
double tone_of(const std::string& raw, int channels, int rate) {
  const char* script =
      "import sys, numpy as np\n"
      "x = np.fromfile(sys.argv[1], dtype='<i2').astype(float)\n"
      "c, r = int(sys.argv[2]), float(sys.argv[3])\n"
      "x = x[: len(x) // c * c].reshape(-1, c)[:, 0]\n"
      "n = min(len(x) - 8192, 65536)\n"
      "y = x[8192:8192 + n] * np.hanning(n)\n"
      "m = np.abs(np.fft.rfft(y, 8 * n))\n"
      "k = int(np.argmax(m[8:])) + 8\n"
      "a, b, g = np.log(m[k - 1] + 1e-9), np.log(m[k] + 1e-9), np.log(m[k + 1] + 1e-9)\n"
      "d = 0.5 * (a - g) / (a - 2 * b + g)\n"
      "print((k + d) * r / (8 * n))\n";
  const auto r = run_process({"/usr/bin/python3", "-c", script, raw, std::to_string(channels), std::to_string(rate)});
  if (r.exit_code != 0) return -1;
  return std::atof(r.out.c_str());
}

class play_rates_gui : public gui_test {
 protected:
  std::string make_file(const std::string& name, int rate, const std::vector<std::string>& effects) {
    const std::string path = home().file(name);
    std::vector<std::string> argv = {"sox", "-D", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", path};
    argv.insert(argv.end(), effects.begin(), effects.end());
    return run_process(argv).exit_code == 0 ? path : std::string();
  }
};

// Each card (its offered rates) with files at 8, 44.1, 48 and 96 kHz: the
// speed asked of the device is the nearest offered rate (the midpoint
// between two offered neighbours deciding), and the tone the device
// receives is the file's within the resampler's 1/128 step.
TEST_F(play_rates_gui, the_card_offered_rates_choose_the_play_rate) {
  struct card {
    const char* name;
    std::string rates;  // emulator's answers; empty: the request itself
    bool probes;        // false: busy at start-up, and no capabilities told after
    int chosen[4];      // for files at 8000, 44100, 48000, 96000 Hz
  } cards[] = {
      {"only 48000", "48000", true, {48000, 48000, 48000, 48000}},
      {"8000..48000", "8000,11025,12000,16000,22050,24000,32000,44100,48000", true, {8000, 44100, 48000, 48000}},
      {"100..100000", "100-100000", true, {8000, 44100, 48000, 96000}},
      {"nothing probed", "", false, {8000, 44100, 44100, 44100}},
  };
  const int file_rates[4] = {8000, 44100, 48000, 96000};
  std::vector<std::string> files;
  for (int r : file_rates) {
    files.push_back(make_file("t" + std::to_string(r) + ".wav", r, {"synth", "4", "sine", "1000", "gain", "-6"}));
    ASSERT_FALSE(files.back().empty());
  }
  for (const card& c : cards) {
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", file at " + std::to_string(file_rates[k]) + " Hz");
      temp_dir dir;
      oss_emulator_config device;
      device.sink = dir.path();
      device.log = dir.file("calls.log");
      device.rates = c.rates;
      if (!c.probes) {
        device.no_caps = true;
        device.busy_opens = 2;  // the start-up probe's read and write opens
      }
      const env_changes env = oss_emulator_env(device);
      const std::string played = dir.file("played.0");
      auto app = start_kestrova({"-play", "-nodither", "-playdeck.surround_matrix_off", files[k]}, env);
      ASSERT_TRUE(app.started()) << app.start_error();
      const int chosen = c.chosen[k];
      // Two seconds of stereo frames at the device rate.
      const long bytes = 4L * 2 * chosen + 65536;
      ASSERT_TRUE(wait_until([&] { return file_size(played) >= bytes; })) << file_size(played) << "\n"
                                                                          << app.err_so_far();
      app.stop();
      const auto log = read_log_lines(device.log);
      const auto opened = log_lines_with(log, {"open /dev/audio O_WRONLY"});
      ASSERT_FALSE(opened.empty());
      const std::string fd = opened.back().substr(opened.back().rfind("-> ") + 3);
      EXPECT_FALSE(log_lines_with(log, {"ioctl " + fd + " SNDCTL_DSP_SPEED " + std::to_string(chosen) + " -> 0 " +
                                        std::to_string(chosen)})
                       .empty())
          << "asked for " << chosen << "; speed requests:\n" << [&] {
               std::string all;
               for (const auto& l : log_lines_with(log, {"SNDCTL_DSP_SPEED"})) all += l + "\n";
               return all;
             }() << app.err_so_far();
      const double hz = tone_of(played, 2, chosen);
      // The speed is kept in steps of 1/128 of the slower side: the tone
      // moves by at most half a step.
      const double speed = static_cast<double>(file_rates[k]) / chosen;
      const double step = 0.5 / (128.0 * std::min(speed, 1.0 / speed));
      EXPECT_NEAR(hz, 1000.0, chosen == file_rates[k] ? 0.5 : 1000.0 * step + 0.5);
      std::fprintf(stderr, "%-14s file %5d Hz: device %6d Hz, tone %.2f Hz\n", c.name, file_rates[k], chosen, hz);
    }
  }
}

// A file of silence then a cosine that starts at full height, played to
// standard output with each pass filter on and then with none: the sound
// starts at the same sample (within 2). (The pitch shift, set on the play
// deck's slider, is the play deck test's.)
TEST_F(play_rates_gui, the_spectral_effects_add_no_delay) {
  // 0.25 s of zeros, then 2 s of a 2 kHz cosine; the low pass keeps it,
  // the high pass (at 40 steps of rate/2048, 861 Hz) too.
  const std::string f = make_file("step.wav", 44100, {"synth", "2", "sine", "2000", "0", "25", "gain", "-6", "pad", "0.25"});
  ASSERT_FALSE(f.empty());
  struct row {
    const char* name;
    std::vector<std::string> options;
  } rows[] = {
      {"no effect", {}},
      {"low pass", {"-playdeck.lpf_on"}},
      {"high pass", {"-playdeck.hpf_on", "-playdeck.hpf", "40"}},
  };
  int plain = -1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = home().file(std::string("out-") + std::to_string(&r - rows) + ".raw");
    const std::string fifo = home().file(std::string("play-") + std::to_string(&r - rows) + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const long bytes = 2L * 44100;
    std::string command = "head -c " + std::to_string(bytes) + " < '" + fifo + "' > '" + out + "' & exec '" +
                          std::string(kestrova_binary()) + "' -stdout -play -nodither -playdeck.surround_matrix_off";
    for (const auto& o : r.options) command += " '" + o + "'";
    command += " '" + f + "' > '" + fifo + "'";
    process_options o = kestrova_options();
    process app({"/bin/sh", "-c", command}, std::move(o));
    app.start();
    ASSERT_TRUE(app.started()) << app.start_error();
    ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n" << app.err_so_far();
    app.stop();
    std::ifstream in(out, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> s(b.size() / 2);
    int peak = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      s[i] = static_cast<int16_t>(static_cast<unsigned char>(b[2 * i]) | static_cast<unsigned char>(b[2 * i + 1]) << 8);
      peak = std::max(peak, std::abs(s[i]));
    }
    ASSERT_GT(peak, 4000);
    int onset = -1;
    for (size_t i = 0; i < s.size() && onset < 0; ++i)
      if (std::abs(s[i]) > peak / 2) onset = static_cast<int>(i);
    std::fprintf(stderr, "%-12s onset at sample %d\n", r.name, onset);
    if (plain < 0) {
      plain = onset;
      EXPECT_NEAR(onset, 11025, 64);
    } else {
      EXPECT_NEAR(onset, plain, 2);
    }
  }
}

}  // namespace
