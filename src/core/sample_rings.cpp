#include "core/sample_rings.h"

#include <atomic>

sample_ring_state sample_rings;

namespace {
std::atomic<int> published_end{ring_all_published};
}  // namespace

void publish_ring_samples(long long end) {
  const int e = end < 0 ? 0 : end >= ring_all_published ? ring_all_published - 1 : static_cast<int>(end);
  // The main thread (the plain loops, the progress it follows) and the
  // decoder may both publish: the larger end wins.
  int now = published_end.load(std::memory_order_relaxed);
  while (e > now && !published_end.compare_exchange_weak(now, e, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void hold_ring_samples(int end) { published_end.store(end < 0 ? 0 : end, std::memory_order_release); }

void release_ring_samples() { published_end.store(ring_all_published, std::memory_order_release); }

int ring_published_end() { return published_end.load(std::memory_order_acquire); }
