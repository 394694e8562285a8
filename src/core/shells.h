// Top-level shells made one way for every window: title, decorations,
// visual, size range, close handler, desktop, placement, cursors and the
// visibility bookkeeping of drawing windows.
#pragma once

#include <X11/Intrinsic.h>

// Window-manager atoms made by create_wm_atoms; 0 switches off what uses them.
extern Atom wm_delete_window_atom;
extern Atom net_wm_desktop_atom;
extern Atom x_ping_atom;

// The mwmDecorations of fixed-size windows: border, title, menu, minimize.
inline constexpr int fixed_window_decorations = 58;
// Resizable windows get every decoration (MWM_DECOR_ALL): title bar to move
// them by, resize handles, menu.
inline constexpr int all_window_decorations = 1;

// The position a shell is created with when it has no place of its own:
// Xt's "not given", which leaves the placement to the window manager. Motif
// gives shells a position of 0,0 otherwise, which Xt announces as a
// program-specified position (PPosition at 0,0).
inline constexpr int shell_position_not_given = 32767;

Widget create_shell(const char* name, int decorations, int allow_resize, int x, int y);
void set_shell_position(Widget widget, int x, int y);
void center_shell(Widget shell, int width, int height);
// Pure form of center_shell's arithmetic.
void centered_position(int screen_w, int screen_h, int border_w, int border_h, int width,
                       int height, int* x, int* y);
void raise_shell(Widget shell);
void set_window_cursor(Widget widget, Cursor cursor);

// The busy cursor shown by set_busy_cursor (the main window creates it).
void set_busy_cursor_shape(Cursor cursor);
void set_busy_cursor(int on);
// Windows kept outside shell_table (file dialogs, measurement windows) take
// the busy cursor through these, installed at start-up (up to 4).
using busy_cursor_hook = void (*)(Cursor cursor);
void add_busy_cursor_hook(busy_cursor_hook hook);

// Another client may destroy a shell's window (a tool that destroys rather
// than asks to close): close then runs once, as for the window manager's
// close, with the shell and data; errors of requests still under way on the
// shell's windows are not printed. A shell closed that way gets new windows
// when it is raised again.
void watch_shell_destroyed(Widget shell, XtCallbackProc close, XtPointer data);
// True from the destruction of a watched shell's window until it is raised
// again.
bool shell_window_gone(Widget shell);
// A watched shell whose windows are gone gets new ones (raise_shell does
// this); a dialog shell, which its child's managing pops up, needs it first.
void renew_gone_shell(Widget shell);

void create_wm_atoms();
void set_wm_close_handler(Widget shell, XtCallbackProc callback, XtPointer data);
void set_desktop_property(Widget shell, int desktop);
// Whole property (offset 0, up to 65536 longs, any type); caller XFree()s.
unsigned char* get_window_property(Window window, Atom atom, Atom* type, int* format,
                                   unsigned long* count);
Dimension fix_shell_size(Widget shell);
void set_widget_size_fixed(Widget widget, Dimension width, Dimension height);

// Returns 1 when the window must be drawn now.
int visibility_cb(XEvent* event, int* visible, int* unmapped);

// Title with " (session)" appended when titles carry the session name.
// buffer must hold title_buffer_size bytes.
inline constexpr int title_buffer_size = 512;
const char* decorate_title(const char* title, char* buffer);
// Appends " (session)" at end when a session is named and force or titles
// carry it; returns the new end. end_of_buffer bounds the write.
char* append_title_suffix(char* end, int force, char* end_of_buffer);

void noop_cb(Widget w, XtPointer client, XtPointer call);
