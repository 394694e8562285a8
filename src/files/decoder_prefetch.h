// Reading a decoder's output ahead: while the loader sizes the history and
// the rings for a file decoded by an external program, a thread drains the
// decoder's pipe into memory so the decoder never waits on a full pipe. The
// first read of the samples stops it and takes what it gathered before
// reading the pipe itself.
#pragma once

#include "files/audio_file.h"

// Starts reading the opened decoder pipe ahead, at most limit bytes. Does
// nothing for anything but a decoder's pipe read as one stream of samples
// (or when no thread or memory can be had).
void start_decoder_prefetch(audio_file& file, long long limit);
// Reads like read_full_bytes: the gathered bytes first, then the pipe.
// The first call stops the thread.
long long read_prefetched(audio_file& file, void* buffer, long long count);
// Stops the thread and frees what it gathered (closing the file does this).
void end_decoder_prefetch(audio_file& file);
// Stops the thread (as the first read does): the bytes it gathered that
// are still to be read.
long long stop_decoder_prefetch(audio_file& file);
// Stops the thread as stop_decoder_prefetch does; *ended tells whether the
// pipe reached its end while it read.
long long prefetched_bytes_left(audio_file& file, bool* ended);
