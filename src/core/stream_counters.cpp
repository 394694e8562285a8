#include "core/stream_counters.h"

stream_counter_set stream_counters;

namespace {

void add(stream_counter_row* rows, int row, int n, int pending) {
  if (row < 0 || row >= stream_counter_rows) return;
  stream_counter_row& r = rows[row];
  r.count.fetch_add(n, std::memory_order_relaxed);
  int seen = r.most_pending.load(std::memory_order_relaxed);
  while (pending > seen && !r.most_pending.compare_exchange_weak(seen, pending, std::memory_order_relaxed)) {
  }
}

}  // namespace

void stats_add_input_fragment(int row, int n, int pending) { add(stream_counters.input, row, n, pending); }

void stats_add_output_fragment(int row, int n, int pending) { add(stream_counters.output, row, n, pending); }

void reset_stream_counters() {
  for (int i = 0; i < stream_counter_rows; ++i) {
    for (stream_counter_row* r : {&stream_counters.input[i], &stream_counters.output[i]}) {
      r->count.store(0, std::memory_order_relaxed);
      r->most_pending.store(0, std::memory_order_relaxed);
    }
  }
}
