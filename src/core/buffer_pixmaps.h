// The server side of the buffers: the two history pixmaps and the scratch
// pixmaps that plot windows draw through. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include "core/shared_pixmap.h"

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

// The history pixmap's segment when its pixels live in memory shared with
// the server (zero when made); an empty record (no pixels) otherwise.
const shared_pixmap& shared_history();
