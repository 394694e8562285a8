// The tone generator on an emulated OSS play device while recording: the
// played bytes arrive in the emulator's sink, and with "-devtone" the same
// tone is analysed (a bright column at its frequency).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/gui_fixture.h"
#include "support/oss_emulator.h"
#include "support/tone_picture.h"
#include "support/wait.h"
#include "support/x_windows.h"

namespace {

using testkit::file_size;

class tone_devices : public testkit::gui_test {};


std::vector<int16_t> samples_of(const std::string& path) {
  const std::string bytes = testkit::read_file(path);
  std::vector<int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return s;
}

}  // namespace

TEST_F(tone_devices, the_tone_plays_to_device_0_and_feeds_the_analysis) {
  testkit::oss_emulator_config c;
  c.sink = home().path();
  c.paced = true;  // the record device delivers (silence) in real time
  c.log = home().file("calls.log");
  const std::string played = home().file("played.0");
  // 8000 Hz and a 2048-point transform: 1 kHz is bin 256.
  // The record device masked off: the tone is the only analysed input.
  // Fragments of 4 KiB (about 2 s of buffer): on a loaded machine the default
  // (about 0.13 s) now and then ran dry, and the paced device, restarting its
  // clock at each underrun, then truly played fewer frames a second.
  auto app = start_kestrova({"-inmask0", "0", "-tonegenerator", "-devtone", "-samplerate", "8000", "-fftsize", "2048", "-nodither", "-debugrate", "-fragsize", "12",
                             "-tone.f.main_frequency", "1000000", "-tone.f.upper_frequency", "2000000"},
                            testkit::oss_emulator_env(c));
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(testkit::wait_until([&] { return file_size(played) >= 65536; })) << file_size(played) << "\n"
                                                                               << app.err_so_far();
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // The tone's column under "-devtone".
  int brightest = -1;
  long best = 0, lit = 0;
  const bool drawn = testkit::wait_until(
      [&] {
        auto image = testkit::capture(x(), tone_picture::drawing_area_of(x(), w));
        if (!image) return false;
        const int rows = image->height;  // the newest lines come in at the bottom
        best = lit = 0;
        for (int col = 0; col < image->width; ++col) {
          long n = 0;
          for (int y = 0; y < rows; ++y) {
            const auto p = image->at(col, y);
            if (p.r + p.g + p.b > 300) ++n;
          }
          lit += n;
          if (n > best) {
            best = n;
            brightest = col;
          }
        }
        return best >= 20 && lit <= best * 12;
      },
      std::chrono::seconds(10));
  if (!drawn) testkit::capture_png(display(), w, "/tmp/h16_tone_devices.png");
  // The rate monitor counts the tone's fragments on the play device (the
  // only device stream here; the emulated device plays in real time): the
  // rate lines come to the device's 8000 Hz, and the frames counted never
  // exceed those the sink received.
  double play_rate = -1, seconds = 0;
  const bool measured = testkit::wait_until([&] {
    const std::string err = app.err_so_far();
    std::size_t end = err.size();
    while (end > 0) {
      const std::size_t start = err.rfind('\n', end - 1);
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      const std::string line = err.substr(from, end - from);
      end = from == 0 ? 0 : from - 1;
      char extra = 0;
      if (std::sscanf(line.c_str(), "%lf %lf %c", &seconds, &play_rate, &extra) == 2)
        return seconds > 2.0 && std::fabs(play_rate - 8000.0) < 400.0;
    }
    return false;
  });
  EXPECT_LE(play_rate * seconds, file_size(played) / 4.0);
  EXPECT_TRUE(measured) << play_rate << "\n" << app.err_so_far();
  app.stop();
  if (!drawn) std::fprintf(stderr, "%s\n", app.err_so_far().c_str());
  EXPECT_TRUE(drawn) << "lit " << lit << ", best " << best;
  EXPECT_NEAR(brightest, 256, 2);
  // What the device played: a 1 kHz sine (an 8-sample period) at -20 dB on
  // both channels.
  const std::vector<int16_t> s = samples_of(played);
  ASSERT_GT(s.size(), 8192u);
  int peak = 0;
  for (std::size_t i = 4096; i + 16 < s.size(); i += 2) {
    ASSERT_EQ(s[i], s[i + 1]) << i;
    peak = std::max(peak, std::abs(int(s[i])));
    ASSERT_NEAR(s[i], s[i + 16], 2) << i;
  }
  EXPECT_TRUE(peak == 3276 || peak == 3277) << peak;
}

// The generator's settings and its open window are written at quit and read
// back at the next start.
TEST_F(tone_devices, settings_are_written_at_quit_and_read_back) {
  const std::string rc = home().path() + "/.kestrova/kestrova_rc";
  auto quit = [&](const std::vector<std::string>& args) {
    auto app = start_kestrova(args);
    const Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    EXPECT_TRUE(testkit::wait_until([&] {
      return !testkit::find_windows(x(), {"tone generator", "", true}).empty();
    })) << app.err_so_far();
    EXPECT_TRUE(testkit::send_wm_delete(x(), w));
    const testkit::process_result& r = app.wait();
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
    return testkit::read_file(rc);
  };
  const std::string first =
      quit({"-pause", "-tonegenerator", "-tone.f.type", "9", "-tone.f.main_frequency", "440000",
            "-tone.f.lower_frequency", "100000", "-tone.f.upper_frequency", "1000000", "-tone.m.type", "3",
            "-tone.m.pulse_duration", "-4", "-tone.dual_channel_mode", "4", "-tone.digital_gain_dB", "-6",
            "-tone.output_card", "3"});
  for (const char* line : {"tonegenerator\n", "tone.f.type 9\n", "tone.f.main_frequency 440000\n",
                           "tone.f.lower_frequency 100000\n", "tone.f.upper_frequency 1000000\n",
                           "tone.m.type 3\n", "tone.m.pulse_duration -4\n", "tone.dual_channel_mode 4\n",
                           "tone.digital_gain_dB -6\n"})
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  EXPECT_EQ(first.find("tone.output_card"), std::string::npos);
  // Read back: the next run opens the window by itself and writes the same.
  const std::string second = quit({"-pause"});
  for (const char* line : {"tonegenerator\n", "tone.f.type 9\n", "tone.f.main_frequency 440000\n",
                           "tone.m.pulse_duration -4\n", "tone.digital_gain_dB -6\n"})
    EXPECT_NE(second.find(line), std::string::npos) << line << "\n" << second;
}
