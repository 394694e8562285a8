/*
 * Polls a condition on the steady clock until it holds or the deadline passes.
 */
#include "support/wait.h"

#include <thread>

namespace testkit {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll_interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    // One last check, so a condition met during the final sleep still counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace testkit
