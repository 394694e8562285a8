#include "analysis/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/waveform.h"

histogram_channel histogram_channels[histogram_mapping_count];
histogram_window_record histogram_window_state;

namespace {

// Column of the sample magnitude m (negative below zero): the bins hold
// 32767 - value, 2^shift values per column. r is 1 when the bits shifted out
// are zero, more than half, or exactly half for a non-negative value.
int column_of(int m, bool non_negative, int* r_out) {
  const int shift = std::clamp(histogram_window_state.bin_shift, 0, 16);
  const int top = 32768 - m;
  const int low = top & ((1 << shift) - 1);
  const int half = shift > 0 ? 1 << (shift - 1) : 0;
  const int r = (low == 0 || low > half || (low == half && non_negative)) ? 1 : 0;
  if (r_out) *r_out = r;
  return (top >> shift) - r - histogram_window_state.scroll_offset;
}

}  // namespace

float histogram_bin_to_level(int column, int* sample, char* sign) {
  const int shift = std::clamp(histogram_window_state.bin_shift, 0, 16);
  const long c = static_cast<long>(column) + histogram_window_state.scroll_offset;
  const long s = 32768 - ((c <= 0 ? 1 : c + 1) << shift);
  const int value = static_cast<int>(std::clamp(s, -65536L * 65536L, 65536L * 65536L));
  const float level = value == 0 ? 0.0f : static_cast<float>(20.0 * std::log10(std::fabs(value) + 1.0));
  if (sample) *sample = static_cast<int>(std::clamp(s, -32768L, 32767L));
  if (sign) *sign = value < 0 ? '-' : '+';
  return !sign && value < 0 ? -level : level;
}

int histogram_level_to_bin(float level, int* r) {
  double m = std::max(0.0, std::rint(std::pow(10.0, std::fabs(level) / 20.0) - 1.0));
  m = std::min(m, 1048576.0);  // far beyond full scale: still a column, no overflow
  const int magnitude = static_cast<int>(level < 0.0f ? -m : m);
  return column_of(magnitude, level >= 0.0f, r);
}

int histogram_sample_to_bin(float value) {
  double v = amplitude_calibration.on ? value * amplitude_calibration.factor : value;
  v = std::clamp(std::trunc(v), -1048576.0, 1048576.0);
  const int d = static_cast<int>(v);
  return column_of(d, d >= 0, nullptr);
}

void histogram_accumulate(const float*, int, int, int) {}
void histogram_alloc() {}
void histogram_cancel_drag(int) {}
void histogram_draw() { histogram_window_state.redraw_all = 0; }
void histogram_mapping_changed() {}
void histogram_new_data() {}
void histogram_paste_sensitivity() {}
int histogram_refresh(int, int, int, int, int, int) { return 0; }
void histogram_update_decay(int, int) {}
