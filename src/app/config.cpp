#include "app/config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/histogram.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "app/apply_options.h"
#include "core/buffers.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/state.h"
#include "display/color_maps.h"
#include "core/display_settings.h"
#include "display/spectro_rulers.h"
#include "display/spectro_window.h"
#include "core/views.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "files/audio_file.h"
#include "files/file_info.h"
#include "audio/device_windows.h"
#include "analysis/waveform_window.h"
#include "analysis/average_window.h"
#include "analysis/measurements_window.h"

namespace {

constexpr int scroll_bar_thickness = 17;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void restore_live_slide_size() {
  if (input_kind == input_kind_file && live_slide_size > 0) set_slide_size(live_slide_size);
}

}  // namespace

double nominal_rate_for(double device_rate, int decimate) {
  return decimate < 1 ? 0.0 : device_rate / decimate;
}

double frequency_offset_for(int kind, double device_rate, double calibration, int downmix,
                            int decimate, int complex_on, int quadrature_single, double rate,
                            float base) {
  double offset = 0.0;
  if (kind == input_kind_file) {
    offset = complex_on ? -rate / 2 : 0.0;
  } else {
    double g = device_rate * calibration;
    offset = downmix * g / 16384.0;
    if (complex_on && decimate >= 1) offset -= (g / decimate) / 2;
    // One real source made an I/Q pair by the down mixer: its oscillator
    // also turns a quarter of the input rate per sample, so the band it
    // brings to 0 Hz lies that much higher.
    if (complex_on && quadrature_single) offset += g / 4;
  }
  return offset + base;
}

double compute_frequency_offset(int kind, int apply) {
  const input_settings& a = input_config;
  int quadrature_single =
      options_applied.quadrature_on && a.decimate_by > 1 && count_input_channels() == 1;
  double offset = frequency_offset_for(kind, a.device_sample_rate, rate_calibration, a.downmix,
                                       a.decimate_by, geometry.complex_spectrum, quadrature_single,
                                       sample_rate, base_frequency);
  if (apply) set_frequency_offset(offset, 0);
  return offset;
}

void set_frequency_offset(double offset, int /*ruler_argument*/) {
  bool changed = offset != frequency_offset;
  frequency_offset_zero = offset == 0.0;
  frequency_offset = offset;
  update_frequency_digits();
  if (!changed) return;
  // The frequency ruler and what else shows frequencies follow the mark.
  mark_changed(view_state::frequency_offset);
  if (average_window_shown()) update_average_window({.hz_axis = true});
  update_frequency_range(1.0f);
}

void apply_rate_calibration() {
  double nominal = nominal_rate_for(input_config.device_sample_rate, input_config.decimate_by);
  sample_rate = nominal * rate_calibration;
  spectrum_rate = geometry.complex_spectrum ? 2 * sample_rate : sample_rate;
  update_bin_width();
  update_ms_per_sample();
  mark_changed(view_state::sample_rate);
  compute_spectrum_scaling();
  compute_frequency_offset(input_kind, 1);
  if (spectro_debug())
    std::fprintf(stderr, "sample rate %.6f %+.9f ppm = %.6f\n", nominal,
                 (rate_calibration - 1) * 1e6, sample_rate);
}

void derive_sample_rate() {
  output_settings.output_sample_rate = std::rint(input_config.device_sample_rate);
  output_settings.output_rate_index = input_config.rate_index;
  double nominal = nominal_rate_for(input_config.device_sample_rate, input_config.decimate_by);
  update_output_rate(nominal, 0);
  set_fade_rate(static_cast<float>(nominal));
  sample_rate = nominal * rate_calibration;
  mark_changed(view_state::sample_rate);
}

namespace {

live_input_choice live_inputs_kept;

live_input_choice current_live_inputs() {
  live_input_choice c;
  static_assert(sizeof c.record_enabled / sizeof c.record_enabled[0] == audio_device_max);
  for (int n = 0; n < audio_device_max; ++n) c.record_enabled[n] = record_devices[n].enabled;
  c.jack_input = jack_input.enabled;
  c.stdin_input = stdin_on;
  c.tone_input = tone_input_on;
  return c;
}

}  // namespace

void switch_input_kind(int kind) {
  if (kind < input_kind_devices || kind > input_kind_jack) return;
  switch (kind) {
    case input_kind_devices:
      sample_rings.input_channel_count = 2 * record_device_count + 1;
      restore_live_slide_size();
      derive_sample_rate();
      clear_file_info();
      break;
    case input_kind_file:
      if (input_kind != input_kind_file) live_inputs_kept = current_live_inputs();
      sample_rings.input_channel_count = stdin_stream.channels;
      jack_input.enabled = 0;
      stdin_stream.enabled = 0;
      stdin_on = 0;
      tone_input_on = 0;
      disable_all_record_devices();
      sync_input_device_toggles();
      if (input_kind != input_kind_file) live_slide_size = geometry.slide_size;
      break;
    case input_kind_stdin:
      stdin_stream.channels = in_channels;
      // An odd stream with "-quadrature" and decimation is paired with the
      // down mixer's quadrature channel after its last one.
      sample_rings.input_channel_count =
          in_channels + (options_applied.quadrature_on && input_config.decimate_by > 1 && in_channels % 2 == 1);
      stdin_stream.fd = 0;
      restore_live_slide_size();
      if (stdin_stream.encoding == 4) build_alaw_table(companding_table);
      if (stdin_stream.encoding == 5) build_ulaw_table(companding_table);
      derive_sample_rate();
      clear_file_info();
      break;
    case input_kind_jack:
      sample_rings.input_channel_count = jack_input.port_count + 1;
      restore_live_slide_size();
      derive_sample_rate();
      clear_file_info();
      break;
  }
  if (sample_rings.input_channel_count > input_channel_max)
    sample_rings.input_channel_count = input_channel_max;
  if (sample_rings.input_channel_count < 0) sample_rings.input_channel_count = 0;
  set_input_kind(kind);
  compute_frequency_offset(kind, 1);
  refresh_filter_labels();
}

void reapply_input_kind() {
  if (stdin_on)
    switch_input_kind(input_kind_stdin);
  else if (jack_input.enabled)
    switch_input_kind(input_kind_jack);
  else
    switch_input_kind(input_kind_devices);
}

void spectro_size_for_screen(int screen_w, int screen_h, int /*border_w*/, int border_h,
                             int rulers_shown, int full_panel, int* width, int* height) {
  int max_height = screen_h - border_h - (rulers_shown ? ruler_thickness : 0);
  max_height = clamp_int(max_height, 1, 2048);
  int max_width = clamp_int(full_panel, 1, screen_w > 0 ? screen_w : 2048);
  if (*height == -1 || *height > max_height) *height = max_height;
  if (*height < 1) *height = 1;
  if (*width == -1 || *width > max_width) *width = max_width;
  if (*width < 1) *width = 1;
}

int limit_panel_length(int length, int screen_extent, int border, int rulers_shown, int scrollbar_shown) {
  int limit = screen_extent - border - (rulers_shown ? ruler_thickness : 0) -
              (scrollbar_shown ? scroll_bar_thickness : 0);
  if (limit < 1) limit = 1;
  return length == -1 || length > limit ? limit : length;
}

void derive_configuration(int tone_generator_request) {
  // 1. bins; the visible bins follow from the Hz factor wherever they are
  // needed (spectro_visible_bins)
  geometry.transform_bins = geometry.transform_size / 2;
  // 2. colour channels: an 8-bit display has colours for one mapping per group
  if (app_depth == 8) geometry.mappings_per_group = 1;
  int per_group = clamp_int(geometry.mappings_per_group, 1, 3);
  input_mapping_count = 3 * per_group;
  palette_maps_in_use = per_group;
  color_map_count = channel_ramp_count + palette_maps_in_use;
  // 3. colours, then the fonts of the measurement windows
  validate_default_colors();
  init_program_colors(screen_number);
  measure_fonts_init();
  // 4. groups and colour keys
  for (int i = 0; i < input_mapping_max; ++i) {
    input_mappings[i].channel_group = i / per_group;
    input_mappings[i].color_key = i % per_group;
  }
  // 5. the panel length across the frequency axis: the width while new
  // lines scroll vertically, else the height
  const bool vertical = spectro.scroll_axis == 38;
  int& length = vertical ? spectro.placement.width : spectro.placement.height;
  length = limit_panel_length(length, vertical ? screen_width : screen_height,
                              vertical ? wm_border_width : wm_border_height, spectro.rulers_shown,
                              spectro.time_scrollbar_shown);
  // 6. channel counts
  if (sample_rings.input_channel_count < 9) sample_rings.input_channel_count = 9;
  if (output_settings.virtual_position_count < 9) output_settings.virtual_position_count = 9;
  // 7. decimation
  rebuild_decimation_filters();
  for (int d = 0; d < record_device_count && d < audio_device_max; ++d)
    update_record_channel_count(d);
  // 8. slide
  geometry.slide_size = clamp_slide_size(geometry.slide_size);
  // 9. with nothing else to record from, the first device in mono
  bool any_device = false;
  for (int d = 0; d < record_device_count && d < audio_device_max; ++d)
    any_device = any_device || record_devices[d].enabled;
  if (record_device_count > 0 && !jack_input.enabled && !stdin_on && !any_device &&
      !tone_input_on && !tone_generator_request) {
    record_devices[0].enabled = 1;
    set_record_channel_mask(0, 0);
  }
  // 10. output
  output_settings.output_mode = current_output();
  if (output_settings.output_mode == output_none && play_device_count > 0) {
    play_devices[0].enabled = 1;
    output_settings.output_mode = 0;
  }
  // 11. input kind and its routing
  reapply_input_kind();
  apply_rate_calibration();
  // 12. the spectro window's size: along the time axis from the screen,
  // across it the full panel
  int full = spectro_full_panel_size(1);
  if (vertical)
    spectro_size_for_screen(screen_width, screen_height, wm_border_width, wm_border_height,
                            spectro.rulers_shown, full, &spectro.placement.width,
                            &spectro.placement.height);
  else
    spectro_size_for_screen(screen_height, screen_width, wm_border_height, wm_border_width,
                            spectro.rulers_shown, full, &spectro.placement.height,
                            &spectro.placement.width);
}

void limit_window_sizes(int w, int h) {
  int width_limit = w - wm_border_width;
  int height_limit = h - wm_border_height;
  if (root_window_mode) {
    spectro.placement.width = clamp_int(w, 1, 2048);
    spectro.placement.height = clamp_int(h, 1, 2048);
    return;
  }
  if (spectro.rulers_shown) {
    width_limit -= ruler_thickness;
    height_limit -= ruler_thickness;
  }
  if (spectro.time_scrollbar_shown) {
    width_limit -= scroll_bar_thickness;
  } else if (spectro.placement.width > width_limit - scroll_bar_thickness) {
    spectro.placement.width = width_limit;
  }
  if (spectro.placement.width > width_limit) spectro.placement.width = width_limit;
  if (spectro.placement.height > height_limit) spectro.placement.height = height_limit;
  if (spectro.placement.width < 1 && spectro.placement.width != -1) spectro.placement.width = 1;
  if (spectro.placement.height < 1 && spectro.placement.height != -1) spectro.placement.height = 1;
  // The plot windows, against the screen less the decorations only.
  window_placement* plots[] = {&waveform_state.placement, &histogram_window_state.placement,
                               &average_window_state.placement};
  for (window_placement* p : plots) {
    if (p->width > w - wm_border_width) p->width = w - wm_border_width;
    if (p->height > h - wm_border_height) p->height = h - wm_border_height;
  }
}

live_input_choice inputs_to_save() {
  return input_kind == input_kind_file ? live_inputs_kept : current_live_inputs();
}

void disable_all_record_devices() {
  for (record_device& d : record_devices) d.enabled = 0;
}

void alloc_input_buffers() {
  bool allocated = false;
  for (int i = 0; i < sample_rings.input_channel_count && i < input_channel_max; ++i) {
    input_channel& c = input_channels[i];
    if (c.device_buffer != nullptr || !feeds_analysis(i)) continue;
    c.device_buffer = static_cast<unsigned char*>(std::malloc(channel_device_buffer_bytes));
    if (c.device_buffer == nullptr) {
      c.enabled = 0;
      error("device buffer out of memory ERROR", "");
      return;
    }
    float* floats = reinterpret_cast<float*>(c.device_buffer + channel_staging_bytes);
    int16_t* shorts = reinterpret_cast<int16_t*>(c.device_buffer + channel_staging_bytes +
                                                 channel_float_fifo_capacity * 4);
    init_float_fifo(c.float_fifo_in, channel_float_fifo_capacity, floats);
    init_short_fifo(c.short_fifo_in, channel_short_fifo_capacity, shorts);
    allocated = true;
  }
  for (int i = 0; i < input_mapping_max; ++i) {
    input_mapping& m = input_mappings[i];
    if (!m.enabled || m.analysis_buffer != nullptr) continue;
    m.analysis_buffer = static_cast<float*>(std::calloc(mapping_buffer_floats, sizeof(float)));
    if (m.analysis_buffer == nullptr) {
      m.enabled = 0;
      error("channel buffer out of memory ERROR", "");
      return;
    }
    allocated = true;
    float* area = m.analysis_buffer + mapping_analysis_floats + mapping_trace_floats +
                  mapping_batch_words;
    if (i < drift_mapping_count)
      init_accumulator(drift_beams[i].accumulator, area, area + mapping_accumulator_entries,
                       area + 2 * mapping_accumulator_entries);
    measure_set_channel_buffer(i, area + 3 * mapping_accumulator_entries);
  }
  if (allocated) {
    // New buffers: their staging points and windows start where they should.
    reset_window_pointers(waveform_state.width, geometry.transform_size, recording ? 0 : 1);
    if (!paused) measure_reset_averages();
  }
  if (shell_table[shell_waveform] != nullptr) waveform_alloc_buffers();
  if (shell_table[shell_histogram] != nullptr) histogram_alloc();
}
