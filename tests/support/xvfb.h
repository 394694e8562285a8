// A private X server for one test: Xvfb on a display it picks itself
// (-displayfd, never a fixed number), no TCP, killed and reaped at the end.
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break gtest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace testkit {

struct xvfb_options {
  int width = 1280;
  int height = 1024;
  int depth = 24;  // 24 TrueColor; 8 gives the PseudoColor default visual
  std::vector<std::string> extra_args;  // e.g. "+bs"
  // Debian's openbox runs on the server (title bars, moving, placement);
  // the server counts as started once the manager has announced itself.
  bool window_manager = false;
};

class process;

// The 8-bit PseudoColor screen.
inline xvfb_options pseudocolor_screen() { return {1024, 768, 8, {}}; }

class xvfb_server {
 public:
  explicit xvfb_server(xvfb_options options = {});
  ~xvfb_server();
  xvfb_server(const xvfb_server&) = delete;
  xvfb_server& operator=(const xvfb_server&) = delete;

  // True once the server accepts connections.
  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  // ":N"
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }
  const xvfb_options& options() const { return options_; }

  // The test's own connection to this server (opened on first use, closed
  // with the server). Errors on it are recorded, never fatal.
  Display* connection();

  // Stops the server now (idempotent).
  void stop();

 private:
  bool start_window_manager();

  xvfb_options options_;
  pid_t pid_ = -1;
  std::unique_ptr<process> manager_;
  std::string display_;
  std::string error_;
  Display* connection_ = nullptr;
};

}  // namespace testkit
