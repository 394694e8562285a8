// One frame for every window. A window is a row: its settings word, title,
// frame, icon and content builder. Every window's shell is built here
// (shell, decorations, size rules, icon, keys, close handler, desktop); its
// own file gives only the content builder and hooks (realized, opened,
// close) with its callbacks and drawing. A window whose opening does more
// than raise it keeps its own opener, which takes the frame from
// window_shell. The rows themselves belong to the program, which hands
// them over with set_window_rows before any window opens. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <span>

#include "core/pixmaps.h"
#include "core/window_kinds.h"
#include "core/window_placement.h"

// Which placement settings a window has.
enum class window_saving : std::uint8_t {
  none,                 // no settings ("about", dialogs)
  position,             // "word.geometry" with x and y only
  shown_position,       // "word", "word.desktop", "word.geometry" x and y
  shown_position_size,  // the same with width and height (the plot windows)
  position_size,        // "word.desktop" and "word.geometry" with the size, no show word
};

// fixed: the frame fixes the shell's size; resizable: every decoration, the
// user sizes it; content_sized: the content sizes the shell (the measurement
// windows follow their font), with the row's decorations.
enum class window_frame : std::uint8_t { fixed, resizable, content_sized };

// Who handles the keys: the frame gives every widget the shortcut keys with
// the window's close, or the content installs its own handlers.
enum class window_keys : std::uint8_t { shortcuts, own };

inline constexpr int not_restored = -1;

struct window_row {
  window_kind kind;
  const char* word;    // settings word, without "-"; null: none
  const char* title;   // the shell's name and title
  window_frame frame;
  window_saving saving;
  int restore_rank;    // place among the windows opened at start; not_restored
  int icon_style;      // make_window_icon's style
  icon_glyph_fn icon;  // null: no icon of its own
  bool ok_row;         // an "OK" row closes the window
  // The content, built into the new shell; returns the vertical container
  // that takes the OK row (null: none). Null: the window has no frame of its
  // own (the main window, the dialogs).
  Widget (*build)(Widget shell);
  void (*release)();          // frees the window's GCs and pixmaps; null: none
  // Windows opened their own way (the measurement windows, one per kind,
  // which take their frames from window_instance_shell); null: open_window.
  XtCallbackProc own_opener;
  window_placement* placement;       // where the window opens and what is saved
  int (*shown)();                    // the owner's shown flag; null: placement->shown
  void (*position)(int* x, int* y);  // the owner's position; null: placement
  // After every opening on the frame, by any path (popup, key, start-up):
  // the content filled from the state. Null: nothing to fill.
  void (*opened)(window_opening) = nullptr;
  // What closing does (window-manager close, close key); null: close_window's
  // pop-down.
  void (*close)() = nullptr;
  // After the shell is realized, before its size is fixed: content work that
  // needs the X windows. Null: none.
  void (*realized)(Widget shell) = nullptr;
  int (*desktop)() = nullptr;  // the owner's desktop; null: placement->desktop
  int decorations = 0;         // mwmDecorations; 0: those of the frame
  bool grows = false;          // a fixed window that follows its content's size
  window_keys keys = window_keys::shortcuts;
  // A row of several windows (the measurement windows, one per kind):
  // window_instance_shell builds each, these get its index.
  void (*build_instance)(Widget shell, int index) = nullptr;
  void (*realized_instance)(Widget shell, int index) = nullptr;
  void (*close_instance)(int index) = nullptr;  // window-manager close
};

// One window of a row of several: its own title, place and icon.
struct window_instance {
  int index;
  const char* title;
  int x, y, desktop;
  int icon_style;
  icon_glyph_fn icon;
};

// Hands the frame the program's rows: one per window kind, in kind order,
// each with a placement, living for the program's life. Rows of any other
// shape are refused (false, said on standard error) and the frame keeps what
// it had; no rows at all take the rows back. Without rows every window is
// one without a frame: nothing opens, and the first use says so on standard
// error.
bool set_window_rows(std::span<const window_row> rows);

// The row of a kind (an invalid kind gives the main window's row).
const window_row& window_row_of(window_kind kind);
window_placement& window_placement_of(window_kind kind);
// The kind whose shell holds widget; window_kind_count when none does.
window_kind window_of_widget(Widget widget);

// The window's frame with its content, built on first use and not shown.
// Null when there is no display or the window has no frame.
Widget window_shell(window_kind kind);
// The frame of one window of a row of several, with its content (not shown).
Widget window_instance_shell(window_kind kind, const window_instance& instance);
// Builds the window's frame and content on first use, then raises it, marks
// it shown and runs its opened hook. Returns the shell (null when there is no
// display, or the window has no frame).
Widget open_window(window_kind kind);
// The window's own close, or: pops the window down, clears its shown flag and
// frees its GCs and pixmaps.
void close_window(window_kind kind);
// What a window's popup entry does (entry: the entry, null at start-up): its
// frame, or its own opener.
void open_window_entry(window_kind kind, Widget entry, XtPointer call);
// Frees every window's GCs and pixmaps (at quit).
void release_all_windows();

// Toolkit callbacks: client data is the kind (entry) or unused (close: the
// kind is the one whose shell holds the widget).
void window_entry_cb(Widget w, XtPointer kind, XtPointer call);
void close_window_cb(Widget w, XtPointer client, XtPointer call);
// Every widget of widget's tree that has a window gets the shortcut keys,
// with its window's close as the close key; except's subtree (a control with
// keys of its own) is left out.
void add_window_keys(Widget widget, Widget except = nullptr);
// A popup menu entry that opens the window (greyed out while the window is
// not part of this build).
Widget window_menu_entry(const char* label, Widget menu, window_kind kind);
