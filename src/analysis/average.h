// The average window and its twelve banks as the engine and the display see
// them: the accumulator type the line builders feed, the bank records, the
// window's settings and the entry points that keep it in step. Until the
// window is first opened its refresh calls do nothing. The window's widgets,
// GCs and drawing are in average_window.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/window_placement.h"
#include "dsp/ticket_lock.h"

inline constexpr uint32_t accumulator_count_limit = 0xfffe0000u;
inline constexpr int accumulator_entries = 32768;

// A running sum of power spectra that can follow a linear frequency drift.
struct average_accumulator {
  uint8_t equalized = 0;   // the sums already carry the equalization gains
  uint8_t auto_drift = 0;  // slices go to the deferred drift search
  uint8_t no_drift = 1;    // plain sum, no rotation
  float drift_hz_per_s = 0.0f;
  float drift_bins_per_slice = 0.0f;  // signed
  float deferred_weight = 0.0f;
  float fraction = 0.0f;   // fractional bin offset of the drift, within [-0.5, 0.5]
  int rotation = 0;        // physical index of bin 0 in sum; -1 while rebuilt
  float* sum = nullptr;    // one float per bin
  uint32_t count = 0;      // slices, saturating at accumulator_count_limit
  float* best_drift = nullptr;
  // Hz/s: a best rate at or under searched_low, or at or over
  // searched_high, lies at a limit of the search that wrote best_drift, and
  // the drift may lie beyond it (equal when no search did).
  float searched_low = 0.0f, searched_high = 0.0f;
  // Per bin (natural order): the best score of the rates at the high and
  // at the low limit of the search, 0 where none; and how many bins a
  // path's end moves per Hz/s of rate over the slices searched. A path at
  // the limit through the same point of a drift as the best rate's path
  // ends that much further on.
  float* limit_high = nullptr;
  float* limit_low = nullptr;
  float limit_reach = 0.0f;
  int* rotation_history = nullptr;
  float* second_sum = nullptr;
  int restart_countdown = 0;
};

// Binds an accumulator to its arrays (null: none); no rotation history.
void init_accumulator(average_accumulator& acc, float* sum, float* second_sum, float* best_drift);
// count + 1, saturating at accumulator_count_limit.
void bump_accumulator_count(average_accumulator& acc);
// Adds one spectrum of n bins. Plain sum: added (or, with the average
// window's decay on and no paste running, blended with weight, count kept).
// Fixed drift: the sum's origin follows the drift by at most one bin per
// slice, the freed bin cleared; with equalize each bin is first multiplied by
// its equalization gain. Auto drift: the weight is kept and the spectrum
// queued for the deferred search.
void accumulate_slice(const float* spectrum, int n, average_accumulator& acc, int equalize, float weight);
// The destination bank's add of one worker's spectrum, in the turn of its
// averaging ticket without holding the worker: when the turn has not come,
// the spectrum is copied aside and whoever ends the turn before it adds it
// (the adds still run one at a time, in ticket order). False when there is
// no room aside: the caller then waits for its turn as usual.
bool average_add_in_turn(ticket_lock& lock, unsigned ticket, const float* spectrum, int n, int equalize,
                         float weight);
// Ends the turn of ticket and makes every add left aside whose turn follows.
// Every holder of an averaging ticket ends its turn through here.
void average_end_turn(ticket_lock& lock, unsigned ticket);
// Writes the n sums in natural bin order (undoing the rotation) times scale;
// nothing when the rotation index or n minus it is negative.
void read_accumulator(const average_accumulator& acc, int n, float scale, float* destination);
// As read_accumulator; an auto-drift accumulator first brings the mapping's
// beam paths up to date (the result is then in natural order).
void read_accumulator_deferred(average_accumulator& acc, int n, float scale, float* destination, int mapping);
// Sliding-window adds of bins first..end-1 into a mapping's beam: the sum of
// the last beam-width slices, following the drift (fixed rate), handed to
// the beam paths (auto drift) or plain; restarted every window from the
// second sum. Nothing happens while the mapping has no beam ring.
void accumulate_slice_window(const float* spectrum, int first, int end, average_accumulator& acc, int mapping,
                             int equalize);
// The same window without drift and without equalization.
void accumulate_slice_window_nodrift(const float* values, int first, int end, average_accumulator& acc,
                                     int mapping);

inline constexpr int average_bank_count = 12;
inline constexpr int average_curve_points = 2048;
// Bytes of one bank buffer: the sums, the best-drift rates, 2048 curve
// points of two 16-bit coordinates each, then the scores at the limits.
inline constexpr std::size_t average_bank_bytes =
    4 * accumulator_entries * sizeof(float) + average_curve_points * 2 * sizeof(int16_t);
// Stores the scores at the limits of a search (natural order, null: none).
void set_limit_scores(average_accumulator& t, const float* at_high, const float* at_low, int bins, float reach);
// +1 (-1) when the best rate of bin, of n, is not resolved inside the
// searched range: a path at the high (low) limit through the same point
// scores nearly as well, so the drift may lie at or beyond the limit; or
// bin lies within 2 bins of the edge the drift heads for and that path
// would end past it. Else 0.
int unresolved_limit_side(const average_accumulator& t, int bin, int n);

struct average_bank {
  int display = 1;          // the curve is drawn
  int space = -1;           // space kind of the data, 13 the ratio's magnitude, -1 none
  int transform = -1;       // transform of the data, -1 none
  int curve_points = 0;     // cached curve points, -1 stale
  average_accumulator accumulator;
  unsigned char* buffer = nullptr;  // null until first use
  int16_t* curve = nullptr;         // x, y pairs inside buffer
};
extern average_bank average_banks[average_bank_count];

// 16-bit red, green, blue of F1..F12.
struct average_bank_color {
  uint16_t red, green, blue;
};
inline constexpr average_bank_color average_bank_colors[average_bank_count] = {
    {63454, 0, 12482},     {16643, 61374, 0},     {46810, 0, 65535},     {65535, 42649, 0},
    {0, 20804, 65535},     {65535, 0, 52011},     {12482, 61374, 61374}, {61374, 35368, 61374},
    {65535, 32247, 31207}, {63454, 63454, 0},     {0, 60333, 42649},     {32247, 31207, 65535}};

// The collect state. The workers read only `bank`, `collect_channel`,
// `paste` and `decay`; the main thread changes those after draining the
// pipeline, so no job in flight sees a change half-way.
struct average_destination_record {
  int bank = 0;              // destination bank 0..11
  int collect_channel = 0;   // input mapping being collected, -1 none
  int channel = 0;           // mapping chosen in the "channel" menu
  int paste = 0;             // a paste runs: the workers add, never blend
  int decay = 0;             // exponential averaging instead of a plain sum
  float decay_weight = 1.0f; // weight of the newest spectrum
  int decay_ramp = 1;        // from a clear to the end of the first period
  uint32_t timer_count = 0;  // transforms in the current period
  uint32_t period_transforms = 1;
  int paste_old_channel = -1;
};
extern average_destination_record average_destination;

// Timer actions of the "Collect" menu.
enum average_timer_action : int {
  average_timer_off = 0,
  average_timer_stop = 1,
  average_timer_clear = 2,
  average_timer_shift = 3,
  average_timer_rotate = 4
};

struct average_window_record {
  window_placement placement{0, -1, -1, -1, 65536, 410};
  int zoom[4] = {-1, -1, -1, -1};  // W, H, X, Y
  int save_raw = 0, save_psd = 0, auto_save = 0, auto_clear = 0, decay = 0;
  int timer = 0, last_bank = 11, duration = 60;
  int overlap_slide = 0;
  int harmonic_bars_shown = 0;
  int readout_refresh = 0;
  int first_visible_bin = 0;
  int plot_height = 0;
  float db_zoom = 1.0f;
  float scroll_value = 0.0f;
  float psd_offset = 0.0f;
  int open = 0;                 // the window is built and mapped
  double remembered_rate = 0.0; // spectrum rate of the last checked file
};
extern average_window_record average_window_state;

// Replaceable for tests: the allocation of bank buffers (null: calloc).
extern void* (*average_bank_allocator)(std::size_t bytes);

// Accumulator modes and reset.
void reset_accumulator(average_accumulator& acc, uint32_t count, int zero);
void set_accumulator_drift(average_accumulator& acc);
void set_accumulator_nodrift(average_accumulator& acc);
// Puts the sums in natural order (rotation 0); for auto drift, requests the
// deferred result and returns whether it is complete.
int normalize_accumulator(average_accumulator& acc, int bins);

// Collecting (main thread).
int average_collecting();
int average_bank_empty(int bank);
// Allocates the bank's buffer on first use, binds and resets the
// accumulator. 0 after the out-of-memory report.
int average_bank_prepare(int bank, uint32_t count, int zero);
void clear_average_banks(int all);
void average_start_stop();
// Makes bank the destination (the "destination" menu and F keys).
void average_destination_cb(int bank);
void average_channel_cb(int mapping);
void average_display_cb(int bank, int shown);
void average_timer_cb(int action);
void average_last_bank_cb(int bank);
void average_duration_cb(int duration);
void average_decay_cb(int on);
void average_autoclear_cb(int on);
// 1 when auto save ends up on.
int average_autosave_cb(int on);
int average_select_empty_bank(int select);
void average_set_nodrift();
void average_copy_drift_settings();
void average_refresh_current();
// *limit (when given): +1 or -1 when the rate lies at the upper or lower
// limit of the search that found it, else 0.
float average_best_drift_at(int bin, int* missing, int* limit = nullptr);
// Modifier + "d": the drift rate of the strongest bin under a plot column.
void average_drift_from_mouse(int column);
// Transforms per timer period for a duration (0 none, negative
// milliseconds, positive seconds) at a rate and slide: at least 1, at
// most the count limit.
uint32_t average_period_for(int duration, double rate, int slide);
// Whether a paste of span samples wants the progress bar.
int paste_needs_progress(long long span, int always);
// Pastes sample positions start..end (samples back from the newest) into
// the destination.
void average_paste_range(int start, int end, int changed);
void average_paste_plain(int start, int end, int auto_collect);
void average_paste_drift(int start, int end);
// The paste's start and end; begin returns 0 when the range is empty.
int average_paste_begin(int& start, int& end, int bank, int always, int auto_collect);
void average_paste_end();
// Called after a period ended with auto save on (the average window's save,
// installed at start-up); null: nothing saved.
extern int (*average_autosave_hook)();

// Spectrum text files.
// Values of a bank in the unit mode (dB, raw mean power, PSD in bels; PSD
// wins), one per bin; the bin count, or -1 for an empty bank.
int average_bank_values(float* values, int bank, int raw, int psd);
// Writes bank 0..11 (or -1, the equalization curve) as "%f %f" lines.
// Returns the lines written, 0 for an empty bank, -1 on a write error.
int write_average_text(FILE* stream, int bank, int arg);
// Reads "%f %f" lines into bank (or -1, the custom equalization curve), at
// most spectrum_text_size_max bytes in lines of at most 255; other lines are
// skipped. Returns the pairs read, or -1 (fewer than 2 pairs, failed rate
// check).
inline constexpr long long spectrum_text_size_max = 32LL << 20;
int read_average_text(FILE* stream, int bank, int rate_check);
void average_store_values(const float* values, int bins, int bank, int raw, int psd);
// The auto-save path for a directory (null or empty: none), a session
// name (null: none) and a time text; out holds out_size bytes.
char* average_autosave_path(const char* directory, const char* session, const char* time_text, char* out,
                            std::size_t out_size);
struct record_epoch_state;
struct timeval;
// The auto-save path of the instant `samples` after an epoch.
char* average_autosave_name(const char* directory, const char* session, const record_epoch_state& epoch,
                            double samples, char* out, std::size_t out_size);
// An absolute epoch at a UTC wall-clock instant.
void average_utc_epoch(const timeval& now, record_epoch_state& epoch);
// Saves the destination under its auto-save name in directory; 1 or -1. A
// failure is reported once until a save succeeds again.
int average_autosave_to(const char* directory, const char* session);

// The parts of the average window an update lays out or draws again (the
// curve is drawn again in any case).
struct average_update {
  bool layout = false;   // the plot laid out anew, both axes with it
  bool refit = false;    // the shell sized to the plot (with layout)
  bool title = false;
  bool hz_axis = false;  // the frequency axis
  bool db_axis = false;  // the level axis
};

// What the average window is to show again. The model asks; the window's
// view takes the request (and clears it) when the views are refreshed.
// The flags are the window update's: layout, refit, title, frequency axis,
// level axis; buttons: Start/Stop, Paste and the title; cancel_drag: the
// cursor drag ends; new_data: live lines came; rate: a new spectrum rate;
// searched: the deferred drift search rebuilt the destination on its own.
struct average_view_request_record {
  int update = 0, layout = 0, refit = 0, title = 0, hz_axis = 0, db_axis = 0;
  int buttons = 0, cancel_drag = 0, new_data = 0, rate = 0, searched = 0;
};
extern average_view_request_record average_view_request;
void request_average_update(average_update u);
void request_average_buttons();
void request_average_cancel_drag();
// The engine's display step after live lines (only while the window is shown).
void announce_average_new_data();
// The deferred drift search rebuilt the destination when no lines came:
// the window and the measurements reading it show the new picture.
void announce_average_searched();
// After the spectrum rate may have changed: a new rate suspends a custom
// equalization and, while the window exists, clears every bank.
void average_rate_changed();

// Marks one bank's curve stale, or every bank's with -1.
void average_invalidate_curve(int bank);
// The row of dB decibels below full scale on a 136 dB plot of g rows
// scrolled by o: nearest((g x dB - o) / 136) in single precision.
int db_to_row(float db, float g, float o);
// The row of PSD value p on a plot of g rows scrolled by o:
// nearest((PSD top - p - o) x g x PSD scale) with the level calibration's
// PSD top (p0) and scale (p3).
int psd_to_row(float p, float g, float o);

// Columns of the harmonic bars of a fundamental of q columns in a plot of
// the given width whose first column is p (already less the frequency
// offset's column when one is set): multiples and, more than 6 columns
// apart, sub-multiples; a single bar below 9 columns; with offset also the
// negative side. Columns below 0 or past the plot are left out. Returns
// the count written (at most max).
int average_harmonic_columns(double q, double p, int width, int offset, int* out, int max);
void average_mark_equalized(int flag);
// How the destination bank follows its channel's kind; 1 when it was cleared.
struct average_sync {
  bool force = false;         // also when not collecting from that channel (a paste)
  bool clear_bank = false;    // the bank is cleared in any case
  bool realloc_auto = false;  // with auto drift while collecting: new drift paths, banks cleared
};
int average_sync_channel(average_sync s);
void average_tick();
int average_timer_transforms();
int average_window_shown();
