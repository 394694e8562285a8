// The histogram window as the engine and the display see it. Not built yet:
// it never opens, so its refreshes do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/window_placement.h"

inline constexpr int histogram_mapping_count = 9;

// Words of a channel's buffer: 65536 full bins (value v at 32767 - v),
// 32768 zoomed bins (sums of 2^shift full bins), 2048 last-drawn bar rows.
inline constexpr int histogram_full_bins = 65536;
inline constexpr int histogram_zoom_offset = 65536;
inline constexpr int histogram_rows_offset = 98304;
inline constexpr int histogram_buffer_words = 100352;

struct histogram_channel {
  int enabled = 1;
  int peak = 0;               // in the zoomed bins with a shift, else the full bins
  uint32_t* bins = nullptr;   // histogram_buffer_words, null until allocated
};
extern histogram_channel histogram_channels[histogram_mapping_count];

struct histogram_window_record {
  int shown = 0;
  window_placement placement{0, -1, -1, -1, 512, 256};
  int zoom[4] = {-1, -1, -1, -1};
  int histogram_decay = 0;   // seconds, negative milliseconds, 0 off
  int redraw_all = 0;        // histogram_draw redraws every segment next time
  int combine_colors[3] = {};  // per channel group
  int bin_shift = 0;         // columns hold 2^bin_shift sample values
  int scroll_offset = 0;     // first shown column
};
extern histogram_window_record histogram_window_state;

// The counting state beside the window's settings.
struct histogram_state_record {
  int bin_count = 512;                    // 65536 >> shift
  uint32_t overflow_limit = 0x00FE0000u;  // of the zoomed (or full) counts
  int decay_samples = -1;                 // -1 while off
  int decay_marker = -1;                  // ring position of the clear, -1 once filled
  int window_filled = 0;
  int decay_entries_allowed = 24;         // decay menu entries that fit the history
};
extern histogram_state_record histogram_state;

// Replaceable for tests: the allocation of channel buffers (null: calloc).
extern void* (*histogram_allocator)(std::size_t bytes);

// The overflow limit for a number of bins.
uint32_t histogram_limit_for(int bins);
void histogram_clear();
// Sets 2^log2_bins bins (8..16): rebuilds the zoomed bins and peaks.
void histogram_set_bins(int log2_bins, int refit);
// Counts every enabled mapping's operated samples over ring positions
// [end - length, end), oldest first, in blocks of 65536. Returns 0 when
// Stop was pressed.
int histogram_paste_range(int end, int length);
// Decay of duration d (0 off, negative milliseconds, positive seconds) in
// samples for a rate, slide and history; -1 off.
long long histogram_decay_for(int duration, double rate, int slide, long long history);
// Number of duration_table entries (from "off") not longer than the history.
int histogram_entries_within(long long history, double rate);

// Sample value and level of a column; sign (optional) gets "-" or "+";
// without it a negative sample gives a negative level.
float histogram_bin_to_level(int column, int* sample, char* sign);
// Column of a signed level (dB); r (optional) gets the rounding step used.
int histogram_level_to_bin(float level, int* r);
// Column of a linear sample value.
int histogram_sample_to_bin(float value);
void histogram_accumulate(const float* values, int n, int mapping, int decay);
void histogram_alloc();
// The parts of the histogram window a refresh lays out or draws again (the
// plot is drawn again in any case).
struct histogram_update {
  bool layout = false;    // the plot laid out anew, both axes with it
  bool refit = false;     // the plot area sized to the plot (with layout)
  bool title = false;
  bool clear = false;     // the counts were zeroed (the full redraw shows it)
  bool amp_axis = false;  // the amplitude axis
  bool strips = false;    // the mapping strips and their axis
};

// What the histogram window is to show again; the window's view takes the
// request (and clears it) when the views are refreshed. The flags are the
// window refresh's (strips: any nonzero); menus: the decay menu's states;
// draw: the counts changed.
struct histogram_view_request_record {
  int update = 0, layout = 0, refit = 0, title = 0, clear = 0, amp_axis = 0, strips = 0;
  int menus = 0, draw = 0;
};
extern histogram_view_request_record histogram_view_request;
void request_histogram_refresh(histogram_update u);
void request_histogram_menus();
void request_histogram_draw();
void histogram_mapping_changed();
void histogram_new_data();
int histogram_update_decay(int force, int check_menu);

// Rows of k strips (1..3) over a plot of height rows, 2 rows apart.
void histogram_strip_layout(int height, int k, int* first, int* last);
// Readout texts of the pointer column (the bar left of it): "+06.02 dBm" (dB mode) and the bins it holds,
// "0x7fff..0x7f80 " with a shift or "0x7fff " without. out: 32 bytes.
char* histogram_level_text(int column, char* out);
char* histogram_bins_text(int column, char* out);
