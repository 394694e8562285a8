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
// The range of samples that hold data: for a loaded file from the load
// padding to the newest sample less one transform, else everything kept.
void get_data_range(int* near_end, int* far_end);
