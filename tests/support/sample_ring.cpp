/*
 * Fills a ring buffer from a per-index sample function and points the engine's shared globals at
 * it. Ring size and fill cover the whole buffer, the write position is 1000 samples before the
 * end, channel 0 reads this buffer, and mapping 0 reads channel 0.
 */
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "support/sample_ring.h"

#include <cmath>
#include <numbers>

#include "engine/input_mapping.h"

namespace testkit {

signal_ring::signal_ring(int size, const std::function<int16_t(int)>& sample)
    : samples_(static_cast<std::size_t>(size)) {
  for (int i = 0; i < size; ++i) samples_[static_cast<std::size_t>(i)] = sample(i);
  input_mapping_init();
  sample_rings.ring_size = size;
  sample_rings.ring_fill = size;
  sample_rings.ring_write_pos = size - 1000;
  // Channel 0 borrows samples_ without a copy, so the pointer is valid only while this object
  // lives.
  input_channels[0].ring = samples_.data();
  input_channels[0].enabled = 1;
  input_mappings[0].enabled = 1;
  input_mappings[0].x_channel = 0;
}

sawtooth_ring::sawtooth_ring(int size)
    : signal_ring(size, [](int i) { return static_cast<int16_t>((i * 37) % 20000 - 10000); }) {}

tone_ring::tone_ring(double hz, double rate, double peak, int size)
    : signal_ring(size, [=](int i) {
        return static_cast<int16_t>(std::lround(peak * std::sin(2.0 * std::numbers::pi * hz * i / rate)));
      }) {}

}  // namespace testkit
