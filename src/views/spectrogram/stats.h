// The rate monitor: the 350 ms statistics timer turns the stream counters
// into measured sample rates (device windows, "-debugrate"), checks record
// devices for stalls and refreshes the "stats" window.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "core/stream_counters.h"

inline constexpr unsigned long stats_interval_ms = 350;
inline constexpr int jump_step_limit = 256;

// Main-thread state of the stall check and the counters the window shows.
struct stats_counts {
  long long stall_check_frames[stream_counter_rows] = {};  // record counts at the previous check
  int stall_countdown = 0;
  int stall_count = 0;      // stalls counted
  int potential_drops = 0;  // potential drops counted
};
extern stats_counts stats_rows;

// What the window shows (and tests read): -1 = not shown yet.
struct stats_shown_values {
  unsigned long long transforms = 0;  // transform count at the last update
  long long frames = 0;               // display frames at the last update
  int transforms_per_second = -1;     // 1 forces a redisplay
  int video_fps = -1;                 // the current display rate
  int stalls = -1, potential_drops = -1, jump_step = -1;
  int lag_count = 0;
  int lagging = 0;                    // the transforms/sec text is red
};
extern stats_shown_values stats_shown;

// Rates of the streams in their records from count x units / t; -1 when t
// is not positive or the count is below what does not count (no negative
// rate is ever shown).
double stream_rate(double count, double not_counted, double frames_per_unit, double seconds);

void restart_rate_measurement(int log_header, int highlight);
// When the rate measurement last restarted.
const struct timeval& rate_measurement_start();
// A measured rate is settled once measured over rate_settle_seconds and,
// for a stream counted in fragments or periods, over rate_settle_units of
// them (one is then at most 1 % of the count): only such a rate calibrates.
inline constexpr double rate_settle_seconds = 2.0;
inline constexpr int64_t rate_settle_units = 100;
// Seconds until the rate last measured for an input (input 1) or output
// stream row is settled, estimated from the reading so far; 0 when it is.
// in_units: the row counts fragments or periods (not frames).
double rate_settle_wait(int input, int row, int in_units);
void note_potential_drop();
void reset_stats_interval();
void stats_count_stall();
void measure_rates(int force);
void show_input_rates();
void show_output_rates();
// The stall check of one tick: 1 when a stall was counted.
int stats_check_stalls();
// The stats update: transforms/sec, lag, video FPS and the window texts.
void stats_update();
// One run of the timer (without re-arming it).
void stats_timer_run();
// Restarts the interval and arms the timer unless armed.
void stats_start();
void stats_stop();
// The window shows jump_step when it changed.
void stats_show_jump_step();
// jump_step moved by delta and clamped to 1..256; the peak decay step
// follows. Returns the new step.
int change_jump_step(int delta);
// The scroll control and the stats window ask for the stats update.
int stats_window_shown();
