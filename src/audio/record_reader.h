// The record devices' reads: a device's toolkit input handler reads the
// fragments it reports ready, splits them by channel and pushes them into
// the input channels (engine/input_readers.h); short reads and the start-up
// surge are handled here.
#pragma once

// Record device index has data (its toolkit input handler).
void read_audio_device(int index);
// A read of `got` bytes where `wanted` were due: counted, and after 16 in a
// row an error and Pause.
void record_read_error(int device, long got, long wanted);
// 1 when the first read found a backlog of fragments (dropped).
int record_startup_surge(int device, int fd, int fragments_ready);
