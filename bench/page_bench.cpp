// Page Up while browsing a loaded file, on the X server named by DISPLAY:
//  (a) into rows never computed (just after the first screen is drawn, before
//      the background scan reaches them): key to the last requested row on
//      the screen, beside the same number of lines through the engine alone
//      (line_bench --floor, one core) in the same run;
//  (b) over computed rows (once the whole history is computed): key to the
//      last row copy, beside one XCopyArea of the drawing area plus XSync
//      (the X floor), alternating, in the same run.
// The program is run with -debug; its standard error tells when rows are
// done. Arguments: the kestrova binary, a HOME for it, the audio file, the
// line_bench binary and the rounds of (b).
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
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

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The program's standard error, read line by line.
struct error_lines {
  int fd = -1;
  std::string pending;
  // The next line starting with prefix (others dropped), or "" after
  // timeout_ms without one.
  std::string wait_for(const char* prefix, int timeout_ms) {
    const auto t0 = clock_type::now();
    for (;;) {
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const int left = timeout_ms - (int)(seconds_since(t0) * 1000);
      if (left <= 0) return "";
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return "";
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return "";
      pending.append(buf, (size_t)n);
    }
  }
  // Drops what has been written so far.
  void drain() {
    pending.clear();
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(fd, buf, sizeof buf) > 0) {
    }
  }
};

Window main_window(Display* d, pid_t child) {
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify) continue;
    char* title = nullptr;
    const std::string named = XFetchName(d, e.xmap.window, &title) && title ? title : "";
    if (title) XFree(title);
    XWindowAttributes a{};
    if (named.rfind("kestrova", 0) == 0 && XGetWindowAttributes(d, e.xmap.window, &a) && a.width > 1 &&
        a.height > 1)
      return e.xmap.window;
    if (waitpid(child, nullptr, WNOHANG) == child) return 0;
  }
}

// The largest viewable window below w: the spectrogram's drawing area.
void largest_below(Display* d, Window w, Window* best, long* area) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput) {
      if ((long)a.width * a.height > *area) {
        *area = (long)a.width * a.height;
        *best = children[i];
      }
      largest_below(d, children[i], best, area);
    }
  }
  if (children) XFree(children);
}

void send_key(Display* d, Window w, KeySym sym) {
  XEvent e{};
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.time = CurrentTime;
  e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 5;
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  e.xkey.same_screen = True;
  e.type = KeyPress;
  XSendEvent(d, w, True, KeyPressMask, &e);
  e.type = KeyRelease;
  XSendEvent(d, w, True, KeyReleaseMask, &e);
  XFlush(d);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int rows_in(const std::string& line) {
  int n = -1;
  std::sscanf(line.c_str(), "requested rows drawn %d", &n);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: page_bench KESTROVA HOME AUDIO LINE_BENCH [ROUNDS]\n");
    return 2;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "page_bench: no X server\n");
    return 1;
  }
  const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 9;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  int err[2];
  if (pipe(err) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", argv[2], 1);
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execl(argv[1], argv[1], "-debug", "-fftsize", "2048", argv[3], (char*)nullptr);
    _exit(127);
  }
  close(err[1]);
  error_lines lines{err[0], {}};
  auto finish = [&](int code) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(d);
    return code;
  };
  const Window w = main_window(d, child);
  if (w == 0) return finish(1);
  Window area = 0;
  long pixels = 0;
  largest_below(d, w, &area, &pixels);
  XWindowAttributes aa{};
  XGetWindowAttributes(d, area, &aa);
  std::printf("drawing area %dx%d\n", aa.width, aa.height);
  if (lines.wait_for("requested rows drawn", 60000).empty()) {
    std::printf("no first screen\n");
    return finish(1);
  }

  // (a) Page Up into rows not computed yet, three times in a row.
  struct fresh {
    double seconds;
    int rows;
  };
  std::vector<fresh> fresh_pages;
  for (int i = 0; i < 3; ++i) {
    lines.drain();
    const auto t0 = clock_type::now();
    send_key(d, area, XK_Prior);
    const std::string line = lines.wait_for("requested rows drawn", 30000);
    if (line.empty()) break;
    fresh_pages.push_back({seconds_since(t0), rows_in(line)});
  }
  const bool scan_done = !lines.wait_for("line work done", 120000).empty();

  // (b) Page Down and Page Up over computed rows, beside the X floor.
  std::vector<double> copies, floor;
  GC gc = XCreateGC(d, area, 0, nullptr);
  for (int i = 0; i < rounds && scan_done; ++i) {
    lines.drain();
    const auto t0 = clock_type::now();
    send_key(d, area, i % 2 ? XK_Prior : XK_Next);
    if (lines.wait_for("rows copied", 30000).empty()) break;
    copies.push_back(seconds_since(t0));
    const auto f0 = clock_type::now();
    XCopyArea(d, area, area, gc, 0, 0, (unsigned)aa.width, (unsigned)aa.height, 0, 0);
    XSync(d, False);
    floor.push_back(seconds_since(f0));
  }
  XFreeGC(d, gc);

  std::printf("(a) Page Up into rows never computed       seconds   rows   engine alone (1 core)   ratio\n");
  for (const fresh& f : fresh_pages) {
    // A hundred times the lines, for a figure well above the clock's grain.
    const std::string command =
        std::string(argv[4]) + " --floor " + std::to_string(100 * std::max(f.rows, 1)) + " 2048";
    double engine = 0;
    if (FILE* p = popen(command.c_str(), "r")) {
      if (std::fscanf(p, "%lf", &engine) != 1) engine = 0;
      engine /= 100;
      pclose(p);
    }
    std::printf("    page                                   %8.4f %6d %12.4f %14.2fx\n", f.seconds, f.rows, engine,
                engine > 0 ? f.seconds / engine : 0.0);
  }
  if (copies.empty()) {
    std::printf("(b) no row copies seen%s\n", scan_done ? "" : " (the history never finished)");
    return finish(1);
  }
  const double c = median(copies), x = median(floor);
  std::printf("(b) Page Up/Down over computed rows, median of %zu\n", copies.size());
  std::printf("    key to last row copy                   %8.5f   %.2fx\n", c, c / x);
  std::printf("    XCopyArea %dx%d + XSync              %8.5f   1.00x\n", aa.width, aa.height, x);
  return finish(0);
}
