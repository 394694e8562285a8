// What every audio path moves, counted per stream row for the rate monitor:
// fragments of the record and play devices, frames of standard input,
// periods of JACK. The JACK process thread and the main thread add at the
// same time, so each count is atomic (relaxed: only the totals matter).
// No X: the engine's readers and the audio code count here.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int stream_counter_rows = 8;
// The row JACK's periods are counted in (shared with the first device).
inline constexpr int jack_stream_row = 0;

struct stream_counter_row {
  std::atomic<int64_t> count{0};
  std::atomic<int> most_pending{0};  // since the stats window last showed it
};

struct stream_counter_set {
  stream_counter_row input[stream_counter_rows];   // row 0 also standard input and JACK input
  stream_counter_row output[stream_counter_rows];  // row 0 also JACK output
};
extern stream_counter_set stream_counters;

// count += n; most pending = max(most pending, pending). Rows outside 0..7
// are ignored.
void stats_add_input_fragment(int row, int n, int pending);
void stats_add_output_fragment(int row, int n, int pending);
// Every count and most-pending to 0 (a new session).
void reset_stream_counters();
