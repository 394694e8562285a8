/*
 * Draws a histogram window: each shown channel's bin counts become vertical bars, one per column,
 * in up to three horizontal strips, one strip per channel group, with a readout band, rulers and
 * an XOR cross-hair that can mirror its level into the waveform window. All state lives in the
 * single `view` plus the persisted histogram_window_state fields (bin shift, amp zoom, first
 * column, vertical offset, placement), which build_histogram_window reads back and layout writes
 * out. Keys, wheel, scroll bars, the popup menu and model requests all end in histogram_refresh,
 * which lays out, updates rulers and title, and forces a full histogram_draw. Each channel's
 * buffer also holds, at histogram_rows_offset, the top row last drawn per column, so later draws
 * paint only the part of each bar that changed.
 */
#include "views/analysis/histogram_window.h"

#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "views/analysis/plot_window.h"
#include "views/analysis/scrolled_plot_window.h"
#include "views/common/window_frame.h"
#include "core/views.h"
#include "core/capture.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/durations.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/rulers.h"
#include "views/spectrogram/stats.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "analysis/waveform.h"
#include "views/analysis/waveform_window.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "views/common/self_resize.h"
#include "engine/selection_slots.h"

GC histogram_channel_gcs[histogram_mapping_count] = {};

namespace {

// Amplitude zoom factors in ascending order; step_zoom moves one entry along this table, and the
// menu builds one toggle per entry.
constexpr int amp_zooms[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
// Must equal the number of entries in amp_zooms; zoom_toggles, step_zoom and menu_states all loop
// to this count.
constexpr int amp_zoom_count = 19;
// Pixels a scroll bar takes from the plot's size; added to the shell size and traded against the
// plot height when the horizontal bar appears or goes.
constexpr int bar_thickness = plot_bar_thickness;
// Largest accepted plot width or height; also the number of drawn-top slots reset per channel and
// the column cap in the bar loop.
constexpr int size_limit = 2048;
// Range of the vertical scroll bar. The slider covers vertical_range / amp_zoom, so zoom 4 gives a
// 16384 slider and vertical_offset stays within 0..49152.
constexpr int vertical_range = 65536;

// One horizontal band of rows for a channel group: first and last are inclusive rows, and scale
// and offset turn a peak-normalised count into a bar length in rows.
struct strip {
  int shown = 0, first = 0, last = 0;
  float scale = 0.0f, offset = 0.0f;
};

struct histogram_view {
  Widget shell = nullptr;
  scrolled_plot plot;
  int width = 512, height = 256;
  int max_width = size_limit;
  int amp_zoom = 1;
  int vertical_offset = 0;  // 0..65536: how far the view lies above the bottom
  // Visible bin columns are first_column up to, but not including, end_column.
  int first_column = 0, end_column = 0;
  // Bin count at the previous layout, so layout can keep the view's centre when the count changes.
  int previous_bins = 0;
  int mouse_x = 0, mouse_y = 0;
  // cross_mode is nonzero while the cross-hair is on screen. It is drawn in XOR, so drawing it
  // again erases it. A cross_row of -1 draws no horizontal line.
  int cross_mode = 0, cross_column = 0, cross_row = -1;
  int level_marker = 0;  // the waveform's level cursor is shown here
  // Indexed by channel group 0..2, not by screen order.
  strip strips[3];
  // segments collects bar growth and shrink collects rows to erase; both are reused for every
  // channel.
  std::vector<XSegment> segments, shrink;
  std::vector<XSegment> repair[histogram_mapping_count];  // kept between draws: no allocation per line
  ruler_pair rulers;
  segment_context ruler_context;
  Widget paste_item = nullptr, ruler_toggle = nullptr;
  // Popup menu toggles, null until build_menu runs. There is one per duration_table entry, one per
  // bin count 256..65536, and one per amp zoom.
  Widget decay_toggles[24] = {};
  Widget bin_toggles[9] = {};
  Widget zoom_toggles[amp_zoom_count] = {};
};
// The single instance that every function in this file reads and writes.
histogram_view view;

// Declared ahead because histogram_size_to, set_amp_zoom and set_bins_step call it before the menu
// code.
void menu_states();

// With zoom 1 the slider spans the whole range. The max keeps a zero zoom from dividing by zero.
int slider_size() { return vertical_range / std::max(1, view.amp_zoom); }
// One twenty-fifth of the slider, at least 1: zoom 1 gives 2621 and zoom 8192 gives 1.
int increment() { return std::max(1, slider_size() / 25); }
int bins() { return histogram_state.bin_count; }

// A channel is drawn only when its mapping index is in range, the mapping and the histogram
// channel are both enabled, and its bin buffer exists. A channel whose allocation failed is
// therefore hidden.
bool channel_shown(int m) {
  return m < input_mapping_max && input_mappings[m].enabled && histogram_channels[m].enabled &&
         histogram_channels[m].bins != nullptr;
}

// Clamped so a bad channel_group still indexes a valid strip.
int group_of(int m) { return std::clamp(input_mappings[m].channel_group, 0, 2); }

int color_key(int m) { return std::clamp(input_mappings[m].color_key, 0, color_map_max - 1); }

// Falls back to the program foreground when the colour map has no GC.
GC channel_gc(int m) {
  // Entry 0 holds the ramp's brightest step.
  GC gc = color_maps[color_key(m)].gcs[0];
  return gc ? gc : program_colors.foreground_gc;
}

// GC used to erase rows a bar gave up; falls back to the program background.
GC channel_erase_gc(int m) {
  GC gc = color_maps[color_key(m)].erase_gc;
  return gc ? gc : program_colors.background_gc;
}

GC channel_text_gc(int m) {
  GC gc = color_maps[color_key(m)].text_gc;
  return gc ? gc : program_colors.default_text_gc;
}

// Drawing needs the area created and realized and the window marked shown; every drawing path
// checks this first.
bool drawable_now() { return view.plot.area && XtIsRealized(view.plot.area) && histogram_window_state.shown; }

// Strips are given only to groups with at least one shown channel; with none, group 0 still gets
// one so the plot is never empty.
void layout_strips() {
  bool group[3] = {};
  for (int m = 0; m < histogram_mapping_count; ++m)
    if (channel_shown(m)) group[group_of(m)] = true;
  if (!group[0] && !group[1] && !group[2]) group[0] = true;
  // k is the number of strips to lay out; histogram_strip_layout returns their row ranges top to
  // bottom.
  const int k = group[0] + group[1] + group[2];
  int first[3], last[3];
  histogram_strip_layout(view.height, k, first, last);
  // The vertical offset scaled by zoom: zoom 4 with offset 16384 gives 1.0, meaning one full strip
  // height of bar is scrolled below the strip.
  const float zoomed_offset = static_cast<float>(view.amp_zoom) * view.vertical_offset / 65536.0f;
  // i counts only shown strips, so layout slots go to groups in group order.
  for (int g = 0, i = 0; g < 3; ++g) {
    strip& s = view.strips[g];
    s.shown = group[g];
    if (!s.shown) continue;
    s.first = first[i];
    s.last = last[i];
    ++i;
    const float rows = static_cast<float>(s.last - s.first);
    // In histogram_draw a bar is rint(u·scale·count − offset). For example, with 99 rows, zoom 4
    // and zoomed_offset 1, a count at half the peak gives 198 − 100 = 98 rows.
    s.scale = rows * static_cast<float>(view.amp_zoom);
    s.offset = zoomed_offset * rows + 1.0f;
  }
}

// The shell follows the plot: the drawing area asks for its size.
void resize_area() {
  if (!view.plot.area) return;
  // self_resize is raised during the set-values calls and then restored to its previous value, not
  // to zero, so a nested call leaves the outer caller's flag as it was.
  const int guard = self_resize;
  self_resize = 1;
  XtVaSetValues(view.plot.area, XmNwidth, static_cast<Dimension>(view.width), XmNheight,
                static_cast<Dimension>(view.height), nullptr);
  if (view.shell) {
    // The shell is the plot plus ruler thickness on both axes when rulers show, plus a bar's
    // thickness for each scroll bar shown.
    const int across = view.rulers.shown ? ruler_thickness : 0;
    XtVaSetValues(view.shell, XmNwidth, static_cast<Dimension>(view.width + across + (view.plot.vbar_shown ? bar_thickness : 0)),
                  XmNheight, static_cast<Dimension>(view.height + across + (view.plot.hbar_shown ? bar_thickness : 0)),
                  nullptr);
  }
  self_resize = guard;
}

void layout() {
  const int n = bins();
  // An invalid width falls back to the bin count, capped at size_limit.
  if (view.width <= 0 || view.width > size_limit) view.width = std::min(n, size_limit);
  // The vertical bar: shown with an amplitude zoom; the plot keeps its width.
  const int slider = slider_size();
  // The vertical offset is re-clamped because a new zoom shrinks or grows the slider.
  view.vertical_offset = std::clamp(view.vertical_offset, 0, vertical_range - slider);
  show_plot_bar(view.plot.vbar, view.plot.vbar_shown, view.amp_zoom >= 2);
  // The bar's value counts from the top while vertical_offset counts from the bottom. At zoom 2
  // with offset 0 the value is 32768, putting the slider at the bottom.
  if (view.plot.vbar_shown)
    set_plot_levels_bar(view.plot, vertical_range, slider, increment(), vertical_range - slider - view.vertical_offset);
  // Across: a bar when the plot is narrower than the bins, keeping the view
  // centred across a change of bin count.
  const int previous = view.previous_bins > 0 ? view.previous_bins : n;
  if (view.width < n) {
    // When the horizontal bar first appears, the plot gives up the bar's height so the whole
    // window keeps its size.
    if (!view.plot.hbar_shown && view.plot.hbar) view.height = std::max(1, view.height - bar_thickness);
    show_plot_bar(view.plot.hbar, view.plot.hbar_shown, 1);
    if (previous != n) {
      // Maps the old visible centre onto the new bin count. From 1024 to 2048 bins with columns
      // 0..512 shown, the middle is 512·2048/2048 = 512, so first_column becomes 512 − 256 = 256
      // for a 512-wide plot.
      const double middle = (static_cast<double>(view.first_column) + view.end_column) * n / (2.0 * previous);
      view.first_column = static_cast<int>(std::rint(middle)) - view.width / 2;
    }
    // n exceeds width in this branch, so the clamp range is never empty.
    view.first_column = std::clamp(view.first_column, 0, n - view.width);
    view.end_column = view.first_column + view.width;
    set_plot_columns_bar(view.plot, n, view.width, view.first_column);
  } else {
    // The bar goes away and its rows return to the plot, capped at size_limit.
    if (view.plot.hbar_shown) view.height = std::min(size_limit, view.height + bar_thickness);
    show_plot_bar(view.plot.hbar, view.plot.hbar_shown, 0);
    view.first_column = 0;
    // A plot wider than the bin count leaves the columns past n blank.
    view.end_column = std::min(n, view.width);
  }
  view.previous_bins = n;
  // Persists the view so build_histogram_window can restore it: zoom[0] is the bin shift, zoom[1]
  // the amp zoom, zoom[2] the first column and zoom[3] the vertical offset.
  histogram_window_state.scroll_offset = view.first_column;
  histogram_window_state.zoom[0] = histogram_window_state.bin_shift;
  histogram_window_state.zoom[1] = view.amp_zoom;
  histogram_window_state.zoom[2] = view.first_column;
  histogram_window_state.zoom[3] = view.vertical_offset;
  histogram_window_state.placement.width = view.width;
  histogram_window_state.placement.height = view.height;
  layout_strips();
}

void update_title() {
  if (!view.shell) return;
  char title[title_buffer_size];
  int n = std::snprintf(title, sizeof title, "histogram  bins=%d zoom=%dX", bins(), view.amp_zoom);
  // snprintf returns the untruncated length, or a negative value on error. Clamping keeps the
  // suffix pointer inside the buffer.
  n = std::clamp(n, 0, static_cast<int>(sizeof title) - 1);
  append_title_suffix(title + n, 0, title + sizeof title);
  XtVaSetValues(view.shell, XmNtitle, title, nullptr);
}

// ---- rulers ----

int amplitude_pixel(const ruler_segment& s, double value, void*) {
  const int column = s.type == segment_histogram_linear ? histogram_sample_to_bin(static_cast<float>(value))
                                                        : histogram_level_to_bin(static_cast<float>(value), nullptr);
  return std::clamp(column, -(1 << 20), 1 << 20);
}

// Rebuilds the horizontal ruler as one segment across the plot, from bin 0 to the column at width
// − 2.
void amplitude_axis() {
  ruler& r = view.rulers.horizontal;
  ruler_reset(r);
  const int last = std::max(0, view.width - 2);
  if (geometry.psd_units) {
    int a = 0, b = 0;
    histogram_bin_to_level(0, &a, nullptr);
    histogram_bin_to_level(last, &b, nullptr);
    // In sample units the ends are divided by the amplitude calibration factor only when
    // calibration is on and the factor is nonzero.
    const double k = amplitude_calibration.on && amplitude_calibration.factor != 0.0f
                         ? 1.0 / amplitude_calibration.factor
                         : 1.0;
    ruler_set_segment(r, 0, -1, segment_histogram_linear, a * k, b * k, 0, view.width);
  } else {
    ruler_set_segment(r, 0, -1, segment_histogram_log, histogram_bin_to_level(0, nullptr, nullptr),
                      histogram_bin_to_level(last, nullptr, nullptr), 0, view.width);
  }
  view.ruler_context.value_to_pixel = amplitude_pixel;
}

// Builds one percent segment per shown strip. Each covers the visible fraction of the amplitude
// range; zoom 4 with offset 16384 gives 0.25 to 0.5.
void strip_axis() {
  ruler& r = view.rulers.vertical;
  ruler_reset(r);
  const double from = view.vertical_offset / 65536.0;
  const double to = (view.vertical_offset + slider_size()) / 65536.0;
  int n = 0, shown = 0;
  for (const strip& s : view.strips) shown += s.shown;
  for (const strip& s : view.strips) {
    if (!s.shown) continue;
    const int rows = s.last - s.first + 1;
    // Every segment but the last covers one more row, the separator line below its strip.
    ruler_set_segment(r, n, n, segment_percent, from, to, s.first, n + 1 < shown ? rows + 1 : rows);
    ++n;
  }
}

// ---- the picture ----

void clear_plot(Drawable d) {
  for (int m = 0; m < histogram_mapping_count; ++m) {
    if (!histogram_channels[m].bins) continue;
    const strip& s = view.strips[group_of(m)];
    uint32_t* drawn = histogram_channels[m].bins + histogram_rows_offset;
    std::fill(drawn, drawn + size_limit, static_cast<uint32_t>(s.last + 1));
  }
  XFillRectangle(the_display, d, program_colors.background_gc, 0, 0, static_cast<unsigned>(view.width),
                 static_cast<unsigned>(view.height));
  // A separator line is drawn one row above each strip that starts at row 2 or lower.
  if (program_colors.foreground_gc)
    for (const strip& s : view.strips)
      if (s.shown && s.first >= 2)
        XDrawLine(the_display, d, program_colors.foreground_gc, 0, s.first - 1, view.width, s.first - 1);
}

// Clears a 14-row band from row 3 and writes the level under the pointer at the left and the bin
// range further right, then one count line per shown channel.
void draw_readout(Drawable d) {
  GC bg = program_colors.background_gc;
  GC text = program_colors.default_text_gc ? program_colors.default_text_gc : program_colors.foreground_gc;
  if (!bg || !text) return;
  char level[32], range[32];
  if (geometry.psd_units) {
    int sample = 0;
    // In sample units the level is taken for column mouse_x − 1 and divided by the calibration
    // factor when calibration is on. Otherwise the text comes from histogram_level_text.
    histogram_bin_to_level(view.mouse_x - 1, &sample, nullptr);
    double v = sample;
    if (amplitude_calibration.on && amplitude_calibration.factor != 0.0f) v /= amplitude_calibration.factor;
    std::snprintf(level, sizeof level, "%+.*f amp", std::clamp(level_calibration.digits_plus_one - 1, 0, 9), v);
  } else {
    histogram_level_text(view.mouse_x, level);
  }
  histogram_bins_text(view.mouse_x, range);
  XFillRectangle(the_display, d, bg, 0, 3, static_cast<unsigned>(std::max(0, view.width)), 14);
  XDrawString(the_display, d, text, 6, 15, level, static_cast<int>(std::strlen(level)));
  const int shift = histogram_window_state.bin_shift;
  // The range text is right-aligned at 6 pixels per character, leaving 18 character slots at the
  // right edge, or 26 with a bin shift. A 512-wide plot with no shift puts its right end at 401.
  const int right = view.width - (shift ? 26 : 18) * 6 - 3;
  const int w = static_cast<int>(std::strlen(range)) * 6;
  XDrawString(the_display, d, text, right - w, 15, range, static_cast<int>(std::strlen(range)));
  // The count of every shown channel in the pointer's column.
  const int column = view.mouse_x - 1 + view.first_column;
  int in_strip[3] = {};
  for (int m = 0; m < histogram_mapping_count; ++m) {
    if (!channel_shown(m)) continue;
    const strip& s = view.strips[group_of(m)];
    // Count lines stack 12 rows apart, starting 15 rows into the channel's strip; a line that
    // would pass the strip's last row is skipped.
    const int y = s.first + 15 + 12 * in_strip[group_of(m)]++;
    if (y > s.last) continue;
    // With a bin shift the counts are read from histogram_zoom_offset in the buffer, as in
    // histogram_draw.
    const uint32_t* counts = histogram_channels[m].bins + (shift ? histogram_zoom_offset : 0);
    const uint32_t c = column >= 0 && column < bins() ? counts[column] : 0;
    char line[32];
    // The trailing spaces overwrite the digits of a longer earlier count, since XDrawImageString
    // fills its background.
    std::snprintf(line, sizeof line, "#%u          ", c);
    GC gc = channel_text_gc(m);
    if (gc) XDrawImageString(the_display, d, gc, view.width - 69, y, line, static_cast<int>(std::strlen(line)));
  }
}

// ---- the cross-hair ----

void draw_cross(Drawable d) {
  GC gc = program_colors.xor_band_gc;
  if (!gc || view.cross_mode == 0) return;
  const int x = view.cross_column - 1;
  bool any = false, row_inside = false;
  for (const strip& s : view.strips) {
    if (!s.shown) continue;
    any = true;
    XDrawLine(the_display, d, gc, x, s.first, x, s.last);
    if (view.cross_row >= s.first && view.cross_row <= s.last) row_inside = true;
  }
  // With no strip shown, the vertical line runs the full height and the row is always accepted.
  if (!any) {
    XDrawLine(the_display, d, gc, x, 0, x, view.height - 1);
    row_inside = true;
  }
  if (view.cross_row >= 0 && row_inside) XDrawLine(the_display, d, gc, 0, view.cross_row, view.width - 1, view.cross_row);
}

void erase_cross() {
  if (view.cross_mode && drawable_now()) draw_cross(XtWindow(view.plot.area));
}

void show_cross(int column, int row) {
  view.cross_mode = 1;
  view.cross_column = column;
  view.cross_row = row;
  if (drawable_now()) draw_cross(XtWindow(view.plot.area));
}

// The user's cross-hair also marks its level in the waveform window.
void mirror_level(bool shown) {
  // Nothing is sent while the cross-hair is the level marker placed by histogram_show_level, nor
  // when the waveform window is hidden.
  if (view.level_marker || !waveform_state.shown) return;
  if (shown)
    waveform_set_level_line(histogram_bin_to_level(view.cross_column - 1, nullptr, nullptr));
  else
    waveform_clear_level_line();
}

// The pointer is clamped to the plot; the ruler markers and the readout follow it at once.
void set_mouse(int x, int y) {
  view.mouse_x = std::clamp(x, 0, std::max(0, view.width));
  view.mouse_y = std::clamp(y, 0, std::max(0, view.height));
  if (view.rulers.shown) ruler_pair_set_markers(view.rulers, view.mouse_x, view.mouse_y);
  if (drawable_now()) draw_readout(XtWindow(view.plot.area));
}

}  // namespace

// Returns 0 before the window is built. Layout runs before the refit so the shell gets the new
// size, and before the axes and strips that depend on it.
int histogram_refresh(histogram_update u) {
  if (!view.shell) return 0;
  if (u.layout) {
    layout();
    if (u.refit) resize_area();
  }
  if (u.layout || u.amp_axis) amplitude_axis();
  if (u.layout || u.strips) {
    layout_strips();
    strip_axis();
  }
  if (u.title) update_title();
  // Counts are zeroed by histogram_clear, which comes here; the plot itself
  // is cleared by the full redraw below.
  histogram_window_state.redraw_all = 1;
  // The draw is skipped while recording at a video rate of 20 fps or more; redraw_all stays set,
  // so the next draw is a full one.
  if (!(recording && stats_shown.video_fps >= 20)) histogram_draw();
  if (drawable_now()) ruler_pair_refresh(view.rulers, u.layout, u.amp_axis, u.strips);
  return 1;
}

// A full draw renders into an off-screen pixmap and copies it to the window. An incremental draw
// paints the window directly after erasing the XOR cross-hair.
void histogram_draw() {
  if (!drawable_now() || !program_colors.background_gc) return;
  const Window window = XtWindow(view.plot.area);
  Drawable d = window;
  const bool full = histogram_window_state.redraw_all != 0;
  if (full) {
    layout_strips();
    d = plot_pixmap_for(view.width, view.height, window);
    clear_plot(d);
    histogram_window_state.redraw_all = 0;
  } else {
    erase_cross();
  }
  const int shift = histogram_window_state.bin_shift;
  // The tallest count over the shown channels; counts are unsigned and the
  // bar arithmetic is in double, so a count near 2^32 cannot overflow.
  double peak = -1.0;
  for (int m = 0; m < histogram_mapping_count; ++m) {
    if (!channel_shown(m)) continue;
    const histogram_channel& ch = histogram_channels[m];
    // Each channel's tallest count is read at its recorded peak bin, from the shifted area when a
    // bin shift is set.
    const uint32_t c = shift ? ch.bins[histogram_zoom_offset + ch.peak] : ch.bins[ch.peak];
    peak = std::max(peak, static_cast<double>(c));
  }
  // u normalises counts to the tallest plus one, or is 0.5 when no channel shows. With peak 999,
  // 99-row strips and zoom 1, a count of 500 gives rint(0.001·99·500 − 1) = rint(48.5) = 48 rows.
  const double u = peak >= 0.0 ? 1.0 / (peak + 1.0) : 0.5;
  draw_readout(d);
  // Only the part of each bar that changed since the last draw is painted.
  for (int g = 0; g < 3; ++g) {
    const strip& s = view.strips[g];
    if (!s.shown) continue;
    // Channels of one strip share the same columns, so their bars overlap and each must know about
    // the others.
    int members[histogram_mapping_count], count = 0;
    for (int m = 0; m < histogram_mapping_count; ++m)
      if (channel_shown(m) && group_of(m) == g) members[count++] = m;
    for (int i = 0; i < count; ++i) {
      const int m = members[i];
      const uint32_t* counts = histogram_channels[m].bins + (shift ? histogram_zoom_offset : 0);
      uint32_t* drawn = histogram_channels[m].bins + histogram_rows_offset;
      std::vector<XSegment>& grow = view.segments;
      std::vector<XSegment>& shrink = view.shrink;
      std::vector<XSegment>* repair = view.repair;
      grow.clear();
      shrink.clear();
      // repair[o] collects rows of the o-th strip member that must be repainted after this channel
      // erases.
      for (int o = 0; o < count; ++o) repair[o].clear();
      for (int j = view.first_column; j < view.end_column; ++j) {
        const int x = j - view.first_column;
        // drawn holds size_limit slots, so columns past that are not tracked.
        if (x >= size_limit) break;
        const double length = std::rint(u * s.scale * counts[j] - s.offset);
        // A negative length means no bar (top = last + 1). A huge length is capped, and the top
        // never rises above the strip's first row.
        int top = length < 0.0 ? s.last + 1 : s.last - static_cast<int>(std::min(length, 65536.0));
        if (top < s.first) top = s.first;
        const int last_top = static_cast<int>(drawn[x]);
        const auto sx = static_cast<short>(x);
        // last_top at or above the strip's last row means a bar was drawn there before.
        if (last_top <= s.last) {
          if (top < last_top) {
            grow.push_back({sx, static_cast<short>(top), sx, static_cast<short>(last_top)});
          } else if (top > last_top) {
            // A shorter bar erases its rows from the old top down to just above the new top. Any
            // other channel whose bar reaches into those rows gets them repainted from max(its
            // top, last_top).
            shrink.push_back({sx, static_cast<short>(last_top), sx, static_cast<short>(top - 1)});
            for (int o = 0; o < count; ++o) {
              if (o == i) continue;
              const int other = static_cast<int>(histogram_channels[members[o]].bins[histogram_rows_offset + x]);
              const int from = std::max(other, last_top);
              if (from <= top - 1)
                repair[o].push_back(
                    {sx, static_cast<short>(from), sx, static_cast<short>(top - 1)});
            }
          }
        } else if (top <= s.last) {
          // No bar before: the new bar is painted whole, down to the strip's last row.
          grow.push_back({sx, static_cast<short>(top), sx, static_cast<short>(s.last)});
        }
        drawn[x] = static_cast<uint32_t>(top);
      }
      // The order is erase, then repair the other channels, then grow this channel, so the current
      // channel's new rows end up on top.
      if (!shrink.empty())
        XDrawSegments(the_display, d, channel_erase_gc(m), shrink.data(), static_cast<int>(shrink.size()));
      for (int o = 0; o < count; ++o)
        if (!repair[o].empty())
          XDrawSegments(the_display, d, channel_gc(members[o]), repair[o].data(),
                        static_cast<int>(repair[o].size()));
      if (!grow.empty())
        XDrawSegments(the_display, d, channel_gc(m), grow.data(), static_cast<int>(grow.size()));
    }
  }
  // Redrawn after the bars so the XOR lands on the final picture; the incremental path erased it
  // at the start.
  draw_cross(d);
  if (d != window)
    XCopyArea(the_display, d, window, program_colors.background_gc, 0, 0, static_cast<unsigned>(view.width),
              static_cast<unsigned>(view.height), 0, 0);
}

// Does nothing when no cross-hair is up. also_external also clears the waveform's level line.
void histogram_cancel_drag(int also_external) {
  if (view.cross_mode == 0) return;
  erase_cross();
  if (also_external) mirror_level(false);
  view.cross_mode = 0;
  view.level_marker = 0;
  if (drawable_now()) XUndefineCursor(the_display, XtWindow(view.plot.area));
}

// Shows an outside level as a vertical cross line with no horizontal line. level_marker keeps
// pointer motion from moving it and keeps mirror_level from echoing it back.
void histogram_show_level(float level) {
  if (!view.shell) return;
  erase_cross();
  view.level_marker = 1;
  // The + 1 matches the pointer-column convention, since draw_cross draws at cross_column − 1.
  const int column = histogram_level_to_bin(level, nullptr) + 1;
  set_mouse(column, view.mouse_y);
  show_cross(column, -1);
}

void histogram_hide_level() {
  if (!view.level_marker) return;
  erase_cross();
  view.cross_mode = 0;
  view.level_marker = 0;
}

// Sizes outside 1..size_limit are ignored.
void histogram_size_to(int width, int height) {
  if (width <= 0 || height <= 0 || width > size_limit || height > size_limit) return;
  view.width = width;
  view.height = height;
  // When the shown window grows wider than the bin count and wider than half the screen, the bins
  // grow to the smallest power of two at least as wide, from 256 up to 65536. For example, a width
  // of 1500 with 1024 bins gives log2 11, which is 2048 bins.
  if (histogram_window_state.shown && width > bins() && width > screen_width / 2) {
    int log2 = 8;
    while (log2 < 16 && (1 << log2) < width) ++log2;
    histogram_set_bins(log2, 0);
    menu_states();
  }
  // max_width follows width upward, and downward only when the new width is below the bin count.
  if (view.width > view.max_width || (view.width < view.max_width && view.width < bins())) view.max_width = view.width;
  histogram_refresh({.layout = true, .refit = true, .title = true, .amp_axis = true, .strips = true});
}

namespace {

// Expose path: always a full redraw from the pixmap.
void draw_exposed() {
  histogram_window_state.redraw_all = 1;
  histogram_draw();
}

// A size that did not change is ignored; otherwise any drag is dropped before resizing.
void refit(int width, int height) {
  if (width == view.width && height == view.height) return;
  histogram_cancel_drag(1);
  histogram_size_to(width, height);
}

// Only allowed while paused and with no progress operation running.
void paste() {
  if (!paused || engine_hooks.progress_operation_active()) return;
  // Distances back from the newest sample: the oldest end is `far_end`.
  int near_end = 0, far_end = 0;
  if (!get_operation_samples(&near_end, &far_end)) return;
  // The start is the write position minus near_end, and the length is the distance between the two
  // ends.
  histogram_paste_range(sample_rings.ring_write_pos - near_end, far_end - near_end);
}

// A zoom missing from the table is returned unchanged. Otherwise it steps one entry, stopping at
// the ends: 4 up gives 6, and 8192 up stays 8192.
int step_zoom(int up) {
  int i = 0;
  while (i < amp_zoom_count && amp_zooms[i] != view.amp_zoom) ++i;
  if (i == amp_zoom_count) return view.amp_zoom;
  return amp_zooms[std::clamp(i + (up ? 1 : -1), 0, amp_zoom_count - 1)];
}

void set_amp_zoom(int z) {
  if (z == view.amp_zoom) return;
  view.amp_zoom = z;
  histogram_refresh({.layout = true, .refit = true, .title = true, .strips = true});
  menu_states();
}

// The bin count is 2^(16 − bin_shift), kept within 256..65536. A shift of 7 (512 bins) stepped up
// gives log2 10, which is 1024 bins. At either limit nothing changes.
void set_bins_step(int more) {
  int log2 = 16 - histogram_window_state.bin_shift;
  log2 = std::clamp(log2 + (more ? 1 : -1), 8, 16);
  if (log2 == 16 - histogram_window_state.bin_shift) return;
  histogram_set_bins(log2, 0);
  histogram_refresh({.layout = true, .refit = true, .title = true, .amp_axis = true});
  menu_states();
}

}  // namespace

// The drag is cancelled first so the waveform's level line is cleared; both shown flags are then
// cleared.
void close_histogram_window() {
  histogram_cancel_drag(1);
  if (view.shell) XtPopdown(view.shell);
  histogram_window_state.shown = 0;
  histogram_window_state.placement.shown = 0;
}

namespace {

// When ruler_pair_show reports no change, no relayout is done.
void set_rulers_shown(int shown) {
  if (!ruler_pair_show(view.rulers, view.plot.area, view.ruler_toggle, shown)) return;
  histogram_refresh({.layout = true, .refit = true, .amp_axis = true, .strips = true});
}

// Runs later from the shared timeout, carrying the requested shown flag in its data.
void rulers_timeout(XtPointer data, XtIntervalId*) {
  forget_shared_timeout();
  set_rulers_shown(data_int(data));
}

void request_rulers(int shown) {
  add_shared_timeout(rulers_timeout, int_data(shown));
}

// Scrolling: columns across, the amplitude window up and down.
void scroll_columns(int first) {
  // Only scrolls while the horizontal bar is shown; the first column is clamped so the view stays
  // within the bins.
  if (!view.plot.hbar_shown) return;
  first = std::clamp(first, 0, std::max(0, bins() - view.width));
  if (first == view.first_column) return;
  if (view.plot.hbar) move_scroll_bar_slider(view.plot.hbar, first);
  view.first_column = first;
  view.end_column = first + view.width;
  histogram_window_state.scroll_offset = first;
  histogram_window_state.zoom[2] = first;
  // Only the amplitude ruler changes with the columns; the refresh still forces a full redraw.
  histogram_refresh({.amp_axis = true});
}

// value is the bar's top-down position. offset = range − slider − value, so at zoom 2 a value of 0
// gives offset 32768, showing the top half.
void scroll_value(int value) {
  if (!view.plot.vbar_shown) return;
  const int slider = slider_size();
  value = std::clamp(value, 0, vertical_range - slider);
  const int offset = vertical_range - slider - value;
  if (offset == view.vertical_offset) return;
  if (view.plot.vbar) move_scroll_bar_slider(view.plot.vbar, value);
  view.vertical_offset = offset;
  histogram_window_state.zoom[3] = offset;
  histogram_refresh({.strips = true});
}

// The inverse of scroll_value's conversion: the bar value for the current offset.
int current_value() { return vertical_range - slider_size() - view.vertical_offset; }

void histogram_key_press(XEvent* event) {
  if (event->type != KeyPress) return;
  const KeySym key = XLookupKeysym(&event->xkey, 0);
  const unsigned state = event->xkey.state;
  const int mods = classify_modifiers(state);
  // Modifier classes 2 and 3 select the commands; any other key in that case goes to
  // handle_shortcut_key.
  if (mods == 2 || mods == 3) {
    switch (key) {
      case XK_r: case XK_R: request_rulers(!view.rulers.shown); return;
      case XK_w: case XK_W: close_histogram_window(); return;
      // Left asks for more bins and Right for fewer, matching the menu's zoom in and zoom out.
      case XK_Left: set_bins_step(1); return;
      case XK_Right: set_bins_step(0); return;
      case XK_Up: set_amp_zoom(step_zoom(1)); return;
      case XK_Down: set_amp_zoom(step_zoom(0)); return;
      default: handle_shortcut_key(state, key, 0, 0); return;
    }
  }
  const bool shift = (state & ShiftMask) != 0;
  switch (key) {
    case XK_Left: scroll_columns(view.first_column - 10); return;
    case XK_Right: scroll_columns(view.first_column + 10); return;
    // Up lowers the bar value, which raises the offset and moves the view toward larger counts.
    case XK_Up: scroll_value(current_value() - increment()); return;
    case XK_Down: scroll_value(current_value() + increment()); return;
    case XK_Home:
      // Home and End step by a whole range or all bins and rely on the scroll functions' clamping
      // to stop at the end.
      if (shift) scroll_columns(view.first_column - bins()); else scroll_value(current_value() - vertical_range);
      return;
    case XK_End:
      if (shift) scroll_columns(view.first_column + bins()); else scroll_value(current_value() + vertical_range);
      return;
    case XK_Prior:
      if (shift) scroll_columns(view.first_column - view.width); else scroll_value(current_value() - slider_size());
      return;
    case XK_Next:
      if (shift) scroll_columns(view.first_column + view.width); else scroll_value(current_value() + slider_size());
      return;
    case XK_Print: case XK_F22: capture_window_png(view.shell, "histogram"); return;
    case XK_Delete: histogram_clear(); return;
    default: break;
  }
  handle_shortcut_key(state, key, 0, 1);
}

void histogram_key(Widget, XtPointer, XEvent* event, Boolean*) { histogram_key_press(event); }

// With no modifier the wheel scrolls 4 increments vertically, class 1 scrolls 40 columns, class 2
// steps the amp zoom, and anything else steps the bin count.
void wheel(int up, unsigned state) {
  switch (classify_modifiers(state)) {
    case 0: scroll_value(current_value() + (up ? -4 : 4) * increment()); break;
    case 1: scroll_columns(view.first_column + (up ? -40 : 40)); break;
    case 2: set_amp_zoom(step_zoom(up)); break;
    default: set_bins_step(up); break;
  }
}

// A user cross-hair follows the pointer by erasing and redrawing it and re-mirroring its level. A
// level marker stays where it was put.
void pointer_at(int x, int y) {
  if (view.cross_mode && !view.level_marker) {
    erase_cross();
    set_mouse(x, y);
    show_cross(view.mouse_x, view.mouse_y);
    mirror_level(true);
  } else {
    set_mouse(x, y);
  }
}

void histogram_mousing_around(Widget, XtPointer data, XEvent* event, Boolean*) {
  const int axis = data_int(data);
  // For axis values 38 and 39, releases and motion go to scroll_bar_event_to_area first and stop
  // here when it returns nonzero.
  const bool bar = axis == 38 || axis == 39;
  switch (event->type) {
    case KeyPress:
      histogram_key_press(event);
      break;
    case KeyRelease:
      break;
    case ButtonPress:
      // A Button1 press replaces any level marker with a user cross-hair at the pointer. The
      // matching release cancels it.
      if (event->xbutton.button == Button1) {
        if (view.level_marker) histogram_hide_level();
        set_mouse(event->xbutton.x, event->xbutton.y);
        show_cross(view.mouse_x, view.mouse_y);
        mirror_level(true);
        if (drawable_now()) XDefineCursor(the_display, XtWindow(view.plot.area), XCreateFontCursor(the_display, 34));
      } else if (event->xbutton.button == Button2) {
        if (paused) paste();
      }
      break;
    case ButtonRelease:
      if (bar && scroll_bar_event_to_area(axis, event, view.width, view.height, 0)) break;
      if (event->xbutton.button == Button4 || event->xbutton.button == Button5) {
        // Wheel buttons act on release; Button4 counts as up.
        wheel(event->xbutton.button == Button4, event->xbutton.state);
      } else if (event->xbutton.button == Button1) {
        histogram_cancel_drag(1);
      }
      break;
    case MotionNotify:
      if (bar && scroll_bar_event_to_area(axis, event, view.width, view.height, 0)) break;
      pointer_at(event->xmotion.x, event->xmotion.y);
      break;
    default:
      std::fprintf(stderr, "mousing_around default %d\n", event->type);
  }
}

void ruler_events(Widget w, XtPointer data, XEvent* event, Boolean* cont) { histogram_mousing_around(w, data, event, cont); }

// The bar reports the first column directly. Its range was set by set_plot_columns_bar, so no
// clamp is done here.
void hbar_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmScrollBarCallbackStruct*>(call);
  if (!cbs || cbs->value == view.first_column) return;
  view.first_column = cbs->value;
  view.end_column = cbs->value + view.width;
  histogram_window_state.scroll_offset = cbs->value;
  histogram_window_state.zoom[2] = cbs->value;
  histogram_refresh({.amp_axis = true});
}

// Converts the bar's top-down value to the bottom-up offset, clamped, and refreshes only the
// strips.
void vbar_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmScrollBarCallbackStruct*>(call);
  if (!cbs) return;
  const int offset = std::clamp(vertical_range - slider_size() - cbs->value, 0, vertical_range);
  if (offset == view.vertical_offset) return;
  view.vertical_offset = offset;
  histogram_window_state.zoom[3] = offset;
  histogram_refresh({.strips = true});
}

// ---- popup menu ----

bool set_now(XtPointer call) {
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  return cbs == nullptr || cbs->set;
}

void menu_states() {
  for (int k = 0; k < 24; ++k) {
    if (!view.decay_toggles[k]) continue;
    // Each decay toggle is checked when its duration is the current decay, and greyed out from
    // index decay_entries_allowed on. The False argument keeps the callbacks from firing.
    XmToggleButtonSetState(view.decay_toggles[k], duration_table[k] == histogram_window_state.histogram_decay, False);
    XtSetSensitive(view.decay_toggles[k], k < histogram_state.decay_entries_allowed);
  }
  for (int i = 0; i < 9; ++i)
    if (view.bin_toggles[i])
      XmToggleButtonSetState(view.bin_toggles[i], histogram_window_state.bin_shift == 8 - i, False);
  for (int i = 0; i < amp_zoom_count; ++i)
    if (view.zoom_toggles[i]) XmToggleButtonSetState(view.zoom_toggles[i], amp_zooms[i] == view.amp_zoom, False);
  if (view.paste_item) XtSetSensitive(view.paste_item, paused != 0);
  if (view.ruler_toggle) XmToggleButtonSetState(view.ruler_toggle, view.rulers.shown ? True : False, False);
}

void paste_cb(Widget, XtPointer, XtPointer) { paste(); }
void clear_cb(Widget, XtPointer, XtPointer) { histogram_clear(); }
void decay_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  histogram_window_state.histogram_decay = data_int(data);
  histogram_update_decay(0, 0);
}
void ruler_cb(Widget, XtPointer, XtPointer call) { request_rulers(set_now(call) ? 1 : 0); }
void channel_cb(Widget, XtPointer data, XtPointer call) {
  const int m = data_int(data);
  histogram_channels[m].enabled = set_now(call) ? 1 : 0;
  if (histogram_channels[m].enabled) {
    // enabled is tested again afterwards, so the counts are cleared only when the channel is still
    // enabled after allocation and refresh.
    histogram_alloc();  // a buffer that failed before is asked for again
    histogram_refresh({.layout = true, .refit = true, .strips = true});
    if (histogram_channels[m].enabled) histogram_clear();
  } else {
    histogram_refresh({.layout = true, .refit = true, .strips = true});
  }
}
void bins_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  // data is the log2 bin count, 8..16, as stored by build_menu.
  histogram_set_bins(data_int(data), 0);
  histogram_refresh({.layout = true, .refit = true, .title = true, .amp_axis = true});
}
// Non-null data means zoom in, which asks for more bins.
void bins_step_cb(Widget, XtPointer data, XtPointer) { set_bins_step(data != nullptr); }
void zoom_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) set_amp_zoom(data_int(data));
}
void zoom_step_cb(Widget, XtPointer data, XtPointer) { set_amp_zoom(step_zoom(data != nullptr)); }
void close_menu_cb(Widget, XtPointer, XtPointer) { close_histogram_window(); }

void build_menu(Widget parent) {
  using enum entry_kind;
  Widget menu = create_popup_menu(parent);
  view.paste_item = menu_pb_accel("Paste", menu, paste_cb, nullptr, push_button, "Button2");
  menu_pb_accel("Clear", menu, clear_cb, nullptr, push_button, "Delete");
  Widget decay = create_cascade_menu("decay", menu, 1);
  for (int k = 0; k < 24; ++k) {
    const int d = duration_table[k];
    // A separator goes before each of the listed duration values.
    if (d == -25 || d == 1 || d == 60 || d == 3600) add_separator(decay);
    view.decay_toggles[k] = menu_pb_duration(decay, decay_cb, d, one_of_many, 1);
  }
  view.ruler_toggle = menu_pb_accel("ruler", menu, ruler_cb, nullptr, n_of_many, accelerator_label("R"));
  Widget channel = create_cascade_menu("channel", menu, 0);
  for (int m = 0; m < histogram_mapping_count && m < input_mapping_max; ++m) {
    if (m > 0 && m % 3 == 0) add_separator(channel);
    char label[8];
    // The label is the group letter and the position within three. Mapping 4 in group 1 gives B2,
    // and a separator follows every third mapping.
    std::snprintf(label, sizeof label, "%c%d", 'A' + group_of(m), m % 3 + 1);
    Widget t = menu_pb(label, channel, channel_cb, int_data(m), n_of_many);
    if (t) XmToggleButtonSetState(t, histogram_channels[m].enabled ? True : False, False);
  }
  Widget bins_menu = create_cascade_menu("# bins", menu, 1);
  menu_pb_accel("zoom in", bins_menu, bins_step_cb, int_data(1), push_button, accelerator_label("Left"));
  menu_pb_accel("zoom out", bins_menu, bins_step_cb, nullptr, push_button, accelerator_label("Right"));
  add_separator(bins_menu);
  for (int i = 0; i < 9; ++i) {
    char label[8];
    // Labels run from 256 to 65536, and each toggle carries its log2, 8 + i.
    std::snprintf(label, sizeof label, "%d", 256 << i);
    view.bin_toggles[i] = menu_pb(label, bins_menu, bins_cb, int_data(8 + i), one_of_many);
  }
  Widget amp = create_cascade_menu("amp scaling", menu, 1);
  menu_pb_accel("zoom in", amp, zoom_step_cb, int_data(1), push_button, accelerator_label("Up"));
  menu_pb_accel("zoom out", amp, zoom_step_cb, nullptr, push_button, accelerator_label("Down"));
  add_separator(amp);
  for (int i = 0; i < amp_zoom_count; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%dX", amp_zooms[i]);
    view.zoom_toggles[i] = menu_pb(label, amp, zoom_cb, int_data(amp_zooms[i]), one_of_many);
  }
  menu_pb_accel("Close", menu, close_menu_cb, nullptr, push_button, accelerator_label("W"));
  // Syncs the freshly built toggles with the current state.
  menu_states();
}

// The window shows what the model asked for: the decay menu's states, the
// refresh with its parts, the new counts.
void refresh_histogram_view(view_states changed) {
  // The request is copied and zeroed before it is acted on, so requests raised during this refresh
  // are kept for the next call.
  const histogram_view_request_record r = histogram_view_request;
  histogram_view_request = {};
  if (r.menus) menu_states();
  // Other channels or mappings (another file, a routing): the strips, their
  // channels and colours are laid out for the mappings there are now.
  if ((changed & bits(view_state::input_config)) && histogram_window_state.shown) {
    histogram_alloc();
    histogram_refresh({.layout = true, .refit = true, .title = true, .strips = true});
  }
  if (r.update)
    histogram_refresh({.layout = r.layout != 0, .refit = r.refit != 0, .title = r.title != 0, .clear = r.clear != 0,
                       .amp_axis = r.amp_axis != 0, .strips = r.strips != 0});
  if (r.draw) histogram_draw();
}

}  // namespace

// Restores the persisted view with checks. A bin shift outside 0..8 becomes 7 (512 bins), an amp
// zoom not in the table becomes 1, negative offsets become 0, and an invalid size becomes 512×256.
Widget build_histogram_window(Widget shell) {
  histogram_window_record& s = histogram_window_state;
  const int shift = s.zoom[0] >= 0 && s.zoom[0] <= 8 ? s.zoom[0] : 7;
  view.amp_zoom = 1;
  for (int z : amp_zooms)
    if (s.zoom[1] == z) view.amp_zoom = z;
  view.first_column = s.zoom[2] > 0 ? s.zoom[2] : 0;
  view.vertical_offset = s.zoom[3] > 0 ? std::min(s.zoom[3], vertical_range) : 0;
  view.width = s.placement.width > 0 && s.placement.width <= size_limit ? s.placement.width : 512;
  view.height = s.placement.height > 0 && s.placement.height <= size_limit ? s.placement.height : 256;
  s.shown = 1;
  s.redraw_all = 1;
  // Buffers and bin count are set before layout, which reads bins().
  histogram_alloc();
  histogram_set_bins(16 - shift, 0);
  view.shell = shell;
  register_view({"histogram", view_state::histogram_data | view_state::input_config, refresh_histogram_view});
  create_scrolled_plot(view.plot, view.shell, view.width, view.height, "h_horizontal_scroll_bar",
                       "h_vertical_scroll_bar", vertical_range, false);
  view.ruler_context.owner = &view;
  ruler_pair_create(view.rulers, view.plot.form, view.plot.area, ruler_events, view.width, view.height, 1);
  view.rulers.horizontal.context = &view.ruler_context;
  view.rulers.vertical.context = &view.ruler_context;
  layout();
  // Always returns nullptr; the window's widgets hang off the shell given.
  return nullptr;
}

// Height of the horizontal bar while shown, otherwise 0.
int histogram_scroll_bar_height() { return view.plot.hbar_shown ? bar_thickness : 0; }

// Event handlers and the popup menu are added only once the area is realized.
void histogram_window_realized(Widget) {
  ruler_pair_add_callbacks(view.rulers);
  add_plot_event_timers(view.plot, draw_exposed, refit, false);
  XtAddEventHandler(view.plot.area, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask, False,
                    histogram_mousing_around, nullptr);
  XtAddEventHandler(view.shell, KeyPressMask, False, histogram_key, nullptr);
  add_plot_bar_handlers(view.plot, hbar_cb, vbar_cb, histogram_mousing_around);
  build_menu(view.plot.area);
}

// Marks the window shown, allocates buffers, updates decay, then refreshes every part.
void histogram_window_opened(window_opening) {
  histogram_window_state.shown = 1;
  histogram_alloc();
  histogram_update_decay(1, 1);
  histogram_refresh({.layout = true, .refit = true, .title = true, .amp_axis = true, .strips = true});
}

void open_histogram_window(Widget w, XtPointer, XtPointer) { open_window_entry(window_histogram, w, nullptr); }

// Draws 17 mirrored pairs of bars of a bell shape down to a baseline at row 40. At i = 16, x is 0
// and h = rint(27.5) = 28; at i = 0, h rounds to 0 and is skipped.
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

// Paste sensitivity is part of menu_states, which syncs every toggle as well.
void histogram_paste_sensitivity() { menu_states(); }
