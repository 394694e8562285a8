/*
 * Switches the run mode between pause, record and play, and changes the transform size. Both
 * callbacks end by refreshing the mode labels and the spectrogram title. The size change drains
 * the pipeline first, then rebuilds each size-dependent table in a fixed order.
 */
#include "display/transport.h"

#include <cstdint>

#include <Xm/Xm.h>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "core/state.h"
#include "core/buffers.h"
#include "display/spectro_window.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"


void toggle_record_pause(Widget, XtPointer client, XtPointer) {
  int c = static_cast<int>(reinterpret_cast<std::intptr_t>(client));
  // Play is handled on its own: while playing, the record/pause logic below never runs.
  if (playing) {
    // Stopping play leaves play mode.
    stop_play_if_playing();
    if (playing) set_run_mode_pause();
    update_mode_labels();
    update_spectro_title();
    return;
  }
  if (c != 0) set_run_mode_record();
  // The resize guard is set for the mode change and cleared at the end only if it was clear on
  // entry, so a nested call leaves an outer caller's guard set.
  int guard_was_set = self_resize;
  self_resize = 1;
  if (paused) {
    set_run_mode_record();
    // If starting fails, the guard is dropped and the toggle runs again with client 0; that inner
    // call does the label and title updates.
    if (start_record_io() == -1) {
      self_resize = 0;
      toggle_record_pause(nullptr, nullptr, nullptr);
      return;
    }
  } else {
    set_run_mode_pause();
    stop_audio_io(1, 1, 0);
  }
  update_mode_labels();
  update_spectro_title();
  if (!guard_was_set) self_resize = 0;
}

void pause_if_running() {
  if (!paused) toggle_record_pause(nullptr, nullptr, nullptr);
}

void set_transform_size(Widget, XtPointer size_value, XtPointer call) {
  auto* state = static_cast<XmToggleButtonCallbackStruct*>(call);
  // Radio buttons also call back when an item is unset; only the newly set item acts, and a null
  // call always acts.
  if (state != nullptr && !state->set) return;
  int size = static_cast<int>(reinterpret_cast<std::intptr_t>(size_value));
  if (size > transform_size_max) size = transform_size_max;
  if (!valid_transform_size(size)) return;
  // Kept for the ratio below: going from 4096 to 8192 passes 2.0.
  int old_size = geometry.transform_size;
  drain_pipeline();
  set_transform_size(size);
  update_bin_width();
  rescale_slide_size(size, old_size);
  build_transform_tables(geometry.transform_bins);
  rebuild_window(size);
  free_drift_buffers(0, 1);
  spectro_fit_window(1, 1);
  average_size_changed(geometry.transform_bins, 1);
  update_spectro_title();
  update_frequency_range(static_cast<float>(size) / static_cast<float>(old_size));
}
