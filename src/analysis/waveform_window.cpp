/*
 * Builds and runs the waveform window: a shell with a scrolled window, a drawing area and a popup
 * menu, made once by build_window and afterwards only popped up and down. Changes from menus,
 * keys, scroll bars and resizes go through waveform_refresh, which shows or hides the scroll bars,
 * re-centres the amplitude slider when asked, lays out the panes, retitles and redraws.
 * waveform_draw paints zero lines, pane separators and a trace per shown channel into an
 * off-screen pixmap and copies it to the window, so an expose only copies the pixmap back.
 * waveform_state carries offset, timebase, zoom and size between this code and the engine.
 */
#include "analysis/waveform_window.h"

#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/controls.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/format.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/state.h"
#include "display/color_maps.h"
#include "display/scrolling.h"
#include "display/zoom.h"
#include "display/zoom_control_window.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/sample_fetch.h"
#include "engine/selection_slots.h"

waveform_window_handles waveform_ui;

namespace {

// Widgets and drawing resources made once in build_window; vertical_value is the amplitude scroll
// position in 0..65536 - 65536/zoom, and self_resize holds off resize handling during the build.
struct waveform_view {
  Widget shell = nullptr, scrolled = nullptr, form = nullptr, area = nullptr;
  Widget vscroll = nullptr;
  Widget zoom_items[amplitude_scaling_count] = {};
  Widget channel_items[waveform_mapping_count] = {};
  Widget windowing_item = nullptr, timebase_menu = nullptr;
  Window window = 0;
  Pixmap pixmap = 0;
  int pixmap_width = 0, pixmap_height = 0;
  int vertical_value = 0;
  int vertical_shown = 0, horizontal_shown = 0;
  int self_resize = 0;
};
waveform_view view;

// Carry small ints through Xt's pointer-sized client data and back.
XtPointer int_data(int v) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(v)); }
int data_int(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// The amplitude zoom as a whole factor, never below 1.
int zoom() { return std::max(1, static_cast<int>(waveform_state.amplitude_zoom)); }

GC zero_line_gc() { return program_colors.grey_gc ? program_colors.grey_gc : program_colors.foreground_gc; }

// The colour key is held to the colour-map table; a map without a GC draws in the foreground
// colour.
GC channel_gc(int m) {
  const int key = std::clamp(input_mappings[m].color_key, 0, color_map_max - 1);
  GC gc = color_maps[key].gcs[0];
  return gc ? gc : program_colors.foreground_gc;
}

// A channel is drawn only when enabled, shown and given a point buffer; the index test keeps
// input_mappings within its table.
bool channel_traced(int m) {
  return m < input_mapping_max && input_mappings[m].enabled && waveform_channels[m].shown &&
         waveform_ui.channel_points[m] != nullptr;
}

// The pixmap only grows, and a new one is made on view.window, so this needs the realized window.
void ensure_pixmap() {
  const int w = std::max(1, waveform_state.width), h = std::max(1, waveform_state.height);
  if (view.pixmap && view.pixmap_width >= w && view.pixmap_height >= h) return;
  if (view.pixmap) XFreePixmap(the_display, view.pixmap);
  view.pixmap = XCreatePixmap(the_display, view.window, w, h, static_cast<unsigned>(app_depth));
  view.pixmap_width = w;
  view.pixmap_height = h;
}

// The ring position of the view's right edge.
int right_edge_position() {
  // A wrap of 1000, write position 100 and offset 300 give -200, moved to 800; while recording the
  // offset is not applied.
  const int wrap = sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  long long p = static_cast<long long>(sample_rings.ring_write_pos) - (recording ? 0 : waveform_state.offset);
  if (wrap > 0) {
    p %= wrap;
    if (p < 0) p += wrap;
  }
  return static_cast<int>(p);
}

void draw_traces(Drawable target, int full) {
  const int width = std::min(waveform_state.width, waveform_width_max);
  const int t = recording ? 1 : waveform_state.timebase;
  if (t <= 0) return;  // columns per sample: drawn by the engine's sample scan only above 1
  // Mappings enabled since the window was built get their points now.
  for (int m = 0; m < waveform_mapping_count && m < input_mapping_max; ++m)
    if (input_mappings[m].enabled && waveform_channels[m].shown && !waveform_ui.channel_points[m]) {
      waveform_alloc_buffers();
      break;
    }
  fetch_waveform_samples(right_edge_position(), t);
  // Above one sample a column each column has a low and a high; both lines are drawn only on a
  // full draw, otherwise the high line alone carries the trace.
  const bool both = full && t != 1;
  for (int m = 0; m < waveform_mapping_count; ++m) {
    if (!channel_traced(m)) continue;
    const float* lo = nullptr;
    const float* hi = nullptr;
    const int columns = std::min(waveform_extremes(m, &lo, &hi), width);
    if (columns <= 0) continue;
    const waveform_pane& p = waveform_panes[std::clamp(input_mappings[m].channel_group, 0, waveform_pane_count - 1)];
    if (!p.shown) continue;
    XPoint* points = waveform_ui.channel_points[m];
    // Values are calibrated, placed by the pane's zero row and scale, then held inside the pane so
    // a loud channel cannot draw over its neighbours; zero row 90 and scale 0.5 put 100 on row 40.
    auto row = [&](float v) {
      const double value = amplitude_calibration.on ? v * amplitude_calibration.factor : v;
      const long y = std::lrint(std::clamp(p.zero_row - p.scale * value, -1e6, 1e6));
      return static_cast<short>(std::clamp<long>(y, p.top, p.bottom - 1));
    };
    // The buffer's upper half, from waveform_width_max on, takes the highs and the lower half the
    // lows; x was set when the buffer was made.
    for (int j = 0; j < columns; ++j) {
      points[waveform_width_max + j].y = row(hi[j]);
      if (both) points[j].y = row(lo[j]);
    }
    XDrawLines(the_display, target, channel_gc(m), points + waveform_width_max, columns, CoordModeOrigin);
    if (both) XDrawLines(the_display, target, channel_gc(m), points, columns, CoordModeOrigin);
  }
}

// Notify is False, so setting a toggle from code does not run its callback again.
void set_toggle(Widget w, bool on) {
  if (w) XmToggleButtonSetState(w, on ? True : False, False);
}

void sync_zoom_items() {
  // Only the factor equal to the current zoom is set; a zoom not in the table leaves every item
  // off.
  for (int i = 0; i < amplitude_scaling_count; ++i) set_toggle(view.zoom_items[i], amplitude_scaling_factors[i] == zoom());
}

void set_amplitude_zoom(int z) {
  waveform_state.amplitude_zoom = static_cast<float>(z);
  // vertical_zoom is what build_window restores the zoom from; the refresh re-centres the
  // amplitude slider and retitles.
  waveform_state.vertical_zoom = z;
  sync_zoom_items();
  waveform_refresh(0, 1, 0, 1);
}

// ---- callbacks ----

void close_cb(Widget, XtPointer, XtPointer) { close_waveform_window(); }
void zoom_item_cb(Widget, XtPointer data, XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  // A radio item also reports being turned off; only the item turned on changes the zoom, and a
  // call with no struct goes through.
  if (cb && !cb->set) return;
  set_amplitude_zoom(data_int(data));
}
void zoom_step_cb(Widget, XtPointer data, XtPointer) {
  // Non-null data steps up; at either end of the table nothing is redrawn.
  const int z = amplitude_zoom_step(zoom(), data != nullptr);
  if (z != zoom()) set_amplitude_zoom(z);
}
void timebase_step_cb(Widget, XtPointer data, XtPointer) {
  // The timebase changes only while paused; the null-data direction is refused at a timebase of 1
  // or below.
  if (!paused) return;
  if (!data && waveform_state.timebase <= 1) return;
  step_zoom(0, data ? XK_Left : XK_Right, 0, zoom_axis_waveform);
  // The refresh recomputes the horizontal range for the new timebase and retitles.
  waveform_refresh(1, 0, 1, 1);
}
void channel_cb(Widget, XtPointer data, XtPointer call) {
  const int m = data_int(data);
  waveform_channels[m].shown = static_cast<XmToggleButtonCallbackStruct*>(call)->set ? 1 : 0;
  // The horizontal range is recomputed and the panes laid out for the new set of shown channels.
  waveform_refresh(0, 0, 1, 0);
}
void windowing_cb(Widget, XtPointer, XtPointer call) {
  waveform_state.windowing_overlay = static_cast<XmToggleButtonCallbackStruct*>(call)->set ? 1 : 0;
  waveform_refresh(0, 0, 0, 0);
}
void zoom_control_cb(Widget, XtPointer, XtPointer) { open_zoom_control_window(); }

void hscroll_cb(Widget, XtPointer data, XtPointer call) {
  auto* cb = static_cast<XmScrollBarCallbackStruct*>(call);
  // Only the drag registration passes data, so a drag and a final value are told apart.
  manage_scrolling_display(cb->value, scroll_axis::waveform, data ? scroll_reason::drag : scroll_reason::scroll_to);
}
void vscroll_cb(Widget, XtPointer, XtPointer call) {
  // The new value moves the zero rows through waveform_layout on the refresh.
  view.vertical_value = static_cast<XmScrollBarCallbackStruct*>(call)->value;
  waveform_refresh(0, 0, 0, 0);
}

void scroll_amplitude(int n) {
  // Amplitude scrolling exists only from 2X up; at 4X the slider is 16384, the value at most
  // 49152, and Home's -65536 lands on 0.
  if (zoom() < 2 || !view.vscroll) return;
  const int slider = 65536 / zoom();
  view.vertical_value = std::clamp(view.vertical_value + n, 0, 65536 - slider);
  move_scroll_bar_slider(view.vscroll, view.vertical_value);
  waveform_refresh(0, 0, 0, 0);
}

void key_handler(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type == KeyRelease) {
    handle_key_release(event);
    return;
  }
  if (event->type != KeyPress) return;
  const KeySym key = XLookupKeysym(&event->xkey, 0);
  const unsigned state = event->xkey.state;
  const int mods = classify_modifiers(state);
  // Classes 2 and 3 take the accelerator keys below; any other non-zero class goes straight to the
  // shortcut handler.
  const bool accel = mods == 2 || mods == 3;
  if (accel && key == XK_w) {
    close_waveform_window();
    return;
  }
  if (accel && (key == XK_Up || key == XK_Down)) {
    zoom_step_cb(nullptr, key == XK_Up ? int_data(1) : nullptr, nullptr);
    return;
  }
  if (accel && (key == XK_Left || key == XK_Right)) {
    timebase_step_cb(nullptr, key == XK_Left ? int_data(1) : nullptr, nullptr);
    return;
  }
  if (mods == 0) {
    // Unmodified keys scroll the amplitude: arrows by 1024/zoom, pages by one slider, Home and End
    // to the ends; at 8X that is 128 and 8192.
    const int inc = std::max(1024 / zoom(), 1), page = 65536 / zoom();
    switch (key) {
      case XK_Up: scroll_amplitude(-inc); return;
      case XK_Down: scroll_amplitude(inc); return;
      case XK_Page_Up: scroll_amplitude(-page); return;
      case XK_Page_Down: scroll_amplitude(page); return;
      case XK_Home: scroll_amplitude(-65536); return;
      case XK_End: scroll_amplitude(65536); return;
      default: break;
    }
  }
  // Any key not taken above goes to the program's shortcuts.
  handle_shortcut_key(state, key, 1, 0);
}

void motion_handler(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type == MotionNotify) {
    // The pointer is held inside the window so cursor column and row stay valid for
    // waveform_cursor_columns.
    waveform_state.cursor_column = std::clamp(event->xmotion.x, 0, std::max(0, waveform_state.width - 1));
    waveform_state.cursor_row = std::clamp(event->xmotion.y, 0, std::max(0, waveform_state.height - 1));
  }
}

void visibility_handler(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type == UnmapNotify) waveform_state.visible = 0;
  if (event->type == MapNotify) waveform_state.visible = 1;
  // Only a fully obscured window counts as not visible.
  if (event->type == VisibilityNotify) waveform_state.visible = event->xvisibility.state != VisibilityFullyObscured;
}

void expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last expose of a series repaints, copying the whole pixmap rather than each
  // rectangle; before any pixmap exists, a draw makes one.
  if (cb && cb->event && cb->event->xexpose.count != 0) return;
  waveform_state.visible = 1;
  if (view.pixmap)
    XCopyArea(the_display, view.pixmap, view.window, program_colors.foreground_gc, 0, 0, waveform_state.width,
              waveform_state.height, 0, 0);
  else
    waveform_draw(1);
}

void apply_resize() {
  if (!view.area) return;
  Dimension w = 0, h = 0;
  XtVaGetValues(view.area, XmNwidth, &w, XmNheight, &h, nullptr);
  // Both sizes are clamped to 1..waveform_width_max; an unchanged size does nothing, otherwise it
  // is stored in state and placement and a refresh redoes scroll bars, layout and title.
  const int width = std::clamp<int>(w, 1, waveform_width_max), height = std::clamp<int>(h, 1, waveform_width_max);
  if (width == waveform_state.width && height == waveform_state.height) return;
  waveform_state.width = width;
  waveform_state.height = height;
  waveform_state.placement.width = width;
  waveform_state.placement.height = height;
  waveform_refresh(1, 0, 1, 1);
}

void resize_cb(Widget, XtPointer, XtPointer) {
  // Resizes during the build are ignored; build_window applies the final size itself once the
  // window is up.
  if (!view.self_resize) apply_resize();
}

void build_menu() {
  using enum entry_kind;
  Widget menu = create_popup_menu(view.area);
  view.windowing_item = menu_pb("windowing", menu, windowing_cb, nullptr, n_of_many);
  set_toggle(view.windowing_item, waveform_state.windowing_overlay);
  Widget channel = create_cascade_menu("channel", menu, 0);
  for (int m = 0; m < waveform_mapping_count && m < input_mapping_count; ++m) {
    // A separator starts each group of mappings_per_group items.
    if (m > 0 && geometry.mappings_per_group > 1 && m % geometry.mappings_per_group == 0) add_separator(channel);
    view.channel_items[m] = menu_pb(mapping_position_label(m), channel, channel_cb, int_data(m), n_of_many);
    set_toggle(view.channel_items[m], waveform_channels[m].shown);
  }
  add_separator(menu);
  view.timebase_menu = create_cascade_menu("timebase scaling", menu, 0);
  menu_pb_accel("zoom in", view.timebase_menu, timebase_step_cb, int_data(1), push_button, accelerator_label("Left"));
  menu_pb_accel("zoom out", view.timebase_menu, timebase_step_cb, nullptr, push_button, accelerator_label("Right"));
  Widget amp = create_cascade_menu("amplitude scaling", menu, 1);
  menu_pb_accel("zoom in", amp, zoom_step_cb, int_data(1), push_button, accelerator_label("Up"));
  menu_pb_accel("zoom out", amp, zoom_step_cb, nullptr, push_button, accelerator_label("Down"));
  add_separator(amp);
  for (int i = 0; i < amplitude_scaling_count; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "%dX", amplitude_scaling_factors[i]);
    // Each item carries its factor as client data for zoom_item_cb.
    view.zoom_items[i] = menu_pb(label, amp, zoom_item_cb, int_data(amplitude_scaling_factors[i]), one_of_many);
  }
  sync_zoom_items();
  menu_pb("zoom control", menu, zoom_control_cb, nullptr, push_button);
  add_separator(menu);
  menu_pb_accel("Close", menu, close_cb, nullptr, push_button, accelerator_label("W"));
}

void build_window() {
  waveform_state_record& s = waveform_state;
  // A placement without a size falls back to 2048 by 180.
  s.width = std::clamp(s.placement.width > 0 ? s.placement.width : 2048, 1, waveform_width_max);
  s.height = std::clamp(s.placement.height > 0 ? s.placement.height : 180, 1, waveform_width_max);
  const int z = s.vertical_zoom;
  s.amplitude_zoom = 1.0f;
  // The saved zoom is used only when it is a table factor; the default -1 gives 1X.
  for (int f : amplitude_scaling_factors)
    if (f == z) s.amplitude_zoom = static_cast<float>(z);
  view.self_resize = 1;
  view.shell = create_shell("waveform", 0, 1, s.placement.x, s.placement.y);
  shell_table[shell_waveform] = view.shell;
  if (s.placement.desktop >= 0) set_desktop_property(view.shell, s.placement.desktop);
  view.scrolled = XtVaCreateManagedWidget("scrolled_window", xmScrolledWindowWidgetClass, view.shell, XmNscrollingPolicy,
                                          XmAPPLICATION_DEFINED, XmNscrollBarDisplayPolicy, XmSTATIC, XmNspacing, 0,
                                          XmNscrolledWindowMarginWidth, 0, XmNscrolledWindowMarginHeight, 0, nullptr);
  view.form = XtVaCreateManagedWidget("form", xmFormWidgetClass, view.scrolled, nullptr);
  view.area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, view.form, XmNwidth, static_cast<Dimension>(s.width), XmNheight,
      static_cast<Dimension>(s.height), XmNmarginWidth, 0, XmNmarginHeight, 0, XmNbackground,
      program_colors.plot_background, XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      nullptr);
  // Made unmanaged; waveform_manage_scroll_bars shows it. MAX_ON_LEFT moves the slider left as the
  // value, the offset back from the newest, grows.
  waveform_ui.hscroll = XtVaCreateWidget("w_horizontal_scroll_bar", xmScrollBarWidgetClass, view.scrolled,
                                         XmNorientation, XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 2,
                                         XmNprocessingDirection, XmMAX_ON_LEFT, XmNheight, 17, XmNrepeatDelay, 15,
                                         XmNhighlightThickness, 0, XmNborderWidth, 0, XmNvalue, 0, XmNsliderSize, 1,
                                         nullptr);
  // The range 0..65536 matches vertical_value; a full-range slider leaves nothing to scroll at 1X.
  view.vscroll = XtVaCreateWidget("w_vertical_scroll_bar", xmScrollBarWidgetClass, view.scrolled, XmNorientation,
                                  XmVERTICAL, XmNminimum, 0, XmNmaximum, 65536, XmNwidth, 17, XmNrepeatDelay, 1,
                                  XmNvalue, 0, XmNsliderSize, 65536, nullptr);
  XmScrolledWindowSetAreas(view.scrolled, waveform_ui.hscroll, view.vscroll, view.form);
  make_window_icon(view.shell, 1, [](Drawable d, Drawable) { draw_waveform_icon(d); });
  // Realized before XtWindow, since the pixmap is made on the area's window.
  XtRealizeWidget(view.shell);
  view.window = XtWindow(view.area);
  XtAddCallback(view.area, XmNexposeCallback, expose_cb, nullptr);
  XtAddCallback(view.area, XmNresizeCallback, resize_cb, nullptr);
  XtAddCallback(waveform_ui.hscroll, XmNvalueChangedCallback, hscroll_cb, nullptr);
  XtAddCallback(waveform_ui.hscroll, XmNdragCallback, hscroll_cb, int_data(1));
  XtAddCallback(view.vscroll, XmNvalueChangedCallback, vscroll_cb, nullptr);
  XtAddCallback(view.vscroll, XmNdragCallback, vscroll_cb, nullptr);
  XtAddEventHandler(view.area, KeyPressMask | KeyReleaseMask, False, key_handler, nullptr);
  XtAddEventHandler(view.shell, KeyPressMask | KeyReleaseMask, False, key_handler, nullptr);
  XtAddEventHandler(view.area, PointerMotionMask, False, motion_handler, nullptr);
  XtAddEventHandler(view.shell, VisibilityChangeMask | StructureNotifyMask, False, visibility_handler, nullptr);
  // Set before the first refresh because waveform_draw draws nothing while shown is 0.
  s.shown = 1;
  s.placement.shown = 1;
  build_menu();
  set_wm_close_handler(view.shell, close_cb, nullptr);
  waveform_alloc_buffers();
  zoom_sync_sliders(1, 1, 1);
  waveform_refresh(1, 1, 1, 1);
  view.self_resize = 0;
  // With the shell at its real size, the area's size is read once, as a resize would.
  apply_resize();
}

}  // namespace

void open_waveform_window(Widget, XtPointer, XtPointer) {
  if (!the_display) return;
  // Widgets are built on the first open only; later opens show the kept shell, recompute the
  // scroll bars and redraw.
  if (!view.shell) {
    build_window();
  } else {
    waveform_state.shown = 1;
    waveform_state.placement.shown = 1;
    waveform_refresh(1, 0, 1, 0);
  }
  XtPopup(view.shell, XtGrabNone);
  raise_shell(view.shell);
}

void close_waveform_window() {
  waveform_state.shown = 0;
  waveform_state.visible = 0;
  waveform_state.placement.shown = 0;
  // Widgets are kept, only popped down, so reopening skips the build.
  if (view.shell) XtPopdown(view.shell);
}

int waveform_alloc_buffers() {
  if (!waveform_ui.overlay_points) {
    // A failed overlay buffer only turns the windowing overlay off.
    waveform_ui.overlay_points = static_cast<XPoint*>(std::calloc(65538, sizeof(XPoint)));
    if (!waveform_ui.overlay_points) {
      waveform_state.windowing_overlay = 0;
      error("waveform windowing out of memory ERROR", "");
    }
  }
  int ok = 1;
  for (int m = 0; m < waveform_mapping_count && m < input_mapping_max; ++m) {
    // Mappings already given points are skipped, so repeated calls only fill gaps; each buffer
    // holds two rows of waveform_width_max points with x preset to the column.
    if (!input_mappings[m].enabled || waveform_ui.channel_points[m]) continue;
    XPoint* p = static_cast<XPoint*>(std::calloc(2 * waveform_width_max, sizeof(XPoint)));
    if (!p) {
      // A channel without a buffer is hidden and the call returns 0, while the others still get
      // theirs.
      waveform_channels[m].shown = 0;
      error("waveform buffer out of memory ERROR", "");
      ok = 0;
      continue;
    }
    for (int j = 0; j < waveform_width_max; ++j) p[j].x = p[waveform_width_max + j].x = static_cast<short>(j);
    waveform_ui.channel_points[m] = p;
  }
  return ok;
}

void waveform_layout() { waveform_layout_panes(waveform_state.height, waveform_state.amplitude_zoom, view.vertical_value); }

void waveform_draw(int full) {
  waveform_state_record& s = waveform_state;
  if (!view.window || !s.shown) return;
  ensure_pixmap();
  const int width = std::min(s.width, waveform_width_max), height = s.height;
  Drawable target = view.pixmap;
  XFillRectangle(the_display, target, program_colors.background_gc, 0, 0, width, height);
  // The edge line, slide_size + 1 columns in from the right, is drawn only while recording.
  if (!full || recording) {
    const int edge = width - geometry.slide_size - 1;
    if (recording && edge > 0) XDrawLine(the_display, target, zero_line_gc(), edge, 0, edge, height - 1);
  }
  for (const waveform_pane& p : waveform_panes) {
    if (!p.shown) continue;
    const int zero = static_cast<int>(std::lrint(p.zero_row));
    // A zero row scrolled outside its pane is not drawn; each pane below the first gets a
    // separator in the row above its top.
    if (zero >= p.top && zero < p.bottom) XDrawLine(the_display, target, zero_line_gc(), 0, zero, width - 1, zero);
    if (p.top >= 2) XDrawLine(the_display, target, program_colors.foreground_gc, 0, p.top - 1, width - 1, p.top - 1);
  }
  draw_traces(target, full);
  // Drawn off-screen and copied in one call, so the window never shows a half-drawn frame and
  // expose_cb can repaint from the pixmap.
  XCopyArea(the_display, target, view.window, program_colors.foreground_gc, 0, 0, width, height, 0, 0);
  s.redraw = 0;
}

void waveform_manage_scroll_bars(int, int, int horizontal, int recompute) {
  if (!view.shell) return;
  if (view.vscroll) {
    // The amplitude bar appears from 2X up and the time bar only when asked and the ring holds 2
    // or more samples; each is managed or unmanaged only on a change.
    const bool show = zoom() >= 2;
    if (show != (view.vertical_shown != 0)) {
      if (show) XtManageChild(view.vscroll);
      else XtUnmanageChild(view.vscroll);
      view.vertical_shown = show;
    }
  }
  if (waveform_ui.hscroll) {
    const bool show = horizontal && sample_rings.ring_fill >= 2;
    if (show != (view.horizontal_shown != 0)) {
      if (show) XtManageChild(waveform_ui.hscroll);
      else XtUnmanageChild(waveform_ui.hscroll);
      view.horizontal_shown = show;
    }
  }
  if (recompute) waveform_update_hscroll();
}

void waveform_update_hscroll() {
  waveform_state_record& s = waveform_state;
  // 10001 samples give maximum 10000; width 2048 at timebase 4 spans 8192, so an offset of 5000 is
  // cut to 1808, already a multiple of 4.
  const int maximum = std::max(1, sample_rings.ring_fill - 1);
  const int t = s.timebase == 0 ? 1 : s.timebase;
  long long span = t > 0 ? static_cast<long long>(s.width) * t : s.width / -t;
  span = std::clamp<long long>(span, 1, maximum);
  // Clamped even with no bar, keeping the view inside the data; from timebase 2 up it is rounded
  // down to whole columns.
  s.offset = std::clamp(s.offset, 0, std::max(0, maximum - static_cast<int>(span)));
  if (t >= 2) s.offset -= s.offset % t;
  if (!waveform_ui.hscroll) return;
  // Fewer than two samples: nothing to scroll, and the bar stays hidden.
  if (sample_rings.ring_fill < 2) return;
  // The arrow step is one slide in samples and the page step one view.
  const long long step = t > 0 ? static_cast<long long>(geometry.slide_size) * t : geometry.slide_size / -t;
  const int increment = static_cast<int>(std::clamp<long long>(step, 1, maximum));
  XtVaSetValues(waveform_ui.hscroll, XmNmaximum, maximum, XmNsliderSize, static_cast<int>(span), XmNvalue,
                std::min(s.offset, maximum - static_cast<int>(span)), XmNincrement, increment, XmNpageIncrement,
                static_cast<int>(span), nullptr);
}

void waveform_update_title() {
  if (!view.shell) return;
  char title[160];
  char* e = string_copy(title, "waveform  ");
  e = format_selection_indicator(e, recording);
  e = cat_int(" amplitude=", zoom(), "X", e);
  // While recording the title shows timebase 1; a negative timebase shows as 1/N.
  const int t = recording ? 1 : (waveform_state.timebase == 0 ? 1 : waveform_state.timebase);
  e = t < 0 ? cat_int(" timebase=1/", -t, "X", e) : cat_int(" timebase=", t, "X", e);
  append_title_suffix(e, 0, title + sizeof title);
  XtVaSetValues(view.shell, XmNtitle, title, nullptr);
}

int waveform_refresh(int scroll_bars, int vertical, int recompute, int title) {
  waveform_state_record& s = waveform_state;
  // Set even before the shell check, so the next position check fetches either way.
  s.last_position = -1;
  if (!view.shell) return 0;
  if (scroll_bars || vertical) waveform_manage_scroll_bars(s.width, s.height, !recording, recompute);
  if (vertical && view.vscroll) {
    if (zoom() < 2) {
      view.vertical_value = 0;
      XtVaSetValues(view.vscroll, XmNvalue, 0, XmNsliderSize, 65536, nullptr);
    } else {
      // From 2X up the slider is one zoom's share of 65536 and the view starts centred on the zero
      // line: at 4X, slider 16384, value 24576.
      const int slider = 65536 / zoom();
      view.vertical_value = (65536 - slider) / 2;
      XtVaSetValues(view.vscroll, XmNsliderSize, slider, XmNpageIncrement, slider, XmNincrement,
                    std::max(1024 / zoom(), 1), XmNvalue, view.vertical_value, nullptr);
    }
  }
  waveform_layout();
  if (title) waveform_update_title();
  waveform_draw(recording ? 0 : 1);
  return 1;
}

void waveform_draw_cursor_line(Drawable drawable, int column) {
  // The xor GC lets a second call at the same column erase the line; it spans every shown pane but
  // not the gaps.
  if (!drawable || !program_colors.xor_band_gc) return;
  for (const waveform_pane& p : waveform_panes)
    if (p.shown) XDrawLine(the_display, drawable, program_colors.xor_band_gc, column, p.top, column, p.bottom - 1);
}

// No readout is drawn; 0 comes back.
int waveform_draw_readout(Drawable, int) { return 0; }
void waveform_resize_cb(Widget) { apply_resize(); }
void waveform_cancel_drag(int) {}

void draw_waveform_icon(Drawable pixmap) {
  if (!the_display || !pixmap || !program_colors.foreground_gc) return;
  GC gc = program_colors.foreground_gc;
  XDrawLine(the_display, pixmap, gc, 6, 24, 41, 24);
  XPoint points[32];
  // A sine around the baseline at row 24, 15 pixels either way over columns 8..39, whose phase
  // step grows at each point.
  double phase = 0.0, step = 2.722;
  for (int i = 0; i < 32; ++i) {
    points[i].x = static_cast<short>(8 + i);
    points[i].y = static_cast<short>(24 + std::lrint(15.0 * std::sin(phase)));
    phase += step;
    step += 0.0207;
  }
  XDrawLines(the_display, pixmap, gc, points, 32, CoordModeOrigin);
}
