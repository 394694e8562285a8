// The memory budget shared by the sample rings and the spectrogram history,
// the history's size and the buffers themselves: they are made, replaced
// and freed here only (the sizing against the engine's geometry is in
// engine/history_sizing.h). Main thread only. The history and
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

// The budget from a "-memory" request in MB (-1: not given). Clamps
// physical_memory to 4..2047 first.
void set_memory_budget(int requested_mb);
// The pure rule: budget for a request and a physical memory size (MB).
int memory_budget_for(int requested_mb, int physical_mb);

int clamp_history_lines(int n);
// The pure sizing of lines from the budget: lines for a budget in bytes,
// line bytes, ring channels and slide.
int history_lines_for_budget(long long budget, long long line_bytes, int channels, int slide);

// Whether an input channel feeds the analysis: enabled, or the tone
// generator's channel while the tone is an analysis input, routed or not.
// Such a channel has a ring and device buffers.
bool feeds_analysis(int channel);
// The channels that feed the analysis (each costs a ring).
int count_ring_channels();

// A new set of buffers: rings for the channels that feed the analysis (or
// the old rings kept) and the history and line staging pixmaps.
struct buffer_set_sizes {
  bool new_rings = false;
  bool for_file = false;  // the new rings are a file's: start_ring_population fills them
  int ring_size = 0;      // samples of each new ring
  int line_pixels = 0;    // history width
  int lines = 0;          // history height
  int staging_lines = 0;  // line staging pixmap height
};
// Why a replacement failed: the error dialog's message and detail.
struct buffer_failure {
  const char* message = nullptr;  // null: the new set is in place
  char detail[96] = {};
};
// Makes the whole new set first and, only once every piece exists, frees
// the old one and puts the new in its place (new rings: write position,
// wrap and current line 0, the pages faulted in later for a file). On a
// failure the pieces made are freed again and the old set stays. The caller
// drains the pipeline first: no job may hold a pointer into the old set.
buffer_failure replace_buffers(const buffer_set_sizes& sizes);

// Every ring replaced by a zeroed one of ring_size samples that holds the
// old ring's samples [from, from + count) at [to, to + count). False, and
// the old rings kept, when one cannot be made. The caller drains the
// pipeline first.
bool move_ring_samples(int ring_size, int from, int to, int count);
// Once a file's decoding runs: threads fault in the pages of its new rings
// ahead of the decoder (only the first call after the rings were made for
// a file does anything). The decoder need not wait for them: faulting in
// leaves the contents alone.
void start_ring_population();
// Waits for those threads (before the rings are replaced or freed).
void finish_ring_population();
// Bytes of one ring: ring_size samples plus the guard.
std::size_t ring_bytes(int ring_size);

// Grows the scratch pixmap (and the ruler strip) for a spectrogram drawing
// area of this size; turns double buffering off when one cannot be made.
void size_scratch_pixmaps(int drawing_width, int drawing_height);
void disable_double_buffering();

// At quit: the server pixmaps of this module (before the display closes),
// then the rings (after). Callers drain the pipeline first.
void free_buffer_pixmaps();
void free_sample_rings();
