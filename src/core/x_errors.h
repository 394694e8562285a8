// Program-wide X error handling: protocol errors are reported, never fatal;
// resource creation that may fail is checked synchronously.
#pragma once

#include <X11/Xlib.h>

#include <functional>

// Installs the non-fatal protocol error handler (once, before the toolkit
// opens its connection). Errors are counted and printed on standard error.
void install_x_error_handler();

// Protocol errors seen by the program-wide handler since start.
unsigned long x_error_count();

// A window that another client destroyed: errors of requests on it are
// counted but not printed.
void forget_gone_window(Window window);
// Told of every destruction already read from the server but not dispatched
// yet, before an error on a window not known gone is printed; the hook may
// call forget_gone_window. It must make no request.
using destroyed_window_fn = void (*)(Window window);
void set_queued_destroy_hook(destroyed_window_fn hook);

// An id that the server handed back in place of a resource: 0, or the codes
// of BadValue (2), BadDrawable (9) and BadAlloc (11).
bool x_id_failed(XID id);

// XCreatePixmap under a temporary handler with a round trip, so a refused
// request returns 0 instead of leaving a dead id. Reports nothing itself.
Pixmap checked_create_pixmap(Display* display, Drawable drawable, unsigned width,
                             unsigned height, unsigned depth);

// Any request (or several) checked the same way: false when the server
// refused one.
bool request_accepted(Display* display, const std::function<void()>& request);

// XCreateGC checked the same way; 0 on failure.
GC checked_create_gc(Display* display, Drawable drawable, unsigned long mask, XGCValues* values);

// n GCs of the same values checked together: one round trip for the whole
// run instead of one per GC. On any error every GC of the run is freed, out
// is left zero and false is returned.
bool checked_create_gcs(Display* display, Drawable drawable, unsigned long mask, XGCValues* values, GC* out,
                        int n);

// Waits at most timeout_ms for an event of `type` on `window` (the window
// must select it); removes it from the queue into *out. False on timeout or
// when the connection fails.
bool wait_for_window_event(Display* display, Window window, int type, XEvent* out, int timeout_ms);
