// Keyboard shortcuts shared by every window, the bounded event pump, the busy
// depth that guards buffers while the pump runs, and the wheel and scroll-bar
// helpers.
#pragma once

#include <X11/Intrinsic.h>

// Accelerator modifier as an X modifier mask: 4 Control, 8 Mod1 (default), 64 Mod4.
extern int modifier_mask;
// Space bar: 0 off, 1 stop, 2 recordpause, 3 recordplay, 4 playpause.
extern int spacebar_mode;

// "Ctrl+", "Alt+" or "Meta+" (by modifier_mask; "Err+" otherwise) and key, in
// one static buffer overwritten by each call.
const char* accelerator_label(const char* key);

// Of Shift, Control, Mod1 and Mod4: 0 none, 1 Shift alone, 2 the accelerator
// alone, 3 the accelerator with Shift, -1 anything else.
int classify_modifiers(unsigned int state);

// Key event handler every window installs; client is the window's close
// callback (an XtCallbackProc), run on modifier+w.
void shortcut_key_handler(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);

// The shared table. Returns 0 when the key was used, non-zero when not.
int handle_shortcut_key(unsigned int state, KeySym keysym, int selection_keys, int piano);

// Key release: goes to the piano keys unless the accelerator is held.
int handle_key_release(XEvent* event);

void spacebar_action();

// Synchronises with the server (optionally sleeps 15 ms) and dispatches up
// to 350 pending X events, timers and signals, never input sources.
// Returns non-zero while such events are still pending.
int process_pending_events(int sleep);

// Busy depth: loops that pump events while they work raise it, so that
// commands which reallocate, load, save, resize the transform or switch the
// transport can refuse while it is above 0.
void busy_enter();
void busy_leave();
int busy_depth();

// Runs fn(data) now when the depth is 0; otherwise queues it (up to 16
// distinct requests; a repeat of a queued request is dropped) and runs the
// queue, in order, when the depth returns to 0.
using deferred_fn = void (*)(void* data);
void run_when_not_busy(deferred_fn fn, void* data);

struct busy_scope {
  busy_scope() { busy_enter(); }
  ~busy_scope() { busy_leave(); }
  busy_scope(const busy_scope&) = delete;
  busy_scope& operator=(const busy_scope&) = delete;
};

// What the shared keys reach. Filled with the program's commands; tests may
// replace entries. A null entry makes its key do nothing (but count as used).
struct shortcut_actions {
  void (*paste_selection_to_stdout)();
  void (*select_all)();
  void (*open_file_info_window)();
  void (*open_file_open_dialog)();
  void (*start_play)();
  void (*open_file_save_selection)();
  void (*change_play_speed)(int faster);
  void (*toggle_play_direction)();
  void (*toggle_record_pause)();           // client 0: the regular switch
  int (*piano_key_char)(KeySym keysym, int press);  // 0 used
  int (*selection_slot_key)(KeySym keysym, int mode);  // 0 used
  void (*use_selection_slot)(int n, int mode);
  int (*current_selection_slot)();         // 1..12
};
extern shortcut_actions shortcut_action_table;
// The program's own commands, for restoring after a test.
shortcut_actions default_shortcut_actions();

// Sets the bar's value and moves its slider without calling callbacks.
void move_scroll_bar_slider(Widget bar, int value);

// Sets the trough colour of the scale's scroll bar child.
void set_scale_trough_color(Widget scale);

void add_list_wheel_handler(Widget list);
void add_scale_wheel_handler(Widget scale);
void add_file_dialog_wheel_handlers(Widget dialog);

// Axis 38: new lines scroll vertically; 39: horizontally.
int scroll_bar_event_to_area(int axis, XEvent* event, int width, int height, int ruler);
