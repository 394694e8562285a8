/*
 * Holds the shortcut keys shared by every window, the event pump that delays commands while a loop
 * is busy, wheel handling for lists, scales and file dialogs, and scroll-bar helpers. A key event
 * goes from shortcut_key_handler to handle_shortcut_key, which picks one of the call_ wrappers and
 * hands it to run_when_not_busy. That runs the command at once, or queues it while
 * process_pending_events has the busy depth raised; busy_leave then drains the queue. The pump
 * module, modifier_mask and spacebar_mode are state shared by all of these. For wheel support,
 * take_over_wheel first swallows the toolkit's own wheel bindings, and a ButtonRelease handler
 * then makes one step per click.
 */
#include "core/shortcuts.h"

#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/Scale.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "core/controls.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/run_mode.h"
#include "core/shortcut_events.h"

// The accelerator modifier, read by every key path here; accelerator_label knows Control, Mod1 and
// Mod4 and labels any other value "Err+".
int modifier_mask = Mod1Mask;
// Picks spacebar_action's behaviour; any value outside 1..4 makes space do nothing, though the key
// still counts as used.
int spacebar_mode = 0;

namespace {

// Caps the events handled per process_pending_events call, so a flood cannot hold the caller's
// loop; the return value reports what is left.
constexpr int pump_limit = 350;
// A 17th distinct waiting command is dropped with a message.
constexpr int deferred_max = 16;

struct deferred_call {
  deferred_fn fn;
  void* data;
};

// accelerator_text is the buffer accelerator_label returns, so each call overwrites the previous
// label.
struct pump_module {
  char accelerator_text[64];
  int busy_depth = 0;
  deferred_call deferred[deferred_max];
  int deferred_count = 0;
  bool draining = false;
  // Computed once by set_scale_trough_color and reused for every scale.
  Pixel trough = 0;
  bool trough_known = false;
};
pump_module pump;

// ---- deferral of commands while a pumping loop is busy ----

void drain_deferred() {
  // While a drain runs, run_when_not_busy queues instead of calling (see its check of draining),
  // and a nested busy_leave returns here at once, so commands never run out of queue order.
  if (pump.draining) return;
  pump.draining = true;
  // The count is reread on each turn, so commands queued by a command during the drain run in this
  // same pass.
  for (int i = 0; i < pump.deferred_count && pump.busy_depth == 0; ++i) {
    deferred_call c = pump.deferred[i];
    c.fn(c.data);
    // Example: queue A,B,C and B returns with the depth still raised; rest is 3-2=1, so C moves to
    // slot 0 and the count becomes 1.
    if (pump.busy_depth != 0) {
      // The command started a busy loop of its own: keep the rest queued.
      int rest = pump.deferred_count - (i + 1);
      for (int j = 0; j < rest; ++j) pump.deferred[j] = pump.deferred[i + 1 + j];
      pump.deferred_count = rest;
      pump.draining = false;
      return;
    }
  }
  // Everything ran, so the queue is emptied.
  pump.deferred_count = 0;
  pump.draining = false;
}

// ---- the shared commands, each callable through run_when_not_busy ----

void call_paste(void*) { if (shortcut_action_table.paste_selection_to_stdout) shortcut_action_table.paste_selection_to_stdout(); }
// Each wrapper fits a table entry to deferred_fn and does nothing when the entry is null; the
// wrapper's address plus data is the key that run_when_not_busy uses to merge duplicates.
void call_select_all(void*) { if (shortcut_action_table.select_all) shortcut_action_table.select_all(); }
void call_file_info(void*) { if (shortcut_action_table.open_file_info_window) shortcut_action_table.open_file_info_window(); }
void call_open_dialog(void*) { if (shortcut_action_table.open_file_open_dialog) shortcut_action_table.open_file_open_dialog(); }
void call_start_play(void*) { if (shortcut_action_table.start_play) shortcut_action_table.start_play(); }
void call_save_dialog(void*) { if (shortcut_action_table.open_file_save_selection) shortcut_action_table.open_file_save_selection(); }
void call_slower(void*) { if (shortcut_action_table.change_play_speed) shortcut_action_table.change_play_speed(0); }
void call_faster(void*) { if (shortcut_action_table.change_play_speed) shortcut_action_table.change_play_speed(1); }
void call_direction(void*) { if (shortcut_action_table.toggle_play_direction) shortcut_action_table.toggle_play_direction(); }
void call_record_pause(void*) { if (shortcut_action_table.toggle_record_pause) shortcut_action_table.toggle_record_pause(); }
// spacebar_action reads run_mode when it runs, not when the key was queued.
void call_spacebar(void*) { spacebar_action(); }
// The keysym travels in data, so different slot keys queue as separate commands.
void call_selection_slot(void* data) {
  if (shortcut_action_table.selection_slot_key)
    shortcut_action_table.selection_slot_key(static_cast<KeySym>(data_int(data)), 0);
}

bool is_selection_key(KeySym k) {
  // F1..F12 plus two more keysyms.
  return (k >= XK_F1 && k <= XK_F12) || k == 0x1005FF10 || k == 0x1005FF11;
}

// ---- wheel handlers ----

int wheel_direction(XEvent* event) {
  // Only the release is used, so one wheel click gives one step; Button4 is up and Button5 is
  // down.
  if (event->type != ButtonRelease) return 0;
  if (event->xbutton.button == Button4) return -1;  // up
  if (event->xbutton.button == Button5) return 1;   // down
  return 0;
}

// Moves the selection one item and runs the selection callbacks (notify True). Example: no
// selection and wheel down gives current 0, next 1, so the first item is selected. Wheel up with
// nothing selected does nothing, and wheel down on item 5 of 5 is ignored.
void list_wheel(Widget list, XtPointer, XEvent* event, Boolean*) {
  int dir = wheel_direction(event);
  if (dir == 0) return;
  int count = 0;
  XtVaGetValues(list, XmNitemCount, &count, nullptr);
  int* positions = nullptr;
  int selected = 0;
  int current = 0;
  if (XmListGetSelectedPos(list, &positions, &selected) && selected > 0) current = positions[0];
  XtFree(reinterpret_cast<char*>(positions));
  int next = current + dir;
  if (current == 0 && dir < 0) return;
  if (next < 1 || next > count) return;
  XmListSelectPos(list, next, True);
}

// Steps by scaleMultiple, with the sign set by processingDirection. Example: MAX_ON_RIGHT, value
// 10, multiple 5, wheel up gives 15 (clamped to maximum); with MAX_ON_BOTTOM, wheel up gives 5.
void scale_wheel(Widget, XtPointer client, XEvent* event, Boolean*) {
  int dir = wheel_direction(event);
  if (dir == 0) return;
  Widget scale = static_cast<Widget>(client);
  int value = 0, minimum = 0, maximum = 0, multiple = 1;
  unsigned char direction = XmMAX_ON_RIGHT;
  XtVaGetValues(scale, XmNvalue, &value, XmNminimum, &minimum, XmNmaximum, &maximum,
                XmNscaleMultiple, &multiple, XmNprocessingDirection, &direction, nullptr);
  bool up_increases = direction == XmMAX_ON_TOP || direction == XmMAX_ON_RIGHT;
  int step = (dir < 0) == up_increases ? multiple : -multiple;
  // Summed in long before clamping to the scale's range.
  long v = static_cast<long>(value) + step;
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  XmScaleSetValue(scale, static_cast<int>(v));
  // The value-changed callbacks run here by hand, with the wheel event in the struct, after the
  // value is set.
  XmScaleCallbackStruct cbs{};
  cbs.reason = XmCR_VALUE_CHANGED;
  cbs.event = event;
  cbs.value = static_cast<int>(v);
  XtCallCallbacks(scale, XmNvalueChangedCallback, &cbs);
}

// Scrolls a file dialog list three units per click through its vertical bar. It is installed on
// both the list and the bar, with the bar as client.
void file_list_wheel(Widget, XtPointer client, XEvent* event, Boolean*) {
  int dir = wheel_direction(event);
  if (dir == 0) return;
  Widget bar = static_cast<Widget>(client);
  int value = 0, minimum = 0, maximum = 0, slider = 0;
  XtVaGetValues(bar, XmNvalue, &value, XmNminimum, &minimum, XmNmaximum, &maximum,
                XmNsliderSize, &slider, nullptr);
  int v = value + 3 * dir;
  // The highest value the slider can take. Example: maximum 40, slider 10, value 29, wheel down
  // gives 32, clamped to 30.
  if (v > maximum - slider) v = maximum - slider;
  if (v < minimum) v = minimum;
  move_scroll_bar_slider(bar, v);
  XmScrollBarCallbackStruct cbs{};
  cbs.reason = XmCR_VALUE_CHANGED;
  cbs.event = event;
  cbs.value = v;
  XtCallCallbacks(bar, XmNvalueChangedCallback, &cbs);
}

// The toolkit brings its own wheel translations for lists and scroll bars;
// ours replace them so a wheel turn steps exactly once, by our amounts.
void wheel_consumed(Widget, XEvent*, String*, Cardinal*) {}

// The action is registered and the table parsed only on the first call, using that widget's
// application context; later widgets share them. The rules bind the wheel press/release pair both
// without modifiers and with any modifiers.
void take_over_wheel(Widget w) {
  static XtTranslations table = nullptr;
  if (table == nullptr) {
    static XtActionsRec action = {const_cast<char*>("kestrova-wheel"), wheel_consumed};
    XtAppAddActions(XtWidgetToApplicationContext(w), &action, 1);
    table = XtParseTranslationTable(
        "~s ~c ~m ~a <Btn4Down>,<Btn4Up>: kestrova-wheel()\n"
        "~s ~c ~m ~a <Btn5Down>,<Btn5Up>: kestrova-wheel()\n"
        "<Btn4Down>,<Btn4Up>: kestrova-wheel()\n"
        "<Btn5Down>,<Btn5Up>: kestrova-wheel()");
  }
  XtOverrideTranslations(w, table);
}

// Found by class; null when the widget has no scroll-bar child.
Widget first_scroll_bar_child(Widget w) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i)
    if (XmIsScrollBar(children[i])) return children[i];
  return nullptr;
}

}  // namespace

// Empty until start-up installs the program's commands (app/shortcut_actions.h).
shortcut_actions shortcut_action_table{};

// Returns the shared static buffer, valid until the next call, with the text bounded to 64 bytes.
// A null key yields only the prefix.
const char* accelerator_label(const char* key) {
  const char* prefix = modifier_mask == ControlMask ? "Ctrl+"
                       : modifier_mask == Mod1Mask  ? "Alt+"
                       : modifier_mask == Mod4Mask  ? "Meta+"
                                                    : "Err+";
  char* end = pump.accelerator_text + sizeof pump.accelerator_text;
  char* p = string_copy_bounded(pump.accelerator_text, prefix, end);
  string_append_bounded(p, key ? key : "", end);
  return pump.accelerator_text;
}

int classify_modifiers(unsigned int state) {
  // Only Shift, Control, Mod1 and Mod4 count, so lock bits are ignored. The result is 0 for none,
  // 1 for Shift alone, 2 for the accelerator alone, 3 for accelerator plus Shift and -1 for
  // anything else. Example with Mod1 as accelerator: Mod1|Shift|Lock gives 3.
  unsigned int m = state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  unsigned int accel = static_cast<unsigned int>(modifier_mask);
  if (m == 0) return 0;
  if (m == ShiftMask) return 1;
  if (m == accel) return 2;
  if (m == (accel | ShiftMask)) return 3;
  return -1;
}

int handle_shortcut_key(unsigned int state, KeySym keysym, int selection_keys, int piano) {
  deferred_fn command = nullptr;
  void* data = nullptr;
  // Any accelerator bit selects the accelerator table, and other modifiers are not checked.
  // Backslash pastes with the accelerator and flips direction without it.
  if (state & static_cast<unsigned int>(modifier_mask)) {
    switch (keysym) {
      case XK_backslash:
      case XK_bar: command = call_paste; break;
      case XK_a: command = call_select_all; break;
      case XK_i: command = call_file_info; break;
      case XK_o: command = call_open_dialog; break;
      case XK_p: command = call_start_play; break;
      case XK_s: command = call_save_dialog; break;
      default: return 1;
    }
  } else {
    switch (keysym) {
      case XK_space: command = call_spacebar; break;
      case XK_comma:
      case XK_less: command = call_slower; break;
      case XK_period:
      case XK_greater: command = call_faster; break;
      case XK_slash:
      case XK_backslash: command = call_direction; break;
      case XK_Pause:
      case XK_F21: command = call_record_pause; break;
      default:
        // piano_key_char returns 0 when it used the key, so the piano wins over the selection
        // keys.
        if (piano && shortcut_action_table.piano_key_char &&
            shortcut_action_table.piano_key_char(keysym, 1) == 0)
          return 0;
        // 1 reports the key as unused, so the caller may pass it on.
        if (!selection_keys || !is_selection_key(keysym) || !shortcut_action_table.selection_slot_key)
          return 1;
        command = call_selection_slot;
        data = int_data(keysym);
        break;
    }
  }
  // Whether run now or queued, the key counts as used.
  run_when_not_busy(command, data);
  return 0;
}

// Keysyms come from index 0 of the keycode, so Shift does not change them. Without the
// accelerator, piano and selection keys are live; with it, w closes the window through client, and
// other keys reach only the accelerator table.
void shortcut_key_handler(Widget w, XtPointer client, XEvent* event, Boolean*) {
  if (event->type == KeyPress) {
    KeySym keysym = XLookupKeysym(&event->xkey, 0);
    unsigned int state = event->xkey.state;
    if (!(state & static_cast<unsigned int>(modifier_mask))) {
      handle_shortcut_key(state, keysym, 1, 1);
    } else if (keysym == XK_w) {
      auto close = reinterpret_cast<XtCallbackProc>(client);
      // Called with null client and call data.
      if (close) close(w, nullptr, nullptr);
    } else {
      handle_shortcut_key(state, keysym, 0, 0);
    }
  } else if (event->type == KeyRelease) {
    handle_key_release(event);
  }
}

// Returns 1 when the release is not used; otherwise returns piano_key_char's answer for a release
// (press 0).
int handle_key_release(XEvent* event) {
  if (event->type != KeyRelease) return 1;
  if (event->xkey.state & static_cast<unsigned int>(modifier_mask)) return 1;
  if (shortcut_action_table.piano_key_char == nullptr) return 1;
  return shortcut_action_table.piano_key_char(XLookupKeysym(&event->xkey, 0), 0);
}

// mode is run_mode before any toggle. Mode 1 toggles unless paused and mode 2 always toggles. Mode
// 3: play toggles twice, record toggles then plays, anything else toggles. Mode 4: play toggles,
// record toggles then plays, anything else plays.
void spacebar_action() {
  auto& a = shortcut_action_table;
  auto toggle = [&] { if (a.toggle_record_pause) a.toggle_record_pause(); };
  auto play = [&] { if (a.start_play) a.start_play(); };
  const int mode = run_mode;
  switch (spacebar_mode) {
    case 1:
      if (mode != run_mode_pause) toggle();
      break;
    case 2:
      toggle();
      break;
    case 3:
      if (mode == run_mode_play) {
        toggle();
        toggle();
      } else if (mode == run_mode_record) {
        toggle();
        play();
      } else {
        toggle();
      }
      // Reads run_mode after the toggles, so the current selection slot is reapplied only when the
      // result is not paused.
      if (run_mode != run_mode_pause && a.use_selection_slot && a.current_selection_slot)
        a.use_selection_slot(a.current_selection_slot(), 0);
      break;
    case 4:
      if (mode == run_mode_play) {
        toggle();
      } else if (mode == run_mode_record) {
        toggle();
        play();
      } else {
        play();
      }
      break;
    default:
      break;
  }
}

// ---- event pump and busy depth ----

void busy_enter() { ++pump.busy_depth; }

// The depth never drops below 0; the queue drains when the outermost loop ends.
void busy_leave() {
  if (pump.busy_depth > 0) --pump.busy_depth;
  if (pump.busy_depth == 0 && pump.deferred_count > 0) drain_deferred();
}

int busy_depth() { return pump.busy_depth; }

int quit_requested = 0;

// Null is ignored. A command runs at once only when no loop is pumping and no drain is running, so
// it cannot overtake queued ones. Duplicates are dropped, and when the queue is full the command
// is dropped with a message.
void run_when_not_busy(deferred_fn fn, void* data) {
  if (fn == nullptr) return;
  if (pump.busy_depth == 0 && !pump.draining) {
    fn(data);
    return;
  }
  for (int i = 0; i < pump.deferred_count; ++i)
    if (pump.deferred[i].fn == fn && pump.deferred[i].data == data) return;
  if (pump.deferred_count == deferred_max) {
    std::fprintf(stderr, "command dropped: too many waiting while busy\n");
    return;
  }
  pump.deferred[pump.deferred_count++] = {fn, data};
}

// Returns 0 without an application context. When no X event, timer or signal is pending, it
// returns the raw pending mask; otherwise it returns 1 if wanted input was left after pump_limit
// rounds, else 0. With sleep set it first waits 15 ms.
int process_pending_events(int sleep) {
  if (app_context == nullptr) return 0;
  Display* d = the_display;
  if (d) XSync(d, False);
  if (sleep) {
    timespec t{0, 15 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
  constexpr XtInputMask wanted = XtIMXEvent | XtIMTimer | XtIMSignal;
  XtInputMask pending = XtAppPending(app_context);
  if ((pending & wanted) == 0) return static_cast<int>(pending);
  // Commands dispatched from here run inside somebody's loop: they see a
  // busy depth above 0 and wait for the loop to end.
  busy_enter();
  int n = 0;
  while ((pending & wanted) != 0 && n < pump_limit) {
    XtAppProcessEvent(app_context, pending & wanted);
    // Syncing after each event sends the handler's requests and brings their events into the next
    // XtAppPending.
    if (d) XSync(d, False);
    ++n;
    pending = XtAppPending(app_context);
  }
  busy_leave();
  return (pending & wanted) != 0;
}

// ---- scroll bars, scales, lists ----

void move_scroll_bar_slider(Widget bar, int value) {
  // Clamps to minimum..maximum-slider and does nothing when the clamped value equals the current
  // one.
  if (bar == nullptr) return;
  int current = 0, minimum = 0, maximum = 0, slider = 0, increment = 1, page = 1;
  XtVaGetValues(bar, XmNvalue, &current, XmNminimum, &minimum, XmNmaximum, &maximum,
                XmNsliderSize, &slider, XmNincrement, &increment, XmNpageIncrement, &page,
                nullptr);
  int v = value;
  if (v > maximum - slider) v = maximum - slider;
  if (v < minimum) v = minimum;
  if (v == current) return;
  // Sets the value and moves the slider; notify off, so no callback runs.
  XmScrollBarSetValues(bar, v, slider, increment, page, False);
}

void set_scale_trough_color(Widget scale) {
  if (scale == nullptr) return;
  Widget bar = first_scroll_bar_child(scale);
  if (bar == nullptr) return;
  // The mix comes from the first scale's background and is used for every scale. Example channel:
  // select 0x8000 and background 0x4000 give 0x6000. If the colour cannot be allocated, the select
  // pixel is used.
  if (!pump.trough_known && the_display) {
    // Halfway between the select colour and the background.
    Pixel bg = 0, fg, top, bottom, select = 0;
    XtVaGetValues(scale, XmNbackground, &bg, nullptr);
    XmGetColors(XtScreen(scale), app_colormap, bg, &fg, &top, &bottom, &select);
    XColor c[2]{};
    c[0].pixel = select;
    c[1].pixel = bg;
    XQueryColors(the_display, app_colormap, c, 2);
    XColor mix{};
    mix.red = static_cast<unsigned short>((c[0].red + c[1].red) / 2);
    mix.green = static_cast<unsigned short>((c[0].green + c[1].green) / 2);
    mix.blue = static_cast<unsigned short>((c[0].blue + c[1].blue) / 2);
    mix.flags = DoRed | DoGreen | DoBlue;
    pump.trough = XAllocColor(the_display, app_colormap, &mix) ? mix.pixel : select;
    pump.trough_known = true;
  }
  if (pump.trough_known) XtVaSetValues(bar, XmNtroughColor, pump.trough, nullptr);
}

void add_list_wheel_handler(Widget list) {
  if (list == nullptr) return;
  take_over_wheel(list);
  XtAddEventHandler(list, ButtonReleaseMask, False, list_wheel, nullptr);
}

void add_scale_wheel_handler(Widget scale) {
  if (scale == nullptr) return;
  Widget bar = first_scroll_bar_child(scale);
  if (bar == nullptr) return;
  take_over_wheel(bar);
  XtAddEventHandler(bar, ButtonReleaseMask, False, scale_wheel, scale);
}

// Both the file list and the directory list are handled, and a wheel over either the list or its
// bar moves the bar.
void add_file_dialog_wheel_handlers(Widget dialog) {
  if (dialog == nullptr) return;
  for (unsigned char child : {XmDIALOG_LIST, XmDIALOG_DIR_LIST}) {
    Widget list = XmFileSelectionBoxGetChild(dialog, child);
    if (list == nullptr) continue;
    Widget bar = nullptr;
    XtVaGetValues(XtParent(list), XmNverticalScrollBar, &bar, nullptr);
    if (bar == nullptr) continue;
    take_over_wheel(list);
    take_over_wheel(bar);
    XtAddEventHandler(list, ButtonReleaseMask, False, file_list_wheel, bar);
    XtAddEventHandler(bar, ButtonReleaseMask, False, file_list_wheel, bar);
  }
}

// Rewrites the event's coordinates in place so the pointer reads as on the area's edge (axis 38: x
// becomes width; 39: y becomes height), shifting the other coordinate by 23 when ruler is set. It
// returns 1 with the event untouched while button 1 or 2 is held, and 0 otherwise, including for
// other event types.
int scroll_bar_event_to_area(int axis, XEvent* event, int width, int height, int ruler) {
  int *x, *y;
  unsigned int state;
  if (event->type == ButtonRelease) {
    x = &event->xbutton.x;
    y = &event->xbutton.y;
    state = event->xbutton.state;
  } else if (event->type == MotionNotify) {
    x = &event->xmotion.x;
    y = &event->xmotion.y;
    state = event->xmotion.state;
  } else {
    return 0;
  }
  if (state & (Button1Mask | Button2Mask)) return 1;
  if (axis == 38) {
    *x = width;
    if (ruler) *y -= 23;
  } else if (axis == 39) {
    if (ruler) *x -= 23;
    *y = height;
  }
  return 0;
}
