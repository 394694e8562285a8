// The scroll control window's overlap applied to the program.
#include "display/scroll_control_window.h"

#include "analysis/drift_integrator.h"
#include "analysis/histogram.h"
#include "analysis/waveform.h"
#include "audio/play_engine.h"
#include "core/buffers.h"
#include "core/display_settings.h"
#include "core/state.h"
#include "display/history.h"
#include "display/scrolling.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"

void change_slide_size(int slide, int apply_fully) {
  set_slide_size(slide);
  apply_slide_size(0, 0);
  update_history_span(paused);
  histogram_update_decay(0, 1);
  if (apply_fully) {
    stop_play_if_playing();
    antialias_zoom_slices(0);
    // The history is sized again for the new slide; the rings keep the samples.
    redraw_spectrogram(1, 1, 0, 0);
    if (!paused) {
      reconfigure_drift_integrator(1, 1, 1);
      wait_and_flush_lines();
      update_history_line();
    }
  }
  if (paused) {
    mark_full_redraw();
    manage_scrolling_display(0, scroll_axis::spectrogram, scroll_reason::scroll_to);
  } else {
    waveform_update_time_ruler();
  }
}

int scroll_control_window_shown() { return small_windows.scroll_control.shown; }

void scroll_control_show_lag(int) {}
