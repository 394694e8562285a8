// The durations of the timer and decay menus.
#pragma once

// Durations: negative milliseconds, positive seconds, 0 off.
inline constexpr int duration_table[24] = {0,   -25,  -50,  -100, -250, -500,  1,     2,
                                           5,   10,   15,   30,   60,   120,   300,   600,
                                           900, 1800, 3600, 7200, 18000, 36000, 54000, 86400};
