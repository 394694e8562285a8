/*
 * Builds and drives the equalization window: a frame drawing the noise-floor curve, curve-type and
 * level option menus, an alpha scale, a maximum-correction text and a row of buttons. Its widgets
 * and collect state live in the file-level record eq. Grab Average copies the average destination
 * bank into the custom equalization. When paused, Auto Collect does one paste and grab. Otherwise
 * it runs a 100 ms timer that grabs from a live collecting average until it is stopped. While
 * collecting, menus_locked keeps the menus insensitive and their callbacks inert. The model asks
 * for updates through equalization_view_request, which refresh_equalization_view consumes.
 */
#include "views/analysis/equalization_window.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/average.h"
#include "views/analysis/average_window.h"
#include "core/views.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/settings_paths.h"
#include "core/shortcut_events.h"
#include "views/common/window_frame.h"
#include "views/spectrogram/color_maps.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "engine/selection_slots.h"
#include "views/common/window_links.h"
#include "core/run_mode.h"
#include "analysis/equalization.h"

namespace {

constexpr int level_count = 15;  // 0, -10, ..., -140
// Period of the live Auto Collect timer, which grabs the average and redraws the curve on each
// tick.
constexpr unsigned long collect_period_ms = 100;

struct equalization_module {
  Widget shell = nullptr;
  Widget area = nullptr;
  Widget curve_menu = nullptr;
  Widget curve_entries[equalization_curve_count] = {};
  Widget alpha_scale = nullptr;
  Widget level_menu = nullptr;
  Widget level_entries[level_count] = {};
  Widget correction = nullptr;
  Widget auto_collect = nullptr;
  Widget grab = nullptr;
  GC gc = nullptr;
  XtIntervalId timer = 0;
  bool menus_locked = false;  // Auto Collect holds the menus insensitive
  // The average's decay before collecting started; collecting changes the decay and every stop
  // path restores it.
  int saved_decay = 0;
};
equalization_module eq;

bool window_shown() { return eq.shell != nullptr && equalization_state.placement.shown; }

// The program-wide foreground GC is preferred. Otherwise a GC is created once from the area's own
// colours, which is possible only after the area has a window; before that this returns null.
GC curve_gc() {
  if (program_colors.ui_foreground_gc != nullptr) return program_colors.ui_foreground_gc;
  if (eq.gc == nullptr && eq.area != nullptr && XtWindow(eq.area) != 0) {
    Pixel foreground = 0, background = 0;
    XtVaGetValues(eq.area, XmNforeground, &foreground, XmNbackground, &background, nullptr);
    XGCValues v{};
    v.foreground = foreground;
    v.background = background;
    eq.gc = XCreateGC(the_display, XtWindow(eq.area), GCForeground | GCBackground, &v);
  }
  return eq.gc;
}

void set_menu_to(Widget menu, Widget entry) {
  if (menu != nullptr && entry != nullptr) XtVaSetValues(menu, XmNmenuHistory, entry, nullptr);
}

int level_index(int level) {
  // Level -10k maps to entry k, so -30 gives 3. A positive level or one below -140 falls back to
  // entry 0.
  const int k = -level / 10;
  return k >= 0 && k < level_count ? k : 0;
}

void update_controls() {
  const equalization_state_record& s = equalization_state;
  if (eq.shell == nullptr) return;
  if (s.curve_type >= 0 && s.curve_type < equalization_curve_count)
    set_menu_to(eq.curve_menu, eq.curve_entries[s.curve_type]);
  set_menu_to(eq.level_menu, eq.level_entries[level_index(s.level)]);
  // While Auto Collect holds the menus, sensitivity is left alone; set_collect_sensitivity calls
  // back here when unlocking.
  if (!eq.menus_locked) {
    XtSetSensitive(eq.alpha_scale, s.curve_type == equalization_alpha);
    XtSetSensitive(eq.level_menu, s.curve_type != equalization_flat);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f dB", static_cast<double>(s.max_correction));
  set_text(eq.correction, text);
}

// ---- callbacks ----

void curve_cb(Widget, XtPointer data, XtPointer) {
  const int type = data_int(data);
  // Choices are ignored while Auto Collect locks the menus.
  if (type < 0 || type >= equalization_curve_count || eq.menus_locked) return;
  equalization_state_record& s = equalization_state;
  set_equalization_curve_type(type);
  bool stored = false;
  // A stale custom curve is reloaded from its file first, and only then does the recompute store
  // it.
  if (type == equalization_custom && s.custom_stale) {
    load_custom_equalization();
    stored = true;
  }
  compute_equalization({.store_custom = stored, .update_window = true, .redraw_spectro = true});
  average_mark_equalized(1);
}

void alpha_cb(Widget, XtPointer data, XtPointer call) {
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  // Alpha is the scale value over 100, so 250 gives 2.5. Drags that repeat the current alpha are
  // skipped. The spectrogram is redrawn only on release, while the window curve follows the drag.
  if (cbs == nullptr || !equalization_alpha_valid(cbs->value)) return;
  const int released = data_int(data);
  const float alpha = static_cast<float>(cbs->value) / 100.0f;
  if (alpha == equalization_state.alpha && !released) return;
  equalization_state.alpha = alpha;
  compute_equalization({.update_window = true, .redraw_spectro = released != 0});
}

void level_cb(Widget, XtPointer data, XtPointer) {
  const int level = data_int(data);
  if (!equalization_level_valid(level) || eq.menus_locked) return;
  equalization_state.level = level;
  compute_equalization({.update_window = true, .redraw_spectro = true});
}

void expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last expose of a series, with a count of 0, redraws, so the curve is drawn once per
  // exposure burst.
  if (cbs != nullptr && cbs->event != nullptr && cbs->event->type == Expose && cbs->event->xexpose.count != 0)
    return;
  draw_equalization_curve();
}

void ok_cb(Widget, XtPointer, XtPointer) { close_window(window_equalization); }
void auto_collect_cb(Widget, XtPointer, XtPointer) { toggle_auto_collect(); }
void grab_cb(Widget, XtPointer, XtPointer) { grab_average(1); }

void collect_timer_cb(XtPointer, XtIntervalId*) {
  // The id is cleared first, so a timer that ends because collecting has stopped leaves eq.timer
  // at 0.
  eq.timer = 0;
  if (!equalization_state.auto_collect) return;
  // Live grabs only redraw the curve; the custom curve is selected when collecting stops.
  grab_average(0);
  eq.timer = XtAppAddTimeOut(app_context, collect_period_ms, collect_timer_cb, nullptr);
}

void set_auto_collect_label(const char* text) {
  if (eq.auto_collect != nullptr) set_label(eq.auto_collect, text);
}

// The collecting bank is emptied and the bank of before becomes the
// destination again.
void restore_destination() {
  clear_average_banks(0);
  average_destination_cb(equalization_state.collect_bank);
}

void collect_once_paused() {
  // The menus stay locked for the single paste-and-grab.
  set_collect_sensitivity(0);
  drain_pipeline();
  average_set_nodrift();
  // The transforms of the selection or of the file, as the average pastes.
  int start = 0, end = 0;
  // Pasting is skipped when no operation windows are available or a progress operation is running;
  // the grab then uses whatever the bank holds.
  if (get_operation_windows(&start, &end) && !engine_hooks.progress_operation_active())
    average_paste_plain(start, end, 1);
  grab_average(1);
  restore_destination();
  set_collect_sensitivity(1);
  average_decay_cb(eq.saved_decay);
}

void start_live_collect() {
  // Decay is 0 while collecting, and the average is started only if it is not already running.
  average_decay_cb(0);
  if (!average_collecting()) average_start_stop();
  drain_pipeline();
  average_set_nodrift();
  suspend_custom_equalization();
  // The flag is set before the first grab and the timer, because the timer callback stops unless
  // it is set.
  equalization_state.auto_collect = 1;
  grab_average(0);
  // Arming only when no timer exists prevents two timers from grabbing at once.
  if (eq.timer == 0) eq.timer = XtAppAddTimeOut(app_context, collect_period_ms, collect_timer_cb, nullptr);
  set_auto_collect_label("Stop Collect ");
  set_collect_sensitivity(0);
}

void stop_collect() {
  if (eq.timer != 0) XtRemoveTimeOut(eq.timer);
  eq.timer = 0;
  // Off first: the destination change below asks to stop Auto Collect.
  equalization_state.auto_collect = 0;
  drain_pipeline();
  // The last grab selects the custom curve before the collecting bank is cleared.
  grab_average(1);
  restore_destination();
  if (average_collecting()) average_start_stop();
  draw_equalization_curve();
  average_decay_cb(eq.saved_decay);
  set_auto_collect_label("Auto Collect");
  set_collect_sensitivity(1);
  // When the average window is hidden, the collect channel goes back to 0.
  if (!average_window_shown()) average_destination.collect_channel = 0;
  update_grab_average_sensitivity();
}

// An option menu of its own name at (x, y) of the form, without a label.
Widget option_menu(const char* name, Widget form, Widget pulldown, Widget selected, int x, int y) {
  Arg args[8];
  int n = 0;
  XtSetArg(args[n], XmNsubMenuId, pulldown); n++;
  XtSetArg(args[n], XmNmenuHistory, selected); n++;
  XtSetArg(args[n], XmNmarginWidth, 0); n++;
  XtSetArg(args[n], XmNmarginHeight, 0); n++;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM); n++;
  XtSetArg(args[n], XmNleftOffset, x); n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM); n++;
  XtSetArg(args[n], XmNtopOffset, y); n++;
  Widget menu = XmCreateOptionMenu(form, const_cast<char*>(name), args, n);
  // The option menu's own label is unmanaged, so only the button shows beside the separate text
  // label.
  if (Widget label = XmOptionLabelGadget(menu)) XtUnmanageChild(label);
  XtManageChild(menu);
  return menu;
}

Widget build_menu_entries(Widget form) {
  Widget pulldown = create_pulldown("equalization_curve", form);
  for (int i = 0; i < equalization_curve_count; ++i) {
    eq.curve_entries[i] = menu_pb(equalization_curve_names[i], pulldown, curve_cb, int_data(i),
                                  entry_kind::push_button);
    // The equalization_d entry is always insensitive. Separators follow the custom, d and x
    // entries.
    if (i == equalization_d) XtSetSensitive(eq.curve_entries[i], False);
    if (i == equalization_custom || i == equalization_d || i == equalization_x) add_separator(pulldown);
  }
  const int type = equalization_state.curve_type;
  eq.curve_menu = option_menu("equalization_curve", form, pulldown,
                              eq.curve_entries[type >= 0 && type < equalization_curve_count ? type : 0], 121, 188);
  return eq.curve_menu;
}

void build_level_menu(Widget form) {
  Widget pulldown = create_pulldown("level_adjustment", form);
  for (int k = 0; k < level_count; ++k) {
    char label[16];
    // Labels run from "  0 dB" to "-140 dB", and each entry carries the level -10k as its data.
    std::snprintf(label, sizeof label, "%3d dB", -10 * k);
    eq.level_entries[k] = menu_pb(label, pulldown, level_cb, int_data(-10 * k), entry_kind::push_button);
    if (k == 0) add_separator(pulldown);
  }
  eq.level_menu = option_menu("level_adjustment", form, pulldown,
                              eq.level_entries[level_index(equalization_state.level)], 121, 225);
}

Widget place(Widget w, int x, int y) {
  XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, x, XmNtopAttachment, XmATTACH_FORM,
                XmNtopOffset, y, nullptr);
  return w;
}

// The window follows the model (controls, and the curve where asked) and
// the average (Grab wants a destination that collects or holds data).
void refresh_equalization_view(view_states changed) {
  // Equalization requests are copied and cleared before use. Changes to the average data only
  // refresh the Grab Average sensitivity.
  if (changed & bits(view_state::equalization)) {
    const equalization_view_request_record r = equalization_view_request;
    equalization_view_request = {};
    if (r.update) equalization_window_update(r.draw);
  }
  if (changed & bits(view_state::average_data)) update_grab_average_sensitivity();
}

}  // namespace

// ---- the window's side of the model's steps ----

void equalization_window_update(int draw) {
  if (eq.shell == nullptr) return;
  update_controls();
  if (draw) draw_equalization_curve();
}

int update_grab_average_sensitivity() {
  if (eq.grab != nullptr) {
    const int bank = average_destination.bank;
    // Grab Average needs the average window to exist and the destination bank to be either
    // collecting or non-empty.
    const bool on = average_window_ui.shell != nullptr && (average_collecting() || !average_bank_empty(bank));
    XtSetSensitive(eq.grab, on ? True : False);
  }
  // The return value reports whether the equalization window is built and shown.
  return window_shown() ? 1 : 0;
}

void stop_auto_collect() {
  // Stopping goes through the toggle, so it takes the full stop path and does nothing when Auto
  // Collect is off.
  if (equalization_state.auto_collect) toggle_auto_collect();
}

void load_custom_equalization() {
  char path[settings_path_size];
  // A null path is passed when the settings give no custom equalization file path.
  const bool named = settings_equalization_path(path, path + sizeof path) != nullptr;
  load_custom_equalization_file(named ? path : nullptr);
}

// ---- the window ----

void open_equalization_window(Widget, XtPointer, XtPointer) {
  open_window(window_equalization);
  update_grab_average_sensitivity();
}

Widget build_equalization_window(Widget shell) {
  eq.shell = shell;
  register_view({"equalization", view_state::equalization | view_state::average_data, refresh_equalization_view});
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL,
                                   nullptr);
  Widget form = create_form("form", column, 534, 287);

  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNshadowType, XmSHADOW_ETCHED_IN,
                                         XmNmarginWidth, 6, XmNmarginHeight, 4, nullptr);
  place(frame, 3, 0);
  XtVaCreateManagedWidget("noise floor", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  eq.area = XtVaCreateManagedWidget("drawing_area", xmDrawingAreaWidgetClass, frame, XmNwidth,
                                    equalization_curve_columns, XmNheight, equalization_curve_height,
                                    XmNmarginWidth, 0, XmNmarginHeight, 0, XmNresizePolicy, XmRESIZE_NONE,
                                    nullptr);
  XtAddCallback(eq.area, XmNexposeCallback, expose_cb, nullptr);

  place(create_label_at("Equalization Curve", form, 3, 197), 3, 197);
  build_menu_entries(form);

  // The scale has 2 decimal places, so alpha 2.5 sits at 250. The value is clamped to the scale's
  // 0..1000 range.
  const int alpha = static_cast<int>(std::lround(equalization_state.alpha * 100.0f));
  XmString title = XmStringCreateLocalized(const_cast<char*>("alpha"));
  eq.alpha_scale = XtVaCreateManagedWidget(
      "alpha", xmScaleWidgetClass, form, XmNorientation, XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 1000,
      XmNdecimalPoints, 2, XmNscaleMultiple, 66, XmNscaleWidth, 150, XmNvalue,
      alpha < 0 ? 0 : (alpha > 1000 ? 1000 : alpha), XmNshowValue, True, XmNtitleString, title,
      XmNhighlightThickness, 0, nullptr);
  XmStringFree(title);
  place(eq.alpha_scale, 252, 181);
  XtAddCallback(eq.alpha_scale, XmNdragCallback, alpha_cb, int_data(0));
  XtAddCallback(eq.alpha_scale, XmNvalueChangedCallback, alpha_cb, int_data(1));
  add_scale_wheel_handler(eq.alpha_scale);

  place(create_label_at("Level Adjustment", form, 3, 234), 3, 234);
  build_level_menu(form);
  place(create_label_at("Maximum Correction", form, 3, 263), 3, 263);
  eq.correction = place(create_readonly_text_at("", 50, form, 131, 264), 131, 264);
  XtManageChild(form);

  Widget row = XtVaCreateWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                XmNspacing, 31, XmNmarginWidth, 6, XmNmarginHeight, 2, nullptr);
  auto button = [&](const char* name, XtCallbackProc cb, XtPointer data) {
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, row, XmNhighlightThickness, 0, nullptr);
    XtAddCallback(b, XmNactivateCallback, cb, data);
    return b;
  };
  button("OK", ok_cb, nullptr);
  eq.auto_collect = button("Auto Collect", auto_collect_cb, nullptr);
  eq.grab = button("Grab Average", grab_cb, nullptr);
  button("Open File", window_links.open_spectrum_file_dialog, int_data(3));
  button("Save File", window_links.open_spectrum_file_dialog, int_data(4));
  XtManageChild(row);

  // The curve is computed and the custom curve stored before update_controls, so the correction
  // text starts filled.
  compute_equalization({.store_custom = true});
  update_controls();
  // Auto Collect can already be on when the window is built; the label and the locked menus then
  // match it.
  if (equalization_state.auto_collect) {
    set_auto_collect_label("Stop Collect ");
    set_collect_sensitivity(0);
  }
  update_grab_average_sensitivity();
  return column;
}

void draw_equalization_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  XDrawLine(the_display, pixmap, icon_gcs[0], 13, 18, 36, 18);
  XDrawLine(the_display, pixmap, icon_gcs[0], 13, 30, 36, 30);
}

void release_equalization_window() {
  // Only a GC created by curve_gc is freed; the shared program GC is never touched here.
  if (eq.gc != nullptr && the_display != nullptr) XFreeGC(the_display, eq.gc);
  eq.gc = nullptr;
}

void draw_equalization_curve() {
  if (eq.area == nullptr || the_display == nullptr) return;
  const Window w = XtWindow(eq.area);
  if (w == 0) return;
  GC gc = curve_gc();
  if (gc == nullptr) return;
  XClearWindow(the_display, w);
  // While collecting, the destination bank is labelled "F" with a 1-based number; bank 0 shows
  // "F1".
  if (equalization_state.auto_collect) {
    char text[16];
    std::snprintf(text, sizeof text, "F%d", average_destination.bank + 1);
    XDrawImageString(the_display, w, gc, 6, equalization_curve_height, text, static_cast<int>(std::strlen(text)));
  }
  int rows[equalization_curve_columns];
  // The bin count is clamped to 0..equalization_bins_max before the curve is converted to one row
  // per column.
  const int bins = std::clamp(geometry.transform_bins, 0, equalization_bins_max);
  equalization_curve_rows(equalization_state.curve_db, bins, rows);
  XPoint points[equalization_curve_columns + 2];
  // The polyline starts and ends on the bottom edge, so the curve is drawn as a closed outline
  // from the first column to the last.
  points[0] = XPoint{0, equalization_curve_height};
  for (int x = 0; x < equalization_curve_columns; ++x)
    points[x + 1] = XPoint{static_cast<short>(x), static_cast<short>(rows[x])};
  points[equalization_curve_columns + 1] = XPoint{equalization_curve_columns - 1, equalization_curve_height};
  XDrawLines(the_display, w, gc, points, equalization_curve_columns + 2, CoordModeOrigin);
  XFlush(the_display);
}

void grab_average(int select) {
  // A static buffer of accumulator_entries floats receives the bank values.
  static float values[accumulator_entries];
  // Workers may be adding to the bank: none in flight while it is read.
  drain_pipeline();
  const int n = average_bank_values(values, average_destination.bank, 0, 0);
  // An empty bank leaves the custom curve unchanged.
  if (n <= 0) return;
  set_custom_equalization(values, n);
  // select 1 switches the equalization to the custom curve; select 0 only redraws the window's
  // curve.
  if (select)
    select_custom_equalization();
  else
    draw_equalization_curve();
}

void toggle_auto_collect() {
  drain_pipeline();
  equalization_state_record& s = equalization_state;
  if (s.auto_collect) {
    stop_collect();
    return;
  }
  // Starting is refused while playing; stopping works in every mode.
  if (playing) return;
  // The current destination is remembered so that restore_destination can return to it, and an
  // empty bank is selected to collect into.
  s.collect_bank = average_destination.bank;
  average_select_empty_bank(1);
  eq.saved_decay = average_destination.decay;
  if (paused)
    collect_once_paused();
  else
    start_live_collect();
}

void set_collect_sensitivity(int on) {
  // The lock is recorded even before the window exists, so the menu callbacks honour it; unlocking
  // restores the alpha and level sensitivity through update_controls.
  eq.menus_locked = !on;
  if (eq.shell == nullptr) return;
  XtSetSensitive(eq.curve_menu, on ? True : False);
  XtSetSensitive(eq.level_menu, on ? True : False);
  if (!on) XtSetSensitive(eq.alpha_scale, False);
  if (on) update_controls();
}
