// The raw input channels: two per record device, then standard input or
// JACK, and the tone generator as an analysis input. Main thread only;
// the readers fill the FIFOs.
#pragma once

#include <cstdint>

#include "dsp/fifo.h"

inline constexpr int input_channel_max = 17;  // two per record device, then stdin/JACK
inline constexpr int channel_staging_bytes = 131148;  // 32,787 floats
inline constexpr int channel_float_fifo_capacity = 81920;
inline constexpr int channel_short_fifo_capacity = 262144;
inline constexpr int channel_device_buffer_bytes =
    channel_staging_bytes + channel_float_fifo_capacity * 4 + channel_short_fifo_capacity * 2;
static_assert(channel_device_buffer_bytes == 983116);

struct input_channel {
  int enabled = 0;   // 1 when the channel feeds the analysis
  int source = -1;   // decimation link set by the routing
  int16_t* ring = nullptr;            // ring_size samples
  int16_t* current_sample = nullptr;  // the reader's position
  float_fifo float_fifo_in;
  short_fifo short_fifo_in;
  unsigned char* device_buffer = nullptr;  // staging, float FIFO, short FIFO; none until used
};

extern input_channel input_channels[input_channel_max];
// The tone generator as an analysis input ("-devtone") feeds this channel.
extern int tone_input_on;
extern int tone_input_channel;
