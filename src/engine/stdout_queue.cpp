#include "engine/stdout_queue.h"
#include "engine/stream_settings.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/options.h"
#include "core/progress.h"
#include "core/run_mode.h"
#include "core/shortcuts.h"
#include "engine/engine_hooks.h"
#include "engine/live_loop.h"

stdout_queue_state stdout_queue;

namespace {

unsigned char ring[stdout_queue_capacity];
std::size_t head = 0;   // oldest byte
std::size_t count = 0;  // bytes queued
int nonblocking_fd = -1;

// The queue never waits in a write: the descriptor is made non-blocking the
// first time it is used (its old flags come back at quit).
void make_nonblocking(int fd) {
  if (fd == nonblocking_fd) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  nonblocking_fd = fd;
}

// Bytes a pipe took that its reader left there when it went away: they
// were never delivered. A pipe keeps them until the writer closes it.
long long unread_in_pipe(int fd) {
  struct stat st;
  int n = 0;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || ::ioctl(fd, FIONREAD, &n) != 0) return 0;
  return std::max(0, n);
}

void fail() {
  stdout_queue.error = errno;
  stdout_queue.failed = true;
  stdout_queue.bytes_lost += static_cast<long long>(count);
  if (stdout_queue.error == EPIPE) {
    const long long unread = std::min(unread_in_pipe(stdout_stream.fd), stdout_queue.bytes_written);
    stdout_queue.bytes_written -= unread;
    stdout_queue.bytes_lost += unread;
  }
  head = count = 0;
}

// Writes from the oldest byte while the descriptor takes them; false after a
// failed write.
bool write_some() {
  const int fd = stdout_stream.fd;
  while (count > 0 && !stdout_queue.failed) {
    const std::size_t run = std::min(count, stdout_queue_capacity - head);
    const ssize_t w = ::write(fd, ring + head, run);
    if (w > 0) {
      head = (head + static_cast<std::size_t>(w)) % stdout_queue_capacity;
      count -= static_cast<std::size_t>(w);
      stdout_queue.bytes_written += w;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The reader went away, or the descriptor failed: it will take nothing more.
    fail();
    return false;
  }
  if (count == 0) head = 0;
  return true;
}

// The writable watch runs exactly while bytes wait.
void update_watch() {
  const bool want = count > 0 && !stdout_queue.failed;
  if (want == stdout_queue.watching) return;
  stdout_queue.watching = want;
  engine_hooks.watch_stdout_writable(want ? 1 : 0);
}

bool wait_writable(int timeout_ms) {
  pollfd p{stdout_stream.fd, POLLOUT, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

void reset_stdout_queue() {
  if (stdout_queue.watching) engine_hooks.watch_stdout_writable(0);
  stdout_queue = stdout_queue_state{};
  head = count = 0;
  nonblocking_fd = -1;
}

std::size_t stdout_queue_free() { return stdout_queue_capacity - count; }
std::size_t stdout_queue_pending() { return count; }

bool stdout_queue_put(const void* data, std::size_t bytes) {
  if (stdout_queue.failed) {
    stdout_queue.bytes_lost += static_cast<long long>(bytes);
    return false;
  }
  if (bytes > stdout_queue_free()) return false;
  make_nonblocking(stdout_stream.fd);
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t tail = (head + count) % stdout_queue_capacity;
  const std::size_t first = std::min(bytes, stdout_queue_capacity - tail);
  std::memcpy(ring + tail, p, first);
  std::memcpy(ring, p + first, bytes - first);
  count += bytes;
  stdout_queue.bytes_queued += static_cast<long long>(bytes);
  const bool ok = write_some();
  update_watch();
  return ok;
}

stdout_put stdout_queue_put_waiting(const void* data, std::size_t bytes) {
  if (bytes > stdout_queue_capacity) return stdout_put::failed;
  bool said = false;
  while (!stdout_queue.failed && bytes > stdout_queue_free()) {
    make_nonblocking(stdout_stream.fd);
    write_some();
    if (stdout_queue.failed || bytes <= stdout_queue_free()) break;
    if (wait_writable(15)) continue;
    if (settings_resources.debug && !said)
      std::fprintf(stderr, "stdout queue full, %zu bytes: waiting for the reader\n", stdout_queue_pending());
    said = true;
    const int mode = run_mode;
    process_pending_events(0);
    if (run_mode != mode || (progress_state.active && progress_state.stop_requested) || quit_requested) {
      stdout_queue.bytes_lost += static_cast<long long>(bytes);
      update_watch();
      return stdout_put::gave_up;
    }
  }
  return stdout_queue_put(data, bytes) ? stdout_put::queued : stdout_put::failed;
}

void stdout_queue_writable() {
  write_some();
  update_watch();
  if (stdout_queue.intake_paused &&
      (stdout_queue.failed || stdout_queue_free() >= stdout_queue_capacity / 2)) {
    stdout_queue.intake_paused = false;
    resume_live_intake();
  }
}

void stdout_queue_intake_blocked() {
  if (!stdout_queue.intake_paused) {
    stdout_queue.intake_paused = true;
    ++stdout_queue.stalls;
    engine_hooks.count_stall();
    if (settings_resources.debug)
      std::fprintf(stderr, "stdout queue full, %zu bytes: intake paused\n", stdout_queue_pending());
  }
  // The standard-input reader stops until the queue drains: its data waits
  // in the pipe, where the writer upstream waits for it.
  engine_hooks.hold_stdin_input(1);
}

long long stdout_queue_undelivered_samples() {
  return (stdout_queue.bytes_lost + static_cast<long long>(count)) / 2;
}

long long finish_stdout_queue(int idle_ms, int limit_ms, long long backlog) {
  // A slow reader keeps making progress: the overall limit ends the wait too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (count > 0 && !stdout_queue.failed) {
    const std::size_t before = count;
    write_some();
    if (count == 0 || stdout_queue.failed) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (count == before && !wait_writable(static_cast<int>(std::min<long long>(left.count(), idle_ms)))) break;
  }
  const long long lost = stdout_queue_undelivered_samples() + std::max(0LL, backlog);
  if (lost > 0)
    std::fprintf(stderr, "ERROR, %lld samples were not delivered to standard output.\n", lost);
  return lost;
}
