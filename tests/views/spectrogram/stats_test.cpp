// The rate monitor's formulas, stall check, jump step limits and the
// "-debugrate" log, without an X server.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <regex>
#include <string>
#include <vector>

#include "audio/oss_devices.h"
#include "audio/oss_handlers.h"
#include "app/apply_options.h"
#include "core/stream_counters.h"
#include "views/spectrogram/stats.h"
#include "views/spectrogram/stats_window.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "core/run_mode.h"
#include "core/applied_options.h"
#include "engine/stream_settings.h"

namespace {

// The saved copies are initialised from the globals before the constructor body overwrites them,
// and the destructor puts them back, so a test's run mode does not carry into later tests even
// when an assertion returns early.
struct run_mode_scope {
  int p = paused, r = recording, l = playing;
  run_mode_scope(int pa, int re, int pl) { paused = pa, recording = re, playing = pl; }
  ~run_mode_scope() { paused = p, recording = r, playing = l; }
};

// The expected rates follow (count - not_counted) * per_unit / seconds: (100 - 16) * 256 / 2 =
// 10752. A negative difference (10 - 16), zero or negative seconds, or a zero per_unit each expect
// -1.
TEST(stats, stream_rates_are_never_negative_or_from_no_time) {
  struct row {
    int64_t count, not_counted;
    double per_unit, seconds, rate;
  } rows[] = {
      {8000, 0, 1.0, 1.0, 8000.0},  {100, 0, 256.0, 2.0, 12800.0}, {100, 16, 256.0, 2.0, 10752.0},
      {10, 16, 256.0, 2.0, -1.0},   {8000, 0, 1.0, 0.0, -1.0},     {8000, 0, 1.0, -3.0, -1.0},
      {8000, 0, 0.0, 1.0, -1.0},
  };
  for (const auto& r : rows)
    EXPECT_DOUBLE_EQ(stream_rate(r.count, r.not_counted, r.per_unit, r.seconds), r.rate)
        << r.count << " " << r.not_counted << " " << r.seconds;
}

TEST(stats, jump_step_stops_at_1_and_256) {
  // jump_step is program-wide state, so it is saved here and restored after the clamping checks.
  const int old = geometry.jump_step;
  geometry.jump_step = 3;
  EXPECT_EQ(change_jump_step(-1), 2);
  // From 2, a step of -5 stops at the floor of 1 rather than going to -3.
  EXPECT_EQ(change_jump_step(-5), 1);
  EXPECT_EQ(change_jump_step(-1), 1);
  geometry.jump_step = 254;
  // 254 + 5 stops at the ceiling of 256.
  EXPECT_EQ(change_jump_step(5), 256);
  EXPECT_EQ(change_jump_step(1), 256);
  geometry.jump_step = old;
  // The arrow keys move by 1 and move by 5 with Alt; any other key gives 0, whether or not Alt is
  // held.
  struct key {
    unsigned long sym;
    int alt, delta;
  } keys[] = {{XK_Left, 0, -1}, {XK_Down, 0, -1}, {XK_Up, 0, 1},   {XK_Right, 0, 1},
              {XK_Left, 1, -5}, {XK_Right, 1, 5}, {XK_space, 0, 0}, {XK_a, 1, 0}};
  for (const auto& k : keys) EXPECT_EQ(jump_step_key_delta(k.sym, k.alt), k.delta) << k.sym;
  // Wheel button 4 raises and button 5 lowers, both by 5 with Alt; any other button gives 0.
  EXPECT_EQ(jump_step_wheel_delta(4, 0), 1);
  EXPECT_EQ(jump_step_wheel_delta(5, 1), -5);
  EXPECT_EQ(jump_step_wheel_delta(1, 0), 0);
}

// Stands in for record_read_handler, so the test can count how often the stall check polls the
// device.
int polls = 0;
void count_poll(XtPointer, int*, XtInputId*) { ++polls; }

TEST(stats, a_record_device_silent_for_two_ticks_is_polled_once_and_counted) {
  run_mode_scope mode(0, 1, 0);
  reset_stream_counters();
  stats_rows = {};
  const XtInputCallbackProc old_handler = record_read_handler;
  const int old_count = record_device_count;
  // A fake enabled device with an fd and an input id makes stats_check_stalls see one live record
  // device without opening any hardware.
  record_read_handler = count_poll;
  record_device_count = 1;
  record_devices[0].fd = 99;
  record_devices[0].enabled = 1;
  record_devices[0].input_id = 1;
  polls = 0;
  stats_add_input_fragment(0, 4, 4);
  EXPECT_EQ(stats_check_stalls(), 0);  // it delivered
  EXPECT_EQ(stats_check_stalls(), 0);  // silent once
  EXPECT_EQ(polls, 0);
  // On the second silent tick the check polls once through the handler, returns 1 and adds one to
  // stall_count.
  EXPECT_EQ(stats_check_stalls(), 1);  // silent twice
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(stats_rows.stall_count, 1);
  // A new fragment ends the stall, and the countdown is back at 0.
  stats_add_input_fragment(0, 4, 4);
  EXPECT_EQ(stats_check_stalls(), 0);
  EXPECT_EQ(stats_rows.stall_countdown, 0);
  // The device slot, handler and count are restored so later tests see no fake device.
  record_devices[0] = record_device{};
  record_read_handler = old_handler;
  record_device_count = old_count;
  reset_stream_counters();
}

TEST(stats, the_first_update_after_a_restart_shows_zero_per_second) {
  reset_stats_interval();
  stats_shown.transforms = transform_counter.load();
  // 500 transforms arrive after the shown count is taken, yet the first update after the reset is
  // expected to show 0 per second.
  transform_counter.fetch_add(500);
  stats_update();
  EXPECT_EQ(stats_shown.transforms_per_second, 0);
  EXPECT_EQ(stats_shown.video_fps, 0);
}

TEST(stats, debug_rate_log_starts_with_its_headers_and_no_early_rate_line) {
  run_mode_scope mode(0, 1, 0);
  const applied_options old = options_applied;
  options_applied.debug_rate = 1;
  options_applied.debug_interval = 0.0;
  stdin_stream.enabled = 1;
  reset_stream_counters();
  testing::internal::CaptureStderr();
  restart_rate_measurement(1, 1);
  stats_add_input_fragment(0, 800, 800);
  // Called right after the restart; the log must hold only the timestamp header and the column
  // header, while measured_rate is already set.
  measure_rates(1);  // well within the first half second
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(log, std::regex("# \\d{4}:\\d\\d:\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\n"
                                               "# seconds sample_rate\n")))
      << log;
  EXPECT_GT(stdin_stream.measured_rate, 0.0);
  stdin_stream = stdin_stream_record{};
  options_applied = old;
  reset_stream_counters();
}

TEST(stats, value_texts_are_right_aligned_after_four_blanks) {
  char out[32];
  // Both values are right-aligned in a 14-character field: 13 blanks before "0", 7 before
  // "1234567".
  EXPECT_STREQ(stats_value_text(0, out), "             0");
  EXPECT_STREQ(stats_value_text(1234567, out), "       1234567");
}

}  // namespace
