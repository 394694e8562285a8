// The tone generator through the real program: "-stdout -tonegenerator"
// records with the generator writing stereo 16-bit blocks to standard output.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/testkit.h"

namespace {

class tone_output : public testkit::gui_test {
 protected:
  // Runs the generator to standard output, a pipe whose reader takes `bytes`
  // and goes away; the program must go on after that. Then it is ended.
  std::vector<int16_t> tone_samples(const std::vector<std::string>& extra, std::size_t bytes) {
    const std::string pid_file = home().path() + "/kestrova.pid";
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "(\"$0\" \"$@\" & echo $! > '" + pid_file + "'; wait) | head -c " + std::to_string(bytes),
        testkit::kestrova_binary(), "-stdout", "-tonegenerator", "-samplerate", "48000", "-nodither"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    testkit::process_options options = kestrova_options();
    testkit::process reader(argv, options);
    EXPECT_TRUE(reader.start()) << reader.start_error();
    EXPECT_TRUE(testkit::wait_until([&] { return reader.out_so_far().size() >= bytes; })) << reader.err_so_far();
    pid_t pid = 0;
    EXPECT_TRUE(testkit::wait_until([&] {
      FILE* f = std::fopen(pid_file.c_str(), "r");
      if (!f) return false;
      const bool ok = std::fscanf(f, "%d", &pid) == 1;
      std::fclose(f);
      return ok;
    }));
    // The reader is gone; the program still runs.
    if (pid > 0) {
      EXPECT_EQ(::kill(pid, 0), 0);
      ::kill(pid, SIGTERM);
    }
    const testkit::process_result& r = reader.wait();
    EXPECT_FALSE(r.timed_out) << r.err;
    std::string out = r.out;
    EXPECT_EQ(out.size(), bytes);
    std::vector<int16_t> s(out.size() / 2);
    std::memcpy(s.data(), out.data(), s.size() * 2);
    return s;
  }
};

const std::vector<std::string> sine_1k = {"-tone.f.main_frequency", "1000000", "-tone.f.upper_frequency",
                                          "2000000", "-tone.digital_gain_dB", "0"};

// Quadrature at 6 kHz, inside the flat band of the 75-tap Hilbert filter.
const std::vector<std::string> sine_6k = {"-tone.f.main_frequency", "6000000", "-tone.f.upper_frequency",
                                          "8000000", "-tone.digital_gain_dB", "0"};

std::vector<std::string> with_mode(int mode) {
  std::vector<std::string> a = mode == 4 ? sine_6k : sine_1k;
  a.push_back("-tone.dual_channel_mode");
  a.push_back(std::to_string(mode));
  return a;
}

}  // namespace

TEST_F(tone_output, a_1khz_sine_at_0_db_in_each_channel_mode) {
  const std::size_t bytes = 64 * 4096;
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    const std::vector<int16_t> s = tone_samples(with_mode(mode), bytes);
    ASSERT_GE(s.size(), bytes / 2);
    const std::size_t frames = s.size() / 2;
    const std::size_t settled = 4096;  // past the fade in
    int peak = 0;
    double ll = 0, rr = 0, lr = 0;
    for (std::size_t i = settled; i < frames; ++i) {
      const int l = s[2 * i], r = s[2 * i + 1];
      peak = std::max(peak, std::abs(mode == 1 ? r : l));
      ll += double(l) * l;
      rr += double(r) * r;
      lr += double(l) * r;
      switch (mode) {
        case 0: ASSERT_EQ(r, 0) << i; break;
        case 1: ASSERT_EQ(l, 0) << i; break;
        case 2: ASSERT_EQ(l, r) << i; break;
        case 3: ASSERT_EQ(r, static_cast<int16_t>(-l)) << i; break;
        default: break;
      }
    }
    EXPECT_EQ(peak, 32767);
    // A 48-sample period (8 at 6 kHz).
    const int c = mode == 1 ? 1 : 0;
    const std::size_t period = mode == 4 ? 8 : 48;
    for (std::size_t i = settled; i + period < frames; i += 101)
      EXPECT_NEAR(s[2 * i + c], s[2 * (i + period) + c], 2);
    if (mode == 4) {
      // In-phase and quadrature: the first 37 frames of the left channel are
      // the empty delay line; equal power and no correlation at lag 0.
      for (int i = 0; i < 37; ++i) EXPECT_EQ(s[2 * i], 0) << i;
      EXPECT_NEAR(ll / rr, 1.0, 0.02);
      EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.01);
    }
  }
}

TEST_F(tone_output, the_default_minus_20_db_and_72_hz) {
  const std::vector<int16_t> s = tone_samples({}, 64 * 4096);
  ASSERT_FALSE(s.empty());
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  EXPECT_TRUE(peak == 3276 || peak == 3277) << peak;
}
