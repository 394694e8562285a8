/*
 * Holds the waveform window's shared state and the arithmetic between samples, levels, panes,
 * columns and time. waveform_layout_panes gives each shown channel group a pane with its zero row
 * and scale, which the row functions and the window's drawing then read. Columns become sample
 * distances through the timebase (samples per column when positive, columns per sample when
 * negative) plus the scroll offset, and from those ring, file or epoch positions; while recording
 * a column is one sample and the offset is dropped.
 */
#include "analysis/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/applied_options.h"
#include "core/clock.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/geometry.h"
#include "engine/history_sizing.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"

waveform_state_record waveform_state;
waveform_channel waveform_channels[waveform_mapping_count];
waveform_pane waveform_panes[waveform_pane_count];
amplitude_calibration_record amplitude_calibration;
void (*waveform_crosshair_level_hook)(float level) = nullptr;
void (*waveform_crosshair_hide_hook)() = nullptr;
// Kept in ascending order; amplitude_zoom_step depends on it.
const int amplitude_scaling_factors[amplitude_scaling_count] = {1,  2,   3,   4,   6,    8,    12,   16,   24,  32,
                                                                48, 64, 128, 256, 512, 1024, 2048, 4096, 8192};

void fetch_waveform_samples(int end, int timebase) {
  // A hidden window fetches nothing.
  if (!waveform_state.shown) return;
  waveform_fetch request;
  request.width = waveform_state.width;
  request.point_stride = waveform_state.point_stride;
  for (int m = 0; m < waveform_mapping_count; ++m) request.shown[m] = waveform_channels[m].shown != 0;
  fetch_waveform_columns(end, timebase, request);
}

int waveform_level_to_row(float level, float z, int h) {
  if (level == 0.0f) return static_cast<int>(std::lrint(z));
  // The level becomes a 16-bit amplitude, 10^(|level|/20) - 1, the inverse of
  // waveform_row_to_level: with h = 181 and zoom 1, 96.33 dB gives about 65535, 180 rows from z.
  const double f = std::max(0.0, std::pow(10.0, std::fabs(level) / 20.0) - 1.0) * (h - 1) *
                   waveform_state.amplitude_zoom / 65535.0;
  const double row = level > 0.0f ? z - f : z + f;
  // Far outside the pane is still a row, not an overflow.
  return static_cast<int>(std::lrint(std::clamp(row, -1e9, 1e9)));
}

float waveform_row_to_level(int x, int h, int* sample, char* sign) {
  int s = 0;
  if (h >= 2 && waveform_state.amplitude_zoom > 0.0f) {
    // With h = 181 and zoom 1, x = 36 gives sample 13107 and a level of 20 log10(13108), about
    // 82.35 dB.
    const double v = std::rint(x * 65535.0 / ((h - 1) * static_cast<double>(waveform_state.amplitude_zoom)));
    s = static_cast<int>(std::clamp(v, -32768.0, 32767.0));
  }
  const float level = s == 0 ? 0.0f : static_cast<float>(20.0 * std::log10(std::abs(s) + 1.0));
  if (sample) *sample = s;
  if (sign) *sign = s < 0 ? '-' : '+';
  return !sign && s < 0 ? -level : level;
}

int waveform_sample_to_row(float v, float z, int h) {
  if (v == 0.0f) return static_cast<int>(std::lrint(z));
  const double value = amplitude_calibration.on ? v * amplitude_calibration.factor : v;
  // This scales by h, not h - 1: with h = 180, zoom 1 and no calibration, 16384 sits 45 rows above
  // z.
  const double row = z - value * h * waveform_state.amplitude_zoom / 65535.0;
  return static_cast<int>(std::lrint(std::clamp(row, -1e9, 1e9)));
}

int scale_windowing_lines(const float* values, int n, curve_point* points, int capacity, int height,
                          int timebase) {
  int stride = geometry.complex_spectrum ? 2 * timebase : timebase;
  // Set before the argument checks, so it follows the timebase even when no curve is built: 1024
  // edge samples at stride 4 give 256 columns, at -4 give 4096.
  waveform_state.windowing_lead = static_cast<int>(
      stride > 0 ? std::lrint(static_cast<double>(window_edge_samples) / stride)
                 : std::lrint(static_cast<double>(window_edge_samples) * -stride));
  if (!points || capacity < 2 || !values || n <= 0) return 0;
  if (stride <= 0) {
    std::fprintf(stderr, "need to fix vvvv the scale_windowing_lines() stride=%d\n", stride);
    stride = 1;
  }
  // Weight 1 maps to row 0 and weight 0 to height, held to height - 1; every x is left 0.
  auto row = [&](float w) {
    const long y = std::lrint(height * (1.0 - w));
    return static_cast<short>(std::clamp<long>(std::min<long>(y, height - 1), -32768, 32767));
  };
  const short bottom = static_cast<short>(std::clamp(height, -32768, 32767));
  int count = 0;
  points[count++] = {0, bottom};
  int curve = 0;
  // Room is kept for the closing bottom point.
  for (long idx = 0; idx < n && count < capacity - 1; idx += stride) {
    const bool last = idx + stride >= n;
    points[count++] = {0, row(last ? values[n - 1] : values[idx])};
    ++curve;
  }
  points[count++] = {0, bottom};
  waveform_state.windowing_curve_points = curve;
  return count;
}

void waveform_set_timebase(int t) {
  if (t == 0) t = 1;
  waveform_state.timebase = t;
  const int magnitude = std::abs(t);
  // t = 256 gives a stride of 8, t = -100 one of 3.
  waveform_state.point_stride = magnitude <= 64 ? 1 : magnitude / 32;
}

void waveform_layout_panes(int height, float zoom, int vertical_value) {
  bool group[waveform_pane_count] = {};
  for (int m = 0; m < waveform_mapping_count && m < input_mapping_max; ++m)
    if (input_mappings[m].enabled && waveform_channels[m].shown)
      group[std::clamp(input_mappings[m].channel_group, 0, waveform_pane_count - 1)] = true;
  if (!group[0] && !group[1] && !group[2]) group[0] = true;
  if (zoom < 1.0f) zoom = 1.0f;
  double b = zoom * 32767.0 / 65535.0;
  // b is the zero row's depth in pane heights; the correction reduces to vertical_value × zoom /
  // 65536, so at 4X the centred value 24576 gives b near 0.5 and value 0 near 2, showing the top
  // quarter of the range.
  if (zoom > 1.0f) b -= vertical_value * (zoom - 1.0) / ((1.0 - 1.0 / zoom) * 65536.0);
  int n = group[0] + group[1] + group[2];
  int rows = height, top = 0;
  for (int g = 0; g < waveform_pane_count; ++g) {
    waveform_pane& p = waveform_panes[g];
    p.shown = group[g] ? 1 : 0;
    if (!p.shown) continue;
    // Rows left are shared among the panes still to place, 2 rows apart: height 180 with two panes
    // gives rows 0..88 and 91..179.
    const int h = std::max(1, std::min((rows - n + 1) / n, height));
    p.top = top;
    p.bottom = top + h;
    p.zero_row = static_cast<float>(top + (h - 1) * b);
    p.scale = static_cast<float>((h - 1) * static_cast<double>(zoom) / 65535.0);
    top += h + 2;
    rows -= h + 2;
    --n;
  }
}

int amplitude_zoom_step(int z, int up) {
  if (up) {
    // z = 5 goes up to 6 and down to 4; at 1 or 8192 the end factor comes back.
    for (int f : amplitude_scaling_factors)
      if (f > z) return f;
    return amplitude_scaling_factors[amplitude_scaling_count - 1];
  }
  for (int i = amplitude_scaling_count - 1; i >= 0; --i)
    if (amplitude_scaling_factors[i] < z) return amplitude_scaling_factors[i];
  return amplitude_scaling_factors[0];
}

int waveform_pane_at(int row) {
  int found = -1;
  // Panes run top to bottom, so a row in the gap below a pane, or past the last pane, maps to the
  // pane above it.
  for (int p = 0; p < waveform_pane_count; ++p)
    if (waveform_panes[p].shown && waveform_panes[p].top <= row) found = p;
  return found;
}

int waveform_cursor_columns() { return waveform_state.width - waveform_state.cursor_column; }

namespace {

// The timebase in use: samples a column (> 0) or columns a sample (< 0).
int timebase_in_use() { return waveform_state.timebase == 0 ? 1 : waveform_state.timebase; }

// Samples back from the newest that columns cover (the offset included).
double samples_back(int columns) {
  if (recording) return columns;
  const int t = timebase_in_use();
  // 100 columns at timebase 4 with offset 1000 give 1400 samples; at -4, 25 + 1000.
  const double samples = t > 0 ? static_cast<double>(columns) * t : static_cast<double>(columns) / -t;
  return samples + waveform_state.offset;
}

// A file's ring position, with file_position set its index in the file.
double in_file(double ring_position, int file_position) {
  if (!file_position) return ring_position;
  return ring_to_file_position(ring_position, timebase_in_use(), 0);
}

}  // namespace

double waveform_elapsed_samples(int columns, int file_position) {
  const double back = samples_back(columns);
  if (recording || input_kind != input_kind_file) return back;
  // A file's time runs from its start, as on the spectrogram.
  return in_file(sample_rings.ring_write_pos - back, file_position);
}

double waveform_sample_time(int columns, int file_position) {
  // The newest sample counted from the epoch's anchor: 3 wraps of a 1,000,000-sample ring, write
  // position 2500 and anchor 500 give 3,002,000.
  const double newest = static_cast<double>(record_epoch.ring_wraps) * sample_rings.ring_wrap_end +
                        sample_rings.ring_write_pos - record_epoch.epoch_position;
  const double p = newest - samples_back(columns);
  if (recording || input_kind != input_kind_file) return p;
  return in_file(p, file_position);
}

double waveform_column_time(int columns, int file_position) {
  return options_applied.reverse_time_axis ? waveform_sample_time(columns, file_position)
                                           : waveform_elapsed_samples(columns, file_position);
}

int waveform_pointer_sample() {
  const double p = samples_back(waveform_cursor_columns());
  return static_cast<int>(std::clamp(p, 0.0, 2147483647.0));
}

void waveform_band_columns(int near_end, int far_end, int* first, int* count) {
  const int width = std::min(waveform_state.width, waveform_width_max);
  const int t = timebase_in_use();
  // Column of a sample distance: the right edge lies offset samples back.
  auto column = [&](int x) {
    const double d = static_cast<double>(x) - waveform_state.offset;
    return width - (t > 0 ? d / t : d * -t);
  };
  // The farther end lies left, so it gives the first column (floored) and the nearer end the last
  // (ceiled), at least one apart: width 2048, timebase 4, offset 0, near 40, far 400 give first
  // 1948, count 90.
  const double a = std::floor(column(std::max(near_end, far_end)));
  const double b = std::ceil(column(std::min(near_end, far_end)));
  // Clamping turns a band wholly off either side into count 0.
  const double lo = std::clamp(a, 0.0, static_cast<double>(width));
  const double hi = std::clamp(std::max(b, a + 1.0), 0.0, static_cast<double>(width));
  *first = static_cast<int>(lo);
  *count = static_cast<int>(hi - lo);
}
