// A recorded signal for tests that play: channel 0's ring full of a signal,
// written up to 1000 samples before its end, with mapping A1 reading
// channel 0. The ring lives as long as this.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testkit {

class signal_ring {
 public:
  // sample(i) for ring index i.
  signal_ring(int size, const std::function<int16_t(int)>& sample);
  signal_ring(const signal_ring&) = delete;
  signal_ring& operator=(const signal_ring&) = delete;

 private:
  std::vector<int16_t> samples_;
};

// A sawtooth, ((i * 37) % 20000) - 10000.
class sawtooth_ring : public signal_ring {
 public:
  explicit sawtooth_ring(int size = 200000);
};

// A sine of the given frequency at the given rate and peak.
class tone_ring : public signal_ring {
 public:
  tone_ring(double hz, double rate, double peak, int size = 200000);
};

}  // namespace testkit
