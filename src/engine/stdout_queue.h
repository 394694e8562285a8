// Standard output's queue. Every sample copied to standard output (the live
// copy, play, the tone generator, a paste) goes through one bounded queue,
// written when the descriptor takes it: a reader that stops reading fills
// the queue instead of holding the program in a write. The live copy then
// pauses its intake (counted as a stall) until the reader takes more; at
// quit the program says how many samples never reached the reader.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>



// Room for the largest slide of every input channel (65536 frames x 17
// channels x 2 bytes) and more.
inline constexpr std::size_t stdout_queue_capacity = std::size_t{4} << 20;

struct stdout_queue_state {
  long long bytes_queued = 0;
  long long bytes_written = 0;  // taken by the reader (a pipe's unread rest excluded once it failed)
  long long bytes_lost = 0;     // given to the queue or meant for it, never delivered
  long long stalls = 0;      // times the live intake paused on a full queue
  bool intake_paused = false;
  bool failed = false;       // a write failed (reader gone): nothing more is written
  int error = 0;             // its errno
  bool watching = false;     // the writable watch is installed
};
extern stdout_queue_state stdout_queue;

// The queue emptied and every flag cleared; the descriptor is stdout_stream.fd.
void reset_stdout_queue();
std::size_t stdout_queue_free();
std::size_t stdout_queue_pending();
// Appends all bytes or none (false: no room, or standard output failed) and
// writes at once what the descriptor takes; what stays is written from the
// writable watch.
bool stdout_queue_put(const void* data, std::size_t bytes);

enum class stdout_put : unsigned char { queued, gave_up, failed };
// The same, but while the queue has no room, waits for the reader (15 ms at
// a time) with the interface running; gives up on a run mode change, the
// progress bar's Stop or a quit request (the bytes count as lost).
stdout_put stdout_queue_put_waiting(const void* data, std::size_t bytes);

// Writes what the descriptor takes now; called by the writable watch. Once
// the queue has room for the intake again, the live loop is resumed.
void stdout_queue_writable();

// The live loop found no room for a slide: intake pauses (one stall per
// pause) until the queue drains to half.
void stdout_queue_intake_blocked();

// Samples (16-bit values) meant for standard output that did not reach it:
// the lost ones and those still queued.
long long stdout_queue_undelivered_samples();
// At quit: writes the rest while the reader takes it (giving up after
// idle_ms without progress, or after limit_ms in all, so that a slow reader
// cannot hold the quit) and returns the samples never delivered,
// `backlog` (samples held back by a paused intake) included; prints
// "ERROR, N samples were not delivered to standard output." when any.
long long finish_stdout_queue(int idle_ms, int limit_ms, long long backlog);
