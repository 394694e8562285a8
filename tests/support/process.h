// Running programs from tests: argument vector (no shell), environment
// changes, standard output and error captured to files (readable at any time,
// no pipe to fill up), standard input from /dev/null, a text, or a pipe the
// test writes to. A process still running when its holder goes away is killed
// and reaped.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace testkit {

// Changes to the parent's environment for a child.
struct env_changes {
  std::vector<std::pair<std::string, std::string>> set;  // NAME, VALUE
  std::vector<std::string> unset;                         // NAMEs removed

  env_changes& put(const std::string& name, const std::string& value);
  env_changes& remove(const std::string& name);
  // Appends all of other (later entries win).
  env_changes& merge(const env_changes& other);
};

struct process_options {
  env_changes env;
  std::string working_directory;           // empty: the test's own
  std::optional<std::string> stdin_text;   // fed as standard input (else /dev/null)
  bool stdin_pipe = false;                 // standard input is a pipe: write_stdin()
  int parent_death_signal = 0;             // sent to the child when the test dies (0: none)
  std::string stderr_file;                 // standard error goes here and stays (empty: a private file)
};

struct process_result {
  bool started = false;    // fork and exec succeeded
  bool exited = false;     // ended by exit(); exit_code valid
  int exit_code = -1;
  int signal = 0;          // terminating signal, 0 when exited normally
  bool timed_out = false;  // wait() gave up and killed it
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  std::string start_error; // why it did not start
};

class process {
 public:
  process() = default;
  process(std::vector<std::string> argv, process_options options = {});
  ~process();  // SIGKILL and reap when still running
  process(process&& other) noexcept;
  process& operator=(process&& other) noexcept;
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  // Starts the program (argv[0] searched in PATH). False with start_error()
  // when it could not be started (exec failure is detected, not guessed).
  bool start();
  bool started() const { return pid_ > 0 || result_.started; }
  pid_t pid() const { return pid_; }
  const std::string& start_error() const { return result_.start_error; }

  // True while the child has not ended (reaps it when it has).
  bool running();
  // Waits for the end; on timeout sends SIGTERM, then SIGKILL, and marks
  // timed_out. Returns the full result with captured output.
  const process_result& wait(std::chrono::milliseconds timeout = default_timeout);
  // Sends a signal while running.
  void send_signal(int sig);
  // SIGTERM, wait up to grace, then SIGKILL; returns the result.
  const process_result& stop(std::chrono::milliseconds grace = 5s);

  // Output captured so far (also while running).
  std::string out_so_far() const;
  std::string err_so_far() const;
  // Waits until standard output / error contains text.
  bool wait_for_out(const std::string& text, std::chrono::milliseconds timeout = default_timeout);
  bool wait_for_err(const std::string& text, std::chrono::milliseconds timeout = default_timeout);

  // With stdin_pipe: writes all of data (blocking); false on error.
  bool write_stdin(const std::string& data);
  // The same, but giving up (false) once `stop` is set while the pipe stays
  // full: a feed of a program that stopped reading still ends.
  bool write_stdin(const std::string& data, const std::atomic<bool>& stop);
  void close_stdin();

 private:
  void reap(int status);
  void release();
  void collect_output();

  std::vector<std::string> argv_;
  process_options options_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string out_path_, err_path_, in_path_;
  std::string capture_dir_;
  process_result result_;
};

// Starts, waits (timeout kills) and returns the result.
process_result run_process(std::vector<std::string> argv, process_options options = {},
                           std::chrono::milliseconds timeout = default_timeout);

// Feeds a running process's standard input (stdin_pipe) from a thread, one
// block every period: block(i) gives the i-th block, an empty one ends the
// feed. A writer that fell behind (the reader busy or still starting, so the
// pipe stayed full) catches up at most max_lag's worth of blocks at once
// when given, rather than flooding the reader with all it missed. A feed
// stops even while the process has stopped reading.
class paced_feed {
 public:
  paced_feed(process& p, std::function<std::string(size_t)> block, std::chrono::milliseconds period,
             std::optional<std::chrono::milliseconds> max_lag = std::nullopt);
  ~paced_feed() { stop(); }
  paced_feed(const paced_feed&) = delete;
  paced_feed& operator=(const paced_feed&) = delete;
  // Ends the feed and waits for its thread.
  void stop();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
// Blocks of step bytes of data for a paced_feed: from the start again after
// its end when loop, else ending with it.
std::function<std::string(size_t)> blocks_of(std::string data, size_t step, bool loop);

// A 16-bit sound file made by sox from nothing: `sox [-D] -n -r rate -c
// channels -b 16 path effects...` (-D, no dither, keeps a sine within its
// exact amplitude). True when sox succeeded.
struct sox_sound {
  int channels = 1;
  int rate = 44100;
  bool dither = true;
};
bool sox_make(const std::string& path, const std::vector<std::string>& effects, sox_sound sound = {});

// True when an executable named program is found in PATH.
bool program_available(const std::string& program);

}  // namespace testkit
