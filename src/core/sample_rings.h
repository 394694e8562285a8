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
