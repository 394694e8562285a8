/*
 * Draws the spectrogram's pointer overlays in XOR: a cross-hair (mode 1), a frequency/level band
 * (mode 2), harmonic marks (mode 3) and periodicity bars (mode 4), each repeated in every active
 * channel group, plus the readout tags that go with them. Line overlays are gathered into one
 * shared segment buffer and sent in a single XDrawSegments call, and bands are filled as
 * rectangles. Because every drawing uses XOR, drawing the same overlay a second time takes it
 * away, so spectro_overlay and the redraw functions both show and erase. To redraw after repainted
 * rows, all four XOR GCs are clipped to those rows first. For an off-screen panel, the drawing
 * target is switched to a pixmap whose rows are shifted by the panel's origin.
 */
#include "views/spectrogram/overlays.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/average.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "views/common/readout_tags.h"
#include "views/spectrogram/spectro_time.h"
#include "views/common/zoom_factors.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "engine/selection_slots.h"
#include "views/common/window_links.h"
#include "core/rates.h"
#include "core/run_mode.h"

namespace {

// Capacity of the static column and row buffers filled by harmonic_mark_columns and
// periodicity_rows.
constexpr int max_marks = 512;
constexpr int max_segments = 3 * max_marks + 8;
// Shared by vertical_at, horizontal_at and send. Callers fill it from index 0 and pass the count
// on; segments past max_segments are dropped rather than written.
XSegment segments[max_segments];

// Where the overlay goes: the window, or while the panel is drawn off-screen
// the scratch pixmap, whose row 0 is the panel's first row (shift).
struct overlay_target_state {
  // 0 means draw into the spectrogram window itself.
  Drawable pixmap = 0;
  // Subtracted from every y, so with the panel's origin at 200 a segment at row 250 lands on
  // pixmap row 50.
  int shift = 0;
};
// Set only for the length of draw_overlay_panel_part's spectro_overlay call, then reset, so other
// drawing goes to the window.
overlay_target_state overlay_target;

// Returns 0 when neither a pixmap nor a positive window handle exists, and every drawing helper
// then draws nothing.
Drawable window() {
  if (overlay_target.pixmap != 0) return overlay_target.pixmap;
  return spectro_window.spectro_drawable > 0 ? static_cast<Drawable>(spectro_window.spectro_drawable) : 0;
}

// XSegment and XRectangle hold shorts, so out-of-range values are clamped instead of wrapping;
// 40000 becomes 32767.
short s16(long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); }

// The panel part of an overlay is drawn only when this holds.
bool panel_up() { return spectro.spectrum_on || spectro.peak_smoothing; }

// Draws the first n buffered segments with the band GC. The shift is applied in place, which is
// harmless because the buffer is refilled before each send.
void send(int n) {
  GC gc = program_colors.xor_band_gc;
  if (n <= 0 || gc == nullptr || window() == 0 || the_display == nullptr) return;
  if (overlay_target.shift != 0)
    for (int i = 0; i < n; ++i) {
      segments[i].y1 = s16(segments[i].y1 - overlay_target.shift);
      segments[i].y2 = s16(segments[i].y2 - overlay_target.shift);
    }
  XDrawSegments(the_display, window(), gc, segments, n);
}

// Non-positive sizes draw nothing, so a band of zero width or height leaves the window unchanged.
void fill(GC gc, int x, int y, int w, int h) {
  if (gc == nullptr || w <= 0 || h <= 0 || window() == 0) return;
  XFillRectangle(the_display, window(), gc, x, y - overlay_target.shift, static_cast<unsigned>(w),
                 static_cast<unsigned>(h));
}

// Vertical segments at group start + column in every active group wider
// than the column: rows top..bottom (unless top is no_rows) and the panel.
int vertical_at(int n, int column, int top, int bottom, bool panel) {
  for (const channel_group& g : channel_groups) {
    // Skipping a group when two more segments would overflow keeps a group's spectrogram and panel
    // segments together. A column beyond a narrower group marks only the wider groups.
    if (!g.active || g.width <= column || n + 2 > max_segments) continue;
    const short x = s16(g.window_start + column);
    if (top != no_rows) segments[n++] = {x, s16(top), x, s16(bottom)};
    // Runs from the panel's first row to its last row, panel_bottom - 1, inclusive.
    if (panel) segments[n++] = {x, s16(spectro_geom.spectrum_origin), x, s16(spectro_geom.panel_bottom - 1)};
  }
  return n;
}

// Adds one segment per active, non-empty group, spanning that group's full width at the given
// window row.
int horizontal_at(int n, int row) {
  for (const channel_group& g : channel_groups) {
    if (!g.active || g.width <= 0 || n >= max_segments) continue;
    segments[n++] = {s16(g.window_start), s16(row), s16(g.window_start + g.width - 1), s16(row)};
  }
  return n;
}

// Tags are set up lazily, on first use after the window exists, and only once.
bool tags_ready = false;

void init_tags() {
  if (tags_ready || window() == 0) return;
  // The frequency and level tags use the tint GC when there is one, otherwise the full GC used by
  // the period tag.
  GC tint = program_colors.xor_tint_gc != nullptr ? program_colors.xor_tint_gc : program_colors.xor_full_gc;
  init_readout_tag(spectro_period_tag, window(), program_colors.xor_full_gc);
  init_readout_tag(spectro_frequency_tag, window(), tint);
  init_readout_tag(spectro_level_tag, window(), tint);
  tags_ready = true;
}

}  // namespace

// Gets mark columns relative to the origin o: each absolute position k becomes rint(k - o), kept
// only in 0..32767 and within capacity. For f of 9 or more it marks the multiples f, 2f, … below o
// + width, then the fractions f/2, f/3, …. Below 9 it marks f alone. Example with f=100, o=0,
// width=350: the multiples give 100, 200, 300 and the fractions give 50, 33, 25, 20, stopping
// because 20 lies within 6 of 25. The result is 7 columns. A non-finite f gives none.
int harmonic_mark_columns(double f, int o, int width, int offset_zero, int* columns, int capacity) {
  int n = 0;
  auto mark = [&](double k) {
    const double c = std::rint(k - o);
    if (c >= 0 && c < 32768 && n < capacity) columns[n++] = static_cast<int>(c);
  };
  // Fractions until one lies within 6 columns of the one before (marked).
  auto fractions = [&](double base) {
    double previous = base;
    for (int d = 2; d < 1000 && n < capacity; ++d) {
      const double v = base / d;
      mark(v);
      if (std::fabs(previous - v) < 6) break;
      previous = v;
    }
  };
  if (!std::isfinite(f)) return 0;
  // With a frequency offset the scale holds negative frequencies, so the marks are mirrored:
  // multiples of -|f| down to o and their fractions, and then the positive side uses |f|.
  if (!offset_zero) {
    const double g = std::fabs(f);
    if (g >= 9) {
      for (double k = -g; k >= o && n < capacity; k -= g) mark(k);
      fractions(-g);
    } else if (g > 0) {
      mark(-g);
    }
    f = g;
  }
  if (f >= 9) {
    for (double k = f; k < o + width && n < capacity; k += f) mark(k);
    fractions(f);
  } else {
    mark(f);
  }
  return n;
}

// Marks repeats of the period between anchor row a and pointer row q: p = |a - q| must be at least
// 9 rows and finite (the first test also rejects NaN). Example with a=100, q=130.4: p=30.4, giving
// rows 70, 39, 9 below the smaller row and 161, 191, … above the larger, up to rows - 1.
int periodicity_rows(double q, int a, int rows, int* out, int capacity) {
  const double p = std::fabs(a - q);
  int n = 0;
  if (!(p >= 9) || !std::isfinite(p)) return 0;
  const double m = std::min<double>(a, q), big = std::max<double>(a, q);
  for (double r = std::rint(m - p), k = 1; r >= 0 && n < capacity; ++k, r = std::rint(m - k * p)) out[n++] = static_cast<int>(r);
  for (double r = std::rint(big + p), k = 1; r < rows && n < capacity; ++k, r = std::rint(big + k * p))
    out[n++] = static_cast<int>(r);
  return n;
}

// Finds the active group whose span, widened by one column on each side, holds x. When spans
// overlap the later group wins because the loop does not stop. Returns x as an offset from that
// group's start, clamped at 0, with first and last set to the group's bounds. Example: start 300,
// width 256 gives 310 → 10, 299 → 0, first 300, last 556. Outside every group the whole panel is
// used.
int cursor_group_offset(int x, int* first, int* last) {
  int found = -1;
  for (int g = 0; g < 3; ++g) {
    const channel_group& c = channel_groups[g];
    if (c.active && x >= c.window_start - 1 && x <= c.window_start + c.width) found = g;
  }
  if (found < 0) {
    *first = 0;
    *last = panel_length;
    return std::max(x, 0);
  }
  const channel_group& c = channel_groups[found];
  *first = c.window_start;
  *last = c.window_start + c.width;
  return std::max(x - c.window_start, 0);
}

namespace {

// The pointer's row line goes over the part of the window that holds the
// row: the spectrogram when drawn there (or nothing else is asked), the panel
// when its part is drawn.
int row_line_at(int n, int row, bool spectrogram, bool panel_part) {
  // A row inside the spectrogram gets its line when the spectrogram part is drawn or the panel
  // part is not. A row in the panel gets its line only when the panel part is drawn.
  const bool above = spectro.spectrogram_on && row < spectro_geom.spectrogram_rows;
  if ((above && (spectrogram || !panel_part)) || (panel_part && (!above || !spectro.spectrogram_on)))
    n = horizontal_at(n, row);
  return n;
}

}  // namespace

int overlay_point_row(int y, int mode) {
  // Rows past the spectrogram are already in the panel. The divider row itself, equal to
  // spectrogram_rows, falls through to the checks below.
  if (!spectro.spectrogram_on || y > spectro_geom.spectrogram_rows) return y;
  // A band lives in the panel; the cross-hair and the harmonic marks reach
  // into the spectrogram only while recording, and never onto the divider.
  if (mode == 2 || !recording || y == spectro_geom.spectrogram_rows || spectro_divider_dragging())
    return spectro_geom.spectrum_origin;
  return y;
}

// Vertical lines at the column in every group and the pointer's row line, sent together. Calling
// it again with the same arguments erases them.
void draw_cursor_lines(int column, int row, int top, int bottom, int panel) {
  const bool spectrogram = top != no_rows && spectro.spectrogram_on;
  const bool panel_part = panel && panel_up();
  int n = vertical_at(0, column, spectrogram ? top : no_rows, bottom, panel_part);
  n = row_line_at(n, row, spectrogram, panel_part);
  send(n);
}

// XOR-fills the band from (col1,row1) to (col2,row2), with columns relative to each group's start.
// The frequency strip covers the band's columns over the spectrogram rows and the panel. The level
// strip covers the band's rows across the group's full width, in the panel only. Calling it twice
// with the same corners clears the band.
void draw_band_cursor(int col1, int row1, int col2, int row2, int top, int bottom, int panel) {
  GC gc = program_colors.xor_dim_gc != nullptr ? program_colors.xor_dim_gc : program_colors.xor_band_gc;
  if (gc == nullptr || window() == 0) return;
  const int c = std::min(col1, col2), w = std::abs(col2 - col1);
  const int r = std::min(row1, row2), h = std::abs(row2 - row1);
  const bool panel_part = panel && panel_up();
  if (!spectro.spectrogram_on) top = no_rows;
  const int panel_top = spectro_geom.spectrum_origin;
  const int panel_rows = spectro_geom.panel_bottom - panel_top;
  for (const channel_group& g : channel_groups) {
    if (!g.active || g.width <= 0) continue;
    const int s = g.window_start, W = g.width;
    // The strip is cut at the group's right edge: with c=10, w=30 and a group 25 wide, only 15
    // columns are filled.
    if (c < W) {
      const int width = std::min(w, W - c);
      if (top != no_rows) fill(gc, s + c, top, width, bottom - top);
      if (panel_part) fill(gc, s + c, panel_top, width, panel_rows);
    }
    // The level strip crosses the frequency strip, whose crossing is filled
    // twice and so stays clear.
    if (panel_part) fill(gc, s, r, W, h);
  }
}

// Gets the absolute column at which mark column 0 stands: the scroll offset, lowered by the
// frequency offset in bins divided by the scale factor. Example: an offset of -50 Hz at 2 bins per
// Hz with scale 1 gives o = first - 100.
int harmonic_mark_origin() {
  const int k = std::max(spectro.hz_scale, 1);
  const int first = hz_scroll_offset();
  return frequency_offset_zero ? first : first - static_cast<int>(std::rint(-frequency_offset * bins_per_hz)) / k;
}

// Adds o and the sub-column fraction to the pointer's column so multiples are taken of the
// absolute position, and harmonic_mark_columns maps them back to group columns. The widest active
// group sets the range, and narrower groups are skipped per column by vertical_at. Returns o for
// the caller.
int draw_harmonic_marks(int column, int row, int top, int bottom, int panel, float fraction) {
  static int columns[max_marks];
  const int o = harmonic_mark_origin();
  if (!spectro.spectrogram_on) top = no_rows;
  const bool panel_part = panel && panel_up();
  int widest = 0;
  for (const channel_group& g : channel_groups)
    if (g.active) widest = std::max(widest, g.width);
  const int count =
      harmonic_mark_columns(column + o + fraction, o, widest, frequency_offset_zero, columns, max_marks);
  int n = 0;
  for (int i = 0; i < count; ++i) n = vertical_at(n, columns[i], top, bottom, panel_part);
  n = row_line_at(n, row, top != no_rows, panel_part);
  send(n);
  return o;
}

// Horizontal bars at the pointer row (rounded q), at the anchor row when it differs, and at
// periodicity_rows' repeats. All of them are limited to top..bottom and drawn only with the
// spectrogram part. The pointer row is left out while paused without a locked selection. A column
// of -1 means no vertical line.
void draw_time_cursor(int column, int first_row, int second_row, float fraction, int top, int bottom, int panel) {
  static int rows[max_marks];
  if (!spectro.spectrogram_on) top = no_rows;
  const bool panel_part = panel && panel_up();
  int n = 0;
  if (top != no_rows) {
    const double q = second_row + fraction;
    const int r = static_cast<int>(std::rint(q));
    const bool locked = selection_model.state == selection_locked;
    if (!(paused && !locked) && r >= top && r <= bottom) n = horizontal_at(n, r);
    if (first_row != r && first_row >= top && first_row <= bottom) n = horizontal_at(n, first_row);
    const int count = periodicity_rows(q, first_row, spectro_geom.spectrogram_rows, rows, max_marks);
    for (int i = 0; i < count; ++i)
      if (rows[i] >= top && rows[i] <= bottom) n = horizontal_at(n, rows[i]);
  }
  if (column != -1) n = vertical_at(n, column, top, bottom, panel_part);
  send(n);
}

// Columns times the scale factor times Hz per bin; the sign is dropped. Example: 30 columns, scale
// 2 and 5 Hz per bin give "300.00 Hz".
void format_band_frequency(int columns, char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%.2f Hz",
                std::abs(columns) * static_cast<double>(std::max(spectro.hz_scale, 1)) * hz_per_bin);
}

namespace {
// The level difference of a band rows high, in dB or in PSD units.
double band_level(int rows) {
  // Only the row count's magnitude is used, so bands dragged up or down read alike. In PSD units
  // the top's value is subtracted to give a span.
  return geometry.psd_units ? pixel_to_psd(std::abs(rows), 0) - psd_top() : pixel_to_level(std::abs(rows), 0);
}
}  // namespace

void format_band_level(int rows, char* out, int size) {
  if (geometry.psd_units)
    std::snprintf(out, static_cast<size_t>(size), "%.3f PSD", band_level(rows));
  else
    std::snprintf(out, static_cast<size_t>(size), "%.2f dB", band_level(rows));
}

// Samples times milliseconds per sample, in seconds: 2000 samples at 0.5 ms give "1.000 s".
void format_period(double samples, double ms_per_sample_value, char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "%.3f s", samples * ms_per_sample_value / 1000.0);
}

void show_period_tag(double period, int min_x, int max_x) {
  init_tags();
  if (!tags_ready) return;
  double n = 0;
  // Period in rows times the slide size gives samples: 12.5 rows × 256 = 3200. Except while
  // recording, this is scaled by the time zoom, with 0 treated as 1. A non-positive period shows
  // 0.
  if (period > 0) {
    n = period * geometry.slide_size;
    if (!recording) n = scale_by_factor_double(n, spectro.time_zoom == 0 ? 1 : spectro.time_zoom);
  }
  char text[64];
  format_period(n, ms_per_sample, text, sizeof text);
  erase_readout_tag(spectro_period_tag, 1);
  set_readout_tag_text(spectro_period_tag, text);
  // Placed at the pointer, held between min_x and max_x and no lower than four rows above the
  // divider, though never above row 13.
  place_readout_tag(spectro_period_tag, 0, 0, spectro_time.cursor_x, spectro_time.cursor_y, min_x, max_x, 0,
                    std::max(spectro_geom.spectrogram_rows - 4, 13));
  show_delta_samples(n);
}

void show_band_readouts(int col1, int row1, int col2, int row2, int min_x, int max_x) {
  init_tags();
  if (!tags_ready) return;
  char text[64];
  const int min_y = spectro.spectrogram_on ? spectro_geom.spectrogram_rows : 1;
  const int max_y = spectro_geom.panel_bottom - 2;
  const int px = spectro_geom.spectrogram_rows, py = row2;
  (void)px;
  // Both tags are erased and forgotten before new text is set, so each tag's old place is cleared.
  draw_band_tags(1);
  format_band_frequency(col1 - col2, text, sizeof text);
  set_readout_tag_text(spectro_frequency_tag, text);
  // The level tag gets the inverted side flags, so the two tags sit on opposite sides of the
  // band's corner. Both are held within the panel's rows, and within the window from row 1 when
  // there is no spectrogram.
  place_readout_tag(spectro_frequency_tag, col2 >= col1, row2 >= row1, min_x + col2, py, min_x, max_x, min_y, max_y);
  format_band_level(row1 - row2, text, sizeof text);
  set_readout_tag_text(spectro_level_tag, text);
  place_readout_tag(spectro_level_tag, col2 < col1, row2 < row1, min_x + col2, py, min_x, max_x, min_y, max_y);
  // The same differences in the "delta selected" measurement, and the band's
  // bins as the measured range.
  show_delta_frequency_level(std::abs(col1 - col2) * static_cast<double>(std::max(spectro.hz_scale, 1)) * hz_per_bin,
                             band_level(row1 - row2));
  // The band's group-relative columns, with the scroll offset and scale, become the measured
  // frequency range.
  show_frequency_range(col1, col2, hz_scroll_offset(), std::max(spectro.hz_scale, 1), 1);
}

void draw_band_tags(int forget) {
  erase_readout_tag(spectro_frequency_tag, forget);
  erase_readout_tag(spectro_level_tag, forget);
}

// Repainted rows lose the overlay drawn over them. Clipping every XOR GC to rows
// first..first+count-1 and drawing the lines again restores it there without toggling it anywhere
// else. The clip is removed afterwards so later drawing is not confined. Nothing happens while no
// overlay is shown.
void redraw_overlay_rows(int first, int count) {
  if (the_display == nullptr || count <= 0 || !spectro_mouse.overlay_drawn || spectro_mouse.mode == 0) return;
  XRectangle r = {0, s16(first), static_cast<unsigned short>(std::clamp(spectro_window.width, 1, 32767)),
                  static_cast<unsigned short>(std::min(count, 32767))};
  GC gcs[4] = {program_colors.xor_band_gc, program_colors.xor_dim_gc, program_colors.xor_tint_gc,
               program_colors.xor_full_gc};
  for (GC gc : gcs)
    if (gc != nullptr) XSetClipRectangles(the_display, gc, 0, 0, &r, 1, Unsorted);
  spectro_overlay(-2);
  if (spectro_mouse.mode == 2) draw_band_tags(0);
  if (spectro_mouse.mode == 4) erase_readout_tag(spectro_period_tag, 0);
  for (GC gc : gcs)
    if (gc != nullptr) XSetClipMask(the_display, gc, None);
}

// The user's own periodicity bars (not those mirrored from the waveform)
// shown in the waveform window as well.
static void mirror_periodicity(int show) {
  const spectro_mouse_state& m = spectro_mouse;
  if (!show) {
    window_links.waveform_end_periodicity(1);
    return;
  }
  // Needs an anchor and a shown, visible waveform window.
  if (m.anchor_column == -1 || !waveform_state.shown || !waveform_state.visible) return;
  const int r = request_display_rows();
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const int position = row_sample_offset(spectro_scroll_offset(), r - m.anchor_row, z, r);
  // Row difference times the slide size (at least 1): 3.5 rows × 256 = 896 samples. A zoom of 2
  // makes it 1792, and a zoom of -2 makes it 448.
  const double lines = (m.mark_row + m.mark_fraction - m.anchor_row) * std::max(geometry.slide_size, 1);
  window_links.waveform_show_periodicity(position, z > 0 ? lines * z : lines / -z, 1);
}

void draw_overlay_panel_part(Drawable pixmap, int width, int height) {
  if (the_display == nullptr || pixmap == 0 || width <= 0 || height <= 0 || !spectro_mouse.overlay_drawn ||
      spectro_mouse.mode == 0)
    return;
  // The pixmap holds the panel rows only: whatever lies above them is clipped.
  XRectangle r = {0, 0, static_cast<unsigned short>(std::min(width, 32767)),
                  static_cast<unsigned short>(std::min(height, 32767))};
  GC gcs[4] = {program_colors.xor_band_gc, program_colors.xor_dim_gc, program_colors.xor_tint_gc,
               program_colors.xor_full_gc};
  for (GC gc : gcs)
    if (gc != nullptr) XSetClipRectangles(the_display, gc, 0, 0, &r, 1, Unsorted);
  // send and fill now draw into the pixmap, shifted up by the panel's first row. The target is
  // cleared right after so later overlays go to the window.
  overlay_target = {pixmap, spectro_geom.spectrum_origin};
  spectro_overlay(-2);
  overlay_target = {};
  if (spectro_mouse.mode == 2) {
    draw_readout_tag_shifted(spectro_frequency_tag, spectro_geom.spectrum_origin);
    draw_readout_tag_shifted(spectro_level_tag, spectro_geom.spectrum_origin);
  }
  for (GC gc : gcs)
    if (gc != nullptr) XSetClipMask(the_display, gc, None);
}

void move_band_point(int x, int y) {
  spectro_mouse_state& m = spectro_mouse;
  // While the spectrogram is shown a band lives in the panel, so y is raised to the panel's first
  // row.
  if (spectro.spectrogram_on) y = std::max(y, spectro_geom.spectrum_origin);
  // With no band drawn, only the point is recorded; it is drawn later by spectro_overlay.
  if (m.mode != 2 || !m.overlay_drawn) {
    m.mark_column = x;
    m.mark_row = y;
    return;
  }
  if (x == m.mark_column && y == m.mark_row) return;
  int first = 0, last = 0;
  const int c1 = cursor_group_offset(m.anchor_column, &first, &last);
  const int old_c2 = m.mark_column - first, c2 = x - first;
  // Two XOR bands sharing a corner make the band between the other corners:
  // only the strips between the old and the new point change.
  draw_band_cursor(old_c2, m.mark_row, c2, y, 0, spectro_geom.spectrogram_rows, 1);
  m.mark_column = x;
  m.mark_row = y;
  show_band_readouts(c1, m.anchor_row, c2, m.mark_row, first, last);
}

// Rows run top..bottom-1. Mode 1 draws the cross-hair at the mark; any other mode draws the band
// from anchor to mark.
void redraw_cursor(int top, int bottom, int panel) {
  const spectro_mouse_state& m = spectro_mouse;
  int first = 0, last = 0;
  if (m.mode == 1) {
    const int c = cursor_group_offset(m.mark_column, &first, &last);
    draw_cursor_lines(c, m.mark_row, top, bottom - 1, panel);
    return;
  }
  const int c1 = cursor_group_offset(m.anchor_column, &first, &last);
  draw_band_cursor(c1, m.anchor_row, m.mark_column - first, m.mark_row, top, bottom, panel);
}

void redraw_cursor_mode(int top, int bottom, cursor_redraw r) {
  const int panel = r.panel ? 1 : 0;
  const spectro_mouse_state& m = spectro_mouse;
  int first = 0, last = 0;
  switch (m.mode) {
    case 1:
    case 2: redraw_cursor(top, bottom, panel); break;
    case 3: {
      const int c = cursor_group_offset(m.anchor_column, &first, &last);
      draw_harmonic_marks(c, m.mark_row, top, bottom - 1, panel, m.mark_fraction);
      break;
    }
    case 4: {
      // A negative mark column gives -1, so no vertical bar is drawn.
      const int c = m.mark_column < 0 ? -1 : cursor_group_offset(m.mark_column, &first, &last);
      if (r.force) {
        // The whole set of bars again, over its tag's old place.
        erase_readout_tag(spectro_period_tag, 0);
        top = 0;
        bottom = spectro_geom.spectrogram_rows;
      }
      draw_time_cursor(c, m.anchor_row, m.mark_row, m.mark_fraction, top, bottom - 1, panel);
      break;
    }
    default: break;
  }
}

// Returns the marks' origin column from draw_harmonic_marks.
int draw_harmonic_cursor(int column, int row, int with_spectrogram) {
  const spectro_mouse_state& m = spectro_mouse;
  if (with_spectrogram) return draw_harmonic_marks(column, row, 0, spectro_geom.spectrogram_rows - 1, 1, m.mark_fraction);
  // The panel part alone; while recording its row line is the cursor row's.
  if (recording && spectro.spectrogram_on && row < spectro_geom.spectrogram_rows) draw_cursor_row_line(row, 0);
  return draw_harmonic_marks(column, row, no_rows, no_rows, 1, m.mark_fraction);
}

void redraw_cursor_marks(int with_spectrogram) {
  const spectro_mouse_state& m = spectro_mouse;
  int first = 0, last = 0;
  draw_harmonic_cursor(cursor_group_offset(m.anchor_column, &first, &last), m.mark_row, with_spectrogram);
  // The average window's harmonic bars are taken away too when that window is shown.
  if (average_window_shown()) window_links.average_erase_harmonic_bars(with_spectrogram);
}

void spectro_overlay(int on) {
  // on: 1 drawn (tags placed), 0 taken away (tags forgotten), -1 toggled
  // (tags kept), -2 the lines alone.
  const spectro_mouse_state& m = spectro_mouse;
  const int rows = spectro_geom.spectrogram_rows;
  int first = 0, last = 0;
  // The lines are XOR-drawn on every call, over all spectrogram rows and the panel, so two calls
  // cancel. on only decides what happens to the tags.
  redraw_cursor_mode(0, rows, {.panel = true});
  switch (m.mode) {
    case 2: {
      const int c1 = cursor_group_offset(m.anchor_column, &first, &last);
      const int c2 = m.mark_column - first;
      if (on == 1)
        show_band_readouts(c1, m.anchor_row, c2, m.mark_row, first, last);
      else if (on == 0)
        draw_band_tags(1);
      else if (on == -1)
        draw_band_tags(0);
      break;
    }
    case 4: {
      // Only bounds the period tag by the mark's group; with no mark column both bounds stay 0.
      if (m.mark_column >= 0) cursor_group_offset(m.mark_column, &first, &last);
      if (on == 1) {
        // The period is the distance from the anchor row to the mark row plus its fraction.
        show_period_tag(std::fabs(m.anchor_row - (m.mark_row + m.mark_fraction)), first, last);
        mirror_periodicity(1);
      } else if (on == 0) {
        erase_readout_tag(spectro_period_tag, 1);
        mirror_periodicity(0);
      }
      else if (on == -1)
        erase_readout_tag(spectro_period_tag, 0);
      break;
    }
    default: break;
  }
}
