// The selection memories F1..F12, the LOCK state and the selection state
// machine, without X: the positions are distances back from the newest sample
// in the rings (0 the newest), -1 unset. The display side draws the bands and
// titles from the actions the machine returns. Main thread only.
#pragma once

#include <cstdint>

struct selection_pair {
  int start = -1;
  int end = -1;
};

inline constexpr int selection_memories = 12;

// Pair 0: start is the reference write position (moved back at every ring
// wrap by the position the ring wrapped at), end the open-mark flag. Pairs
// 1..12 are the memories; while recording a memory marked at write position
// w holds reference - w until shift_selections turns it into a distance back.
extern selection_pair selection_slots[selection_memories + 1];

enum selection_state_value : int {
  selection_none = 0,  // before the first reset
  selection_idle = 1,
  selection_pressed = 2,
  selection_locked = 3,
  selection_dragging = 4,
  selection_selected = 5,
  selection_pressed_again = 6
};

struct selection_model_state {
  int slot = 0;   // current memory 0..11
  int state = selection_none;
  int button_held = 0;
  // Receives the current memory's length whenever it is stored (play deck
  // duration, delta samples); installed by the display side.
  void (*length_changed)(int samples) = nullptr;
};
extern selection_model_state selection_model;

// The reference reaching this (or below) at a ring wrap converts the marks.
inline constexpr int selection_reference_floor = -(1 << 30);

// Event types as X numbers them.
enum : int { selection_press = 4, selection_release = 5, selection_motion = 6 };

// What the display must do after an event (bits).
enum : unsigned {
  selection_act_flags = 1u,            // waveform band and spectro cursor line to be redrawn
  selection_act_wave_band = 2u,        // the waveform band to be redrawn
  selection_act_wave_full = 4u,        // the waveform band redrawn in full
  selection_act_show_tag = 8u,         // the length tag shown again
  selection_act_erase_tag = 16u,       // the length tag erased
  selection_act_enter_lock = 32u,      // cursor row and column saved, titles updated
  selection_act_unlock = 64u,          // LOCK left (unlock_selection)
  selection_act_stop_repeat = 128u,    // scroll auto-repeat stops
  selection_act_bad_state = 256u       // the event was not expected (message printed)
};

// Memories cleared, reference = ring_write_pos, open-mark flag 0, state idle.
void reset_selection_model();
void clear_selection_slot(int i);
int range_length(int a, int b);
void set_selection_slot(int i, int start, int end);
void set_selection_end(int i, int end);
int available_samples();
// The current memory ordered and clipped; 1, or -1 when an end is unset.
int get_selection(int* near_out, int* far_out);
void get_data_range(int* near_out, int* far_out);
// A loaded file's own samples, as distances back (near <= far): the data
// range less the transform length of zeros after its last sample. 0 for
// live input.
int get_file_samples(int* near_out, int* far_out);
// The samples an operation over the selection or all data takes, as
// distances back (near <= far): the selection, or all data less the
// transform length of zeros after a loaded file's last sample, so exactly
// the file's samples. 1 when the range holds samples.
int get_operation_samples(int* near_out, int* far_out);
// The transforms an operation over the selection or all data takes, as the
// distances back p of the windows' ends (the window at ring_write_pos - p),
// start < p <= end: those whose newest sample lies in the operation's
// samples; with on_file set, where those reach back to a loaded file's
// first sample, only the windows that lie on the file's samples (at least
// the one ending at the range's newest sample). 1 when any.
int get_operation_windows(int* start_out, int* end_out, int on_file = 1);
// Both ends rounded down to multiples of the slice s (s <= 1: unchanged),
// the near end never past a loaded file's newest window; a range with no
// multiple of s keeps its oldest window alone.
void align_operation_windows(int* start, int* end, int s);
int get_operation_range(int* start_out, int* end_out, int* length_out, int n);
// The current memory's length as play and save take it: with a file loaded,
// its own samples only, not the zeros after its last one; `length` while the
// memory is incomplete (a mark still open).
int played_selection_length(int length);
int position_in_selection(int p, int* left_out, int* length_out);
// "LOCK", "<Fn>" or "<Fn_" (recording, only the start set); returns the end.
char* format_selection_indicator(char* dest, int recording_now);
int shown_selection_slot(int recording_now);
int selection_slot_empty(int pair);
int mark_selection_slot(int i, int value, int open, int recording_now);
// The open mark's length so far (0 when none is open).
int live_selection_length();
// While a mark is open, its growing length goes where a set memory's does.
void show_live_selection_length();
void shift_selections(int pause);
// At a ring wrap at position: the reference moves back; far enough back the
// marks become distances and the reference starts again at 0.
void selection_ring_wrapped(int position);
// The new memory for a shift-press at p (the farther end stays).
selection_pair grab_nearest_end(int p);
// One event of the machine; returns the selection_act bits.
unsigned selection_event(int type, int position, int extend);
// Leaves LOCK only from LOCK: state idle, current memory cleared; 1 when left.
int selection_unlock();

// Rows of the spectrogram that show the range near..far (distances back)
// with time zoom z (lines per row, z <= 0: -z rows per line), scroll offset
// o in lines, r rows and the slide; count 0 when no row shows it.
struct band_rows {
  int first = -1;
  int count = 0;
};
band_rows selection_band_extent(int near_end, int far_end, int zoom, int offset, int rows, int slide);
// The mark value for write position w while recording: reference - w.
int live_mark_value(int write_position);
