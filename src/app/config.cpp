#include "app/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/average.h"
#include "analysis/histogram.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "audio/audio_config.h"
#include "audio/input_kind.h"
#include "audio/oss_devices.h"
#include "core/buffers.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "views/spectrogram/color_maps.h"
#include "core/display_settings.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_window.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "views/analysis/waveform_window.h"
#include "views/analysis/measurements_window.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "dsp/fifo.h"
#include "engine/mapping_buffer.h"
#include "analysis/drift_beam.h"
#include "engine/stream_settings.h"
#include "views/spectrogram/rulers.h"
#include "views/common/ruler_segments.h"

namespace {

constexpr int scroll_bar_thickness = 17;

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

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
  if (vertical) spectro.requested_width = spectro.placement.width;
  if (vertical)
    spectro_size_for_screen(screen_width, screen_height, wm_border_width, wm_border_height,
                            spectro.rulers_shown, full, &spectro.placement.width,
                            &spectro.placement.height);
  else
    spectro_size_for_screen(screen_height, screen_width, wm_border_height, wm_border_width,
                            spectro.rulers_shown, full, &spectro.placement.height,
                            &spectro.placement.width);
  // 13. the first visible bin asked for (an option, or the one a quit saved)
  // is where the frequency bar starts when the layout shows it; while the
  // groups are as wide as the bins the layout sets it to 0
  spectro_layout.saved_hz_scroll_offset = hz_scroll_offset();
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
  // The average and histogram plots draw at most 2048 pixels each way: on a
  // wider screen the average's "as wide as there is room" stops there too,
  // so the size a quit writes is one the next start takes.
  for (window_placement* p : {&histogram_window_state.placement, &average_window_state.placement}) {
    p->width = std::min(p->width, plot_size_max);
    p->height = std::min(p->height, plot_size_max);
  }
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
