/*
 * Holds the selection_display record and tells row copies whether a freshly drawn row needs
 * inverting.
 */
#include "views/spectrogram/selection_display.h"

#include "core/run_mode.h"

selection_display_state selection_display;

int spectro_row_highlighted(int row) {
  // Recording shows no band and no line.
  if (recording) return 0;
  const selection_display_state& s = selection_display;
  const bool in_band = s.band_count > 0 && row >= s.band_first && row < s.band_first + s.band_count;
  const bool on_line = s.line_row >= 0 && row == s.line_row;
  // Band and line are both XOR, so a band row carrying the line shows uninverted.
  return in_band != on_line ? 1 : 0;
}
