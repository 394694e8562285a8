#include "core/x_errors.h"

#include <poll.h>

#include <chrono>
#include <cstdio>

// The event queue is read in the error handler, where no call may read.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

struct x_error_state {
  unsigned long count = 0;
  bool capturing = false;       // a checked request is waiting for its reply
  unsigned char captured = 0;   // error code seen while capturing, 0 none
};
x_error_state xerr;

// Windows another client destroyed under the program's widgets: requests
// still under way on them fail, and that says nothing worth printing.
struct gone_windows {
  static constexpr int max = 1024;
  XID ids[max] = {};
  int count = 0, next = 0;
};
gone_windows gone;
destroyed_window_fn queued_destroy_hook = nullptr;

bool is_gone(XID id) {
  for (int i = 0; i < gone.count; ++i)
    if (gone.ids[i] == id) return true;
  return false;
}

// Destructions already read but not dispatched yet, told to the hook: the
// error of a request on a destroyed window comes after the event that says
// so. Only the queue is read: no request, no reading from the server here.
void look_for_queued_destroys(Display* display) {
  if (queued_destroy_hook == nullptr) return;
  for (const _XQEvent* q = display->head; q != nullptr; q = q->next)
    if (q->event.type == DestroyNotify) queued_destroy_hook(q->event.xdestroywindow.window);
}

int report_x_error(Display* display, XErrorEvent* e) {
  ++xerr.count;
  if (e->resourceid != 0 && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
    if (!is_gone(e->resourceid)) look_for_queued_destroys(display);
    if (is_gone(e->resourceid)) return 0;
  }
  char text[160];
  XGetErrorText(display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, e->request_code,
               e->minor_code, e->resourceid);
  return 0;
}

int capture_x_error(Display*, XErrorEvent* e) {
  if (xerr.captured == 0) xerr.captured = e->error_code;
  return 0;
}

// Runs make() with errors captured and a round trip, so that a refused
// request is known before the id is used.
template <typename Make>
auto checked(Display* display, Make make) -> decltype(make()) {
  XSync(display, False);  // earlier errors go to the regular handler
  xerr.capturing = true;
  xerr.captured = 0;
  XErrorHandler previous = XSetErrorHandler(capture_x_error);
  auto id = make();
  XSync(display, False);
  XSetErrorHandler(previous);
  xerr.capturing = false;
  if (xerr.captured != 0) return decltype(make()){};
  return id;
}

}  // namespace

void install_x_error_handler() { XSetErrorHandler(report_x_error); }

unsigned long x_error_count() { return xerr.count; }

void set_queued_destroy_hook(destroyed_window_fn hook) { queued_destroy_hook = hook; }

void forget_gone_window(Window window) {
  if (window == 0 || is_gone(window)) return;
  // The oldest give way: ids are not handed out again in a run.
  gone.ids[gone.next] = window;
  gone.next = (gone.next + 1) % gone_windows::max;
  if (gone.count < gone_windows::max) ++gone.count;
}

bool x_id_failed(XID id) { return id == 0 || id == BadValue || id == BadDrawable || id == BadAlloc; }

Pixmap checked_create_pixmap(Display* display, Drawable drawable, unsigned width, unsigned height,
                             unsigned depth) {
  if (display == nullptr || width == 0 || height == 0 || width > 65535 || height > 65535)
    return 0;
  Pixmap p = checked(display, [&] { return XCreatePixmap(display, drawable, width, height, depth); });
  if (x_id_failed(p)) return 0;
  return p;
}

bool request_accepted(Display* display, const std::function<void()>& request) {
  if (display == nullptr) return false;
  return checked(display, [&] {
    request();
    return true;
  });
}

GC checked_create_gc(Display* display, Drawable drawable, unsigned long mask, XGCValues* values) {
  if (display == nullptr || drawable == 0) return nullptr;
  GC gc = checked(display, [&] { return XCreateGC(display, drawable, mask, values); });
  if (gc == nullptr) return nullptr;
  XID id = XGContextFromGC(gc);
  if (x_id_failed(id)) {
    XFreeGC(display, gc);
    return nullptr;
  }
  return gc;
}

bool checked_create_gcs(Display* display, Drawable drawable, unsigned long mask, XGCValues* values, GC* out,
                        int n) {
  for (int i = 0; i < n; ++i) out[i] = nullptr;
  if (display == nullptr || drawable == 0 || n <= 0) return false;
  const bool made = checked(display, [&] {
    for (int i = 0; i < n; ++i) out[i] = XCreateGC(display, drawable, mask, values);
    return true;
  });
  bool ok = made;
  for (int i = 0; i < n && ok; ++i) ok = out[i] != nullptr && !x_id_failed(XGContextFromGC(out[i]));
  if (ok) return true;
  for (int i = 0; i < n; ++i) {
    if (out[i] != nullptr) XFreeGC(display, out[i]);
    out[i] = nullptr;
  }
  return false;
}

bool wait_for_window_event(Display* display, Window window, int type, XEvent* out,
                           int timeout_ms) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  XFlush(display);
  for (;;) {
    if (XCheckTypedWindowEvent(display, window, type, out)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0) continue;  // interrupted: look again
    if (r > 0 && (p.revents & (POLLHUP | POLLERR))) return false;
    // Read what arrived into the queue without blocking.
    if (r > 0 && XEventsQueued(display, QueuedAfterReading) < 0) return false;
  }
}
