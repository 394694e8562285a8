/*
 * Arranges the spectro window on the X side. It splits the drawing width among up to three channel
 * groups and moves their columns inside the history pixmap. It also manages the Hz zoom factor and
 * its scroll bar, the ruler and display toggles, and the redraws after exposes and resizes. Expose
 * and resize callbacks only arm coalescing timers kept in spectro_layout; the timer callbacks run
 * spectro_refresh or apply_spectro_resize, and run_pending_spectro_redraws forces whichever is
 * pending. spectro_refresh is the common redraw path: it flushes lines, relays out on request,
 * clears and shows the disabled notice when nothing can be drawn, then redraws the spectrogram,
 * panel and separators in that order. The cursor readout keeps its last position and group in
 * spectro_layout, so the text is rebuilt only on a move.
 */
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/hz_zoom.h"
#include "views/spectrogram/scroll_bars.h"
#include "views/spectrogram/spectrum_panel.h"

#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analysis/measurements.h"
#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "core/controls.h"
#include "core/pixmaps.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "core/views.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/history_rows.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/transport.h"
#include "views/spectrogram/selection.h"
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_rulers.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/stats.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/sample_fetch.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "views/common/self_resize.h"
#include "core/debug.h"

spectro_layout_state spectro_layout;

// ---- pure arithmetic ----

int split_panel_length(int length, const int active[3], int bins, int widths[3], int starts[3]) {
  // n counts the active groups still to place; it drops by one as each takes its share.
  int n = 0;
  for (int g = 0; g < 3; ++g) n += active[g] ? 1 : 0;
  int remaining = length, widest = 0, start = 0;
  for (int g = 0; g < 3; ++g) {
    widths[g] = 0;
    starts[g] = 0;
    if (!active[g] || n <= 0) continue;
    // Each active group takes an equal share of what is left after the 2-pixel gaps still needed,
    // capped at the bin count. For example, 1540 pixels over 3 groups of 1024 bins give 512, 512
    // and 512 at starts 0, 514 and 1028.
    int w = (remaining - n + 1) / n;
    w = std::clamp(w, 0, std::max(bins, 0));
    widths[g] = w;
    starts[g] = start;
    start += w + 2;
    remaining -= w + 2;
    --n;
    widest = std::max(widest, w);
  }
  return widest;
}

int hz_factor_fits(int factor, int bins, int widest) {
  // A factor fits while the zoomed columns (bins / factor) still fill the widest group; with 1024
  // bins and widest 512, factor 2 fits and 4 does not.
  return factor <= 1 || static_cast<long long>(factor) * widest <= bins ? 1 : 0;
}

int next_hz_factor(int current, int direction, int bins, int widest) {
  const int f = std::clamp(current, 1, 64);
  // Zooming out halves the factor, never below 1.
  if (direction < 0) return std::max(f / 2, 1);
  // A step that does not fit is refused, never turned into some other factor.
  const int next = std::min(f * 2, 64);
  return hz_factor_fits(next, bins, widest) ? next : f;
}

int hz_offset_after_factor(int offset, int old_factor, int new_factor) {
  if (new_factor < 1) return offset;
  // The scrolled column count is rescaled so the first shown bin stays about the same; offset 100
  // going from factor 2 to 4 gives 50. The product is taken in long long.
  return static_cast<int>(static_cast<long long>(offset) * old_factor / new_factor);
}

int largest_fitting_hz_factor(int bins, int widest) {
  int best = 1;
  // Keeps the largest power of two up to 64 that still fits.
  for (int f = 2; f <= 64; f *= 2)
    if (hz_factor_fits(f, bins, widest)) best = f;
  return best;
}

int frequency_layout_shift(int extent, int widest, int offset, int bar_shown, int saved_offset) {
  int shift = 0;
  // An offset leaving fewer than widest columns visible shifts by the overshoot. For example,
  // extent 1024, widest 512 and offset 600 give 88.
  if (extent - widest < offset) shift = offset - (extent - widest);
  // Without a scroll bar a zoomable extent shifts back by the saved offset, limited to the columns
  // that fit; this replaces the shift above.
  if (widest < extent && !bar_shown) shift = -std::min(saved_offset, extent - widest);
  return shift;
}

// ---- geometry of the drawing area ----

namespace {

Display* dpy() { return the_display; }

int hz_factor() { return std::clamp(spectro.hz_scale, 1, 64); }

}  // namespace

void set_hz_scroll_offset_value(int columns) {
  // Columns are stored as the first bin at the current factor; the view is marked changed only
  // when that bin moves.
  const int first = std::max(columns, 0) * hz_factor();
  if (first == spectro.first_bin) return;
  spectro.first_bin = first;
  mark_changed(view_state::hz_scroll);
}

int spectro_rows_above_panel() {
  if (!spectro.spectrogram_on) return 0;
  return spectro_geom.spectrogram_rows;
}

int spectro_panel_shown() { return spectro.spectrum_on || spectro.peak_smoothing ? 1 : 0; }
int panel_first_row() { return spectro_geom.spectrum_origin; }
int panel_row_count() { return spectro_panel_shown() ? spectro_geom.panel_rows : 0; }

// Columns the frequency axis has at the current factor.
int frequency_extent() { return geometry.transform_bins / hz_factor(); }
void readout_reset_request() { spectro_layout.readout_reset = 1; }

// A negative rate counts as not yet known and never as below fps.
int display_rate_below(int fps) { return stats_shown.video_fps >= 0 && stats_shown.video_fps < fps ? 1 : 0; }

void redraw_spectro_rulers_and_bar() { mark_changed(view_state::layout); }

// ---- refresh and the notice ----

int spectro_draw_disabled_notice(int force) {
  const bool displays = spectro.spectrum_on || spectro.peak_smoothing || spectro.spectrogram_on;
  bool inputs = tone_input_on != 0;
  for (int i = 0; i < sample_rings.input_channel_count && i < input_channel_max && !inputs; ++i)
    inputs = input_channels[i].enabled != 0;
  // A file being recorded counts as no input.
  if (input_kind == input_kind_file && recording) inputs = false;
  const bool mappings = count_enabled_mappings() > 0;
  // With displays, inputs and mappings all on, nothing is cleared unless forced; a forced call
  // still clears the area.
  if (displays && inputs && mappings) {
    spectro_window.notice_shown = 0;
    if (!force) return 0;
  } else {
    spectro_window.notice_shown = 1;
  }
  // Returns 1 while there is no pixmap or display, so callers skip their drawing.
  if (spectro_window.spectro_drawable == -1 || the_display == nullptr) return 1;
  if (!recording) spectro_selection_off();
  const Drawable to = static_cast<Drawable>(spectro_window.spectro_drawable);
  const int width = spectro_drawing_width();
  const int height = spectro_drawing_height();
  spectro_clear_pixmap(to, width, height);
  // Forced clear with everything enabled: nothing more to draw.
  if (spectro_window.notice_shown == 0) return 1;
  // The notice takes the middle of the area until the spectrum panel is
  // drawn beside it (then the middle of the spectrogram rows).
  int y = height / 2;
  // The baseline stays at least 15 pixels down so the first line of text is not cut off.
  if (y < 15) y = 15;
  draw_spectro_separators();
  // Centred on the first active group (192 pixels of text); a group not laid
  // out yet spans the window.
  int start = 0, group_width = std::min(spectro_full_panel_size(1), width);
  for (const channel_group& g : channel_groups)
    if (g.active && g.width > 0) {
      start = g.window_start;
      group_width = g.width;
      break;
    }
  // Text centred on the group: start 514 and width 512 put a 192-pixel text at x 674.
  int x = (2 * start + group_width - 192) / 2;
  if (x < 0) x = 0;
  GC gc = program_colors.foreground_gc;
  if (gc == nullptr) return 1;
  auto draw = [&](const char* text) {
    XDrawImageString(the_display, to, gc, x, y, text, static_cast<int>(std::strlen(text)));
  };
  // Up to two lines, 15 pixels apart; input problems are reported before mapping problems.
  if (!displays) {
    draw("all spectro displays disabled");
    y += 15;
  }
  if (!inputs)
    draw("all input devices disabled");
  else if (!mappings)
    draw("all input mappings disabled");
  XFlush(the_display);
  return 1;
}

void spectro_refresh(spectro_refresh_parts p) {
  bool panel = p.panel;
  // Pending lines are finished before redrawing, so none land on the new picture afterwards.
  wait_and_flush_lines();
  display_pacing.lines_pending = 0;
  // The readout and the time caches are reset so the next drawing redoes them instead of skipping
  // an unchanged position.
  spectro_layout.readout_reset = 1;
  spectro_time.last_offset = -1;
  spectro_time.last_panel_position = -1;
  if (p.peak_reset && spectro.peak_smoothing) reset_peak_hold();
  if (p.relayout) {
    layout_spectro_panels(1, 1);
    update_display_scales();
    // Root window mode stops after the relayout and the scale update: no scroll bar, panes or
    // scratch pixmaps.
    if (root_window_mode) return;
    update_time_scrollbar(1, -1);
    if (spectro_window.vertical_scroll_bar != nullptr) attach_spectro_panels();
    ensure_scratch_pixmaps();
  }
  if (spectro_draw_disabled_notice(0)) return;
  if (p.relayout || p.lines) {
    spectro_time.full_redraw = 1;
    if (!recording) {
      // The picture is drawn anew: the band and line go on after it.
      spectro_selection_off();
      // Playing refreshes at the current place. A relayout scrolls to the stored offset, keeping
      // the cursor's sample when asked. A plain line redraw refreshes without the band.
      if (playing)
        manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram,
                                 scroll_reason::refresh);
      else if (p.relayout)
        manage_scrolling_display(spectro_scroll_offset(), scroll_axis::spectrogram,
                                 p.keep_cursor ? scroll_reason::keep_cursor : scroll_reason::scroll_to);
      else
        manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram,
                                 scroll_reason::refresh_no_band);
      spectro_selection_on();
    } else {
      // While recording the spectrogram is redrawn at the current offset and the panel is always
      // drawn after it.
      refresh_spectrogram(spectro_scroll_offset());
      panel = true;
    }
  }
  // Outside recording the panel is drawn here only on panel-only refreshes; after a spectrogram
  // redraw it is left to that path.
  if (panel && (recording || !(p.relayout || p.lines))) {
    if (spectro_panel_shown())
      draw_spectrum_panel(spectro_mouse.overlay_active);
    else
      measure_at_cursor();
  }
  if (p.separators) draw_spectro_separators();
}

// ---- visibility, expose and resize ----

void spectro_visibility_cb(Widget, XtPointer, XEvent* event, Boolean*) {
  const int draw = visibility_cb(event, &spectro_window.visible, &spectro_window.unmapped);
  // Only a visible, mapped window is redrawn, all parts at once.
  if (draw && !spectro_window.unmapped) spectro_refresh({.separators = true, .lines = true, .panel = true});
}

void spectro_expose_timer_cb(XtPointer, XtIntervalId*) {
  spectro_layout.expose_timer = 0;
  spectro_refresh({.separators = true, .lines = true, .panel = true});
}

void spectro_expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last expose of a series counts; the refresh redraws everything.
  if (cb != nullptr && cb->event != nullptr && cb->event->type == Expose && cb->event->xexpose.count > 0) return;
  // One pending timer at a time: further exposes within resize_coalesce_ms merge into the refresh
  // already scheduled.
  if (spectro_layout.expose_timer != 0 || app_context == nullptr) return;
  spectro_layout.expose_timer = XtAppAddTimeOut(app_context, resize_coalesce_ms, spectro_expose_timer_cb, nullptr);
}

namespace {
void resize_timer_cb(XtPointer, XtIntervalId*) {
  spectro_layout.resize_timer = 0;
  apply_spectro_resize();
}

void schedule_spectro_resize() {
  // Resizes the program makes itself (self_resize set) schedule nothing.
  if (self_resize) return;
  if (spectro_layout.resize_timer == 0 && app_context != nullptr)
    spectro_layout.resize_timer = XtAppAddTimeOut(app_context, resize_coalesce_ms, resize_timer_cb, nullptr);
}
}  // namespace

void remove_expose_timer() {
  if (spectro_layout.expose_timer != 0) XtRemoveTimeOut(spectro_layout.expose_timer);
  spectro_layout.expose_timer = 0;
}

void remove_resize_timer() {
  if (spectro_layout.resize_timer != 0) XtRemoveTimeOut(spectro_layout.resize_timer);
  spectro_layout.resize_timer = 0;
}

void run_pending_spectro_redraws() {
  // A pending resize runs first; it refreshes everything and removes any expose timer itself.
  if (spectro_layout.resize_timer != 0) spectro_resize_now();
  if (spectro_layout.expose_timer != 0) {
    remove_expose_timer();
    spectro_refresh({.separators = true, .lines = true, .panel = true});
  }
}

void spectro_resize_cb(Widget, XtPointer, XtPointer) { schedule_spectro_resize(); }

void spectro_resize_now() {
  if (self_resize) return;
  remove_resize_timer();
  // The resize timer is removed first, so the same resize is not applied twice.
  apply_spectro_resize();
}

void spectro_measure_window() {
  if (spectro_window.drawing_area == nullptr) return;
  Dimension width = 0, height = 0;
  XtVaGetValues(spectro_window.drawing_area, XmNwidth, &width, XmNheight, &height, nullptr);
  // Both sides are capped at spectro_size_cap, as in apply_spectro_resize.
  const int w = std::min<int>(width, spectro_size_cap), h = std::min<int>(height, spectro_size_cap);
  spectro_window.width = w;
  spectro_window.height = h;
  spectro_window.size_measured = true;
  tell_spectro_area_size();
}

void tell_spectro_area_size() {
  // Told once per size taken, for whoever waits on the settled layout.
  spectro_layout_state& r = spectro_layout;
  const int w = spectro_window.width, h = spectro_window.height;
  // Only a size differing from the last one told is printed, and only in debug mode.
  if (spectro_debug() && (w != r.told_width || h != r.told_height)) {
    r.told_width = w;
    r.told_height = h;
    std::fprintf(stderr, "spectro area %dx%d\n", w, h);
  }
}

void apply_spectro_resize() {
  // The timer id is cleared here too, since this also runs when called directly.
  spectro_layout.resize_timer = 0;
  if (spectro_window.drawing_area == nullptr) return;
  Dimension dw = 0, dh = 0;
  XtVaGetValues(spectro_window.drawing_area, XmNwidth, &dw, XmNheight, &dh, nullptr);
  const int width = std::min<int>(dw, spectro_size_cap), height = std::min<int>(dh, spectro_size_cap);
  if (width <= 0 || height <= 0) return;
  // Zero sizes and an unchanged size are ignored, so repeated configure events do nothing.
  if (width == spectro_window.width && height == spectro_window.height) return;
  const int old_width = spectro_window.width;
  // The user's own resize is the width asked for from now on: wider than
  // asked, or narrower than before and than the panel.
  const int asked = spectro.requested_width;
  // For example, asked 800 and a new width of 900 make 900 the asked width; shrinking below both
  // the old width and one group's full panel also sets it.
  if (old_width > 0 && width != old_width &&
      ((asked > 0 && width > asked) || (width < old_width && width < spectro_full_panel_size(1))))
    spectro.requested_width = width;
  // The selection refers to the old rows and columns, so it is dropped.
  spectro_cancel_selection(1);
  spectro_window.width = width;
  spectro_window.height = height;
  spectro_window.size_measured = true;
  layout_spectro_panels(0, 0);
  // A nonzero shift from laying out the panes means columns moved on the frequency axis and lines
  // must be computed again.
  bool recompute = spectro_layout_panes(1, 1, 1) != 0;
  // The window's size is no move in time: the offset and the position
  // stay (a row of the cursor the new rows still hold keeps its sample).
  spectro_refresh(
      {.separators = true, .lines = true, .panel = true, .relayout = true, .peak_reset = true, .keep_cursor = true});
  // A wider window shows columns for which no lines were computed, so it is recomputed too.
  if (width > old_width) recompute = true;
  // The refresh above already redrew everything a queued expose would redraw.
  remove_expose_timer();
  if (recompute) {
    ++spectro_layout.resize_recomputes;
    redraw_spectrogram({.reset_lines = true});
  } else {
    ++spectro_layout.resize_repacks;
  }
  if (spectro_debug()) {
    // The last size told, whichever line told it: a later measure at an
    // earlier size tells it again.
    spectro_layout.told_width = width;
    spectro_layout.told_height = height;
    std::fprintf(stderr, "spectro resize %dx%d %s\n", width, height, recompute ? "recompute" : "repack");
  }
}

// ---- panes ----

int spectro_layout_panes(int move_pixels, int draw_separators, int layout_channels) {
  // The shared panel_length follows the drawing width before the groups are split over it.
  panel_length = spectro_drawing_width();
  count_active_groups(1, 1);
  int active[3], widths[3], starts[3];
  for (int g = 0; g < 3; ++g) active[g] = channel_groups[g].active;
  const int widest = split_panel_length(panel_length, active, geometry.transform_bins, widths, starts);
  const int extent = frequency_extent();
  const int shift = frequency_layout_shift(extent, widest, hz_scroll_offset(), spectro.hz_scrollbar_shown,
                                           spectro_layout.saved_hz_scroll_offset);
  // Nothing in the pixmap is touched without a display, pixmap, rows and background GC; the group
  // fields are still updated.
  const bool can_draw = dpy() != nullptr && history_pixmap != 0 && history_lines > 0 &&
                        program_colors.background_gc != nullptr;
  const int pixmap_width = std::max(history_line_pixels, 0);
  const int rows = history_lines;
  GC bg = program_colors.background_gc;
  auto copy = [&](int from, int to, int w) {
    if (w <= 0 || from < 0 || to < 0) return;
    // The copy is trimmed so neither source nor destination runs past the pixmap's width.
    w = std::min({w, pixmap_width - from, pixmap_width - to});
    if (w > 0) XCopyArea(dpy(), history_pixmap, history_pixmap, bg, from, 0, static_cast<unsigned>(w), static_cast<unsigned>(rows), to, 0);
  };
  auto clear = [&](int from, int w) {
    from = std::max(from, 0);
    w = std::min(w, pixmap_width - from);
    if (w > 0) XFillRectangle(dpy(), history_pixmap, bg, from, 0, static_cast<unsigned>(w), static_cast<unsigned>(rows));
  };
  // Rows being written in place are finished before the server moves them.
  if (can_draw) history_drawn_by_server(true);
  int last = -1;
  for (int g = 0; g < 3; ++g) {
    channel_group& grp = channel_groups[g];
    if (!grp.active) continue;
    last = g;
    const int s = starts[g];
    // Pending lines are finished before columns move, so none are written at their old place.
    if (can_draw && (shift != 0 || s > 0)) wait_and_flush_lines();
    if (can_draw && move_pixels && (grp.pixmap_start != s || shift != 0) && grp.width > 0) {
      int old_start = grp.pixmap_start;
      // Moving left, or scrolling right on the frequency axis, copies the group's columns down; a
      // negative shift takes the source further right by the shift.
      if (old_start > s || shift < 0) {
        if (shift < 0) old_start += -shift;
        copy(old_start, s, grp.width);
      } else {
        // Moving right copies everything from the group on, then moves the later groups' pixmap
        // starts by the same amount. It clears the vacated strip including its 2-pixel gap, and
        // for the last active group the columns it gains.
        const int dest = s + shift;
        copy(old_start, dest, pixmap_width - dest);
        const int move = dest - old_start;
        for (int h = g + 1; h < 3; ++h) channel_groups[h].pixmap_start += move;
        clear(old_start - 2, move + 2);
        if (is_last_active_group(g)) clear(dest + grp.width - 2, widths[g] - grp.width + 2);
      }
    }
    // The separator is drawn in the gap, 2 pixels left of each group after the first.
    if (can_draw && draw_separators && s >= 2) {
      XDrawLine(dpy(), history_pixmap, program_colors.foreground_gc != nullptr ? program_colors.foreground_gc : bg,
                s - 2, 0, s - 2, rows - 1);
    }
    grp.window_start = s;
    grp.pixmap_start = s;
    grp.width = widths[g];
  }
  for (int g = 0; g < 3; ++g)
    if (!channel_groups[g].active) channel_groups[g].width = 0;
  if (layout_channels) {
    spectro_layout_channels(last);
    // With layout_channels the shift is returned (apply_spectro_resize tests it); otherwise the
    // last active group's index, -1 for none.
    return shift;
  }
  return last;
}

void spectro_layout_channels(int /*last_group*/) {
  // The line builders take each group's columns from channel_groups; the
  // panel's traces get their point templates; the frequency ruler gets a
  // segment per active group.
  set_panel_point_templates();
  update_hz_factor_items();
  refresh_spectro_rulers(0);
  redraw_frequency_ruler();
}

// ---- Hz factor ----

void update_hz_factor_items() {
  auto& items = spectro_popup_items;
  if (items.menu == nullptr) return;
  const int widest = std::max(widest_group_width(), 1);
  const int bins = geometry.transform_bins;
  for (int i = 0; i < hz_factor_count; ++i) {
    // Menu entry i stands for factor 2^i; entries that would not fill the widest group are greyed.
    const int factor = 1 << i;
    if (items.hz_factors[i] != nullptr) XtSetSensitive(items.hz_factors[i], hz_factor_fits(factor, bins, widest) ? True : False);
  }
  const int best = largest_fitting_hz_factor(bins, widest);
  // A factor that no longer fits drops to the largest that does. Setting its toggle with notify
  // runs set_hz_factor; without a toggle the factor is applied directly.
  if (spectro.hz_scale > best) {
    int i = 0;
    while ((1 << i) < best) ++i;
    if (items.hz_factors[i] != nullptr)
      XmToggleButtonGadgetSetState(items.hz_factors[i], True, True);
    else
      apply_hz_factor(best);
    return;
  }
  // The current offset is passed so the bar can save it if it disappears.
  update_hz_scrollbar_need(hz_scroll_offset());
}

void apply_hz_zoom_change(int old_first, int new_first, int old_k, int new_k) {
  // Ticks and rulers first, so the redraw below shows the new factor's axis.
  update_spectro_frequency_ticks();
  refresh_spectro_rulers(1);
  if (spectro.peak_smoothing) reset_peak_hold();
  // Paused, the panel's spectra are not renewed by incoming lines, so the display is refreshed
  // here.
  if (paused) {
    // The panel's spectra are taken again at the new factor.
    spectro_time.last_panel_position = -1;
    manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram,
                             scroll_reason::refresh);
  }
  redraw_spectrogram({.reset_lines = true, .clear_drawn = true});
  // Columns already drawn are rescaled from the old first bin and factor to the new ones.
  zoom_group_columns(old_first, new_first, old_k, new_k);
}

void update_hz_scrollbar_need(int previous) {
  const int widest = widest_group_width();
  // room is the number of columns that do not fit in the widest group; the offset is held within
  // 0..room.
  const int room = frequency_extent() - widest;
  int offset = std::max(std::min(hz_scroll_offset(), room), 0);
  const int was_shown = spectro.hz_scrollbar_shown;
  if (frequency_extent() > widest) {
    if (!spectro.hz_scrollbar_shown) {
      // A bar that appears restores the offset saved when it last disappeared.
      offset = std::max(std::min(room, spectro_layout.saved_hz_scroll_offset), 0);
      spectro.hz_scrollbar_shown = 1;
    }
  } else if (spectro.hz_scrollbar_shown) {
    spectro.hz_scrollbar_shown = 0;
    // A bar that disappears saves the offset the caller had before the change.
    spectro_layout.saved_hz_scroll_offset = previous;
  }
  set_hz_scroll_offset_value(offset);
  if (spectro_popup_items.reduction != nullptr)
    XtSetSensitive(spectro_popup_items.reduction, spectro.hz_scale > 1 ? True : False);
  // The frequency bar's range, slider and page follow the extent.
  update_hz_scrollbar();
  attach_spectro_panels();
  // The bar's rows come off the drawing area. Before the start's first fit
  // the stored size is still the one asked for, and a file loaded at start
  // sizes its history on it before that fit: take the rows the area has.
  if (spectro.hz_scrollbar_shown != was_shown && !spectro_window.size_measured &&
      spectro_window.drawing_area != nullptr && XtIsRealized(spectro_window.drawing_area))
    spectro_measure_window();
}

void apply_hz_factor(int factor) {
  factor = std::clamp(factor, 1, 64);
  // Factors are held to 1..64; the same factor does nothing.
  if (factor == spectro.hz_scale) return;
  // Lines computed at the old factor are shown before the columns change.
  if (spectro.spectrogram_on) flush_live_lines();
  // Overlays are toggled off around the change and back on afterwards, so they are not left drawn
  // at the old columns.
  spectro_toggle_overlays();
  const int old_offset = hz_scroll_offset();
  const int old_factor = hz_factor();
  // The first shown bin is kept about the same: offset 100 going from factor 2 to 4 gives 50.
  const int offset = hz_offset_after_factor(old_offset, old_factor, factor);
  spectro.hz_scale = factor;
  mark_changed(view_state::hz_zoom);
  set_hz_scroll_offset_value(offset);
  // Given the old offset, so it is saved if the scroll bar goes away.
  update_hz_scrollbar_need(old_offset);
  // The drawn columns stand for other frequencies: they are stretched or
  // compressed at once, then computed again.
  apply_hz_zoom_change(old_offset, offset, old_factor, factor);
  spectro_toggle_overlays();
  // The readout is rebuilt, since the same cursor column now names another frequency.
  spectro_layout.readout_reset = 1;
}

void set_hz_factor(Widget, XtPointer factor, XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  // Only the toggle being set applies a factor; the one being unset in the radio group is ignored.
  if (cb != nullptr && !cb->set) return;
  apply_hz_factor(data_int(factor));
}

void step_hz_zoom(KeySym keysym) {
  int direction = 0;
  if (keysym == XK_Left) direction = -1;
  else if (keysym == XK_Right) direction = 1;
  else return;
  // A step that would not fit leaves the factor unchanged, and then nothing happens.
  const int f = next_hz_factor(hz_factor(), direction, geometry.transform_bins, std::max(widest_group_width(), 1));
  if (f == spectro.hz_scale) return;
  auto& items = spectro_popup_items;
  int i = 0;
  while ((1 << i) < f) ++i;
  // The toggle is set with notify, so menu and factor stay in step; without one the factor is
  // applied directly.
  if (i < hz_factor_count && items.hz_factors[i] != nullptr)
    XmToggleButtonGadgetSetState(items.hz_factors[i], True, True);
  else
    apply_hz_factor(f);
}

// ---- display toggles ----

namespace {

void set_rulers_timeout(XtPointer client, XtIntervalId*) {
  forget_shared_timeout();
  // The timeout is released before the change.
  set_spectro_rulers_shown(data_int(client));
}

}  // namespace

void set_spectro_rulers_shown(int shown) {
  if (spectro_rulers.corner.widget == nullptr || app_shell == nullptr) return;
  // No ruler widgets or no shell: nothing to attach. The same state as now: nothing to do.
  if ((shown != 0) == (spectro_rulers.shown != 0)) return;
  const int guard = self_resize;
  // self_resize is raised so the attach and detach resizes schedule no resize timer; it is
  // restored to its old value afterwards.
  self_resize = 1;
  spectro.rulers_shown = shown != 0;
  if (shown) {
    apply_width_limits(time_scrollbar_shown(), 1);
    ruler_pair_attach(spectro_rulers, spectro_window.drawing_area);
  } else {
    ruler_pair_detach(spectro_rulers, spectro_window.drawing_area);
    // Refit with the ruler's border as the old one, so a width that filled the screen still fills
    // it without the ruler.
    refit_window_width(time_scrollbar_shown(), 0, plot_border_thickness(time_scrollbar_shown(), 1));
  }
  self_resize = guard;
  // The menu toggle follows the state without notifying, so it does not call back into this
  // function.
  if (spectro_popup_items.ruler != nullptr) XmToggleButtonSetState(spectro_popup_items.ruler, shown != 0, False);
  // The new drawing area size is taken at once, then the panels and rulers are laid out against
  // it.
  spectro_resize_now();
  layout_spectro_panels(1, 0);
  refresh_spectro_rulers(shown);
  forget_shared_timeout();
}

void ruler_toggle_cb(Widget w, XtPointer, XtPointer) {
  const int set = w != nullptr && XmToggleButtonGetState(w);
  // Deferred through the shared timeout instead of changing widgets inside the toggle's own
  // callback.
  add_shared_timeout(set_rulers_timeout, int_data(set));
}

// The ruler key: the accelerator with r shows or hides the rulers.
void spectro_ruler_key(Widget, XtPointer, XEvent* event, Boolean* continue_dispatch) {
  if (event->type != KeyPress) return;
  const KeySym sym = XLookupKeysym(&event->xkey, 0);
  if (sym != XK_r || classify_modifiers(event->xkey.state) != 2) return;
  // Toggles from the rulers' current state and keeps the key from reaching further handlers.
  set_spectro_rulers_shown(!spectro_rulers.shown);
  *continue_dispatch = False;
}

namespace {
int toggle_set(XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  return cb != nullptr && cb->set ? 1 : 0;
}
}  // namespace

void toggle_grid_lines(Widget, XtPointer, XtPointer call) {
  const int set = toggle_set(call);
  // Unchanged state redraws nothing.
  if (set == spectro.grid_lines) return;
  spectro.grid_lines = set;
  spectro_refresh({.separators = true, .panel = true});
}

void set_spectrum_draw_type(Widget, XtPointer type, XtPointer call) {
  if (!toggle_set(call)) return;
  spectro.spectrum_draw_type = data_int(type);
  spectro_refresh({.separators = true, .panel = true});
}

namespace {
// The panel came or went (rows_changed): the spectrogram's rows changed as by
// a resize of that size, and are refitted as a resize refits them, the
// cursor's position kept.
void refresh_panel_rows(bool rows_changed) {
  // A relayout only when the panel's presence changed; otherwise the rows stay and only the
  // drawing is redone.
  spectro_refresh({.separators = true,
                   .lines = true,
                   .panel = true,
                   .relayout = rows_changed,
                   .peak_reset = true,
                   .keep_cursor = true});
}
}  // namespace

void set_peak_draw_type(Widget, XtPointer type, XtPointer call) {
  if (!toggle_set(call)) return;
  spectro.peak_draw_type = data_int(type);
  spectro_refresh({.separators = true, .panel = true});
}

void toggle_peak_smoothing(Widget, XtPointer, XtPointer call) {
  // Peak hold is reset only when smoothing turns on from off, so repeated set callbacks keep the
  // held peaks.
  if (toggle_set(call)) {
    if (!spectro.peak_smoothing) {
      spectro.peak_smoothing = 1;
      reset_peak_hold();
    }
  } else {
    spectro.peak_smoothing = 0;
    // The panel vanishes only when the spectrum is off too, so only then is its height saved.
    if (!spectro.spectrum_on) store_panel_height();
  }
  // The spectrogram rows change only when the spectrum is off, since the panel shows for either
  // toggle.
  refresh_panel_rows(!spectro.spectrum_on);
}

void toggle_spectrum_display(Widget, XtPointer, XtPointer call) {
  spectro.spectrum_on = toggle_set(call);
  // The panel's height is saved only when neither the spectrum nor peak smoothing keeps it.
  if (!spectro.spectrum_on && !spectro.peak_smoothing) store_panel_height();
  refresh_panel_rows(!spectro.peak_smoothing);
}

void store_panel_height() {
  // The panel's last height (a divider drag's among them) comes back with it.
  const spectro_geometry_state& g = spectro_geom;
  // Saved only while the spectrogram shares the area with a panel of more than one row, inclusive
  // of both ends.
  if (spectro.spectrogram_on && g.panel_bottom > g.spectrum_origin)
    spectro.panel_height = g.panel_bottom - g.spectrum_origin + 1;
}

void toggle_spectrogram_display(Widget, XtPointer, XtPointer call) {
  spectro.spectrogram_on = toggle_set(call);
  // The spectrogram's presence always changes the rows, so it is a full relayout with peaks reset.
  spectro_refresh({.separators = true, .lines = true, .panel = true, .relayout = true, .peak_reset = true});
}

void clear_peak_hold() {
  // The selection is dropped before the peaks restart.
  spectro_cancel_selection(1);
  spectro_refresh({.separators = true, .panel = true, .peak_reset = true});
}

void clear_peak_smoothing(Widget, XtPointer, XtPointer) { clear_peak_hold(); }

// ---- cursor readout ----

void spectro_draw_cursor_readout(Drawable drawable, int base_row, int draw) {
  spectro_layout_state& r = spectro_layout;
  if (r.readout_reset) {
    r.readout_reset = 0;
    // -1 never matches a cursor position, so the text is rebuilt on the next call.
    r.readout_x = r.readout_y = -1;
  }
  const int cx = spectro_time.cursor_x, cy = spectro_time.cursor_y;
  int group = -1;
  // The cursor's group is the last active one starting at or left of it.
  for (int g = 0; g < 3; ++g)
    if (channel_groups[g].active && channel_groups[g].window_start <= cx) group = g;
  if (group < 0) return;
  if (group != r.readout_group) {
    // Another group: its panel first, the text with the next move.
    r.readout_group = group;
    r.readout_x = r.readout_y = -1;
    return;
  }
  // An unmoved cursor keeps the text already built.
  if (cx == r.readout_x && cy == r.readout_y) return;
  r.readout_x = cx;
  r.readout_y = cy;
  const channel_group& g = channel_groups[group];
  // The column under the pointer is the one whose bin the picture shows.
  const int column = cx - g.window_start;
  // Within the spectrogram rows the readout gives the time, with the row turned into its distance
  // above the divider. Elsewhere it gives the panel's level.
  if (spectro_geom.panel_below && cy <= spectro_geom.spectrogram_rows)
    format_cursor_readout(column, spectro_geom.spectrogram_rows - cy, 1, r.readout_text);
  else
    format_cursor_readout(column, cy, 0, r.readout_text);
  // The text sits in the spectrum panel: nothing is drawn while no panel is
  // drawn under it.
  if (draw && r.panel_drawn && spectro_geom.panel_rows >= 20 && drawable != 0 && dpy() != nullptr &&
      program_colors.ui_label_gc != nullptr) {
    // The text ends near the group's right edge (153 pixels in), held inside the drawing width and
    // not left of 0.
    const int x = std::min(g.window_start + g.width - 153, spectro_drawing_width());
    // The baseline is 15 below the divider with the panel under the spectrogram, otherwise 14 from
    // the top.
    const int y = spectro_geom.panel_below ? base_row + 15 : 14;
    XDrawImageString(dpy(), drawable, program_colors.ui_label_gc, std::max(x, 0), y, r.readout_text,
                     static_cast<int>(std::strlen(r.readout_text)));
  }
  measure_set_mouse_bin((column + hz_scroll_offset()) * hz_factor(), hz_factor(), geometry.transform_bins, 0);
  // Recomputed without drawing: the next drawing at this place still draws it.
  if (!draw) r.readout_x = r.readout_y = -1;
}

void spectro_cursor_readout(int draw) {
  // 0 stands for no drawable; the base row is the divider, so the text sits just inside the panel.
  spectro_draw_cursor_readout(static_cast<Drawable>(spectro_window.spectro_drawable > 0 ? spectro_window.spectro_drawable : 0),
                              spectro_geom.spectrogram_rows, draw);
}
