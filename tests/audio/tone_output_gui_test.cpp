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
  std::vector<int16_t> tone_samples(const std::vector<std::string>& extra, std::size_t bytes, int rate = 48000) {
    const std::string pid_file = home().path() + "/kestrova.pid";
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "(\"$0\" \"$@\" & echo $! > '" + pid_file + "'; wait) | head -c " + std::to_string(bytes),
        testkit::kestrova_binary(), "-stdout", "-tonegenerator", "-samplerate", std::to_string(rate), "-nodither"};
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
  // The left channel of one second of a periodic wave at 0 dB, `f` Hz at
  // `rate`, after the fade in.
  std::vector<int> left_second(int wave, int f, int rate) {
    const std::vector<std::string> args = {"-tone.f.type",
                                           std::to_string(wave),
                                           "-tone.f.lower_frequency",
                                           "1000",
                                           "-tone.f.upper_frequency",
                                           std::to_string(std::max(5000000, 2000 * f)),
                                           "-tone.f.main_frequency",
                                           std::to_string(1000 * f),
                                           "-tone.digital_gain_dB",
                                           "0"};
    const std::size_t settled = static_cast<std::size_t>(rate / 8);  // the fade in lasts 10 ms
    const std::vector<int16_t> s = tone_samples(args, 4 * (settled + static_cast<std::size_t>(rate)), rate);
    std::vector<int> left;
    for (std::size_t i = settled; 2 * i < s.size(); ++i) left.push_back(s[2 * i]);
    return left;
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

// The unit impulse is one full-scale sample a period and the doublet one
// +1 then one -1, at rates that are whole multiples of the frequency and at
// rates that are not: f impulses in a second (give or take the one the
// second's edge may cut), spaced by the period rounded down or up. The
// square wave's rising edges keep the same count.
TEST_F(tone_output, impulses_come_one_sample_a_period) {
  const struct {
    int f, rate;
  } rows[] = {{1000, 16000}, {1000, 48000}, {441, 44100}, {12000, 48000}, {4000, 8000},
              {997, 44100},  {1000, 44100}, {5333, 16000}, {7, 8000},   {3001, 96000}};
  for (const auto& row : rows) {
    const double period = static_cast<double>(row.rate) / row.f;
    for (const int wave : {6, 7, 3}) {
      SCOPED_TRACE(testing::Message() << row.f << " Hz at " << row.rate << " Hz, wave " << wave);
      const std::vector<int> v = left_second(wave, row.f, row.rate);
      ASSERT_EQ(v.size(), static_cast<std::size_t>(row.rate));
      // Where each period starts: an impulse, or the square's rise.
      std::vector<std::size_t> starts;
      for (std::size_t i = 1; i < v.size(); ++i) {
        if (wave == 3) {
          if (v[i - 1] < 0 && v[i] > 0) starts.push_back(i);
          continue;
        }
        if (v[i] == 32767) starts.push_back(i);
        const int before = v[i - 1];
        // Impulse: every other sample silent. Doublet: -1 right after each
        // +1 and nowhere else.
        if (wave == 6) ASSERT_TRUE(v[i] == 0 || v[i] == 32767) << i << ": " << v[i];
        if (wave == 6 && v[i] == 32767) ASSERT_EQ(before, 0) << i;
        if (wave == 7 && v[i] == -32767) ASSERT_EQ(before, 32767) << i;
        if (wave == 7 && before == 32767) ASSERT_EQ(v[i], -32767) << i;
        if (wave == 7) ASSERT_TRUE(v[i] == 0 || v[i] == 32767 || v[i] == -32767) << i << ": " << v[i];
      }
      EXPECT_NEAR(static_cast<double>(starts.size()), row.f, 1.0);
      for (std::size_t k = 1; k < starts.size(); ++k) {
        const double gap = static_cast<double>(starts[k] - starts[k - 1]);
        ASSERT_TRUE(gap == std::floor(period) || gap == std::ceil(period)) << "gap " << gap << " at " << starts[k];
      }
    }
  }
}
