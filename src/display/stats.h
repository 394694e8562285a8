// The rate monitor's 350 ms statistics timer.
#pragma once

inline constexpr unsigned long stats_interval_ms = 350;

// Restarts the measurement interval and arms the timer unless it is armed.
void stats_start();
// Removes the timer when armed (quit).
void stats_stop();
// Ticks seen since start (tests and the stats window).
unsigned long stats_ticks();
int stats_armed();
