/*
 * Builds and drives the input mapping dialog: one row of option menus per mapping (channel,
 * operation, transform, space, y channel, colour) plus a position label, and a drawing area that
 * sketches each group's colour mixing with random traces. Rows are built with most entries
 * unmanaged; manage_row_widgets completes a row the first time its mapping is enabled.
 * refresh_input_mapping_window then syncs selections and sensitivity from input_mappings and
 * redraws the diagram. Menu callbacks unpack the row and item packed into their client data and
 * hand them to the engine's change functions. The drawable, expose callback, traces and engine
 * refresh hook exist only after input_mapping_realized.
 */
#include "views/spectrogram/input_mapping_window.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstring>

#include "audio/input_routing.h"
#include "views/common/window_frame.h"
#include "audio/jack_client.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "core/views.h"
#include "core/pixmaps.h"
#include "views/spectrogram/color_aperture_window.h"
#include "views/spectrogram/color_maps.h"
#include "dsp/noise.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/operations.h"

namespace {

// Width of each row's form; it also centres the 420-pixel drawing area and the OK button below the
// rows.
constexpr int row_width = 741;
constexpr int column_x[7] = {0, 134, 236, 370, 482, 616, 704};
constexpr int header_x[7] = {11, 145, 247, 381, 493, 627, 687};
constexpr const char* header_names[7] = {"Channel", "Operation", "Transform", "Space",
                                         "y Channel", "Color", "Position"};
// Operations from this index on take a second input: a separator is placed before them,
// update_row_widgets sets takes_y from it, and they are made insensitive when the transform itself
// takes a second input.
constexpr int two_input_first = 17;

// One row's widgets. complete is set by manage_row_widgets, and update_row_widgets does nothing
// until then; channel_entry remembers the channel entry last shown.
struct mapping_row {
  Widget channel_menu = nullptr, channel_entries[source_label_max] = {};
  Widget operation_menu = nullptr, operation_entries[operation_count] = {};
  Widget transform_menu = nullptr, transform_entries[transform_count] = {};
  Widget space_menu = nullptr, space_entries[space_count] = {};
  Widget y_menu = nullptr, y_entries[source_label_max] = {};  // 1..9
  Widget color_menu = nullptr, color_entries[color_map_max] = {};
  Widget position = nullptr;
  int complete = 0;
  int channel_entry = 0;
};

struct xpoint16 {
  short x, y;
};

// trace_top and column_width start from the drawing area's requested size and are recomputed from
// its real size in build_input_mapping_window; traces hold only y values, as x is added when
// drawn.
struct mapping_window_module {
  Widget shell = nullptr;
  Widget area = nullptr;
  Window drawable = 0;
  mapping_row rows[input_mapping_max];
  int rows_made = 0;
  int trace_top = 178 - 40;
  int column_width = 140;
  xpoint16 traces[3][mapping_trace_points] = {};
};
mapping_window_module win;

// Row and item travel as one int in the entry's client data; unpack rejects rows beyond the
// mapping count or the rows built.
XtPointer pack(int row, int item) {
  return int_data(pack_row_item(row, item));
}

bool unpack(XtPointer client, int* row, int* item) {
  unpack_row_item(data_int(client), row, item);
  return *row >= 0 && *row < input_mapping_count && *row < win.rows_made;
}

void set_sensitive(Widget w, bool on) {
  if (w != nullptr) XtSetSensitive(w, on ? True : False);
}

void show_entry(Widget menu, Widget entry) {
  if (menu != nullptr && entry != nullptr) XtVaSetValues(menu, XmNmenuHistory, entry, nullptr);
}

void set_entry_width(Widget entry, int width) {
  if (entry != nullptr) XtVaSetValues(entry, XmNwidth, width, XmNrecomputeSize, False, nullptr);
}

// Creates entries from first to count unmanaged, with a separator before each index listed in
// separators_before; the menu first shows entries[first], and the caller decides which entries to
// manage.
Widget option_menu(Widget form, const char* name, int x, Widget* entries, int count,
                   XtCallbackProc callback, int row, const int* separators_before, int separators,
                   const char* (*label)(int), int first = 0) {
  Widget pulldown = create_pulldown(name, form);
  for (int e = first; e < count; ++e) {
    for (int s = 0; s < separators; ++s)
      if (separators_before[s] == e) add_separator(pulldown);
    entries[e] = menu_pb_unmanaged(label(e), pulldown, callback, pack(row, e), entry_kind::push_button);
  }
  Widget menu = create_option_menu(form, pulldown, entries[first], nullptr, 0, 0, -1, -1, -1);
  XtVaSetValues(menu, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, x, XmNtopAttachment,
                XmATTACH_FORM, XmNtopOffset, 2, nullptr);
  return menu;
}

const char* operation_label(int e) { return operation_names[e]; }
const char* transform_label(int e) { return transform_names[e]; }
const char* space_label(int e) { return space_names[e]; }
const char* channel_label(int e) { return source_label_text(e); }

// Only the channel entries in use, the first entry and the widest of the other menus are managed
// here; the rest wait for manage_row_widgets. All menus but the channel one start insensitive
// until update_row_widgets.
void build_mapping_row(int row, Widget column) {
  mapping_row& r = win.rows[row];
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNwidth, row_width,
                                        XmNheight, 33, nullptr);
  r.channel_menu = option_menu(form, "channel", column_x[0], r.channel_entries, source_label_max,
                               mapping_channel_cb, row, nullptr, 0, channel_label);
  for (int e = 0; e < source_label_count && e < source_label_max; ++e) XtManageChild(r.channel_entries[e]);
  // A fixed width with recomputeSize off keeps the entry from resizing to its label.
  set_entry_width(r.channel_entries[0], 99);
  constexpr int op_separators[1] = {two_input_first};
  r.operation_menu = option_menu(form, "operations", column_x[1], r.operation_entries,
                                 operation_count, mapping_operation_cb, row, op_separators, 1,
                                 operation_label);
  constexpr int tr_separators[2] = {4, 6};
  r.transform_menu = option_menu(form, "transforms", column_x[2], r.transform_entries,
                                 transform_count, mapping_transform_cb, row, tr_separators, 2,
                                 transform_label);
  constexpr int sp_separators[4] = {4, 7, 9, 11};
  r.space_menu = option_menu(form, "spaces", column_x[3], r.space_entries, space_count,
                             mapping_space_cb, row, sp_separators, 4, space_label);
  r.y_menu = option_menu(form, "y_channel", column_x[4], r.y_entries, source_label_max,
                         mapping_y_channel_cb, row, nullptr, 0, channel_label, 1);
  // The widest entries first, so that each menu takes its full width.
  for (Widget w : {r.operation_entries[0], r.operation_entries[15], r.transform_entries[0],
                   r.transform_entries[5], r.space_entries[0], r.space_entries[5]})
    XtManageChild(w);
  // The last label in use, but at least 1, since the y menu starts at entry 1.
  const int y_entry = std::max(source_label_count - 1, 1);
  XtManageChild(r.y_entries[y_entry]);
  set_entry_width(r.y_entries[y_entry], 99);
  // Colours: the maps' swatches.
  Widget pulldown = create_pulldown("color", form);
  for (int m = 0; m < color_map_count && m < color_map_max; ++m) {
    // A separator between the channel ramps and the other maps.
    if (m == channel_ramp_count) add_separator(pulldown);
    r.color_entries[m] = menu_pb_pixmap(color_maps[m].swatches[2], program_colors.default_swatch,
                                        pulldown, mapping_color_cb, pack(row, m),
                                        entry_kind::push_button, nullptr);
    XtVaSetValues(r.color_entries[m], XmNmarginWidth, 1, XmNmarginHeight, 1, nullptr);
    if (m > 0) XtUnmanageChild(r.color_entries[m]);
  }
  r.color_menu = create_option_menu(form, pulldown, r.color_entries[0], nullptr, 0, 0, -1, -1, -1);
  XtVaSetValues(r.color_menu, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, column_x[5],
                XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 2, nullptr);
  Widget rc = XtVaCreateManagedWidget("rowcol2_bold", xmRowColumnWidgetClass, form,
                                      XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                                      column_x[6], XmNtopAttachment, XmATTACH_FORM, XmNtopOffset,
                                      6, nullptr);
  r.position = XtVaCreateManagedWidget(mapping_position_label(row), xmLabelWidgetClass, rc, nullptr);
  for (Widget w : {r.operation_menu, r.transform_menu, r.space_menu, r.y_menu, r.color_menu})
    set_sensitive(w, false);
}

// Random walks, one per place in a group, made once under the JACK lock
// (the random words are shared with the tone generator).
void make_mapping_traces() {
  // Depth available below trace_top; 40 when not positive. With the default height of 178,
  // trace_top is 138 and span is 40.
  const int span = 178 - win.trace_top > 0 ? 178 - win.trace_top : 40;
  const int per = std::clamp(geometry.mappings_per_group, 1, 3);
  jack_lock();
  for (int t = 0; t < per; ++t) {
    // Start depths are spaced evenly: with 3 traces and span 40 they start at 10, 20 and 30.
    int d = (t + 1) * span / (per + 1);
    for (int i = 0; i < mapping_trace_points; ++i) {
      const int r1 = next_random_word();
      const int r2 = next_random_word();
      // Each point steps 1 or 2 pixels, up (d smaller, floor 3) or down (d larger, possibly one
      // pixel more, cap span-3), chosen by bit 30 of the random words.
      const int step = (r1 & (1 << 30)) ? 1 : 2;
      if (!(r2 & (1 << 30))) {
        d = std::max(d - step, 3);
      } else {
        const int r3 = next_random_word();
        d = std::min(d + step + ((r3 & (1 << 30)) ? 1 : 0), span - 3);
      }
      win.traces[t][i].y = static_cast<short>(win.trace_top + d);
    }
  }
  jack_unlock();
}

// Draws a + b = result: a at x+8 and as the base at x+100, b at x+54 and XORed onto x+100, then e
// XORed onto both b and the result. An index of -1 or out of range yields no pixmap, so that
// swatch is skipped.
void draw_mapping_swatches(int x, int y, int a, int b, int e) {
  Display* d = the_display;
  const program_color_set& p = program_colors;
  GC copy = p.white_gc;
  if (copy == nullptr) return;
  auto swatch = [](int map, int kind) -> Pixmap {
    return map >= 0 && map < color_map_max ? color_maps[map].swatches[kind] : 0;
  };
  if (Pixmap s = swatch(a, 0)) {
    XCopyArea(d, s, win.drawable, copy, 0, 0, 30, 30, x + 8, y);
    XCopyArea(d, s, win.drawable, copy, 0, 0, 30, 30, x + 100, y);
  }
  if (Pixmap s = swatch(b, 1)) {
    XCopyArea(d, s, win.drawable, copy, 0, 0, 30, 30, x + 54, y);
    if (p.xor_white_gc != nullptr) XCopyArea(d, s, win.drawable, p.xor_white_gc, 0, 0, 30, 30, x + 100, y);
  }
  if (Pixmap s = swatch(e, 0); s != 0 && p.xor_white_gc != nullptr) {
    XCopyArea(d, s, win.drawable, p.xor_white_gc, 0, 0, 30, 30, x + 54, y);
    XCopyArea(d, s, win.drawable, p.xor_white_gc, 0, 0, 30, 30, x + 100, y);
  }
  if (p.foreground_gc != nullptr) {
    XDrawString(d, win.drawable, p.foreground_gc, x + 43, y + 19, "+", 1);
    XDrawString(d, win.drawable, p.foreground_gc, x + 89, y + 19, "=", 1);
  }
}

void draw_mapping_trace(int x, int t, int key) {
  if (key < 0 || key >= color_map_max || t < 0 || t > 2) return;
  GC gc = color_maps[key].text_entry_gc;
  if (gc == nullptr) return;
  // At most the points the traces hold, whatever the area's width.
  const int points = std::min(win.column_width, mapping_trace_points);
  XPoint line[mapping_trace_points];
  for (int i = 0; i < points; ++i) {
    line[i].x = static_cast<short>(x + i);
    line[i].y = win.traces[t][i].y;
  }
  XDrawLines(the_display, win.drawable, gc, line, points, CoordModeOrigin);
}

}  // namespace

// Three lines from each left point to all three right points, one primary colour per start, and a
// dot at each end. The line width is set back to 1 afterwards because the GCs are shared.
void draw_input_mapping_icon(Drawable pixmap, Drawable) {
  Display* d = the_display;
  const program_color_set& p = program_colors;
  const int ys[3] = {10, 24, 37};
  for (int row = 0; row < 3; ++row) {
    GC gc = p.primary_gcs[row];
    if (gc == nullptr) continue;
    XSetLineAttributes(d, gc, 3, LineSolid, CapButt, JoinMiter);
    for (int to : ys) XDrawLine(d, pixmap, gc, 9, ys[row], 38, to);
    XSetLineAttributes(d, gc, 1, LineSolid, CapButt, JoinMiter);
  }
  for (int i = 0; i < 3; ++i) {
    const int y = i == 0 ? 7 : i == 1 ? 21 : 33;
    if (icon_gcs[1] != nullptr) XFillArc(d, pixmap, icon_gcs[1], 6, y, 7, 7, 0, 360 * 64);
    if (icon_gcs[0] != nullptr) XFillArc(d, pixmap, icon_gcs[0], 34, y, 7, 7, 0, 360 * 64);
  }
}

// The column is managed only after all its children exist. The area's real size sets the window
// state, the width of the three group columns and trace_top. Only min(count, max) rows are built,
// and unpack checks against that. Returns nullptr.
Widget build_input_mapping_window(Widget shell) {
  init_color_maps();
  input_mapping_window_state& st = input_mapping_window;
  win.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation,
                                   XmVERTICAL, nullptr);
  Widget header = XtVaCreateManagedWidget("form_bold", xmFormWidgetClass, column, XmNwidth,
                                          row_width, XmNheight, 16, nullptr);
  for (int i = 0; i < 7; ++i)
    XtVaCreateManagedWidget(header_names[i], xmLabelWidgetClass, header, XmNleftAttachment,
                            XmATTACH_FORM, XmNleftOffset, header_x[i], XmNtopAttachment,
                            XmATTACH_FORM, nullptr);
  win.rows_made = std::min(input_mapping_count, input_mapping_max);
  for (int row = 0; row < win.rows_made; ++row) build_mapping_row(row, column);
  XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNheight, 3, nullptr);
  Widget rc2 = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNmarginWidth,
                                       (row_width - 420) / 2, XmNmarginHeight, 0, nullptr);
  win.area = XtVaCreateManagedWidget("drawing_area", xmDrawingAreaWidgetClass, rc2, XmNbackground,
                                     program_colors.plot_background, XmNwidth, 420, XmNheight, 178,
                                     XmNmarginWidth, 0, XmNmarginHeight, 0, XmNresizePolicy,
                                     XmRESIZE_NONE, nullptr);
  Dimension w = 0, h = 0;
  XtVaGetValues(win.area, XmNwidth, &w, XmNheight, &h, nullptr);
  st.width = w;
  st.height = h;
  win.column_width = st.width / 3;
  win.trace_top = st.height - 40;
  XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNheight, 2, nullptr);
  add_separator(column);
  add_ok_row(column, input_mapping_close_cb, row_width / 2 - 16);
  XtManageChild(column);
  add_key_handler(column, input_mapping_close_cb);
  return nullptr;
}

// The drawable exists only once the area is realized, so the expose callback, traces and engine
// refresh hook are set here before the first refresh.
void input_mapping_realized(Widget) {
  win.drawable = XtWindow(win.area);
  XtAddCallback(win.area, XmNexposeCallback, mapping_expose_cb, nullptr);
  input_mapping_window.shown = 1;
  make_mapping_traces();
  engine_hooks.mapping_window_refresh = [] {
    refresh_input_mapping_window();
    return 1;
  };
  input_mapping_refresh({});
}

// Manages the remaining entries of every menu, with the y menu up to the last label in use (at
// least entry 1), and marks the row complete. Out-of-range rows are ignored.
void manage_row_widgets(int row) {
  if (row < 0 || row >= win.rows_made) return;
  mapping_row& r = win.rows[row];
  for (int e = 1; e < operation_count; ++e) XtManageChild(r.operation_entries[e]);
  for (int e = 1; e < transform_count; ++e) XtManageChild(r.transform_entries[e]);
  for (int e = 1; e < space_count; ++e) XtManageChild(r.space_entries[e]);
  const int last = std::max(source_label_count, 2) - 1;
  for (int e = 1; e <= last && e < source_label_max; ++e) XtManageChild(r.y_entries[e]);
  set_entry_width(r.y_entries[last], 99);
  for (int m = 1; m < color_map_count && m < color_map_max; ++m) XtManageChild(r.color_entries[m]);
  r.complete = 1;
}

// Relabels entries from 1 in both channel menus, managing those in use and unmanaging the rest.
// y_entries[1] stays managed so the y menu, which starts at 1, keeps an entry. Channel entry 0 is
// never relabelled.
void relabel_mapping_channels() {
  for (int row = 0; row < win.rows_made; ++row) {
    mapping_row& r = win.rows[row];
    for (int e = 1; e < source_label_max; ++e) {
      const bool used = e < source_label_count;
      for (Widget w : {r.channel_entries[e], r.y_entries[e]}) {
        if (w == nullptr) continue;
        set_label(w, source_label_text(e));
        if (used)
          XtManageChild(w);
        else if (w != r.y_entries[1])
          XtUnmanageChild(w);
      }
    }
    set_entry_width(r.channel_entries[0], 99);
    set_entry_width(r.y_entries[std::max(source_label_count - 1, 1)], 99);
  }
}

// Writes takes_y and second_input back into the mapping as well as setting widgets. Two-input
// operations enable the y menu and disable transforms 2, 3 and 5. A transform taking a second
// input enables the y menu and disables the two-input operations. A disabled mapping finally
// disables the y menu, whatever came before.
void update_row_widgets(int row) {
  if (row < 0 || row >= win.rows_made || !win.rows[row].complete) return;
  mapping_row& r = win.rows[row];
  input_mapping& m = input_mappings[row];
  const bool enabled = m.enabled != 0;
  set_sensitive(r.operation_menu, enabled);
  if (m.operation >= 0 && m.operation < operation_count) show_entry(r.operation_menu, r.operation_entries[m.operation]);
  const bool two_inputs = m.operation >= two_input_first;
  m.takes_y = two_inputs ? 1 : 0;
  set_sensitive(r.y_menu, two_inputs);
  for (int e : {2, 3, 5}) set_sensitive(r.transform_entries[e], !two_inputs);
  set_sensitive(r.transform_menu, enabled);
  if (m.transform >= 0 && m.transform < transform_count) show_entry(r.transform_menu, r.transform_entries[m.transform]);
  if (transform_takes_second_input(m.transform)) {
    m.second_input = 1;
    set_sensitive(r.y_menu, true);
    for (int e = two_input_first; e < operation_count; ++e) set_sensitive(r.operation_entries[e], false);
  } else {
    m.second_input = 0;
    for (int e = two_input_first; e < operation_count; ++e) set_sensitive(r.operation_entries[e], true);
  }
  // The space menu follows active, not enabled.
  set_sensitive(r.space_menu, m.active != 0);
  if (m.space >= 0 && m.space < space_count) show_entry(r.space_menu, r.space_entries[m.space]);
  // Transforms 0..3 allow spaces 0..8; all others allow only the spaces after 8.
  const bool fourier = m.transform >= 0 && m.transform <= 3;
  for (int e = 0; e < space_count; ++e) set_sensitive(r.space_entries[e], e <= 8 ? fourier : !fourier);
  if (!enabled) set_sensitive(r.y_menu, false);
  const int y_label = label_of_channel(m.second_input ? m.second_channel : m.y_channel);
  if (y_label >= 1 && y_label < source_label_max) show_entry(r.y_menu, r.y_entries[y_label]);
  set_sensitive(r.color_menu, enabled);
  if (m.color_key >= 0 && m.color_key < color_map_max && r.color_entries[m.color_key] != nullptr)
    show_entry(r.color_menu, r.color_entries[m.color_key]);
}

void refresh_input_mapping_window() {
  // Before the window is built only the aperture view is refreshed.
  if (win.shell == nullptr) {
    request_aperture_redraw();
    return;
  }
  for (int row = 0; row < win.rows_made; ++row) {
    mapping_row& r = win.rows[row];
    const input_mapping& m = input_mappings[row];
    // A disabled mapping shows channel entry 0. The entry is managed before it is shown, since it
    // may be one left unmanaged.
    const int label = m.enabled ? m.x_label : 0;
    if (label >= 0 && label < source_label_max && r.channel_entries[label] != nullptr) {
      XtManageChild(r.channel_entries[label]);
      show_entry(r.channel_menu, r.channel_entries[label]);
      r.channel_entry = label;
    }
    if (m.enabled && !r.complete) manage_row_widgets(row);
    update_row_widgets(row);
  }
  draw_input_mapping();
}

// Clears the area, draws the trace line and the three group columns, then for each group the
// swatches and traces of its enabled mappings (mappings g*per .. g*per+per-1). With three enabled,
// the rows show k0+k1, k1+k2, and k2+k0 with k1 XORed in. The aperture view is asked to redraw
// even when nothing is drawn here.
void draw_input_mapping() {
  if (win.shell != nullptr && input_mapping_window.shown && win.drawable != 0) {
    Display* d = the_display;
    const program_color_set& p = program_colors;
    const int width = input_mapping_window.width, height = input_mapping_window.height;
    if (p.background_gc != nullptr) XFillRectangle(d, win.drawable, p.background_gc, 0, 0, width, height);
    if (p.foreground_gc != nullptr) {
      XDrawLine(d, win.drawable, p.foreground_gc, 0, win.trace_top, width, win.trace_top);
      const int per = std::clamp(geometry.mappings_per_group, 1, 3);
      for (int g = 0; g < 3; ++g) {
        const int x = g * win.column_width;
        if (g > 0) XDrawLine(d, win.drawable, p.foreground_gc, x, 0, x, height);
        char name[8] = {static_cast<char>('A' + g), 0};
        std::strcat(name, per == 1 ? "1" : "123");
        XDrawString(d, win.drawable, p.foreground_gc, x + 8, 15, name, static_cast<int>(std::strlen(name)));
        int keys[3], n = 0;
        for (int k = 0; k < per; ++k) {
          const int i = g * per + k;
          if (i < input_mapping_count && input_mappings[i].enabled) keys[n++] = input_mappings[i].color_key;
        }
        if (n == 0) {
          XDrawString(d, win.drawable, p.foreground_gc, x + 33, 75, "not enabled", 11);
        } else if (n == 1) {
          draw_mapping_swatches(x, 23, keys[0], -1, -1);
        } else if (n == 2) {
          draw_mapping_swatches(x, 23, keys[0], keys[1], -1);
        } else {
          draw_mapping_swatches(x, 23, keys[0], keys[1], -1);
          draw_mapping_swatches(x, 62, keys[1], keys[2], -1);
          draw_mapping_swatches(x, 100, keys[2], keys[0], keys[1]);
        }
        for (int t = 0; t < n; ++t) draw_mapping_trace(x, t, keys[t]);
      }
    }
  }
  request_aperture_redraw();
}

void mapping_expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last event of an expose series redraws, so one series draws once; a callback without
  // an event always redraws.
  if (cbs != nullptr && cbs->event != nullptr && cbs->event->xexpose.count != 0) return;
  // A window given new X windows (its own were destroyed) draws into them.
  if (XtIsRealized(win.area)) win.drawable = XtWindow(win.area);
  draw_input_mapping();
}

// A menu entry's row and item, when both are in range, handed to change.
void change_row_item(XtPointer client, int first_item, int item_end, void (*change)(int row, int item)) {
  int row = 0, item = 0;
  if (unpack(client, &row, &item) && item >= first_item && item < item_end) change(row, item);
}

void mapping_channel_cb(Widget, XtPointer client, XtPointer) {
  change_row_item(client, 0, source_label_count, change_mapping_channel);
}

void mapping_operation_cb(Widget, XtPointer client, XtPointer) {
  change_row_item(client, 0, operation_count, change_mapping_operation);
}

void mapping_transform_cb(Widget, XtPointer client, XtPointer) {
  change_row_item(client, 0, transform_count, change_mapping_transform);
}

void mapping_space_cb(Widget, XtPointer client, XtPointer) {
  change_row_item(client, 0, space_count, change_mapping_space);
}

// The y menu has no entry 0, so items start at 1.
void mapping_y_channel_cb(Widget, XtPointer client, XtPointer) {
  change_row_item(client, 1, source_label_count, change_mapping_y_channel);
}

// Counts the enabled mappings of the row's group, how many are active, and how many enabled ones
// are at or after the row. Example per = 3, row 4: mappings 3 to 5. With per = 1 the group is the
// row alone. Maps, channel colours and text colours then follow the new key, and both views are
// redrawn.
void mapping_color_cb(Widget, XtPointer client, XtPointer) {
  int row = 0, key = 0;
  if (!unpack(client, &row, &key) || key < 0 || key >= color_map_count || key >= color_map_max) return;
  input_mappings[row].color_key = key;
  // The choice becomes the default of the mapping's role in its group.
  const int per = std::clamp(geometry.mappings_per_group, 1, 3);
  const int first = per > 1 ? per * (row / per) : row;
  const int end = per > 1 ? std::min(first + per, input_mapping_count) : row + 1;
  int enabled = 0, active = 0, remaining = 0;
  for (int i = first; i < end; ++i) {
    if (!input_mappings[i].enabled) continue;
    ++enabled;
    if (input_mappings[i].active) ++active;
    if (i >= row) ++remaining;
  }
  set_default_color(key, enabled, active, remaining);
  refresh_color_maps();
  assign_channel_color_map(key, row);
  set_text_color_map(key);
  if (color_maps_changed_hook != nullptr) color_maps_changed_hook(1, 1);
  refresh_input_mapping_window();
}

void color_maps_changed(int diagram, int spectrogram) {
  // The colour ramp, the panel's traces and the other views of the maps.
  mark_changed(view_state::colour_map);
  if (diagram) draw_input_mapping();
  // The picture is recomputed in the new colours.
  if (spectrogram) redraw_spectrogram({.reset_lines = true, .clear_drawn = true});
}

void input_mapping_opened(window_opening opening) {
  // A first opening returns at once, since input_mapping_realized already refreshed.
  if (opening.first) return;  // realizing filled it
  input_mapping_window.shown = 1;
  refresh_input_mapping_window();
}

void open_input_mapping_window() { open_window(window_input_mapping); }


void input_mapping_close_cb(Widget, XtPointer, XtPointer) { close_input_mapping_window(); }

void close_input_mapping_window() {
  // shown is cleared even if the window was never built; popping down needs the shell.
  input_mapping_window.shown = 0;
  if (win.shell != nullptr) XtPopdown(win.shell);
}
