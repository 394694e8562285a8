/*
 * Builds the stats window and writes into it the values stats.cpp measures. Six framed rows show
 * the transform count, transforms/sec, video FPS, a jump-step spinner, stalls and potential drops
 * (with a clear button). A pop-down panel holds per-device columns of counter values, pending
 * maxima and input FIFO fill. stats_update calls stats_window_show_counters and
 * stats_window_show_devices; each text is rewritten only when it differs from a cached copy in
 * stats_shown or the shown_* arrays. The build runs before the shell is realized, and
 * stats_window_realized then sizes the panel. Keys, wheel and arrow clicks on the spinner all
 * change the step through change_jump_step.
 */
#include "views/spectrogram/stats_window.h"

#include <X11/keysym.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>

#include "views/common/window_frame.h"
#include "audio/oss_devices.h"
#include "audio/tone_generator.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/shortcut_events.h"
#include "views/spectrogram/stats.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "core/input_channels.h"
#include "core/run_mode.h"
#include "engine/stream_settings.h"

namespace {

// Room for the widest text of each kind, so that no value is cut off: four
// blanks and a value right-aligned in ten characters; the most pending in
// ten, ",  " and a fragment count of up to five digits.
constexpr int value_columns = 14;
constexpr int pending_columns = 18;

// Row indices index row_labels and texts in this order; stats_window_text finds a row by its
// label.
enum : int { row_count_text, row_rate, row_fps, row_jump, row_stalls, row_drops, row_total };
const char* const row_labels[row_total] = {"transform count", "transforms/sec", "video FPS",
                                           "jump step",       "stalls",         "potential drops"};

// fragments and pending hold the record devices in slots 0..audio_device_max-1 and the play
// devices after them. fullness has an extra last slot for the tone channel. The shown_* strings
// cache the last text written, and an empty string forces a rewrite.
struct stats_window_state {
  Widget shell = nullptr;
  Widget texts[row_total] = {};
  pop_down_panel panel;
  Widget fragments[2 * audio_device_max] = {};
  Widget pending[2 * audio_device_max] = {};
  Widget fullness[audio_device_max + 1] = {};
  char shown_fragments[2 * audio_device_max][48] = {};
  char shown_pending[2 * audio_device_max][48] = {};
  char shown_fullness[audio_device_max + 1][48] = {};
} stats_win;

// Does nothing before the window is built (null widget).
void set_value(Widget w, long long value) {
  if (w == nullptr) return;
  char text[32];
  set_text(w, stats_value_text(value, text));
}

void change_by(int delta) {
  if (delta != 0) change_jump_step(delta);
}

// Alt held during the click makes the step 5; the left arrow's data steps down, the other arrow
// up.
void spinner_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cb = static_cast<XmAnyCallbackStruct*>(call);
  const int alt = cb != nullptr && cb->event != nullptr &&
                  (cb->event->type == ButtonRelease || cb->event->type == ButtonPress) &&
                  (cb->event->xbutton.state & Mod1Mask) != 0;
  const int step = alt ? 5 : 1;
  change_by(data_int(client) == arrow_left_data ? -step : step);
}

// Arrow keys and the wheel change the step and stop further dispatch; other keys go on to the
// shared shortcut handler with close_window_cb.
void spinner_keys(Widget w, XtPointer, XEvent* event, Boolean* continue_dispatch) {
  if (event->type == KeyPress) {
    const KeySym sym = XLookupKeysym(&event->xkey, 0);
    const int delta = jump_step_key_delta(sym, (event->xkey.state & Mod1Mask) != 0);
    if (delta != 0) {
      change_by(delta);
      *continue_dispatch = False;
      return;
    }
    // Other keys: the windows' shortcuts.
    shortcut_key_handler(w, reinterpret_cast<XtPointer>(close_window_cb), event, continue_dispatch);
  } else if (event->type == ButtonPress) {
    const int delta = jump_step_wheel_delta(event->xbutton.button, (event->xbutton.state & Mod1Mask) != 0);
    if (delta != 0) {
      change_by(delta);
      *continue_dispatch = False;
    }
  }
}

// Setting the shown count to -1 forces show_devices to write the cleared 0 at once.
void clear_drops_cb(Widget, XtPointer, XtPointer) {
  stats_rows.potential_drops = 0;
  stats_shown.potential_drops = -1;
  reset_stats_interval();
  stats_window_show_devices();
}

// Toggling empties the panel caches, so the panel's texts are rewritten at the next update; the
// interval reset forces that update.
void panel_cb(Widget, XtPointer, XtPointer) {
  if (stats_win.shell == nullptr) return;
  toggle_pop_down_panel(&stats_win.panel, stats_win.shell);
  for (auto& t : stats_win.shown_fragments) t[0] = '\0';
  for (auto& t : stats_win.shown_pending) t[0] = '\0';
  for (auto& t : stats_win.shown_fullness) t[0] = '\0';
  reset_stats_interval();
}

// Returns the row so the caller can add a spinner or button; a null text pointer leaves the row
// without a value field.
Widget framed_row(Widget parent, const char* label, Widget* text) {
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, parent, XmNshadowType, XmSHADOW_IN,
                                         XmNmarginWidth, 4, XmNmarginHeight, 4, nullptr);
  Widget row = XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, frame, XmNorientation, XmHORIZONTAL,
                                       nullptr);
  XtVaCreateManagedWidget(label, xmLabelWidgetClass, row, nullptr);
  if (text != nullptr) *text = create_readonly_text("0", value_columns, row);
  return row;
}

Widget column_of(Widget parent, const char* title) {
  Widget c = XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL,
                                     nullptr);
  XtVaCreateManagedWidget(title, xmLabelWidgetClass, c, nullptr);
  return c;
}

// The cache check keeps unchanged texts from being set again on every 350 ms tick.
void update_text(Widget w, char* shown, size_t size, const char* text) {
  if (w == nullptr || std::strncmp(shown, text, size) == 0) return;
  std::snprintf(shown, size, "%s", text);
  set_text(w, text);
}

// Channels outside 0..input_channel_max-1 read as 0.
int fifo_fill_of(int channel) {
  if (channel < 0 || channel >= input_channel_max) return 0;
  // The JACK process thread appends under this lock.
  engine_hooks.lock_input_fifos();
  const int fill = input_channels[channel].short_fifo_in.fill;
  engine_hooks.unlock_input_fifos();
  return fill;
}

}  // namespace

// out must hold 32 characters: four blanks, then the value right-aligned in ten.
char* stats_value_text(long long value, char* out) {
  std::snprintf(out, 32, "    %10lld", value);
  return out;
}

int jump_step_key_delta(unsigned long keysym, int alt) {
  const int step = alt ? 5 : 1;
  switch (keysym) {
    case XK_Left:
    case XK_Down: return -step;
    case XK_Up:
    case XK_Right: return step;
    default: return 0;
  }
}

// Button4 (wheel up) steps up and Button5 steps down; other buttons give 0.
int jump_step_wheel_delta(unsigned button, int alt) {
  const int step = alt ? 5 : 1;
  if (button == Button4) return step;
  if (button == Button5) return -step;
  return 0;
}

int stats_window_shown() { return window_placement_of(window_stats).shown; }

// nullptr for an unknown label or before the window is built.
Widget stats_window_text(const char* label) {
  for (int i = 0; i < row_total; ++i)
    if (std::strcmp(label, row_labels[i]) == 0) return stats_win.texts[i];
  return nullptr;
}

Widget build_stats_window(Widget shell) {
  stats_win.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL, nullptr);
  for (int i = 0; i < row_total; ++i) {
    // The jump row gets an arrow spinner in place of a read-only text, and its text and both
    // arrows share the key and wheel handler.
    if (i == row_jump) {
      Widget row = framed_row(column, row_labels[i], nullptr);
      Widget left = nullptr, right = nullptr;
      char text[32];
      std::snprintf(text, sizeof text, "%4d", geometry.jump_step);
      stats_win.texts[i] = create_arrow_spinner(row, spinner_cb, text, &left, &right);
      for (Widget w : {stats_win.texts[i], left, right})
        XtAddEventHandler(w, KeyPressMask | ButtonPressMask, False, spinner_keys, nullptr);
      continue;
    }
    Widget row = framed_row(column, row_labels[i], &stats_win.texts[i]);
    if (i == row_drops) {
      Widget clear = XtVaCreateManagedWidget("clear", xmPushButtonWidgetClass, row, nullptr);
      XtAddCallback(clear, XmNactivateCallback, clear_drops_cb, nullptr);
    }
  }
  Widget panel = create_pop_down_panel(&stats_win.panel, column, panel_cb, 6, 0);
  Widget columns = XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, panel, XmNorientation, XmHORIZONTAL,
                                           nullptr);
  Widget f = column_of(columns, "fragments");
  Widget p = column_of(columns, "pending");
  Widget s = column_of(columns, "slip fullness");
  // 2 x audio_device_max fields per column: record devices first, then play devices, matching
  // stats_window_show_devices.
  for (int i = 0; i < 2 * audio_device_max; ++i) {
    stats_win.fragments[i] = create_readonly_text("0", value_columns, f);
    stats_win.pending[i] = create_readonly_text("0", pending_columns, p);
  }
  for (auto& w : stats_win.fullness) w = create_readonly_text("0", value_columns, s);
  XtVaCreateManagedWidget("sep2", xmSeparatorWidgetClass, panel, XmNheight, 6, XmNseparatorType, XmNO_LINE,
                          nullptr);
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  return column;
}

// The panel opens and closes between the realized shell's height and that
// height with the panel: the build comes before the shell has one.
void stats_window_realized(Widget shell) { init_pop_down_panel(&stats_win.panel, shell); }

// Draws two horizontal and two vertical lines as the icon's grid; it does nothing until the
// display and the first icon GC exist.
void draw_stats_glyph(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  XSegment grid[4] = {{9, 18, 40, 18}, {9, 30, 40, 30}, {18, 9, 18, 40}, {30, 9, 30, 40}};
  XDrawSegments(the_display, pixmap, icon_gcs[0], grid, 4);
}

void open_stats_window() { open_window(window_stats); }

// Forces the transforms/sec and jump-step fields to be written on opening.
void stats_window_opened(window_opening) {
  reset_stats_interval();
  stats_shown.jump_step = -1;
  stats_show_jump_step();
}

void stats_window_show_counters(unsigned long long transforms, int per_second, int per_second_changed, int lagging,
                                int fps, int fps_changed) {
  set_value(stats_win.texts[row_count_text], static_cast<long long>(transforms));
  // The rate is rewritten when its value changed or when lagging flipped; stats_shown.lagging
  // still holds the previous state here. The colour follows !lagging.
  if (per_second_changed || lagging != stats_shown.lagging) {
    set_value(stats_win.texts[row_rate], per_second);
    if (stats_win.texts[row_rate] != nullptr) set_foreground_ok(stats_win.texts[row_rate], !lagging);
  }
  if (fps_changed) set_value(stats_win.texts[row_fps], fps);
}

void stats_window_show_devices() {
  if (stats_rows.stall_count != stats_shown.stalls) {
    stats_shown.stalls = stats_rows.stall_count;
    set_value(stats_win.texts[row_stalls], stats_rows.stall_count);
  }
  if (stats_rows.potential_drops != stats_shown.potential_drops) {
    stats_shown.potential_drops = stats_rows.potential_drops;
    set_value(stats_win.texts[row_drops], stats_rows.potential_drops);
  }
  // The per-device columns are filled only while the panel's state is 1; the stall and drop rows
  // above always are.
  if (stats_win.panel.state != 1) return;
  char text[48];
  for (int i = 0; i < 2 * audio_device_max; ++i) {
    const bool record = i < audio_device_max;
    const int d = record ? i : i - audio_device_max;
    stream_counter_row& row = record ? stream_counters.input[d] : stream_counters.output[d];
    std::snprintf(text, sizeof text, "    %10llu",
                  static_cast<unsigned long long>(row.count.load(std::memory_order_relaxed)));
    update_text(stats_win.fragments[i], stats_win.shown_fragments[i], sizeof stats_win.shown_fragments[i], text);
    int fragments = 0;
    if (record) {
      const record_device& dev = record_devices[d];
      // A device's fragment count is shown only while it is in use, and 0 otherwise.
      if (dev.enabled && recording) fragments = dev.fragment_count;
    } else {
      const play_device& dev = play_devices[d];
      if (dev.enabled && (playing || dev.plays_tone || (paused && output_settings.phono_needle_on)))
        fragments = dev.fragment_count;
    }
    // Reading resets the peak to 0, so each value covers the time since the last refresh; while
    // the panel is closed the peaks keep growing.
    const int most = row.most_pending.exchange(0, std::memory_order_relaxed);
    std::snprintf(text, sizeof text, "%10d,  %d", most, fragments);
    update_text(stats_win.pending[i], stats_win.shown_pending[i], sizeof stats_win.shown_pending[i], text);
  }
  for (int i = 0; i < audio_device_max; ++i) {
    const record_device& dev = record_devices[i];
    int fill = 0;
    // With JACK input, row 0 shows input channel 0; other enabled devices show the fuller of their
    // two channels.
    if (i == 0 && jack_input.enabled) {
      fill = fifo_fill_of(0);
    } else if (dev.enabled) {
      fill = std::max(fifo_fill_of(dev.left_input_channel), fifo_fill_of(dev.right_input_channel));
    }
    std::snprintf(text, sizeof text, "    %10d", fill);
    update_text(stats_win.fullness[i], stats_win.shown_fullness[i], sizeof stats_win.shown_fullness[i], text);
  }
  // The extra last slot shows the tone channel's fill while recording with the tone on.
  std::snprintf(text, sizeof text, "    %10d", recording && tone_is_on() ? fifo_fill_of(tone_input_channel) : 0);
  update_text(stats_win.fullness[audio_device_max], stats_win.shown_fullness[audio_device_max],
              sizeof stats_win.shown_fullness[audio_device_max], text);
}

void stats_window_show_jump_step(int step) {
  Widget w = stats_win.texts[row_jump];
  // No-op before the spinner exists; the text uses the same four-column width as the build.
  if (w == nullptr) return;
  char text[16];
  std::snprintf(text, sizeof text, "%4d", step);
  set_text(w, text);
}
