// The record devices' reads: a device's toolkit input handler reads the
// fragments it reports ready, splits them by channel and pushes them into
// the input channels (engine/input_readers.h); short reads and the start-up
// surge are handled here.
#pragma once

#include <cstdint>

// Record device index has data (its toolkit input handler).
void read_audio_device(int index);
// A read of `got` bytes where `wanted` were due: counted, and after 16 in a
// row an error and Pause.
void record_read_error(int device, long got, long wanted);
// 1 when the first read found a backlog of fragments (dropped).
int record_startup_surge(int device, int fd, int fragments_ready);
// The fragments record device i has delivered since it started: read, or
// thrown away by the first-read rule.
int64_t record_fragments_counted(int device);
// A moment device i was found with fragments, or started (counted 0): kept
// for the rate monitor.
void note_fragment_find(int device);
// What device i has delivered since it started, in fragments: counted,
// waiting in the device, and the part of the next one under way.
double record_fragments_arrived(int device);
// 1 while device i's buffer is full: it may be losing fragments that no
// count will see, and its reader counts a potential drop.
int record_device_full(int device);
