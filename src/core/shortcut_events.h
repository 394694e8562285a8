// The toolkit side of the shared shortcuts: key and wheel handlers, the
// shortcut action table, scroll-bar helpers.
#pragma once

#include <X11/Intrinsic.h>

// Key event handler every window installs; client is the window's close
// callback (an XtCallbackProc), run on modifier+w.
void shortcut_key_handler(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);

// The shared table. Returns 0 when the key was used, non-zero when not.
int handle_shortcut_key(unsigned int state, KeySym keysym, int selection_keys, int piano);

// Key release: goes to the piano keys unless the accelerator is held.
int handle_key_release(XEvent* event);

// What the shared keys reach. Start-up fills it with the program's commands
// (default_shortcut_actions, app/shortcut_actions.h); tests may replace
// entries. A null entry makes its key do nothing (but count as used).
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

// Sets the bar's value and moves its slider without calling callbacks.
void move_scroll_bar_slider(Widget bar, int value);

// Sets the trough colour of the scale's scroll bar child.
void set_scale_trough_color(Widget scale);

void add_list_wheel_handler(Widget list);
void add_scale_wheel_handler(Widget scale);
void add_file_dialog_wheel_handlers(Widget dialog);

// Axis 38: new lines scroll vertically; 39: horizontally.
int scroll_bar_event_to_area(int axis, XEvent* event, int width, int height, int ruler);
