#include "core/shells.h"

#include <Xm/MwmUtil.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>
#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <X11/Xatom.h>

#include <cstdio>

#include "core/display_handles.h"
#include "core/format.h"
#include "core/options.h"
#include "core/screen.h"
#include "core/settings_paths.h"
#include "core/shortcuts.h"
#include "core/x_errors.h"

Atom wm_delete_window_atom = 0;
Atom net_wm_desktop_atom = 0;
Atom x_ping_atom = 0;

namespace {
// A stored place is the user's own: announced as user-specified, so that a
// window manager keeps it even partly off the screen, where it would move a
// place the program chose wholly onto the screen (openbox does).
void announce_user_position(Widget shell) {
  if (shell != nullptr && XtIsWMShell(shell))
    reinterpret_cast<WMShellWidget>(shell)->wm.size_hints.flags |= USPosition;
}

struct shell_module {
  Cursor busy_cursor = 0;
};
shell_module shells_state;

// A shell whose window another client may destroy, and what its end does.
struct destroy_watch {
  Widget shell = nullptr;
  XtCallbackProc close = nullptr;
  XtPointer data = nullptr;
  bool gone = false;    // its windows are known destroyed
  bool closed = false;  // its close ran for that
};
constexpr int destroy_watch_max = 128;  // every window, each measurement window, the main one
destroy_watch destroy_watches[destroy_watch_max];
int destroy_watch_count = 0;

destroy_watch* watch_of(Widget shell) {
  for (int i = 0; i < destroy_watch_count; ++i)
    if (destroy_watches[i].shell == shell) return &destroy_watches[i];
  return nullptr;
}

// The windows of a widget and of its children went with it (pop-up shells
// are windows of the root's: they stay).
void forget_windows_under(Widget widget) {
  if (widget == nullptr || !XtIsWidget(widget)) return;
  if (XtWindow(widget) != 0) forget_gone_window(XtWindow(widget));
  if (!XtIsComposite(widget)) return;
  const CompositeWidget c = reinterpret_cast<CompositeWidget>(widget);
  for (Cardinal i = 0; i < c->composite.num_children; ++i) forget_windows_under(c->composite.children[i]);
}

void mark_gone(destroy_watch& watch) {
  if (watch.gone) return;
  watch.gone = true;
  forget_windows_under(watch.shell);
}

// A destruction read from the server but not dispatched yet, seen when a
// request on one of the windows failed.
void destroy_queued(Window window) {
  for (int i = 0; i < destroy_watch_count; ++i)
    if (destroy_watches[i].shell != nullptr && XtWindow(destroy_watches[i].shell) == window)
      mark_gone(destroy_watches[i]);
}

// The pointer's entry into the window the destroyed one uncovered came while
// the destroyed window's grab (a modal dialog's) still held, and the toolkit
// dropped it: without it the shell below never learns that the keyboard
// follows the pointer into it again. Told once more, once the grab is gone.
void replay_pointer_entry(Display* display) {
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int state = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y, &state) ||
      child == 0 || XtWindowToWidget(display, child) == nullptr)
    return;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  Window inside = 0;
  XTranslateCoordinates(display, root, child, root_x, root_y, &x, &y, &inside);
  XEvent e{};
  XCrossingEvent& c = e.xcrossing;
  c.type = EnterNotify;
  c.display = display;
  c.window = child;
  c.root = root;
  c.time = CurrentTime;
  c.x = x;
  c.y = y;
  c.x_root = root_x;
  c.y_root = root_y;
  c.mode = NotifyNormal;
  c.detail = NotifyNonlinear;
  c.same_screen = True;
  c.focus = focus == PointerRoot || focus == child;
  c.state = state;
  XtDispatchEvent(&e);
}

void shell_destroyed_handler(Widget shell, XtPointer client, XEvent* event, Boolean*) {
  auto* watch = static_cast<destroy_watch*>(client);
  if (event->type != DestroyNotify || event->xdestroywindow.window != XtWindow(shell) || watch->closed) return;
  mark_gone(*watch);
  watch->closed = true;
  watch->close(shell, watch->data, nullptr);
  if (!quit_requested) replay_pointer_entry(XtDisplay(shell));
}

}  // namespace

void renew_gone_shell(Widget shell) {
  destroy_watch* watch = watch_of(shell);
  if (watch == nullptr || !watch->gone) return;
  watch->gone = watch->closed = false;
  // Its window is known gone: the destroy that unrealizing sends fails quietly.
  XtUnrealizeWidget(shell);
  XtRealizeWidget(shell);
}

void watch_shell_destroyed(Widget shell, XtCallbackProc close, XtPointer data) {
  if (shell == nullptr || close == nullptr) return;
  destroy_watch* watch = watch_of(shell);
  if (watch == nullptr) {
    if (destroy_watch_count == destroy_watch_max) return;
    watch = &destroy_watches[destroy_watch_count++];
  }
  *watch = {shell, close, data, false, false};
  set_queued_destroy_hook(destroy_queued);
  XtAddEventHandler(shell, StructureNotifyMask, False, shell_destroyed_handler, watch);
}

bool shell_window_gone(Widget shell) {
  const destroy_watch* watch = watch_of(shell);
  return watch != nullptr && watch->gone;
}

const char* decorate_title(const char* title, char* buffer) {
  if (!session.session_title_name) return title;
  char* end = buffer + title_buffer_size;
  char* p = string_copy_bounded(buffer, title ? title : "", end);
  append_title_suffix(p, 1, end);
  return buffer;
}

char* append_title_suffix(char* end, int force, char* end_of_buffer) {
  if (session.session_name == nullptr || !(force || session.session_title_name)) return end;
  char* p = string_append_bounded(end, " (", end_of_buffer);
  p = string_append_bounded(p, session.session_name, end_of_buffer);
  return string_append_bounded(p, ")", end_of_buffer);
}

Widget create_shell(const char* name, int decorations, int allow_resize, int x, int y) {
  char title_buffer[title_buffer_size];
  const char* title = decorate_title(name, title_buffer);
  Arg args[16];
  int n = 0;
  XtSetArg(args[n], XmNtitle, title); n++;
  XtSetArg(args[n], XmNmwmDecorations, decorations); n++;
  XtSetArg(args[n], XmNvisual, app_visual); n++;
  XtSetArg(args[n], XmNcolormap, app_colormap); n++;
  XtSetArg(args[n], XmNdepth, app_depth); n++;
  XtSetArg(args[n], XmNkeyboardFocusPolicy, XmPOINTER); n++;
  if (decorations == 1) {
    XtSetArg(args[n], XmNminWidth, 1); n++;
    XtSetArg(args[n], XmNminHeight, 1); n++;
    XtSetArg(args[n], XmNmaxWidth, 2048); n++;
    XtSetArg(args[n], XmNmaxHeight, 2048); n++;
  }
  if (allow_resize) {
    XtSetArg(args[n], XmNallowShellResize, True); n++;
  }
  const bool placed = x != -1 && y != -1;
  XtSetArg(args[n], XmNx, placed ? x : shell_position_not_given); n++;
  XtSetArg(args[n], XmNy, placed ? y : shell_position_not_given); n++;
  Widget shell = XtCreatePopupShell(name, topLevelShellWidgetClass, app_shell, args, n);
  if (placed) announce_user_position(shell);
  return shell;
}

void set_shell_position(Widget widget, int x, int y) {
  if (widget == nullptr || x == -1 || y == -1) return;
  // The toolkit announces a position only once it has changed, and a shell
  // made without one stands at 0,0: a stored place of 0,0 goes by way of
  // another, or the window manager would place the window elsewhere.
  if (x == 0 && y == 0 && !XtIsRealized(widget)) XtVaSetValues(widget, XmNx, 1, nullptr);
  XtVaSetValues(widget, XmNx, x, XmNy, y, nullptr);
  if (!XtIsRealized(widget)) announce_user_position(widget);
}

void centered_position(int screen_w, int screen_h, int border_w, int border_h, int width,
                       int height, int* x, int* y) {
  *x = (screen_w - border_w - width) / 2;
  *y = (screen_h - border_h - height) / 2;
}

void center_shell(Widget shell, int width, int height) {
  int x, y;
  centered_position(screen_width, screen_height, wm_border_width, wm_border_height, width, height,
                    &x, &y);
  if (shell) XtVaSetValues(shell, XmNx, x, XmNy, y, nullptr);
}

void raise_shell(Widget shell) {
  if (shell == nullptr) return;
  renew_gone_shell(shell);
  XtPopup(shell, XtGrabNone);
  if (XtWindow(shell)) XMapRaised(XtDisplay(shell), XtWindow(shell));
}

void set_window_cursor(Widget widget, Cursor cursor) {
  if (widget == nullptr || XtWindow(widget) == 0) return;
  if (cursor)
    XDefineCursor(XtDisplay(widget), XtWindow(widget), cursor);
  else
    XUndefineCursor(XtDisplay(widget), XtWindow(widget));
}

void set_busy_cursor_shape(Cursor cursor) { shells_state.busy_cursor = cursor; }

namespace {

busy_cursor_hook busy_cursor_hooks[4] = {};

}  // namespace

void add_busy_cursor_hook(busy_cursor_hook hook) {
  for (busy_cursor_hook& slot : busy_cursor_hooks) {
    if (slot == hook) return;
    if (slot == nullptr) {
      slot = hook;
      return;
    }
  }
}

void set_busy_cursor(int on) {
  Cursor c = on ? shells_state.busy_cursor : 0;
  for (Widget w : shell_table) set_window_cursor(w, c);
  for (busy_cursor_hook hook : busy_cursor_hooks)
    if (hook != nullptr) hook(c);
  if (the_display) XFlush(the_display);
}

void create_wm_atoms() {
  if (the_display == nullptr) return;
  wm_delete_window_atom = XInternAtom(the_display, "WM_DELETE_WINDOW", True);
  net_wm_desktop_atom = XInternAtom(the_display, "_NET_WM_DESKTOP", True);
  x_ping_atom = XInternAtom(the_display, "_X_PING", False);
}

void set_wm_close_handler(Widget shell, XtCallbackProc callback, XtPointer data) {
  if (shell == nullptr || wm_delete_window_atom == 0) return;
  XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  XmAddWMProtocolCallback(shell, wm_delete_window_atom, callback, data);
}

void set_desktop_property(Widget shell, int desktop) {
  if (shell == nullptr || net_wm_desktop_atom == 0 || desktop == -1) return;
  Window w = XtWindow(shell);
  if (w == 0) return;
  long value = desktop;
  XChangeProperty(XtDisplay(shell), w, net_wm_desktop_atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

unsigned char* get_window_property(Window window, Atom atom, Atom* type, int* format,
                                   unsigned long* count) {
  *type = None;
  *format = 0;
  *count = 0;
  if (the_display == nullptr || window == 0 || atom == 0) return nullptr;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(the_display, window, atom, 0, 65536, False, AnyPropertyType, type,
                         format, count, &after, &data) != Success)
    return nullptr;
  return data;
}

Dimension fix_shell_size(Widget shell) {
  Dimension w = 0, h = 0;
  if (shell == nullptr) return 0;
  XtVaGetValues(shell, XmNwidth, &w, XmNheight, &h, nullptr);
  if (w != 0 && h != 0)
    XtVaSetValues(shell, XmNminWidth, w, XmNmaxWidth, w, XmNminHeight, h, XmNmaxHeight, h,
                  nullptr);
  return h;
}

void set_widget_size_fixed(Widget widget, Dimension width, Dimension height) {
  if (widget == nullptr) return;
  XtVaSetValues(widget, XmNwidth, width, XmNminWidth, width, XmNmaxWidth, width, XmNheight,
                height, XmNminHeight, height, XmNmaxHeight, height, nullptr);
}

int visibility_cb(XEvent* event, int* visible, int* unmapped) {
  switch (event->type) {
    case VisibilityNotify:
      if (event->xvisibility.state == VisibilityFullyObscured) {
        *visible = 0;
        return 0;
      }
      if (*visible) return 0;
      *visible = 1;
      *unmapped = 0;
      return 1;
    case MapNotify:
      *visible = 1;
      *unmapped = 0;
      return 1;
    case UnmapNotify:
      *visible = 0;
      *unmapped = 1;
      return 1;
    case ReparentNotify:
    case ConfigureNotify:
    case PropertyNotify:
      return 0;
    default:
      if (settings_resources.debug) std::fprintf(stderr, "visibility_cb event->type = %d\n", event->type);
      return 0;
  }
}

void noop_cb(Widget, XtPointer, XtPointer) {}
