// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "views/sound/device_windows.h"
#include "audio/mixer_poll.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "core/display_handles.h"
#include "core/options.h"
#include "app/startup.h"
#include "support/oss_emulator.h"

using testkit::oss_emulator_config;

namespace {

int lines_with(const std::vector<std::string>& words) {
  return static_cast<int>(testkit::log_lines_with(testkit::own_log_lines(), words).size());
}

}  // namespace

#include <sys/ioctl.h>

#include "audio/oss_requests.h"

int read_mixer_word(int fd, int channel) {
  int level = -1;
  if (::ioctl(fd, oss::mixer_read(channel), &level) < 0) return -1;
  return level;
}

TEST(oss_mixers, sources_and_levels_under_the_emulator) {
  struct row {
    const char* test;
    int fail_writes;
  } rows[] = {
      {"oss_mixers_child.record_source_words", 0},
      {"oss_mixers_child.carrying_levels_over", 0},
      {"oss_mixers_child.failed_write_reopens_the_mixer", 1},
      {"oss_mixers_child.poll_reads_what_the_windows_need", 0},
  };
  for (const auto& r : rows) {
    testkit::temp_dir dir;
    oss_emulator_config c;
    c.log = dir.file("calls.log");
    c.fail_writes = r.fail_writes;
    EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator(r.test, c))) << r.test;
  }
}

TEST(oss_mixers_child, record_source_words) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(record_device_count, 1);
  // Default emulated sources: microphone (mono), line, CD (stereo).
  struct row {
    const char* word;
    int mask;
    const char* current;
  } rows[] = {
      {"line", 3, "line"},   {"MIC", 0, "microphone"}, {"cd", 3, "CD"},       {"left", 1, "line"},
      {"Right", 2, "line"},  {"null", 3, "line"},      {"microphone", 0, "microphone"},
      {"bass", -1, "microphone"},  // a channel the mixer lacks as a source
      {"volume", -1, "microphone"}, {"nonsense", -1, "microphone"}, {"", -1, "microphone"},
      {"phone_in", -1, "microphone"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(parse_record_source_option(0, r.word), r.mask) << r.word;
    EXPECT_STREQ(record_source_name(0, -1, 0), r.current) << r.word;
  }
  const std::string long_word(200, 'a');
  EXPECT_EQ(parse_record_source_option(0, long_word.c_str()), -1);
  EXPECT_EQ(record_source_count(0), 3);
  EXPECT_STREQ(record_source_name(0, 3, 0), "null");
  // The record source bit goes to the mixer.
  select_source_by_channel(0, 8);
  apply_record_source(0);
  EXPECT_EQ(read_mixer_word(mixer_devices[0].fd, oss::mixer_recsrc), 1 << 8);
  // The channel mask decides the channel count.
  struct mask_row {
    int mask, channels;
  } masks[] = {{0, 1}, {1, 2}, {2, 2}, {3, 2}};
  for (const auto& m : masks) {
    set_record_channel_mask(0, m.mask);
    update_record_channel_count(0);
    EXPECT_EQ(record_channel_mask(0), m.mask);
    EXPECT_EQ(record_devices[0].channels, m.channels) << m.mask;
  }
  set_record_channel_mask(0, 7);  // out of range: kept
  EXPECT_EQ(record_channel_mask(0), 3);
  close_mixers();
}

TEST(oss_mixers_child, carrying_levels_over) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(record_device_count, 1);
  ASSERT_EQ(select_source_by_channel(0, 6), 3);  // line, stereo
  // A left-only source with left 64 and right 50 switched to stereo: the
  // source and the gain control get 64 on both sides first.
  set_record_channel_mask(0, 1);
  set_mixer_level(0, 1, 0, 64, level_from_input_window);
  set_mixer_level(0, 1, 2, 50, level_from_input_window);
  EXPECT_EQ(read_mixer_word(mixer_devices[0].fd, 6), 64 | 50 << 8);
  EXPECT_EQ(read_mixer_word(mixer_devices[0].fd, 12), 64 | 50 << 8);
  set_record_channel_mask(0, 3);
  EXPECT_EQ(read_mixer_word(mixer_devices[0].fd, 6), 64 | 64 << 8);
  EXPECT_EQ(read_mixer_word(mixer_devices[0].fd, 12), 64 | 64 << 8);
  EXPECT_EQ(mixer_devices[0].sources[mixer_devices[0].current_source].cached_level, -1);

  // A right-only device's slider at 80 keeps the cached left byte.
  set_mixer_level(0, 1, 0, 30, level_from_input_window);
  set_record_channel_mask(0, 2);
  set_mixer_level(0, 1, 2, 80, level_from_input_window);  // the unknown cache is read first
  EXPECT_EQ(read_mixer_word(mixer_devices[0].fd, 6), 30 | 80 << 8);

  // Choosing another source carries the current level over to it and to
  // the gain control.
  mixer_device& m = mixer_devices[0];
  m.sources[2].cached_level = 20 | 20 << 8;  // CD, known
  EXPECT_EQ(select_record_source(0, 2), 3);
  EXPECT_EQ(read_mixer_word(m.fd, 8), 20 | 20 << 8);
  EXPECT_EQ(read_mixer_word(m.fd, 12), 20 | 20 << 8);
  EXPECT_EQ(m.current_source, 2);
  EXPECT_EQ(m.sources[2].cached_level, -1);
  EXPECT_EQ(select_record_source(0, 3), -1);
  EXPECT_EQ(select_record_source(0, -1), -1);

  // Output level of the play device: the PCM control.
  set_mixer_level(0, 0, 0, 120, level_from_output_window);  // clamped to 100
  EXPECT_EQ(read_mixer_word(m.fd, 4), 100 | 100 << 8);
  set_mixer_level(0, 0, 1, 40, level_from_output_window);
  EXPECT_EQ(read_mixer_word(m.fd, 4), 40 | 100 << 8);
  close_mixers();
  EXPECT_EQ(m.fd, -1);
  // Later requests on a closed mixer fail quietly.
  set_mixer_level(0, 0, 0, 10, level_from_output_window);
  apply_record_source(0);
}

TEST(oss_mixers_child, failed_write_reopens_the_mixer) {
  EMULATED_ONLY();
  settings_resources.debug = 1;
  testing::internal::CaptureStderr();
  init_audio_devices();
  ASSERT_EQ(play_device_count, 1);
  const int old_fd = mixer_devices[0].fd;
  set_mixer_level(0, 0, 0, 70, level_from_output_window);
  const std::string err = testing::internal::GetCapturedStderr();
  settings_resources.debug = 0;
  EXPECT_NE(err.find("ioctl mixer error fd = " + std::to_string(old_fd) + "\n"), std::string::npos) << err;
  ASSERT_GE(mixer_devices[0].fd, 0);
  EXPECT_EQ(read_mixer_word(mixer_devices[0].fd, 4), 70 | 70 << 8);
  EXPECT_EQ(mixer_devices[0].pcm_control.cached_level, 70 | 70 << 8);
  EXPECT_EQ(lines_with({"close " + std::to_string(old_fd)}), 1);
  EXPECT_EQ(lines_with({"open /dev/mixer O_RDWR|O_NONBLOCK -> "}), 2);
  close_mixers();
}

TEST(oss_mixers_child, poll_reads_what_the_windows_need) {
  EMULATED_ONLY();
  XtToolkitInitialize();
  app_context = XtCreateApplicationContext();
  install_audio_hooks();
  init_audio_devices();
  ASSERT_EQ(mixer_device_count, 1);
  // Nothing that shows levels is open: the poll reads nothing.
  const int before = lines_with({"SOUND_MIXER_READ("});
  start_mixer_poll();
  EXPECT_NE(mixer_poll_timer, 0u);
  EXPECT_EQ(lines_with({"SOUND_MIXER_READ("}), before);
  stop_mixer_poll(0);
  EXPECT_EQ(mixer_poll_timer, 0u);
  // The play deck shows both: the PCM level, the current source's and the gain's.
  play_deck_state.shown = 1;
  start_mixer_poll();
  EXPECT_EQ(lines_with({"SOUND_MIXER_READ(4)"}), 1);
  EXPECT_EQ(lines_with({"SOUND_MIXER_READ(7)"}), 1);
  EXPECT_EQ(lines_with({"SOUND_MIXER_READ(12)"}), 1);
  EXPECT_EQ(mixer_devices[0].pcm_control.cached_level, 50 | 50 << 8);
  // The poll stays while its windows are open, and ends when forced.
  stop_mixer_poll(0);
  EXPECT_NE(mixer_poll_timer, 0u);
  play_deck_state.shown = 0;
  start_mixer_poll();
  close_mixers();
  EXPECT_EQ(mixer_poll_timer, 0u);
}
