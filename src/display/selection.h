// The time selection of the spectrogram and waveform views: its mouse
// modes, the LOCK state and the selection memories. Main thread only.
#pragma once

// Ends every mouse mode of the spectro and waveform views (selecting,
// dragging a divider, auto-repeat).
void end_all_mouse_modes();
// Leaves the LOCK state.
void unlock_selection();
// Brings the selection state in line with the current memory.
void resync_selection_state();

// ---- selection memories ----
// Positions count samples back from the newest sample in the rings; -1 is
// unset. Pair 0 is bookkeeping, pairs 1..12 are the memories F1..F12.
struct selection_pair {
  int start = -1;
  int end = -1;
};
inline constexpr int selection_slot_max = 13;
extern selection_pair selection_slots[selection_slot_max];
extern int selection_slot;  // current memory, 0..11 (memory selection_slot + 1)

// The current memory ordered and clipped to the data: 1, or -1 (outputs
// untouched) when either end is unset.
int get_selection(int* start, int* end);
// The whole data as distances back from the newest sample: for a loaded
// file from the padding after it to its first frame (the newer end still
// covers the transform length of zeros after the last frame); for other
// inputs the samples held.
void get_data_range(int* start, int* end);
// Paused only: the whole data range into the current memory, or, when it
// already holds exactly that, the memory is cleared.
void select_all();
// Memory i + 1 becomes unset.
void clear_selection_slot(int i);
// Memories unset, reference at the write position.
void reset_selections();
