// The state shared by the sample rings of all input channels. Written by
// the buffer code, the file loader and the live loop; read by all.
#pragma once

struct sample_ring_state {
  int input_channel_count = 0;
  int ring_size = 0;       // samples per ring
  int ring_fill = 0;       // samples covered by the history
  int ring_write_pos = 0;  // index of the newest sample, one for all rings
  int ring_wrap_end = 0;   // where the rings last wrapped, 0 before the first wrap
  int load_padding = 0;
  int load_fft_size = 0;
  // Zeros that completed a finished stream's last slide, just behind the
  // write position: analysed, but not samples read.
  int stream_padding = 0;
};
extern sample_ring_state sample_rings;

// While a file is decoded (on a thread of its own for the larger files and
// every decoder pipe), the samples reach the rings block by block: the ring
// index below which they are all written. The decoder publishes each block
// with a release store once it is converted; every reader, on any thread,
// loads it with acquire and reads no sample at or past it, where the
// decoder may be writing. With no load running every index is readable.
inline constexpr int ring_all_published = 0x7fffffff;
// The end only moves forwards while a load runs (a smaller end is ignored).
void publish_ring_samples(long long end);
// A load starts: only the indexes below end are readable from now on.
void hold_ring_samples(int end);
// The load is over: every index is readable again.
void release_ring_samples();
int ring_published_end();
