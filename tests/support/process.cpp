/*
 * Launches a program for tests in its own process group, with chosen standard streams, a changed
 * environment and its own PATH lookup, and lets the test wait, stop, feed stdin and read captured
 * output. start builds the environment and candidate paths, forks, and learns of a failed chdir or
 * exec through a close-on-exec status pipe. stdout and stderr go to files in a private temporary
 * directory that out_so_far and err_so_far reread whole. running, wait and stop use waitpid and
 * fill process_result through reap; release kills, reaps and deletes the directory. paced_feed
 * drives write_stdin from a thread at a fixed period, with blocks_of slicing a string into blocks.
 */
#include "support/process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

extern char** environ;

namespace testkit {

// Appends rather than replaces, so repeated puts of one name all stay listed; build_environment
// keeps only the last.
env_changes& env_changes::put(const std::string& name, const std::string& value) {
  set.emplace_back(name, value);
  return *this;
}

env_changes& env_changes::remove(const std::string& name) {
  unset.push_back(name);
  return *this;
}

// A name that other both removes and sets ends up set, because build_environment drops any listed
// name from the inherited environment and then appends its last put.
env_changes& env_changes::merge(const env_changes& other) {
  for (const auto& n : other.unset) remove(n);
  for (const auto& [k, v] : other.set) put(k, v);
  return *this;
}

namespace {

// The child's environment: the parent's, minus unset names, with set names
// replaced (the last put of a name wins; a later put beats an earlier unset).
std::vector<std::string> build_environment(const env_changes& changes) {
  std::vector<std::string> env;
  // The name is the text before the first '='; an entry without '=' is treated as a name in full.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](const std::string& name) {
    for (const auto& u : changes.unset)
      if (u == name) return true;
    for (const auto& [k, v] : changes.set)
      if (k == name) return true;
    return false;
  };
  // environ itself may be null, which yields an empty inherited environment.
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (!overridden(name_of(entry))) env.push_back(entry);
  }
  // Keeps a put only if no later put has the same name, e.g. [(A,1),(B,2),(A,3)] appends B=2 then
  // A=3.
  for (size_t i = 0; i < changes.set.size(); ++i) {
    const auto& [k, v] = changes.set[i];
    bool later = false;
    for (size_t j = i + 1; j < changes.set.size(); ++j) later |= changes.set[j].first == k;
    if (!later) env.push_back(k + "=" + v);
  }
  return env;
}

// Returns an empty string if mkdtemp fails, which start reports; an empty TMPDIR falls back to
// /tmp. mkdtemp rewrites the X's in place, hence the writable buffer.
std::string make_capture_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrova-proc-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// Loops over short writes and retries EINTR; any other error returns false with errno left by
// write.
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

process::process(std::vector<std::string> argv, process_options options)
    : argv_(std::move(argv)), options_(std::move(options)) {}

process::~process() { release(); }

// Signals the group and then the child itself, then reaps with a blocking waitpid so no zombie is
// left. Shared by the destructor and move assignment.
void process::release() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  if (!capture_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(capture_dir_, ec);
    capture_dir_.clear();
  }
}

// release runs on this new object first, so its members' initial values must leave nothing to
// kill, close or delete.
process::process(process&& other) noexcept { *this = std::move(other); }

// The source is left with no pid, no fd and no directory, so its destructor cannot kill the moved
// child or delete its capture files.
process& process::operator=(process&& other) noexcept {
  if (this == &other) return *this;
  release();
  argv_ = std::move(other.argv_);
  options_ = std::move(other.options_);
  pid_ = other.pid_;
  stdin_fd_ = other.stdin_fd_;
  out_path_ = std::move(other.out_path_);
  err_path_ = std::move(other.err_path_);
  in_path_ = std::move(other.in_path_);
  capture_dir_ = std::move(other.capture_dir_);
  result_ = std::move(other.result_);
  other.pid_ = -1;
  other.stdin_fd_ = -1;
  other.capture_dir_.clear();
  return *this;
}

// A process starts at most once: a second call returns false. Each failure sets start_error and
// returns false.
bool process::start() {
  if (pid_ > 0 || result_.started) return false;
  if (argv_.empty()) {
    result_.start_error = "empty argument vector";
    return false;
  }
  capture_dir_ = make_capture_dir();
  if (capture_dir_.empty()) {
    result_.start_error = "cannot create capture directory";
    return false;
  }
  out_path_ = capture_dir_ + "/stdout";
  // A caller-given stderr_file lies outside capture_dir, so release leaves it in place.
  err_path_ = options_.stderr_file.empty() ? capture_dir_ + "/stderr" : options_.stderr_file;
  int in_fd = -1;
  int pipe_fds[2] = {-1, -1};
  // stdin comes from a pipe if asked, else from stdin_text written to a file, else from /dev/null.
  if (options_.stdin_pipe) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      result_.start_error = "pipe failed";
      return false;
    }
    in_fd = pipe_fds[0];
  } else if (options_.stdin_text) {
    in_path_ = capture_dir_ + "/stdin";
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // opened for reading.
    std::ofstream(in_path_, std::ios::binary) << *options_.stdin_text;
    in_fd = ::open(in_path_.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  int out_fd = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Reports an exec failure back to the parent; closed by a successful exec.
  int status_pipe[2] = {-1, -1};
  // On this path pipe_fds[0] is in_fd, so both pipe ends get closed.
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::pipe2(status_pipe, O_CLOEXEC) != 0) {
    result_.start_error = "cannot open standard streams";
    for (int fd : {in_fd, out_fd, err_fd, pipe_fds[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }

  std::vector<std::string> env = build_environment(options_.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  // Candidate paths are built before fork: the child of a threaded test
  // must not allocate. PATH lookup uses the child's PATH when it is changed.
  std::string path_value;
  // If the environment has no PATH, path_value stays empty and the only candidate is ./argv[0].
  for (auto& e : env)
    if (e.rfind("PATH=", 0) == 0) path_value = e.substr(5);
  std::vector<std::string> candidates;
  // E.g. PATH "/usr/bin::/bin" gives /usr/bin/x, ./x and /bin/x; an empty segment means the
  // current directory.
  if (argv_[0].find('/') != std::string::npos) {
    candidates.push_back(argv_[0]);
  } else {
    size_t start = 0;
    for (;;) {
      size_t end = path_value.find(':', start);
      std::string dir = path_value.substr(start, end == std::string::npos ? end : end - start);
      candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + argv_[0]);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  // Taken before fork so the child can tell whether it was already reparented.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    result_.start_error = std::string("fork failed: ") + std::strerror(errno);
    for (int fd : {in_fd, out_fd, err_fd, status_pipe[0], status_pipe[1], pipe_fds[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // Own process group so a stop reaches the program's children too.
    ::setpgid(0, 0);
    // A test killed by its timeout must not leave a server behind.
    if (options_.parent_death_signal != 0) {
      ::prctl(PR_SET_PDEATHSIG, options_.parent_death_signal);
      // If the parent died before prctl, the death signal will never come, so the child exits
      // instead.
      if (::getppid() != parent) _exit(127);
    }
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // The child inherits the parent's signal mask; clearing it lets SIGTERM from stop and wait
    // reach the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // The errno goes through the status pipe so start can report it; 127 is the exit code used for
    // every failure in the child.
    if (!options_.working_directory.empty() && ::chdir(options_.working_directory.c_str()) != 0) {
      int e = errno;
      (void)!::write(status_pipe[1], &e, sizeof e);
      _exit(127);
    }
    // ENOENT from every candidate unless one failed for another reason.
    int first_error = ENOENT;
    // execve returns only on failure; on success the status pipe closes by O_CLOEXEC.
    for (const auto& c : candidates) {
      ::execve(c.c_str(), args.data(), envp.data());
      if (errno != ENOENT && first_error == ENOENT) first_error = errno;
    }
    errno = first_error;
    int e = errno;
    (void)!::write(status_pipe[1], &e, sizeof e);
    _exit(127);
  }
  ::close(status_pipe[1]);
  ::close(in_fd);
  ::close(out_fd);
  ::close(err_fd);
  // read returns 0 at EOF after a successful exec, or the child's errno after a failure.
  int child_errno = 0;
  ssize_t got;
  while ((got = ::read(status_pipe[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(status_pipe[0]);
  pid_ = pid;
  // The failed child has already exited, so the blocking waitpid only reaps it.
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    result_.start_error = "cannot run " + argv_[0] + ": " + std::strerror(child_errno);
    return false;
  }
  // -1 when stdin is not a pipe, which makes write_stdin return false.
  stdin_fd_ = pipe_fds[1];
  result_.started = true;
  return true;
}

void process::reap(int status) {
  pid_ = -1;
  if (WIFEXITED(status)) {
    result_.exited = true;
    result_.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
  }
  collect_output();
}

void process::collect_output() {
  result_.out = out_so_far();
  result_.err = err_so_far();
}

// True only while waitpid reports the child alive; a waitpid error returns false without reaping.
bool process::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reap(status);
    return false;
  }
  return r == 0;
}

// After timeout, sends SIGTERM, allows 3 s, then SIGKILLs group and child and reaps. timed_out is
// set even if the child exits during the grace.
const process_result& process::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) {
    if (result_.started) collect_output();
    return result_;
  }
  if (!wait_until([&] { return !running(); }, timeout, 5ms)) {
    result_.timed_out = true;
    send_signal(SIGTERM);
    if (!wait_until([&] { return !running(); }, 3s, 5ms)) {
      if (pid_ > 0) ::kill(-pid_, SIGKILL);
      if (pid_ > 0) ::kill(pid_, SIGKILL);
      int status = 0;
      if (pid_ > 0) {
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reap(status);
      }
    }
  }
  // Closing the write end lets later write_stdin calls fail at once.
  if (stdin_fd_ >= 0) close_stdin();
  return result_;
}

// Reaches only the child, not the rest of its group.
void process::send_signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// Unlike wait, the SIGKILL here goes only to the child, not its group.
const process_result& process::stop(std::chrono::milliseconds grace) {
  if (pid_ > 0) {
    send_signal(SIGTERM);
    if (!wait_until([&] { return !running(); }, grace, 5ms) && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reap(status);
    }
  }
  if (stdin_fd_ >= 0) close_stdin();
  // Rereads output even after an earlier reap, so writes made later by group members still running
  // are picked up.
  if (result_.started) collect_output();
  return result_;
}

// Rereads the whole file per call; an unstarted process gives empty text.
std::string process::out_so_far() const { return out_path_.empty() ? "" : read_file(out_path_); }
std::string process::err_so_far() const { return err_path_.empty() ? "" : read_file(err_path_); }

// Each poll rereads the whole file, so cost grows with output size.
bool process::wait_for_out(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return out_so_far().find(text) != std::string::npos; }, timeout);
}

bool process::wait_for_err(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return err_so_far().find(text) != std::string::npos; }, timeout);
}

bool process::write_stdin(const std::string& data) {
  if (stdin_fd_ < 0) return false;
  // A child that stopped reading must not kill the test with SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  bool ok = write_all(stdin_fd_, data.data(), data.size());
  sigaction(SIGPIPE, &old, nullptr);
  return ok;
}

// Polls in 20 ms slices so the stop flag is seen at least that often; a set flag returns false.
bool process::write_stdin(const std::string& data, const std::atomic<bool>& stop) {
  if (stdin_fd_ < 0) return false;
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  const char* p = data.data();
  size_t n = data.size();
  bool ok = true;
  while (ok && n > 0) {
    pollfd f{stdin_fd_, POLLOUT, 0};
    const int ready = ::poll(&f, 1, 20);
    if (stop) ok = false;
    if (!ok || ready == 0 || (ready < 0 && errno == EINTR)) continue;
    // Writable means room for PIPE_BUF bytes at least: no more, so the
    // write cannot block.
    const size_t part = n < PIPE_BUF ? n : PIPE_BUF;
    // A poll error other than EINTR makes ok false and ends the loop.
    ok = ready > 0 && write_all(stdin_fd_, p, part);
    p += part;
    n -= part;
  }
  sigaction(SIGPIPE, &old, nullptr);
  return ok;
}

void process::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

// On start failure returns a fresh result with only start_error set.
process_result run_process(std::vector<std::string> argv, process_options options,
                           std::chrono::milliseconds timeout) {
  process p(std::move(argv), std::move(options));
  if (!p.start()) {
    process_result r;
    r.start_error = p.start_error();
    return r;
  }
  return p.wait(timeout);
}

// Searches the test's own PATH, not any env_changes, and skips empty segments, unlike start's
// lookup.
bool program_available(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// E.g. rate 48000, 2 channels, no dither runs: sox -D -n -r 48000 -c 2 -b 16 path, then the
// effects. True only when sox exits 0.
bool sox_make(const std::string& path, const std::vector<std::string>& effects, sox_sound sound) {
  std::vector<std::string> argv{"sox"};
  if (!sound.dither) argv.push_back("-D");
  for (const std::string& a : {std::string("-n"), std::string("-r"), std::to_string(sound.rate), std::string("-c"),
                               std::to_string(sound.channels), std::string("-b"), std::string("16"), path})
    argv.push_back(a);
  argv.insert(argv.end(), effects.begin(), effects.end());
  return run_process(argv).exit_code == 0;
}

paced_feed::paced_feed(process& p, std::function<std::string(size_t)> block, std::chrono::milliseconds period,
                       std::optional<std::chrono::milliseconds> max_lag) {
  // p is captured by reference, so it must outlive the thread; call stop before destroying p.
  thread_ = std::thread([this, &p, block = std::move(block), period, max_lag] {
    auto next = std::chrono::steady_clock::now();
    for (size_t i = 0; !stop_; ++i) {
      const std::string data = block(i);
      if (data.empty() || !p.write_stdin(data, stop_)) break;
      next += period;
      const auto now = std::chrono::steady_clock::now();
      // Caps catch-up after a stall: with a 20 ms period and 100 ms max_lag, at most about five
      // blocks go out back to back.
      if (max_lag && now - next > *max_lag) next = now - *max_lag;
      std::this_thread::sleep_until(next);
    }
  });
}

// join can wait out one period, since sleep_until does not watch stop_.
void paced_feed::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// E.g. "abcdef", step 4, loop: blocks "abcd", "ef", "cdef"; without loop the third block is empty,
// which ends a paced_feed.
std::function<std::string(size_t)> blocks_of(std::string data, size_t step, bool loop) {
  return [data = std::move(data), step, loop](size_t i) -> std::string {
    if (data.empty() || step == 0) return {};
    size_t at = i * step;
    if (loop) at %= data.size();
    return at < data.size() ? data.substr(at, step) : std::string();
  };
}

}  // namespace testkit
