// The memory budget shared by the sample rings and the spectrogram history,
// the rings themselves, the two history pixmaps and the scratch pixmaps that
// plot windows draw through.
#pragma once

#include <X11/Xlib.h>

inline constexpr int history_lines_min = 2048;
inline constexpr int history_lines_max = 32767;
inline constexpr int ring_margin_samples = 131147;

extern int memory_megabytes;    // budget for rings and history together
extern int history_lines;       // lines in the history ring
extern int history_span_lines;  // lines the history actually covers
extern int history_line_pixels;
extern int current_history_line;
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

// The budget from a "-memory" request in MB (-1: not given). Clamps
// physical_memory to 4..2047 first.
void set_memory_budget(int requested_mb);
// The pure rule: budget for a request and a physical memory size (MB).
int memory_budget_for(int requested_mb, int physical_mb);

int clamp_history_lines(int n);
// Mode 2 (lines from the budget) is the one sizing in use yet; returns the
// budget left over.
long long size_history(int reallocate, int mode);
// 1, or -1 after an error dialog.
int allocate_buffers(int reallocate, int mode, int slide_argument);
void update_history_span(int reset);
void update_history_line();

void ensure_scratch_pixmaps();
void disable_double_buffering();

// At quit: the server pixmaps of this module (before the display closes),
// then the rings (after).
void free_buffer_pixmaps();
void free_sample_rings();
