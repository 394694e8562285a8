/*
 * Keeps the engine's analysis geometry in the global `geometry`: transform size and bins, slide,
 * row span, rates, jump step, line batch, and colour and level scale factors. It also owns the two
 * FFT plans with their table areas. A transform-size change drains the pipeline, then sets the
 * size, bin width, slide, window pointers, tables and window, in that order. A slide change flows
 * through apply_slide_size into the rates, jump step, line batch and display hooks. The remaining
 * functions put input FIFOs, decimators and window pointers back to their starting state.
 */
#include "engine/geometry.h"

#include <cmath>
#include <cstdio>

#include "core/applied_options.h"
#include "core/options.h"
#include "core/views.h"
#include "core/display_settings.h"
#include "engine/engine_hooks.h"
#include "engine/input_mapping.h"
#include "engine/channel_decimators.h"
#include "engine/line_consumers.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "engine/stream_settings.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "dsp/fifo.h"

engine_geometry geometry;
fft_plan transform_fft_plan;
fft_plan half_fft_plan;
channel_group channel_groups[3];
int panel_length = 0;
// Filled by build_transform_tables for the current bin count.
float phase_delay_weights[transform_bins_max];

namespace {

// Each engine plan has a table area of its own, bound once.
alignas(32) unsigned char transform_table_area[fft_table_area_bytes];
alignas(32) unsigned char half_table_area[fft_table_area_bytes];
// Set once both plans are bound to their table areas, so later null calls return at once.
bool engine_plans_bound = false;

// Float to int without undefined behaviour for huge or NaN values.
int saturate_to_int(float r) {
  // Only NaN compares unequal to itself.
  if (!(r == r)) return 0;
  if (r > 2.0e9f) return 2000000000;
  if (r < -2.0e9f) return -2000000000;
  return static_cast<int>(r);
}

// Time zoom factor applied to a count: z > 0 means z lines per row,
// z < 0 means -z rows per line.
int scale_by_zoom(int value, int zoom) {
  // For example, with a value of 100, a zoom of 3 gives 300 and a zoom of -4 gives 25; products
  // above INT_MAX saturate.
  if (zoom > 0) {
    long long v = static_cast<long long>(value) * zoom;
    return v > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(v);
  }
  if (zoom < 0) return value / -zoom;
  return value;
}

}  // namespace

void reset_engine_geometry() { geometry = engine_geometry{}; }

// Accepts only the sizes reached by doubling from transform_size_min up to transform_size_max.
int valid_transform_size(int n) {
  for (int size = transform_size_min; size <= transform_size_max; size *= 2)
    if (n == size) return 1;
  return 0;
}

void set_transform_size(int n) {
  // An invalid size is ignored silently, with no state change or mark.
  if (!valid_transform_size(n)) return;
  geometry.transform_size = n;
  geometry.transform_bins = n / 2;
  mark_changed(view_state::transform);
}


void set_slide_size(int slide) {
  // The clamp reads the current window length, so the transform size must be set before the slide.
  geometry.slide_size = clamp_slide_size(slide);
  // Lines per row: the time ruler, the time scroll bar and the title.
  mark_changed(view_state::time_zoom);
}

int get_slide_size() { return geometry.slide_size; }

void set_mappings_per_group(int n) {
  // Values outside 1..3 are ignored.
  if (n >= 1 && n <= 3) geometry.mappings_per_group = n;
}

void set_reduction_mode(int mode) {
  // Modes outside 0..4 are ignored.
  if (mode >= 0 && mode <= 4) geometry.reduction_mode = mode;
}

void set_jump_step_setting(int value) { geometry.jump_step_setting = value; }

void set_psd_units(int on) { geometry.psd_units = on ? 1 : 0; }

int window_length() {
  return geometry.complex_spectrum ? geometry.transform_bins : geometry.transform_size;
}

// The result lies in 1..window length; for example, with a length of 1024, a slide of 2000 becomes
// 1024 and a slide of 0 becomes 1.
int clamp_slide_size(int slide) {
  if (slide < 1) return 1;
  const int length = window_length();
  return slide > length ? length : slide;
}

// Keeps the slide in the same ratio to the value; for example, slide 256 with old 1024 and new
// 2048 becomes 512. Equal values or an old value of 0 leave it unchanged.
void rescale_slide_size(int new_value, int old_value) {
  if (new_value == old_value || old_value == 0) return;
  const float scaled = static_cast<float>(static_cast<double>(geometry.slide_size) * new_value / old_value);
  geometry.slide_size = clamp_slide_size(saturate_to_int(std::rint(scaled)));
}

void rescale_slide_size_float(float a, float b) {
  if (a == b || b == 0.0f) return;
  const float r = std::rint(a * static_cast<float>(geometry.slide_size) / b);
  if (!(r == r)) return;  // NaN: keep the slide
  geometry.slide_size = clamp_slide_size(saturate_to_int(r));
}

int update_row_span(int slide) {
  geometry.row_span = scale_by_zoom(slide, spectro.time_zoom);
  return geometry.row_span;
}

void fft_plan_use_buffer(fft_plan* plan, void* table_area) {
  if (plan == nullptr || table_area == nullptr) {
    if (engine_plans_bound) return;
    fft_plan_use_buffer(&transform_fft_plan, transform_table_area);
    fft_plan_use_buffer(&half_fft_plan, half_table_area);
    engine_plans_bound = true;
    return;
  }
  // The area holds two float tables, at offset 0 and at 128 KiB, and the int table at 256 KiB.
  unsigned char* area = static_cast<unsigned char*>(table_area);
  fft_set_tables(*plan, reinterpret_cast<int*>(area + 256 * 1024), reinterpret_cast<float*>(area),
                 reinterpret_cast<float*>(area + 128 * 1024));
}

int build_transform_tables(int bins) {
  if (!valid_transform_size(2 * bins)) return 0;
  // Every window rebuild changes the calibration that the colour scales use.
  engine_hooks.update_display_scales = update_display_scales;
  fft_plan_use_buffer(nullptr, nullptr);
  fft_plan_init(transform_fft_plan, bins);
  // The half-size plan is built only when some active mapping uses transform 5 and the half size
  // reaches the FFT minimum.
  if (bins / 2 >= fft_min_points) {
    int cross = 0;
    for (int i = 0; i < input_mapping_count && i < input_mapping_max; ++i)
      if (input_mappings[i].active && input_mappings[i].transform == 5 /* "Crosscorrelation" */)
        cross = 1;
    if (cross) fft_plan_init(half_fft_plan, bins / 2);
  }
  const float inverse = 1.0f / static_cast<float>(bins);
  // For example, 512 bins give 1/262144/32767.
  geometry.power_norm = inverse * inverse / 32767.0f;
  db_calibration.power_norm = geometry.power_norm;
  const float inverse_log = 1.0f / std::log(static_cast<float>(bins));
  phase_delay_weights[0] = 0.0f;
  for (int i = 1; i < bins; ++i)
    phase_delay_weights[i] = std::log(static_cast<float>(i)) * inverse_log - 1.0f;
  return 1;
}

// Returns the previous size, or 0 when n is invalid and nothing changed.
int change_transform_size(int n, slide_follow slide) {
  if (!valid_transform_size(n)) return 0;
  // No job may run with the old plans or windows.
  drain_pipeline();
  const int old_size = geometry.transform_size;
  set_transform_size(n);
  update_bin_width();
  // The rescale runs after set_transform_size, so its clamp sees the new window length.
  if (slide == slide_follow::rescale) rescale_slide_size(n, old_size);
  reset_window_pointers(window_length(), window_length(), recording ? 0 : 1);
  build_transform_tables(geometry.transform_bins);
  rebuild_window(n);
  return old_size;
}

// For example, size 4096 with 16 drift paths gives e = 2, so 8 becomes 4; 4 threads raise it to
// 16, and a pipeline of 8 leaves 16.
int line_batch_for(int transform_size, int threads, int pipeline, int auto_drift_paths) {
  int batch;
  switch (transform_size) {
    case 128:
    case 256: batch = 128; break;
    case 512: batch = 64; break;
    case 1024: batch = 32; break;
    case 2048: batch = 16; break;
    case 4096: batch = 8; break;
    case 8192: batch = 4; break;
    case 16384: batch = 2; break;
    default: batch = 1; break;
  }
  const int e = auto_drift_paths / 8;
  if (e > 0) batch /= e;
  if (batch < 1) batch = 1;
  if (threads > 1) batch *= threads;
  if (batch < pipeline) batch = pipeline;
  return batch;
}

void update_line_batch() {
  geometry.line_batch = line_batch_for(geometry.transform_size, dsp_thread_count, dsp_pipeline_size,
                                       line_consumers.beam().auto_paths);
}

float compute_fft_rate() {
  const int slide = geometry.slide_size > 0 ? geometry.slide_size : 1;
  const float r = static_cast<float>(sample_rate) / static_cast<float>(slide);
  const int c = count_nonredundant_mappings();
  geometry.fft_rate = r;
  geometry.transform_rate = static_cast<float>(c) * r;
  // For example, sample rate 48000, slide 480 and 2 mappings give fft_rate 100 and transform_rate
  // 200; d = 0.96 × 196 = 188.16, and rint(187.66) gives a floor of 188.
  const float d = static_cast<float>(0.96 * (static_cast<double>(c) * r - 2.0 * c));
  geometry.transform_rate_floor = saturate_to_int(std::rint((d > 0.0f ? d : 0.0f) - 0.5f));
  return r;
}

int jump_step_for(float fft_rate, double target_rate) {
  if (!(target_rate > 0.0)) return 1;
  // For example, fft_rate 375 with target 60 gives rint(5.75) = 6; the result stays within 1..256,
  // and a target that is not positive (or NaN) gives 1.
  const double r = std::rint(static_cast<double>(fft_rate) / target_rate - 0.5);
  if (!(r >= 1.0)) return 1;
  return r > 256.0 ? 256 : static_cast<int>(r);
}

void update_jump_step() {
  // A setting of -1 selects the automatic step; any other value is used as it stands.
  if (geometry.jump_step_setting != -1) {
    geometry.jump_step = geometry.jump_step_setting;
  } else if (!recording) {
    geometry.jump_step = 1;
  } else {
    double target = jack_input.enabled ? jack_period_rate : output_settings.interrupts_per_second;
    // Standard input, or a missing device rate, falls back to twice the vertical sync rate.
    if (stdin_stream.enabled || !(target > 0.0))
      target = 2.0 * static_cast<double>(options_applied.vertical_sync);
    geometry.jump_step = jump_step_for(compute_fft_rate(), target);
  }
  engine_hooks.jump_step_changed();
}

void do_nothing() {}

void apply_slide_size(int show, int fragment) {
  geometry.slide_size = clamp_slide_size(geometry.slide_size);
  if (show) engine_hooks.show_slide_size(geometry.slide_size);
  update_row_span(geometry.slide_size);
  // When less than one slide of room is left, the ring's end is recorded and writing restarts at
  // 0.
  if (sample_rings.ring_write_pos >= sample_rings.ring_size - geometry.slide_size) {
    sample_rings.ring_wrap_end = sample_rings.ring_write_pos;
    sample_rings.ring_write_pos = 0;
  }
  if (fragment)
    choose_fragment_size(std::rint(input_config.device_sample_rate),
                         static_cast<int>(options_applied.vertical_sync));
  compute_fft_rate();
  // The jump step is derived from the fft rate just computed, and the line batch and peak decay
  // then follow it.
  update_jump_step();
  update_line_batch();
  engine_hooks.set_peak_decay_step(geometry.fft_rate, geometry.jump_step);
  line_consumers.slide_changed();
  // Rows now stand for other times: the time ruler changes, and no cached
  // position may be reused.
  engine_hooks.time_rows_changed();
  if (input_kind == input_kind_stdin)
    stdin_stream.read_block = stdin_stream.channels * input_config.decimate_by * stdin_stream.bytes_per_sample;
  if (settings_resources.debug) {
    const int jump = geometry.jump_step > 0 ? geometry.jump_step : 1;
    std::fprintf(stderr, "fft/s=%.1f slide_size=%d jump_step=%d  %.1f FPS\n",
                 static_cast<double>(geometry.fft_rate), geometry.slide_size, geometry.jump_step,
                 static_cast<double>(geometry.fft_rate) / jump);
  }
}

void update_color_scale() {
  const float upper = static_cast<float>(colors.aperture_upper_db);
  float width = static_cast<float>(colors.aperture_upper_db - colors.aperture_lower_db);
  // For example, with the upper edge at 0 dB, f is 0, so every offset equals its family's x, and
  // each scale is 136/width times k.
  if (width == 0.0f) width = 1.0f;  // a closed aperture would divide by zero
  const float f = upper * -0.94117647f;
  const float g = 136.0f / width;
  const float s = db_calibration.calibration_scale;
  const float d = db_calibration.full_scale_level;
  struct family {
    float x, k;
  };
  const family families[color_scale_count] = {
      {d, 128.0f * s},
      {-3.14159265f, -20.371832f},
      {d, d != 0.0f ? static_cast<float>(128.0f / (2.0f * d)) : 0.0f},
      {32767.0f, 0.0019531846f},
      {31.0f, 2.064516f},
      {33.0f, 7.757576f},
  };
  for (int i = 0; i < color_scale_count; ++i) {
    const family& fam = families[i];
    // A k of zero would divide by zero, so that family's offset stays at x.
    geometry.color_scale[i].offset = fam.k != 0.0f ? fam.x - f / fam.k : fam.x;
    geometry.color_scale[i].scale = g * fam.k;
  }
}

void update_display_scales() {
  update_color_scale();
  const float s = db_calibration.calibration_scale;
  const float d = db_calibration.full_scale_level;
  const float p = static_cast<float>(spectro.panel_height - 1);
  // A zero full-scale level would divide by zero, so the divisor falls back to 1.
  const float two_d = d != 0.0f ? 2.0f * d : 1.0f;
  const float panel[color_scale_count] = {p * s, p * -0.15915494f, p / two_d,
                                          p / 65534.0f, p / 62.0f, p / 16.5f};
  const float g = line_consumers.average_plot_gain();
  const float average[color_scale_count] = {g * s, g * -0.15915494f, g * s * 0.5f,
                                            g / 65534.0f, g / 62.0f, g / 16.5f};
  for (int i = 0; i < color_scale_count; ++i) {
    geometry.panel_level_factors[i] = panel[i];
    geometry.average_level_factors[i] = average[i];
  }
}

void reset_window_pointers(int length_a, int length_b, int fixed) {
  // Each channel's staging point back to the front of its staging area, the
  // start of its device buffer.
  for (input_channel& c : input_channels)
    if (c.device_buffer != nullptr) c.current_sample = reinterpret_cast<int16_t*>(c.device_buffer);
  // Clamps a window length to 0..mapping_sliding_floats so that the window stays inside the
  // sliding area.
  auto within = [](int n) { return n < 0 ? 0 : n > mapping_sliding_floats ? mapping_sliding_floats : n; };
  for (input_mapping& m : input_mappings) {
    if (m.analysis_buffer == nullptr) continue;
    if (fixed) {
      m.first_window = m.analysis_buffer + mapping_first_window_offset;
      m.second_window = m.analysis_buffer + mapping_sliding_offset;
    } else {
      const int end = mapping_sliding_offset + mapping_sliding_floats;
      // The windows end where the sliding area ends; for example, a length of 1024 starts the
      // window 1024 floats before that end.
      m.first_window = m.analysis_buffer + end - within(length_a);
      m.second_window = m.analysis_buffer + end - within(length_b);
    }
  }
}

int decimator_levels(int decimate_by) {
  // Yields floor(log2(2 × decimate_by)) levels, at most 13; for example, 4 gives 3 and 1 gives 0.
  int k = decimate_by > 1 ? 2 * decimate_by : decimate_by;
  int levels = 0;
  while (k > 1 && levels <= 12) {
    ++levels;
    k /= 2;
  }
  return levels;
}

void reset_decimators(int channel_count) {
  const int levels = decimator_levels(input_config.decimate_by);
  // With no decimation there are no stages to reset.
  if (levels == 0) return;
  const int n = channel_count < input_channel_max ? channel_count : input_channel_max;
  for (int c = 0; c < n; ++c) reset_decimation_stages(channel_decimators[c], levels);
}

void reset_input_fifos(int clear_device_counters) {
  stdout_stream.frames_written = 0;
  // The counters are cleared even for standard input, which returns just after without touching
  // any FIFOs.
  engine_hooks.reset_frame_counters(clear_device_counters);
  if (input_kind == input_kind_stdin) return;
  // A JACK period that began before the pause may still be appending (and
  // decimating).
  engine_hooks.lock_input_fifos();
  // Only enabled channels or the tone channel that have a device buffer are touched; the
  // decimators are reset inside the same lock.
  for (int i = 0; i < input_channel_max; ++i) {
    input_channel& c = input_channels[i];
    const bool tone = tone_input_on && i == tone_input_channel;
    if (!c.enabled && !tone) continue;
    if (c.device_buffer == nullptr) continue;
    reset_float_fifo(c.float_fifo_in);
    reset_short_fifo(c.short_fifo_in);
  }
  reset_decimators(input_channel_max);
  engine_hooks.unlock_input_fifos();
}

void sync_minus_hz_parity() {
  for (operator_context& c : mapping_contexts) c.minus_hz_parity = sample_rings.ring_write_pos % 2;
}

void update_bin_width() {
  // For example, spectrum_rate 48000 and size 1024 give 46.875 Hz per bin; a zero size yields 0
  // for both values.
  hz_per_bin = geometry.transform_size > 0 ? spectrum_rate / geometry.transform_size : 0.0;
  bins_per_hz = hz_per_bin > 0 ? 1.0 / hz_per_bin : 0.0;
}
