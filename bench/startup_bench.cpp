// Start-up: time from exec to the mapping of the main window (the top-level
// window whose name starts with the program's, not any smaller window mapped
// before it) of "kestrova -pause", beside "xmessage" mapping its window,
// alternating, on the X server named by DISPLAY. Each program is
// closed once its window has mapped. Arguments: the kestrova binary, a HOME
// for it, the number of rounds and, optionally, a sample file: then also
// "kestrova -debug FILE", timed to its main window's mapping and to the
// load's start (its "load phase start" line), on the same clock.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Windows mapped before the main one in a run, and the first of them.
int earlier_windows = 0;
std::string earlier_first;

double map_seconds(Display* d, const std::vector<std::string>& argv, const char* home, const std::string& name) {
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);  // drop what earlier runs left
  const auto t0 = clock_type::now();
  const pid_t child = fork();
  if (child == 0) {
    if (home) setenv("HOME", home, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  double seconds = -1;
  while (seconds < 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify) continue;
    const auto at = clock_type::now();
    char* title = nullptr;
    const std::string named = XFetchName(d, e.xmap.window, &title) && title ? title : "";
    const bool main = named.rfind(name, 0) == 0 && !named.empty();
    XWindowAttributes a{};
    const bool sized = XGetWindowAttributes(d, e.xmap.window, &a) && a.width > 1 && a.height > 1;
    if (title) XFree(title);
    if (main && sized)
      seconds = std::chrono::duration<double>(at - t0).count();
    else if (earlier_windows++ == 0)
      earlier_first = "\"" + named + "\" " + std::to_string(a.width) + "x" +
                      std::to_string(a.height);
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  return seconds;
}

bool is_main_window(Display* d, Window w, const std::string& name) {
  char* title = nullptr;
  const std::string named = XFetchName(d, w, &title) && title ? title : "";
  if (title) XFree(title);
  XWindowAttributes a{};
  return named.rfind(name, 0) == 0 && !named.empty() && XGetWindowAttributes(d, w, &a) && a.width > 1 &&
         a.height > 1;
}

// "kestrova -debug FILE": seconds from exec to the main window's mapping and
// to the load's start, read from its standard error as it comes.
struct file_start {
  double mapped = -1, load = -1;
};
file_start file_start_seconds(Display* d, const char* bin, const char* home, const char* file) {
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);
  int err[2];
  if (pipe(err) != 0) return {};
  const auto t0 = clock_type::now();
  const pid_t child = fork();
  if (child == 0) {
    if (home) setenv("HOME", home, 1);
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    execl(bin, bin, "-debug", file, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  file_start out;
  std::string text;
  const auto give_up = t0 + std::chrono::seconds(30);
  while ((out.mapped < 0 || out.load < 0) && clock_type::now() < give_up) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && out.mapped < 0 && is_main_window(d, e.xmap.window, "kestrova"))
        out.mapped = std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {err[0], POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) continue;
    if (p[1].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      const ssize_t n = read(err[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      if (out.load < 0 && text.find("load phase start") != std::string::npos)
        out.load = std::chrono::duration<double>(clock_type::now() - t0).count();
    }
  }
  kill(child, SIGTERM);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench KESTROVA HOME [ROUNDS [FILE]]\n");
    return 2;
  }
  // A window may be gone by the time it is measured.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startup_bench: no X server\n");
    return 1;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  std::vector<double> ours, reference;
  for (int i = 0; i < rounds; ++i) {
    earlier_windows = 0;
    ours.push_back(map_seconds(d, {argv[1], "-pause"}, argv[2], "kestrova"));
    if (i == 0)
      std::printf("kestrova mapped %d other windows before its main window%s%s\n", earlier_windows,
                  earlier_windows ? ", the first " : "", earlier_windows ? earlier_first.c_str() : "");
    reference.push_back(map_seconds(d, {"xmessage", "-timeout", "1", "hi"}, nullptr, "xmessage"));
  }
  const double a = median(ours), b = median(reference);
  std::printf("first mapped window, median of %d     seconds\n", rounds);
  std::printf("  kestrova -pause                  %8.3f   %.2fx\n", a, a / b);
  std::printf("  xmessage -timeout 1 hi           %8.3f   1.00x\n", b);
  if (argc > 4) {
    std::vector<double> mapped, load, after;
    for (int i = 0; i < rounds; ++i) {
      const file_start f = file_start_seconds(d, argv[1], argv[2], argv[4]);
      if (f.mapped < 0 || f.load < 0) continue;
      mapped.push_back(f.mapped);
      load.push_back(f.load);
      after.push_back(f.load - f.mapped);
    }
    if (!mapped.empty()) {
      std::printf("kestrova -debug FILE, median of %zu   seconds\n", mapped.size());
      std::printf("  main window mapped               %8.3f\n", median(mapped));
      std::printf("  load phase start                 %8.3f   %+.3f after the map\n", median(load), median(after));
    }
  }
  XCloseDisplay(d);
  return 0;
}
