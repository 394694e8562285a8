// Page Up while browsing a loaded file, on the X server named by DISPLAY:
//  (a) into rows never computed (just after the first screen is drawn, before
//      the background scan reaches them): key to the last requested row on
//      the screen, beside the same number of lines through the engine alone
//      with the program's workers (line_bench --lines: the pipeline, one
//      mapping as for a mono file), from idle workers and at the workers'
//      steady rate (ten times the lines), beside the transforms alone on one core
//      (line_bench --floor), and beside the X server drawing as many rows
//      of points into a pixmap and copying them to the window, in the same
//      run, and beside the same rows as the program draws them: each
//      row's placeholder copied, then the rows put as images from shared
//      memory and copied;
//  (b) over computed rows (once the whole history is computed): key to the
//      last row copy, beside one XCopyArea of the drawing area plus XSync
//      (the X floor), alternating, in the same run;
//  (c) a 2x time zoom-in step at zoom -2 (Alt+Up from 1, then again): the
//      rows computed against the rows on the screen; the others are copies.
// The program is run with -debug; its standard error tells when rows are
// done. Arguments: the kestrova binary, a HOME for it, the audio file, the
// line_bench binary and the rounds of (b).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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
#include <thread>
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
  bool work_done = false;  // "line work done" went by
  // The next line starting with prefix (others dropped), or "" after
  // timeout_ms without one.
  std::string wait_for(const char* prefix, int timeout_ms) {
    const auto t0 = clock_type::now();
    for (;;) {
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.rfind("line work done", 0) == 0) work_done = true;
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
  // Drops what has been written so far (noting "line work done").
  void drain() {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    ssize_t n;
    while (poll(&p, 1, 0) > 0 && (n = read(fd, buf, sizeof buf)) > 0) pending.append(buf, (size_t)n);
    if (pending.find("\nline work done") != std::string::npos || pending.rfind("line work done", 0) == 0)
      work_done = true;
    pending.clear();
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

// A top-level window named exactly `name`, or 0.
Window named_window(Display* d, const char* name) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(d, children[i], &title) && title && std::strcmp(title, name) == 0) found = children[i];
    if (title) XFree(title);
  }
  if (children) XFree(children);
  return found;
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

void send_key(Display* d, Window w, KeySym sym, unsigned state = 0) {
  XEvent e{};
  e.xkey.state = state;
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

// Pages of the pixmap for the cold X floor: the program's history of the
// benchmark's file holds about thirteen screens.
constexpr int cold_regions = 13;

// The X server's part of a page: `rows` rows of `width` points, colour by
// colour as the program's point batches send them (128 colours), into a
// pixmap, then each row copied to the window, up to XSync (best of three).
double x_points_floor(Display* d, Window area, int width, int rows) {
  const int depth = DefaultDepth(d, DefaultScreen(d));
  const Pixmap pixmap = XCreatePixmap(d, area, (unsigned)width, (unsigned)rows, (unsigned)depth);
  std::vector<GC> gcs(128);
  for (int c = 0; c < 128; ++c) {
    XGCValues v{};
    v.foreground = (unsigned long)(c * 0x020201);
    gcs[(size_t)c] = XCreateGC(d, pixmap, GCForeground, &v);
  }
  std::vector<std::vector<XPoint>> by_color(128);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      by_color[(size_t)((x / 8 + y) % 128)].push_back(XPoint{(short)x, (short)y});
  XSync(d, False);
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = clock_type::now();
    for (int c = 0; c < 128; ++c)
      XDrawPoints(d, pixmap, gcs[(size_t)c], by_color[(size_t)c].data(), (int)by_color[(size_t)c].size(),
                  CoordModeOrigin);
    for (int y = 0; y < rows; ++y) XCopyArea(d, pixmap, area, gcs[0], 0, y, (unsigned)width, 1, 0, y);
    XSync(d, False);
    best = std::min(best, seconds_since(t0));
  }
  for (GC gc : gcs) XFreeGC(d, gc);
  XFreePixmap(d, pixmap);
  return best;
}

// The X server's part of a page as the program asks for it: every row
// first copied from one history row as a placeholder, then `rows` rows of
// `width` pixels put from shared memory into a pixmap in runs of 64 and
// each row copied to the window, up to XSync (best of three); 0 without the
// extension. With `regions` above 1 the pixmap holds that many pages and
// each round uses a page the last rounds left alone, as a page of a long
// history meets rows not in the processor's caches.
double x_images_floor(Display* d, Window area, int width, int rows, int regions = 1) {
  if (!XShmQueryExtension(d)) return 0;
  const int screen = DefaultScreen(d);
  const int depth = DefaultDepth(d, screen);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)depth, ZPixmap, nullptr, &shm,
                                  (unsigned)width, (unsigned)rows);
  if (!image) return 0;
  shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)rows, IPC_CREAT | 0600);
  shm.shmaddr = image->data = shm.shmid >= 0 ? (char*)shmat(shm.shmid, nullptr, 0) : (char*)-1;
  double best = 0;
  if (shm.shmaddr != (char*)-1 && XShmAttach(d, &shm)) {
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x) XPutPixel(image, x, y, (unsigned long)((x / 8 + y) % 128) * 0x020201);
    regions = std::clamp(regions, 1, std::max(32767 / rows, 1));
    const Pixmap pixmap = XCreatePixmap(d, area, (unsigned)width, (unsigned)(rows * regions), (unsigned)depth);
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XSetGraphicsExposures(d, gc, False);
    // Every page of the pixmap written once, as the history's are.
    XFillRectangle(d, pixmap, gc, 0, 0, (unsigned)width, (unsigned)(rows * regions));
    XSync(d, False);
    best = 1e300;
    for (int round = 0; round < 3; ++round) {
      const int top = regions > 1 ? rows * ((1 + 4 * round) % regions) : 0;
      const auto t0 = clock_type::now();
      for (int y = 0; y < rows; ++y) XCopyArea(d, pixmap, area, gc, 0, top, (unsigned)width, 1, 0, y);
      for (int y = 0; y < rows; y += 64)
        XShmPutImage(d, pixmap, gc, image, 0, y, 0, top + y, (unsigned)width, (unsigned)std::min(64, rows - y),
                     False);
      for (int y = 0; y < rows; ++y) XCopyArea(d, pixmap, area, gc, 0, top + y, (unsigned)width, 1, 0, y);
      XSync(d, False);
      best = std::min(best, seconds_since(t0));
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XShmDetach(d, &shm);
    XSync(d, False);
  }
  image->data = nullptr;
  XDestroyImage(image);
  if (shm.shmaddr != (char*)-1) shmdt(shm.shmaddr);
  return best;
}

// Seconds printed by a command, or 0.
double command_seconds(const std::string& command) {
  double v = 0;
  if (FILE* p = popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &v) != 1) v = 0;
    pclose(p);
  }
  return v;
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
  // The program on the file with "-debug" (and more options), its error
  // output and its drawing area.
  struct program {
    pid_t pid = -1;
    error_lines lines;
    Window area = 0;
    XWindowAttributes aa{};
  };
  // The first run's window is narrower than the transform's 1024 bins, so
  // the Hz view can scroll (see (a)).
  auto launch = [&](const char* extra) {
    program p;
    int err[2];
    if (pipe(err) != 0) return p;
    p.pid = fork();
    if (p.pid == 0) {
      setenv("HOME", argv[2], 1);
      dup2(err[1], 2);
      close(err[0]);
      close(err[1]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      if (extra)
        execl(argv[1], argv[1], "-debug", extra, "-fftsize", "2048", argv[3], (char*)nullptr);
      else
        execl(argv[1], argv[1], "-debug", "-geometry", "1000x1064", "-fftsize", "2048", argv[3], (char*)nullptr);
      _exit(127);
    }
    close(err[1]);
    p.lines.fd = err[0];
    const Window w = main_window(d, p.pid);
    if (w == 0) return p;
    long pixels = 0;
    largest_below(d, w, &p.area, &pixels);
    XGetWindowAttributes(d, p.area, &p.aa);
    return p;
  };
  auto stop = [&](program& p) {
    if (p.pid > 0) {
      kill(p.pid, SIGTERM);
      waitpid(p.pid, nullptr, 0);
    }
    if (p.lines.fd >= 0) close(p.lines.fd);
    p.pid = -1;
    p.lines.fd = -1;
  };
  program first = launch(nullptr);
  error_lines& lines = first.lines;
  auto finish = [&](int code) {
    stop(first);
    XCloseDisplay(d);
    return code;
  };
  if (first.area == 0) return finish(1);
  const Window area = first.area;
  const XWindowAttributes aa = first.aa;
  std::printf("drawing area %dx%d\n", aa.width, aa.height);
  if (lines.wait_for("requested rows drawn", 60000).empty()) {
    std::printf("no first screen\n");
    return finish(1);
  }

  // A load computes the whole history. One step of the Hz view throws it
  // away: the program computes the rows on the screen, then the rest from
  // the oldest line on in the background, so the pages above the first
  // screen are among the last and Page Up at once finds them not computed.
  lines.drain();
  send_key(d, area, XK_Right);
  if (lines.wait_for("requested rows drawn", 30000).empty()) {
    std::printf("no Hz view step\n");
    return finish(1);
  }
  lines.work_done = false;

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
  const bool scan_done = lines.work_done || !lines.wait_for("line work done", 120000).empty();

  // (b) Page Down and Page Up over computed rows, beside the X floor.
  std::vector<double> copies, floor, row_floor;
  GC gc = XCreateGC(d, area, 0, nullptr);
  // As the program's copies: no exposure events back.
  XSetGraphicsExposures(d, gc, False);
  const int page_rows = fresh_pages.empty() ? aa.height : std::min(std::max(fresh_pages[0].rows, 1), aa.height);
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
    // The same rows one XCopyArea each, as rows are copied from the history.
    const auto r0 = clock_type::now();
    for (int y = 0; y < page_rows; ++y) XCopyArea(d, area, area, gc, 0, y, (unsigned)aa.width, 1, 0, y);
    XSync(d, False);
    row_floor.push_back(seconds_since(r0));
  }
  XFreeGC(d, gc);
  // The X server's share of each fresh page, while the window is there.
  std::vector<double> x_floors, x_image_floors, x_cold_floors;
  for (const fresh& f : fresh_pages) {
    const int rows = std::min(std::max(f.rows, 1), aa.height);
    x_floors.push_back(x_points_floor(d, area, aa.width, rows));
    x_image_floors.push_back(x_images_floor(d, area, aa.width, rows));
    x_cold_floors.push_back(x_images_floor(d, area, aa.width, rows, cold_regions));
  }

  // (c) From zoom 1 to -2 (every in-between row computed), then the step to
  // -4: only the rows between the old ones are computed. Zoom steps below 1
  // need "fractional zooming", the zoom control's second toggle under its
  // two scales; the control window is open only in this second run.
  stop(first);
  int zoom_rows = -1, zoom_computed = -1;
  program second = launch("-zoomcontrol");
  const bool second_done = second.area != 0 && !second.lines.wait_for("line work done", 120000).empty();
  const Window control = named_window(d, "zoom control");
  if (second_done && control != 0) {
    const std::string click = "xdotool mousemove --window " + std::to_string(control) + " 14 114 click 1";
    if (std::system(click.c_str()) != 0) std::printf("(c) xdotool failed\n");
    XSync(d, False);
    second.lines.drain();
    send_key(d, second.area, XK_Up, Mod1Mask);
    if (!second.lines.wait_for("requested rows drawn", 30000).empty() &&
        !second.lines.wait_for("line work done", 30000).empty()) {
      second.lines.drain();
      send_key(d, second.area, XK_Up, Mod1Mask);
      const std::string line = second.lines.wait_for("requested rows drawn", 30000);
      if (!line.empty()) {
        zoom_computed = rows_in(line);
        zoom_rows = fresh_pages.empty() ? aa.height : fresh_pages[0].rows;
      }
    }
  }
  stop(second);

  // The program's workers: one per processor, at most 32.
  const int workers = (int)std::clamp(std::thread::hardware_concurrency(), 1u, 32u);
  std::printf("(a) Page Up into rows never computed, beside the same lines through the engine alone\n");
  std::printf("    %8s %6s  %10s %7s  %10s %7s  %10s %7s  %10s %7s  %10s %7s  %10s %7s\n", "seconds", "rows", "workers",
              "ratio", "steady", "ratio", "1 core", "ratio", "X points", "ratio", "X images", "ratio", "X cold", "ratio");
  for (size_t i = 0; i < fresh_pages.size(); ++i) {
    const fresh& f = fresh_pages[i];
    const int n = std::max(f.rows, 1);
    const std::string lines = std::string(argv[4]) + " --lines ";
    const std::string tail = " 2048 " + std::to_string(workers);
    // The page's lines from idle workers, as the program meets them; then
    // ten times as many, the workers' steady rate without their start and
    // end; a hundred times on one core, well above the clock's grain.
    const double same = command_seconds(lines + std::to_string(n) + tail);
    const double steady = command_seconds(lines + std::to_string(10 * n) + tail) / 10;
    const double one = command_seconds(std::string(argv[4]) + " --floor " + std::to_string(100 * n) + " 2048") / 100;
    const double x = x_floors[i], xi = x_image_floors[i], xc = x_cold_floors[i];
    auto ratio = [&](double r) { return r > 0 ? f.seconds / r : 0.0; };
    std::printf("    %8.4f %6d  %10.4f %6.2fx  %10.4f %6.2fx  %10.4f %6.2fx  %10.4f %6.2fx  %10.4f %6.2fx  %10.4f %6.2fx\n",
                f.seconds, f.rows, same, ratio(same), steady, ratio(steady), one, ratio(one), x, ratio(x), xi,
                ratio(xi), xc, ratio(xc));
  }
  std::printf("    (workers: the same lines through the engine alone with %d workers, steady: a tenth of ten\n"
              "     times the lines; X points: the rows drawn as points into a pixmap and copied, by the X server;\n"
              "     X images: the placeholder rows copied, then the rows put from shared memory in runs of 64\n"
              "     and copied, by the X server; X cold: the same into a page of a %d-page pixmap the\n"
              "     last rounds left alone, as a long history's rows are)\n",
              workers, cold_regions);
  if (copies.empty()) {
    std::printf("(b) no row copies seen%s\n", scan_done ? "" : " (the history never finished)");
    return finish(1);
  }
  const double c = median(copies), x = median(floor);
  std::printf("(b) Page Up/Down over computed rows, median of %zu\n", copies.size());
  std::printf("    key to last row copy                   %8.5f   %.2fx\n", c, c / x);
  std::printf("    XCopyArea %dx%d + XSync              %8.5f   1.00x\n", aa.width, aa.height, x);
  std::printf("    %d one-row XCopyArea + XSync          %8.5f   %.2fx\n", page_rows, median(row_floor),
              median(row_floor) / x);
  if (zoom_computed >= 0)
    std::printf("(c) 2x zoom-in step at zoom -2: %d rows computed of %d on the screen, %.0f %% (goal at most 55 %%)\n",
                zoom_computed, zoom_rows, 100.0 * zoom_computed / std::max(zoom_rows, 1));
  else
    std::printf("(c) no zoom step seen\n");
  return finish(0);
}
