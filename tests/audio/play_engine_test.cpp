// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "audio/play_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "core/error_dialog.h"
#include "core/views.h"
#include "engine/selection_slots.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"
#include "engine/stream_settings.h"
#include "support/error_log.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "audio/oss_io.h"

using testkit::error_log;

// Each row sets a run mode and a ring fill, and start_play must return -1 with playing left at 0:
// in record mode it refuses without a message; in pause an empty ring names the empty ring; and a
// filled ring, with the JACK output turned off after reset_audio_config, names the disabled
// outputs.
TEST(play_engine, start_play_refusals) {
  init_audio_devices();
  reset_audio_config();
  init_play_engine();
  jack_output.enabled = 0;
  struct row {
    int mode;
    int fill;
    const char* message;  // null: refused silently
  } rows[] = {
      {run_mode_record, 1000, nullptr},
      {run_mode_pause, 0, "empty, no sample data to play"},
      {run_mode_pause, 1000, "all output devices are disabled"},
  };
  for (const auto& r : rows) {
    // Built inside the loop, so each row checks only its own messages.
    error_log log;
    if (r.mode == run_mode_record) set_run_mode_record();
    else set_run_mode_pause();
    // Fill and write position are set alike, as for a ring filled from its start with r.fill
    // samples.
    sample_rings.ring_fill = r.fill;
    sample_rings.ring_write_pos = r.fill;
    EXPECT_EQ(start_play(), -1);
    if (r.message) {
      ASSERT_EQ(log.texts.size(), 1u);
      EXPECT_EQ(log.texts[0], r.message);
    } else {
      EXPECT_TRUE(log.texts.empty());
    }
    EXPECT_EQ(playing, 0);
  }
  // Pause and an empty ring are restored so the tests after this one start from the same state.
  set_run_mode_pause();
  sample_rings.ring_fill = 0;
  sample_rings.ring_write_pos = 0;
}

TEST(play_engine, speed_limits_and_direction) {
  init_play_engine();
  set_run_mode_pause();
  // From a speed of 1, four doublings reach 16 and the fifth call returns 0, which ends the loop.
  int doublings = 0;
  while (change_play_speed(nullptr, 1)) ++doublings;
  EXPECT_EQ(doublings, 4);
  EXPECT_EQ(play_speed, 16.0);
  int halvings = 0;
  while (change_play_speed(nullptr, 0)) ++halvings;
  EXPECT_EQ(halvings, 11);
  EXPECT_EQ(play_speed, 1.0 / 128.0);
  EXPECT_EQ(toggle_play_direction(), 1);
  EXPECT_EQ(play_reverse, 1);
  // In record mode both the speed keys and the direction toggle return 0, and play_reverse keeps
  // the 1 set just before.
  set_run_mode_record();
  EXPECT_EQ(change_play_speed(nullptr, 1), 0);
  EXPECT_EQ(toggle_play_direction(), 0);
  EXPECT_EQ(play_reverse, 1);
  set_run_mode_pause();
}

// The speed keys: with "keep pitch constant" the pitch scale follows the
// speed, and the views that show the speed are told.
TEST(play_engine, speed_steps_keep_the_pitch_and_mark_the_speed_views) {
  init_play_engine();
  set_run_mode_pause();
  play_effects.keep_pitch_constant = 1;
  refresh_views();
  struct row {
    int faster;
    double speed, scale;
  } rows[] = {{1, 2.0, 0.5}, {1, 4.0, 0.25}, {0, 2.0, 0.5}, {0, 1.0, 1.0}, {0, 0.5, 2.0}};
  for (const row& r : rows) {
    ASSERT_EQ(change_play_speed(nullptr, r.faster), 1);
    EXPECT_EQ(play_speed, r.speed);
    EXPECT_FLOAT_EQ(play_effects.pitch_scale, static_cast<float>(r.scale));
    EXPECT_TRUE(pending_view_changes() & bits(view_state::play_speed)) << r.speed;
    // Called between rows, so each row's check sees the mark of its own step.
    refresh_views();
  }
  ASSERT_EQ(toggle_play_direction(), 1);
  EXPECT_TRUE(pending_view_changes() & bits(view_state::play_speed));
  refresh_views();
  // Toggles the direction back, and one doubling takes the speed from the last row's 0.5 back to
  // 1.
  toggle_play_direction();
  change_play_speed(nullptr, 1);
  play_effects.keep_pitch_constant = 0;
  play_effects.pitch_scale = 1.0f;
  refresh_views();
}

// A 16 kHz signal played at 8 kHz: the speed keys halve and double the
// share of the signal's own pace (the speed carries the rates' ratio), and
// with "keep pitch constant" the pitch scale undoes that share, not the
// rates' ratio.
TEST(play_engine, speed_keys_at_another_output_rate_step_the_signal_pace) {
  init_play_engine();
  set_run_mode_pause();
  const double rate = sample_rate, out = output_settings.output_sample_rate;
  sample_rate = 16000;
  output_settings.output_sample_rate = 8000;
  // The speed carries the rates' ratio: 16000 over 8000 gives 2.
  update_output_rate(16000, 1);
  EXPECT_EQ(play_speed, 2.0);
  play_effects.keep_pitch_constant = 1;
  struct row {
    int faster;
    double speed, scale;
  } rows[] = {{0, 1.0, 2.0}, {0, 0.5, 4.0}, {1, 1.0, 2.0}, {1, 2.0, 1.0}, {1, 4.0, 0.5}};
  for (const row& r : rows) {
    ASSERT_EQ(change_play_speed(nullptr, r.faster), 1);
    EXPECT_EQ(play_speed, r.speed);
    EXPECT_FLOAT_EQ(play_effects.pitch_scale, static_cast<float>(r.scale)) << r.speed;
  }
  refresh_views();
  play_effects.keep_pitch_constant = 0;
  play_effects.pitch_scale = 1.0f;
  sample_rate = rate;
  output_settings.output_sample_rate = out;
  // Reinitialized after the rates are restored, so play_speed again matches the old rates.
  init_play_engine();
}

TEST(play_engine, output_off_while_playing_stops_with_the_message) {
  vector_ops_init();
  clear_selection_slot(selection_model.slot);
  init_audio_devices();
  reset_audio_config();
  init_play_engine();
  // Holds the ring's samples for the whole test; the pointer to it is cleared before the vector
  // goes away.
  std::vector<int16_t> ring(100000, 100);
  sample_rings.ring_size = 100000;
  sample_rings.ring_fill = 100000;
  sample_rings.ring_write_pos = 99000;
  input_channels[0].ring = ring.data();
  input_channels[0].enabled = 1;
  input_mapping_init();
  input_mappings[0].enabled = 1;
  input_mappings[0].x_channel = 0;
  // Writes to /dev/null succeed, so play_stats.write_errors must stay 0 while playing.
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  stdout_stream.fd = null_fd;
  stdout_stream.enabled = 1;
  output_settings.output_mode = output_stdout;
  output_settings.output_sample_rate = 44100;
  set_run_mode_pause();
  error_log log;
  ASSERT_EQ(start_play(), 1);
  EXPECT_EQ(playing, 1);
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(play_stats.write_errors, 0);
  // Setting the output mode to none while playing, then restarting the output, must pause play and
  // log the disabled-outputs message once.
  output_settings.output_mode = output_none;
  restart_play_output(1);
  EXPECT_EQ(paused, 1);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], "all output devices are disabled");
  // The selection made for play (everything) is gone again.
  int a = 0, b = 0;
  EXPECT_EQ(get_selection(&a, &b), -1);
  // Audio I/O is stopped before null_fd is closed, so no output still writes to that descriptor.
  stop_audio_io({.reset_input = true, .clear_device_counters = true});
  ::close(null_fd);
  stdout_stream = stdout_stream_record{};
  input_channels[0].ring = nullptr;
  input_channels[0].enabled = 0;
  sample_rings = sample_ring_state{};
}
