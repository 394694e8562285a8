#include "analysis/measurements.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <chrono>
#include <thread>
#include <vector>
#include <atomic>

#include "analysis/average.h"
#include "analysis/equalization.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/views.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "engine/window_functions.h"

const char* const measure_kind_titles[measure_kind_count] = {
    "primary Hz",     "primary dB",       "primary PSD",     "secondary Hz",  "secondary dB",
    "secondary PSD",  "delta Hz",         "delta dB",        "delta PSD",     "fundamental Hz",
    "fundamental dB", "fundamental PSD",  "auto drift rate", "chromatic",     "periodicity",
    "RPM",            "SNR",              "THD",             "SINAD",         "ENOB",
    "SFDR",           "SPL",              "full dB",         "full PSD",      "select dB",
    "select PSD",     "select noise ratio", "clips",         "delta selected", "frequency range",
    "cursor time",    "UTC time"};
const char* const measure_source_names[2] = {"spectrum", "average"};
const char* const fundamental_rule_names[6] = {"use primary Hz", "max in Hz range", "phantom search",
                                               "mouse exact",    "mouse float",     "mouse climb"};
const char* const rpm_cycle_names[6] = {"2-stroke reciprocating", "4-stroke reciprocating", "Wankel rotary",
                                        "steam double acting",    "impeller",               "pulse train"};
const char* const rpm_count_titles[6] = {"cylinders", "cylinders", "rotors",
                                         "cylinders", "blades",    "single sensor"};
const char* const note_names[12] = {" A  ", " Bb ", " B  ", " C  ", " C# ", " D  ",
                                    " Eb ", " E  ", " F  ", " F# ", " G  ", " G# "};
const int averaging_counts[averaging_choices] = {1,   2,   3,   4,    5,    10,   20,   30,   40,   50,   75,
                                                 100, 200, 300, 400,  500,  750,  1000, 2000, 3000, 4000, 5000};

measure_request_flags measure_requests;
measure_settings_record measure_settings;
measure_channel_record measure_channels[measure_channel_count];
measure_window_record measure_windows[measure_kind_count];
void (*measure_draw_hook)(int kind) = nullptr;
void (*measure_recompute_hook)() = nullptr;

namespace {

constexpr int averaging_index_max = averaging_choices - 1;

bool shown(int kind) { return measure_windows[kind].shown != 0; }
bool any_shown(int first, int last) {
  for (int k = first; k <= last; ++k)
    if (shown(k)) return true;
  return false;
}

// Largest index of a bin: the spectrum's own count, limited to what a float
// line can hold.
inline float at(const float* p, int i) { return p[i]; }

double sum_bins(const float* p, int first, int last) {
  if (last < first) return 0.0;
  return vector_ops.vec_sum_floats(p + first, last - first + 1);
}

// The band of "select" and "max in Hz range", inside the spectrum.
void clamped_band(int bins, int* first, int* last) {
  int a = std::clamp(measure_settings.bin_start, 0, std::max(0, bins - 1));
  int b = std::clamp(measure_settings.bin_end, 0, std::max(0, bins - 1));
  if (b < a) std::swap(a, b);
  *first = a;
  *last = b;
}

struct pair_step {
  int edge;
  float level;
};
pair_step pair_at(const float* p, int i) {
  const float a = p[i], b = p[i + 1];
  return {a > b ? i + 1 : i, a > b ? a : b};
}

// A mapping that computes lines (in use, active, transform on).
bool measured_mapping_runs(int m) {
  return m >= 0 && m < input_mapping_max && input_mappings[m].enabled && input_mappings[m].active &&
         input_mappings[m].transform != 0;
}

double ratio_or_infinite(double num, double den) { return den > 0.0 ? num / den : measure_infinite_ratio; }

// A real signal's spectrum holds every frequency but 0 Hz on both sides and
// shows one: a bin holds half its frequency's power, 0 Hz all of it. The
// calibrations are one-sided, so 0 Hz counts half in a single bin's density
// and in the sum of the bins first.. (power s); the PSD kinds' powers count
// both sides.
bool real_spectrum() { return geometry.complex_spectrum == 0; }
double one_sided_bin(const float* p, int bin) { return real_spectrum() && bin == 0 ? 0.5 * p[0] : p[bin]; }
double one_side_power(const float* p, int first, double s) {
  return real_spectrum() && first == 0 ? s - 0.5 * p[0] : s;
}
double both_sides(const float* p, int first, double s) {
  return real_spectrum() ? 2.0 * one_side_power(p, first, s) : s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

void measure_set_averaging(int index) {
  measure_settings_record& m = measure_settings;
  m.record_averaging = std::clamp(index, 0, averaging_index_max);
  m.averaging_n = averaging_counts[m.record_averaging];
  m.averaging_reciprocal = 1.0 / m.averaging_n;
}

void measure_set_fundamental_rule(int rule) {
  if (rule < 0 || rule > 5) return;
  if (rule == 2) rule = 0;
  measure_settings.fundamental_rule = rule;
  measure_settings.mouse_rule = rule >= 3 ? 1 : 0;
}

void update_rpm_factor() {
  measure_settings_record& m = measure_settings;
  const int count = std::max(1, m.rpm_cylinders);
  double f = 60.0 / count;
  if (m.rpm_cycle == 1) f *= 2.0;
  if (m.rpm_cycle == 3) f *= 0.5;
  if (m.rpm_cycle == 5) f = 60.0;
  m.rpm_factor = f;
}

void measure_set_calibration(float hz) {
  measure_settings.calibration_hz = hz;
  measure_settings.calibration_reciprocal = hz > 0.0f ? 1.0f / hz : 0.0f;
}

void measure_init() {
  for (measure_window_record& w : measure_windows) {
    for (running_average* a : w.averages) std::free(a);
    w = measure_window_record{};
  }
  for (int k = 0; k < measure_kind_count; ++k) measure_windows[k].kind = k;
  for (measure_channel_record& c : measure_channels) c = measure_channel_record{};
  measure_settings = measure_settings_record{};
  measure_set_averaging(measure_settings.record_averaging);
  update_rpm_factor();
  measure_set_calibration(880.0f);
  measure_requests = measure_request_flags{};
}

void measure_apply_options(const measure_options& v) {
  measure_settings_record& m = measure_settings;
  m.ac_coupling = v[measure_ac_coupling];
  if (v[measure_slice_source] == 0 || v[measure_slice_source] == 1) m.slice_source = v[measure_slice_source];
  if (v[measure_channel_mask] != -1) m.channel_mask = v[measure_channel_mask] & 0x1ff;
  for (int c = 0; c < measure_channel_count; ++c) measure_channels[c].measured = (m.channel_mask >> c) & 1;
  if (v[measure_fundamental_rule] >= 0 && v[measure_fundamental_rule] <= 5)
    measure_set_fundamental_rule(v[measure_fundamental_rule]);
  if (v[measure_record_averaging] >= 0 && v[measure_record_averaging] <= averaging_index_max)
    measure_set_averaging(v[measure_record_averaging]);
  if (v[measure_precision_digits] >= 0 && v[measure_precision_digits] <= 8) m.precision = v[measure_precision_digits];
  if (v[measure_font_size] >= 10 && v[measure_font_size] <= 1600) m.font_size = v[measure_font_size];
  if (v[measure_bin_start] >= 0) m.bin_start = v[measure_bin_start];
  if (v[measure_bin_end] >= 0) m.bin_end = v[measure_bin_end];
  if (v[measure_units_psd] == 2 || v[measure_units_psd] == 3) m.psd_units = v[measure_units_psd];
  if (v[measure_rpm_cycle] >= 0 && v[measure_rpm_cycle] <= 5) m.rpm_cycle = v[measure_rpm_cycle];
  if (v[measure_rpm_cylinders] >= 1 && v[measure_rpm_cylinders] <= 23) m.rpm_cylinders = v[measure_rpm_cylinders];
  update_rpm_factor();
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
  measure_windows[kind].desktop = desktop;
  measure_windows[kind].x = x;
  measure_windows[kind].y = y;
}

int measure_get_position(int kind, int* x, int* y) {
  if (kind < 0 || kind >= measure_kind_count) {
    if (x) *x = -1;
    if (y) *y = -1;
    return 0;
  }
  const measure_window_record& w = measure_windows[kind];
  if (x) *x = w.x;
  if (y) *y = w.y;
  return w.shown;
}

int measure_get_desktop(int kind) { return kind >= 0 && kind < measure_kind_count ? measure_windows[kind].desktop : -1; }

// ---------------------------------------------------------------------------
// Needs and windows' rows

void measure_needs() {
  measure_settings_record& m = measure_settings;
  measure_request_flags& r = measure_requests;
  m.need_spectral = any_shown(0, 26);
  m.need_secdelta = any_shown(3, 8);
  m.need_fundist = any_shown(9, 20);
  m.need_distortion = any_shown(16, 20);
  m.need_power = any_shown(21, 26);
  m.need_any_analysis = m.need_fundist || m.need_power;
  m.need_total_power = m.need_distortion || shown(21) || shown(22) || shown(23) || shown(26);
  m.need_band_power = shown(24) || shown(25) || shown(26);
  if (m.need_spectral) {
    r.active = 1;
    if (m.slice_source == 0) {
      r.per_line = 1;
      r.drift_beam = shown(kind_drift_rate) ? 1 : 0;
      r.average_source = 0;
      m.averaging_n = averaging_counts[m.record_averaging];
    } else {
      r.average_source = 1;
      r.drift_beam = 0;
      r.per_line = 0;
      m.averaging_n = averaging_counts[0];
    }
    m.averaging_reciprocal = 1.0 / m.averaging_n;
  } else {
    r.active = r.drift_beam = r.per_line = r.average_source = 0;
  }
  m.need_time = shown(kind_cursor_time) || shown(kind_utc_time);
  if (shown(kind_clips)) {
    r.clip_counting = 1;
    r.update_all = 1;
    m.need_time = 1;
  } else {
    r.clip_counting = 0;
    r.update_all = m.need_spectral || m.need_time ? 1 : 0;
  }
}

namespace {
struct kind_shape {
  int window_class, per_channel, rows, width;
};
kind_shape shape_of(int kind) {
  if (kind <= 8) return {0, 1, 0, 15};
  if (kind <= 20) return {1, 1, 0, 15};
  if (kind <= 26) return {2, 1, 0, 15};
  if (kind == kind_clips) return {3, 1, 0, 15};
  if (kind == kind_delta_selected || kind == kind_frequency_range) return {5, 0, 2, 15};
  if (kind == kind_cursor_time) return {5, 0, 1, 15};
  return {5, 0, 1, 26};
}
}  // namespace

void measure_prepare_window(int kind) {
  if (kind < 0 || kind >= measure_kind_count) return;
  measure_window_record& w = measure_windows[kind];
  const kind_shape s = shape_of(kind);
  w.kind = kind;
  w.window_class = s.window_class;
  w.per_channel = s.per_channel;
  w.rows = s.rows;
  w.width_chars = s.width;
  w.has_clear = kind == kind_clips;
  w.has_paste = s.window_class <= 3;
  for (int i = 0; i < measure_channel_count; ++i) {
    w.value[i].d = measure_nothing_shown;
    w.length[i] = w.drawn_length[i] = 0;
    w.text[i][0] = w.drawn[i][0] = '\0';
    w.row_channel[i] = i;
    w.channel_row[i] = -1;
  }
  w.created = 1;
}

int measure_assign_rows(int kind) {
  measure_window_record& w = measure_windows[kind];
  for (int i = 0; i < measure_channel_count; ++i) w.channel_row[i] = -1;
  int rows = 0;
  if (!w.per_channel) {
    rows = kind == kind_frequency_range && measure_settings.ratio_row ? 3 : shape_of(kind).rows;
    for (int i = 0; i < rows; ++i) w.row_channel[i] = i;
  } else if (w.window_class <= 2 && measure_settings.slice_source == 1) {
    rows = 1;
    w.row_channel[0] = 0;
    w.channel_row[0] = 0;
  } else {
    for (int c = 0; c < measure_channel_count; ++c) {
      if (!measure_channels[c].measured) continue;
      if (c >= input_mapping_count) continue;
      const bool usable = kind == kind_clips ? input_mappings[c].enabled != 0 : measured_mapping_runs(c);
      if (!usable) continue;
      w.row_channel[rows] = c;
      w.channel_row[c] = rows;
      ++rows;
    }
  }
  if (rows != w.rows) {
    for (int i = 0; i < measure_channel_count; ++i) {
      w.value[i].d = measure_nothing_shown;
      w.drawn_length[i] = 0;
    }
  }
  w.rows = rows;
  return rows;
}

int measure_alloc_averages(int kind) {
  if (kind < 0 || kind >= measure_spectral_kinds) return 1;
  measure_window_record& w = measure_windows[kind];
  for (int c = 0; c < measure_channel_count; ++c) {
    if (w.averages[c]) continue;
    if (!measure_channels[c].measured && c != 0) continue;
    // The real size of the record (its double is aligned).
    void* block = std::calloc(1, sizeof(running_average));
    if (!block) return 0;
    w.averages[c] = new (block) running_average;
    w.averages[c]->guard = &measure_average_locks[c];
    running_average_reset(*w.averages[c]);
  }
  return 1;
}

void measure_reset_window_averages(int kind) {
  if (kind < 0 || kind >= measure_kind_count) return;
  for (running_average* a : measure_windows[kind].averages)
    if (a) running_average_reset(*a);
}

void measure_reset_averages() {
  for (int k = 0; k < measure_spectral_kinds; ++k)
    if (shown(k)) measure_reset_window_averages(k);
}

int measure_set_channel_buffer(int mapping, float* buffer) {
  if (mapping < 0 || mapping >= measure_channel_count) return 0;
  measure_channels[mapping].work = buffer;
  for (int k = 0; k < measure_spectral_kinds; ++k) {
    measure_window_record& w = measure_windows[k];
    if (!w.created || w.averages[mapping]) continue;
    void* block = std::calloc(1, sizeof(running_average));
    if (!block) return 0;
    w.averages[mapping] = new (block) running_average;
    w.averages[mapping]->guard = &measure_average_locks[mapping];
    running_average_reset(*w.averages[mapping]);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Running averages

spin_lock measure_average_locks[measure_channel_count];

void running_average_reset(running_average& a) {
  spin_hold hold(*a.guard);
  a.wrapped = 0;
  a.stale = 1;
  a.next = 0;
  a.sum = 0.0;
  a.ring[0] = 0.0;
}

namespace {

// The update itself, with the average's lock held by the caller.
void update_held(running_average& a, double v, int n, bool single) {
  if (single) {
    if (measure_settings.paste_accumulate)
      a.ring[0] += v;
    else
      a.ring[0] = v;
    a.next = 0;
    return;
  }
  int i = std::clamp(a.next, 0, n - 1);
  if (!a.stale) {
    a.sum += v;
    if (a.wrapped) a.sum -= a.ring[i];
  }
  a.ring[i] = v;
  if (++i >= n) {
    i = 0;
    a.wrapped = 1;
    a.stale = 1;
  }
  a.next = i;
}

}  // namespace

void running_average_update(running_average& a, double v) {
  const int n = measure_settings.averaging_n;
  const bool single = paused || n <= 1;
  spin_hold hold(*a.guard);
  update_held(a, v, n, single);
}

double running_average_value(running_average& a) {
  const int cap = measure_settings.averaging_n;
  const bool single = paused || cap <= 1;
  // The sum is refreshed here while a worker may add a line: without the
  // lock that line's value could be left out of the sum until the ring wraps.
  spin_hold hold(*a.guard);
  if (single) return a.ring[0];
  const int n = a.wrapped ? cap : std::min(a.next, cap);
  const double factor = a.wrapped ? measure_settings.averaging_reciprocal : (n < 2 ? 1.0 : 1.0 / n);
  double sum = a.sum;
  if (a.stale) {
    if (n > 15) {
      sum = a.sum = vector_ops.vec_sum_doubles(a.ring, n);
      a.stale = 0;
    } else {
      sum = 0.0;
      for (int i = 0; i < n; ++i) sum += a.ring[i];
    }
  }
  return sum * factor;
}

double running_average_latest(const running_average& a) {
  const int n = measure_settings.averaging_n;
  const bool single = paused || n <= 1;
  spin_hold hold(*a.guard);
  if (single) return a.ring[0];
  const int i = a.next > 0 ? a.next - 1 : n - 1;
  return a.ring[std::clamp(i, 0, averaging_count_max - 1)];
}

float running_average_log2(running_average& a, int* infinite) {
  const double v = running_average_value(a);
  *infinite = 1;
  if (!(v > 0.0)) return -90000.0f;
  const double l = std::log(v);
  if (!(l < std::log(1e20))) return 200.0f;
  *infinite = 0;
  return static_cast<float>(std::log2(v));
}

// ---------------------------------------------------------------------------
// Peaks and regions

int strongest_bin(const float* values, int first, int end) {
  if (end - first < 2) return first;
  // The largest value, block by block of up to 256 bins, remembering the
  // first block that raised it; then the first bin of that block that holds
  // it. max(v, m) keeps m when v is not a number, as v > m ? v : m does.
  constexpr int block = 256;
  float top = values[first];
  int best = first;
  int i = first;
#if defined(__SSE2__)
  for (int len; (len = std::min(block, (end - i) & ~15)) > 0; i += len) {
    // Four running maxima, so that no one waits for the one before it.
    __m128 a = _mm_set1_ps(top), b = a, c = a, d = a;
    for (int j = i; j < i + len; j += 16) {
      a = _mm_max_ps(_mm_loadu_ps(values + j), a);
      b = _mm_max_ps(_mm_loadu_ps(values + j + 4), b);
      c = _mm_max_ps(_mm_loadu_ps(values + j + 8), c);
      d = _mm_max_ps(_mm_loadu_ps(values + j + 12), d);
    }
    // No lane is a number unless top is not: the order does not matter.
    a = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d));
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    const float block_top = _mm_cvtss_f32(a);
    if (block_top > top) {
      top = block_top;
      best = i;
    }
  }
#endif
  for (int j = i; j < end; ++j)
    if (values[j] > top) {
      top = values[j];
      best = j;
    }
  int j = best;
#if defined(__SSE2__)
  for (const __m128 t = _mm_set1_ps(top); j + 4 <= end; j += 4)
    if (const int hit = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(values + j), t)))
      return j + __builtin_ctz(static_cast<unsigned>(hit));
#endif
  for (; j < end; ++j)
    if (values[j] == top) return j;
  return first;  // top is not a number only when the first value is not
}

int strongest_bin_outside(const float* p, int start, int lower, int upper, int count) {
  const bool above = upper + 1 <= count - 1;
  const int high = above ? strongest_bin(p, upper + 1, count) : -1;
  if (start < lower) {
    const int low = strongest_bin(p, start, lower);
    if (high >= 0 && p[high] > p[low]) return high;
    return low;
  }
  return high >= 0 ? high : 0;
}

double peak_region_power(const float* p, int peak, int lower_limit, int count, int* lower_edge, int* upper_edge) {
  const int L = std::max(lower_limit, 0);
  const int H = count - 1;
  if (count <= 0 || peak < L || peak > H) {
    *lower_edge = *upper_edge = std::clamp(peak, 0, std::max(0, H));
    return 0.0;
  }
  int lo;
  if (peak - 2 < L) {
    lo = L;
  } else {
    pair_step s = pair_at(p, peak - 2);
    int i = peak - 4;
    bool stopped = false;
    for (; i >= L; i -= 2) {
      const pair_step t = pair_at(p, i);
      if (t.level > s.level) {
        stopped = true;
        break;
      }
      s = t;
    }
    lo = s.edge;
    if (!stopped && i + 1 == L && s.level >= at(p, L)) lo = L;
  }
  int hi;
  if (peak + 1 >= H) {
    hi = H;
  } else {
    pair_step s = pair_at(p, peak + 1);
    int i = peak + 3;
    int steps = 0;
    bool stopped = false;
    for (; i < H; i += 2) {
      const pair_step t = pair_at(p, i);
      if (t.level > s.level) {
        stopped = true;
        break;
      }
      s = t;
      ++steps;
    }
    hi = s.edge;
    if (!stopped && steps > 0 && i == H && s.level >= at(p, H)) hi = H;
  }
  if (L == 0 && lo == 1 && peak <= 41) lo = 0;
  if (count == geometry.transform_bins && hi == count - 2 && peak > count - 42) hi = count - 1;
  *lower_edge = lo;
  *upper_edge = hi;
  return sum_bins(p, lo, hi);
}

// The seven bins around peak, narrowed evenly at either end of the spectrum.
static void centroid_span(int peak, int bins, int* a, int* b) {
  *a = peak - 3;
  *b = peak + 3;
  if (*a < 0) {
    *a = 0;
    *b = 2 * peak;
  }
  if (*b > bins - 1) {
    *b = bins - 1;
    *a = 2 * peak - (bins - 1);
  }
}

double peak_centroid(const float* p, int peak, int bins) {
  if (peak <= 0 || peak >= bins - 1) return peak;
  int a, b;
  centroid_span(peak, bins, &a, &b);
  double s = 0.0, m = 0.0;
  for (int i = a; i <= b; ++i) {
    s += p[i];
    m += static_cast<double>(i) * p[i];
  }
  return s > 0.0 ? m / s : 0.0;
}

int mouse_peak_bin(const float* p, int bins) {
  const int m = std::clamp(measure_settings.mouse_bin, 0, std::max(0, bins - 1));
  const int w = measure_settings.mouse_width;
  if (w < 2) return m;
  return strongest_bin(p, m, std::min(bins, m + w));
}

int climb_to_peak(const float* p, int m, int bins) {
  if (bins < 2) return 0;
  m = std::clamp(m, 0, bins - 2);
  const int start = p[m + 1] >= p[m] ? m + 1 : m;
  // Upwards: pairs from m + 2, each by its stronger (upper on ties).
  int up = start;
  float level = p[start];
  int i = m + 2;
  bool stopped = false;
  for (; i + 1 <= bins - 1; i += 2) {
    const int b = p[i + 1] >= p[i] ? i + 1 : i;
    if (p[b] < level) {
      stopped = true;
      break;
    }
    up = b;
    level = p[b];
  }
  if (!stopped && i == bins - 1 && p[i] >= level) up = i;
  // Downwards from the pair at m - 2, from the same top.
  int down = start;
  float down_level = p[start];
  i = m - 2;
  stopped = false;
  for (; i >= 0; i -= 2) {
    const int b = p[i] >= p[i + 1] ? i : i + 1;
    if (p[b] < down_level) {
      stopped = true;
      break;
    }
    down = b;
    down_level = p[b];
  }
  if (!stopped && i == -1 && p[0] >= down_level) down = 0;
  return p[down] > p[up] ? down : up;
}

// ---------------------------------------------------------------------------
// Harmonics

namespace {

// The last bin of harmonic k's slot (k = 1 is the fundamental): the midpoint
// towards harmonic k + 1, so that the regions of neighbouring harmonics
// never share a bin, however wide the window's skirts. At least `at`.
int harmonic_slot_end(double r, int k, int at, int count) {
  const double m = std::floor((k + 0.5) * r);
  const int end = m < count - 1 ? static_cast<int>(m) : count - 1;
  return std::max(end, at);
}

// Bins either side of a tone that the window's main lobe spans: about one
// and a half noise bandwidths.
int main_lobe_half_width() {
  return static_cast<int>(std::lrint(1.5 * std::exp2(level_calibration.log2_noise_bandwidth)));
}

// The bins of harmonic k (k >= 2) of a fundamental at r (peak bin a): the
// window's main lobe around rint(k r), inside its slot, after the previous
// harmonic's bins, and for the 2nd above the lowest point between the
// fundamental's peak and the 2nd's: each bin goes to the part whose peak
// stands over it. The fundamental's skirt beside a harmonic stays its own.
struct harmonic_lobes {
  const float* p;
  double r;
  int a, half, count;
  int k = 2, previous_hi;
  harmonic_lobes(const float* values, double fundamental, int peak, int bins)
      : p(values), r(fundamental), a(peak), half(main_lobe_half_width()), count(bins), previous_hi(peak + half) {}
  // The next harmonic's bins; false past the spectrum's end.
  bool next(int* lo, int* hi) {
    for (;; ++k) {
      const double e = std::rint(k * r);
      if (!(e < count)) return false;
      const int bin = static_cast<int>(e);
      int first = std::max({bin - half, previous_hi + 1, harmonic_slot_end(r, k - 1, 0, count) + 1});
      if (k == 2) {
        const int top = strongest_bin(p, std::max(bin - 1, 0), std::min(bin + 2, count));
        // The lowest point on its lower flank, where the split would fall
        // lower down it changes nothing.
        if (top > a + 1 && top > first) first = std::max(first, lowest_bin(std::max(a + 1, first - 1), top) + 1);
      }
      const int last = std::min(bin + half, harmonic_slot_end(r, k, bin, count));
      if (last < first) continue;
      ++k;
      *lo = first;
      *hi = last;
      previous_hi = last;
      return true;
    }
  }
  // The first of the lowest values in first .. end - 1.
  int lowest_bin(int first, int end) const {
    int low = first;
    for (int i = first + 1; i < end; ++i)
      if (p[i] < p[low]) low = i;
    return low;
  }
};

// The median of the bins outside lo .. hi.
double median_outside(const float* p, int lo, int hi, int count) {
  thread_local std::vector<float> rest;
  rest.assign(p, p + lo);
  rest.insert(rest.end(), p + hi + 1, p + count);
  if (rest.empty()) return 0.0;
  auto middle = rest.begin() + static_cast<long>(rest.size() / 2);
  std::nth_element(rest.begin(), middle, rest.end());
  return *middle;
}

// The mean power of a bin of noise, from the median of some bins spread
// evenly outside lo .. hi (a bin of noise has the median ln 2 of its mean);
// found when first asked for, which many lines never do.
struct noise_floor {
  const float* p;
  int lo, hi, count;
  double value = -1.0;
  bool known() const { return value >= 0.0; }
  double get() {
    if (value >= 0.0) return value;
    constexpr int samples = 31;
    const int outside = count - (hi - lo + 1);
    float picked[samples];
    int n = 0;
    if (outside > 0) {
      const double step = std::max(1.0, static_cast<double>(outside) / samples);
      for (double k = 0.0; k < outside && n < samples; k += step) {
        const int j = static_cast<int>(k);
        picked[n++] = p[j < lo ? j : j + (hi - lo + 1)];
      }
    }
    if (n == 0) return value = 0.0;
    std::nth_element(picked, picked + n / 2, picked + n);
    return value = picked[n / 2] / std::log(2.0);
  }
};

// Noise makes a skirt ripple: a bin of skirt S in noise of mean power n
// scatters by sqrt(2 S n + n^2), so a harmonic must stand clear of that
// scatter by several times it.
constexpr double bulge_over_scatter = 4.0;

// Where a skirt falls slowly it stands over the noise long after the walk
// has met the floor's scatter: blocks of bins whose median stands well over
// the floor's and hardly over the median of the bins before them are the
// skirt's too (a median, so that a harmonic's few bins in a block do not
// count; falling, so that a spur's lobe or noise that is not white does not
// carry the region on). The noise in them is taken out later.
constexpr int skirt_block = 16;
// Whether half the block from first holds bins over limit, that is, whether
// its median stands over it: counted, as most blocks need no median.
bool half_over(const float* p, int first, float limit) {
  int n = 0;
  for (int j = first; j < first + skirt_block; ++j) n += p[j] > limit;
  return n >= skirt_block / 2;
}
float block_median(const float* p, int first) {
  float b[skirt_block];
  std::memcpy(b, p + first, sizeof b);
  std::nth_element(b, b + skirt_block / 2, b + skirt_block);
  return b[skirt_block / 2];
}

// step +1: on up from the region's upper edge `edge`; -1: on down from its
// lower edge, no lower than `floor_bin`.
int skirt_in_the_noise(const float* p, int edge, int step, int count, noise_floor& noise, int floor_bin = 0) {
  constexpr double over = 1.5;
  // The scatter of a block's median where a skirt falls slowly.
  constexpr float rise = 1.2f;
  const double floor = noise.get();
  if (!(floor > 0.0)) return edge;
  // A bin of noise has the median ln 2 of its mean.
  const float level = static_cast<float>(over * floor * std::log(2.0));
  float before = -1.0f;  // the median of the block before, once needed
  for (;;) {
    const int first = step > 0 ? edge + 1 : edge - skirt_block;
    if (first < floor_bin || first + skirt_block > count) break;
    if (!half_over(p, first, level)) break;
    if (before < 0.0f) {
      // The region's own last block, where it holds one.
      const int own = step > 0 ? edge - skirt_block + 1 : edge;
      before = own >= 0 && own + skirt_block <= count ? block_median(p, own) : HUGE_VALF;
    }
    if (half_over(p, first, rise * before)) break;
    before = block_median(p, first);
    edge = step > 0 ? first + skirt_block - 1 : first;
  }
  return edge;
}

// A bin four times over the skirt holds a harmonic whose amplitude exceeds
// the skirt's whatever their phases: the harmonic's whole.
constexpr double surely_over_skirt = 4.0;

// The window's response to a tone d bins away, |W(d)| / W(0), between the
// steps it was computed at; 0 where it is not known, for that transform
// size or so far out.
double window_response(double d, int count) {
  d = std::fabs(d) * window_skirt_steps;
  if (window_skirt_length != 2 * count || !(d < window_skirt_bins * window_skirt_steps)) return 0.0;
  const int j = static_cast<int>(d);
  return window_skirt[j] + (d - j) * (window_skirt[j + 1] - window_skirt[j]);
}

// The mean power the skirt of a tone at r (of power `tone` at its own
// frequency) leaves in bin i: its own and its image's below 0 Hz, whose
// phases against each other vary.
double tone_skirt(double tone, int i, double r, int count) {
  const double s = window_response(i - r, count), t = window_response(i + r, count);
  return tone * (s * s + t * t);
}

// How far over the window's response a tone's skirt may stand in a bin
// where it is known, for the response to stand for it.
constexpr double skirt_slack = 1.1;

// A harmonic on the tone's near skirt (at `at`, of power `harmonic` at its
// own frequency, tone and r as for tone_skirt) with its lobe's bins first ..
// end and the bin beside it on the tone's side `left`; n: the mean power of
// a bin of noise. A sidelobe's shoulder may stand over the line between the
// bins beside the lobe: where the harmonic holds its middle bin and the
// tone's skirt stands twice over it in a bin beside that, the line would
// give that bin to the harmonic in the frames whose phases add there. Each
// bin of the lobe goes instead to the part the window draws more of into
// it, the harmonic's with the mean power the two and the noise leave there:
// a bin's own swings with the phases, and the figures that divide by the
// harmonic would follow the frames where they take. Only while `left` holds
// no more than the two leave there, their phases adding, and the noise:
// else the skirt drawn from the tone's power is not the spectrum's. The
// harmonic's power, or -1 where the line is left to decide.
double lobe_by_response(const float* p, int first, int end, int left, int count, double n, int spur,
                        bool* spur_taken, int* taken, double tone, double r, double at, double harmonic) {
  const auto drawn = [&](int i) {
    const double g = window_response(i - at, count);
    return harmonic * g * g;
  };
  const int c = static_cast<int>(std::lrint(at));
  if (!(drawn(c) > tone_skirt(tone, c, r, count))) return -1.0;
  const auto skirt_holds = [&](int i) { return tone_skirt(tone, i, r, count) > 2.0 * drawn(i); };
  if (!(skirt_holds(c - 1) || skirt_holds(c + 1))) return -1.0;
  const double m = std::sqrt(tone_skirt(tone, left, r, count)) + std::sqrt(drawn(left));
  if (!(p[left] <= skirt_slack * m * m + n)) return -1.0;
  double h = 0.0;
  for (int i = first; i <= end; ++i) {
    const double q = drawn(i), s = tone_skirt(tone, i, r, count);
    if (!(q > s)) continue;
    h += q + s + n;
    ++*taken;
    if (i == spur) *spur_taken = true;
  }
  return h;
}

// The power the window's response leaves over `terms` bins at d, d + 1, ...
// bins from a tone (d >= 0), as a part of the tone's power at its own
// frequency; 0 where the table is not known for that transform size.
double response_power(double d, int terms, int count) {
  const int row = window_tail_length / 2 + 1;
  if (window_tail_length != 2 * count || terms <= 0 || !(d >= 0.0)) return 0.0;
  const double step = d * window_skirt_steps;
  const long whole = static_cast<long>(step);
  const int k = static_cast<int>(whole / window_skirt_steps), j = static_cast<int>(whole % window_skirt_steps);
  const double t = step - static_cast<double>(whole);
  auto run = [&](int phase, int first) {
    if (first >= row - 1) return 0.0;
    const float* tail = window_tail.data() + static_cast<size_t>(phase) * row;
    return std::sqrt(std::max(static_cast<double>(tail[first]) - tail[std::min(first + terms, row - 1)], 0.0));
  };
  // Between the steps in amplitude: a tone a hair off a window's nulls
  // leaves them a hair's square, not a hair's share of the next step.
  const double low = run(j, k);
  const double high = j + 1 < window_skirt_steps ? run(j + 1, k) : run(0, k + 1);
  const double a = low + t * (high - low);
  return a * a;
}

// The part of a tone's power (at its own frequency r) that its skirt and its
// image's below 0 Hz leave in the bins lo .. hi.
double skirt_power(double r, int lo, int hi, int count) {
  if (hi < lo) return 0.0;
  double s = response_power(lo + r, hi - lo + 1, count);  // the image
  const int below = std::min(hi, static_cast<int>(std::floor(r)));  // the last bin under r
  if (below >= lo) s += response_power(r - below, below - lo + 1, count);
  const int above = std::max(lo, below + 1);
  if (above <= hi) s += response_power(above - r, hi - above + 1, count);
  return s;
}

// No less than skirt_power over every bin d or more bins from a tone, at
// any fraction of a bin: the most a tone's skirt holds from there out.
double skirt_bound(double d, int count) {
  if (count * 2 != window_tail_length) return 0.0;
  if (!(d >= 0.0)) return 1.0;
  return d < count ? window_tail_bound[static_cast<size_t>(d)] : 0.0;
}

// The power of the bins lo .. end of a harmonic's lobe lo .. hi that stand
// twice over the skirt (the line in logarithm between the bins beside the
// lobe) and clear of the noise's scatter there; *spur_taken when the spur
// bin is one of them. near: the lobe lies on the tone's near skirt, whose
// bins rise and fall with the phase it holds against the harmonic (both
// follow the tone's): there a bin under surely_over_skirt gives the harmonic
// only what stands over the line, as the two share it on average.
// tone: the tone's power at its own frequency r (bins); at: the harmonic's
// frequency; half: its main lobe's bins either side.
double harmonic_over_skirt(const float* p, int lo, int hi, int end, int count, noise_floor& noise, int spur,
                           bool* spur_taken, int* taken, bool near, double tone, double r, double at, int half) {
  const int left = std::max(lo - 1, 0), right = std::min(hi + 1, count - 1);
  const int first = std::max(lo, 0);
  // Where the window's response is known, the tone's skirt and the
  // harmonic's main lobe (at `at`, half bins either side) as it draws them:
  // a harmonic that stands nowhere over the skirt leaves every bin of its
  // lobe to the tone, as on average each holds more of the tone. The
  // harmonic's power from its middle bins over the skirt and the noise,
  // where the two adding in one bin and taking from each other in the next
  // even out. Where none stands clear of the noise's scatter there, the
  // line below decides.
  if (window_skirt_length == 2 * count && tone > 0.0) {
    const int c = static_cast<int>(std::lrint(at));
    const int from = std::max(c - half, 0), to = std::min(c + half, count - 1);
    double over = 0.0, shape = 0.0;
    const double n = noise.get();
    // From its three middle bins: further out the tone's skirt may be so
    // steep that the least error in it outweighs the harmonic.
    double scatter = 0.0;  // the variance the noise gives the sum
    for (int i = std::max(c - 1, 0); i <= std::min(c + 1, count - 1); ++i) {
      const double g = window_response(i - at, count), s = tone_skirt(tone, i, r, count);
      over += p[i] - s - n;
      scatter += n * (2.0 * s + n);
      shape += g * g;
    }
    if (shape > 0.0 && over > bulge_over_scatter * std::sqrt(scatter)) {
      const double harmonic = over / shape;
      bool stands = false;
      for (int i = from; i <= to && !stands; ++i) {
        const double g = window_response(i - at, count);
        stands = harmonic * g * g > tone_skirt(tone, i, r, count);
      }
      if (!stands) return 0.0;
      // On the near skirt the window's response may decide each bin.
      if (near) {
        const double h =
            lobe_by_response(p, first, end, left, count, n, spur, spur_taken, taken, tone, r, at, harmonic);
        if (h >= 0.0) return h;
      }
    }
  }
  // The line lies nowhere under the lower of its ends: a lobe with no bin
  // over what that end asks has none over the line either.
  {
    const double low = std::min(p[left], p[right]);
    const double n = noise.get();
    const double least = std::max(2.0 * low, low + bulge_over_scatter * std::sqrt(n * (2.0 * low + n)));
    float top = p[first];
    for (int i = first + 1; i <= end; ++i) top = std::max(top, p[i]);
    if (!(top > least)) return 0.0;
  }
  constexpr double tiny = 1e-30;
  const double a = std::log(std::max(static_cast<double>(p[left]), tiny));
  const double b = std::log(std::max(static_cast<double>(p[right]), tiny));
  const double slope = right > left ? (b - a) / (right - left) : 0.0;
  const double step = std::exp(slope);
  double skirt = std::exp(a + slope * (first - left));
  double h = 0.0;
  for (int i = first; i <= end; ++i, skirt *= step) {
    if (!(p[i] > 2.0 * skirt)) continue;
    const double n = noise.get();
    if (!(p[i] > skirt + bulge_over_scatter * std::sqrt(n * (2.0 * skirt + n)))) continue;
    h += near && !(p[i] > surely_over_skirt * skirt) ? p[i] - skirt : p[i];
    ++*taken;
    if (i == spur) *spur_taken = true;
  }
  return h;
}

// The fundamental's upper edge: the skirt walk, which rides over ripple of
// less than 3 dB and steps over a harmonic's bins where it meets them at a
// rise, walking on down the skirt beyond, so that the skirt's far side is the
// fundamental's too.
// hi: the plain walk's upper edge; noise: the mean power of a bin of noise.
constexpr double skirt_over_noise = 4.0;
// Whether a walk at s, the lowest pair so far low, rides on to t.
bool rides_on(pair_step t, pair_step s, float low, noise_floor& noise) {
  return t.level <= s.level || (t.level <= 2.0f * low && low > skirt_over_noise * noise.get());
}
int fundamental_upper_edge(const float* p, int a, int count, double r, int hi, noise_floor& noise) {
  const int H = count - 1;
  if (a + 1 >= H) return hi;
  harmonic_lobes lobes(p, r, a, count);
  int llo = 0, lhi = -1;
  bool more = lobes.next(&llo, &lhi);
  pair_step s = pair_at(p, a + 1);
  float low = s.level;
  for (int i = a + 3; i < H;) {
    const pair_step t = pair_at(p, i);
    // Ripple on a skirt that falls slowly (the image's skirt beside it, or a
    // window whose sidelobes hardly fall) rises less than 3 dB above the
    // lowest pair so far; noise soon rises further. Only while the skirt
    // stands clear of the noise floor: there a rise is noise.
    if (rides_on(t, s, low, noise)) {
      s = t;
      low = std::min(low, t.level);
      i += 2;
      continue;
    }
    while (more && lhi < i) more = lobes.next(&llo, &lhi);
    if (!more || llo > i + 1) break;
    // In the noise a rise is noise, harmonic slot or not.
    if (!(low > skirt_over_noise * noise.get())) break;
    i = lhi + 1;  // over the harmonic; its far side is compared with the level before it
  }
  return std::max(hi, s.edge);
}

// The fundamental's lower edge: the same walk down the skirt below it, where
// no harmonic lies, no lower than `floor_bin`. lo: the plain walk's lower
// edge. *looked: whether it looked at the floor.
int fundamental_lower_edge(const float* p, int a, int lo, noise_floor& noise, bool* looked, int floor_bin) {
  if (a - 4 < floor_bin) return lo;
  pair_step s = pair_at(p, a - 2);
  float low = s.level;
  for (int i = a - 4; i >= floor_bin; i -= 2) {
    const pair_step t = pair_at(p, i);
    if (t.level > s.level && t.level <= 2.0f * low) *looked = true;
    if (!rides_on(t, s, low, noise)) break;
    s = t;
    low = std::min(low, t.level);
  }
  return std::min(lo, s.edge);
}

// H of harmonics closer than 4 bins, from the two bins nearest each
// multiple, or of every bin above when even those run together; *taken_bins
// gains the bins they hold, so that the noise can be told from the bins left.
double harmonics_power(const float* p, double r, int fundamental_upper, int count, int* unresolved, int* taken_bins) {
  int taken = fundamental_upper;  // the highest bin already counted
  double h = 0.0;
  *unresolved = 0;
  if (r > 1.0) {
    for (int k = 2; k <= count; ++k) {
      if (!(std::rint(k * r + 0.25) < count)) break;
      for (double off : {-0.25, 0.25}) {
        const int bin = static_cast<int>(std::rint(k * r + off));
        if (bin > taken && bin < count) {
          h += p[bin];
          ++*taken_bins;
          taken = bin;
        }
      }
    }
  } else {
    h = sum_bins(p, taken + 1, count - 1);
    *unresolved = 1;
  }
  return h;
}

// With a frequency offset the spectrum's bins run from d (which may be
// negative); harmonics below 0 Hz appear reflected.
double harmonics_power_offset(const float* p, double r, int a, int fund_lo, int fund_hi, int count, int* unresolved,
                              int* taken_bins) {
  const double d = static_cast<float>(base_frequency * bins_per_hz);
  const double l = std::fabs(d + r);
  *unresolved = 0;
  const double mr = std::rint(2.0 * d - a);
  if (!(mr >= 0.0 && mr <= count - 2)) return 0.0;
  const int m = static_cast<int>(mr);
  int mlo = 0, mhi = 0;
  double h = peak_region_power(p, m, 0, count, &mlo, &mhi);
  *taken_bins += mhi - mlo + 1;
  int low_taken, high_taken;  // the span already counted
  if (d + r >= 0) {
    low_taken = std::min(mlo, fund_hi);
    high_taken = std::max(mlo, fund_hi);
  } else {
    low_taken = std::min(fund_lo, mhi);
    high_taken = std::max(fund_lo, mhi);
  }
  auto add_above = [&](double bin_value) {
    if (!(bin_value < count) || !(bin_value >= 0.0)) return;
    const int bin = static_cast<int>(bin_value);
    if (bin <= high_taken) return;
    int lo = 0, hi = 0;
    h += peak_region_power(p, bin, high_taken + 1, count, &lo, &hi);
    *taken_bins += hi - lo + 1;
    high_taken = std::max(high_taken, hi);
  };
  auto add_below = [&](double bin_value) {
    if (!(bin_value >= 0.0) || !(bin_value < low_taken)) return;
    const int bin = static_cast<int>(bin_value);
    int lo = 0, hi = 0;
    h += peak_region_power(p, bin, 0, low_taken, &lo, &hi);
    *taken_bins += hi - lo + 1;
    low_taken = std::min(low_taken, lo);
  };
  // The stepped forms only while the harmonics move on (l above 1).
  if (l > 1.0 && std::rint(2.0 * l - d) >= 8.0) {
    for (int k = 2; k <= count; ++k) {
      const double o = std::rint(k * l - d);
      if (!(o < count)) break;
      add_above(o);
      add_below(std::rint(o - d));
    }
  } else if (l > 1.0) {
    for (int k = 2; k <= count; ++k) {
      if (!(std::rint(k * l - d + 0.25) < count)) break;
      for (double off : {-0.25, 0.25}) {
        const double up = std::rint(k * l - d + off);
        if (up >= 0.0 && up < count && static_cast<int>(up) > high_taken) {
          h += p[static_cast<int>(up)];
          ++*taken_bins;
          high_taken = static_cast<int>(up);
        }
        const double down = std::rint(k * l - 2.0 * d + off);
        if (down >= 0.0 && down < low_taken) {
          h += p[static_cast<int>(down)];
          ++*taken_bins;
          low_taken = static_cast<int>(down);
        }
      }
    }
  } else {
    h += sum_bins(p, 0, low_taken - 1) + sum_bins(p, high_taken + 1, count - 1);
    *unresolved = 1;
  }
  return h;
}

// A harmonic's skirt beside its lobe lo .. hi (wholly above the fundamental's
// region), where it stands over the noise: the skirt walk from each end, by
// pairs, while they fall and stand skirt_over_noise times over the floor,
// inside low .. high. A harmonic's skirt falls on both sides alike: the walk
// above goes no further than the one below unless that one was cut at low,
// so that the tone's skirt falling on through the slot is not taken for it.
// Without it the skirt of a strong harmonic reads as noise.
void harmonic_skirt(const float* p, int* lo, int* hi, int low, int high, noise_floor& noise) {
  const double floor = noise.get();
  if (!(floor > 0.0)) return;
  const float over = static_cast<float>(skirt_over_noise * floor);
  float level = p[*lo];
  int below = 0;
  bool cut = false;
  for (int i = *lo - 2;; i -= 2) {
    if (i < low) {
      cut = below > 0;
      break;
    }
    const pair_step t = pair_at(p, i);
    if (t.level > level || !(t.level > over)) break;
    level = t.level;
    *lo = i;
    ++below;
  }
  level = p[*hi];
  for (int i = *hi + 1, above = 0; i + 1 <= high && (cut || above < below); i += 2, ++above) {
    const pair_step t = pair_at(p, i);
    if (t.level > level || !(t.level > over)) break;
    level = t.level;
    *hi = i + 1;
  }
}

// The fundamental's region and the harmonics' bins of a fundamental whose
// harmonics stand apart (rint(2 r) >= 8).
struct lobed_parts {
  double f = 0.0, harmonics = 0.0, strongest = 0.0;  // strongest: the strongest harmonic's power
  int flo = 0, fhi = 0;
  int taken_bins = 0;       // bins of the fundamental and the harmonics
  int f_bins = 0;           // bins of the fundamental
  bool spur_in_lobe = false;
  // The first harmonics' bins above flo .. fhi, whose share of the tone's
  // skirt they hold; further out it is slight.
  static constexpr int kept_lobes = 8;
  int lobes = 0, lobe_lo[kept_lobes] = {}, lobe_hi[kept_lobes] = {};
};

// The fundamental's region flo .. fhi less the harmonics' bins inside it, and
// every harmonic when all is set (else only those inside the region). spur:
// a bin whose harmonic is looked for.
lobed_parts measure_lobed(const float* p, double r, int a, int count, int flo, int fhi, bool all, int spur,
                          noise_floor& noise) {
  lobed_parts out;
  out.flo = flo;
  out.fhi = fhi;
  out.f = sum_bins(p, flo, fhi);
  out.taken_bins = out.f_bins = fhi - flo + 1;
  harmonic_lobes lobes(p, r, a, count);
  int lo = 0, hi = 0;
  int low = fhi + 1;  // the first bin no part has taken
  while (lobes.next(&lo, &hi)) {
    if (lo > fhi && !all) break;
    double h = 0.0;
    bool spur_taken = false;
    const bool above = lo > fhi;
    if (lo <= fhi) {
      // Under the fundamental's skirt a bin is the harmonic's only where
      // the harmonic holds most of it: where it stands twice over the skirt
      // drawn through the bins beside the lobe (and clear of the noise's
      // scatter). The skirt's logarithm is convex: the line between them
      // lies over it, so a harmonic hidden in it is left there.
      const int end = std::min(hi, fhi);
      int moved = 0;
      // Within three main lobes of the tone its skirt is still steep.
      const bool near = (lo + hi) / 2 - a <= 3 * lobes.half;
      // The tone's power at its own frequency: the region's over the
      // window's noise bandwidth.
      const double tone = out.f / std::exp2(static_cast<double>(level_calibration.log2_noise_bandwidth));
      const double inside =
          harmonic_over_skirt(p, lo, hi, end, count, noise, spur, &spur_taken, &moved, near, tone, r, (lobes.k - 1) * r,
                              lobes.half);
      out.f_bins -= moved;
      out.f -= inside;
      h += inside;
      lo = fhi + 1;
    }
    if (lo <= hi) {
      double lobe = sum_bins(p, lo, hi);
      // Wholly above the region, a lobe that peaks (its mean stands
      // skirt_over_noise times over its ends: a harmonic's, not a stretch of
      // the tone's skirt or of a frame's splatter) takes its skirt too. The
      // next lobe starts past this one's slot.
      if (above && lobe > skirt_over_noise * (hi - lo + 1) * std::max(p[lo], p[hi])) {
        int slo = lo, shi = hi;
        harmonic_skirt(p, &slo, &shi, low, harmonic_slot_end(r, lobes.k - 1, hi, count), noise);
        if (slo < lo) lobe += sum_bins(p, slo, lo - 1);
        if (shi > hi) lobe += sum_bins(p, hi + 1, shi);
        lo = slo;
        hi = shi;
      }
      h += lobe;
      out.taken_bins += hi - lo + 1;
      if (out.lobes < lobed_parts::kept_lobes) {
        out.lobe_lo[out.lobes] = lo;
        out.lobe_hi[out.lobes++] = hi;
      }
      spur_taken = spur_taken || (spur >= lo && spur <= hi);
      low = hi + 1;
    }
    if (!(h > 0.0)) continue;
    out.harmonics += h;
    out.strongest = std::max(out.strongest, h);
    if (spur_taken) out.spur_in_lobe = true;
  }
  out.f = std::max(out.f, 0.0);
  return out;
}

// The tone's skirt beyond its region flo .. fhi (of power f), as the
// window's response draws it, on each side where the region ended while the
// skirt still stood well over the noise (a window whose skirt falls slowly,
// as Kaiser's, past a walk that stopped at the noise's ripple): there it is
// the tone's, not noise. The tone's power from the region's share of its
// whole skirt. rest: the power of the `left` bins no part has taken; the
// harmonics' bins hold their share. Less than a tenth of the rest stays
// there: the floor's estimate and the noise's scatter over the bins left
// decide more than so slight a skirt; where the skirt would take most of
// it, it holds every bin, and the figures cannot be read better than they
// are. Below, the skirt goes no lower than floor_bin: a DC's region lies
// under it.
double skirt_beyond(double r, int flo, int fhi, int bins, double f, double rest, int left, const lobed_parts& parts,
                    noise_floor& noise, int floor_bin) {
  constexpr double slight = 0.1;
  if (window_tail_length != 2 * bins || left <= 0 || !(rest > 0.0) || !(f > 0.0)) return 0.0;
  // Over two bins (a sidelobe's null and its peak) skirt_over_noise times
  // the noise's mean; first against the bound, with the region's power for
  // the tone's (which it holds over the window's noise bandwidth, at least
  // a bin), as most lines go no further.
  const double n = noise.known() ? std::max(rest, left * noise.get()) : rest;
  const double over = 2.0 * skirt_over_noise * n / left;
  const bool low_side = flo >= floor_bin + 2 && skirt_bound(r - (flo - 1), bins) * f > over;
  const bool high_side = fhi + 2 < bins && skirt_bound(fhi + 1 - r, bins) * f > over;
  if (!low_side && !high_side) return 0.0;
  const double inside = skirt_power(r, flo, fhi, bins);
  if (!(inside > 0.0)) return 0.0;
  const double tone = f / inside;
  double moved = 0.0;
  if (low_side && tone * skirt_power(r, flo - 2, flo - 1, bins) > over)
    moved += tone * skirt_power(r, floor_bin, flo - 1, bins);
  if (high_side && tone * skirt_power(r, fhi + 1, fhi + 2, bins) > over) {
    double above = skirt_power(r, fhi + 1, bins - 1, bins);
    for (int k = 0; k < parts.lobes; ++k) above -= skirt_power(r, parts.lobe_lo[k], parts.lobe_hi[k], bins);
    moved += tone * std::max(above, 0.0);
  }
  return moved >= slight * rest && moved <= 0.5 * rest ? moved : 0.0;
}

// A DC offset's lobe, bins 0 .. its upper edge, found as AC coupling finds
// it (the skirt walk up from bin 0), where bin 0 stands well over what the
// skirt of the tone at r (its plain region lo .. hi holding f) can put there
// and over the mean of the bins outside that region (of all count bins
// holding total, or -1 where not summed yet): -1 where there is none. The
// tone's walks stay above it, as a line whose walk ran on into it would
// count the DC as the tone's, and the ratios count it as it is.
int dc_lobe_end(const float* p, double r, double f, int lo, int hi, int count, double total) {
  // The tone and its image add in bin 0 with the phase they hold there: up
  // to twice the mean their skirts leave. The noise in bin 0 is real, so
  // its scatter is wide.
  constexpr double over = 16.0;
  if (!real_spectrum() || lo < 1) return -1;
  const double tone = f / std::exp2(static_cast<double>(level_calibration.log2_noise_bandwidth));
  if (!(p[0] > over * 2.0 * tone * skirt_power(r, 0, 0, count))) return -1;
  // Against the mean outside, not the noise floor: where a skirt falls
  // slowly the floor lies far under the mean, and a DC between the two
  // would count as a part in some lines and spread as noise in others.
  if (total < 0.0) total = sum_bins(p, 0, count - 1);
  const double outside = (total - f) / std::max(count - (hi - lo + 1), 1);
  if (!(p[0] > over * outside)) return -1;
  int dlo = 0, dhi = 0;
  peak_region_power(p, 0, 0, lo, &dlo, &dhi);
  return dhi;
}

// A DC offset beside a tone at r (peak bin a) whose lobes may touch it: the
// DC's power in bin 0 (the tone's skirt and its image's taken out, as the
// window draws them from the tone's power in its peak bin) and its region,
// bins 0 .. end, where the window draws more of the DC than of the tone and
// of the noise, as the bins go to the part that holds most of them. None
// (end -1, power 0) where bin 0 does not stand clear of the tone's skirt and
// of the noise's scatter there, or where the window's response is not
// known. The tone's walks stay above the DC's region, and the ratios count
// the DC as it is.
struct dc_offset {
  int end = -1;
  double power = 0.0;
  double tone = 0.0;  // the tone's power at its own frequency, as drawn from its peak bin
};
// Whether the window's response is known over a tone at r's centroid bins
// and its skirt at 0 Hz.
bool dc_response_known(double r, int count) {
  return window_skirt_length == 2 * count && r + 4.0 < window_skirt_bins;
}
dc_offset dc_beside_tone(const float* p, int a, double r, int count, noise_floor& noise) {
  // Without a DC, bin 0 holds up to twice the skirts' mean, their phases
  // adding; a tone whose main lobe reaches 0 Hz (under 4 bins) leaves more
  // there than its skirt's model tells, and asks twice that.
  const double over_skirt = std::rint(2.0 * r) >= 8.0 ? 2.0 : 4.0;
  // The noise in bin 0 is real, so its scatter is wide.
  constexpr double over_noise = 16.0;
  dc_offset dc;
  if (!real_spectrum() || a < 1 || !dc_response_known(r, count)) return dc;
  const auto g2 = [&](double d) {
    const double g = window_response(d, count);
    return g * g;
  };
  const double shape = g2(a - r) + g2(a + r);
  if (!(shape > 0.0)) return dc;
  // The centroid may lie off the tone by part of a bin (its image pulls it,
  // or a skirt that falls slowly): bin 0 may hold the most the skirts leave
  // there, against the peak bin, for a tone within half a bin of r, and of
  // the peak bin, the strongest.
  double most = 0.0;
  const double peak_bin = a;
  double from = std::max(r, peak_bin) - 0.5, to = std::min(r, peak_bin) + 0.5;
  if (!(from <= to)) {
    from = peak_bin - 0.5;
    to = peak_bin + 0.5;
  }
  for (int j = 0; j <= 16; ++j) {
    const double q = from + (to - from) * j / 16.0, s = g2(a - q) + g2(a + q);
    if (s > 0.0) most = std::max(most, tone_skirt(1.0, 0, q, count) / s);
  }
  // The tone's peak bin less what the DC leaves there; twice, as each
  // estimate gives the other.
  double peak = p[a], d = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    const double skirt = peak * most;
    d = p[0] - skirt;
    if (!(d > over_skirt * skirt)) return dc;
    peak = std::max(p[a] - d * g2(a), 0.0);
  }
  const double tone = peak / shape;
  const double n = noise.get();
  if (!(d > over_noise * n)) return dc;
  int end = 0;
  while (end + 1 < a && d * g2(end + 1) > std::max(tone_skirt(tone, end + 1, r, count), n)) ++end;
  dc.end = end;
  dc.power = d;
  dc.tone = tone;
  return dc;
}

// The centroid of the tone at peak bin a with the DC's power (in bin 0, as
// the window draws it into each bin) taken out: a DC beside the tone does
// not pull it.
double centroid_less_dc(const float* p, int a, int bins, double dc) {
  if (a <= 0 || a >= bins - 1) return a;
  int lo, hi;
  centroid_span(a, bins, &lo, &hi);
  double s = 0.0, m = 0.0, taken = 0.0;
  for (int i = lo; i <= hi; ++i) {
    const double g = window_response(i, bins), d = dc * g * g;
    s += p[i] - d;
    m += i * (p[i] - d);
    taken += d;
  }
  // Where the DC leaves next to nothing there, the plain centroid: its
  // skirt's model is no closer than that.
  constexpr double slight = 1e-3;
  return s > 0.0 && taken > slight * s ? m / s : peak_centroid(p, a, bins);
}

// Which values a line must give: everything for measure_line, the open
// kinds otherwise.
struct line_needs {
  bool secdelta, fundist, distortion, harmonics, power, total, band;
};

// The fundamental's bin a and frequency r (bins) by the chosen rule; the
// strongest bin's, given in a and r, stand for the rules that take it.
void fundamental_by_rule(const float* p, int bins, int* a, double* r) {
  switch (measure_settings.fundamental_rule) {
    case 1: {
      int first = 0, last = 0;
      clamped_band(bins, &first, &last);
      *a = strongest_bin(p, first, last + 1);
      *r = peak_centroid(p, *a, bins);
      break;
    }
    case 3:
      *a = mouse_peak_bin(p, bins);
      *r = *a;
      break;
    case 4:
      *a = mouse_peak_bin(p, bins);
      *r = peak_centroid(p, *a, bins);
      break;
    case 5:
      *a = climb_to_peak(p, mouse_peak_bin(p, bins), bins);
      *r = peak_centroid(p, *a, bins);
      break;
    default: break;
  }
}

// The primary peak: the strongest bin and its centroid. Every line reads
// them, and the secondary and the fundamental start from them.
struct primary_peak {
  int bin = 0;
  double centroid = 0.0;
};
primary_peak measure_primary(const float* p, int bins, double* v) {
  primary_peak primary;
  primary.bin = strongest_bin(p, 0, bins);
  primary.centroid = peak_centroid(p, primary.bin, bins);
  v[kind_primary_hz] = primary.centroid;
  v[kind_primary_db] = p[primary.bin];
  v[kind_primary_psd] = one_sided_bin(p, primary.bin);
  return primary;
}

// The primary's region as the secondary's search walked it (lo and hi -1
// where it did not run), its power and the strongest bin outside it: a
// fundamental at the primary takes them as found rather than walking again.
struct primary_region {
  int lo = -1, hi = -1;
  int secondary = 0;
  double power = 0.0;
};
primary_region measure_secondary_and_delta(const float* p, int bins, const primary_peak& primary, double* v) {
  primary_region region;
  const int peak = primary.bin;
  int lo = 0, hi = 0;
  region.power = peak_region_power(p, peak, 0, bins, &lo, &hi);
  const int s = strongest_bin_outside(p, 0, lo, hi, bins);
  region.lo = lo;
  region.hi = hi;
  region.secondary = s;
  const double t = peak_centroid(p, s, bins);
  v[kind_secondary_hz] = t;
  v[kind_secondary_db] = p[s];
  v[kind_secondary_psd] = one_sided_bin(p, s);
  v[kind_delta_hz] = t - primary.centroid;
  v[kind_delta_db] = p[s] > 0.0f ? static_cast<double>(p[peak]) / p[s] : measure_infinite_ratio;
  v[kind_delta_psd] = p[s] > 0.0f ? one_sided_bin(p, peak) / one_sided_bin(p, s) : measure_infinite_ratio;
  return region;
}

// The fundamental: its peak bin a and frequency r (bins), its region lo ..
// hi and the region's power. The steps below move r off a DC beside it and
// widen the region of a tone that keeps its skirt.
struct fundamental_part {
  int a = 0;
  double r = 0.0;
  // With a frequency offset the multiples are not those of r: the plain
  // skirt walk. Otherwise harmonics standing apart take the bins around
  // their multiples (slots), and a fundamental whose main lobe stays off
  // 0 Hz keeps its skirt on both sides (lobed).
  bool slots = false, lobed = false;
  int lo = 0, hi = 0;
  double power = 0.0;
};
// The fundamental by the chosen rule and its plain walk's region.
fundamental_part find_fundamental(const float* p, int bins, const primary_peak& primary, const primary_region& region) {
  // The walks write through pointers into locals, not into the records, so
  // that the records can stay in registers: every line passes here.
  int a = primary.bin;
  double r = primary.centroid;
  fundamental_by_rule(p, bins, &a, &r);
  fundamental_part fund;
  fund.a = a;
  fund.r = r;
  fund.slots = base_frequency == 0.0f && r >= 1.0;
  fund.lobed = fund.slots && std::rint(2.0 * r) >= 8.0;
  // The primary's region, when the fundamental is the primary, is found.
  if (a == primary.bin && region.hi >= 0) {
    fund.lo = region.lo;
    fund.hi = region.hi;
    fund.power = region.power;
  } else {
    int lo = 0, hi = 0;
    fund.power = peak_region_power(p, a, 0, bins, &lo, &hi);
    fund.lo = lo;
    fund.hi = hi;
  }
  return fund;
}

// A DC offset below the fundamental: its region 0 .. end (-1: none). Where
// it is told from the tone's skirt beside it (beside), the tone's power and
// the DC's in bin 0 as the window draws them; the walk up from 0 Hz may then
// run past the DC's own lobe (own_end) into the tone's skirt (the bins from
// skirt_from), and only bins 0 .. spur_end count as the DC's spur.
struct dc_near_tone {
  int end = -1;
  bool beside = false;
  int spur_end = -1, own_end = -1, skirt_from = -1;
  double tone = 0.0, power = 0.0;
};

// Up to the valley before the tone, where the DC's skirt meets it: the
// skirt walk up from 0 Hz, as AC coupling finds the DC. floor_at_dc: the
// DC's own estimate of the noise floor.
void dc_up_to_valley(const float* p, int bins, const fundamental_part& fund, noise_floor& floor_at_dc,
                     dc_near_tone& dc) {
  int dlo = 0, dhi = 0;
  peak_region_power(p, 0, 0, fund.lo, &dlo, &dhi);
  const int valley = std::min(dhi, fund.lo - 1);
  // A window whose skirt falls slowly gives no valley, and the walk runs on
  // into the tone's skirt: as the DC's spur, only the bins the tone's skirt
  // does not hold. The skirt in bin 0 may have cancelled part of the DC
  // there (the tone and its image in phase against it): a bin is the tone's
  // only where it stands over the most DC that bin 0 allows. A bin or so
  // either way is within the frame's scatter: the walk's region stands.
  const double n = floor_at_dc.get();
  const double most_dc = std::pow(std::sqrt(static_cast<double>(p[0])) +
                                      std::sqrt(2.0 * tone_skirt(dc.tone, 0, fund.r, bins)), 2);
  const auto tone_holds = [&](int i) {
    const double g = window_response(i, bins);
    return tone_skirt(dc.tone, i, fund.r, bins) > std::max(most_dc * g * g, n);
  };
  int held = dc.end;
  while (held < valley && !tone_holds(held + 1)) ++held;
  if (valley - held >= 2) dc.spur_end = held;
  dc.end = std::max(dc.end, valley);
  if (held < dc.end) dc.own_end = held;
  if (valley - held >= 2) dc.skirt_from = held + 1;
}

// The DC below a fundamental whose harmonics stand apart, told from the
// tone's skirt where the window's response is known: the fundamental's
// frequency then leaves the DC out, and its region stays above the DC's.
// total: the spectrum's power, or -1 where not summed.
dc_near_tone dc_below_fundamental(const float* p, int bins, fundamental_part& fund, const noise_floor& noise_outside,
                                  double total) {
  dc_near_tone dc;
  if (!fund.slots) return dc;
  // Its own estimate of the floor: whether the walks below have looked at
  // it is theirs to tell.
  noise_floor floor_at_dc = noise_outside;
  const dc_offset beside = dc_beside_tone(p, fund.a, fund.r, bins, floor_at_dc);
  if (beside.end < 0) {
    // Where the skirt at 0 Hz is not known well enough to tell, a DC that
    // stands apart from the tone's region.
    if (fund.lobed) dc.end = dc_lobe_end(p, fund.r, fund.power, fund.lo, fund.hi, bins, total);
    return dc;
  }
  dc.end = beside.end;
  dc.beside = true;
  dc.tone = beside.tone;
  dc.power = beside.power;
  if (measure_settings.fundamental_rule != 3) fund.r = centroid_less_dc(p, fund.a, bins, beside.power);
  // The plain walk stays above the DC's region.
  if (fund.lo <= dc.end) {
    int lo = 0, hi = 0;
    fund.power = peak_region_power(p, fund.a, dc.end + 1, bins, &lo, &hi);
    fund.lo = lo;
    fund.hi = hi;
  }
  if (fund.lo > dc.end + 1) dc_up_to_valley(p, bins, fund, floor_at_dc, dc);
  return dc;
}

// A lobed fundamental's parts (its region less the harmonics' bins inside,
// and the harmonics when distortion is asked for) and the bin whose spur
// SFDR looks for (-1: none picked).
struct lobed_fundamental {
  lobed_parts parts;
  int spur_bin = -1;
};
// The region of a fundamental that keeps its skirt, widened from the plain
// walk's into the noise on both sides (no lower than the DC's region): its
// power is then the parts' fundamental.
lobed_fundamental lobed_fundamental_region(const float* p, int bins, fundamental_part& fund, const dc_near_tone& dc,
                                           const primary_region& region, bool distortion, noise_floor& noise_outside) {
  if (!fund.lobed) return {};
  const int plain_lo = fund.lo, plain_hi = fund.hi;
  // A walk that never looked at the floor stopped at a steep rise: in the
  // noise already.
  fund.hi = fundamental_upper_edge(p, fund.a, bins, fund.r, fund.hi, noise_outside);
  if (noise_outside.known()) fund.hi = skirt_in_the_noise(p, fund.hi, 1, bins, noise_outside);
  bool looked = false;
  fund.lo = fundamental_lower_edge(p, fund.a, fund.lo, noise_outside, &looked, dc.end + 1);
  if (looked) fund.lo = skirt_in_the_noise(p, fund.lo, -1, bins, noise_outside, dc.end + 1);
  // The secondary is the strongest bin outside the plain walk's region,
  // which this one holds (both walks only widen it): still the strongest
  // outside when not inside.
  const bool secondary_outside = plain_lo == region.lo && plain_hi == region.hi && region.hi >= 0 &&
                                 (region.secondary < fund.lo || region.secondary > fund.hi);
  int spur_bin = -1;
  if (distortion) spur_bin = secondary_outside ? region.secondary : strongest_bin_outside(p, 0, fund.lo, fund.hi, bins);
  const lobed_parts parts =
      measure_lobed(p, fund.r, fund.a, bins, fund.lo, fund.hi, distortion, spur_bin, noise_outside);
  fund.power = parts.f;
  return {parts, spur_bin};
}

// The fundamental's rows: its frequency, and its power, where "mouse
// exact" asks for the bin under the mouse, that bin's.
void fundamental_readouts(const float* p, const fundamental_part& fund, double* v) {
  v[kind_fundamental_hz] = fund.r;
  const bool exact = measure_settings.fundamental_rule == 3;
  v[kind_fundamental_db] = exact ? p[fund.a] : fund.power;
  v[kind_fundamental_psd] = exact ? both_sides(p, fund.a, p[fund.a]) : both_sides(p, fund.lo, fund.power);
  v[kind_drift_rate] = v[kind_chromatic] = v[kind_periodicity] = v[kind_rpm] = fund.r;
}

// The tone's skirt in the DC's bins, which counts as the tone's: power,
// with the gap between the DC's region and the tone's where it holds that
// too, and the bins of both, whose noise is under the tone's skirt.
struct dc_skirt {
  double power = 0.0;
  double gap = 0.0;
  int bins = 0;
};
dc_skirt tone_skirt_in_dc(const float* p, int bins, const fundamental_part& fund, const dc_near_tone& dc) {
  // A DC offset's lobe is noise, but not of the noise's density: it counts
  // as it is, and its bins are not the noise's. But the tone's skirt in
  // them is the tone's: the bins the walk up from 0 Hz took past the DC's
  // own lobe, whole (with the noise under them, as the tone's own bins).
  dc_skirt skirt;
  skirt.power = dc.skirt_from >= 0 ? sum_bins(p, dc.skirt_from, dc.end) : 0.0;
  skirt.bins = dc.skirt_from >= 0 ? dc.end - dc.skirt_from + 1 : 0;
  // A skirt that stands over the noise over a quarter of the spectrum holds
  // the DC's own bins too, as the window draws it (bin 0 counted once), or
  // as the bins beside show it where they stand higher (the frames' phases
  // raise it); and the bins between the two regions. Where the DC's lobe is
  // not told apart from the skirt, only for a DC far enough under the tone
  // for its bins to hold a fair part of it.
  const bool far_skirt = fund.hi - fund.a > bins / 4;
  const bool weak_dc = dc.power < 1e-3 * dc.tone;
  if (!(far_skirt && dc.beside && dc.tone > 0.0 && (dc.own_end >= 0 || weak_dc))) return skirt;
  const double r = fund.r;
  const int own = dc.own_end >= 0 ? dc.own_end : dc.end;
  double s = 0.5 * tone_skirt(dc.tone, 0, r, bins);
  for (int i = 1; i <= own; ++i) s += tone_skirt(dc.tone, i, r, bins);
  const int seen_lo = dc.skirt_from >= 0 ? dc.skirt_from : dc.end + 1;
  const int seen_hi = dc.skirt_from >= 0 ? dc.end : fund.lo - 1;
  if (seen_lo <= seen_hi) {
    double drawn = 0.0;
    for (int i = seen_lo; i <= seen_hi; ++i) drawn += tone_skirt(dc.tone, i, r, bins);
    if (drawn > 0.0) s *= std::clamp(sum_bins(p, seen_lo, seen_hi) / drawn, 1.0, 2.0);
  }
  skirt.power += std::min(s, 0.5 * one_side_power(p, 0, sum_bins(p, 0, own)));
  if (weak_dc && fund.lo > dc.end + 1) {
    skirt.gap = sum_bins(p, dc.end + 1, fund.lo - 1);
    skirt.bins += fund.lo - dc.end - 1;
  }
  return skirt;
}

// The harmonics' power H and the bins the fundamental and they take, so
// that the noise can be told from the bins left; the fundamental's power
// with what its skirt holds beyond a lobed region.
struct harmonic_sums {
  double power = 0.0;
  int unresolved = 0;
  int taken_bins = 0;
  double fundamental = 0.0;
};
harmonic_sums measure_harmonics(const float* p, int bins, bool harmonics, const fundamental_part& fund,
                                const dc_near_tone& dc, const lobed_fundamental& lobed, double total,
                                noise_floor& noise_outside) {
  harmonic_sums h;
  h.taken_bins = fund.hi - fund.lo + 1;
  h.fundamental = fund.power;
  if (fund.lobed) {
    h.power = lobed.parts.harmonics;
    h.taken_bins = lobed.parts.taken_bins;
    // Not into the DC's region where the DC was told from the tone's skirt
    // beside it, whose bins are its own.
    const double dc_region = dc.beside ? sum_bins(p, 0, dc.end) : 0.0;
    h.fundamental += skirt_beyond(fund.r, fund.lo, fund.hi, bins, fund.power, total - fund.power - h.power - dc_region,
                                  bins - h.taken_bins - (dc.beside ? dc.end + 1 : 0), lobed.parts, noise_outside,
                                  dc.beside ? dc.end + 1 : 0);
  } else if (harmonics) {
    h.power = base_frequency == 0.0f
                  ? harmonics_power(p, fund.r, fund.hi, bins, &h.unresolved, &h.taken_bins)
                  : harmonics_power_offset(p, fund.r, fund.a, fund.lo, fund.hi, bins, &h.unresolved, &h.taken_bins);
  }
  return h;
}

// S, the strongest spur's power: the strongest harmonic the lobed walk
// found, or the region of the strongest bin outside the fundamental's (of
// a DC beside the tone, only its spur's bins).
double sfdr_spur(const float* p, int bins, const fundamental_part& fund, const dc_near_tone& dc,
                 const lobed_fundamental& lobed, const primary_region& region) {
  const double spur = lobed.parts.strongest;
  if (lobed.parts.spur_in_lobe) return spur;
  // The fundamental's region is often the primary's: its spur is then the secondary.
  const int o = lobed.spur_bin >= 0                              ? lobed.spur_bin
                : fund.lo == region.lo && fund.hi == region.hi ? region.secondary
                                                               : strongest_bin_outside(p, 0, fund.lo, fund.hi, bins);
  int slo = 0, shi = 0;
  double other = 0.0;
  if (o > fund.a)
    other = peak_region_power(p, o, fund.hi + 1, bins, &slo, &shi);
  else if (dc.spur_end >= 0 && o <= dc.end)
    other = sum_bins(p, 0, dc.spur_end);
  else
    other = peak_region_power(p, o, 0, fund.lo, &slo, &shi);
  return std::max(spur, one_side_power(p, slo, other));
}

// SNR, THD, SINAD, ENOB and SFDR: the fundamental, the harmonics, a DC
// below the tone and the noise, each in the bins it holds.
void distortion_readouts(const float* p, int bins, bool harmonics, const fundamental_part& fund,
                         const dc_near_tone& dc, const lobed_fundamental& lobed, const primary_region& region,
                         double total, noise_floor& noise_outside, measure_line_values& out) {
  double* v = out.v;
  // Bin 0 counts once, as in "full dB": it holds all of 0 Hz, where each
  // other bin holds half of its frequency's power.
  const double all = one_side_power(p, 0, total);
  const dc_skirt skirt = tone_skirt_in_dc(p, bins, fund, dc);
  const double dc_power = dc.end >= 0 ? one_side_power(p, 0, sum_bins(p, 0, dc.end)) - skirt.power : 0.0;
  const int dc_bins = dc.end + 1;
  const harmonic_sums h = measure_harmonics(p, bins, harmonics, fund, dc, lobed, total, noise_outside);
  const double f = one_side_power(p, fund.lo, h.fundamental) + skirt.power + skirt.gap;
  out.harmonics_unresolved = h.unresolved;
  // The noise under the fundamental and the harmonics is not in the bins
  // left: estimated from their density, over every bin.
  const int left = bins - h.taken_bins - dc_bins;
  double density = left > 0 ? (all - f - h.power - dc_power) / left : 0.0;
  // Harmonics closer than the window's main lobe leave too few bins: the
  // noise from the median bin outside the fundamental's region (a bin of
  // noise has the median ln 2 of its mean).
  if (fund.lobed && left < bins / 8) density = median_outside(p, fund.lo, fund.hi, bins) / std::log(2.0);
  const double noise = dc_power + density * (bins - dc_bins);
  v[kind_snr] = h.unresolved ? measure_infinite_ratio : ratio_or_infinite(f, noise);
  v[kind_thd] = ratio_or_infinite(h.power, f);
  // With the harmonics known, the noise under the fundamental's bins counts
  // as noise too: its density from the bins left (as for SNR), or the
  // floor's, where found, when the skirt beyond the region raises that.
  const double under = fund.lobed ? (lobed.parts.f_bins + skirt.bins) *
                                        (noise_outside.known() ? std::min(density, noise_outside.get()) : density)
                                  : 0.0;
  v[kind_sinad] = v[kind_enob] = ratio_or_infinite(f, all - f + under);
  v[kind_sfdr] = ratio_or_infinite(f, sfdr_spur(p, bins, fund, dc, lobed, region));
}

// The power rows: the whole line, and the selected band against the rest
// (the band given by the total where it is the whole line, as it often is).
void power_readouts(const float* p, int bins, const line_needs& need, double total, double* v) {
  v[kind_spl] = v[kind_full_db] = one_side_power(p, 0, total);
  v[kind_full_psd] = both_sides(p, 0, total);
  if (!need.band) return;
  int first = 0, last = 0;
  clamped_band(bins, &first, &last);
  const double band = first == 0 && last == bins - 1 && need.total ? total : sum_bins(p, first, last);
  v[kind_select_db] = one_side_power(p, first, band);
  v[kind_select_psd] = both_sides(p, first, band);
  v[kind_select_noise_ratio] = ratio_or_infinite(band, total - band);
}

// The fundamental, the distortion figures and the powers of a line whose
// primary (and, where asked for, the primary's region) is known.
void measure_fundamental_and_power(const float* p, int bins, const line_needs& need, const primary_peak& primary,
                                   const primary_region& region, measure_line_values& out) {
  const double total = need.total ? sum_bins(p, 0, bins - 1) : 0.0;
  if (need.fundist) {
    fundamental_part fund = find_fundamental(p, bins, primary, region);
    // The noise floor outside the plain walk's region.
    noise_floor noise_outside{p, fund.lo, fund.hi, bins};
    const dc_near_tone dc = dc_below_fundamental(p, bins, fund, noise_outside, need.total ? total : -1.0);
    const lobed_fundamental lobed =
        lobed_fundamental_region(p, bins, fund, dc, region, need.distortion, noise_outside);
    fundamental_readouts(p, fund, out.v);
    if (need.distortion)
      distortion_readouts(p, bins, need.harmonics, fund, dc, lobed, region, total, noise_outside, out);
  }
  if (need.power) power_readouts(p, bins, need, total, out.v);
}

void compute_line(const float* p, int bins, const line_needs& need, measure_line_values& out) {
  double* v = out.v;
  out.harmonics_unresolved = 0;
  if (bins <= 0) {
    for (int k = 0; k < measure_spectral_kinds; ++k) v[k] = 0.0;
    return;
  }
  const primary_peak primary = measure_primary(p, bins, v);
  primary_region region;
  if (need.secdelta) region = measure_secondary_and_delta(p, bins, primary, v);
  if (need.fundist || need.power) measure_fundamental_and_power(p, bins, need, primary, region, out);
}

// AC coupling: the 0 Hz peak's region zeroed in a copy.
void ac_couple_spectrum(const float* in, float* out, int bins, const float* gain) {
  if (gain)
    for (int i = 0; i < bins; ++i) out[i] = in[i] * gain[i];
  else if (out != in)
    std::memcpy(out, in, sizeof(float) * static_cast<size_t>(bins));
  int z = 0;
  if (base_frequency != 0.0f) z = std::clamp(static_cast<int>(std::rint(-base_frequency * bins_per_hz)), 0, bins - 1);
  int lo = 0, hi = 0;
  peak_region_power(out, z, 0, bins, &lo, &hi);
  for (int i = lo; i < hi; ++i) out[i] = 0.0f;
}

void feed_averages(int channel, const measure_line_values& lv, int first, int last) {
  const int n = measure_settings.averaging_n;
  const bool single = paused || n <= 1;
  spin_hold hold(measure_average_locks[channel]);
  for (int k = first; k <= last; ++k) {
    measure_window_record& w = measure_windows[k];
    if (!w.shown) continue;
    running_average* a = w.averages[channel];
    if (a) update_held(*a, lv.v[k], n, single);
  }
}

}  // namespace

void measure_line(const float* p, int bins, measure_line_values& out) {
  const line_needs all{true, true, true, true, true, true, true};
  compute_line(p, bins, all, out);
}

namespace {

// Scales the spectrum as the settings ask, into OUT when it must be changed,
// and measures it. Returns what the line feeds.
line_needs measure_scaled(const float* spectrum, int bins, float scale, int equalize, float* out,
                          bool keep_copy, measure_line_values& lv) {
  const measure_settings_record& m = measure_settings;
  const float* gain = equalize ? equalization_state.equalization_gain_table : nullptr;
  const float* p = spectrum;
  if (out) {
    if (m.ac_coupling) {
      ac_couple_spectrum(spectrum, out, bins, gain);
      gain = nullptr;
      if (scale != 1.0f) vector_ops.vec_scale_floats(out, scale, bins);
      p = out;
    } else if (scale != 1.0f || gain) {
      for (int i = 0; i < bins; ++i) out[i] = spectrum[i] * (gain ? gain[i] : 1.0f) * scale;
      p = out;
    } else if (keep_copy) {
      if (out != spectrum) std::memcpy(out, spectrum, sizeof(float) * static_cast<size_t>(bins));
      p = out;
    }
  }
  const bool thd_or_snr = measure_windows[kind_snr].shown || measure_windows[kind_thd].shown;
  const line_needs need{m.need_secdelta != 0, m.need_fundist != 0, m.need_distortion != 0, thd_or_snr,
                        m.need_power != 0,    m.need_total_power != 0, m.need_band_power != 0};
  compute_line(p, bins, need, lv);
  return need;
}

void feed_line(int channel, const measure_line_values& lv, const line_needs& need) {
  feed_averages(channel, lv, 0, 2);
  if (need.secdelta) feed_averages(channel, lv, 3, 8);
  if (need.fundist) feed_averages(channel, lv, 9, 15);
  if (need.distortion) feed_averages(channel, lv, 16, 20);
  if (need.power) feed_averages(channel, lv, 21, 26);
}

// Lines measured by the workers reach the running averages in the order
// they were submitted, without a worker ever waiting for another: each
// posts its values under its sequence number, and whichever worker finds
// the oldest unapplied line posted applies it and every posted one after.
constexpr int posted_lines = 512;  // a power of two

// Every member starts zero so the table is constant-initialized: no
// start-up loop touches its megabyte before a line is measured.
struct posted_line {
  std::atomic<unsigned long long> ready{0};  // sequence + 1 once posted
  measure_line_values lv{};
  line_needs need{};
  bool feed = false;
};

struct line_order {
  alignas(64) std::atomic<unsigned long long> applied{0};  // next sequence to apply
  alignas(64) std::atomic<bool> applying{false};
  alignas(64) unsigned long long next_sequence = 0;        // drawn by the main thread only
  posted_line lines[posted_lines];
};

constinit line_order line_orders[measure_channel_count];

void apply_posted(line_order& q, int channel) {
  for (;;) {
    if (q.applying.exchange(true)) return;
    unsigned long long next = q.applied.load(std::memory_order_relaxed);
    for (;;) {
      posted_line& e = q.lines[next % posted_lines];
      if (e.ready.load(std::memory_order_acquire) != next + 1) break;
      if (e.feed) feed_line(channel, e.lv, e.need);
      ++next;
      q.applied.store(next, std::memory_order_release);
    }
    q.applying.store(false);
    // A line posted while this thread held the turn: apply it too.
    if (q.lines[next % posted_lines].ready.load() != next + 1) return;
  }
}

}  // namespace

void measure_spectrum(const float* spectrum, int bins, int channel, float scale, int equalize) {
  const measure_settings_record& m = measure_settings;
  if (!m.need_spectral) return;
  if (channel < 0 || channel >= measure_channel_count || bins <= 0 || !spectrum) return;
  measure_line_values lv;
  const line_needs need =
      measure_scaled(spectrum, bins, scale, equalize, measure_channels[channel].work, paused || m.mouse_rule, lv);
  feed_line(channel, lv, need);
}

bool measure_lines_unordered() {
  const measure_settings_record& m = measure_settings;
  // The work buffer must then hold the latest line: measured in order.
  const bool equalize = equalization_state.curve_type != 0 && equalization_state.equalization_gain_table != nullptr;
  return !m.ac_coupling && !m.mouse_rule && !paused && !equalize;
}

long long measure_take_sequence(int channel) {
  if (channel < 0 || channel >= measure_channel_count) return -1;
  return static_cast<long long>(line_orders[channel].next_sequence++);
}

void measure_posted_spectrum(const float* spectrum, int bins, int channel, float scale, int equalize,
                             long long sequence, int in_order) {
  if (sequence < 0 || channel < 0 || channel >= measure_channel_count) {
    measure_spectrum(spectrum, bins, channel, scale, equalize);
    return;
  }
  const measure_settings_record& m = measure_settings;
  line_order& q = line_orders[channel];
  const auto seq = static_cast<unsigned long long>(sequence);
  measure_line_values lv;
  line_needs need{};
  const bool measured = m.need_spectral && bins > 0 && spectrum;
  if (measured) {
    if (in_order) {
      need = measure_scaled(spectrum, bins, scale, equalize, measure_channels[channel].work, paused || m.mouse_rule, lv);
    } else {
      // Out of order the shared work buffer is not touched: a line that
      // must be scaled after all (settings changed since it was submitted)
      // is scaled in this thread's own buffer.
      thread_local std::vector<float> scratch;
      float* out = nullptr;
      if (m.ac_coupling || scale != 1.0f || equalize) {
        if (scratch.size() < static_cast<size_t>(bins)) scratch.resize(static_cast<size_t>(bins));
        out = scratch.data();
      }
      need = measure_scaled(spectrum, bins, scale, equalize, out, false, lv);
    }
  }
  // The slot is free once the line posted posted_lines before is applied,
  // and that line's job is older than this one, so it always finishes.
  for (int round = 0; seq - q.applied.load(std::memory_order_acquire) >= posted_lines; ++round) {
    // Only while that line's worker is held off the processor: let it run.
    if (round < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  posted_line& e = q.lines[seq % posted_lines];
  e.feed = measured;
  if (measured) {
    e.lv = lv;
    e.need = need;
  }
  e.ready.store(seq + 1);
  apply_posted(q, channel);
}

void measure_empty_spectrum(int bins, int channel) {
  float* work = channel >= 0 && channel < measure_channel_count ? measure_channels[channel].work : nullptr;
  if (!work || bins <= 0) return;
  std::fill_n(work, bins, 0.0f);
  measure_spectrum(work, bins, channel, 1.0f, 0);
}

void measure_stored_spectra(int bins, int fundamental, int power) {
  (void)fundamental;
  (void)power;
  if (!measure_settings.need_spectral) return;
  // The line jobs write the same averages: let them finish first.
  drain_pipeline();
  if (measure_settings.slice_source == 1) {
    if (measure_channels[0].work) measure_spectrum(measure_channels[0].work, bins, 0, 1.0f, 0);
  } else {
    for (int c = 0; c < measure_channel_count && c < input_mapping_count; ++c)
      if (measure_channels[c].work && measured_mapping_runs(c)) measure_spectrum(measure_channels[c].work, bins, c, 1.0f, 0);
  }
  mark_changed(view_state::measurement_data);
}

void measure_set_mouse_bin(int bin, int width, int bins, int from_spectro) {
  measure_settings_record& m = measure_settings;
  if ((m.slice_source == 1) == (from_spectro != 0)) return;
  if (bins <= 0) return;
  bin = std::clamp(bin, 0, bins - 1);
  if (bin == m.mouse_bin) return;
  m.mouse_bin = bin;
  m.mouse_width = std::max(1, width);
  if (m.mouse_rule && m.need_fundist) measure_stored_spectra(bins, 1, 0);
}

void measure_request_update(int force) {
  if (!measure_settings.need_spectral) return;
  if (!force && measure_settings.slice_source == 1) {
    average_refresh_current();
    return;
  }
  if (paused && measure_recompute_hook) measure_recompute_hook();
}

// ---------------------------------------------------------------------------
// Clips: counted only while the "clips" window is up; counts saturate.

namespace {
void add_clips(int row, unsigned long long n) {
  measure_window_record& w = measure_windows[kind_clips];
  if (row < 0 || row >= measure_channel_count || n == 0) return;
  const unsigned long long sum = w.clips[row] + n;
  w.clips[row] = sum > 0xffffffffULL ? 0xffffffffU : static_cast<unsigned>(sum);
}
}  // namespace

void count_clips_int16(const int16_t* samples, int n, int channel) {
  if (!measure_windows[kind_clips].shown || !samples || channel < 0 || channel >= measure_channel_count) return;
  unsigned long long c = 0;
  for (int i = 0; i < n; ++i) c += samples[i] == 32767 || samples[i] == -32768;
  add_clips(measure_windows[kind_clips].channel_row[channel], c);
}

void count_clips_int16_interleaved(const int16_t* samples, int frames, int channels) {
  if (!measure_windows[kind_clips].shown || !samples || channels <= 0) return;
  // Channels beyond the rows are not counted.
  const int counted = std::min(channels, measure_channel_count);
  unsigned long long c[measure_channel_count] = {};
  for (int f = 0; f < frames; ++f) {
    const int16_t* frame = samples + static_cast<long long>(f) * channels;
    for (int ch = 0; ch < counted; ++ch) c[ch] += frame[ch] == 32767 || frame[ch] == -32768;
  }
  for (int ch = 0; ch < counted; ++ch) add_clips(measure_windows[kind_clips].channel_row[ch], c[ch]);
}

int clipped_floats(const float* values, int n) {
  int c = 0;
  for (int i = 0; values && i < n; ++i) c += values[i] <= -32768.0f || values[i] >= 32767.0f;
  return c;
}

void add_clip_count(unsigned long long count, int index, int map) {
  if (!measure_windows[kind_clips].shown || index < 0 || index >= measure_channel_count) return;
  add_clips(map ? measure_windows[kind_clips].channel_row[index] : index, count);
}

void count_clips_float(const float* values, int n, int index, int map) {
  // No count while the window is closed: the blocks are not read for nothing.
  if (!values || !measure_windows[kind_clips].shown) return;
  add_clip_count(static_cast<unsigned long long>(clipped_floats(values, n)), index, map);
}

void count_clips_range(int position, int length) {
  if (!measure_windows[kind_clips].shown || length <= 0) return;
  // In blocks no larger than the fetch buffers, oldest first.
  const int start = position - length;
  bool first = true;
  for (int done = 0; done < length;) {
    const int n = std::min(65536, length - done);
    fetch_all_channels(start + done + n, n, {.prime = first});
    first = false;
    for (int c = 0; c < measure_channel_count && c < input_mapping_max; ++c) {
      const float* s = fetched_window(c, 0);
      if (s && input_mappings[c].enabled) count_clips_float(s, n, c, 1);
    }
    done += n;
  }
}
