// A lock for a few words of state that a worker and the main thread both
// change, held for a short computation at most: one atomic exchange to take
// it when free, spinning briefly and then yielding while another thread
// holds it. It never sleeps in the kernel, so it suits only holds far
// shorter than a time slice.
#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

struct spin_lock {
  std::atomic<bool> held{false};
};

inline void lock_spin(spin_lock& lock) {
  for (int round = 0; lock.held.exchange(true, std::memory_order_acquire); ++round) {
    // Wait on a plain read, so the waiting core does not take the line away.
    while (lock.held.load(std::memory_order_relaxed)) {
      if (round++ < 64) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
      } else {
        // The holder was taken off the processor (two cores, a loaded machine).
        std::this_thread::yield();
      }
    }
  }
}

inline void unlock_spin(spin_lock& lock) { lock.held.store(false, std::memory_order_release); }

// Holds the lock for a scope.
class spin_hold {
 public:
  explicit spin_hold(spin_lock& lock) : lock_(lock) { lock_spin(lock_); }
  ~spin_hold() { unlock_spin(lock_); }
  spin_hold(const spin_hold&) = delete;
  spin_hold& operator=(const spin_hold&) = delete;

 private:
  spin_lock& lock_;
};
