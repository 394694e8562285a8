// The rate monitor's 350 ms statistics timer.
#pragma once

inline constexpr unsigned long stats_interval_ms = 350;

// Counts the stats window shows and the stall check keeps, per device row.
inline constexpr int stats_device_rows = 8;
struct stats_counts {
  long long record_frames[stats_device_rows] = {};  // frames counted per record device row
  long long play_frames[stats_device_rows] = {};    // frames counted per play device row
  long long stall_check_frames[stats_device_rows] = {};  // last frame count of each record device
  int stall_count = 0;                              // stalls seen since recording started
};
extern stats_counts stats_rows;

// Restarts the measurement interval and arms the timer unless it is armed.
void stats_start();
// Removes the timer when armed (quit).
void stats_stop();
// Ticks seen since start (tests and the stats window).
unsigned long stats_ticks();
int stats_armed();
