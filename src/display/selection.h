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

// The current selection memory's ends as distances back from the newest
// sample, ordered (start not above end) and limited to the data: 1, or -1
// when the memory lacks an end.
int get_selection(int* start, int* end);
// The whole data as distances back from the newest sample: for a loaded
// file from the padding after it to its first frame (the newer end still
// covers the transform length of zeros after the last frame); for other
// inputs the samples held.
void get_data_range(int* start, int* end);
