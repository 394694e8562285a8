/*
 * Starts external commands with posix_spawnp from an argument vector, with chosen standard
 * descriptors and every other descriptor closed in the child, and reaps them by pid. spawn_command
 * builds the file actions and the signal attributes. wait_child blocks, poll_child does not, and
 * reap_child_within polls and then kills. run_command_first_line ties these together: a pipe for
 * output, /dev/null for input and error, a bounded read of one line, then a bounded reap.
 * format_command_text only renders a vector as quoted text for messages.
 */
#include "core/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Passed to posix_spawnp so each child gets the program's own environment.
extern char** environ;

namespace {

// Closes a descriptor once, on every path out of a scope.
struct fd_holder {
  // -1 means nothing is held; reset sets it back, so an early reset followed by the destructor
  // closes the descriptor only once.
  int fd = -1;
  fd_holder() = default;
  explicit fd_holder(int f) : fd(f) {}
  fd_holder(const fd_holder&) = delete;
  fd_holder& operator=(const fd_holder&) = delete;
  ~fd_holder() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

struct spawn_actions {
  posix_spawn_file_actions_t actions;
  bool ok = false;
  // ok records whether init succeeded, so the destructor only destroys an initialised object and
  // callers can refuse early.
  spawn_actions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
  ~spawn_actions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
};

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) yields 137; a stopped or continued status gives -1.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool needs_quotes(const char* word) {
  // An empty word is quoted so it still shows as '' instead of vanishing between blanks.
  if (*word == 0) return true;
  for (const char* p = word; *p; ++p) {
    if (std::strchr(" \t\n'\"\\$`!*?[]{}()<>|&;#~", *p)) return true;
  }
  return false;
}

}  // namespace

pid_t spawn_command(const char* const* argv, int stdin_fd, int stdout_fd, int stderr_fd) {
  if (argv == nullptr || argv[0] == nullptr || argv[0][0] == 0) {
    errno = EINVAL;
    return -1;
  }
  spawn_actions fa;
  if (!fa.ok) return -1;
  const int wanted[3] = {stdin_fd, stdout_fd, stderr_fd};
  // Targets 0, 1 and 2 are standard input, output and error; dup2 clears close-on-exec on the
  // target, so O_CLOEXEC descriptors passed in still reach the program.
  for (int target = 0; target < 3; ++target) {
    if (wanted[target] >= 0 &&
        posix_spawn_file_actions_adddup2(&fa.actions, wanted[target], target) != 0)
      return -1;
  }
  // Runs after the dup2 actions and closes every descriptor from 3 up in the child, so pipes the
  // parent holds do not leak into the program.
  if (posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3) != 0) return -1;

  // The child starts with default signal dispositions: the program ignores
  // SIGPIPE, which a decoder writing into a closed pipe must not inherit.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // posix_spawnp returns the error number rather than setting errno, so it is copied into errno
  // below.
  int rc = posix_spawnp(&pid, argv[0], &fa.actions, &attr, const_cast<char* const*>(argv),
                        environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int wait_child(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return decode_status(status);
    // Any other result, such as ECHILD for a pid already reaped, gives -1.
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

int poll_child(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return -2;
    if (r == pid) return decode_status(status);
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

int reap_child_within(pid_t pid, int grace_ms) {
  // Polls every 10 ms: with grace_ms 0 the child gets one poll before SIGKILL; with 25 it is
  // polled at 0, 10, 20 and 30 ms.
  for (int waited = 0;; waited += 10) {
    const int status = poll_child(pid);
    if (status != -2) return status;
    if (waited >= grace_ms) break;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  return wait_child(pid);
}

int run_command_first_line(const char* const* argv, char* line, int size, int timeout_ms) {
  if (line == nullptr || size < 1) return -1;
  line[0] = 0;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  fd_holder read_end(p[0]);
  fd_holder write_end(p[1]);
  fd_holder null_in(open("/dev/null", O_RDONLY | O_CLOEXEC));
  fd_holder null_out(open("/dev/null", O_WRONLY | O_CLOEXEC));
  pid_t pid = spawn_command(argv, null_in.fd, write_end.fd, null_out.fd);
  // The parent's copy of the write end must close here, or read would never see end of file once
  // the child exits.
  write_end.reset();
  if (pid < 0) return -1;

  int length = 0;
  bool done = false;
  // Stops at the first newline, at size - 1 bytes, at end of file or when one poll waits
  // timeout_ms with nothing; the limit applies to each wait, not to the total.
  while (!done && length < size - 1) {
    pollfd pfd{read_end.fd, POLLIN, 0};
    int ready = poll(&pfd, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // no line in time
    ssize_t n = read(read_end.fd, line + length, static_cast<size_t>(size - 1 - length));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      // Bytes after the newline in the same read stay in the buffer but are cut off by the
      // terminator at length.
      if (line[length + i] == '\n') {
        length += static_cast<int>(i) + 1;
        done = true;
        break;
      }
    }
    if (!done) length += static_cast<int>(n);
  }
  line[length] = 0;
  read_end.reset();  // a child still writing gets SIGPIPE
  // Give it the same time to end on its own, then stop it.
  reap_child_within(pid, timeout_ms);
  return length;
}

char* format_command_text(const char* const* argv, char* buffer, char* end) {
  if (buffer == nullptr || end <= buffer) return buffer;
  char* out = buffer;
  // One byte is kept for the terminator, so put drops characters once the buffer is full.
  char* last = end - 1;
  auto put = [&](char c) {
    if (out < last) *out++ = c;
  };
  for (int i = 0; argv != nullptr && argv[i] != nullptr; ++i) {
    if (i > 0) put(' ');
    const char* word = argv[i];
    if (!needs_quotes(word)) {
      for (const char* p = word; *p; ++p) put(*p);
      continue;
    }
    put('\'');
    for (const char* p = word; *p; ++p) {
      // A single quote inside quotes becomes '\'': close the quotes, an escaped quote, reopen.
      if (*p == '\'') {
        put('\'');
        put('\\');
        put('\'');
        put('\'');
      } else {
        put(*p);
      }
    }
    put('\'');
  }
  *out = 0;
  return out;
}
