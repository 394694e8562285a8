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

// Fragments a device has delivered: the counted ones, those waiting in the
// device, and the part of the next one under way, from the time since the
// newest counted one arrived (the waiting ones took their share of it), at
// most a whole fragment.
double fragments_arrived(int64_t counted, int waiting, double seconds_since_newest, double fragment_seconds);
// A moment a reader found fragments: seconds ago, and the fragments
// counted then.
struct fragment_find_age {
  double seconds;
  int64_t counted;
};
// Seconds since the newest of `counted` fragments arrived: a reader finds
// fragments late, never early, so the find least late says it best, each
// carried on to the newest at one fragment time per fragment. -1 without
// a find.
double newest_fragment_age(const fragment_find_age* finds, int n, int64_t counted, double fragment_seconds);
