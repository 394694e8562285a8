// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "support/gui_fixture.h"
#include "support/oss_emulator.h"
#include "support/tone_picture.h"
#include "support/wait.h"
#include "support/x_windows.h"

namespace {

class oss_gui : public testkit::gui_test {
 protected:
  testkit::env_changes emulator(testkit::oss_emulator_config c) {
    c.log = log_path();
    return testkit::oss_emulator_env(c);
  }
  std::string log_path() const { return dir_.file("calls.log"); }
  std::string log_text() const { return testkit::read_file(log_path()); }
  // 8000 Hz and a 2048-point transform: a 1 kHz tone is bin 256. Waits for
  // rows of the drawing area (lines come in at the bottom) where that column
  // is bright and the band beyond the window's skirt dark.
  bool tone_column_drawn(Window w, int& rows) {
    return testkit::wait_until([&] {
      auto image = testkit::capture(x(), tone_picture::drawing_area_of(x(), w));
      if (!image) return false;
      rows = std::max(tone_picture::clean_tone_rows(*image, 255), tone_picture::clean_tone_rows(*image, 256));
      return rows >= 20;
    });
  }
  testkit::temp_dir dir_;
};

}  // namespace

// The program probes the emulated devices at start-up and records from
// device 0: opened non-blocking with the fragment request of the layout it
// reports, configured, held by the trigger, given its record source and
// started.
TEST_F(oss_gui, records_from_the_probed_device) {
  testkit::oss_emulator_config c;
  c.paced = true;
  auto app = start_kestrova({"-debug", "-debugfragments", "-samplerate", "16000"}, emulator(c));
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  ASSERT_TRUE(testkit::wait_until([&] { return log_text().find("SNDCTL_DSP_SETTRIGGER 1 ") != std::string::npos; }))
      << log_text() << app.err_so_far();
  const std::string log = log_text();
  const std::string err = app.err_so_far();
  // Mixer 0 and sound device 0 were found and probed.
  EXPECT_NE(log.find("open /dev/mixer O_RDWR|O_NONBLOCK -> "), std::string::npos) << log;
  EXPECT_NE(log.find("SNDCTL_DSP_SPEED 192000 -> 0 192000"), std::string::npos) << log;
  // The fragment layout the program chose, and the request for a mono
  // device (device 0 starts mono): half the stereo fragment.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, std::regex("fragsize = ([0-9]+) bytes\n"))) << err;
  const int bytes = std::stoi(m[1]);
  int e = 0;
  while ((1 << e) < bytes) ++e;
  ASSERT_EQ(1 << e, bytes);
  std::smatch o;
  ASSERT_TRUE(std::regex_search(log, o, std::regex("open /dev/audio O_RDONLY\\|O_NONBLOCK -> ([0-9]+)\n"
                                                  "ioctl \\1 SNDCTL_DSP_SETFRAGMENT ([0-9]+) ")))
      << log;
  EXPECT_EQ(std::stol(o[2]), (0x7fffL << 16) + e - 1) << log;
  const std::string fd = o[1];
  for (const std::string& line :
       {"ioctl " + fd + " SNDCTL_DSP_CHANNELS 1 -> 0 1", "ioctl " + fd + " SNDCTL_DSP_SETFMT 16 -> 0 16",
        "ioctl " + fd + " SNDCTL_DSP_SPEED 16000 -> 0 16000", "ioctl " + fd + " SNDCTL_DSP_SETTRIGGER -2 ",
        std::string("SOUND_MIXER_WRITE_RECSRC 128 -> 0 128")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_NE(err.find(fd + " = open(0 0 16000 1 1 " + std::to_string(bytes / 2) + " 0)\n"), std::string::npos)
      << err;
  // The reader asks how much is ready: "-debugfragments" traces each answer.
  char trace[32];
  std::snprintf(trace, sizeof trace, "\n%2d 0 i ", std::stoi(fd));
  EXPECT_TRUE(testkit::wait_until([&] { return app.err_so_far().find(trace) != std::string::npos; }))
      << app.err_so_far();
  EXPECT_TRUE(std::regex_search(app.err_so_far(), std::regex("\n[ 0-9]{2} 0 i [ 0-9]{3},[0-9]+ @ " +
                                                             std::to_string(bytes / 2) + "  [0-9]+\n")))
      << app.err_so_far();
  EXPECT_TRUE(app.running());
}

// A device that answers another rate: the tolerance error, and the program
// falls back to pause with the device closed.
TEST_F(oss_gui, rate_out_of_tolerance_falls_back_to_pause) {
  testkit::oss_emulator_config c;
  c.rate = 44100;
  auto app = start_kestrova({"-debug", "-samplerate", "48000"}, emulator(c));
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  const Window dialog = testkit::wait_for_window(x(), {"^error message$", "", true});
  EXPECT_NE(dialog, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("ioctl SNDCTL_DSP_SPEED requested 48000 +/- 0.070000 tolerance != 44100\n"))
      << app.err_so_far();
  const std::string log = log_text();
  // The last such answer is the recording's open (the first is the probe's).
  const std::regex answer("ioctl ([0-9]+) SNDCTL_DSP_SPEED 48000 -> 0 44100\n");
  std::smatch m;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), answer); it != std::sregex_iterator(); ++it) m = *it;
  ASSERT_FALSE(m.empty()) << log;
  const auto after = log.substr(static_cast<std::size_t>(m.position(0)));
  EXPECT_NE(after.find("close " + std::string(m[1]) + "\n"), std::string::npos) << log;
  // Nothing was started: no start trigger, no further open of the device.
  EXPECT_EQ(after.find("SNDCTL_DSP_SETTRIGGER 1 "), std::string::npos) << log;
  EXPECT_EQ(after.find("open /dev/audio O_RDONLY"), std::string::npos) << log;
  EXPECT_TRUE(app.running());
}

// The emulated device's tone reaches the spectrogram: a bright column at its
// frequency while recording.
TEST_F(oss_gui, device_tone_draws_a_bright_column) {
  testkit::oss_emulator_config c;
  c.paced = true;
  c.signal = "sine:1000:20000";
  auto app = start_kestrova({"-samplerate", "8000", "-fftsize", "2048"}, emulator(c));
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  int rows = 0;
  EXPECT_TRUE(tone_column_drawn(w, rows)) << rows << " clean rows\n" << app.err_so_far();
  EXPECT_NE(log_text().find("SNDCTL_DSP_GETISPACE"), std::string::npos);
}

// Small fragments asked for with "-fragsize": the mono device gets half the
// stereo size (128 and 256 bytes), records at its own pace and the tone
// still lands on its column.
TEST_F(oss_gui, small_fragments_draw_the_tone_column) {
  for (const int bits : {8, 9}) {
    SCOPED_TRACE("-fragsize " + std::to_string(bits));
    std::remove(log_path().c_str());
    testkit::oss_emulator_config c;
    c.paced = true;
    c.signal = "sine:1000:20000";
    auto app = start_kestrova({"-debug", "-samplerate", "8000", "-fftsize", "2048", "-fragsize", std::to_string(bits)},
                              emulator(c));
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("fragsize = " + std::to_string(1 << bits) + " bytes\n")) << app.err_so_far();
    std::smatch o;
    std::string log;
    const std::regex opened("open /dev/audio O_RDONLY\\|O_NONBLOCK -> ([0-9]+)\n"
                            "ioctl \\1 SNDCTL_DSP_SETFRAGMENT ([0-9]+) ");
    ASSERT_TRUE(testkit::wait_until([&] { return std::regex_search(log = log_text(), o, opened); })) << log;
    EXPECT_EQ(std::stol(o[2]), (0x7fffL << 16) + bits - 1) << log;
    // The device granted 128 (or 256) bytes: 512 (or 256) of them fill its buffer.
    const std::string granted = std::to_string(1 << (bits - 1));
    EXPECT_TRUE(app.wait_for_err(std::string(o[1]) + " = open(0 0 8000 1 1 " + granted + " 0)\n"))
        << app.err_so_far();
    char buffer_line[80];
    std::snprintf(buffer_line, sizeof buffer_line, "input buffer    : %4d fragments * %s = 65536 bytes\n",
                  65536 >> (bits - 1), granted.c_str());
    EXPECT_TRUE(app.wait_for_err(buffer_line)) << app.err_so_far();
    int rows = 0;
    EXPECT_TRUE(tone_column_drawn(w, rows)) << rows << " clean rows\n" << app.err_so_far();
    EXPECT_EQ(app.err_so_far().find("read ERROR"), std::string::npos) << app.err_so_far();
    const auto result = close_main_window(app, w);
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.err;
  }
}
