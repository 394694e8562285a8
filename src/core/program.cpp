#include "core/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int stdout_saved_flags = -1;
int stdout_is_closed = 0;

}  // namespace

void guard_stdout() {
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, which is
  // reported, instead of killing the program in the middle of a save.
  signal(SIGXFSZ, SIG_IGN);
  stdout_saved_flags = fcntl(STDOUT_FILENO, F_GETFL);
}

long write_stdout(const void* data, std::size_t size) {
  if (stdout_is_closed) return -1;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(STDOUT_FILENO, p + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return static_cast<long>(done);
    // EPIPE (reader gone) or any other hard error ends this output only.
    stdout_is_closed = 1;
    return -1;
  }
  return static_cast<long>(done);
}

int stdout_closed() { return stdout_is_closed; }

void restore_stdout_flags() {
  if (stdout_saved_flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, stdout_saved_flags);
}
