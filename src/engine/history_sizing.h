// The spectrogram history sized against the engine's geometry: lines from
// the memory budget, or lines and slide together for a whole file with the
// least padding. allocate_buffers sizes the history, has the buffer store
// (core/buffers.h) replace the rings and pixmaps, and resets the engine
// after. Main thread only.
#pragma once

// The best whole-file fit found so far.
struct history_fit {
  int lines = -1;  // none yet
  int slide = -1;
  double padding = 65536.0;  // fraction of a slide left empty
};

// Sizing modes of size_history and allocate_buffers: the whole loaded file;
// lines from the budget (live input, window fits, memory changes); keep the
// ring and choose the slide (the rings redrawn at a new size: a loaded
// file's history is fitted to it as at its load, and what no longer fits
// is cut off and the user told).
enum class history_mode : int { file = 1, budget = 2, keep_ring = 3 };
// Whether the rings are made anew (their samples lost) or kept.
enum class ring_action : int { keep = 0, reallocate = 1 };
// Sizes history_lines (and ring_size / slide_size as the mode says); returns
// the budget left over: M - B * history_lines - c * ring_size * 2.
long long size_history(ring_action rings, history_mode mode);
// Whole-file fit: history_lines, slide_size, load_fft_size, load_padding;
// returns samples + load_padding, the samples the history covers. Where no
// zoom step of the rows covers them at the longest slide, the fewest lines
// that do (at most 32767); what those cannot hold is left out (the result
// is then below samples and load_padding 0).
int fit_history_to_file(int samples, int target_lines, int rows);
// The smallest transform size whose whole-file history holds `frames` (the
// frames and two transforms at one line per transform), or 0.
int transform_size_holding(long long frames);
// Tells the user that the history shows only the first `shown` of `whole`
// frames of a file, and which transform size shows all of it.
void report_partial_history(long long shown, long long whole);
// One candidate at a target line count; updates best when strictly better;
// returns its slide.
int try_history_fit(int target_lines, int rows, int samples, history_fit& best);

// 1, or -1 after an error dialog (the old buffers are then kept). Refused
// (-1, nothing changed) while a busy loop runs (busy_depth above 0).
int allocate_buffers(ring_action rings, history_mode mode, int slide_argument);
void update_history_span(int reset);
void update_history_line();

// The loaded file's sample index of ring position x (the file starts
// load_fft_size samples into the ring), or -1 beyond the loaded data. With
// the flag x is where a row's transform ends, and one ending before the
// file's first sample is -1 too; without it a position less than -z samples
// before the start counts as 0.
double ring_to_file_position(double x, int z, int flag);
