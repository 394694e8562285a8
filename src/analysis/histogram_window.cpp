/*
 * The histogram window on the X toolkit side: it builds a shell with a drawing area and a popup
 * menu, keeps the file-local view (size, amplitude zoom, scroll column, strips) and draws each
 * shown mapping's bin counts as vertical bars. open_histogram_window builds the widgets once, then
 * pops the shell up, allocates buffers, updates the decay and refreshes. histogram_refresh lays
 * out and draws, exposures are merged into one draw by a 70 ms timer, and resizes, keys and menu
 * entries change the view and then refresh. layout writes the view back into
 * histogram_window_state.zoom, and build_window reads it from there when the window is next built.
 */
#include "analysis/histogram_window.h"

#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/controls.h"
#include "core/display_handles.h"
#include "core/durations.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/state.h"
#include "display/color_maps.h"
#include "display/selection.h"
#include "engine/engine_hooks.h"
#include "engine/input_mapping.h"

GC histogram_channel_gcs[histogram_mapping_count] = {};

namespace {

// Nineteen amplitude zoom factors in ascending order; step_zoom walks this table and zoom_toggles
// follows the same indices.
constexpr int amp_zooms[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192};

// One channel group's rows: bars rise from row last up to row first at most; scale is rows times
// the amplitude zoom, offset is the zoomed vertical offset in rows plus one.
struct strip {
  int shown = 0, first = 0, last = 0;
  float scale = 0.0f, offset = 0.0f;
};

struct histogram_view {
  Widget shell = nullptr, form = nullptr, area = nullptr;
  XtIntervalId expose_timer = 0;
  int width = 512, height = 256;
  int amp_zoom = 1;
  // Vertical offset in 1/65536 of full scale.
  int vertical_offset = 0;  // 0..65536
  // Shown columns are [first_column, end_column).
  int first_column = 0, end_column = 0;
  int mouse_x = 0, mouse_y = 0;
  strip strips[3];
  std::vector<XSegment> segments;
  Widget paste_item = nullptr;
  Widget decay_toggles[24] = {};
  Widget bin_toggles[9] = {};
  Widget zoom_toggles[19] = {};
};
histogram_view view;

// Every draw loop gates on this, so a channel whose buffer is still null is never read.
bool channel_shown(int m) {
  return m < input_mapping_max && input_mappings[m].enabled && histogram_channels[m].enabled &&
         histogram_channels[m].bins != nullptr;
}

// The color key is clamped into the color map range, and the foreground GC is used when that map
// has no GC yet.
GC channel_gc(int m) {
  const int key = std::clamp(input_mappings[m].color_key, 0, color_map_max - 1);
  GC gc = color_maps[key].gcs[0];
  return gc ? gc : program_colors.foreground_gc;
}

// Only groups holding a shown channel get a strip; with none shown, group 0 still gets one. The
// i-th shown group takes the i-th strip from histogram_strip_layout, so strips keep group order
// without gaps. Example: amp_zoom 2 and vertical_offset 16384 give a zoomed offset of 0.5, so a
// strip of 100 rows gets scale 200 and offset 51.
void layout_strips() {
  bool group[3] = {};
  for (int m = 0; m < histogram_mapping_count; ++m)
    if (channel_shown(m)) group[std::clamp(input_mappings[m].channel_group, 0, 2)] = true;
  if (!group[0] && !group[1] && !group[2]) group[0] = true;
  const int k = group[0] + group[1] + group[2];
  int first[3], last[3];
  histogram_strip_layout(view.height, k, first, last);
  const float zoomed_offset = static_cast<float>(view.amp_zoom) * view.vertical_offset / 65536.0f;
  for (int g = 0, i = 0; g < 3; ++g) {
    strip& s = view.strips[g];
    s.shown = group[g];
    if (!s.shown) continue;
    s.first = first[i];
    s.last = last[i];
    ++i;
    const float rows = static_cast<float>(s.last - s.first);
    s.scale = rows * static_cast<float>(view.amp_zoom);
    s.offset = zoomed_offset * rows + 1.0f;
  }
}

// A width of 0 or over 2048 resets to min(bins, 2048); set_bins_step and bins_cb zero the width to
// force this. first_column is then clamped so the width fits: with 65536 bins and width 2048 it
// can be at most 63488. The zoom slots store bin shift, amplitude zoom, first column and vertical
// offset, in that order, for build_window.
void layout() {
  const int bins = histogram_state.bin_count;
  if (view.width <= 0 || view.width > 2048) view.width = std::min(bins, 2048);
  if (view.width > bins) view.width = bins;
  view.first_column = std::clamp(view.first_column, 0, std::max(0, bins - view.width));
  view.end_column = std::min(bins, view.first_column + view.width);
  histogram_window_state.scroll_offset = view.first_column;
  histogram_window_state.zoom[0] = histogram_window_state.bin_shift;
  histogram_window_state.zoom[1] = view.amp_zoom;
  histogram_window_state.zoom[2] = view.first_column;
  histogram_window_state.zoom[3] = view.vertical_offset;
  layout_strips();
}

void update_title() {
  if (!view.shell) return;
  char title[title_buffer_size];
  int n = std::snprintf(title, sizeof title, "histogram  bins=%d zoom=%dX", histogram_state.bin_count, view.amp_zoom);
  // snprintf returns the untruncated length, so n is clamped to keep the suffix inside the buffer.
  n = std::clamp(n, 0, static_cast<int>(sizeof title) - 1);
  append_title_suffix(title + n, 0, title + sizeof title);
  XtVaSetValues(view.shell, XmNtitle, title, nullptr);
}

// Writes the readout for the pointer's x column into rows 3..16. The level text starts at x 6; the
// bins text is right-aligned at 6 pixels a character, ending 26 characters (with a shift) or 18
// before the right edge, less 3 pixels.
void draw_readout(Drawable d) {
  GC bg = program_colors.background_gc;
  GC text = program_colors.default_text_gc ? program_colors.default_text_gc : program_colors.foreground_gc;
  if (!bg || !text) return;
  char level[32], bins[32];
  histogram_level_text(view.mouse_x, level);
  histogram_bins_text(view.mouse_x, bins);
  XFillRectangle(the_display, d, bg, 0, 3, static_cast<unsigned>(view.width), 14);
  XDrawString(the_display, d, text, 6, 15, level, static_cast<int>(std::strlen(level)));
  const int shift = histogram_window_state.bin_shift;
  const int right = view.width - (shift ? 26 : 18) * 6 - 3;
  const int w = static_cast<int>(std::strlen(bins)) * 6;
  XDrawString(the_display, d, text, right - w, 15, bins, static_cast<int>(std::strlen(bins)));
}

}  // namespace

// Only the layout and title flags are used. Returns 0 while the window has never been built.
int histogram_refresh(int layout_flag, int, int title, int, int, int) {
  if (!view.shell) return 0;
  if (layout_flag) layout();
  if (title) update_title();
  histogram_window_state.redraw_all = 1;
  histogram_draw();
  return 1;
}

// redraw_all is reset first, so it clears even when nothing is drawn, as when the area is
// unrealized or the window is hidden.
void histogram_draw() {
  histogram_window_state.redraw_all = 0;
  if (!view.area || !XtIsRealized(view.area) || !histogram_window_state.shown) return;
  Window d = XtWindow(view.area);
  GC bg = program_colors.background_gc;
  if (!bg) return;
  layout_strips();
  XFillRectangle(the_display, d, bg, 0, 0, static_cast<unsigned>(view.width), static_cast<unsigned>(view.height));
  // A separator line goes one row above each strip that starts at row 2 or lower.
  if (program_colors.foreground_gc)
    for (const strip& s : view.strips)
      if (s.shown && s.first >= 2)
        XDrawLine(the_display, d, program_colors.foreground_gc, 0, s.first - 1, view.width, s.first - 1);
  const int shift = histogram_window_state.bin_shift;
  // The tallest count over the shown channels; counts are unsigned and the
  // bar arithmetic is in double, so a count near 2^32 cannot overflow.
  double peak = -1.0;
  for (int m = 0; m < histogram_mapping_count; ++m) {
    if (!channel_shown(m)) continue;
    const histogram_channel& ch = histogram_channels[m];
    const uint32_t c = shift ? ch.bins[histogram_zoom_offset + ch.peak] : ch.bins[ch.peak];
    peak = std::max(peak, static_cast<double>(c));
  }
  // Scaling by 1/(peak+1) keeps the tallest bar just under the strip height at zoom 1; with no
  // shown channel peak stays -1 and the bar loop draws nothing.
  const double u = peak >= 0.0 ? 1.0 / (peak + 1.0) : 0.5;
  for (int m = 0; m < histogram_mapping_count; ++m) {
    if (!channel_shown(m)) continue;
    const strip& s = view.strips[std::clamp(input_mappings[m].channel_group, 0, 2)];
    if (!s.shown) continue;
    const uint32_t* counts = histogram_channels[m].bins + (shift ? histogram_zoom_offset : 0);
    uint32_t* last_drawn = histogram_channels[m].bins + histogram_rows_offset;
    view.segments.clear();
    for (int j = view.first_column; j < view.end_column; ++j) {
      const int x = j - view.first_column;
      // Example: rows 10..110 (scale 100, offset 1) and peak 999 give u 0.001; a count of 500
      // gives length 49 and top 61, while a count of 0 gives length -1 and top 111, below the
      // strip, so the column is skipped.
      const double length = std::rint(u * s.scale * counts[j] - s.offset);
      int top = s.last - static_cast<int>(std::clamp(length, -1.0, 65536.0));
      if (top < s.first) top = s.first;
      // The top row of each column is kept for at most the first 2048 columns, the size of the
      // last-drawn rows area.
      if (x < 2048) last_drawn[x] = static_cast<uint32_t>(std::max(top, 0));
      if (top > s.last) continue;
      view.segments.push_back({static_cast<short>(x), static_cast<short>(top), static_cast<short>(x),
                               static_cast<short>(s.last)});
    }
    // Each channel's bars go out in one XDrawSegments call in that channel's color.
    if (!view.segments.empty())
      XDrawSegments(the_display, d, channel_gc(m), view.segments.data(), static_cast<int>(view.segments.size()));
  }
  draw_readout(d);
}

namespace {

// The timer id is cleared before drawing so the next exposure can schedule a new draw.
void expose_timeout(XtPointer, XtIntervalId*) {
  view.expose_timer = 0;
  histogram_draw();
}

void expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Exposures with more to follow in the same burst are skipped, and a pending timer absorbs the
  // rest, so a burst gives one draw 70 ms later.
  if (cbs && cbs->event && cbs->event->type == Expose && cbs->event->xexpose.count > 0) return;
  if (view.expose_timer) return;
  view.expose_timer = XtAppAddTimeOut(app_context, 70, expose_timeout, nullptr);
}

void resize_cb(Widget w, XtPointer, XtPointer) {
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  // Sizes of zero or over 2048 are ignored, keeping the width within the 2048 last-drawn rows.
  if (width == 0 || height == 0 || width > 2048 || height > 2048) return;
  if (width == view.width && height == view.height) return;
  view.width = width;
  view.height = height;
  histogram_refresh(1, 0, 0, 0, 0, -1);
}

void paste() {
  // Paste only works while paused and with no progress operation running.
  if (!paused || engine_hooks.progress_operation_active()) return;
  int start = 0, end = 0;
  // An empty or failed selection falls back to the whole data range.
  if (get_selection(&start, &end) != 1 || end <= start) get_data_range(&start, &end);
  // Distances back from the newest sample: the oldest end is `end`.
  const int length = end - start;
  if (length <= 0) return;
  // Example: start 100 and end 1100 count 1000 samples, ending 100 samples before the write
  // position.
  histogram_paste_range(sample_rings.ring_write_pos - start, length);
}

// A zoom missing from the table is returned unchanged; otherwise the step clamps at the table's
// ends, so zooming in at 8192 stays at 8192.
int step_zoom(int up) {
  int i = 0;
  while (i < 19 && amp_zooms[i] != view.amp_zoom) ++i;
  if (i == 19) return view.amp_zoom;
  return amp_zooms[std::clamp(i + (up ? 1 : -1), 0, 18)];
}

void set_bins_step(int more) {
  // More bins lowers the shift by one, clamped to 2^8..2^16: shift 7 (512 bins) goes to 1024 bins.
  int log2 = 16 - histogram_window_state.bin_shift;
  log2 = std::clamp(log2 + (more ? 1 : -1), 8, 16);
  histogram_set_bins(log2, 0);
  view.width = 0;
  histogram_refresh(1, 1, 1, 0, 0, -1);
}

// The shell is only popped down, not destroyed, so reopening reuses it.
void close_window() {
  if (view.shell) XtPopdown(view.shell);
  histogram_window_state.shown = 0;
  histogram_window_state.placement.shown = 0;
}

void histogram_key(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type != KeyPress) return;
  const KeySym key = XLookupKeysym(&event->xkey, 0);
  const unsigned state = event->xkey.state;
  const int mods = classify_modifiers(state);
  // When classify_modifiers gives 2 or 3, W closes, Left and Right give more or fewer bins, Up and
  // Down step the amplitude zoom, and other keys go to the shortcut handler.
  if (mods == 2 || mods == 3) {
    switch (key) {
      case XK_w: case XK_W: close_window(); return;
      case XK_Left: set_bins_step(1); return;
      case XK_Right: set_bins_step(0); return;
      case XK_Up: view.amp_zoom = step_zoom(1); histogram_refresh(1, 1, 1, 0, 0, -1); return;
      case XK_Down: view.amp_zoom = step_zoom(0); histogram_refresh(1, 1, 1, 0, 0, -1); return;
      default: handle_shortcut_key(state, key, 0, 0); return;
    }
  }
  // Delete without those modifiers zeroes the counts.
  if (key == XK_Delete) {
    histogram_clear();
    return;
  }
  handle_shortcut_key(state, key, 0, 1);
}

void mousing_around(Widget, XtPointer, XEvent* event, Boolean*) {
  switch (event->type) {
    case ButtonPress:
      if (event->xbutton.button == Button2) paste();
      break;
    case MotionNotify:
      // Motion only moves the readout, clamped inside the area; the bars are not drawn again.
      view.mouse_x = std::clamp(event->xmotion.x, 0, std::max(0, view.width - 1));
      view.mouse_y = std::clamp(event->xmotion.y, 0, std::max(0, view.height - 1));
      if (view.area && XtIsRealized(view.area)) draw_readout(XtWindow(view.area));
      break;
    case ButtonRelease:
      break;
    default:
      std::fprintf(stderr, "mousing_around default %d\n", event->type);
  }
}

void close_cb(Widget, XtPointer, XtPointer) { close_window(); }

// ---- popup menu ----

bool set_now(XtPointer call) {
  // A null call data counts as set, so a callback invoked directly acts as a selection.
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  return cbs == nullptr || cbs->set;
}
// Small integers travel as toolkit client data through intptr_t.
XtPointer int_data(int v) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(v)); }
int data_int(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// Toggles are set without notifying, so syncing calls no callbacks. Decay entries past
// decay_entries_allowed are greyed out, and bin toggle i (256 << i bins) matches shift 8 - i.
void menu_states() {
  for (int k = 0; k < 24; ++k) {
    if (!view.decay_toggles[k]) continue;
    XmToggleButtonSetState(view.decay_toggles[k], duration_table[k] == histogram_window_state.histogram_decay, False);
    XtSetSensitive(view.decay_toggles[k], k < histogram_state.decay_entries_allowed);
  }
  for (int i = 0; i < 9; ++i)
    if (view.bin_toggles[i])
      XmToggleButtonSetState(view.bin_toggles[i], histogram_window_state.bin_shift == 8 - i, False);
  for (int i = 0; i < 19; ++i)
    if (view.zoom_toggles[i]) XmToggleButtonSetState(view.zoom_toggles[i], amp_zooms[i] == view.amp_zoom, False);
  if (view.paste_item) XtSetSensitive(view.paste_item, paused != 0);
}

void paste_cb(Widget, XtPointer, XtPointer) { paste(); }
void clear_cb(Widget, XtPointer, XtPointer) { histogram_clear(); }
void decay_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  histogram_window_state.histogram_decay = data_int(data);
  histogram_update_decay(0, 0);
}
void channel_cb(Widget, XtPointer data, XtPointer call) {
  // The client data is the mapping index.
  const int m = data_int(data);
  histogram_channels[m].enabled = set_now(call) ? 1 : 0;
  if (histogram_channels[m].enabled) {
    histogram_alloc();  // a buffer that failed before is asked for again
    histogram_refresh(1, 1, 0, 1, 0, -1);
    // Counts are cleared only if the channel is still enabled after allocation and refresh.
    if (histogram_channels[m].enabled) histogram_clear();
  } else {
    histogram_refresh(1, 1, 0, 0, 0, -1);
  }
}
void bins_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  // The client data is the log2 bin count, 8..16.
  histogram_set_bins(data_int(data), 0);
  view.width = 0;
  histogram_refresh(1, 1, 1, 0, 0, -1);
}
void bins_step_cb(Widget, XtPointer data, XtPointer) {
  // Non-null data means more bins; the toggles are synced after, since set_bins_step does not
  // touch them.
  set_bins_step(data != nullptr);
  menu_states();
}
void zoom_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  view.amp_zoom = data_int(data);
  histogram_refresh(1, 1, 1, 0, 0, -1);
}
void zoom_step_cb(Widget, XtPointer data, XtPointer) {
  // Non-null data zooms in.
  view.amp_zoom = step_zoom(data != nullptr);
  histogram_refresh(1, 1, 1, 0, 0, -1);
  menu_states();
}
void close_menu_cb(Widget, XtPointer, XtPointer) { close_window(); }

void build_menu(Widget parent) {
  using enum entry_kind;
  Widget menu = create_popup_menu(parent);
  view.paste_item = menu_pb_accel("Paste", menu, paste_cb, nullptr, push_button, "Button2");
  menu_pb_accel("Clear", menu, clear_cb, nullptr, push_button, "Delete");
  Widget decay = create_cascade_menu("decay", menu, 1);
  for (int k = 0; k < 24; ++k) {
    const int d = duration_table[k];
    // A separator goes before the entries for durations -25, 1, 60 and 3600.
    if (d == -25 || d == 1 || d == 60 || d == 3600) add_separator(decay);
    view.decay_toggles[k] = menu_pb_duration(decay, decay_cb, d, one_of_many, 1);
  }
  Widget channel = create_cascade_menu("channel", menu, 0);
  for (int m = 0; m < histogram_mapping_count && m < input_mapping_max; ++m) {
    if (m > 0 && m % 3 == 0) add_separator(channel);
    char label[8];
    // Labels are the group letter A..C and the position within a run of three mappings, with a
    // separator between runs.
    std::snprintf(label, sizeof label, "%c%d", 'A' + std::clamp(input_mappings[m].channel_group, 0, 2), m % 3 + 1);
    Widget t = menu_pb(label, channel, channel_cb, int_data(m), n_of_many);
    if (t) XmToggleButtonSetState(t, histogram_channels[m].enabled ? True : False, False);
  }
  Widget bins = create_cascade_menu("# bins", menu, 1);
  menu_pb_accel("zoom in", bins, bins_step_cb, int_data(1), push_button, accelerator_label("Left"));
  menu_pb_accel("zoom out", bins, bins_step_cb, nullptr, push_button, accelerator_label("Right"));
  add_separator(bins);
  for (int i = 0; i < 9; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%d", 256 << i);
    view.bin_toggles[i] = menu_pb(label, bins, bins_cb, int_data(8 + i), one_of_many);
  }
  Widget amp = create_cascade_menu("amp scaling", menu, 1);
  menu_pb_accel("zoom in", amp, zoom_step_cb, int_data(1), push_button, accelerator_label("Up"));
  menu_pb_accel("zoom out", amp, zoom_step_cb, nullptr, push_button, accelerator_label("Down"));
  add_separator(amp);
  for (int i = 0; i < 19; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%dX", amp_zooms[i]);
    view.zoom_toggles[i] = menu_pb(label, amp, zoom_cb, int_data(amp_zooms[i]), one_of_many);
  }
  menu_pb_accel("Close", menu, close_menu_cb, nullptr, push_button, accelerator_label("W"));
  menu_states();
}


// Restores the view from the zoom slots and placement: a shift outside 0..8 becomes 7 (512 bins),
// an amplitude zoom missing from the table becomes 1, and sizes outside 1..2048 become 512 by 256.
// Buffers are allocated before histogram_set_bins rebuilds the zoomed bins, and layout runs before
// the drawing area is created at the fitted width.
void build_window() {
  histogram_window_record& s = histogram_window_state;
  const int shift = s.zoom[0] >= 0 && s.zoom[0] <= 8 ? s.zoom[0] : 7;
  view.amp_zoom = 1;
  for (int z : amp_zooms)
    if (s.zoom[1] == z) view.amp_zoom = z;
  view.first_column = s.zoom[2] > 0 ? s.zoom[2] : 0;
  view.vertical_offset = s.zoom[3] > 0 ? std::min(s.zoom[3], 65536) : 0;
  view.width = s.placement.width > 0 && s.placement.width <= 2048 ? s.placement.width : 512;
  view.height = s.placement.height > 0 && s.placement.height <= 2048 ? s.placement.height : 256;
  s.shown = 1;
  histogram_alloc();
  histogram_set_bins(16 - shift, 0);
  layout();
  view.shell = create_shell("histogram", 0, 1, s.placement.x, s.placement.y);
  shell_table[shell_histogram] = view.shell;
  view.form = XtVaCreateManagedWidget("form", xmFormWidgetClass, view.shell, nullptr);
  view.area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, view.form, XmNwidth, static_cast<Dimension>(view.width), XmNheight,
      static_cast<Dimension>(view.height), XmNmarginWidth, 0, XmNmarginHeight, 0, XmNbackground,
      program_colors.plot_background, XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      nullptr);
  XtAddCallback(view.area, XmNexposeCallback, expose_cb, nullptr);
  XtAddCallback(view.area, XmNresizeCallback, resize_cb, nullptr);
  XtAddEventHandler(view.area, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, False, mousing_around,
                    nullptr);
  XtAddEventHandler(view.shell, KeyPressMask, False, histogram_key, nullptr);
  XtAddEventHandler(view.area, KeyPressMask, False, histogram_key, nullptr);
  set_wm_close_handler(view.shell, close_cb, nullptr);
  XtRealizeWidget(view.shell);
  build_menu(view.area);
}

}  // namespace

// Does nothing without a display. Widgets are built once, but every open pops up, allocates,
// forces a decay update with a menu check, refreshes fully and raises the shell.
void open_histogram_window(Widget, XtPointer, XtPointer) {
  if (the_display == nullptr) return;
  if (view.shell == nullptr) build_window();
  histogram_window_state.shown = 1;
  histogram_window_state.placement.shown = 1;
  XtPopup(view.shell, XtGrabNone);
  histogram_alloc();
  histogram_update_decay(1, 1);
  histogram_refresh(1, 1, 1, 0, 1, -1);
  raise_shell(view.shell);
}

// Draws a bell curve on baseline row 40, mirrored about column 24: heights are 28·exp(-x²/2) for x
// from 2.66 down to 0. The outermost columns round to 0 and are skipped, and the center reaches 28
// rows.
void draw_histogram_icon(Drawable pixmap) {
  if (!the_display || !pixmap || !program_colors.foreground_gc) return;
  for (int i = 0; i <= 16; ++i) {
    const double x = 2.66 * (1.0 - i / 16.0);
    const int h = static_cast<int>(std::rint(28.0 * std::exp(-x * x / 2.0) - 0.5));
    if (h <= 0) continue;
    XDrawLine(the_display, pixmap, program_colors.foreground_gc, 8 + i, 40 - h, 8 + i, 40);
    XDrawLine(the_display, pixmap, program_colors.foreground_gc, 40 - i, 40 - h, 40 - i, 40);
  }
}

// These hooks ignore their arguments and only sync the menu toggles.
void histogram_decay_sensitivity(int) { menu_states(); }
void histogram_select_decay(int) { menu_states(); }
void histogram_paste_sensitivity() { menu_states(); }
