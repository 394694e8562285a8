#include "analysis/measurements.h"

#include <cstdio>

measure_request_flags measure_requests;
measure_settings_record measure_settings;

namespace {

struct measure_placement {
  int shown = 0;
  int desktop = -1, x = -1, y = -1;
};
measure_placement placements[measure_kind_count];

constexpr int averaging_index_max = 21;

}  // namespace

void measure_init() {
  measure_settings = measure_settings_record{};
  measure_requests = measure_request_flags{};
  for (auto& p : placements) p = measure_placement{};
}

void measure_apply_options(const measure_options& v) {
  measure_settings_record& m = measure_settings;
  m.ac_coupling = v[measure_ac_coupling];
  if (v[measure_slice_source] == 0 || v[measure_slice_source] == 1) m.slice_source = v[measure_slice_source];
  if (v[measure_channel_mask] != -1) m.channel_mask = v[measure_channel_mask] & 0x1ff;
  if (v[measure_fundamental_rule] >= 0 && v[measure_fundamental_rule] <= 5)
    m.fundamental_rule = v[measure_fundamental_rule] == 2 ? 0 : v[measure_fundamental_rule];
  if (v[measure_record_averaging] >= 0 && v[measure_record_averaging] <= averaging_index_max)
    m.record_averaging = v[measure_record_averaging];
  if (v[measure_precision_digits] >= 0 && v[measure_precision_digits] <= 8) m.precision = v[measure_precision_digits];
  if (v[measure_font_size] >= 10 && v[measure_font_size] <= 1600) m.font_size = v[measure_font_size];
  if (v[measure_bin_start] >= 0) m.bin_start = v[measure_bin_start];
  if (v[measure_bin_end] >= 0) m.bin_end = v[measure_bin_end];
  if (v[measure_units_psd] == 2 || v[measure_units_psd] == 3) m.psd_units = v[measure_units_psd];
  if (v[measure_rpm_cycle] >= 0 && v[measure_rpm_cycle] <= 5) m.rpm_cycle = v[measure_rpm_cycle];
  if (v[measure_rpm_cylinders] >= 1 && v[measure_rpm_cylinders] <= 23) m.rpm_cylinders = v[measure_rpm_cylinders];
}

void measure_store_options(measure_options& v) {
  const measure_settings_record& m = measure_settings;
  auto or_default = [](int value, int fallback) { return value == fallback ? -1 : value; };
  v[measure_ac_coupling] = m.ac_coupling;
  v[measure_slice_source] = or_default(m.slice_source, 0);
  v[measure_channel_mask] = or_default(m.channel_mask, 0x1ff);
  v[measure_fundamental_rule] = or_default(m.fundamental_rule, 0);
  v[measure_record_averaging] = or_default(m.record_averaging, 5);
  v[measure_precision_digits] = or_default(m.precision, 4);
  v[measure_font_size] = or_default(m.font_size, 20);
  v[measure_bin_start] = m.bin_start;
  v[measure_bin_end] = m.bin_end;
  v[measure_units_psd] = m.psd_units;
  v[measure_rpm_cycle] = or_default(m.rpm_cycle, 1);
  v[measure_rpm_cylinders] = or_default(m.rpm_cylinders, 6);
}

void measure_set_placement(int kind, int desktop, int x, int y) {
  if (kind < 0 || kind >= measure_kind_count) return;
  placements[kind].desktop = desktop;
  placements[kind].x = x;
  placements[kind].y = y;
}

int measure_get_position(int kind, int* x, int* y) {
  if (kind < 0 || kind >= measure_kind_count) {
    if (x) *x = -1;
    if (y) *y = -1;
    return 0;
  }
  const measure_placement& p = placements[kind];
  if (x) *x = p.x;
  if (y) *y = p.y;
  return p.shown;
}

int measure_get_desktop(int kind) { return kind >= 0 && kind < measure_kind_count ? placements[kind].desktop : -1; }

void measure_fonts_init() {}
void measure_apply_font() {}
// Every open kind adds its title; none can be open yet.
void measure_log_header() { std::fputs("# seconds\n", stderr); }
void measure_paste_sensitivity() {}
void measure_request_update(int) {}
void measure_reset_averages() {}
int measure_set_channel_buffer(int, float*) { return 0; }
void measure_set_mouse_bin(int, int, int, int) {}
void measure_spectrum(const float*, int, int, float, int) {}
void measure_update_all(int) {}
void count_clips_float(const float*, int, int, int) {}
void count_clips_range(int, int) {}
void reset_time_readouts() {}
void update_time_readouts(int) {}
void show_delta_frequency_level(double, double) {}
void show_delta_frequency_time(double) {}
void show_delta_samples(int) {}
void show_delta_seconds(double) {}
void show_frequency_range(int, int, int, int, int) {}
void update_frequency_range(float) {}

int strongest_bin(const float* values, int first, int end) {
  int best = first;
  for (int i = first + 1; i < end; ++i)
    if (values[i] > values[best]) best = i;
  return best;
}
