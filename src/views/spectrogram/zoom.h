// Time zoom of the spectrogram and waveform views: zooming in, out and to
// fit (the steps and factor arithmetic are in views/common/zoom_factors.h).
// Main thread only.
#pragma once

// The zoom control's flags: both axes zoom together; fractional zooms of
// the spectrogram (several rows per line) allowed.
struct zoom_flags_record {
  int dual_lock = 0;
  int fractional = 0;
};
extern zoom_flags_record zoom_flags;

// Zoom of an axis to z; no_redraw leaves the zoom control and the picture;
// from_control is set when the zoom control asked.
void set_zoom(int z, int axis, int no_redraw, int from_control);
// Steps the zoom: keysym Left/Up in, Right/Down out, else to zoom_steps[index].
void step_zoom(int index, unsigned long keysym, int force, int axis);
// Zooms in until the visible rows fit the history, then out while a line
// spans less than one sample per pixel.
void fit_zoom(int axis);
// "1X", "2X", "1/4X": the time zoom as the title shows it.
char* format_time_zoom(int z, char* out);
