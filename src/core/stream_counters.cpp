/*
 * Keeps per-row counts of fragments and the largest pending backlog seen, updated atomically from
 * more than one thread, and estimates from those counts how many fragments a device has delivered
 * and how old the newest one is.
 */
#include "core/stream_counters.h"

#include <algorithm>

stream_counter_set stream_counters;

namespace {

void add(stream_counter_row* rows, int row, int n, int pending) {
  if (row < 0 || row >= stream_counter_rows) return;
  stream_counter_row& r = rows[row];
  r.count.fetch_add(n, std::memory_order_relaxed);
  int seen = r.most_pending.load(std::memory_order_relaxed);
  // The compare-exchange keeps the maximum: on failure seen is reloaded, and the loop ends once
  // pending is no longer above it.
  while (pending > seen && !r.most_pending.compare_exchange_weak(seen, pending, std::memory_order_relaxed)) {
  }
}

}  // namespace

void stats_add_input_fragment(int row, int n, int pending) { add(stream_counters.input, row, n, pending); }

void stats_add_output_fragment(int row, int n, int pending) { add(stream_counters.output, row, n, pending); }

double newest_fragment_age(const fragment_find_age* finds, int n, int64_t counted, double fragment_seconds) {
  double age = -1.0;
  // A find 0.05 s ago at 10 fragments, with 12 now counted and 0.02 s fragments, gives 0.05 - 2 ×
  // 0.02 = 0.01 s; finds after counted are skipped.
  for (int j = 0; j < n; ++j)
    if (finds[j].counted <= counted)
      age = std::max(age, finds[j].seconds - static_cast<double>(counted - finds[j].counted) * fragment_seconds);
  return age;
}

double fragments_arrived(int64_t counted, int waiting, double seconds_since_newest, double fragment_seconds) {
  double under_way = 0.0;
  // Counted 100, waiting 2, 0.05 s since the newest, 0.02 s fragments: 2.5 - 2 = 0.5, so 102.5.
  if (fragment_seconds > 0.0 && seconds_since_newest > 0.0)
    under_way = std::clamp(seconds_since_newest / fragment_seconds - waiting, 0.0, 1.0);
  return static_cast<double>(counted) + waiting + under_way;
}

void reset_stream_counters() {
  for (int i = 0; i < stream_counter_rows; ++i) {
    for (stream_counter_row* r : {&stream_counters.input[i], &stream_counters.output[i]}) {
      r->count.store(0, std::memory_order_relaxed);
      r->most_pending.store(0, std::memory_order_relaxed);
    }
  }
}
