// Waiting on conditions with a timeout: the only way GUI and process tests
// wait. Never assert on how long something took.
#pragma once

#include <chrono>
#include <functional>

namespace testkit {

using namespace std::chrono_literals;

// Default patience for anything a test waits on.
inline constexpr std::chrono::milliseconds default_timeout = 20s;

// Polls condition every poll_interval until it is true (returns true) or the
// timeout has passed (returns false after one last check).
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = default_timeout,
                std::chrono::milliseconds poll_interval = 10ms);

}  // namespace testkit
