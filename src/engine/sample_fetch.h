// Reading samples that end at a position out of the 16-bit rings (through
// the mappings' operations), and the records the history blit and the display
// pacing share with the engine (the blit itself is views/spectrogram/history_blit.h).
// Main thread only.
#pragma once

#include <cstdint>

#include "core/sample_rings.h"

inline constexpr int hilbert_lookahead_samples = 37;
inline constexpr int fetch_max_samples = 65536;
inline constexpr int staging_samples = fetch_max_samples + hilbert_lookahead_samples + 1;

// Set while a "Hilbert" mapping is active: every fetch reads 37 samples
// beyond the requested end.
extern int fetch_hilbert_lookahead;

// ---- ring reads ----

// Copies the n samples ending at ring position end (exclusive) of the
// channel's ring into dest: in two pieces across the ring's wrap; a block
// ending before 0 is folded to the ring's end. Parts outside the valid data
// are clamped and left as zeros. Nothing when the channel has no ring.
void read_ring_samples(int channel, int end, int n, int16_t* dest);
// The same on a ring given directly (wrap_end 0 before the first wrap).
// Indexes at or past readable_end read as zeros.
void read_ring_block(const int16_t* ring, int ring_size, int wrap_end, int end, int n,
                     int16_t* dest, int readable_end = ring_all_published);
// Whether every sample a fetch of the block ending at end reads (the
// look-ahead included) has been published by the decoder: while a file
// loads, a block past what has come shows no data. (The reads themselves
// never go past the published end: they give zeros there.)
bool ring_block_published(int end);

// One enabled mapping's n operated samples ending at end into dest, with a
// freshly primed operator: the mapping's carried state is not touched.
// Returns n, or 0 when the mapping cannot be read (n out of 1..65536).
int fetch_mapping(int mapping, int end, int n, float* dest);
// The same through the caller's own staging (two areas of staging_samples
// each): a reader on another thread (the JACK renderer, under its lock)
// shares nothing with the main thread's reads.
int fetch_mapping_staged(int mapping, int end, int n, float* dest, int16_t* x_staging, int16_t* y_staging);
// How a fetch of every mapping's window is made.
struct fetch_options {
  bool prime = false;          // not continuing the previous fetch: the operators start afresh
  bool second_window = false;  // into the second window, not the first
  bool second_input = false;   // transforms of two inputs get their second input too
};
// Every enabled mapping's first (or second) sample window from the rings.
void fetch_all_channels(int end, int n, fetch_options o);
// Where fetch_all_channels leaves mapping m's samples (first or second
// window); null before the first fetch.
const float* fetched_window(int mapping, int second_window);

// The waveform's request: its width in columns (1 .. waveform_fetch_columns),
// every point_stride-th sample used, and the mappings it shows.
inline constexpr int waveform_fetch_columns = 2048;
inline constexpr int waveform_fetch_mappings = 9;
struct waveform_fetch {
  int width = 0;
  int point_stride = 1;
  bool shown[waveform_fetch_mappings] = {};
};
// The waveform's data, ending at ring position end with timebase samples per
// column: per enabled shown mapping the smallest and largest operated value
// of each column. Nothing when end is -1. (The waveform model's
// fetch_waveform_samples(end, timebase) asks with its window's state.)
void fetch_waveform_columns(int end, int timebase, const waveform_fetch& request);
// Column extremes of mapping m from the last waveform fetch (2048 each), and
// the number of columns filled.
int waveform_extremes(int mapping, const float** minima, const float** maxima);
// Of those, the first columns whose samples had all been published at the
// last fetch (all of them when no load runs): the rest show no trace.
int waveform_published_columns();

// ---- display blit ----

// The spectrogram part of the spectro window as the blit sees it.
struct history_view_state {
  int rows = 0;         // spectrogram time rows (0: the drawing height)
  int width = 0;        // columns copied per row (0: the drawing width)
  int window_copy = 0;  // the window keeps its contents: scroll by area copy
  int remembered_position = -1;
  int remembered_zoom = 1;
  int full_refresh = 0;
};
extern history_view_state history_view;

// The browse-mode request state the row copies read, owned by the line
// requests: per display row the history line still to be computed (-1
// none) and whether the row still takes a copy at a fractional zoom-in; per
// history line whether it has been drawn. Null tables: nothing is waiting.
struct row_request_tables {
  const int* request = nullptr;         // rows entries
  const uint8_t* copy = nullptr;        // rows entries
  const uint8_t* drawn = nullptr;       // history_lines entries
  int rows = 0;
  int zoom = 1;                         // the time zoom of the rows
};
extern row_request_tables row_requests;

// ---- pacing ----

struct display_pacing_state {
  int markers_in_flight = 0;  // "_X_PING" messages sent and not yet back
  int lines_pending = 0;      // lines computed since the last display update
  long long frames = 0;       // display updates
  unsigned long ping_atom = 0;  // the "_X_PING" atom, 0 until made
  int finishing = 0;          // the input ended: fewer than jump_step lines may be shown
};
extern display_pacing_state display_pacing;

// At least jump_step lines wait and no more than "-xslip" markers are out;
// in "-root" mode markers cannot come back, so only the lines count.
int display_update_due();
