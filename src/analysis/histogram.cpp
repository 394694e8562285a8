#include "analysis/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <iterator>

#include "analysis/waveform.h"
#include "core/durations.h"
#include "core/error_dialog.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "core/views.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/sample_fetch.h"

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

// ---- counting ----

histogram_state_record histogram_state;
void* (*histogram_allocator)(std::size_t bytes) = nullptr;

namespace {

constexpr uint32_t halving_threshold = 0xFFFDFFFFu;

int shift_now() { return std::clamp(histogram_window_state.bin_shift, 0, 8); }

// Index of a finite sample: rounded, limited to 16 bits. -1 for NaN.
// Index of a sample known not to be NaN: clamped, rounded to nearest (ties
// to even, as lrintf in the default mode), without a library call.
inline int index_of_number(float v) {
#if defined(__SSE2__)
  const __m128 c = _mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_set_ss(-32768.0f)), _mm_set_ss(32767.0f));
  return 32767 - _mm_cvtss_si32(c);
#else
  const float c = std::min(std::max(v, -32768.0f), 32767.0f);
  // 1.5 x 2^23 puts the integer part in the low mantissa bits.
  const float t = c + 12582912.0f;
  int32_t bits = 0;
  std::memcpy(&bits, &t, sizeof bits);
  return 32767 - ((bits & 0x7FFFFF) - 0x400000);
#endif
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Eight at a time where the processor has it: the conversion is a third of
// the counting's instructions.
__attribute__((target("avx2"))) bool indices_of_numbers_avx2(const float* v, int n, int* out) {
  const __m256 lo = _mm256_set1_ps(-32768.0f), hi = _mm256_set1_ps(32767.0f);
  const __m256i top = _mm256_set1_epi32(32767);
  __m256 unordered = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(v + i);
    unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
    const __m256 c = _mm256_min_ps(_mm256_max_ps(x, lo), hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi32(top, _mm256_cvtps_epi32(c)));
  }
  bool nan = _mm256_movemask_ps(unordered) != 0;
  for (; i < n; ++i) {
    nan |= v[i] != v[i];
    out[i] = index_of_number(v[i]);
  }
  return !nan;
}
bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

// index_of_number over n samples; false when one of them is NaN (the
// indices are then of no use).
bool indices_of_numbers(const float* v, int n, int* out) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (has_avx2()) return indices_of_numbers_avx2(v, n, out);
#endif
  int i = 0;
  bool nan = false;
#if defined(__SSE2__)
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  const __m128i top = _mm_set1_epi32(32767);
  __m128 unordered = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(v + i);
    unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(x, x));
    const __m128 c = _mm_min_ps(_mm_max_ps(x, lo), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi32(top, _mm_cvtps_epi32(c)));
  }
  nan = _mm_movemask_ps(unordered) != 0;
#endif
  for (; i < n; ++i) {
    nan |= v[i] != v[i];
    out[i] = index_of_number(v[i]);
  }
  return !nan;
}

inline int index_of(float v) { return v != v ? -1 : index_of_number(v); }

// Counts the samples into the full bins (and the zoomed ones with a shift);
// the peak moves only on a strictly larger count, so on ties it stays with
// the bin that got there first. In chunks: the indices first (no library
// call, no branch; NaN, which is rare, found on the way and left out in a
// second look), then the increments.
//
// A sample can move the peak only when its new count passes the peak's
// count at the chunk's start (top): the increments test just that, and only
// the few samples past it keep the chunk's largest count and the first
// sample to reach it.
template <bool zoomed>
inline void count_one_by_one(const int* index, int used, uint32_t* full, uint32_t* zoom, int shift, uint32_t top,
                             uint32_t& largest, int& first) {
#pragma GCC unroll 4
  for (int i = 0; i < used; ++i) {
    const int k = index[i];
    uint32_t c = ++full[k];
    if constexpr (zoomed) c = ++zoom[k >> shift];
    if (c > top) [[unlikely]] {
      // Without a branch: past the top, which of two bins leads is unpredictable.
      first = c > largest ? i : first;
      largest = c > largest ? c : largest;
    }
  }
}

// Many samples for few zoomed bins (a chunk at least twice as long as the
// bins): the zoomed increments go into four partial counts in turn, so runs
// of samples in one bin (a slow wave near its extremes) do not wait on each
// other's stores, and are added once per chunk. The peak is then found from
// what each bin gained: the first bin to reach the largest count any counted
// bin reached, when that count passes top. A bin reached its final count c
// at its (c - before)-th sample in the chunk.
constexpr int count_chunk = 4096;
constexpr int partial_bins = count_chunk / 2;
// Zero between chunks: the adding loop clears what it read.
alignas(64) uint32_t partial_counts[4][partial_bins];
uint32_t chunk_gain[partial_bins];

int count_zoomed_chunk(const int* index, int used, uint32_t* full, uint32_t* zoom, int shift, uint32_t top,
                       int peak) {
  const int bins = 65536 >> shift;
  auto& part = partial_counts;
  int i = 0;
  for (; i + 4 <= used; i += 4) {
    const int k0 = index[i], k1 = index[i + 1], k2 = index[i + 2], k3 = index[i + 3];
    ++full[k0];
    ++part[0][k0 >> shift];
    ++full[k1];
    ++part[1][k1 >> shift];
    ++full[k2];
    ++part[2][k2 >> shift];
    ++full[k3];
    ++part[3][k3 >> shift];
  }
  for (; i < used; ++i) {
    ++full[index[i]];
    ++part[0][index[i] >> shift];
  }
  uint32_t largest = 0;
  for (int b = 0; b < bins; ++b) {
    const uint32_t gain = part[0][b] + part[1][b] + part[2][b] + part[3][b];
    const uint32_t c = zoom[b] + gain;
    zoom[b] = c;
    chunk_gain[b] = gain;
    part[0][b] = part[1][b] = part[2][b] = part[3][b] = 0;
    largest = std::max(largest, gain ? c : 0u);
  }
  if (largest <= top) return peak;
  const uint32_t* gain = chunk_gain;
  int found = -1, more = 0;
  for (int b = 0; b < bins; ++b)
    if (zoom[b] == largest && gain[b]) {
      more += found >= 0;
      if (found < 0) found = b;
    }
  if (!more) return found;
  // A tie within the chunk: the samples say which bin got there first.
  static int need[partial_bins];
  for (int b = 0; b < bins; ++b) need[b] = zoom[b] == largest && gain[b] ? static_cast<int>(gain[b]) : -1;
  for (int j = 0; j < used; ++j) {
    const int b = index[j] >> shift;
    if (need[b] > 0 && --need[b] == 0) return b;
  }
  return found;
}

template <bool zoomed>
void count_samples(const float* values, int n, uint32_t* full, uint32_t* zoom, int shift, int& peak) {
  int index[count_chunk];
  uint32_t* counts = zoomed ? zoom : full;
  for (int start = 0; start < n; start += count_chunk) {
    const int m = std::min(count_chunk, n - start);
    const float* v = values + start;
    int used = m;
    if (!indices_of_numbers(v, m, index)) {
      used = 0;
      for (int i = 0; i < m; ++i)
        if (v[i] == v[i]) index[used++] = index_of_number(v[i]);
    }
    const uint32_t top = counts[peak];
    if constexpr (zoomed) {
      if (used >= 2 * (65536 >> shift)) {
        peak = count_zoomed_chunk(index, used, full, zoom, shift, top, peak);
        continue;
      }
    }
    uint32_t largest = top;
    int first = -1;
    count_one_by_one<zoomed>(index, used, full, zoom, shift, top, largest, first);
    if (first >= 0) peak = zoomed ? index[first] >> shift : index[first];
  }
}

uint32_t peak_count(const histogram_channel& ch, int shift) {
  return shift ? ch.bins[histogram_zoom_offset + ch.peak] : ch.bins[ch.peak];
}

void halve_all() {
  std::fprintf(stderr, "preventing histogram overflow: bins[] >>= %d\n", 1);
  for (histogram_channel& ch : histogram_channels) {
    if (!ch.enabled || !ch.bins) continue;
    for (int i = 0; i < histogram_rows_offset; ++i) ch.bins[i] >>= 1;
  }
}

float removal[65536];

void remove_leaving(histogram_channel& ch, int mapping, int n) {
  const int d = histogram_state.decay_samples;
  const int w = sample_rings.ring_write_pos;
  int m = n;
  if (histogram_state.decay_marker >= 0) {
    long long elapsed = static_cast<long long>(w) - histogram_state.decay_marker;
    if (elapsed < 0) elapsed += sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
    if (elapsed <= d) return;
    histogram_state.window_filled = 1;
    m = static_cast<int>(std::min<long long>(elapsed - d, geometry.slide_size));
  }
  m = std::clamp(m, 0, 65536);
  if (m == 0) return;
  int end = w - d;
  if (end < 0) end += sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  if (fetch_mapping(mapping, end, m, removal) != m) return;
  const int shift = shift_now();
  uint32_t* full = ch.bins;
  uint32_t* zoom = ch.bins + histogram_zoom_offset;
  for (int i = 0; i < m; ++i) {
    const int k = index_of(removal[i]);
    if (k < 0 || full[k] == 0) continue;
    --full[k];
    if (shift) {
      const int z = k >> shift;
      if (zoom[z] > 0) --zoom[z];
      if (zoom[z] > zoom[ch.peak]) ch.peak = z;
    } else if (full[k] > full[ch.peak]) {
      ch.peak = k;
    }
  }
}

}  // namespace

uint32_t histogram_limit_for(int bins) {
  if (bins >= 65536) return 0xFFFE0001u;
  int log2 = 0;
  while ((1 << log2) < bins) ++log2;
  return static_cast<uint32_t>((1ull << (log2 + 16)) - 131072ull);
}

void histogram_accumulate(const float* values, int n, int mapping, int live) {
  if (!values || n <= 0 || mapping < 0 || mapping >= histogram_mapping_count) return;
  histogram_channel& ch = histogram_channels[mapping];
  if (!ch.enabled || !ch.bins) return;
  if (live && histogram_state.decay_samples >= 0) remove_leaving(ch, mapping, n);
  const int shift = shift_now();
  uint32_t* full = ch.bins;
  uint32_t* zoom = ch.bins + histogram_zoom_offset;
  int peak = ch.peak;
  if (shift)
    count_samples<true>(values, n, full, zoom, shift, peak);
  else
    count_samples<false>(values, n, full, zoom, shift, peak);
  ch.peak = peak;
  if (peak_count(ch, shift) > halving_threshold) halve_all();
}

void histogram_alloc() {
  for (int m = 0; m < histogram_mapping_count && m < input_mapping_max; ++m) {
    histogram_channel& ch = histogram_channels[m];
    if (!input_mappings[m].enabled || !ch.enabled || ch.bins) continue;
    void* p = histogram_allocator ? histogram_allocator(histogram_buffer_words * sizeof(uint32_t))
                                  : std::calloc(histogram_buffer_words, sizeof(uint32_t));
    if (!p) {
      ch.enabled = 0;
      error("histogram buffer out of memory ERROR", "");
      continue;
    }
    std::memset(p, 0, histogram_buffer_words * sizeof(uint32_t));
    ch.bins = static_cast<uint32_t*>(p);
    ch.peak = 0;
  }
}

void histogram_clear() {
  for (int m = 0; m < histogram_mapping_count && m < input_mapping_max; ++m) {
    histogram_channel& ch = histogram_channels[m];
    if (!input_mappings[m].enabled || !ch.enabled || !ch.bins) continue;
    ch.peak = 0;
    std::memset(ch.bins, 0, histogram_rows_offset * sizeof(uint32_t));
  }
  histogram_state.decay_marker = sample_rings.ring_write_pos;
  histogram_state.window_filled = 0;
  request_histogram_refresh({.clear = true, .strips = true});
}

void histogram_set_bins(int log2_bins, int refit) {
  const int shift = 16 - std::clamp(log2_bins, 8, 16);
  histogram_window_state.bin_shift = shift;
  histogram_state.bin_count = 65536 >> shift;
  histogram_state.overflow_limit = histogram_limit_for(histogram_state.bin_count);
  uint32_t largest = 0;
  for (const histogram_channel& ch : histogram_channels)
    if (ch.enabled && ch.bins)
      for (int i = 0; i < histogram_full_bins; ++i) largest = std::max(largest, ch.bins[i]);
  const bool squeeze = largest >= histogram_state.overflow_limit;
  if (squeeze) std::fprintf(stderr, "preventing histogram overflow: bins[] >>= %d\n", shift);
  for (histogram_channel& ch : histogram_channels) {
    if (!ch.enabled || !ch.bins) continue;
    uint32_t* full = ch.bins;
    if (squeeze)
      for (int i = 0; i < histogram_full_bins; ++i) full[i] >>= shift;
    if (shift) {
      uint32_t* zoom = ch.bins + histogram_zoom_offset;
      const int count = histogram_state.bin_count;
      std::memset(zoom, 0, static_cast<std::size_t>(count) * sizeof(uint32_t));
      int peak = 0;
      for (int z = 0; z < count; ++z) {
        uint64_t sum = 0;
        for (int i = z << shift; i < (z + 1) << shift; ++i) sum += full[i];
        zoom[z] = static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
        if (zoom[z] > zoom[peak]) peak = z;
      }
      ch.peak = peak;
    } else {
      int peak = 0;
      for (int i = 1; i < histogram_full_bins; ++i)
        if (full[i] > full[peak]) peak = i;
      ch.peak = peak;
    }
  }
  if (refit)
    request_histogram_refresh(
        {.layout = true, .refit = true, .title = true, .clear = true, .amp_axis = true, .strips = true});
}

long long histogram_decay_for(int duration, double rate, int slide, long long history) {
  if (duration == 0 || history <= 0 || !(rate > 0.0)) return -1;
  // In double: a day at 192 kHz is beyond an int.
  double d = duration > 0 ? duration * rate : duration * rate / -1000.0;
  d = std::trunc(d);
  d = d - slide > 0 ? d - slide : 0.0;
  return static_cast<long long>(std::min(d, static_cast<double>(history)));
}

int histogram_entries_within(long long history, double rate) {
  if (history <= 0 || !(rate > 0.0)) return 1;  // only "off"
  double seconds = history / rate;
  if (seconds < 1.0) seconds = std::trunc(history * 1000.0 / rate) / 1000.0;
  int k = 1;
  while (k < static_cast<int>(std::size(duration_table))) {
    const int e = duration_table[k];
    const double length = e > 0 ? e : -e / 1000.0;
    if (length > seconds) break;
    ++k;
  }
  return k;
}

int histogram_update_decay(int force, int check_menu) {
  if (!histogram_window_state.shown) return 1;
  const long long history = static_cast<long long>(sample_rings.ring_fill) - 2LL * geometry.transform_size;
  if (check_menu) {
    const int allowed = histogram_entries_within(history, sample_rate);
    histogram_state.decay_entries_allowed = allowed;
    request_histogram_menus();
    int current = 0;
    for (int k = 0; k < static_cast<int>(std::size(duration_table)); ++k)
      if (duration_table[k] == histogram_window_state.histogram_decay) current = k;
    if (current >= allowed) {
      histogram_window_state.histogram_decay = duration_table[allowed - 1];
      request_histogram_menus();
      histogram_update_decay(force, 0);
      return 1;
    }
  }
  const long long d = histogram_decay_for(histogram_window_state.histogram_decay, sample_rate, geometry.slide_size,
                                          history);
  if (d < 0) {
    const bool changed = histogram_state.decay_samples != -1;
    histogram_state.decay_samples = -1;
    if (changed && force) histogram_clear();
    return 1;
  }
  const int samples = static_cast<int>(std::min<long long>(d, INT32_MAX));
  if (samples == histogram_state.decay_samples && !force) return 1;
  histogram_state.decay_samples = samples;
  histogram_clear();
  return 0;
}

int histogram_paste_range(int end, int length) {
  if (length <= 0) return 1;
  int shown = 0;
  for (int m = 0; m < histogram_mapping_count && m < input_mapping_max; ++m)
    if (input_mappings[m].enabled && histogram_channels[m].enabled) ++shown;
  const bool progress = static_cast<long long>(length) * shown > 500000;
  if (progress) engine_hooks.progress_open("paste histogram");
  engine_hooks.busy_cursor(1);
  const long long per_update = engine_hooks.progress_set_total(length, 100);
  long long next = per_update;
  int stopped = 0;
  for (int done = 0; done < length;) {
    const int block = std::min(65536, length - done);
    const int block_end = end - length + done + block;
    fetch_all_channels(block_end, block, {.prime = true});
    for (int m = 0; m < histogram_mapping_count && m < input_mapping_max; ++m) {
      if (!input_mappings[m].enabled || !histogram_channels[m].enabled) continue;
      const float* samples = fetched_window(m, 0);
      if (samples) histogram_accumulate(samples, block, m, 0);
    }
    done += block;
    if (progress && per_update > 0 && done >= next) {
      next += per_update;
      if (!engine_hooks.progress_update(done)) {
        stopped = 1;
        break;
      }
    }
  }
  request_histogram_draw();
  engine_hooks.busy_cursor(0);
  if (progress) engine_hooks.progress_close();
  return !stopped;
}

histogram_view_request_record histogram_view_request;

void request_histogram_refresh(histogram_update u) {
  histogram_view_request_record& r = histogram_view_request;
  r.update = 1;
  r.layout |= u.layout;
  r.refit |= u.refit;
  r.title |= u.title;
  r.clear |= u.clear;
  r.amp_axis |= u.amp_axis;
  r.strips |= u.strips;
  mark_changed(view_state::histogram_data);
}

void request_histogram_menus() {
  histogram_view_request.menus = 1;
  mark_changed(view_state::histogram_data);
}

void request_histogram_draw() {
  histogram_view_request.draw = 1;
  mark_changed(view_state::histogram_data);
}

void histogram_mapping_changed() {
  if (histogram_window_state.shown && histogram_window_state.histogram_decay > 0) histogram_clear();
}
void histogram_new_data() {
  if (histogram_state.window_filled) histogram_state.decay_marker = -1;
  request_histogram_draw();
}

void histogram_strip_layout(int height, int k, int* first, int* last) {
  int r = std::max(height, 0);
  int row = 0;
  for (int i = 0; i < k; ++i) {
    const int left = k - i;
    const int d = std::min((r - left + 1) / left, height);
    first[i] = row;
    last[i] = row + d - 1;
    row += d + 2;
    r -= d + 2;
  }
}

char* histogram_level_text(int column, char* out) {
  int sample = 0;
  char sign = '+';
  const float level = histogram_bin_to_level(column - 1, &sample, &sign);
  std::snprintf(out, 32, "%c%05.2f dBm", sign, static_cast<double>(level));
  return out;
}

char* histogram_bins_text(int column, char* out) {
  int sample = 0;
  histogram_bin_to_level(column - 1, &sample, nullptr);
  const int shift = shift_now();
  if (shift)
    std::snprintf(out, 32, "0x%04x..0x%04x ", static_cast<unsigned>(((1 << shift) + sample - 1) & 0xFFFF),
                  static_cast<unsigned>(sample & 0xFFFF));
  else
    std::snprintf(out, 32, "0x%04x ", static_cast<unsigned>(sample & 0xFFFF));
  return out;
}
