/*
 * Reads 16-bit samples out of the input channels' rings and runs them through each mapping's
 * operation into float windows, for the transforms and for the waveform display. read_ring_block
 * turns an end position and a count into one or two clamped copies; whatever lies before the data,
 * outside the ring or past the published end is left as zeros. fetch_mapping reads one mapping
 * with a fresh operator context. fetch_all_channels stages every enabled channel once, then runs
 * each enabled mapping with its persistent context and primes it only when asked.
 * fetch_waveform_columns turns these fetches, or samples taken at a stride from the ring, into
 * per-column minima and maxima.
 */
#include "engine/sample_fetch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/options.h"
#include "core/display_settings.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "engine/mapping_buffer.h"

// Nonzero: every fetch reads hilbert_lookahead_samples past its end. ring_block_published and the
// waveform's published columns also wait for those samples.
int fetch_hilbert_lookahead = 0;
history_view_state history_view;
row_request_tables row_requests;
display_pacing_state display_pacing;

namespace {

// Staging areas of the fetches: per input channel for fetch_all_channels, a
// private pair for fetch_mapping, and the mappings' two sample windows.
// Allocated on first use (about 2.2 MB per channel in use).
struct fetch_buffers {
  int16_t* channel_staging[input_channel_max] = {};
  int16_t* local_x = nullptr;
  int16_t* local_y = nullptr;
  float* windows[input_mapping_max][2] = {};
};
fetch_buffers buffers;

// Allocates a zero-filled array on first use and keeps it. On allocation failure it returns null
// and tries again on the next call, so every caller checks for null.
template <typename T>
T* area(T*& p, int count) {
  if (p == nullptr) p = new (std::nothrow) T[count]();
  return p;
}

int debug_on() { return settings_resources.debug ? 1 : 0; }

// Worked example: start -3 and count 10 skip 3, then copy ring[0..7) into dest+3. The caller
// passes the readable limit as ring_size, so unpublished samples are never copied.
void copy_piece(const int16_t* ring, int ring_size, int start, int count, int16_t* dest) {
  // Clamped to the ring: what lies outside stays zero.
  if (count <= 0) return;
  int skip = 0;
  if (start < 0) {
    skip = -start;
    start = 0;
  }
  int end = start + (count - skip);
  if (end > ring_size) end = ring_size;
  if (end > start) std::memcpy(dest + skip, ring + start, static_cast<size_t>(end - start) * 2);
}

}  // namespace

// end is exclusive and n counts the samples before it. wrap_end is where the valid data ends; 0
// means the whole ring.
void read_ring_block(const int16_t* ring, int ring_size, int wrap_end, int end, int n,
                     int16_t* dest, int readable_end) {
  if (ring == nullptr || dest == nullptr || n <= 0 || ring_size <= 0) return;
  // Indexes at or past readable_end are read as zeros: the pieces are
  // clamped to it as to the ring.
  const int limit = std::clamp(readable_end, 0, ring_size);
  // The block is zeroed first because every path below may copy less than n samples.
  std::memset(dest, 0, static_cast<size_t>(n) * 2);
  // A wrap_end outside the ring is treated as 0, so the whole ring counts as data.
  if (wrap_end < 0 || wrap_end > ring_size) wrap_end = 0;
  const int wrap_length = wrap_end != 0 ? wrap_end : ring_size;
  if (end > ring_size) end = ring_size;
  // A block longer than the valid data cannot be more than the data.
  if (n > wrap_length) {
    // The surplus stays at the front of dest as zeros, so the newest samples keep their place at
    // the block's end.
    const int extra = n - wrap_length;
    dest += extra;
    n = wrap_length;
  }
  const long long s = static_cast<long long>(end) - n;
  // Worked example: wrap_length 1000, end 10 and n 30 give s = -20. That copies ring[980..1000)
  // and then ring[0..10).
  if (s < 0) {
    // Folded: the older piece ends at the wrap, the newer starts at 0.
    if (end < 0) end = 0;
    const int first = n - end;
    const long long first_start = s + wrap_length;
    if ((first_start < 0 || first > n) && debug_on())
      std::fprintf(stderr, "DANGER WARNING! podd d=%d wi=%d n=%d b=%d i=%d\n", -1, end, n, first,
                   static_cast<int>(first_start));
    copy_piece(ring, limit, static_cast<int>(first_start), first, dest);
    copy_piece(ring, limit, 0, end, dest + first);
    return;
  }
  const int start = static_cast<int>(s);
  // end lies past the valid data. Worked example: wrap_end 900, end 950 and n 100 copy
  // ring[850..900), then 50 samples from 0.
  if (wrap_end != 0 && end > wrap_end) {
    const int first = start < wrap_end ? wrap_end - start : 0;
    if (first > 0) copy_piece(ring, limit, start, first, dest);
    copy_piece(ring, limit, 0, n - first, dest + first);
    return;
  }
  copy_piece(ring, limit, start, n, dest);
}

// Channels that are out of range or have no ring leave dest untouched, not zeroed.
void read_ring_samples(int channel, int end, int n, int16_t* dest) {
  if (channel < 0 || channel >= input_channel_max) return;
  const int16_t* ring = input_channels[channel].ring;
  if (ring == nullptr) return;
  read_ring_block(ring, sample_rings.ring_size, sample_rings.ring_wrap_end, end, n, dest, ring_published_end());
}

// ring_all_published means the whole ring is readable, so any block passes.
bool ring_block_published(int end) {
  const int published = ring_published_end();
  if (published == ring_all_published) return true;
  // A block ending before the ring's start is folded to its end, which a
  // load has not reached.
  const long long last = static_cast<long long>(end) + (fetch_hilbert_lookahead ? hilbert_lookahead_samples : 0);
  return end >= 0 && last <= published;
}

namespace {

// End position and count with the look-ahead; a negative end is folded.
void fetch_span(int end, int n, int* e, int* count) {
  *e = end;
  *count = n;
  if (fetch_hilbert_lookahead) {
    *e += hilbert_lookahead_samples;
    *count += hilbert_lookahead_samples;
  }
  // Worked example: with a wrap length of 1000, an end of -30 becomes 970. An end still negative
  // after the fold is clamped to 0.
  if (*e < 0) {
    const int wrap = sample_rings.ring_wrap_end != 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
    *e += wrap;
    if (*e < 0) *e = 0;
  }
}

bool channel_ok(int c) { return c >= 0 && c < input_channel_max && input_channels[c].ring != nullptr; }

}  // namespace

// Uses one private staging pair shared by every call, so calls must not overlap.
int fetch_mapping(int m, int end, int n, float* dest) {
  int16_t* x = area(buffers.local_x, staging_samples);
  int16_t* y = area(buffers.local_y, staging_samples);
  return fetch_mapping_staged(m, end, n, dest, x, y);
}

// Returns n on success and 0 when the mapping, its x channel, its operation or the staging buffers
// are unusable. The read covers the look-ahead, but the operation is primed and run for n samples
// only.
int fetch_mapping_staged(int m, int end, int n, float* dest, int16_t* x, int16_t* y) {
  if (m < 0 || m >= input_mapping_max || dest == nullptr || n <= 0 || n > fetch_max_samples) return 0;
  if (x == nullptr || y == nullptr) return 0;
  const input_mapping& map = input_mappings[m];
  if (!map.enabled || !channel_ok(map.x_channel)) return 0;
  operator_function op = operator_for(map.operation);
  if (op == nullptr) return 0;
  int e = 0, count = 0;
  fetch_span(end, n, &e, &count);
  read_ring_samples(map.x_channel, e, count, x);
  // A fresh context on each call keeps this fetch from advancing the running state in
  // mapping_contexts that fetch_all_channels uses.
  operator_context context;
  reset_operator_context(context);
  prime_operator(map.operation, map.x_channel, end, n, context);
  context.x = x;
  if (map.takes_y && channel_ok(map.y_channel)) {
    // Same channel: the x staging serves as y, so the ring is not read twice.
    if (map.y_channel == map.x_channel) {
      context.y = x;
    } else {
      read_ring_samples(map.y_channel, e, count, y);
      context.y = y;
    }
  } else {
    context.y = x;  // operations without y never read it
  }
  op(context, n, dest);
  return n;
}

namespace {

// The mapping's first or second sample window when it has its buffer and the
// block fits before the buffer's end; else a window of this module.
float* mapping_window(int m, int second, int n) {
  const input_mapping& map = input_mappings[m];
  float* w = second ? map.second_window : map.first_window;
  if (w != nullptr && map.analysis_buffer != nullptr && w >= map.analysis_buffer &&
      w + n <= map.analysis_buffer + mapping_buffer_floats)
    return w;
  return area(buffers.windows[m][second ? 1 : 0], fetch_max_samples);
}

}  // namespace

// Every channel is staged first, so mappings that share a channel read it once.
void fetch_all_channels(int end, int n, fetch_options o) {
  if (n <= 0 || n > fetch_max_samples) return;
  int e = 0, count = 0;
  fetch_span(end, n, &e, &count);
  for (int c = 0; c < input_channel_max; ++c) {
    if (!input_channels[c].enabled || input_channels[c].ring == nullptr) continue;
    int16_t* staging = area(buffers.channel_staging[c], staging_samples);
    if (staging != nullptr) read_ring_samples(c, e, count, staging);
  }
  for (int m = 0; m < input_mapping_max; ++m) {
    input_mapping& map = input_mappings[m];
    if (!map.enabled || !channel_ok(map.x_channel)) continue;
    int16_t* x = buffers.channel_staging[map.x_channel];
    float* out = mapping_window(m, o.second_window ? 1 : 0, n);
    // An operator set in mapping_operators takes precedence over the one chosen by the operation
    // number.
    operator_function op = mapping_operators[m] != nullptr ? mapping_operators[m] : operator_for(map.operation);
    if (x == nullptr || out == nullptr || op == nullptr) continue;
    operator_context& context = mapping_contexts[m];
    // Without prime the context carries on from the previous call. Successive chunks rely on this
    // to continue one span.
    if (o.prime) prime_operator(map.operation, map.x_channel, end, n, context);
    context.x = x;
    context.y = x;
    if (map.takes_y) {
      if (channel_ok(map.y_channel) && buffers.channel_staging[map.y_channel] != nullptr)
        context.y = buffers.channel_staging[map.y_channel];
    } else if (o.second_input && map.second_input && channel_ok(map.second_channel) &&
               buffers.channel_staging[map.second_channel] != nullptr) {
      // Transforms of two inputs read the second one as plain floats.
      const int16_t* y = buffers.channel_staging[map.second_channel];
      context.y = y;
      // The second input is also copied as floats into the analysis buffer at
      // mapping_second_input_offset.
      if (map.analysis_buffer != nullptr)
        for (int i = 0; i < n; ++i) map.analysis_buffer[mapping_second_input_offset + i] = y[i];
    }
    op(context, n, out);
  }
}

const float* fetched_window(int m, int second_window) {
  if (m < 0 || m >= input_mapping_max) return nullptr;
  const input_mapping& map = input_mappings[m];
  float* w = second_window ? map.second_window : map.first_window;
  // Unlike mapping_window, this does not check that the block fits. It may return null if the
  // module window was never allocated.
  if (w != nullptr && map.analysis_buffer != nullptr) return w;
  return buffers.windows[m][second_window ? 1 : 0];
}

// ---- waveform data ----

namespace {

// Allocated on the first waveform fetch and kept afterwards. decimated holds, per channel, the
// current chunk's samples taken every j positions.
struct waveform_fetch_state {
  float minima[input_mapping_max][waveform_fetch_columns];
  float maxima[input_mapping_max][waveform_fetch_columns];
  int columns = 0;
  int published_columns = 0;  // the first columns, whose samples have all come
  int16_t decimated[input_channel_max][fetch_max_samples];
  float values[fetch_max_samples];
};
waveform_fetch_state* wave = nullptr;
// The published end as the current waveform fetch read it.
int published_end_now = ring_all_published;

// The ring sample at position q, folded into the valid data.
int16_t ring_sample(int c, long long q) {
  // Worked example: with wrap 1000, q = -5 reads ring[995] and q = 1003 reads ring[3].
  const int wrap = sample_rings.ring_wrap_end != 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  if (wrap <= 0) return 0;
  q %= wrap;
  if (q < 0) q += wrap;
  // Samples not published yet may be being written.
  if (q >= published_end_now) return 0;
  return input_channels[c].ring[q];
}

// Each column has k consecutive values in v. Column col goes to index first_column + col, and
// indexes outside the arrays are skipped. k is at least 1, because j never exceeds timebase.
void column_extremes(int m, const float* v, int first_column, int columns, int k) {
  for (int col = 0; col < columns; ++col) {
    const int at = first_column + col;
    if (at < 0 || at >= waveform_fetch_columns) continue;
    float lo = v[col * k], hi = lo;
    for (int i = 1; i < k; ++i) {
      const float x = v[col * k + i];
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
    }
    wave->minima[m][at] = lo;
    wave->maxima[m][at] = hi;
  }
}

// Each shown waveform mapping also needs m below waveform_fetch_mappings and its flag in
// request.shown.
bool mapping_shown_in_waveform(const waveform_fetch& request, int m) {
  return input_mappings[m].enabled && channel_ok(input_mappings[m].x_channel) && m < waveform_fetch_mappings &&
         request.shown[m];
}

}  // namespace

void fetch_waveform_columns(int end, int timebase, const waveform_fetch& request) {
  // An end of -1 means there is nothing to fetch.
  if (end == -1 || timebase <= 0) return;
  if (wave == nullptr) wave = new (std::nothrow) waveform_fetch_state();
  if (wave == nullptr) return;
  published_end_now = ring_published_end();
  const int width = std::clamp(request.width, 1, waveform_fetch_columns);
  // The stride j is capped at timebase. It is raised when a column would need more than
  // fetch_max_samples samples.
  int j = request.point_stride > 0 ? request.point_stride : 1;
  if (j > timebase) j = timebase;
  if (timebase / j > fetch_max_samples) j = (timebase + fetch_max_samples - 1) / fetch_max_samples;
  // Worked example: timebase 3000 and stride 4 give k = 750. A stride of 1 keeps all 3000 samples.
  const int k = j == 1 ? timebase : timebase / j;  // used samples per column
  // chunk is the number of columns per pass, so chunk * k never exceeds the window size. Worked
  // example: width 800 is handled in passes of chunk columns until all 800 are done.
  int chunk = static_cast<int>(static_cast<long long>(fetch_max_samples) / k);
  if (chunk < 1) chunk = 1;
  // The span covers width columns of timebase samples each, ending at end.
  const long long start = static_cast<long long>(end) - static_cast<long long>(timebase) * width;
  for (int first = 0; first < width; first += chunk) {
    const int columns = std::min(chunk, width - first);
    const long long span_start = start + static_cast<long long>(first) * timebase;
    const int used = columns * k;
    if (j == 1) {
      // With every sample used, the regular fetch runs into the second windows. It primes only on
      // the first chunk, so operators run on across chunks.
      fetch_all_channels(static_cast<int>(span_start + used), used, {.prime = first == 0, .second_window = true});
      for (int m = 0; m < input_mapping_max; ++m)
        if (mapping_shown_in_waveform(request, m))
          if (const float* v = mapping_window(m, 1, used)) column_extremes(m, v, first, columns, k);
      continue;
    }
    for (int c = 0; c < input_channel_max; ++c) {
      if (!input_channels[c].enabled || input_channels[c].ring == nullptr) continue;
      for (int i = 0; i < used; ++i) wave->decimated[c][i] = ring_sample(c, span_start + static_cast<long long>(i) * j);
    }
    for (int m = 0; m < input_mapping_max; ++m) {
      if (!mapping_shown_in_waveform(request, m)) continue;
      const input_mapping& map = input_mappings[m];
      const int x = map.x_channel;
      float* v = wave->values;
      // Raw samples, taken every j positions, are used as they are.
      if (map.operation == 0 || map.operation == operation_hilbert) {
        for (int i = 0; i < used; ++i) v[i] = wave->decimated[x][i];
      } else if (map.operation == 10 || map.operation == 11) {
        // The backward difference at each used sample, unscaled.
        for (int i = 0; i < used; ++i) {
          // The difference is taken between adjacent ring samples, not decimated neighbours, so it
          // ignores the stride.
          const long long q = span_start + static_cast<long long>(i) * j;
          v[i] = static_cast<float>(ring_sample(x, q - 1) - ring_sample(x, q));
        }
      } else {
        operator_function op = mapping_operators[m] != nullptr ? mapping_operators[m] : operator_for(map.operation);
        if (op == nullptr) continue;
        operator_context& context = mapping_contexts[m];
        // Primed once per call, at the first chunk. Later chunks continue from the same context.
        if (first == 0) prime_operator(map.operation, x, static_cast<int>(span_start + used), used, context);
        context.x = wave->decimated[x];
        context.y = map.takes_y && channel_ok(map.y_channel) ? wave->decimated[map.y_channel] : context.x;
        op(context, used, v);
      }
      column_extremes(m, v, first, columns, k);
    }
  }
  wave->columns = width;
  // Columns end in time order: those whose samples have come are the first.
  int published = width;
  // Worked example: start 1000, timebase 100, published end 1350 and no look-ahead give room 350,
  // which means 3 published columns. A room below one timebase gives 0.
  if (published_end_now != ring_all_published) {
    const long long lookahead = fetch_hilbert_lookahead ? hilbert_lookahead_samples : 0;
    const long long room = static_cast<long long>(published_end_now) - lookahead - start;
    published = room < timebase ? 0 : static_cast<int>(std::min<long long>(width, room / timebase));
  }
  wave->published_columns = published;
  // Restored so that ring_sample outside a fetch is not held to an old published end.
  published_end_now = ring_all_published;
}

int waveform_published_columns() { return wave != nullptr ? wave->published_columns : 0; }

// The returned pointers point into the kept state and are overwritten by the next fetch. The
// return value is the column count of the last fetch.
int waveform_extremes(int m, const float** minima, const float** maxima) {
  if (wave == nullptr || m < 0 || m >= input_mapping_max) return 0;
  *minima = wave->minima[m];
  *maxima = wave->maxima[m];
  return wave->columns;
}

// ---- pacing ----

int display_update_due() {
  // An update is due once lines_pending reaches jump_step, or while finishing with any line
  // pending.
  if (display_pacing.lines_pending < geometry.jump_step &&
      !(display_pacing.finishing && display_pacing.lines_pending > 0))
    return 0;
  // In root window mode a due update is never held back. Otherwise it waits until
  // markers_in_flight is no more than spectro.xslip.
  if (root_window_mode) return 1;
  return display_pacing.markers_in_flight <= spectro.xslip;
}
