/*
 * Builds and runs the colour picker window, which shows one row per palette map in use (one to
 * palette_map_max rows). Each row has gain and exponent sliders for red, green and blue, a plot of
 * the map's three curves, a ramp of its allocated colours, and popup menus for the RGB mapping,
 * the transform toggles and the palette choice. Every callback writes palette_maps[n] or its live
 * sliders, then calls request_color_update, whose timer later recolours the map and calls the
 * redraw hooks installed on realize. Building must follow init_picker_colors, because the sliders
 * are coloured with the primaries' shade pixels.
 */
#include "views/spectrogram/color_picker_window.h"

#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include <cmath>

#include "views/common/window_frame.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "core/shortcut_events.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/palettes.h"
#include "core/screen.h"

namespace {

// Widgets of one palette map's row. Entries stay null until built, and the menu arrays are indexed
// by the same item number that pack stores in the client data.
struct picker_row {
  Widget plot = nullptr, ramp = nullptr;
  // Index 1 holds the gain sliders (0..511), index 0 the exponent sliders (-200..400), each in
  // red, green, blue order.
  Widget sliders[2][3] = {};  // [1] gains, [0] exponents
  Widget mapping_items[rgb_mapping_count] = {};
  Widget toggles[5] = {};
  Widget palette_items[palette_list_max] = {};
};

// One picker window per process: rows_made is fixed when the window is built, and every row-index
// check goes through valid_row against it.
struct picker_module {
  Widget shell = nullptr;
  picker_row rows[palette_map_max];
  int rows_made = 0;
  // The palette menus of all rows hold the same entries, so each build_ramp_menu call stores the
  // same count here.
  int list_entries = 0;  // of each palette list
  // Scratch pixmap at the target depth. Both previews draw into it and then copy the result out,
  // so each draw first fills its own area.
  Pixmap preview = 0;
};
picker_module picker;

// Same order as toggle_names and as the flag pointers in toggle_cb, so one item index picks the
// bit, the label and the field.
constexpr int toggle_bits[5] = {op_flip_vertical, op_flip_horizontal, op_mirror_symmetry,
                                op_double_gain, op_fade_to_black};
constexpr const char* toggle_names[5] = {"flip vertical", "flip horiztonal", "mirror symmetry",
                                         "double gain", "fade to black"};

// Menu client data: the palette map in the low byte, the item above it.
XtPointer pack(int row, int item) {
  // Item is stored plus one so that an item of -1 still packs cleanly, e.g. pack(2, 3) = 4 << 8 |
  // 2 = 1026, and unpack gives row 2, item 3.
  return int_data((item + 1) << 8 | row);
}
void unpack(XtPointer data, int* row, int* item) {
  const auto v = data_int(data);
  *row = static_cast<int>(v & 0xff);
  *item = static_cast<int>(v >> 8) - 1;
}

// Guards every callback and public entry against rows that were never built.
bool valid_row(int n) { return n >= 0 && n < picker.rows_made; }

// An area's window as it is now: the window gets new ones when another
// client destroyed its own.
Window area_window(Widget area) { return area != nullptr && XtIsRealized(area) ? XtWindow(area) : 0; }

// The palette list's entry of a palette index and back: built-ins first,
// then the files, then the "-palette" file.
int entry_of_palette(int index) {
  // Index -1 means the "-palette" file, which is the last entry when that file exists and
  // otherwise falls back to entry 0. Any index past the list also falls back to entry 0.
  if (index == -1) return colors.palette_file != nullptr ? picker.list_entries - 1 : 0;
  return index < picker.list_entries ? index : 0;
}
int palette_of_entry(int entry) {
  if (colors.palette_file != nullptr && entry == picker.list_entries - 1) return -1;
  return entry;
}

// Sets the states without notification, so no mapping_cb or palette_cb runs; only the chosen item
// is shown as set.
void set_radio(Widget* items, int count, int chosen) {
  for (int i = 0; i < count; ++i)
    if (items[i] != nullptr) XmToggleButtonGadgetSetState(items[i], i == chosen, False);
}

// Saves the map's options before queuing a full redraw; rebuild is set only when a new palette is
// chosen, so that the map's colours are allocated in new cells.
void changed(int n, int rebuild, int spectrogram) {
  store_palette_options(n);
  request_color_update(
      n, {.recolor = true, .rebuild = rebuild != 0, .plot = true, .ramp = true, .spectrogram = spectrogram != 0});
}

// ---- callbacks ----

void slider_cb(Widget, XtPointer client, XtPointer call) {
  // Slider data: component in bits 0-1, gain flag in bit 2, row in bits 3-4. For example, row 1's
  // blue gain slider has 2 | 4 | 8 = 14, which decodes to c = 2, gain = 1, n = 1.
  const auto v = data_int(client);
  const int c = v & 3, n = (v >> 3) & 3, gain = (v & 4) ? 1 : 0;
  if (!valid_row(n)) return;
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  set_live_palette_slider(n, gain, c, cbs->value);
  // A drag recolours the map but leaves the spectrogram until the release.
  request_color_update(
      n, {.recolor = true, .plot = true, .ramp = true, .spectrogram = cbs->reason == XmCR_VALUE_CHANGED});
}

// The radio menu also calls this for the item being switched off, so only the newly set item is
// acted on.
void mapping_cb(Widget w, XtPointer client, XtPointer) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  if (!valid_row(n) || item < 0 || item >= rgb_mapping_count) return;
  if (!XmToggleButtonGadgetGetState(w)) return;
  palette_maps[n].rgb_mapping = item;
  changed(n, 0, 1);
}

// The item number indexes both the flag pointers and toggle_bits.
void toggle_cb(Widget w, XtPointer client, XtPointer) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  if (!valid_row(n) || item < 0 || item >= 5) return;
  const int on = XmToggleButtonGadgetGetState(w) ? 1 : 0;
  palette_map& pm = palette_maps[n];
  int* flags[5] = {&pm.flip_vertical, &pm.flip_horizontal, &pm.mirror_symmetry, &pm.double_gain,
                   &pm.fade_to_black};
  *flags[item] = on;
  changed(n, 0, 1);
}

// Reset also redraws the spectrogram straight away, unlike a slider drag.
void reset_cb(Widget, XtPointer client, XtPointer) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  if (!valid_row(n)) return;
  reset_palette_sliders(n, 1);
  request_color_update(n, {.recolor = true, .plot = true, .ramp = true, .spectrogram = true});
}

void palette_cb(Widget w, XtPointer client, XtPointer) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  if (!valid_row(n) || item < 0 || item >= picker.list_entries) return;
  if (!XmToggleButtonGadgetGetState(w)) return;
  palette_maps[n].palette_index = palette_of_entry(item);
  changed(n, 1, 1);
}

// Items 0..3 are set by pack in build_plot_menu and build_ramp_menu.
void step_cb(Widget, XtPointer client, XtPointer) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  // Items 0/1: mapping previous/next; 2/3: palette previous/next.
  if (item < 2)
    step_palette_mapping(n, item == 0 ? -1 : 1);
  else
    step_palette_choice(n, item == 2 ? -1 : 1);
}

// Pushes the stored slider values into the scales, e.g. after a reset or through
// palette_slider_widgets_hook.
void sliders_to_widgets(int n) {
  if (!valid_row(n)) return;
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 3; ++c) {
      Widget s = picker.rows[n].sliders[k][c];
      if (s == nullptr) continue;
      int v = get_palette_slider(n, k, c);
      // An unset slider shows the map's current value instead: its gain divided by 128, or its
      // exponent times 100. For example, an exponent of 1.5 shows as 150.
      if (v == palette_slider_unset_value) {
        v = k == 1 ? static_cast<int>(std::lround(color_map_gains[channel_ramp_count + n][c] / 128.0f))
                   : static_cast<int>(std::lround(color_map_exponents[channel_ramp_count + n][c] * 100.0f));
      }
      // Clamped to the ranges given to make_scale in build_row, so the scale is never set out of
      // its range.
      v = k == 1 ? (v < 0 ? 0 : v > 511 ? 511 : v) : (v < -200 ? -200 : v > 400 ? 400 : v);
      XmScaleSetValue(s, v);
    }
}

// Keys and wheel over the plot (mapping) and the ramp (palette).
void area_event_handler(Widget, XtPointer client, XEvent* event, Boolean*) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  // Item 1 is the ramp area and item 0 the plot, as packed in color_picker_realized.
  const bool ramp = item == 1;
  int delta = 0;
  // Up and Down step the list; any other key goes to the shared shortcut handling, so the
  // program's shortcuts keep working while an area has focus.
  if (event->type == KeyPress) {
    const KeySym keysym = XLookupKeysym(&event->xkey, 0);
    if (keysym == XK_Up)
      delta = -1;
    else if (keysym == XK_Down)
      delta = 1;
    else
      handle_shortcut_key(event->xkey.state, keysym, 1, 1);
  } else if (event->type == ButtonRelease) {
    // Wheel up (button 4) steps back and wheel down (button 5) steps forward, acting on release.
    if (event->xbutton.button == Button4) delta = -1;
    if (event->xbutton.button == Button5) delta = 1;
  }
  if (delta == 0) return;
  if (ramp)
    step_palette_choice(n, delta);
  else
    step_palette_mapping(n, delta);
}

void plot_expose_cb(Widget, XtPointer client, XtPointer) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  // Exposure asks only for a redraw of the plot, through the same timer, so that repeated exposes
  // merge into one draw.
  request_color_update(n, {.plot = true});
}

void ramp_expose_cb(Widget, XtPointer client, XtPointer) {
  int n = 0, item = 0;
  unpack(client, &n, &item);
  request_color_update(n, {.ramp = true});
}

// ---- building ----

Widget make_scale(const char* name, Widget parent, int lo, int hi, int page, int component,
                  XtPointer data) {
  // The scale is coloured by its primary: border dark, background light, highlight pure.
  const unsigned long* shade = later_colors.primary_shade_pixels[component];
  Arg args[20];
  int n = 0;
  XtSetArg(args[n], XmNorientation, XmVERTICAL); n++;
  XtSetArg(args[n], XmNminimum, lo); n++;
  XtSetArg(args[n], XmNmaximum, hi); n++;
  XtSetArg(args[n], XmNscaleMultiple, page); n++;
  XtSetArg(args[n], XmNshowValue, False); n++;
  XtSetArg(args[n], XmNscaleHeight, picker_preview_size); n++;
  XtSetArg(args[n], XmNscaleWidth, 17); n++;
  XtSetArg(args[n], XmNhighlightThickness, 1); n++;
  XtSetArg(args[n], XmNborderWidth, 2); n++;
  XtSetArg(args[n], XmNborderColor, shade[0]); n++;
  XtSetArg(args[n], XmNbackground, shade[1]); n++;
  XtSetArg(args[n], XmNhighlightColor, shade[2]); n++;
  XtSetArg(args[n], XmNprocessingDirection, XmMAX_ON_TOP); n++;
  Widget s = XtCreateManagedWidget(name, xmScaleWidgetClass, parent, args, n);
  // Both the release and the drag go to slider_cb, which tells them apart by cbs->reason.
  XtAddCallback(s, XmNvalueChangedCallback, slider_cb, data);
  XtAddCallback(s, XmNdragCallback, slider_cb, data);
  add_scale_wheel_handler(s);
  return s;
}

Widget make_area(Widget form, int x, XtCallbackProc expose, XtPointer data) {
  Widget a = XtVaCreateManagedWidget(
      "area", xmDrawingAreaWidgetClass, form, XmNwidth, picker_preview_size, XmNheight,
      picker_preview_size, XmNmarginWidth, 1, XmNmarginHeight, 1, XmNx, x, XmNy, 0,
      XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, x, XmNtopAttachment, XmATTACH_FORM, nullptr);
  // The same client data is also given to the event handlers added in color_picker_realized.
  XtAddCallback(a, XmNexposeCallback, expose, data);
  return a;
}

void build_plot_menu(int n, Widget area) {
  picker_row& row = picker.rows[n];
  Widget menu = create_popup_menu(area);
  menu_pb("reset sliders", menu, reset_cb, pack(n, 0), entry_kind::push_button);
  Widget cascade = create_cascade_menu("map RGB to", menu, 1);
  menu_pb_accel("previous", cascade, step_cb, pack(n, 0), entry_kind::push_button, "Up");
  menu_pb_accel("next", cascade, step_cb, pack(n, 1), entry_kind::push_button, "Down");
  add_separator(cascade);
  for (int m = 0; m < rgb_mapping_count; ++m) {
    row.mapping_items[m] =
        menu_pb(rgb_mapping_names[m], cascade, mapping_cb, pack(n, m), entry_kind::one_of_many);
    // Separators after items 5 and 11 split the mapping list into groups of six.
    if (m == 5 || m == 11) add_separator(cascade);
  }
  set_radio(row.mapping_items, rgb_mapping_count, palette_maps[n].rgb_mapping);
  const int ops = palette_map_ops(n);
  for (int t = 0; t < 5; ++t) {
    row.toggles[t] = menu_pb(toggle_names[t], menu, toggle_cb, pack(n, t), entry_kind::n_of_many);
    // Initial toggle states come from the map's op bits, set without notification.
    XmToggleButtonGadgetSetState(row.toggles[t], (ops & toggle_bits[t]) != 0, False);
  }
}

void build_ramp_menu(int n, Widget area) {
  picker_row& row = picker.rows[n];
  Widget menu = create_popup_menu(area);
  // Radio behaviour keeps one palette item set at a time.
  XtVaSetValues(menu, XmNradioBehavior, True, nullptr);
  menu_pb_accel("previous", menu, step_cb, pack(n, 2), entry_kind::push_button, "Up");
  menu_pb_accel("next", menu, step_cb, pack(n, 3), entry_kind::push_button, "Down");
  add_separator(menu);
  int e = 0;
  // Entry order is built-ins, then palette files, then the "-palette" file. entry_of_palette and
  // palette_of_entry rely on this order.
  for (int b = 0; b < builtin_palette_count; ++b, ++e)
    row.palette_items[e] = menu_pb(palette_names[b], menu, palette_cb, pack(n, e), entry_kind::one_of_many);
  const int files = palette_files.count > 0 ? palette_files.count : 0;
  if (files > 0) add_separator(menu);
  for (int f = 0; f < files; ++f, ++e)
    row.palette_items[e] =
        menu_pb(palette_files.names[f].c_str(), menu, palette_cb, pack(n, e), entry_kind::one_of_many);
  if (colors.palette_file != nullptr) {
    add_separator(menu);
    row.palette_items[e] = menu_pb(colors.palette_file, menu, palette_cb, pack(n, e), entry_kind::one_of_many);
    ++e;
  }
  picker.list_entries = e;
  // Taller than the screen at 24 pixels an entry: packed in columns.
  const int tall = (files + 14 + (colors.palette_file != nullptr ? 1 : 0)) * 24;
  if (screen_height > 0 && tall > screen_height) {
    const int count = files + 2 + (colors.palette_file != nullptr ? 1 : 0);
    const short columns = static_cast<short>(1 + count * 24 / screen_height);
    XtVaSetValues(menu, XmNpacking, XmPACK_COLUMN, XmNnumColumns, columns, nullptr);
  }
  set_radio(row.palette_items, picker.list_entries, entry_of_palette(palette_maps[n].palette_index));
}

void build_row(int n, Widget column) {
  picker_row& row = picker.rows[n];
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNwidth, 378, nullptr);
  // Gains (k = 1) are built first at offset 5, and exponents at offset 216. The plot sits between
  // them at x 78 and the ramp after them at x 289.
  for (int k = 1; k >= 0; --k) {
    Widget rc = XtVaCreateManagedWidget(
        "rowcol_color", xmRowColumnWidgetClass, form, XmNorientation, XmHORIZONTAL,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, k == 1 ? 5 : 216, XmNtopAttachment,
        XmATTACH_FORM, XmNspacing, 4, XmNmarginWidth, 0, nullptr);
    const char* names[3] = {"scale_red", "scale_green", "scale_blue"};
    for (int c = 0; c < 3; ++c) {
      const auto data = int_data(c | n << 3 | (k == 1 ? 4 : 0));
      row.sliders[k][c] = k == 1 ? make_scale(names[c], rc, 0, 511, 34, c, data)
                                 : make_scale(names[c], rc, -200, 400, 40, c, data);
    }
  }
  row.plot = make_area(form, 78, plot_expose_cb, pack(n, 0));
  row.ramp = make_area(form, 289, ramp_expose_cb, pack(n, 1));
  build_plot_menu(n, row.plot);
  build_ramp_menu(n, row.ramp);
  // Runs after all six scales exist, so each one starts at the stored value.
  sliders_to_widgets(n);
}

}  // namespace

// Draws one vertical band per row across the 34 rows of the icon. Row r uses entry round((r - 7) *
// 3.764706), so row 7 uses entry 0 and row 40 uses entry 124.
void draw_picker_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr) return;
  const int maps = picker.rows_made > 0 ? picker.rows_made : 1;
  int x = 7;
  for (int n = 0; n < maps; ++n) {
    // The bands together are 34 pixels wide: for three maps the widths are 11, 12 and 11.
    int width = 34 / maps + (maps == 3 && n == 1 ? 1 : 0);
    const color_map& cm = color_maps[channel_ramp_count + n];
    for (int r = 7; r <= 40; ++r) {
      const int entry = static_cast<int>(std::nearbyint((r - 7) * 3.764706));
      GC gc = cm.gcs[entry < color_map_entries ? entry : color_map_entries - 1];
      if (gc != nullptr) XDrawLine(the_display, pixmap, gc, x, r, x + width - 1, r);
    }
    x += width;
  }
}

Widget build_color_picker_window(Widget shell) {
  // The palette maps count as in use from here: the window is being opened.
  color_picker_shown = 1;
  Display* d = the_display;
  picker.preview = XCreatePixmap(d, RootWindow(d, DefaultScreen(d)), picker_preview_size,
                                 picker_preview_size, static_cast<unsigned>(color_maps_target.depth));
  palette_table unused{};
  scan_palettes(-1, unused);
  for (int n = 0; n < palette_map_max; ++n) store_palette_options(n);
  // Must run before build_row: make_scale reads the shade pixels this fills.
  init_picker_colors();
  picker.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation,
                                   XmVERTICAL, nullptr);
  Widget header = XtVaCreateManagedWidget("form_bold", xmFormWidgetClass, column, nullptr);
  const struct {
    const char* text;
    int x;
  } labels[] = {{"Gain", 21}, {"Plot", 125}, {"Exponential", 211}, {"Ramp", 311}};
  for (const auto& l : labels)
    XtVaCreateManagedWidget(l.text, xmLabelWidgetClass, header, XmNleftAttachment, XmATTACH_FORM,
                            XmNleftOffset, l.x, XmNtopAttachment, XmATTACH_FORM, nullptr);
  add_separator(column);
  // Clamped to 1..palette_map_max, so one row is shown even when no palette map is in use.
  picker.rows_made = palette_maps_in_use < palette_map_max ? palette_maps_in_use : palette_map_max;
  if (picker.rows_made < 1) picker.rows_made = 1;
  for (int n = 0; n < picker.rows_made; ++n) build_row(n, column);
  return column;
}

// Handlers and hooks are added only now. Until then, plot and ramp redraw requests find the hooks
// unset and draw nothing.
void color_picker_realized(Widget) {
  for (int n = 0; n < picker.rows_made; ++n) {
    picker_row& row = picker.rows[n];
    XtAddEventHandler(row.plot, KeyPressMask | KeyReleaseMask | ButtonReleaseMask, False,
                      area_event_handler, pack(n, 0));
    XtAddEventHandler(row.ramp, KeyPressMask | KeyReleaseMask | ButtonReleaseMask, False,
                      area_event_handler, pack(n, 1));
  }
  palette_plot_redraw = draw_palette_plot_preview;
  palette_ramp_redraw = draw_palette_ramp_preview;
  palette_slider_widgets_hook = sliders_to_widgets;
}


// Setting the next item with notification runs mapping_cb, which stores the mapping and queues the
// update. set_radio then shows whichever mapping palette_maps holds. A step past either end does
// nothing.
void step_palette_mapping(int n, int delta) {
  if (!valid_row(n)) return;
  const int now = palette_maps[n].rgb_mapping;
  const int next = now + delta;
  if (next < 0 || next >= rgb_mapping_count || next == now) return;
  Widget item = picker.rows[n].mapping_items[next];
  if (item != nullptr) XmToggleButtonGadgetSetState(item, True, True);
  set_radio(picker.rows[n].mapping_items, rgb_mapping_count, palette_maps[n].rgb_mapping);
}

// Works the same way as step_palette_mapping, but steps through palette list entries, so it goes
// past the built-ins into the files and the "-palette" file.
void step_palette_choice(int n, int delta) {
  if (!valid_row(n)) return;
  const int now = entry_of_palette(palette_maps[n].palette_index);
  const int next = now + delta;
  if (next < 0 || next >= picker.list_entries) return;
  Widget item = picker.rows[n].palette_items[next];
  if (item != nullptr) XmToggleButtonGadgetSetState(item, True, True);
  set_radio(picker.rows[n].palette_items, picker.list_entries,
            entry_of_palette(palette_maps[n].palette_index));
}

// Draws nothing while the row's area has no window, i.e. before realization.
void draw_palette_plot_preview(int n) {
  const Window window = valid_row(n) ? area_window(picker.rows[n].plot) : 0;
  if (window == 0 || picker.preview == 0) return;
  Display* d = the_display;
  const program_color_set& p = program_colors;
  if (p.background_gc != nullptr)
    XFillRectangle(d, picker.preview, p.background_gc, 0, 0, picker_preview_size, picker_preview_size);
  const palette_map& pm = palette_maps[n];
  for (int c = 0; c < 3; ++c) {
    if (p.primary_gcs[c] == nullptr) continue;
    XPoint points[palette_steps];
    for (int i = 0; i < palette_steps; ++i) {
      // Each curve value becomes an x position by shifting right 9 bits, e.g. 32768 >> 9 = 64.
      // Step i goes at y = 127 - i, so step 0 is at the bottom.
      points[i].x = static_cast<short>(pm.result[c][i] >> 9);
      points[i].y = static_cast<short>(127 - i);
    }
    XDrawLines(d, picker.preview, p.primary_gcs[c], points, palette_steps, CoordModeOrigin);
  }
  if (p.white_gc != nullptr)
    XCopyArea(d, picker.preview, window, p.white_gc, 0, 0, picker_preview_size, picker_preview_size, 0, 0);
}

void draw_palette_ramp_preview(int n) {
  const Window window = valid_row(n) ? area_window(picker.rows[n].ramp) : 0;
  if (window == 0 || picker.preview == 0) return;
  Display* d = the_display;
  const program_color_set& p = program_colors;
  if (p.background_gc != nullptr)
    XFillRectangle(d, picker.preview, p.background_gc, 0, 0, picker_ramp_width, picker_preview_size);
  const color_map& cm = color_maps[channel_ramp_count + n];
  // Entry k goes on row k. Since entry k holds ramp step 127 - k, the highest step is drawn at the
  // top.
  for (int k = 0; k < color_map_entries; ++k)
    if (cm.gcs[k] != nullptr) XDrawLine(d, picker.preview, cm.gcs[k], 0, k, picker_ramp_width - 1, k);
  if (p.white_gc != nullptr)
    XCopyArea(d, picker.preview, window, p.white_gc, 0, 0, picker_ramp_width, picker_preview_size, 0, 0);
}

void color_picker_opened(window_opening opening) {
  color_picker_shown = 1;
  // On a reopen, the palette maps count as in use again, so their colours are allocated before the
  // redraws that are queued next.
  if (!opening.first) refresh_color_maps();
  for (int n = 0; n < picker.rows_made; ++n) request_color_update(n, {.plot = true, .ramp = true});
}

void open_color_picker_window() { open_window(window_color_picker); }



void close_color_picker_window() {
  colors.picker.shown = 0;
  color_picker_shown = 0;
  if (picker.shell != nullptr) XtPopdown(picker.shell);
  // With color_picker_shown cleared, refresh_color_maps no longer counts the palette maps as in
  // use; at 8 bits per pixel it gives their colours back.
  refresh_color_maps();
}
