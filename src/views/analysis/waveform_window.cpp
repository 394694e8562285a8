/*
 * Shows the captured channels as traces in a scrolled Motif window and turns pointer and key
 * events there into cross-hairs, periodicity bars, selections, scrolling and zoom.
 * waveform_refresh manages the scroll bars, lays the panes out, fits the time axis and then either
 * draws or hands placement to the scrolling display. waveform_draw paints into an off-screen
 * pixmap, copies it onto the window and then puts back the XOR overlays: cursor line, windowing
 * curve, cross-hair or bars. Those overlays are erased by drawing them again with the same state,
 * so the positions kept in view, mouse and overlay must match what is on screen.
 * build_waveform_window creates the widgets, and waveform_window_realized then adds callbacks,
 * menu and buffers and draws for the first time.
 */
#include "views/analysis/waveform_window.h"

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

#include "views/common/window_frame.h"
#include "core/views.h"
#include "core/capture.h"
#include "core/controls.h"
#include "core/display_settings.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/format.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/buffers.h"
#include "analysis/histogram.h"
#include "analysis/measurements.h"
#include "views/spectrogram/color_maps.h"
#include "views/common/readout_tags.h"
#include "views/spectrogram/rulers.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "views/spectrogram/zoom_control_window.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/window_functions.h"
#include "engine/input_mapping.h"
#include "engine/sample_fetch.h"
#include "engine/selection_slots.h"
#include "views/analysis/histogram_window.h"
#include "views/analysis/measurements_window.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "views/common/self_resize.h"

// Handles shared with other modules: the horizontal bar, the drawable, the per-channel point
// buffers, the overlay points and the highlight GC.
waveform_window_handles waveform_ui;

namespace {

// Widgets, timers and drawing state of the single waveform window, held in the file-wide view.
struct waveform_view {
  Widget shell = nullptr, scrolled = nullptr, form = nullptr, area = nullptr;
  Widget vscroll = nullptr;
  Widget zoom_items[amplitude_scaling_count] = {};
  Widget channel_items[waveform_mapping_count] = {};
  Widget windowing_item = nullptr, timebase_menu = nullptr, ruler_item = nullptr;
  ruler_pair rulers;
  segment_context ruler_context;
  XtIntervalId expose_timer = 0, resize_timer = 0;
  Window window = 0;
  Pixmap pixmap = 0;
  // Size the pixmap was created with; it can exceed the current window because ensure_pixmap only
  // grows it.
  int pixmap_width = 0, pixmap_height = 0;
  // Vertical bar value in 0..65536 minus the slider size; waveform_layout places the panes with
  // it.
  int vertical_value = 0;
  // Whether each bar is managed now, so that it is managed or unmanaged only when this changes.
  int vertical_shown = 0, horizontal_shown = 0;
  // Nonzero from building until realizing ends; resize_cb and waveform_resize_now ignore resizes
  // meanwhile.
  int self_resize = 0;
  int cursor_line = -1;  // column of the drawn cursor line, -1 none
  int drawn_offset = -1, drawn_timebase = 0;  // where the kept picture shows
};
waveform_view view;

void step_amplitude_zoom(bool in);
void step_timebase(bool in);
void scroll_amplitude(int n);
void key_event(XEvent* event);

// Amplitude zoom as an integer of at least 1, so the divisions 1024 / zoom() and 65536 / zoom()
// used for the vertical bar never divide by zero.
int zoom() { return std::max(1, static_cast<int>(waveform_state.amplitude_zoom)); }

GC zero_line_gc() { return program_colors.grey_gc ? program_colors.grey_gc : program_colors.foreground_gc; }

// The mapping's colour key is clamped into the colour map table, and the first GC of that map is
// used; the foreground GC stands in when that GC is not set.
GC channel_gc(int m) {
  const int key = std::clamp(input_mappings[m].color_key, 0, color_map_max - 1);
  GC gc = color_maps[key].gcs[0];
  return gc ? gc : program_colors.foreground_gc;
}

// A channel is traced only when its index is in range, it is enabled and shown, and its point
// buffer was allocated (allocation can fail).
bool channel_traced(int m) {
  return m < input_mapping_max && input_mappings[m].enabled && waveform_channels[m].shown &&
         waveform_ui.channel_points[m] != nullptr;
}

// Sizes are at least 1 since X cannot create an empty pixmap. A pixmap at least as large as the
// window is kept, so shrinking the window reuses it.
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
  // A wrap end, when set, replaces the ring size as the modulus. While recording the right edge is
  // the write position; otherwise it lies offset samples before it. Example: write position 100,
  // offset 300, wrap 1000 gives -200, which becomes 800. The sum is taken in long long.
  const int wrap = sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  long long p = static_cast<long long>(sample_rings.ring_write_pos) - (recording ? 0 : waveform_state.offset);
  if (wrap > 0) {
    p %= wrap;
    if (p < 0) p += wrap;
  }
  return static_cast<int>(p);
}

void draw_traces(Drawable target, int full) {
  // Capped because each point buffer holds waveform_width_max points a half.
  const int width = std::min(waveform_state.width, waveform_width_max);
  // Recording always draws one sample a column; a timebase of 0 is taken as 1. A positive timebase
  // is samples per column, a negative one columns per sample.
  const int timebase = recording ? 1 : (waveform_state.timebase == 0 ? 1 : waveform_state.timebase);
  // Columns per sample: one sample a column is fetched and each is spread
  // over -timebase columns.
  const int t = timebase < 0 ? 1 : timebase;
  // Example: timebase 3 fetches every third sample with spread 1; timebase -4 fetches every sample
  // with spread 4.
  const int spread = timebase < 0 ? -timebase : 1;
  // Mappings enabled since the window was built get their points now.
  for (int m = 0; m < waveform_mapping_count && m < input_mapping_max; ++m)
    if (input_mappings[m].enabled && waveform_channels[m].shown && !waveform_ui.channel_points[m]) {
      // One call allocates every missing buffer, so the loop stops at the first gap.
      waveform_alloc_buffers();
      break;
    }
  fetch_waveform_samples(right_edge_position(), t);
  // The low trace is added only in a full draw with several samples a column and no spreading; in
  // every other case only the high values are drawn.
  const bool both = full && t != 1 && spread == 1;
  for (int m = 0; m < waveform_mapping_count; ++m) {
    if (!channel_traced(m)) continue;
    const float* lo = nullptr;
    const float* hi = nullptr;
    // waveform_extremes points lo and hi at the per-column values and returns their count, capped
    // here at the window width.
    const int columns = std::min(waveform_extremes(m, &lo, &hi), width);
    if (columns <= 0) continue;
    // Only the columns whose samples have come are traced (all but while a
    // file loads): the rest show nothing.
    const int published = std::min(waveform_published_columns(), columns);
    // The pane comes from the mapping's channel group, clamped into the pane table, so several
    // channels can share one pane.
    const waveform_pane& p = waveform_panes[std::clamp(input_mappings[m].channel_group, 0, waveform_pane_count - 1)];
    if (!p.shown) continue;
    // The first half of the buffer holds the low trace and the second half the high trace; their x
    // values were set to the column index at allocation, so only y is written here.
    XPoint* points = waveform_ui.channel_points[m];
    // The calibrated value is scaled about the pane's zero row, bounded to ±1e6 before rounding so
    // it fits a long, then clamped to the pane's rows so a trace never crosses into a neighbouring
    // pane.
    auto row = [&](float v) {
      const double value = amplitude_calibration.on ? v * amplitude_calibration.factor : v;
      const long y = std::lrint(std::clamp(p.zero_row - p.scale * value, -1e6, 1e6));
      return static_cast<short>(std::clamp<long>(y, p.top, p.bottom - 1));
    };
    int traced = 0;
    if (spread > 1) {
      // Column c shows the sample (columns - c + spread - 1) / spread back.
      for (int c = 0; c < columns; ++c) {
        // Example: 8 columns and spread 4 give j = 6 for columns 0..3 and j = 7 for columns 4..7,
        // so the newest samples fill the right. Tracing stops at the first column whose sample is
        // not yet published.
        const int j = columns - (columns - c + spread - 1) / spread;
        if (j >= published) break;
        points[waveform_width_max + c].y = row(hi[std::clamp(j, 0, columns - 1)]);
        traced = c + 1;
      }
    } else {
      for (int j = 0; j < published; ++j) {
        points[waveform_width_max + j].y = row(hi[j]);
        if (both) points[j].y = row(lo[j]);
      }
      traced = published;
    }
    if (traced <= 0) continue;
    // Drawn from the high half; the low half follows only when both traces were filled.
    XDrawLines(the_display, target, channel_gc(m), points + waveform_width_max, traced, CoordModeOrigin);
    if (both) XDrawLines(the_display, target, channel_gc(m), points, traced, CoordModeOrigin);
  }
}

void sync_zoom_items() {
  // A factor's item is lit only when it equals the current zoom; no item is lit when the zoom is
  // not one of the factors.
  for (int i = 0; i < amplitude_scaling_count; ++i) set_toggle(view.zoom_items[i], amplitude_scaling_factors[i] == zoom());
}

// The zoom is kept both as float and int; level_zoom makes waveform_refresh re-centre the vertical
// bar for it.
void set_amplitude_zoom(int z) {
  waveform_state.amplitude_zoom = static_cast<float>(z);
  waveform_state.vertical_zoom = z;
  sync_zoom_items();
  waveform_refresh({.level_zoom = true, .title = true});
}

// ---- rulers ----

// Rows of the amplitude ruler's values, through the pane's own scale.
int amplitude_pixel(const ruler_segment& s, double value, void*) {
  const waveform_pane& p = waveform_panes[std::clamp(s.pane, 0, waveform_pane_count - 1)];
  const int h = p.bottom - p.top;
  const int row = s.type == segment_waveform_linear ? waveform_sample_to_row(static_cast<float>(value), p.zero_row, h)
                                                     : waveform_level_to_row(static_cast<float>(value), p.zero_row, h);
  return std::clamp(row, -(1 << 20), 1 << 20);
}

// Rebuilds the level ruler with one segment per shown pane, n counting segments and g naming the
// pane.
void amplitude_ruler() {
  ruler& r = view.rulers.vertical;
  if (!r.widget) return;
  ruler_reset(r);
  int shown = 0;
  for (const waveform_pane& p : waveform_panes) shown += p.shown;
  int n = 0;
  for (int g = 0; g < waveform_pane_count; ++g) {
    const waveform_pane& p = waveform_panes[g];
    if (!p.shown) continue;
    const int h = p.bottom - p.top;
    const int zero = static_cast<int>(std::lrint(p.zero_row));
    // Every segment but the last gets one extra row so neighbouring segments share their boundary
    // row.
    const int rows = n + 1 < shown ? h + 1 : h;
    // In PSD units the segment spans the sample values at the pane's top and bottom rows, divided
    // by the calibration factor when that is on and nonzero; otherwise it spans the levels.
    if (geometry.psd_units) {
      int top = 0, bottom = 0;
      waveform_row_to_level(zero - p.top, h, &top, nullptr);
      waveform_row_to_level(zero - (p.bottom - 1), h, &bottom, nullptr);
      const double k = amplitude_calibration.on && amplitude_calibration.factor != 0.0f
                           ? 1.0 / amplitude_calibration.factor
                           : 1.0;
      ruler_set_segment(r, n, g, segment_waveform_linear, top * k, bottom * k, p.top, rows);
    } else {
      ruler_set_segment(r, n, g, segment_waveform_log, waveform_row_to_level(zero - p.top, h, nullptr, nullptr),
                        waveform_row_to_level(zero - (p.bottom - 1), h, nullptr, nullptr), p.top, rows);
    }
    ++n;
  }
  ruler_set_length(r, waveform_state.height);
  // The context is shared with the time ruler (both rulers point at it).
  view.ruler_context.value_to_pixel = amplitude_pixel;
}

// Copies the ring and rate values the time ruler labels from; it runs before each setup or update
// so those labels use current values.
void fill_time_context() {
  segment_context& c = view.ruler_context;
  c.file_input = input_kind == input_kind_file;
  c.ring_write_pos = sample_rings.ring_write_pos;
  c.load_padding = sample_rings.load_padding;
  c.load_fft_size = sample_rings.load_fft_size;
  c.slide_size = geometry.slide_size;
  c.ms_per_sample = ms_per_sample;
}

// Times (ms) of the right and the left edge. A file's are its ring
// positions: the ruler counts them from the file's start and hatches what
// lies outside the file.
void edge_times(double& right, double& left) {
  const int width = std::min(waveform_state.width, waveform_width_max);
  // Column 0 is the right edge and column width the left one, so the segment runs from the newer
  // to the older time.
  right = waveform_column_time(0, 0) * ms_per_sample;
  left = waveform_column_time(width, 0) * ms_per_sample;
}

void set_rulers_shown(int shown) {
  // Nothing happens without ruler widgets or when the requested state is already in force.
  if (!view.rulers.corner.widget || (shown != 0) == (view.rulers.shown != 0)) return;
  waveform_state.rulers_shown = shown ? 1 : 0;
  if (shown) {
    // The time ruler is not updated while hidden, so both rulers are rebuilt before they are
    // attached again.
    waveform_setup_time_ruler();
    amplitude_ruler();
    ruler_pair_attach(view.rulers, view.area);
    ruler_pair_redraw(view.rulers);
  } else {
    ruler_pair_detach(view.rulers, view.area);
  }
  // Keeps the menu toggle in step when the change came another way.
  set_toggle(view.ruler_item, shown);
}

// The change itself runs from the shared timeout, after the toggle's callback has returned.
void rulers_timeout(XtPointer data, XtIntervalId*) {
  forget_shared_timeout();
  set_rulers_shown(data_int(data));
}

void ruler_cb(Widget, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  // Missing call data counts as switching the rulers off.
  add_shared_timeout(rulers_timeout, int_data(cb && cb->set ? 1 : 0));
}

// ---- windowing overlay ----

struct overlay_state {
  // Curve points scaled for the current window function: one bottom point, count - 2 curve points,
  // then another bottom point. It is large, so the state is allocated on first use.
  curve_point curve[65538];
  int count = 0;        // points built (bottom, curve, bottom)
  int drawn_column = -1;  // pointer column of the drawn overlay, -1 none
};
overlay_state* overlay = nullptr;

void build_overlay(const float* window, int length) {
  if (!overlay) overlay = new (std::nothrow) overlay_state;
  // Samples per column of the curve; while recording the stride is 1.
  const int stride = recording ? 1 : waveform_state.timebase;
  if (!overlay) {
    // Without the state the scaler is still called, with no buffer and a capacity of 0; overlay
    // stays null, so waveform_draw_windowing draws nothing.
    scale_windowing_lines(window, length, nullptr, 0, waveform_state.height, stride);
    return;
  }
  overlay->count = scale_windowing_lines(window, length, overlay->curve, 65538, waveform_state.height, stride);
}

// An overlay still on screen is erased with its old curve first, since XOR erasing needs the same
// points that drew it.
void windowing_hook(const float* window, int length) {
  if (overlay && overlay->drawn_column >= 0) waveform_draw_windowing(waveform_state, 1);
  build_overlay(window, length);
}

// ---- mouse modes: cross-hair and periodicity bars ----

enum : int { mode_none = 0, mode_crosshair = 1, mode_periodicity = 4 };

// Pointer measurement state. Mark and origin are the two ends of a periodicity measurement; in
// cross-hair mode mark gives the line positions.
struct mouse_state {
  int mode = mode_none;
  // mark_column is -1 when no vertical line is drawn, as for a cross-hair while paused.
  int mark_column = -1, mark_row = -1;  // the row counted from its pane's top
  int origin_column = 0, origin_row = 0;
  // Sub-column part of the origin, set by fine adjustment or by mirrored bars.
  float origin_fraction = 0.0f;
  // Sum of arrow or wheel steps applied to the spacing since the measurement started.
  int key_steps = 0;
  readout_tag tag;
  int tag_ready = 0;
  int mirrored = 0;       // the bars came from the spectrogram
  int mirror_cursor = -1; // column of the cursor line drawn with them, -1 none
  int in_spectro = 0;     // the measurement is shown in the spectrogram too
};
mouse_state mouse;

// The cursor line at the pointer while paused and no selection is being
// made (XOR: drawing it again erases it). The cross-hair, which has no
// vertical line of its own while paused, hides it.
void draw_cursor_line() {
  const int st = selection_model.state;
  // Nothing is drawn unless paused, outside cross-hair mode, and with the selection idle, locked
  // or selected.
  if (!paused || mouse.mode == mode_crosshair || !(st == selection_idle || st == selection_locked || st == selection_selected)) return;
  waveform_draw_cursor_line(view.window, waveform_state.cursor_column);
  // The column is remembered so erase_cursor_line draws over the same place.
  view.cursor_line = waveform_state.cursor_column;
}

// Draws the remembered line again to remove it; -1 means none is on screen.
void erase_cursor_line() {
  if (view.cursor_line < 0) return;
  waveform_draw_cursor_line(view.window, view.cursor_line);
  view.cursor_line = -1;
}

GC band_gc() { return program_colors.xor_band_gc; }

// Rows outside every pane count as pane 0.
int pane_for_row(int row) {
  const int p = waveform_pane_at(row);
  return p >= 0 ? p : 0;
}

// XOR lines: -1 leaves out that line. The horizontal line sits at the same offset in each shown
// pane, and only where the pane is tall enough; the same call again erases them.
void draw_crosshair_lines(int column, int row_offset) {
  if (!view.window || !band_gc()) return;
  const int width = std::min(waveform_state.width, waveform_width_max);
  for (const waveform_pane& p : waveform_panes) {
    if (!p.shown) continue;
    if (column != -1) XDrawLine(the_display, view.window, band_gc(), column, p.top, column, p.bottom - 1);
    if (row_offset != -1 && p.top + row_offset < p.bottom)
      XDrawLine(the_display, view.window, band_gc(), 0, p.top + row_offset, width - 1, p.top + row_offset);
  }
}

// With record the column is stored too, as -1 while paused so no vertical line is drawn. The level
// under the row is then passed to the level hook.
void show_crosshair(int column, int row, int record) {
  const waveform_pane& p = waveform_panes[pane_for_row(row)];
  const int offset = row - p.top;
  if (record) {
    mouse.mark_column = paused ? -1 : column;
    mouse.mark_row = offset;
  } else {
    mouse.mark_row = offset;
  }
  draw_crosshair_lines(mouse.mark_column, mouse.mark_row);
  if (waveform_crosshair_level_hook)
    waveform_crosshair_level_hook(waveform_row_to_level(static_cast<int>(std::lrint(p.zero_row)) - row,
                                                        p.bottom - p.top, nullptr, nullptr));
}

// Redraws the lines of the stored state to remove them; notify also calls the hide hook.
void erase_crosshair(int vertical, int notify) {
  draw_crosshair_lines(vertical && !paused ? mouse.mark_column : -1, mouse.mark_row);
  if (notify && waveform_crosshair_hide_hook) waveform_crosshair_hide_hook();
}

void remove_crosshair() { erase_crosshair(1, 1); }

// Columns of n samples and back, for either sign of the timebase.
double columns_to_samples(double d) {
  const int t = recording ? 1 : waveform_state.timebase;
  return t > 0 ? d * t : d / -t;
}

// Draws XOR bars at the rounded origin, at the mark, and repeated every spacing outward from both
// while inside the window; an identical call erases them. Example: origin 100.0, mark 130 give
// spacing 30 and bars at 10, 40, 70, 100, 130, 160 and onward to the right edge.
double draw_bars(int with_origin, int move_pointer) {
  const int width = std::min(waveform_state.width, waveform_width_max);
  const double origin = mouse.origin_column + mouse.origin_fraction;
  const double spacing = mouse.mark_column - origin;
  const int f = static_cast<int>(std::lrint(origin));
  auto bar = [&](int c) {
    if (c < 0 || c >= width) return;
    for (const waveform_pane& p : waveform_panes)
      if (p.shown && band_gc()) XDrawLine(the_display, view.window, band_gc(), c, p.top, c, p.bottom - 1);
  };
  // While paused the origin bar is left out unless asked for, as the cursor line is moved there.
  if (!paused || with_origin) bar(f);
  if (move_pointer && f != waveform_state.cursor_column) waveform_state.cursor_column = std::clamp(f, 0, width - 1);
  // Left out when it coincides with the origin, where a second XOR would cancel the bar.
  if (mouse.mark_column != f) bar(mouse.mark_column);
  const double d = std::fabs(spacing);
  // Repeats are drawn only for spacings of at least 9 columns.
  if (d >= 9.0) {
    const double low = std::min<double>(origin, mouse.mark_column), high = std::max<double>(origin, mouse.mark_column);
    for (double c = low - d; c >= 0.0; c -= d) bar(static_cast<int>(std::lrint(c)));
    for (double c = high + d; c < width; c += d) bar(static_cast<int>(std::lrint(c)));
  }
  return spacing;
}

// The origin follows the pointer while the mark stays where the measurement began; the spacing
// between them is shown in seconds in the readout tag and as samples to show_delta_samples.
void update_periodicity(int column, int row) {
  mouse.origin_column = column;
  mouse.origin_row = row;
  const waveform_pane& p = waveform_panes[pane_for_row(row)];
  mouse.mark_row = row - p.top;
  draw_crosshair_lines(-1, mouse.mark_row);
  // The origin's fraction is inside the spacing already.
  const double spacing = draw_bars(0, 1);
  const double samples = columns_to_samples(std::fabs(spacing));
  char text[48];
  cat_double("", samples * ms_per_sample / 1000.0, 3, " s", text);
  if (mouse.tag_ready) {
    set_readout_tag_text(mouse.tag, text);
    place_readout_tag(mouse.tag, 0, 1, waveform_state.cursor_column, row, 0, waveform_state.width, p.top, p.bottom);
  }
  show_delta_samples(samples);
  // The spectrogram shows it as well unless it measures on its own.
  if (spectro.spectrogram_on &&
      (spectro_mouse.mode == 0 || (spectro_mouse.mode == 4 && spectro_mouse.anchor_column == -1))) {
    const int width = std::min(waveform_state.width, waveform_width_max);
    // The mark's sample position: columns from the right edge while recording, otherwise those
    // columns less the windowing lead converted to samples plus the offset. Both results are
    // clamped into int range.
    const double bar = recording ? width - mouse.mark_column
                                 : columns_to_samples(width - waveform_state.windowing_lead - mouse.mark_column) +
                                       waveform_state.offset;
    const double signed_samples = spacing < 0 ? -samples : samples;
    spectro_show_time_cursor(static_cast<int>(std::clamp(bar, 0.0, 2147483647.0)),
                             static_cast<int>(std::lrint(std::clamp(-signed_samples, -2e9, 2e9))));
    mouse.in_spectro = 1;
  }
}

// Repeats the drawing calls of update_periodicity with the same state to remove everything; it
// must run before mark or origin change.
void erase_periodicity() {
  draw_crosshair_lines(-1, mouse.mark_row);
  if (mouse.tag_ready) erase_readout_tag(mouse.tag, 1);
  draw_bars(0, 0);
  if (mouse.in_spectro) {
    spectro_hide_time_cursor();
    mouse.in_spectro = 0;
  }
}

// A new measurement starts with no fine adjustment and mark and origin at the same point.
void start_measurement(int c, int r) {
  mouse.origin_fraction = 0.0f;
  mouse.key_steps = 0;
  mouse.mark_column = c;
  update_periodicity(c, r);
}

// Refines the spacing by a fraction of a column: the farthest bar n spacings from the mark on its
// roomier side is moved by key_steps columns, and that move is shared over n spacings. Example:
// width 1000, mark 100, origin 130 give d = 30 and n = 29; one step aims at 971, so the fraction
// is 871 / 29 - 30, about 0.034.
void adjust_periodicity(int step) {
  const int width = std::min(waveform_state.width, waveform_width_max);
  const int d = std::abs(mouse.mark_column - mouse.origin_column);
  // A zero spacing has no bars to adjust.
  if (d == 0) return;
  erase_periodicity();
  mouse.key_steps += step;
  int n = 0;
  double aim;
  if (mouse.mark_column < width / 2) {
    while (mouse.mark_column + (n + 1) * d < width) ++n;
    n = std::max(n, 1);  // a spacing of more than half the window has one bar to aim
    aim = mouse.mark_column + n * d + mouse.key_steps;
  } else {
    while (mouse.mark_column - (n + 1) * d >= 0) ++n;
    n = std::max(n, 1);
    aim = mouse.mark_column - n * d - mouse.key_steps;
  }
  mouse.origin_fraction = static_cast<float>(std::fabs(mouse.mark_column - aim) / n - d);
  const int origin = mouse.origin_column;
  // The cursor column follows the adjusted origin, clamped to the window.
  if (std::lrint(mouse.origin_fraction + origin) != waveform_state.cursor_column)
    waveform_state.cursor_column = std::clamp(static_cast<int>(std::lrint(mouse.origin_fraction + origin)), 0, width - 1);
  update_periodicity(origin, mouse.origin_row);
}

// The cross-hair shape is created once and reused; passing 0 restores the default cursor.
void set_pointer_shape(int crosshair) {
  if (!view.window) return;
  static Cursor cross = 0;
  if (crosshair && !cross) cross = XCreateFontCursor(the_display, 34 /* XC_crosshair */);
  XDefineCursor(the_display, view.window, crosshair ? cross : 0);
}

enum class mouse_event { press, shift_press, motion, shift_key, release };

// Pointer modes driven by presses, motion, the shift key and releases. The row used is one less
// than the stored cursor row, the same offset waveform_draw_readout applies.
void mode_machine(mouse_event e) {
  const int c = waveform_state.cursor_column, r = std::max(0, waveform_state.cursor_row - 1);
  // Bars mirrored from the spectrogram give way to the user's own modes.
  if (mouse.mirrored) {
    if (e != mouse_event::press && e != mouse_event::shift_press) {
      if (e == mouse_event::motion) waveform_draw_readout(view.window, 0);
      return;
    }
    // Ending the mirrored bars leaves mode none, so the press proceeds as a fresh one.
    waveform_end_periodicity(1);
  }
  switch (mouse.mode) {
    case mode_none:
      if (e == mouse_event::press || e == mouse_event::shift_press) {
        // Drawn with record so mark and hooks are set; a shift press erases it at once and starts
        // a measurement at the same point.
        show_crosshair(c, r, 1);
        if (e == mouse_event::shift_press) {
          remove_crosshair();
          mouse.mode = mode_periodicity;
          start_measurement(c, r);
        } else {
          // The cross-hair replaces the cursor line while it is up.
          erase_cursor_line();
          mouse.mode = mode_crosshair;
          set_pointer_shape(1);
        }
      } else if (e == mouse_event::motion) {
        waveform_draw_readout(view.window, 0);
      }
      break;
    case mode_crosshair:
      // Erase at the old place, then redraw at the pointer.
      if (e == mouse_event::motion) {
        remove_crosshair();
        waveform_draw_readout(view.window, 0);
        show_crosshair(c, r, 1);
      } else if (e == mouse_event::shift_key) {
        remove_crosshair();
        mouse.mode = mode_periodicity;
        start_measurement(c, r);
        set_pointer_shape(0);
      } else if (e == mouse_event::release) {
        remove_crosshair();
        mouse.mode = mode_none;
        set_pointer_shape(0);
        // The cursor line hidden while the cross-hair was up comes back.
        draw_cursor_line();
      }
      break;
    case mode_periodicity:
      if (e == mouse_event::motion) {
        erase_periodicity();
        waveform_draw_readout(view.window, 0);
        // Moving the pointer drops the fine adjustment made with arrows or wheel.
        mouse.origin_fraction = 0.0f;
        mouse.key_steps = 0;
        update_periodicity(c, r);
      } else if (e == mouse_event::shift_key) {
        erase_periodicity();
        mouse.mode = mode_crosshair;
        show_crosshair(c, r, 1);
        set_pointer_shape(1);
      } else if (e == mouse_event::release) {
        erase_periodicity();
        mouse.mode = mode_none;
      }
      break;
    default: break;
  }
}

void set_pointer(int x, int y) {
  // Clamped to 0..width and 0..height inclusive; the rulers' markers follow when shown.
  waveform_state.cursor_column = std::clamp(x, 0, std::max(0, waveform_state.width));
  waveform_state.cursor_row = std::clamp(y, 0, std::max(0, waveform_state.height));
  if (view.rulers.shown) ruler_pair_set_markers(view.rulers, waveform_state.cursor_column, waveform_state.cursor_row);
}

bool is_ruler(Widget w) {
  return w && (w == view.rulers.corner.widget || w == view.rulers.horizontal.widget || w == view.rulers.vertical.widget);
}

// Button releases over a scroll bar come here with their coordinates moved
// onto the area's edge; while button 1 or 2 is held there they are ignored.
bool from_scroll_bar(Widget w, XEvent* event) {
  // Events over the area or a ruler pass unchanged.
  if (w == view.area || is_ruler(w)) return true;
  const unsigned held = event->type == ButtonRelease ? event->xbutton.state : event->xmotion.state;
  if (held & (Button1Mask | Button2Mask)) return false;
  // 39 selects the horizontal bar and 38 the vertical one, as in add_plot_bar_handlers.
  scroll_bar_event_to_area(w == waveform_ui.hscroll ? 39 : 38, event, waveform_state.width, waveform_state.height, 0);
  return true;
}

// Releases end selections and pointer modes; wheel buttons 4 and 5 are handled here. mods is
// classify_modifiers' class 0 to 3, and inc is one vertical step of the 0..65536 bar range.
void button_release(XEvent* event) {
  set_pointer(event->xbutton.x, event->xbutton.y);
  const int mods = classify_modifiers(event->xbutton.state);
  const unsigned b = event->xbutton.button;
  const int inc = std::max(1024 / zoom(), 1);
  if (b == Button1) {
    // While paused a held button 1 with no modifier or class 1 finishes or extends the selection;
    // while recording it ends the pointer mode; while playing it ends a selection press.
    if (paused && mods <= 1 && selection_model.button_held)
      manage_scrolling_display(ButtonRelease, scroll_axis::waveform,
                               mods == 1 ? scroll_reason::select_extend : scroll_reason::select_press);
    else if (recording && mods == 0)
      mode_machine(mouse_event::release);
    else if (playing && mods == 0)
      manage_scrolling_display(ButtonRelease, scroll_axis::waveform, scroll_reason::select_press);
  } else if (b == Button2) {
    if (mods == 0) mode_machine(mouse_event::release);
  } else if (b == Button4 || b == Button5) {
    const bool up = b == Button4;
    if (mods == 0) {
      // Four steps a wheel click; the wheel up button moves the bar value down.
      scroll_amplitude((up ? -4 : 4) * inc);
    } else if (mods == 1) {
      // In a periodicity measurement of its own the wheel refines the spacing; otherwise it
      // scrolls in time by 4.
      if (mouse.mode == mode_periodicity && !mouse.mirrored)
        adjust_periodicity(up ? -1 : 1);
      else
        scroll_by_key(nullptr, static_cast<int>(scroll_axis::waveform), up ? XK_Left : XK_Right, 4);
    } else if (mods == 2) {
      step_amplitude_zoom(up);
    } else if (mods == 3) {
      step_timebase(up);
    }
  }
}

// Pointer and key handler for the area, the rulers and both scroll bars.
void waveform_mousing_around(Widget w, XtPointer, XEvent* event, Boolean*) {
  switch (event->type) {
    case ButtonPress: {
      // Presses count only over the area or a ruler, and not while a mode of its own is active.
      if (w != view.area && !is_ruler(w)) return;
      set_pointer(event->xbutton.x, event->xbutton.y);
      if (mouse.mode != mode_none && !mouse.mirrored) return;
      const bool shift = (event->xbutton.state & ShiftMask) != 0;
      if (event->xbutton.button == Button1) {
        // While paused or playing button 1 selects; otherwise it starts a cross-hair or
        // measurement.
        if (paused || playing)
          manage_scrolling_display(ButtonPress, scroll_axis::waveform,
                                   shift ? scroll_reason::select_extend : scroll_reason::select_press);
        else
          mode_machine(shift ? mouse_event::shift_press : mouse_event::press);
      } else if (event->xbutton.button == Button2) {
        mode_machine(shift ? mouse_event::shift_press : mouse_event::press);
      }
      return;
    }
    case ButtonRelease:
      if (!from_scroll_bar(w, event)) return;
      button_release(event);
      return;
    case MotionNotify:
      if (!from_scroll_bar(w, event)) return;
      // The windowing curve and the cursor line are removed at the old column and drawn again at
      // the new one, since XOR removal needs the old position.
      if (!recording) waveform_draw_windowing(waveform_state, 1);
      erase_cursor_line();
      set_pointer(event->xmotion.x, event->xmotion.y);
      draw_cursor_line();
      if (!recording) waveform_draw_windowing(waveform_state, 0);
      // Dragging a selection beyond an edge scrolls on by itself.
      if (paused && selection_model.state == selection_dragging) {
        if (event->xmotion.x >= waveform_state.width - 1)
          start_scroll_repeat(XK_Right);
        else if (event->xmotion.x <= 1)
          start_scroll_repeat(XK_Left);
        else
          stop_scroll_repeat();
      }
      // A drag with button 1 while paused extends the selection.
      if (paused && (event->xmotion.state & Button1Mask))
        manage_scrolling_display(MotionNotify, scroll_axis::waveform,
                                 (event->xmotion.state & ShiftMask) ? scroll_reason::select_extend
                                                                    : scroll_reason::select_press);
      // Without an active mode of its own only the readout is updated; the mode machine updates it
      // itself.
      if (mouse.mode == mode_none || mouse.mirrored) waveform_draw_readout(view.window, 0);
      else mode_machine(mouse_event::motion);
      if (measure_settings.need_time) update_time_readouts(0);
      return;
    case KeyPress:
    case KeyRelease: key_event(event); return;
    case EnterNotify:
    case LeaveNotify: return;
    default: std::fprintf(stderr, "mousing_around default %d\n", event->type);
  }
}

// ---- callbacks ----

void close_cb(Widget, XtPointer, XtPointer) { close_waveform_window(); }
// One-of-many toggles also report being switched off; only switching on acts.
void zoom_item_cb(Widget, XtPointer data, XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (cb && !cb->set) return;
  set_amplitude_zoom(data_int(data));
}
void step_amplitude_zoom(bool in) {
  // No refresh when the step leaves the zoom unchanged, as at either limit.
  const int z = amplitude_zoom_step(zoom(), in);
  if (z != zoom()) set_amplitude_zoom(z);
}
void step_timebase(bool in) {
  if (!paused) return;
  if (in && waveform_state.timebase <= 1) return;  // zoom in stops at one sample per column
  // Left zooms in and Right zooms out along the waveform axis.
  step_zoom(0, in ? XK_Left : XK_Right, 0, zoom_axis_waveform);
  waveform_refresh({.time_axis = true, .reposition = true, .title = true});
}
// The zoom-in item carries data 1 and zoom out null.
void zoom_step_cb(Widget, XtPointer data, XtPointer) { step_amplitude_zoom(data != nullptr); }
void timebase_step_cb(Widget, XtPointer data, XtPointer) { step_timebase(data != nullptr); }
// Data is the mapping index given when the item was built.
void channel_cb(Widget, XtPointer data, XtPointer call) {
  const int m = data_int(data);
  waveform_channels[m].shown = static_cast<XmToggleButtonCallbackStruct*>(call)->set ? 1 : 0;
  waveform_refresh({.reposition = true});
}
void windowing_cb(Widget, XtPointer, XtPointer call) {
  waveform_state.windowing_overlay = static_cast<XmToggleButtonCallbackStruct*>(call)->set ? 1 : 0;
  waveform_refresh({});
}
void zoom_control_cb(Widget, XtPointer, XtPointer) { open_zoom_control_window(); }

void hscroll_cb(Widget, XtPointer data, XtPointer call) {
  auto* cb = static_cast<XmScrollBarCallbackStruct*>(call);
  // Drag callbacks carry data 1, value-changed callbacks null; the bar value is the wanted offset.
  manage_scrolling_display(cb->value, scroll_axis::waveform, data ? scroll_reason::drag : scroll_reason::scroll_to);
}
void vscroll_cb(Widget, XtPointer, XtPointer call) {
  view.vertical_value = static_cast<XmScrollBarCallbackStruct*>(call)->value;
  waveform_refresh({});
}

// Only while zoomed, when the bar is shown. Example: zoom 4 gives a slider of 16384 and values
// 0..49152; Home and End pass ±65536 to reach either end.
void scroll_amplitude(int n) {
  if (zoom() < 2 || !view.vscroll) return;
  const int slider = 65536 / zoom();
  view.vertical_value = std::clamp(view.vertical_value + n, 0, 65536 - slider);
  move_scroll_bar_slider(view.vscroll, view.vertical_value);
  waveform_refresh({});
}

// Releases go to the shared handler. Class 2 keys close, toggle rulers and zoom; shift keys switch
// between cross-hair and measurement; class 1 keys scroll; plain keys scroll, adjust or capture;
// anything left goes to the shortcut handler.
void key_event(XEvent* event) {
  if (event->type == KeyRelease) {
    handle_key_release(event);
    return;
  }
  if (event->type != KeyPress) return;
  const KeySym key = XLookupKeysym(&event->xkey, 0);
  const unsigned state = event->xkey.state;
  const int mods = classify_modifiers(state);
  if (mods == 2) {
    switch (key) {
      case XK_w: close_waveform_window(); return;
      case XK_r:
        // Notifying the change makes ruler_cb run as for a menu choice.
        if (view.ruler_item) XmToggleButtonSetState(view.ruler_item, view.rulers.shown ? False : True, True);
        return;
      case XK_Up:
      case XK_Down: step_amplitude_zoom(key == XK_Up); return;
      case XK_Left:
      case XK_Right: step_timebase(key == XK_Left); return;
      default: handle_shortcut_key(state, key, 0, 0); return;
    }
  }
  if (key == XK_Shift_L || key == XK_Shift_R) {
    mode_machine(mouse_event::shift_key);
    return;
  }
  if (mods == 1) {
    scroll_by_key(event, static_cast<int>(scroll_axis::waveform), 0, 1);
    return;
  }
  if (mods == 0) {
    // A page equals the vertical slider size.
    const int inc = std::max(1024 / zoom(), 1), page = 65536 / zoom();
    switch (key) {
      case XK_Left:
      case XK_Right:
        if (mouse.mode == mode_periodicity && !mouse.mirrored)
          adjust_periodicity(arrow_key_direction(key));
        else
          scroll_by_key(nullptr, static_cast<int>(scroll_axis::waveform), key, 1);
        return;
      case XK_Up: scroll_amplitude(-inc); return;
      case XK_Down: scroll_amplitude(inc); return;
      case XK_Page_Up: scroll_amplitude(-page); return;
      case XK_Page_Down: scroll_amplitude(page); return;
      case XK_Home: scroll_amplitude(-65536); return;
      case XK_End: scroll_amplitude(65536); return;
      case XK_Print:
      case XK_F22: capture_window_png(view.shell, "waveform"); return;
      default: break;
    }
  }
  handle_shortcut_key(state, key, 1, 0);
}

void key_handler(Widget, XtPointer, XEvent* event, Boolean*) { key_event(event); }

void visibility_handler(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type == UnmapNotify) waveform_state.visible = 0;
  if (event->type == MapNotify) waveform_state.visible = 1;
  // The window counts as visible unless fully obscured.
  if (event->type == VisibilityNotify) waveform_state.visible = event->xvisibility.state != VisibilityFullyObscured;
}

void expose_timeout(XtPointer, XtIntervalId*) {
  view.expose_timer = 0;
  waveform_refresh({});
}

// The last expose of a series shows the kept picture at once; one full
// refresh 70 ms later puts the overlays back on it.
void expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last expose of a series acts; a missing event counts as the last.
  if (cb && cb->event && cb->event->xexpose.count != 0) return;
  // A window given new X windows (its own were destroyed) draws into them.
  if (XtIsRealized(view.area) && view.window != XtWindow(view.area))
    view.window = waveform_ui.drawable = XtWindow(view.area);
  waveform_state.visible = 1;
  // The view may have moved while the window was hidden (it is not drawn
  // then): the kept picture would show the old place, so draw it anew.
  const waveform_state_record& s = waveform_state;
  if (view.pixmap && (s.redraw || s.offset != view.drawn_offset || s.timebase != view.drawn_timebase)) {
    waveform_refresh({});
    return;
  }
  // The kept picture goes up at once, before the refresh.
  if (view.pixmap)
    XCopyArea(the_display, view.pixmap, view.window, program_colors.foreground_gc, 0, 0, waveform_state.width,
              waveform_state.height, 0, 0);
  // A pending timer is not restarted, so the refresh comes 70 ms after the expose that started it.
  if (!view.expose_timer && app_context) view.expose_timer = XtAppAddTimeOut(app_context, 70, expose_timeout, nullptr);
}

void apply_resize() {
  if (!view.area) return;
  Dimension w = 0, h = 0;
  XtVaGetValues(view.area, XmNwidth, &w, XmNheight, &h, nullptr);
  // Both sides are clamped to 1..waveform_width_max; an unchanged size does nothing.
  const int width = std::clamp<int>(w, 1, waveform_width_max), height = std::clamp<int>(h, 1, waveform_width_max);
  if (width == waveform_state.width && height == waveform_state.height) return;
  waveform_state.width = width;
  waveform_state.height = height;
  // Stored in the placement too, so the size is kept there.
  waveform_state.placement.width = width;
  waveform_state.placement.height = height;
  waveform_refresh({.time_axis = true, .reposition = true, .title = true});
}

void resize_timeout(XtPointer, XtIntervalId*) {
  view.resize_timer = 0;
  apply_resize();
}

// A drag of the window edge sends many sizes: only the last one, 70 ms
// after it, is applied.
void resize_cb(Widget, XtPointer, XtPointer) {
  // Each size restarts the timer.
  if (view.self_resize || !app_context) return;
  if (view.resize_timer) XtRemoveTimeOut(view.resize_timer);
  view.resize_timer = XtAppAddTimeOut(app_context, 70, resize_timeout, nullptr);
}

// Popup menu of the area: rulers, windowing overlay, channels, timebase and amplitude scaling,
// zoom control and close.
void build_menu() {
  using enum entry_kind;
  Widget menu = create_popup_menu(view.area);
  view.ruler_item = menu_pb_accel("ruler", menu, ruler_cb, nullptr, n_of_many, accelerator_label("R"));
  set_toggle(view.ruler_item, view.rulers.shown);
  view.windowing_item = menu_pb("windowing", menu, windowing_cb, nullptr, n_of_many);
  set_toggle(view.windowing_item, waveform_state.windowing_overlay);
  Widget channel = create_cascade_menu("channel", menu, 0);
  for (int m = 0; m < waveform_mapping_count && m < input_mapping_count; ++m) {
    // A separator starts each group of mappings_per_group channels.
    if (m > 0 && geometry.mappings_per_group > 1 && m % geometry.mappings_per_group == 0) add_separator(channel);
    view.channel_items[m] = menu_pb(mapping_position_label(m), channel, channel_cb, int_data(m), n_of_many);
    set_toggle(view.channel_items[m], waveform_channels[m].shown);
  }
  add_separator(menu);
  view.timebase_menu = create_cascade_menu("timebase scaling", menu, 0);
  menu_pb_accel("zoom in", view.timebase_menu, timebase_step_cb, int_data(1), push_button, accelerator_label("Left"));
  menu_pb_accel("zoom out", view.timebase_menu, timebase_step_cb, nullptr, push_button, accelerator_label("Right"));
  // The run-mode code keeps it sensitive only while the view can be zoomed.
  run_mode_widgets.waveform_timebase = view.timebase_menu;
  // Initial sensitivity: the timebase can be zoomed only while paused or playing.
  XtSetSensitive(view.timebase_menu, (paused || playing) ? True : False);
  Widget amp = create_cascade_menu("amplitude scaling", menu, 1);
  menu_pb_accel("zoom in", amp, zoom_step_cb, int_data(1), push_button, accelerator_label("Up"));
  menu_pb_accel("zoom out", amp, zoom_step_cb, nullptr, push_button, accelerator_label("Down"));
  add_separator(amp);
  for (int i = 0; i < amplitude_scaling_count; ++i) {
    char label[16];
    // Labels read like "4X" for each fixed factor.
    std::snprintf(label, sizeof label, "%dX", amplitude_scaling_factors[i]);
    view.zoom_items[i] = menu_pb(label, amp, zoom_item_cb, int_data(amplitude_scaling_factors[i]), one_of_many);
  }
  sync_zoom_items();
  menu_pb("zoom control", menu, zoom_control_cb, nullptr, push_button);
  add_separator(menu);
  menu_pb_accel("Close", menu, close_cb, nullptr, push_button, accelerator_label("W"));
}

// The window follows the state: panes laid out again for the channels (with
// their level ruler and a picture drawn on them), the new samples drawn, the
// time ruler relabelled.
void refresh_waveform_view(view_states changed) {
  // A shown window's full refresh draws the data as well; a hidden one only lays out its panes.
  if (changed & bits(view_state::input_config)) {
    if (waveform_state.shown) {
      waveform_refresh({});
      changed &= ~bits(view_state::waveform_data);  // drawn just now
    } else {
      waveform_layout();
    }
  }
  // New data is drawn only while visible, and not in full.
  if ((changed & bits(view_state::waveform_data)) && waveform_state.visible) waveform_draw(0);
  if ((changed & (view_state::time_position | view_state::time_zoom)) && waveform_state.rulers_shown)
    waveform_update_time_ruler();
}

}  // namespace

Widget build_waveform_window(Widget shell) {
  waveform_state_record& s = waveform_state;
  // Size from the saved placement, or 2048 by 180, each clamped to 1..waveform_width_max.
  s.width = std::clamp(s.placement.width > 0 ? s.placement.width : 2048, 1, waveform_width_max);
  s.height = std::clamp(s.placement.height > 0 ? s.placement.height : 180, 1, waveform_width_max);
  // The whole window on the screen: the rulers take their strip beside it.
  if (the_display) {
    // The width is cut to the screen width less the ruler strip, when the screen is wider than
    // that strip plus 16.
    const int across = s.rulers_shown ? ruler_thickness : 0;
    const int screen = WidthOfScreen(DefaultScreenOfDisplay(the_display));
    if (screen > across + 16) s.width = std::min(s.width, screen - across);
  }
  const int z = s.vertical_zoom;
  s.amplitude_zoom = 1.0f;
  // The saved zoom is used only when it is one of the fixed factors; otherwise it is 1.
  for (int f : amplitude_scaling_factors)
    if (f == z) s.amplitude_zoom = static_cast<float>(z);
  // Resizes are ignored until waveform_window_realized ends.
  view.self_resize = 1;
  init_highlight_gc();
  view.shell = shell;
  register_view({"waveform",
                 view_state::waveform_data | view_state::input_config | view_state::time_position |
                     view_state::time_zoom,
                 refresh_waveform_view});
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
  // Both bars are created unmanaged; waveform_manage_scroll_bars shows them. Values grow to the
  // left on this one, and waveform_update_hscroll sets its range.
  waveform_ui.hscroll = XtVaCreateWidget("w_horizontal_scroll_bar", xmScrollBarWidgetClass, view.scrolled,
                                         XmNorientation, XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 2,
                                         XmNprocessingDirection, XmMAX_ON_LEFT, XmNheight, 17, XmNrepeatDelay, 15,
                                         XmNhighlightThickness, 0, XmNborderWidth, 0, XmNvalue, 0, XmNsliderSize, 1,
                                         nullptr);
  // Range 0..65536 with a full slider: no vertical scrolling until zoomed.
  view.vscroll = XtVaCreateWidget("w_vertical_scroll_bar", xmScrollBarWidgetClass, view.scrolled, XmNorientation,
                                  XmVERTICAL, XmNminimum, 0, XmNmaximum, 65536, XmNwidth, 17, XmNrepeatDelay, 1,
                                  XmNvalue, 0, XmNsliderSize, 65536, nullptr);
  XmScrolledWindowSetAreas(view.scrolled, waveform_ui.hscroll, view.vscroll, view.form);
  view.ruler_context.owner = &view;
  ruler_pair_create(view.rulers, view.form, view.area, waveform_mousing_around, s.width, s.height, s.rulers_shown);
  view.rulers.horizontal.context = &view.ruler_context;
  view.rulers.vertical.context = &view.ruler_context;
  // Always returns null.
  return nullptr;
}

void waveform_window_realized(Widget) {
  waveform_state_record& s = waveform_state;
  // The X window exists only once realized, so drawing, callbacks and handlers start here.
  view.window = XtWindow(view.area);
  waveform_ui.drawable = view.window;
  ruler_pair_add_callbacks(view.rulers);
  XtAddCallback(view.area, XmNexposeCallback, expose_cb, nullptr);
  XtAddCallback(view.area, XmNresizeCallback, resize_cb, nullptr);
  XtAddCallback(waveform_ui.hscroll, XmNvalueChangedCallback, hscroll_cb, nullptr);
  XtAddCallback(waveform_ui.hscroll, XmNdragCallback, hscroll_cb, int_data(1));
  XtAddCallback(view.vscroll, XmNvalueChangedCallback, vscroll_cb, nullptr);
  XtAddCallback(view.vscroll, XmNdragCallback, vscroll_cb, nullptr);
  XtAddEventHandler(view.area, KeyPressMask | KeyReleaseMask, False, key_handler, nullptr);
  XtAddEventHandler(view.shell, KeyPressMask | KeyReleaseMask, False, key_handler, nullptr);
  XtAddEventHandler(view.area, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask, False,
                    waveform_mousing_around, nullptr);
  // Scroll bars report releases and motion so from_scroll_bar can pass them to the area.
  XtAddEventHandler(waveform_ui.hscroll, ButtonReleaseMask | PointerMotionMask, False, waveform_mousing_around, nullptr);
  XtAddEventHandler(view.vscroll, ButtonReleaseMask | PointerMotionMask, False, waveform_mousing_around, nullptr);
  engine_hooks.scale_windowing_lines = windowing_hook;
  // The cross-hair's level moves the histogram's level cursor while it is up.
  waveform_crosshair_level_hook = [](float level) {
    if (histogram_window_state.shown) histogram_show_level(level);
  };
  waveform_crosshair_hide_hook = [] {
    if (histogram_window_state.shown) histogram_hide_level();
  };
  // The readout tag needs the window and the XOR GC; without that GC no tag is shown.
  if (band_gc()) {
    init_readout_tag(mouse.tag, view.window, band_gc());
    mouse.tag_ready = 1;
  }
  XtAddEventHandler(view.shell, VisibilityChangeMask | StructureNotifyMask, False, visibility_handler, nullptr);
  s.shown = 1;
  s.placement.shown = 1;
  build_menu();
  // Buffers come before the first draw; the refresh then lays out, scales and draws.
  waveform_alloc_buffers();
  zoom_sync_sliders({.spectrogram_leads = true, .spectrogram = true, .waveform = true});
  waveform_refresh({.time_axis = true, .level_zoom = true, .reposition = true, .title = true});
  // Resizing is accepted again, and any size the shell was given meanwhile is applied.
  view.self_resize = 0;
  apply_resize();
}

void waveform_window_opened(window_opening opening) {
  // The first opening was drawn when realized.
  if (opening.first) return;  // realizing drew it
  waveform_state.shown = 1;
  waveform_refresh({.time_axis = true, .reposition = true});
}

void open_waveform_window(Widget w, XtPointer, XtPointer) { open_window_entry(window_waveform, w, nullptr); }

// Hides the window, keeping its widgets for a later opening.
void close_waveform_window() {
  waveform_state.shown = 0;
  waveform_state.visible = 0;
  waveform_state.placement.shown = 0;
  if (view.shell) XtPopdown(view.shell);
}

int waveform_alloc_buffers() {
  // The windowing points are allocated once; failure switches the overlay off.
  if (!waveform_ui.overlay_points) {
    waveform_ui.overlay_points = static_cast<XPoint*>(std::calloc(65538, sizeof(XPoint)));
    if (!waveform_ui.overlay_points) {
      waveform_state.windowing_overlay = 0;
      set_toggle(view.windowing_item, 0);
      error("waveform windowing out of memory ERROR", "");
    }
  }
  int ok = 1;
  // Only enabled mappings without a buffer get one, so repeated calls just fill gaps; a failure
  // hides that channel and makes the result 0.
  for (int m = 0; m < waveform_mapping_count && m < input_mapping_max; ++m) {
    if (!input_mappings[m].enabled || waveform_ui.channel_points[m]) continue;
    XPoint* p = static_cast<XPoint*>(std::calloc(2 * waveform_width_max, sizeof(XPoint)));
    if (!p) {
      waveform_channels[m].shown = 0;
      set_toggle(view.channel_items[m], 0);
      error("waveform buffer out of memory ERROR", "");
      ok = 0;
      continue;
    }
    // Both halves get x equal to the column, so draw_traces only writes y.
    for (int j = 0; j < waveform_width_max; ++j) p[j].x = p[waveform_width_max + j].x = static_cast<short>(j);
    waveform_ui.channel_points[m] = p;
  }
  return ok;
}

// The level ruler is drawn with every layout: an expose may have drawn it
// from the previous layout since (as while another file loads), and no later
// event need come to draw it again.
void waveform_layout() {
  // Panes from the height, the amplitude zoom and the vertical bar value.
  waveform_layout_panes(waveform_state.height, waveform_state.amplitude_zoom, view.vertical_value);
  amplitude_ruler();
  if (view.rulers.shown) ruler_redraw(view.rulers.vertical, 0, view.rulers.vertical.segment_count);
}

// The time ruler as one segment spanning the window.
void waveform_setup_time_ruler() {
  ruler& r = view.rulers.horizontal;
  if (!r.widget) return;
  const int width = std::min(waveform_state.width, waveform_width_max);
  fill_time_context();
  double right = 0.0, left = 0.0;
  edge_times(right, left);
  ruler_reset(r);
  // Pixels 0..width: pixel x is the start of column x, the right edge's
  // time lies one past the last column.
  ruler_set_segment(r, 0, -1, segment_time, right, left, 0, width + 1);
  ruler_set_length(r, width);
  if (view.rulers.shown) ruler_redraw(r, 0, r.segment_count);
}

void waveform_update_time_ruler() {
  ruler& r = view.rulers.horizontal;
  if (!waveform_state.shown || !r.widget) return;
  // With no segment yet it is built in full.
  if (r.segment_count == 0) {
    waveform_setup_time_ruler();
    return;
  }
  fill_time_context();
  double right = 0.0, left = 0.0;
  edge_times(right, left);
  // Unchanged edge times need no redraw.
  if (right == r.segments[0].from && left == r.segments[0].to) return;
  ruler_set_range(r, 0, right, left);
  if (view.rulers.shown) ruler_redraw_segment(r, 0);
}

// Draws the whole picture into the pixmap, copies it onto the window and puts the overlays back;
// full is 0 for a quicker draw without low traces.
void waveform_draw(int full) {
  waveform_state_record& s = waveform_state;
  if (!view.window || !s.shown) return;
  ensure_pixmap();
  const int width = std::min(s.width, waveform_width_max), height = s.height;
  Drawable target = view.pixmap;
  XFillRectangle(the_display, target, program_colors.background_gc, 0, 0, width, height);
  if (!full || recording) {
    const int edge = width - geometry.slide_size - 1;
    // While recording, a line slide_size + 1 columns from the right edge.
    if (recording && edge > 0) XDrawLine(the_display, target, zero_line_gc(), edge, 0, edge, height - 1);
  }
  for (const waveform_pane& p : waveform_panes) {
    if (!p.shown) continue;
    const int zero = static_cast<int>(std::lrint(p.zero_row));
    // Each shown pane gets its zero line when inside the pane, and a separator above it when it
    // starts at row 2 or below.
    if (zero >= p.top && zero < p.bottom) XDrawLine(the_display, target, zero_line_gc(), 0, zero, width - 1, zero);
    if (p.top >= 2) XDrawLine(the_display, target, program_colors.foreground_gc, 0, p.top - 1, width - 1, p.top - 1);
  }
  draw_traces(target, full);
  // The selection as an inverted band over the whole height, while paused.
  int near_end = 0, far_end = 0;
  // The selection band is drawn only when get_selection returns 1.
  if (paused && program_colors.xor_band_gc && get_selection(&near_end, &far_end) == 1) {
    int first = 0, count = 0;
    waveform_band_columns(near_end, far_end, &first, &count);
    if (count > 0) XFillRectangle(the_display, target, program_colors.xor_band_gc, first, 0, count, height);
  }
  if (s.rulers_shown) waveform_update_time_ruler();
  XCopyArea(the_display, target, view.window, program_colors.foreground_gc, 0, 0, width, height, 0, 0);
  s.redraw = 0;
  // Remembered so expose_cb can tell whether the kept picture still shows the view.
  view.drawn_offset = s.offset;
  view.drawn_timebase = s.timebase;
  waveform_draw_readout(view.window, 0);
  if (overlay) overlay->drawn_column = -1;  // the picture was replaced
  // The copy removed the old cursor line, so it is forgotten before drawing the new one; erasing
  // it would draw a stray line.
  view.cursor_line = -1;
  draw_cursor_line();
  // The time ruler's marker stands at the cursor, which the spectrogram's
  // position may have moved without a pointer event here.
  if (view.rulers.shown) ruler_pair_set_markers(view.rulers, s.cursor_column, s.cursor_row);
  if (!recording) waveform_draw_windowing(s, 0);
  waveform_redraw_overlay();
}

// The vertical bar is shown only when zoomed to 2 or more, the horizontal one only when asked for
// and with at least two samples in the rings.
void waveform_manage_scroll_bars(int, int, int horizontal, int recompute) {
  if (!view.shell) return;
  if (view.vscroll) {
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
  // Bar range 0..fill - 1, at least 1. span is the samples the window covers.
  const int maximum = std::max(1, sample_rings.ring_fill - 1);
  const int t = s.timebase == 0 ? 1 : s.timebase;
  long long span = t > 0 ? static_cast<long long>(s.width) * t : s.width / -t;
  span = std::clamp<long long>(span, 1, maximum);
  // The offset is clamped so the view stays within the held samples and rounded down to a multiple
  // of the timebase. Example: width 2048, timebase 4, fill 100001 give maximum 100000, span 8192,
  // offset at most 91808; 1003 becomes 1000.
  s.offset = std::clamp(s.offset, 0, std::max(0, maximum - static_cast<int>(span)));
  if (t >= 2) s.offset -= s.offset % t;
  if (!waveform_ui.hscroll) return;
  // Fewer than two samples: nothing to scroll, and the bar stays hidden.
  if (sample_rings.ring_fill < 2) return;
  // One increment is slide_size columns in samples; a page is one window.
  const long long step = t > 0 ? static_cast<long long>(geometry.slide_size) * t : geometry.slide_size / -t;
  const int increment = static_cast<int>(std::clamp<long long>(step, 1, maximum));
  XtVaSetValues(waveform_ui.hscroll, XmNmaximum, maximum, XmNsliderSize, static_cast<int>(span), XmNvalue,
                std::min(s.offset, maximum - static_cast<int>(span)), XmNincrement, increment, XmNpageIncrement,
                static_cast<int>(span), nullptr);
}

// Title with selection indicator, amplitude zoom and timebase, a negative timebase shown as 1/N.
void waveform_update_title() {
  if (!view.shell) return;
  char title[160];
  char* e = string_copy(title, "waveform  ");
  e = format_selection_indicator(e, recording);
  e = cat_int(" amplitude=", zoom(), "X", e);
  const int t = recording ? 1 : (waveform_state.timebase == 0 ? 1 : waveform_state.timebase);
  e = t < 0 ? cat_int(" timebase=1/", -t, "X", e) : cat_int(" timebase=", t, "X", e);
  append_title_suffix(e, 0, title + sizeof title);
  XtVaSetValues(view.shell, XmNtitle, title, nullptr);
}

// Brings the window up to date after the changes named in u; returns 0 before the window is built
// and 1 otherwise.
int waveform_refresh(waveform_update u) {
  waveform_state_record& s = waveform_state;
  s.last_position = -1;
  if (!view.shell) return 0;
  if (u.time_axis || u.level_zoom) waveform_manage_scroll_bars(s.width, s.height, !recording, u.reposition ? 1 : 0);
  // A new amplitude zoom centres the vertical bar. Example: zoom 4 gives slider 16384 and value
  // 24576.
  if (u.level_zoom && view.vscroll) {
    if (zoom() < 2) {
      view.vertical_value = 0;
      XtVaSetValues(view.vscroll, XmNvalue, 0, XmNsliderSize, 65536, nullptr);
    } else {
      const int slider = 65536 / zoom();
      view.vertical_value = (65536 - slider) / 2;
      XtVaSetValues(view.vscroll, XmNsliderSize, slider, XmNpageIncrement, slider, XmNincrement,
                    std::max(1024 / zoom(), 1), XmNvalue, view.vertical_value, nullptr);
    }
  }
  waveform_layout();
  // A new size or timebase also rebuilds the windowing curve for the new stride and the time
  // ruler.
  if (u.time_axis) {
    // The view never asks for more samples than are held: a wider window
    // lowers the timebase until it fits.
    zoom_update_limits();
    fit_zoom(zoom_axis_waveform);
    waveform_update_hscroll();
    build_overlay(window_table, geometry.transform_size);
    waveform_setup_time_ruler();
  }
  if (u.title) waveform_update_title();
  // In pause the view is placed again (its cursor for the new width or
  // timebase, the spectrogram following) and drawn there; with no history
  // to browse it is drawn where it is.
  if (paused && !recording && history_lines > 1) {
    if (u.time_axis || u.reposition)
      manage_scrolling_display(waveform_state.offset, scroll_axis::waveform, scroll_reason::scroll_to);
    else
      manage_scrolling_display(6, scroll_axis::waveform, scroll_reason::refresh);
  } else {
    // Recording draws the quicker picture.
    waveform_draw(recording ? 0 : 1);
  }
  return 1;
}

// XOR line over each shown pane; drawing it twice removes it.
void waveform_draw_cursor_line(Drawable drawable, int column) {
  if (!drawable || !program_colors.xor_band_gc) return;
  for (const waveform_pane& p : waveform_panes)
    if (p.shown) XDrawLine(the_display, drawable, program_colors.xor_band_gc, column, p.top, column, p.bottom - 1);
}

// Readout of the level or amplitude under the pointer and the cursor time, drawn at the top right
// of its pane; returns 0 when the pointer is over no pane.
int waveform_draw_readout(Drawable drawable, int) {
  waveform_state_record& s = waveform_state;
  if (!drawable || !program_colors.default_text_gc) return 0;
  const int row = s.cursor_row;
  const int pane = waveform_pane_at(row);
  if (pane < 0) return 0;
  const waveform_pane& p = waveform_panes[pane];
  int sample = 0;
  char sign = '+';
  const float level =
      waveform_row_to_level(static_cast<int>(std::lrint(p.zero_row)) - (row - 1), p.bottom - p.top, &sample, &sign);
  char text[96];
  char* e = text;
  int w = 186;
  // In PSD units the sample is shown as a calibrated amplitude; otherwise as four hex digits of
  // its low 16 bits, then sign and level in dBm.
  if (geometry.psd_units) {
    const double v = amplitude_calibration.on && amplitude_calibration.factor != 0.0f
                         ? sample / static_cast<double>(amplitude_calibration.factor)
                         : sample;
    e = double_to_fixed_str(v, 1, 0, 8, 2, e);
    e = string_copy(e, " amp");
    w = 6 * 8 + 102;
  } else {
    e = string_copy(e, "0x");
    e = padded_hex_to_str(static_cast<unsigned>(sample) & 0xffffu, 1, 4, e);
    e = string_copy(e, "  ");
    *e++ = sign;
    e = double_to_fixed_str(level, 0, 0, 6, 2, e);
    e = string_copy(e, " dBm");
  }
  *e++ = ' ';
  e = format_time_readout(waveform_column_time(waveform_cursor_columns(), 1) * ms_per_sample, e);
  // Width reserved: 6 pixels a character, at least 186 pixels (150 in PSD units), placed 3 pixels
  // in from the right edge.
  w = std::max(w, 6 * static_cast<int>(e - text));
  XDrawImageString(the_display, drawable, program_colors.default_text_gc, std::max(0, s.width - w - 3), p.top + 15,
                   text, static_cast<int>(e - text));
  return 1;
}

// A new picture has none of the pointer overlays, so they are drawn again from the stored state.
void waveform_redraw_overlay() {
  if (mouse.mode == mode_crosshair) {
    draw_crosshair_lines(mouse.mark_column, mouse.mark_row);
  } else if (mouse.mode == mode_periodicity) {
    // The tag is drawn only when it has been placed.
    if (mouse.tag_ready && mouse.tag.x >= 0) draw_readout_tag(mouse.tag);
    draw_crosshair_lines(-1, mouse.mark_row);
    draw_bars(0, 0);
    // The new picture lost the line that marked the origin; when the cursor
    // line now stands there it marks the origin instead.
    if (mouse.mirrored && mouse.mirror_cursor >= 0) {
      if (view.cursor_line == mouse.mirror_cursor)
        mouse.mirror_cursor = -1;
      else
        waveform_draw_cursor_line(view.window, mouse.mirror_cursor);
    }
  }
}

// Shows a horizontal cross-hair line at a level in the first shown pane, with no vertical line,
// and sets the readout there.
void waveform_set_level_line(float level) {
  const waveform_pane* first = nullptr;
  for (const waveform_pane& p : waveform_panes)
    if (p.shown && !first) first = &p;
  if (!first || !view.window) return;
  // An existing cross-hair is removed before its state changes.
  if (mouse.mode == mode_crosshair) draw_crosshair_lines(mouse.mark_column, mouse.mark_row);
  const int row = waveform_level_to_row(level, first->zero_row, first->bottom - first->top);
  // Stored one row lower, matching the row - 1 the readout and mode machine apply.
  waveform_state.cursor_row = row + 1;
  waveform_draw_readout(view.window, 0);
  mouse.mode = mode_crosshair;
  mouse.mark_column = -1;
  mouse.mark_row = row - first->top;
  draw_crosshair_lines(-1, mouse.mark_row);
}

// Removes the lines; unlike erase_crosshair it calls no hook.
void waveform_clear_level_line() {
  if (mouse.mode != mode_crosshair) return;
  draw_crosshair_lines(mouse.mark_column, mouse.mark_row);
  mouse.mode = mode_none;
}
// Applies the area's size at once and cancels a pending delayed resize.
void waveform_resize_now() {
  if (view.self_resize) return;
  if (view.resize_timer) XtRemoveTimeOut(view.resize_timer);
  view.resize_timer = 0;
  apply_resize();
}
// XOR windowing curve: reuse 1 removes the curve at its drawn column, reuse 0 draws it at the
// cursor when the overlay is on and none is drawn; drawn_column records which.
void waveform_draw_windowing(waveform_state_record& w, int reuse) {
  if (!view.window || !overlay || !waveform_ui.highlight_gc) return;
  if (reuse) {
    if (overlay->drawn_column < 0) return;
  } else {
    if (!w.windowing_overlay || overlay->drawn_column >= 0) return;
  }
  const int curve = overlay->count - 2;
  // Curves of 16 points or fewer are not drawn.
  if (curve <= 16) return;
  const int column = reuse ? overlay->drawn_column : w.cursor_column;
  const int width = std::min(w.width, waveform_width_max);
  // The curve ends windowing_lead - 1 columns right of the column. Example: column 500, lead 20
  // and 256 curve points run from 264 to 519.
  const int last_x = column + w.windowing_lead - 1;
  XPoint points[2 * waveform_width_max + 4];
  int n = 0;
  const int first_x = last_x - (curve - 1);
  // The bottom point before the curve shares the first curve point's x.
  if (first_x >= 0 && first_x < width) points[n++] = {static_cast<short>(first_x), overlay->curve[0].y};
  int x = first_x;
  // Points left of the window are skipped while x advances; room is kept for the closing point.
  for (int i = 1; i <= curve && x < width && n < 2 * waveform_width_max + 2; ++i, ++x)
    if (x >= 0) points[n++] = {static_cast<short>(x), overlay->curve[i].y};
  if (n > 0) {
    // Closed at the bottom below the last point drawn.
    const short last = points[n - 1].x;
    points[n++] = {last, overlay->curve[overlay->count - 1].y};
  }
  if (n > 1) XDrawLines(the_display, view.window, waveform_ui.highlight_gc, points, n, CoordModeOrigin);
  // After removal nothing is drawn; after drawing the column is recorded.
  overlay->drawn_column = reuse ? -1 : column;
}

// Ends any pointer mode: mirrored bars through waveform_end_periodicity, otherwise by removing the
// own overlay and restoring the pointer.
void waveform_cancel_drag(int notify) {
  if (mouse.mode == mode_none) return;
  if (mouse.mirrored) {
    waveform_end_periodicity(1);
    return;
  }
  if (mouse.mode == mode_crosshair) erase_crosshair(1, notify);
  else erase_periodicity();
  mouse.mode = mode_none;
  set_pointer_shape(0);
}

// Icon: a baseline at row 24 and a 32-point wave of amplitude 15 whose phase step grows, so its
// period shortens to the right.
void draw_waveform_icon(Drawable pixmap) {
  if (!the_display || !pixmap || !program_colors.foreground_gc) return;
  GC gc = program_colors.foreground_gc;
  XDrawLine(the_display, pixmap, gc, 6, 24, 41, 24);
  XPoint points[32];
  double phase = 0.0, step = 2.722;
  for (int i = 0; i < 32; ++i) {
    points[i].x = static_cast<short>(8 + i);
    points[i].y = static_cast<short>(24 + std::lrint(15.0 * std::sin(phase)));
    phase += step;
    step += 0.0207;
  }
  XDrawLines(the_display, pixmap, gc, points, 32, CoordModeOrigin);
}

// Shows a spectrogram measurement as mirrored bars: position is the bar's sample position and
// spacing the distance in samples. Nothing happens while a mode of its own is active; earlier
// mirrored bars are ended first.
void waveform_show_periodicity(int position, double spacing, int with_cursor) {
  if (!view.window || !waveform_state.shown) return;
  if (mouse.mode != mode_none && !(mouse.mode == mode_periodicity && mouse.mirrored)) return;
  if (mouse.mode == mode_periodicity) waveform_end_periodicity(with_cursor);
  const int width = std::min(waveform_state.width, waveform_width_max);
  const int t = recording ? 1 : (waveform_state.timebase == 0 ? 1 : waveform_state.timebase);
  // Samples to columns, for either sign of the timebase.
  auto columns = [&](double samples) { return t > 0 ? samples / t : samples * -t; };
  double mark = 0.0, origin = 0.0, gap = spacing;
  if (recording) {
    // While recording, positions count columns back from the right edge.
    mark = width - static_cast<double>(position);
    origin = mark + spacing;
  } else {
    // The origin lies the spacing from the bar, as the spectrogram's
    // pointer does from its anchor (the pointer column here need not follow
    // that pointer).
    mark = width - columns(static_cast<double>(position) - waveform_state.offset) - waveform_state.windowing_lead;
    gap = columns(spacing);
    origin = mark + gap;
  }
  // Kept within ±1e6 before rounding to int.
  mark = std::clamp(mark, -1e6, 1e6);
  origin = std::clamp(origin, -1e6, 1e6);
  mouse.mode = mode_periodicity;
  mouse.mirrored = 1;
  mouse.mark_column = static_cast<int>(std::lrint(mark));
  // Rows of -1: no horizontal lines go with mirrored bars.
  mouse.mark_row = -1;
  mouse.origin_column = static_cast<int>(std::lrint(origin));
  mouse.origin_row = -1;
  // The origin column is rounded and the gap's rounding loss kept as the fraction, so draw_bars
  // spaces the bars by the exact gap.
  mouse.origin_fraction = static_cast<float>(gap - std::rint(gap));
  mouse.mirror_cursor = -1;
  // While paused the cursor line marks the origin (unless it stands there).
  if (with_cursor && paused && selection_model.state != selection_locked && view.cursor_line != mouse.origin_column) {
    waveform_draw_cursor_line(view.window, mouse.origin_column);
    mouse.mirror_cursor = mouse.origin_column;
  }
  draw_bars(0, 0);
}

// Removes the mirrored cursor line and bars and clears the mode; its argument is not used.
void waveform_end_periodicity(int) {
  if (mouse.mode != mode_periodicity || !mouse.mirrored) return;
  if (mouse.mirror_cursor >= 0) waveform_draw_cursor_line(view.window, mouse.mirror_cursor);
  mouse.mirror_cursor = -1;
  draw_bars(0, 0);
  mouse.mode = mode_none;
  mouse.mirrored = 0;
}
