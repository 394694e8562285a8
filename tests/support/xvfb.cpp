/*
 * Runs Xvfb as a child in its own process group, with -displayfd 3 wired to a pipe so the server
 * writes back the display number it chose. The constructor reads that number within 30 s and, when
 * asked, starts openbox and waits until it announces itself on the root. connection() opens one
 * Xlib connection lazily. stop() takes things down in order: manager, connection, then the server,
 * and it clears the display so that ok() turns false.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/process.h"
#include "support/wait.h"
#include "support/x_windows.h"

namespace testkit {

namespace {

void reap_blocking(pid_t pid) {
  int status = 0;
  // Retries waitpid when a signal interrupts it, so the child is reaped before returning.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool reaped_within(pid_t pid, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD counts as reaped: there is no such child left to wait for. The check polls every
        // 5 ms.
        return r == pid || (r < 0 && errno == ECHILD);
      },
      timeout, 5ms);
}

}  // namespace

xvfb_server::xvfb_server(xvfb_options options) : options_(std::move(options)) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of other children; only the dup2 copy on fd 3 survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // With the defaults this gives "1280x1024x24".
  std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x" +
                       std::to_string(options_.depth);
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
  for (const auto& a : options_.extra_args) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) {
    error_ = "fork failed";
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    execvp("Xvfb", argv.data());
    // A failed exec exits with 127; the parent then reads EOF and reports that Xvfb exited early.
    _exit(127);
  }
  ::close(fds[1]);
  pid_ = pid;

  // Xvfb writes the display number once it accepts connections; EOF means it died.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error_ = "Xvfb did not report a display";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    // A poll timeout loops back so that the deadline check ends the wait.
    if (r <= 0) continue;
    char buf[32];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "Xvfb exited before accepting connections";
      break;
    }
    number.append(buf, static_cast<size_t>(n));
    // The number may arrive in pieces, so reading continues until the newline.
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  // Only digits are accepted: "12\n" trims to "12" and gives ":12".
  if (error_.empty() && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
    display_ = ":" + number;
  } else {
    if (error_.empty()) error_ = "Xvfb reported a bad display number";
    stop();
    return;
  }
  // A failed manager stops the server, so ok() is false while error_ keeps the reason.
  if (options_.window_manager && !start_window_manager()) stop();
}

bool xvfb_server::start_window_manager() {
  process_options o;
  o.env.put("DISPLAY", display_);
  for (const char* n : {"SESSION_MANAGER", "XAUTHORITY"}) o.env.remove(n);
  manager_ = std::make_unique<process>(std::vector<std::string>{"openbox", "--sm-disable"}, std::move(o));
  if (!manager_->start()) {
    error_ = "openbox: " + manager_->start_error();
    return false;
  }
  // A manager announces itself with _NET_SUPPORTING_WM_CHECK on the root.
  Display* d = connection();
  if (d == nullptr ||
      !wait_until([&] { return get_property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").has_value(); },
                  std::chrono::seconds(20))) {
    error_ = "openbox did not start: " + manager_->err_so_far();
    return false;
  }
  return true;
}

xvfb_server::~xvfb_server() { stop(); }

Display* xvfb_server::connection() {
  // After stop() the display is empty, so this returns nullptr instead of reopening.
  if (!connection_ && !display_.empty()) {
    install_tolerant_x_error_handler();
    connection_ = XOpenDisplay(display_.c_str());
  }
  return connection_;
}

void xvfb_server::stop() {
  if (manager_) {
    manager_->stop(std::chrono::seconds(2));
    manager_.reset();
  }
  if (connection_) {
    XCloseDisplay(connection_);
    connection_ = nullptr;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waits up to 10 s for SIGTERM to work before SIGKILL goes to the group and the pid.
    if (!reaped_within(pid_, std::chrono::seconds(10))) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      reap_blocking(pid_);
    }
    pid_ = -1;
  }
  display_.clear();
}

}  // namespace testkit
