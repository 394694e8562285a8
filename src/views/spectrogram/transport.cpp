#include "views/spectrogram/transport.h"

#include "core/progress.h"

#include <Xm/Xm.h>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/histogram.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "views/common/window_links.h"
#include "audio/play_engine.h"
#include "engine/history_sizing.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/shortcuts.h"
#include "views/spectrogram/history.h"
#include "core/display_settings.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/selection.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_rulers.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/stats.h"
#include "engine/line_requests.h"
#include "engine/geometry.h"
#include "engine/input_readers.h"
#include "engine/live_loop.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "views/common/self_resize.h"
#include "analysis/drift_paste.h"
#include "engine/current_file.h"
#include "engine/stream_settings.h"
#include "audio/oss_io.h"

transport_counters transport_stats;

namespace {

void start_recording() {
  set_run_mode_record();
  stop_line_work(1);
  drain_pipeline();
  if (waveform_state.shown) window_links.waveform_manage_scroll_bars(waveform_state.width, waveform_state.height, 0, 0);
  hide_time_scrollbar();
  ensure_scratch_pixmaps();
  if (spectro.spectrogram_on) refresh_spectrogram(spectro_scroll_offset());
  reset_window_pointers(window_length(), window_length(), 0);
  apply_slide_size(0, 1);
  antialias_zoom_slices(1);
  reset_beam(1, 0);
  measure_reset_averages();
  average_sync_channel({.realloc_auto = true});
  histogram_update_decay(1, 0);
  measure_request_update(0);
  if (waveform_state.shown && waveform_state.rulers_shown) window_links.waveform_update_time_ruler();
  reset_channel_decimators();
  live_counters.samples_gathered = 0;
  stats_rows.stall_count = 0;
  if (the_display) XFlush(the_display);
  if (start_record_io() == -1) {
    // The device layer reported why; the pause steps below put things back.
    self_resize = 0;
    toggle_record_pause(record_switch::toggle);
    return;
  }
  ++transport_stats.record_starts;
  epoch_start(record_epoch, 1, sample_rings.ring_write_pos);
  stats_rows.stall_countdown = 0;
  restart_rate_measurement(1, 1);
  average_mark_equalized(1);
  // A stream's newest samples are in the windows before its first slide.
  if (input_kind == input_kind_stdin) fetch_latest_samples();
}

void enter_pause(int client) {
  // The last rates of the run that ends.
  measure_rates(1);
  const int was_recording = recording;
  set_run_mode_pause();
  // Marks made while recording become distances back from the newest sample.
  if (was_recording) shift_selections(1);
  int zero_add = 0;
  if (input_kind != input_kind_file && client != 2) {
    stamp_time(record_epoch.last_stop);
    busy_enter();
    if (input_kind == input_kind_stdin) {
      if (!record_epoch.fixed) {
        if (sample_rings.ring_wrap_end > 0 && record_epoch.ring_wraps > 0)
          record_epoch.ring_wraps = 2;
        else
          record_epoch.epoch_position = 0;
      }
    } else {
      zero_add = prime_input_fifos();
      busy_leave();
      get_slip_data(-1, 0);
      busy_enter();
      clear_ring_ahead();
    }
    re_epoch_record_stop(record_epoch, zero_add, geometry.slide_size);
    window_links.reset_time_readouts();
    busy_leave();
  }
  transport_stats.last_zero_add = zero_add;
  wait_and_flush_lines();
  reset_window_pointers(window_length(), window_length(), 1);
  if (output_settings.phono_needle_on)
    start_play_io(1);
  else
    stop_audio_io({.reset_play = true, .reset_input = true});
  display_pacing.lines_pending = 0;
  waveform_state.scroll_marker = -1;
  update_history_span(1);
  show_time_scrollbar(client != 1);
  if (waveform_state.shown) window_links.waveform_manage_scroll_bars(waveform_state.width, waveform_state.height, 1, 1);
  antialias_zoom_slices(1);
  if (drift_settings.beam_width > 1 && geometry.slide_size > 1)
    sample_rings.ring_write_pos -= sample_rings.ring_write_pos % geometry.slide_size;
  // Lines asked for while recording are computed from the rings as they are now.
  if (line_requests.work_proc != 0) redraw_spectrogram({});
  window_links.stop_auto_collect();
  if (drift_settings.auto_drift) free_auto_drift();
  ++transport_stats.pauses;
}

}  // namespace

void hide_time_scrollbar() {
  Widget bar = spectro_window.vertical_scroll_bar;
  spectro_window.time_scrollbar_wanted = 0;
  if (bar == nullptr || !XtIsManaged(bar)) return;
  attach_spectro_panels();
  refit_window_width(0, spectro_rulers.shown, plot_border_thickness(1, spectro_rulers.shown));
}

void show_time_scrollbar(int grow) {
  Widget bar = spectro_window.vertical_scroll_bar;
  spectro_window.time_scrollbar_wanted = 1;
  if (bar == nullptr || XtIsManaged(bar)) return;
  attach_spectro_panels();
  if (grow) apply_width_limits(1, spectro_rulers.shown);
}

int time_scrollbar_shown() {
  Widget bar = spectro_window.vertical_scroll_bar;
  return bar != nullptr && XtIsManaged(bar) ? 1 : 0;
}

void toggle_record_pause_cb(Widget, XtPointer, XtPointer) { toggle_record_pause(record_switch::toggle); }

void toggle_record_pause(record_switch how) {
  // A running progress operation owns the buffers until it closes.
  if (progress_active()) return;
  const int c = static_cast<int>(how);
  if (playing) {
    // Stopping play leaves play mode.
    stop_play_if_playing();
    if (playing) set_run_mode_pause();
    update_mode_labels();
    update_spectro_title();
    return;
  }
  // A switch inside a loop that pumps events would pull the rings from under
  // it: run once the loop has ended.
  if (busy_depth() > 0) {
    run_when_not_busy([](void* data) {
      toggle_record_pause(static_cast<record_switch>(data_int(data)));
    },
                      int_data(c));
    return;
  }
  if (c != 0) set_run_mode_record();
  const int guard_was_set = self_resize;
  self_resize = 1;
  // Both views start over: the first update redraws every row.
  display_pacing.markers_in_flight = 0;
  mark_full_redraw();
  waveform_state.offset = 0;
  waveform_state.last_position = -1;
  end_all_mouse_modes();
  unlock_selection();
  if (paused) {
    start_recording();
    if (paused) return;  // the fallback call ran the pause steps and the tail
  } else {
    enter_pause(c);
  }
  resync_selection_state();
  update_mode_labels();
  update_spectro_title();
  window_links.waveform_update_title();
  window_links.update_average_title();
  window_links.sync_output_positions();
  layout_spectro_panels(0, 0);
  spectro_layout_panes(0, 0, 1);
  spectro_refresh({.separators = true, .panel = true, .relayout = paused != 0, .peak_reset = true});
  update_drift_parameters(0, 0);
  if (!guard_was_set) {
    self_resize = 0;
    if (spectro.rulers_shown) update_time_ruler();
    if (waveform_state.shown) window_links.waveform_resize_now();
  }
}

void pause_if_running() {
  if (!paused) toggle_record_pause(record_switch::toggle);
}

void set_transform_size(Widget, XtPointer size_value, XtPointer call) {
  auto* state = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (state != nullptr && !state->set) return;
  // New plans and windows must not appear under a loop that pumps events
  // (a progress operation): the change waits until it has returned.
  run_when_not_busy([](void* value) { apply_transform_size(data_int(value)); },
                    size_value);
}

void apply_transform_size(int size) {
  if (size > transform_size_max) size = transform_size_max;
  const int old_size = change_transform_size(size);
  if (old_size == 0) return;
  free_drift_buffers(0, 1);
  spectro_fit_window(1, 1);
  // A loaded file as a start with this size shows it.
  if (paused && input_kind == input_kind_file && current_file_path[0] != 0) show_loaded_file_end();
  window_links.average_size_changed(geometry.transform_bins, 1);
  update_spectro_title();
  update_frequency_range(static_cast<float>(size) / static_cast<float>(old_size));
}
