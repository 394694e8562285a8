/*
 * Draws and drives the text readout windows, one per measurement kind: `widgets[kind]` holds each
 * kind's shell, drawing area and menu entries, beside the `measure_windows[kind]` record that
 * holds its rows of text. Layout sizes each window from the shared font metrics in `fonts`.
 * `draw_rows` repaints only the characters that differ from the copy of what it last drew. Menu
 * callbacks and key and wheel events change `measure_settings`, then resync every built menu and
 * ask for an update, and most drain the pipeline before the change. `measure_fonts_init` has to
 * run before the font, GC and layout functions, since it installs the hooks, loads the font and
 * creates the GCs that `measure_apply_font` then fills.
 */
#include "views/analysis/measurements_window.h"

#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/waveform.h"
#include "views/common/window_frame.h"
#include "audio/tone_generator.h"
#include "core/views.h"
#include "core/applied_options.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/format.h"
#include "core/pixmaps.h"
#include "core/progress.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/popup_menu.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/stats.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/window_functions.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "engine/selection_slots.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "analysis/measurements.h"

// Counts every `XDrawImageString` that `draw_rows` issues; nothing in this file reads it back.
long measure_draw_requests = 0;

namespace {

// Toolkit state of one measurement kind, filled in stages: `build_measurement_window` sets the
// shell and area, `measurement_window_realized` sets the X window, and `build_measure_menu` sets
// the menu entries, which stay null for any kind whose menu lacks them.
struct window_widgets {
  Widget shell = nullptr, area = nullptr;
  Window window = 0;
  // The cascades are their buttons in the menu: a button made insensitive
  // greys and closes its submenu, where an insensitive submenu would still
  // open onto greyed items.
  Widget paste = nullptr, ac_coupling = nullptr, sources[2] = {}, channel_cascade = nullptr;
  Widget rules[6] = {}, averaging_cascade = nullptr, averaging[averaging_choices] = {};
  Widget units[4] = {}, channels[measure_channel_count] = {};
  Widget count_cascade = nullptr, cycles[6] = {}, counts[24] = {}, ratio = nullptr;
  // The size last given to the area; starting at -1 means the first layout never matches it and
  // always sets a size.
  int width = -1, height = -1;
};
// Indexed by measurement kind, in step with `measure_windows`; `kind_of_widget` searches it to map
// an event's widget back to its kind.
window_widgets widgets[measure_kind_count];

// One font, one text GC and one GC per channel, shared by all measurement windows, so a font
// change relayouts and redraws them all.
struct font_state {
  XFontStruct* font = nullptr;
  measure_font_metrics m;
  GC text_gc = nullptr;
  GC channel_gcs[measure_channel_count] = {};
  // Set only for sizes 10, 15 and 20.
  int fixed_name = 0;  // one of the three bitmap fonts
};
font_state fonts;

// A null call struct counts as unset, so the radio callbacks that return on an unset toggle also
// ignore a call without data.
bool set_now(XtPointer call) { return call && static_cast<XmToggleButtonCallbackStruct*>(call)->set; }
// ---- fonts ----

XFontStruct* try_font(const char* name, bool report) {
  // A failed load returns null and prints only when `report` is set, so a font tried first can
  // fail silently.
  XFontStruct* f = XLoadQueryFont(the_display, name);
  if (!f && report) std::fprintf(stderr, "could not open %s font\n", name);
  return f;
}

// Loads the font of a size and its metrics; 0 when none loads (the old
// font stays).
int measure_load_font(int size) {
  if (!the_display) return 0;
  XFontStruct* f = nullptr;
  measure_font_metrics m;
  // A request for 25 loads a 26 font and records 26 in the metrics. `measure_font_size_key` still
  // stores 25 in the settings, so stepping on from there goes 25 to 30.
  if (size == 25) size = 26;
  // The three bitmap sizes get hand-set metrics. Every other size loads a scalable courier, and
  // its metrics follow from the size: for 40 the entries are 41, -6, 11 and 5 (40 + 1, -(40/10) -
  // 2, 40/4 + 1, 40/10 + 1).
  if (size == 10 || size == 15 || size == 20) {
    const char* name = size == 10 ? "6x13" : size == 15 ? "8x13" : "10x20";
    f = try_font(name, true);
    if (size == 10) m = {size, 13, 0, 0, 4, 2, 1};
    if (size == 15) m = {size, 13, 0, 0, 5, 2, 1};
    if (size == 20) m = {size, 20, 0, -2, 5, 3, 1};
  } else {
    char name[160];
    std::snprintf(name, sizeof name, "-bitstream-courier 10 pitch-medium-r-*-*-%d-*-*-*-*-*-*-*", size);
    // The 10-pitch courier is tried quietly first, and only the failure of the generic courier is
    // reported.
    f = try_font(name, false);
    if (!f) {
      std::snprintf(name, sizeof name, "-*-courier-medium-r-*-*-%d-*-*-*-*-*-*-*", size);
      f = try_font(name, true);
    }
    m = {size, size + 1, 0, -(size / 10) - 2, size / 4 + 1, size / 10 + 1, 1};
  }
  // `fonts` is not touched before this point, so on failure the current font and metrics stay in
  // use.
  if (!f) return 0;
  // The old font is freed only once the new one has loaded.
  if (fonts.font) XFreeFont(the_display, fonts.font);
  fonts.font = f;
  // The widest glyph's advance is used as the column width, and layout and partial redraws
  // multiply column counts by it.
  m.char_width = f->max_bounds.width;
  fonts.m = m;
  fonts.fixed_name = size == 10 || size == 15 || size == 20;
  return 1;
}

// Falls back to the plain text GC for an out-of-range channel or one whose GC was never created.
GC channel_gc(int c) {
  if (c >= 0 && c < measure_channel_count && fonts.channel_gcs[c]) return fonts.channel_gcs[c];
  return fonts.text_gc;
}

// ---- layout and drawing ----

void clear_window(int kind) {
  // Skipped until the window exists and while it is unmapped.
  window_widgets& v = widgets[kind];
  if (v.window && measure_windows[kind].mapped) XClearWindow(the_display, v.window);
}

// Sizes a window from its column and row counts and returns early when the size is unchanged. For
// example, with 20 columns, a column width of 8 and a left margin of 5, the width is 20*8 + 2*5 =
// 170; three rows of height 13 with adjust 0 and bottom margin 2 give a height of 3*13 + 0 + 2 =
// 41.
void measure_layout_window(int kind) {
  measure_window_record& w = measure_windows[kind];
  window_widgets& v = widgets[kind];
  if (!v.area) return;
  // With no rows the window is cleared, but `max(1, rows)` below still keeps it one line tall.
  const int rows = measure_assign_rows(kind);
  if (rows == 0) clear_window(kind);
  const measure_font_metrics& m = fonts.m;
  const int width = w.width_chars * std::max(1, m.char_width) + 2 * m.left_margin;
  const int height = std::max(1, rows) * m.line_height + m.baseline_adjust + m.bottom_margin;
  if (width == v.width && height == v.height) return;
  const int old_w = v.width, old_h = v.height;
  v.width = width;
  v.height = height;
  XtVaSetValues(v.area, XmNwidth, (Dimension)width, XmNheight, (Dimension)height, nullptr);
  // The shell is pinned to the same size as the area.
  set_widget_size_fixed(v.shell, (Dimension)width, (Dimension)height);
  if (v.window && w.mapped && program_colors.background_gc) {
    // When the window shrinks, the parts of the old size that lie outside the new one are painted
    // with the background.
    if (old_h > height) XFillRectangle(the_display, v.window, program_colors.background_gc, 0, height, old_w, old_h - height);
    if (old_w > width) XFillRectangle(the_display, v.window, program_colors.background_gc, width, 0, old_w - width, old_h);
  }
  // Zeroing the drawn lengths makes the next `draw_rows` redraw every row in full at the new
  // geometry.
  for (int i = 0; i < measure_channel_count; ++i) w.drawn_length[i] = 0;
}

// Only kinds whose area exists are laid out.
void measure_layout_all() {
  for (int k = 0; k < measure_kind_count; ++k)
    if (widgets[k].area) measure_layout_window(k);
}

// Repaints the rows against the record's `drawn` copy. `XDrawImageString` fills the cell
// background behind each glyph, so overwritten text needs no clearing first.
void draw_rows(int kind) {
  measure_window_record& w = measure_windows[kind];
  window_widgets& v = widgets[kind];
  // The window is marked clean even when nothing can be drawn. An unmapped window is later
  // repainted in full by `expose_cb` or `measure_redraw_all`.
  w.dirty = 0;
  if (!v.window || !w.mapped || !fonts.font || !fonts.text_gc) return;
  const measure_font_metrics& m = fonts.m;
  for (int row = 0; row < w.rows; ++row) {
    // Per-channel windows colour each row by the channel assigned to it.
    GC gc = w.per_channel ? channel_gc(w.row_channel[row]) : fonts.text_gc;
    // Baseline of the row: with line height 13 and adjust 0, rows 0, 1 and 2 sit at y = 13, 26 and
    // 39.
    const int y = m.line_height + m.baseline_adjust + row * m.line_height;
    char* text = w.text[row];
    char* drawn = w.drawn[row];
    const int n = w.length[row];
    // A length change redraws the whole row and erases any leftover tail. For example, going from
    // 10 characters to 7 with column width 8 and margin 5 fills from x = 5 + 7*8 = 61, for (10 -
    // 7)*8 = 24 pixels.
    if (n != w.drawn_length[row]) {
      if (n > 0) {
        XDrawImageString(the_display, v.window, gc, m.left_margin, y, text, n);
        ++measure_draw_requests;
      }
      if (n < w.drawn_length[row] && program_colors.background_gc)
        XFillRectangle(the_display, v.window, program_colors.background_gc, m.left_margin + n * m.char_width,
                       y - m.line_height + 1, (w.drawn_length[row] - n) * m.char_width, m.line_height + 2);
      // Keeps the drawn copy and its length equal to what is now on screen.
      std::memcpy(drawn, text, static_cast<size_t>(n));
      w.drawn_length[row] = n;
      continue;
    }
    // For a row of the same length, only the runs of characters that differ are redrawn. For
    // example, "12.345" after "12.346" sends one character, at column 5.
    for (int i = 0; i < n;) {
      if (text[i] == drawn[i]) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && text[j] != drawn[j]) ++j;
      std::memcpy(drawn + i, text + i, static_cast<size_t>(j - i));
      XDrawImageString(the_display, v.window, gc, m.left_margin + i * m.char_width, y, text + i, j - i);
      ++measure_draw_requests;
      i = j;
    }
  }
}

// Makes the next `draw_rows` of this kind treat every row as new, so it repaints all of them.
void measure_forget_drawn_text(int kind) {
  for (int& n : measure_windows[kind].drawn_length) n = 0;
}

// Clears, forgets and repaints every mapped window, for changes of font, colours or layout.
void measure_redraw_all() {
  for (int k = 0; k < measure_kind_count; ++k) {
    if (!widgets[k].window || !measure_windows[k].mapped) continue;
    XClearWindow(the_display, widgets[k].window);
    measure_forget_drawn_text(k);
    draw_rows(k);
  }
}

// Paints the right margin of each mapped window with the background after the font shrinks. The
// three bitmap sizes also clear a bottom strip of 2, 3 or 1 pixels, and every other size clears
// none.
void measure_clear_margins() {
  if (!program_colors.background_gc) return;
  const int strip = fonts.m.size == 10 ? 2 : fonts.m.size == 15 ? 3 : fonts.m.size == 20 ? 1 : 0;
  for (int k = 0; k < measure_kind_count; ++k) {
    window_widgets& v = widgets[k];
    if (!v.window || !measure_windows[k].mapped) continue;
    XFillRectangle(the_display, v.window, program_colors.background_gc, v.width - fonts.m.left_margin, 0,
                   fonts.m.left_margin, v.height);
    if (strip) XFillRectangle(the_display, v.window, program_colors.background_gc, 0, v.height - strip, v.width, strip);
  }
}

// Installed as `measure_draw_hook` by `measure_fonts_init`.
void draw_hook(int kind) { draw_rows(kind); }

// ---- readouts that need the views ----

void time_rows(int draw) {
  // A nonzero `draw` reads the time at the spectrogram's cursor row, and zero reads it at the
  // waveform cursor's columns; a negative time shows as dashes.
  char b[64];
  if (measure_windows[kind_cursor_time].shown) {
    double t;
    if (draw) {
      // Rows from the cursor down to the newest line, none below it.
      const int d = std::max(spectro_geom.spectrogram_rows - spectro_time.cursor_y, 0);
      t = row_to_time_offset(d, 1);
    } else {
      t = waveform_elapsed_samples(waveform_cursor_columns(), 1);
    }
    if (t < 0.0) {
      string_copy(b, "--:--:--.------");
    } else {
      char tmp[48];
      format_duration(t, tmp, 1);
      // Copies at most 16 characters of the formatted duration.
      string_copy_n(b, tmp, 16);
    }
    measure_set_row_text(kind_cursor_time, 0, b);
  }
  if (measure_windows[kind_utc_time].shown) {
    // While recording, the wall-clock row takes row 0 instead of the cursor's row.
    double s = draw ? row_to_epoch_samples(
                          recording ? 0 : std::max(spectro_geom.spectrogram_rows - spectro_time.cursor_y, 0), 1)
                    : waveform_sample_time(waveform_cursor_columns(), 1);
    if (s < 0.0) {
      string_copy(b, "----:--:-- --:--:--.------");
    } else {
      // The folded samples are taken off before formatting; when the result exceeds 1e9 and the
      // ring has wrapped more than once, the epoch is recomputed first.
      s -= record_epoch.samples_folded;
      if (s > 1e9 && record_epoch.ring_wraps > 1) re_epoch_periodic(record_epoch, s, 0);
      format_epoch_time(s, record_epoch, b);
    }
    measure_set_row_text(kind_utc_time, 0, b);
  }
}

// ---- menus ----

void request() { measure_request_update(0); }

// Pushes the current settings into one kind's menu. Paste, channel and averaging are usable only
// with source 0, and paste also only while paused. `units` slots 0 and 1 are the THD choices, and
// slots 2 and 3 match the PSD unit values 2 and 3.
void sync_menu(int kind) {
  window_widgets& v = widgets[kind];
  const measure_settings_record& m = measure_settings;
  // From the window's first showing on, whatever the run mode was then.
  if (v.paste) XtSetSensitive(v.paste, paused && m.slice_source == 0);
  set_toggle(v.ac_coupling, m.ac_coupling);
  for (int s = 0; s < 2; ++s) set_toggle(v.sources[s], m.slice_source == s);
  if (v.channel_cascade) XtSetSensitive(v.channel_cascade, m.slice_source == 0);
  if (v.averaging_cascade) XtSetSensitive(v.averaging_cascade, m.slice_source == 0);
  for (int c = 0; c < measure_channel_count; ++c) set_toggle(v.channels[c], measure_channels[c].measured);
  for (int r = 0; r < 6; ++r) set_toggle(v.rules[r], m.fundamental_rule == r);
  for (int i = 0; i < averaging_choices; ++i) set_toggle(v.averaging[i], m.record_averaging == i);
  set_toggle(v.units[0], m.thd_units == 0);
  set_toggle(v.units[1], m.thd_units == 1);
  set_toggle(v.units[2], m.psd_units == 2);
  set_toggle(v.units[3], m.psd_units == 3);
  set_toggle(v.ratio, m.ratio_row);
}

// Menus exist only for kinds whose shell was built, and only those are synced.
void sync_all_menus() {
  for (int k = 0; k < measure_kind_count; ++k)
    if (widgets[k].shell) sync_menu(k);
}

// Relayouts every window, resets every stored value to `measure_nothing_shown`, the same reset the
// unit callbacks apply after a format change, and repaints.
void relayout_and_redraw() {
  measure_layout_all();
  for (int k = 0; k < measure_kind_count; ++k)
    for (int i = 0; i < measure_channel_count; ++i) measure_windows[k].value[i].d = measure_nothing_shown;
  measure_redraw_all();
}

// Not a radio entry, so clearing and setting both take effect.
void ac_coupling_cb(Widget, XtPointer, XtPointer call) {
  measure_settings.ac_coupling = set_now(call) ? 1 : 0;
  sync_all_menus();
  request();
}
// Runs only for the entry being set. The order is drain, switch, resync menus, recompute needs,
// relayout, then request.
void source_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  drain_pipeline();
  measure_settings.slice_source = data_int(data);
  sync_all_menus();
  measure_needs();
  relayout_and_redraw();
  measure_request_update(0);
}
// A toggle of each channel: both setting and clearing apply, and the mask bit follows the flag.
// Averages are reallocated for every created spectral kind, and their result is not checked here.
void channel_cb(Widget, XtPointer data, XtPointer call) {
  const int c = data_int(data);
  drain_pipeline();
  measure_channels[c].measured = set_now(call) ? 1 : 0;
  if (measure_channels[c].measured) measure_settings.channel_mask |= 1 << c;
  else measure_settings.channel_mask &= ~(1 << c);
  for (int k = 0; k < measure_spectral_kinds; ++k)
    if (measure_windows[k].created) measure_alloc_averages(k);
  sync_all_menus();
  relayout_and_redraw();
  measure_request_update(1);
}
// The new rule goes through `measure_set_fundamental_rule`, with the pipeline drained first.
void rule_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  drain_pipeline();
  measure_set_fundamental_rule(data_int(data));
  sync_all_menus();
  request();
}
// Only kinds that have an averaging menu are resynced, and only shown ones have their averages
// reset. This callback requests no update itself.
void averaging_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  drain_pipeline();
  measure_set_averaging(data_int(data));
  measure_needs();
  for (int k = 0; k < measure_kind_count; ++k) {
    if (!widgets[k].averaging_cascade) continue;
    sync_menu(k);
    if (measure_windows[k].shown) measure_reset_window_averages(k);
  }
}
// The kind list is the same as the units menu in `build_measure_menu` and the double-valued check
// in `measure_log_row`, so the three have to be kept in step.
void psd_units_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  measure_settings.psd_units = data_int(data);
  sync_all_menus();
  for (int k : {2, 5, 8, 11, 23, 25})
    for (int i = 0; i < measure_channel_count; ++i) measure_windows[k].value[i].d = measure_nothing_shown;
  request();
}
// Only the THD window's values are reset, since only its menu offers these units.
void thd_units_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  measure_settings.thd_units = data_int(data);
  sync_all_menus();
  for (int i = 0; i < measure_channel_count; ++i) measure_windows[kind_thd].value[i].d = measure_nothing_shown;
  request();
}
// The count cascade is titled for the current cycle and is greyed out when the cycle is 5.
void set_count_title() {
  Widget c = widgets[kind_rpm].count_cascade;
  if (!c) return;
  XmString s = XmStringCreateLocalized(const_cast<char*>(rpm_count_titles[measure_settings.rpm_cycle]));
  XtVaSetValues(c, XmNlabelString, s, nullptr);
  XmStringFree(s);
  XtSetSensitive(c, measure_settings.rpm_cycle != 5);
}
// The factor is recomputed before the stored values are reset, so the next update shows values
// under the new cycle.
void rpm_cycle_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  measure_settings.rpm_cycle = data_int(data);
  set_count_title();
  update_rpm_factor();
  measure_windows[kind_rpm].value[0].d = measure_nothing_shown;
  for (auto& v : measure_windows[kind_rpm].value) v.d = measure_nothing_shown;
  request();
}
// The chosen count runs from 1 to 24, the labels of the counts submenu.
void rpm_count_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  measure_settings.rpm_cylinders = data_int(data);
  update_rpm_factor();
  for (auto& v : measure_windows[kind_rpm].value) v.d = measure_nothing_shown;
  request();
}
// Builds a title such as "chromatic  A2 = 440 Hz", with the frame's suffix appended inside the
// buffer's bound.
void set_chromatic_title() {
  Widget shell = widgets[kind_chromatic].shell;
  if (!shell) return;
  char title[96];
  char* e = string_copy(title, "chromatic  A2 = ");
  e = double_to_fixed_str(measure_settings.calibration_hz, 0, 0, 0, 2, e);
  e = string_copy(e, " Hz");
  append_title_suffix(e, 0, title + sizeof title);
  XtVaSetValues(shell, XmNtitle, title, nullptr);
}
// A value that is not positive takes the tone generator's current frequency instead; the "grab
// tone generator" entry passes null data for this.
void calibration_cb(Widget, XtPointer data, XtPointer) {
  const int hz = data_int(data);
  measure_set_calibration(hz > 0 ? static_cast<float>(hz) : static_cast<float>(tone_frequency()));
  set_chromatic_title();
  for (auto& v : measure_windows[kind_chromatic].value) v.d = measure_nothing_shown;
}
// The ratio row changes the row count of the frequency range window alone, so only that window is
// laid out again.
void ratio_cb(Widget, XtPointer, XtPointer call) {
  measure_settings.ratio_row = set_now(call) ? 1 : 0;
  measure_layout_window(kind_frequency_range);
  update_frequency_range(1.0f);
}
void paste_cb(Widget, XtPointer data, XtPointer) { measure_paste(data_int(data)); }
void clear_cb(Widget, XtPointer, XtPointer) { clear_clip_counts(); }
// Precision stays within 0 to 8, and a step past either end is ignored.
void change_precision(int up) {
  const int p = measure_settings.precision + (up ? 1 : -1);
  if (p < 0 || p > 8) return;
  measure_settings.precision = p;
  measure_reformat_all();
}
// Non-null data means increase: the "increase" entry passes `int_data(1)` and "decrease" passes
// null. `font_cb` reads its data the same way.
void precision_cb(Widget, XtPointer data, XtPointer) { change_precision(data != nullptr ? 1 : 0); }
void font_cb(Widget, XtPointer data, XtPointer) { measure_font_size_key(data != nullptr); }
// `measure_close` checks the kind's range itself.
void close_menu_cb(Widget, XtPointer data, XtPointer) { measure_close(data_int(data)); }

// Builds a kind's popup menu on its drawing area, choosing entries by `window_class`. Class 3 and
// below get paste, class 2 and below get AC coupling, source and record averaging, class 1 gets
// the fundamental rule, and every class except 5 gets channels. It needs the area to exist, so it
// runs from `measurement_window_realized`.
void build_measure_menu(int kind) {
  using enum entry_kind;
  window_widgets& v = widgets[kind];
  const measure_window_record& w = measure_windows[kind];
  Widget menu = create_popup_menu(v.area);
  if (w.window_class <= 3) {
    v.paste = menu_pb_accel("Paste", menu, paste_cb, int_data(kind), push_button, "Button2");
    if (kind == kind_clips) menu_pb_accel("Clear", menu, clear_cb, nullptr, push_button, "Delete");
    add_separator(menu);
  }
  if (kind == kind_frequency_range) {
    v.ratio = menu_pb("ratio", menu, ratio_cb, nullptr, n_of_many);
    add_separator(menu);
  }
  if (kind == kind_rpm) {
    Widget cycle = create_cascade_menu("cycle", menu, 1);
    // Slot c of `cycles` holds cycle c, the index `rpm_cycle_cb` stores.
    for (int c = 0; c < 6; ++c) v.cycles[c] = menu_pb(rpm_cycle_names[c], cycle, rpm_cycle_cb, int_data(c), one_of_many);
    Widget counts =
        create_cascade_menu_with_button(rpm_count_titles[measure_settings.rpm_cycle], menu, 1, &v.count_cascade);
    // Count i goes into `counts[i - 1]`, with separators after 10 and 20.
    for (int i = 1; i <= 24; ++i) {
      char label[8];
      std::snprintf(label, sizeof label, "%d", i);
      v.counts[i - 1] = menu_pb(label, counts, rpm_count_cb, int_data(i), one_of_many);
      if (i == 10 || i == 20) add_separator(counts);
    }
    add_separator(menu);
  }
  if (kind == kind_chromatic) {
    Widget calibration = create_cascade_menu("calibration", menu, 0);
    for (int hz : {55, 110, 220, 440, 880, 1760, 3520}) {
      char label[16];
      std::snprintf(label, sizeof label, "%d Hz", hz);
      menu_pb(label, calibration, calibration_cb, int_data(hz), push_button);
    }
    add_separator(calibration);
    menu_pb("grab tone generator", calibration, calibration_cb, nullptr, push_button);
    add_separator(menu);
  }
  if (w.window_class <= 2) {
    v.ac_coupling = menu_pb("AC coupling", menu, ac_coupling_cb, nullptr, n_of_many);
    Widget source = create_cascade_menu("source", menu, 1);
    for (int s = 0; s < 2; ++s) v.sources[s] = menu_pb(measure_source_names[s], source, source_cb, int_data(s), one_of_many);
  }
  if (w.window_class != 5) {
    Widget channels = create_cascade_menu_with_button("channel", menu, 0, &v.channel_cascade);
    // Channel entries stop at the smaller of the two channel counts. A separator begins each new
    // group when groups hold more than one mapping.
    for (int c = 0; c < measure_channel_count && c < input_mapping_count; ++c) {
      if (c > 0 && c % std::max(1, geometry.mappings_per_group) == 0 && geometry.mappings_per_group > 1)
        add_separator(channels);
      v.channels[c] = menu_pb(mapping_position_label(c), channels, channel_cb, int_data(c), n_of_many);
    }
  }
  if (w.window_class == 1) {
    Widget rule = create_cascade_menu("fundamental rule", menu, 1);
    // Index 2 is a separator, so `rules[2]` stays null and rule 2 cannot be picked from this menu.
    for (int r = 0; r < 6; ++r) {
      if (r == 2) {
        add_separator(rule);
        continue;
      }
      v.rules[r] = menu_pb(fundamental_rule_names[r], rule, rule_cb, int_data(r), one_of_many);
    }
  }
  if (w.window_class <= 2) {
    Widget counts = create_cascade_menu_with_button("record averaging", menu, 1, &v.averaging_cascade);
    for (int i = 0; i < averaging_choices; ++i) {
      const int n = averaging_counts[i];
      // A separator comes before the choices 10, 100 and 1000.
      if (n == 10 || n == 100 || n == 1000) add_separator(counts);
      char label[8];
      std::snprintf(label, sizeof label, "%d", n);
      v.averaging[i] = menu_pb(label, counts, averaging_cb, int_data(i), one_of_many);
    }
  }
  // The time, clip and chromatic windows have no precision entries.
  if (kind != kind_chromatic && kind != kind_clips && kind != kind_cursor_time && kind != kind_utc_time) {
    Widget precision = create_cascade_menu("precision", menu, 0);
    menu_pb_accel("increase", precision, precision_cb, int_data(1), push_button, "Left");
    menu_pb_accel("decrease", precision, precision_cb, nullptr, push_button, "Right");
  }
  if (kind == 2 || kind == 5 || kind == 8 || kind == 11 || kind == 23 || kind == 25) {
    Widget units = create_cascade_menu("units", menu, 1);
    v.units[2] = menu_pb("log10", units, psd_units_cb, int_data(2), one_of_many);
    v.units[3] = menu_pb("scientific notation", units, psd_units_cb, int_data(3), one_of_many);
  }
  if (kind == kind_thd) {
    Widget units = create_cascade_menu("units", menu, 1);
    v.units[0] = menu_pb("dB", units, thd_units_cb, int_data(0), one_of_many);
    v.units[1] = menu_pb("percent", units, thd_units_cb, int_data(1), one_of_many);
  }
  Widget font = create_cascade_menu("font size", menu, 0);
  menu_pb_accel("increase", font, font_cb, int_data(1), push_button, "Up");
  menu_pb_accel("decrease", font, font_cb, nullptr, push_button, "Down");
  add_separator(menu);
  menu_pb_accel("Close", menu, close_menu_cb, int_data(kind), push_button, accelerator_label("W"));
  // `sync_menu` does not cover the cycle and count radios, so their initial state is set here,
  // once.
  if (kind == kind_rpm) {
    set_toggle(v.cycles[measure_settings.rpm_cycle], true);
    if (measure_settings.rpm_cylinders >= 1 && measure_settings.rpm_cylinders <= 24)
      set_toggle(v.counts[measure_settings.rpm_cylinders - 1], true);
    set_count_title();
  }
}

// ---- events ----

int kind_of_widget(Widget w) {
  // Matches either the drawing area or the shell and returns -1 for a widget of no kind.
  for (int k = 0; k < measure_kind_count; ++k)
    if (widgets[k].area == w || widgets[k].shell == w) return k;
  return -1;
}

// Only the last expose of a series (`count` 0) repaints, and it repaints every row in full.
void expose_cb(Widget w, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  const int kind = kind_of_widget(w);
  if (kind < 0 || (cb && cb->event && cb->event->xexpose.count != 0)) return;
  // A window given new X windows (its own were destroyed) draws into them.
  if (XtIsRealized(widgets[kind].area)) widgets[kind].window = XtWindow(widgets[kind].area);
  measure_windows[kind].mapped = 1;
  measure_forget_drawn_text(kind);
  draw_rows(kind);
}

// A fully obscured window counts as unmapped, so `draw_rows` skips it until an expose or a later
// event marks it mapped again.
void visibility_handler(Widget w, XtPointer, XEvent* event, Boolean*) {
  const int kind = kind_of_widget(w);
  if (kind < 0) return;
  if (event->type == UnmapNotify) measure_windows[kind].mapped = 0;
  if (event->type == MapNotify) measure_windows[kind].mapped = 1;
  if (event->type == VisibilityNotify)
    measure_windows[kind].mapped = event->xvisibility.state != VisibilityFullyObscured;
}

// Handles keys on both the area and the shell, and buttons on the area.
void event_handler(Widget w, XtPointer, XEvent* event, Boolean*) {
  const int kind = kind_of_widget(w);
  if (kind < 0) return;
  if (event->type == KeyPress) {
    const KeySym key = XLookupKeysym(&event->xkey, 0);
    const unsigned state = event->xkey.state;
    // With the program's modifier held, W closes this window, and every other key goes to the
    // global shortcuts.
    if (state & static_cast<unsigned>(modifier_mask)) {
      if (key == XK_w) {
        measure_close(kind);
        return;
      }
      handle_shortcut_key(state, key, 1, 0);
      return;
    }
    if ((key == XK_slash || key == XK_backslash) && kind == kind_frequency_range) {
      measure_settings.ratio_inverted = !measure_settings.ratio_inverted;
      update_frequency_range(1.0f);
    } else if (key == XK_Left) {
      // Left raises the precision and Right lowers it, matching the menu's accelerators.
      change_precision(1);
    } else if (key == XK_Right) {
      change_precision(0);
    } else if (key == XK_Up) {
      measure_font_size_key(1);
    } else if (key == XK_Down) {
      measure_font_size_key(0);
    } else if ((key == XK_Delete || key == XK_KP_Delete) && kind == kind_clips) {
      clear_clip_counts();
    } else {
      handle_shortcut_key(state, key, 1, 0);
    }
    return;
  }
  if (event->type == KeyRelease) {
    handle_key_release(event);
    return;
  }
  // Button 2 pastes under the same conditions that make the Paste entry usable. The wheel changes
  // font size, or precision with Shift, and button 4 goes up.
  if (event->type == ButtonPress) {
    const unsigned b = event->xbutton.button;
    if (b == Button2 && paused && measure_settings.slice_source == 0) measure_paste(kind);
    if (b == Button4 || b == Button5) {
      if (event->xbutton.state & ShiftMask)
        change_precision(b == Button4);
      else
        measure_font_size_key(b == Button4);
    }
  }
}

// ---- icons ----

void line(Drawable d, int x1, int y1, int x2, int y2) {
  // The icon glyphs draw on a 48 x 48 pixmap with the foreground GC and ignore their second
  // drawable.
  XDrawLine(the_display, d, program_colors.foreground_gc, x1, y1, x2, y2);
}
void draw_peak_icon(Drawable d, Drawable) {
  line(d, 6, 40, 42, 40);
  line(d, 10, 39, 22, 10);
  line(d, 22, 10, 34, 39);
}
void draw_delta_icon(Drawable d, Drawable) {
  line(d, 8, 38, 24, 10);
  line(d, 24, 10, 40, 38);
  line(d, 40, 38, 8, 38);
}
void draw_harmonic_icon(Drawable d, Drawable) {
  line(d, 6, 40, 42, 40);
  line(d, 8, 39, 15, 10);
  line(d, 15, 10, 22, 39);
  line(d, 26, 39, 32, 24);
  line(d, 32, 24, 38, 39);
}
void draw_drift_icon(Drawable d, Drawable) {
  XDrawArc(the_display, d, program_colors.foreground_gc, 8, 12, 32, 32, 0, 180 * 64);
  line(d, 24, 28, 34, 16);
  XFillArc(the_display, d, program_colors.foreground_gc, 22, 26, 5, 5, 0, 360 * 64);
}
void draw_piano_icon(Drawable d, Drawable) {
  XDrawRectangle(the_display, d, program_colors.foreground_gc, 8, 10, 32, 28);
  for (int x = 14; x < 40; x += 6) line(d, x, 10, x, 38);
  for (int x : {12, 18, 30}) XFillRectangle(the_display, d, program_colors.foreground_gc, x, 10, 4, 16);
}
void draw_rpm_icon(Drawable d, Drawable) {
  // On displays deeper than 8 bits, and when the GC exists, the needle is drawn in the first
  // primary colour.
  GC gc = app_depth > 8 && program_colors.primary_gcs[0] ? program_colors.primary_gcs[0] : program_colors.foreground_gc;
  XDrawArc(the_display, d, program_colors.foreground_gc, 9, 9, 30, 30, 0, 360 * 64);
  for (int i = 0; i < 8; ++i) {
    // Eight ticks at 45-degree steps, running from radius 12 to 15 around the centre (24, 24).
    const double a = i * 3.14159265358979 / 4.0;
    line(d, 24 + (int)std::lrint(12 * std::cos(a)), 24 + (int)std::lrint(12 * std::sin(a)),
         24 + (int)std::lrint(15 * std::cos(a)), 24 + (int)std::lrint(15 * std::sin(a)));
  }
  XDrawLine(the_display, d, gc, 24, 24, 33, 15);
}
void draw_enob_icon(Drawable d, Drawable) {
  for (int i = 0; i < 4; ++i) XDrawRectangle(the_display, d, program_colors.foreground_gc, 8 + i * 8, 18, 6, 12);
}
void draw_power_icon(Drawable d, Drawable) {
  XFillRectangle(the_display, d, program_colors.foreground_gc, 8, 14, 32, 6);
  XFillRectangle(the_display, d, program_colors.foreground_gc, 8, 28, 32, 6);
}
void draw_select_icon(Drawable d, Drawable) {
  for (int i = 0; i < 4; ++i) XFillRectangle(the_display, d, program_colors.foreground_gc, 8 + i * 8, 38 - 7 * (i + 1), 6, 7 * (i + 1));
}
void draw_clips_icon(Drawable d, Drawable) {
  line(d, 6, 24, 12, 12);
  line(d, 12, 12, 20, 12);
  line(d, 20, 12, 28, 36);
  line(d, 28, 36, 36, 36);
  line(d, 36, 36, 42, 24);
}
void draw_clock_icon(Drawable d, Drawable) {
  for (int i = 0; i < 12; ++i) {
    // Twelve 2 x 2 dots at 30-degree steps on a radius of 13.
    const double a = i * 3.14159265358979 / 6.0;
    XFillRectangle(the_display, d, program_colors.foreground_gc, 23 + (int)std::lrint(13 * std::cos(a)),
                   23 + (int)std::lrint(13 * std::sin(a)), 2, 2);
  }
  line(d, 24, 24, 24, 14);
  line(d, 24, 24, 31, 27);
}

// The glyph and frame style for a kind's icon.
struct icon_choice {
  icon_glyph_fn glyph;
  int style;
};
// The tests run in order, so a named kind tested before a range takes its own glyph even when the
// range covers it. Any kind past all the tests gets the clock, with style 3.
icon_choice icon_of(int kind) {
  if (kind <= 5) return {draw_peak_icon, 1};
  if (kind <= 8) return {draw_delta_icon, 1};
  if (kind == kind_drift_rate) return {draw_drift_icon, 1};
  if (kind == kind_chromatic) return {draw_piano_icon, 1};
  if (kind == kind_rpm) return {draw_rpm_icon, 3};
  if (kind == kind_enob) return {draw_enob_icon, 1};
  if (kind <= 20) return {draw_harmonic_icon, 1};
  if (kind <= 23) return {draw_power_icon, 1};
  if (kind <= 26) return {draw_select_icon, 1};
  if (kind == kind_clips) return {draw_clips_icon, 1};
  if (kind == kind_delta_selected) return {draw_delta_icon, 1};
  if (kind == kind_frequency_range) return {draw_select_icon, 1};
  return {draw_clock_icon, 3};
}

// ---- opening ----

void report_out_of_memory(int kind) {
  // The kind is left unshown and the needs are recomputed, so no line job works for it.
  error("measurement buffer out of memory ERROR", "");
  measure_windows[kind].shown = 0;
  measure_needs();
}

// The open windows follow new measurements, the time shown (the time
// windows read the cursor's) and a changed input: with other channels the
// rows are assigned again (a channel gone takes its row with it) and
// refilled from what is measured now.
void refresh_measurement_view(view_states changed) {
  // A change of input lays the rows out again before the values are refilled.
  if (changed & bits(view_state::input_config)) relayout_and_redraw();
  measure_update_all(1);
}

// Runs only from `open_measurement_window` when the kind has no shell yet, and registers the view
// on each such call.
void build_window(int kind) {
  const measure_window_record& w = measure_windows[kind];
  register_view({"measurements", view_state::measurement_data | view_state::input_config | view_state::time_position,
                 refresh_measurement_view});
  measure_prepare_window(kind);
  const icon_choice icon = icon_of(kind);
  window_instance_shell(window_measurement,
                        {kind, measure_kind_titles[kind], w.x, w.y, w.desktop, icon.style, icon.glyph});
}

}  // namespace

// The area starts at 100 x 20, with no margins, and `measure_layout_window` sizes it once rows are
// known.
void build_measurement_window(Widget shell, int kind) {
  window_widgets& v = widgets[kind];
  v.shell = shell;
  v.area = XtVaCreateManagedWidget("drawing_area", xmDrawingAreaWidgetClass, v.shell, XmNbackground,
                                   program_colors.plot_background, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                   XmNresizePolicy, XmRESIZE_ANY, XmNwidth, 100, XmNheight, 20, nullptr);
}

// Stores the area's window and then installs the callbacks and handlers. The menu is built only
// here, so the menu widgets stay null until the window is realized.
void measurement_window_realized(Widget, int kind) {
  window_widgets& v = widgets[kind];
  v.window = XtWindow(v.area);
  XtAddCallback(v.area, XmNexposeCallback, expose_cb, nullptr);
  XtAddEventHandler(v.area, KeyPressMask | KeyReleaseMask | ButtonPressMask, False, event_handler, nullptr);
  XtAddEventHandler(v.shell, KeyPressMask | KeyReleaseMask, False, event_handler, nullptr);
  XtAddEventHandler(v.shell, VisibilityChangeMask | StructureNotifyMask, False, visibility_handler, nullptr);
  build_measure_menu(kind);
  if (kind == kind_chromatic) set_chromatic_title();
}

// For a shown window, the shell's current position is saved into the record before
// `measure_get_position` reports it.
int measure_get_placement(int kind, Widget* shell, int* x, int* y) {
  if (shell) *shell = kind >= 0 && kind < measure_kind_count ? widgets[kind].shell : nullptr;
  if (kind >= 0 && kind < measure_kind_count && widgets[kind].shell && measure_windows[kind].shown) {
    Position px = 0, py = 0;
    XtVaGetValues(widgets[kind].shell, XmNx, &px, XmNy, &py, nullptr);
    measure_windows[kind].x = px;
    measure_windows[kind].y = py;
  }
  return measure_get_position(kind, x, y);
}

// The order matters: build if needed, allocate the averages, mark shown, reset, recompute needs,
// sync, lay out, then pop up and fill.
void open_measurement_window(Widget widget, XtPointer data, XtPointer) {
  const int kind = data_int(data);
  if (!the_display || kind < 0 || kind >= measure_kind_count) return;
  // The line jobs read the shown flags and write the averages.
  drain_pipeline();
  measure_window_record& w = measure_windows[kind];
  window_widgets& v = widgets[kind];
  const bool first = v.shell == nullptr;
  if (first) build_window(kind);
  // The shell can still be null after `build_window`, and then nothing opens.
  if (v.shell == nullptr) return;
  // On allocation failure the window stays hidden with an error, even when it was just built.
  if (!measure_alloc_averages(kind)) {
    report_out_of_memory(kind);
    return;
  }
  w.shown = 1;
  measure_reset_window_averages(kind);
  measure_needs();
  sync_menu(kind);
  measure_layout_window(kind);
  XtPopup(v.shell, XtGrabNone);
  raise_shell(v.shell);
  // The first opening of the delta window shows dashes, and later openings reformat what it holds.
  if (kind == kind_delta_selected) {
    if (first) measure_delta_dashes();
    else measure_reformat_delta_and_range();
  } else if (kind == kind_frequency_range) {
    update_frequency_range(1.0f);
  } else if (kind == kind_cursor_time || kind == kind_utc_time) {
    // Filled from the cursor at once, paused or not.
    mark_changed(view_state::measurement_data);
  } else if (!first || widget) {
    measure_request_update(0);
  }
  if (kind == kind_clips) show_clip_counts();
}

// The widgets are kept after closing, so reopening skips the build.
void measure_close(int kind) {
  if (kind < 0 || kind >= measure_kind_count) return;
  drain_pipeline();
  measure_window_record& w = measure_windows[kind];
  w.shown = 0;
  w.mapped = 0;
  measure_needs();
  if (widgets[kind].shell) XtPopdown(widgets[kind].shell);
}

// Only realized shells get the cursor.
void measure_set_window_cursor(Cursor cursor) {
  for (const window_widgets& v : widgets)
    if (v.shell && XtIsRealized(v.shell)) XDefineCursor(the_display, XtWindow(v.shell), cursor);
}

// Paste is usable only while paused with source 0, the same rule `sync_menu` applies.
void measure_paste_sensitivity() {
  for (int k = 0; k < measure_kind_count; ++k)
    if (widgets[k].paste) XtSetSensitive(widgets[k].paste, paused && measure_settings.slice_source == 0);
}


// The hooks are installed even without a display. Font loading tries the saved size, then 10, then
// the server's "fixed" font, and the settings take the size of whatever font ended up loaded.
void measure_fonts_init() {
  measure_draw_hook = draw_hook;
  measure_recompute_hook = [] {
    invalidate_measure_cache();
    manage_scrolling_display(0, scroll_axis::spectrogram, scroll_reason::refresh);
  };
  measure_drift_hook = accumulator_bin_value;
  if (!the_display) return;
  if (!measure_load_font(measure_settings.font_size)) {
    if (!measure_load_font(10)) {
      // The bitmap fonts are missing: the server's own fixed font.
      XFontStruct* f = XLoadQueryFont(the_display, "fixed");
      if (f) {
        fonts.font = f;
        fonts.m = {10, f->ascent + f->descent, f->max_bounds.width, 0, 4, 2, 1};
      } else {
        std::fputs("could not open fixed font\n", stderr);
      }
    }
    // If every load fails, the settings take the metrics' old size.
    measure_settings.font_size = fonts.m.size;
  }
  // Of the program's depth, like the colour GCs they copy.
  const Drawable root = color_maps_target.drawable ? color_maps_target.drawable
                                                   : RootWindow(the_display, DefaultScreen(the_display));
  // The GCs are created empty here, and `measure_apply_font` fills them.
  fonts.text_gc = XCreateGC(the_display, root, 0, nullptr);
  for (GC& gc : fonts.channel_gcs) gc = XCreateGC(the_display, root, 0, nullptr);
  measure_apply_font();
}

// Each GC copies its function, colours and graphics-exposure flag from the program's text GC, or
// from a channel's colour map when that mapping is enabled, with the key clamped into range. The
// function is then forced to `GXcopy`. Every window is laid out and repainted afterwards.
void measure_apply_font() {
  if (!the_display || !fonts.text_gc) return;
  const unsigned long mask = GCFunction | GCForeground | GCBackground | GCGraphicsExposures;
  GC source = program_colors.default_text_gc ? program_colors.default_text_gc : program_colors.foreground_gc;
  if (source) XCopyGC(the_display, source, mask, fonts.text_gc);
  if (fonts.font) XSetFont(the_display, fonts.text_gc, fonts.font->fid);
  for (int c = 0; c < measure_channel_count; ++c) {
    GC channel = nullptr;
    if (c < input_mapping_max && input_mappings[c].enabled) {
      const int key = std::clamp(input_mappings[c].color_key, 0, color_map_max - 1);
      channel = color_maps[key].text_gc;
    }
    XCopyGC(the_display, channel ? channel : (source ? source : fonts.text_gc), mask, fonts.channel_gcs[c]);
    if (fonts.font) XSetFont(the_display, fonts.channel_gcs[c], fonts.font->fid);
    XSetFunction(the_display, fonts.channel_gcs[c], GXcopy);
  }
  XSetFunction(the_display, fonts.text_gc, GXcopy);
  measure_layout_all();
  measure_redraw_all();
}

// The step grows with the size: 5 below 150, 10 below 280, then 20, doubled from 500 and doubled
// again from 950. For example, 500 steps by 40 to 540, and 960 steps by 80 to 1040. Targets
// outside 10 to 1600 are refused.
void measure_font_size_key(int up) {
  int size = measure_settings.font_size;
  int step = size < 150 ? 5 : size < 280 ? 10 : 20;
  if (size >= 500) step *= 2;
  if (size >= 950) step *= 2;
  const int next = up ? size + step : size - step;
  if (next > 1600 || next < 10) return;
  // When the new size fails, the current size is loaded again and the settings are left unchanged.
  if (!measure_load_font(next)) {
    measure_load_font(size);
    return;
  }
  measure_settings.font_size = next;
  measure_apply_font();
  // Shrinking leaves old pixels past the new margins, so they are cleared.
  if (!up) measure_clear_margins();
}

// Formats every value, fills the time rows when they are needed, and then draws only the windows
// that are shown and dirty. While running, it also writes a log row when measure debugging is on.
void measure_update_all(int draw) {
  const measure_settings_record& m = measure_settings;
  measure_format_all();
  if (m.need_time) time_rows(draw);
  for (int k = 0; k < measure_kind_count; ++k)
    if (measure_windows[k].shown && measure_windows[k].dirty) draw_rows(k);
  if (!paused && options_applied.debug_measure && measure_log_on) measure_log_row(0);
}

// Blanks both time rows.
void reset_time_readouts() {
  measure_set_row_text(kind_cursor_time, 0, "");
  measure_set_row_text(kind_utc_time, 0, "");
  // Shown again from the cursor at the next refresh, not left blank.
  mark_changed(view_state::measurement_data);
}

// Both time windows are drawn whether or not they are dirty.
void update_time_readouts(int draw) {
  time_rows(draw);
  draw_rows(kind_cursor_time);
  draw_rows(kind_utc_time);
}

// ---- log ----

void measure_log_header() {
  // The column titles follow the same order of kinds and the same shown test as `measure_log_row`,
  // with spaces turned into underscores.
  char line[2048];
  char* e = string_copy(line, "# seconds");
  for (int k = 0; k <= kind_clips; ++k) {
    if (!measure_windows[k].shown) continue;
    char title[64];
    spaces_to_underscores(measure_kind_titles[k], title);
    *e++ = ' ';
    e = string_copy(e, title);
  }
  string_copy(e, "\n");
  std::fputs(line, stderr);
}

void measure_log_row(int paste) {
  // The time is epoch-based when the epoch is fixed and elapsed time otherwise, and rows are
  // written only when `debug_interval_elapsed` allows. A paste row starts with "# paste" instead
  // of a time.
  char line[4096];
  char* e = line;
  if (paste) {
    e = string_copy(e, "# paste");
  } else {
    double t;
    if (record_epoch.fixed) {
      double s = row_to_epoch_samples(0, 1) - record_epoch.samples_folded;
      if (s > 1e9 && record_epoch.ring_wraps > 1) re_epoch_periodic(record_epoch, s, 0);
      t = sample_rate > 0 ? s / sample_rate : 0.0;
    } else {
      t = seconds_since(rate_measurement_start());
    }
    if (!debug_interval_elapsed(t)) return;
    e += std::snprintf(e, 32, "%.6f", t);
  }
  for (int k = 0; k <= kind_clips; ++k) {
    const measure_window_record& w = measure_windows[k];
    if (!w.shown) continue;
    // A window's rows stop being added once fewer than 40 bytes of the buffer remain.
    for (int row = 0; row < w.rows && e < line + sizeof line - 40; ++row) {
      const measure_value& v = w.value[row];
      const bool is_double = k == 0 || k == 3 || k == 6 || k == 9 || k == 14 || k == 15 ||
                             ((k == 2 || k == 5 || k == 8 || k == 11 || k == 23 || k == 25) && measure_settings.psd_units == 3);
      // Clip counts print as integers, values still holding a placeholder print as 0, and the rest
      // print the double or the float member by kind and units.
      if (k == kind_clips)
        e += std::snprintf(e, 24, " %u", w.clips[row]);
      else if (v.d == measure_nothing_shown || v.d == measure_dashes_shown)
        e += std::snprintf(e, 32, " %.8f", 0.0);
      else if (is_double)
        e += std::snprintf(e, 40, " %.8f", v.d);
      else
        e += std::snprintf(e, 40, " %.8f", static_cast<double>(v.f));
    }
  }
  string_copy(e, "\n");
  std::fputs(line, stderr);
}

// ---- paste ----

void measure_paste(int kind) {
  // Runs only while paused, for a valid kind that has a paste action, and never while a progress
  // bar is open.
  if (!paused || kind < 0 || kind >= measure_kind_count) return;
  if (!measure_windows[kind].has_paste) return;
  if (progress_active()) return;
  set_busy_cursor(1);
  measure_settings_record& m = measure_settings;
  // Ranges are distances back from the newest sample.
  if (m.need_spectral && m.slice_source == 0) {
    // Only windows on the file's samples: silent ones would read as
    // infinite ratios.
    int start = 0, end = 0;
    get_operation_windows(&start, &end);
    align_operation_windows(&start, &end, drift_settings.drift_slide_size);
    const long long span = static_cast<long long>(end) - start;
    const bool bar = span > 0 && paste_needs_progress(span, 0);
    if (bar) engine_hooks.progress_open("paste measure");
    drain_pipeline();
    // The readouts show the paste, wherever the cursor was.
    m.line_without_data = 0;
    m.paste_accumulate = 1;
    // Each shown spectral kind's averages are reset to an empty sum in `ring[0]`, and
    // `paste_accumulate` adds every analysis position into it.
    for (int k = 0; k < measure_spectral_kinds; ++k) {
      if (!measure_windows[k].shown) continue;
      for (running_average* a : measure_windows[k].averages)
        if (a) {
          a->ring[0] = 0.0;
          a->next = 0;
        }
    }
    const int step = std::max(1, overlap_slide > 0 ? overlap_slide : geometry.slide_size);
    const long long every = bar ? engine_hooks.progress_set_total(span, 100) : 0;
    long long next_update = every;
    long positions = 0;
    // Distances run from the far end toward the near one by the slide size. For example, a range
    // from 0 to 4096 with a step of 1024 submits at 4096, 3072, 2048 and 1024, four positions.
    for (int p = end; p > start; p -= step) {
      submit_all_mappings_at(sample_rings.ring_write_pos - p, 1, 1, 0);
      ++positions;
      if (every > 0 && end - p >= next_update) {
        next_update += every;
        // A cancelled progress bar stops the loop, and the positions already submitted are still
        // averaged.
        if (!engine_hooks.progress_update(end - p)) break;
      }
    }
    drain_pipeline();
    // The sums become means: 50 positions scale by 0.02, and a single position is left as it is.
    if (positions > 1) {
      const double f = 1.0 / static_cast<double>(positions);
      for (int k = 0; k < measure_spectral_kinds; ++k) {
        if (!measure_windows[k].shown) continue;
        for (running_average* a : measure_windows[k].averages)
          if (a) a->ring[0] *= f;
      }
    }
    m.paste_accumulate = 0;
    // The values are reset so the next format shows the pasted result.
    for (int k = 0; k < measure_spectral_kinds; ++k)
      for (auto& v : measure_windows[k].value) v.d = measure_nothing_shown;
    measure_update_all(1);
    if (bar) engine_hooks.progress_close();
  }
  if (measure_windows[kind_clips].shown) {
    int near = 0, far = 0;
    get_operation_samples(&near, &far);
    const int length = far - near;
    const int rows = std::max(1, measure_windows[kind_clips].rows);
    // A progress bar opens when the length times the row count exceeds 500000.
    const bool bar = static_cast<long long>(length) * rows > 500000;
    if (bar) engine_hooks.progress_open("paste clips");
    const long long every = bar ? engine_hooks.progress_set_total(length, 100) : 0;
    long long next_update = every;
    int done = 0;
    bool first = true;
    while (done < length) {
      // Oldest first: the far end of the range.
      const int n = std::min(65536, length - done);
      fetch_all_channels(sample_rings.ring_write_pos - (near + length - done - n), n, {.prime = first});
      first = false;
      for (int c = 0; c < measure_channel_count && c < input_mapping_max; ++c) {
        const float* s = fetched_window(c, 0);
        if (s && input_mappings[c].enabled) count_clips_float(s, n, c, 1);
      }
      done += n;
      if (every > 0 && done >= next_update) {
        next_update += every;
        show_clip_counts();
        if (!engine_hooks.progress_update(done)) break;
      }
    }
    // The final counts are shown even after a cancel.
    show_clip_counts();
    if (bar) engine_hooks.progress_close();
  }
  if (options_applied.debug_measure) measure_log_row(1);
  set_busy_cursor(0);
}
