// The memory budget shared by the sample rings and the spectrogram history,
// the history sizing (from the budget, or for a whole file with the least
// padding) and the rings themselves. Main thread only. The history and
// scratch pixmaps are in core/buffer_pixmaps.h, so this header needs no X.
#pragma once

#include <cstddef>

inline constexpr int history_lines_min = 2048;
inline constexpr int history_lines_max = 32767;
// The widest pixmap X makes.
inline constexpr int history_width_max = 32767;
// Samples of every ring beyond the history.
inline constexpr int ring_margin_samples = 131147;
// Room allocated past ring_size in every ring: the live loop writes the
// Hilbert look-ahead up to this many samples past the slide it stores.
inline constexpr int ring_guard_samples = 36;

extern int memory_megabytes;    // budget for rings and history together
extern int history_lines;       // lines in the history ring
extern int history_span_lines;  // lines the history actually covers
extern int history_slide;       // the slide the history's lines are laid out at
extern int history_line_pixels;
extern int current_history_line;
// Whether the history pixmap has been made.
bool history_pixmap_made();

// The time zoom factors the history of a file is fitted to (58 entries,
// index 9 is 1:1).
inline constexpr int history_zoom_step_count = 58;
extern const int history_zoom_steps[history_zoom_step_count];

// The best whole-file fit found so far.
struct history_fit {
  int lines = -1;  // none yet
  int slide = -1;
  double padding = 65536.0;  // fraction of a slide left empty
};

// The budget from a "-memory" request in MB (-1: not given). Clamps
// physical_memory to 4..2047 first.
void set_memory_budget(int requested_mb);
// The pure rule: budget for a request and a physical memory size (MB).
int memory_budget_for(int requested_mb, int physical_mb);

int clamp_history_lines(int n);
// Sizing modes of size_history and allocate_buffers: the whole loaded file;
// lines from the budget (live input, window fits, memory changes); keep the
// ring and choose the slide (a file redrawn at a new size).
enum class history_mode : int { file = 1, budget = 2, keep_ring = 3 };
// Whether the rings are made anew (their samples lost) or kept.
enum class ring_action : int { keep = 0, reallocate = 1 };
// Sizes history_lines (and ring_size / slide_size as the mode says); returns
// the budget left over: M - B * history_lines - c * ring_size * 2.
long long size_history(ring_action rings, history_mode mode);
// The pure sizing of mode 2: lines for a budget in bytes, line bytes, ring
// channels and slide.
int history_lines_for_budget(long long budget, long long line_bytes, int channels, int slide);
// Whole-file fit: history_lines, slide_size, load_fft_size, load_padding;
// returns samples + load_padding.
int fit_history_to_file(int samples, int target_lines, int rows);
// One candidate at a target line count; updates best when strictly better;
// returns its slide.
int try_history_fit(int target_lines, int rows, int samples, history_fit& best);

// 1, or -1 after an error dialog (the old buffers are then kept). Refused
// (-1, nothing changed) while a busy loop runs (busy_depth above 0).
int allocate_buffers(ring_action rings, history_mode mode, int slide_argument);
// Once a file's decoding runs: threads fault in the pages of its new rings
// ahead of the decoder (only the first call after the rings were made for
// a file does anything). The decoder need not wait for them: faulting in
// leaves the contents alone.
void start_ring_population();
// Waits for those threads (before the rings are replaced or freed).
void finish_ring_population();
void update_history_span(int reset);
void update_history_line();
// Bytes of one ring: ring_size samples plus the guard.
std::size_t ring_bytes(int ring_size);

void ensure_scratch_pixmaps();
void disable_double_buffering();

// At quit: the server pixmaps of this module (before the display closes),
// then the rings (after). Callers drain the pipeline first.
void free_buffer_pixmaps();
void free_sample_rings();
