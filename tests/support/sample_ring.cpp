#include "support/sample_ring.h"

#include "core/state.h"
#include "engine/input_mapping.h"

namespace testkit {

sawtooth_ring::sawtooth_ring(int size) : samples_(static_cast<std::size_t>(size)) {
  for (int i = 0; i < size; ++i) samples_[static_cast<std::size_t>(i)] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  input_mapping_init();
  sample_rings.ring_size = size;
  sample_rings.ring_fill = size;
  sample_rings.ring_write_pos = size - 1000;
  input_channels[0].ring = samples_.data();
  input_channels[0].enabled = 1;
  input_mappings[0].enabled = 1;
  input_mappings[0].x_channel = 0;
}

}  // namespace testkit
