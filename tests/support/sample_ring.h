// A recorded signal for tests that play: channel 0's ring full of a
// sawtooth, ((i * 37) % 20000) - 10000, written up to 1000 samples before its
// end, with mapping A1 reading channel 0. The ring lives as long as this.
#pragma once

#include <cstdint>
#include <vector>

namespace testkit {

class sawtooth_ring {
 public:
  explicit sawtooth_ring(int size = 200000);
  sawtooth_ring(const sawtooth_ring&) = delete;
  sawtooth_ring& operator=(const sawtooth_ring&) = delete;

 private:
  std::vector<int16_t> samples_;
};

}  // namespace testkit
