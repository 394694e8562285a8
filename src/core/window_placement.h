// The placement fields every window's settings carry, apart from the toolkit
// so that settings and model records can hold them without X.
#pragma once

// The average and histogram plots draw at most this many pixels each way.
inline constexpr int plot_size_max = 2048;

// -1: not given.
struct window_placement {
  int shown = 0;
  int desktop = -1;
  int x = -1, y = -1;
  int width = -1, height = -1;  // drawing area, resizable plot windows only
};
