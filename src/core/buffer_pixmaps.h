// The server side of the buffers: the two history pixmaps and the scratch
// pixmaps that plot windows draw through. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

extern Pixmap history_pixmap;
extern Pixmap line_tmp_pixmap;

struct scratch_pixmap_state {
  int double_buffering = 1;
  int width = -1, height = -1;
  Pixmap pixmap = 0;
  int strip_height = -1;  // the 23-pixel-wide ruler strip
  Pixmap strip = 0;
};
extern scratch_pixmap_state scratch_pixmaps;

// The history pixmap's pixels when they live in memory shared with the
// server (data null otherwise): rows of row_bytes, zero when made.
struct history_memory {
  unsigned char* data = nullptr;
  std::size_t row_bytes = 0;
  int width = 0, rows = 0;
  Pixmap pixmap = 0;
};
history_memory shared_history_memory();
