// The spectro drawing area's geometry and the readout maths.
#include "views/spectrogram/spectro_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "core/applied_options.h"
#include "core/clock.h"
#include "core/display_settings.h"
#include "views/spectrogram/spectro_time.h"
#include "views/common/zoom_factors.h"
#include "engine/geometry.h"
#include "engine/window_functions.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/history_sizing.h"
#include "engine/line_requests.h"

// Divides the spectro drawing area into spectrogram rows, a divider row and a spectrum panel, and
// converts rows and columns into sample positions, times, frequencies and levels.
// layout_spectro_geometry passes the window size and display toggles through
// compute_spectro_layout into the shared spectro_geom. With the ruler flag it also refreshes the
// time range, the frequency ticks in freq_ticks and the level ticks in level_ticks. The readout
// formatters build the cursor text from the same conversions, while the rest is window-width
// arithmetic and a drift-beam accumulator lookup. measure_at_cursor caches the last cursor
// position, and each relayout invalidates that cache.
spectro_geometry_state spectro_geom;
frequency_tick_record freq_ticks;
level_tick_record level_ticks;

namespace {

// A zoom of 0 counts as 1, so the row-offset helpers never get a zero zoom.
int time_zoom_now() { return spectro.time_zoom == 0 ? 1 : spectro.time_zoom; }

// A slide size of zero or less counts as one sample per row, so recording rows still advance.
int slide_now() { return geometry.slide_size > 0 ? geometry.slide_size : 1; }

bool panel_shown() { return spectro.spectrum_on || spectro.peak_smoothing; }

// Columns the frequency axis is scrolled by (the first visible bin at the
// Hz factor).
int hz_scroll_columns() {
  // hz_scale 0 and 1 both mean no frequency zoom; for example, first_bin 96 at factor 4 is 24
  // columns scrolled.
  const int k = spectro.hz_scale > 1 ? spectro.hz_scale : 1;
  return spectro.first_bin / k;
}

// Samples before the newest sample at which the transform that row d shows
// ends: the place the line work computes it at (with clip; the divider, d 0,
// names the newest row), or the rows' straight line through it (for the
// time axis). Files and paused live input alike.
double row_end_back(int d, int clip) {
  // With clip the divider (d 0) is raised to d 1, so it reads like the newest row. Without clip
  // the straight axis line is used, so d 0 gets its own value for the ruler.
  const int o = spectro_time.scroll_offset, z = time_zoom_now(), r = spectro_geom.spectrogram_rows;
  return clip ? row_sample_offset(o, std::max(d, 1), z, r) : row_axis_offset(o, d, z, r);
}

}  // namespace

// Worked case: height 400, both parts shown, panel_height 108 gives panel_below 1,
// spectrogram_rows 292, spectrum_origin 293, panel_bottom 400, panel_rows 108 and time rows
// 0..292, so the spectrogram is drawable.
void compute_spectro_layout(spectro_layout_inputs& in, spectro_geometry_state& g) {
  const int height = std::max(in.height, 0);
  g.spectro_width = std::max(in.width, 0);
  g.spectro_height = height;
  if (in.panel_shown) {
    // The panel is limited to the drawing height but never made smaller than 3 rows; the clamped
    // value goes back to the caller through in.
    in.panel_height = std::min(in.panel_height, height);
    if (in.panel_height < 3) in.panel_height = 3;
  }
  g.panel_below = in.spectrogram_shown && in.panel_shown ? 1 : 0;
  g.spectrogram_rows = g.panel_below ? height - in.panel_height : height;
  // At least 2 rows stay even when the panel asks for the whole height.
  if (g.spectrogram_rows < 2) g.spectrogram_rows = 2;
  // The panel starts just past the divider row; without a spectrogram it starts at row 0.
  g.spectrum_origin = in.spectrogram_shown ? g.spectrogram_rows + 1 : 0;
  g.panel_bottom = height;
  // Inclusive count: rows spectrum_origin through panel_bottom.
  g.panel_rows = g.panel_bottom - g.spectrum_origin + 1;
  g.time_first_row = 0;
  g.time_last_row = in.panel_shown ? g.spectrogram_rows : height;
  const int time_rows = g.time_last_row - g.time_first_row + 1;
  // Needs at least 4 time rows (first..last inclusive) as well as the spectrogram toggle.
  g.spectrogram_drawable = time_rows > 3 && in.spectrogram_shown ? 1 : 0;
}

void update_time_ruler_values() {
  if (!spectro.spectrogram_on) return;
  // Unclipped offsets at the divider (row 0) and the top row, turned into milliseconds.
  spectro_geom.time_from_ms = row_to_time_offset(0, 0) * ms_per_sample;
  spectro_geom.time_to_ms = row_to_time_offset(spectro_geom.spectrogram_rows, 0) * ms_per_sample;
}

void layout_spectro_geometry(int ruler) {
  spectro_geometry_state& g = spectro_geom;
  // Cursor coordinates may sit one past the last pixel (clamped to width and height inclusive);
  // max with 0 keeps the range valid for a zero or negative size.
  spectro_time.cursor_x = std::clamp(spectro_time.cursor_x, 0, std::max(g.spectro_width, 0));
  spectro_time.cursor_y = std::clamp(spectro_time.cursor_y, 0, std::max(g.spectro_height, 0));
  // The waveform view's cursor column stays inside its window.
  if (waveform_state.width > 0)
    waveform_state.cursor_column = std::clamp(waveform_state.cursor_column, 0, waveform_state.width - 1);
  spectro_layout_inputs in;
  in.width = g.spectro_width;
  in.height = g.spectro_height;
  in.spectrogram_shown = spectro.spectrogram_on;
  in.panel_shown = panel_shown() ? 1 : 0;
  in.panel_height = spectro.panel_height;
  compute_spectro_layout(in, g);
  // The clamped panel height is stored back, so later toggles restore what was actually laid out.
  spectro.panel_height = in.panel_height;
  // Rows and columns changed, so the next measure_at_cursor must resend the bin even for the same
  // cursor.
  invalidate_measure_cache();
  if (ruler) {
    // Segment indexes: the time segment is 0 whenever the spectrogram shows; the level segment
    // follows it at 1, or stands alone at 0; -1 means no segment.
    g.time_segment = spectro.spectrogram_on ? 0 : -1;
    g.level_segment = in.panel_shown ? (spectro.spectrogram_on ? 1 : 0) : -1;
    update_time_ruler_values();
    update_spectro_frequency_ticks();
    update_level_ticks();
    g.level_kind = level_segment_kind::none;
    if (in.panel_shown) {
      if (geometry.psd_units) {
        g.level_kind = level_segment_kind::psd;
        g.level_from = psd_top();
        g.level_to = psd_bottom();
      } else {
        g.level_kind = level_segment_kind::db;
        // The dB segment spans the panel's fixed scale, 0 at the top down to -level_db_span.
        g.level_from = 0.0;
        g.level_to = -136.0;
      }
      g.level_start = g.spectrum_origin;
      // Extent in pixels between the first and last panel row, which is panel_rows - 1.
      g.level_extent = g.panel_rows - 1;
    }
  }
}

double row_to_sample_position(int d, int clip) {
  const int s = slide_now();
  // While recording a row is d whole slides back; for example, slide 256 and d 3 give 768 samples.
  if (recording) return static_cast<double>(d) * s;
  // Live input: the distance back from the newest sample is itself the result.
  if (input_kind != input_kind_file) return row_end_back(d, clip);
  // A file maps through the ring: the write position less the distance. With clip this is then
  // converted to a file position at the current zoom.
  const double p = sample_rings.ring_write_pos - row_end_back(d, clip);
  return clip ? ring_to_file_position(p, time_zoom_now(), 1) : p;
}

double row_to_epoch_samples(int d, int clip) {
  const record_epoch_state& ep = record_epoch;
  // Samples from the record epoch to the write position, counting full ring wraps. For example,
  // write 100, epoch 900, 1 wrap of 1000 gives 200.
  const double e = static_cast<double>(sample_rings.ring_write_pos) - ep.epoch_position +
                   static_cast<double>(ep.ring_wraps) * sample_rings.ring_wrap_end;
  // While recording each row is one slide earlier than the newest sample.
  if (recording) return e - static_cast<double>(d) * slide_now();
  const double p = e - row_end_back(d, clip);
  if (input_kind != input_kind_file) return p;
  return clip ? ring_to_file_position(p, time_zoom_now(), 1) : p;
}

// With the reversed time axis, times count from the record epoch instead of back from the newest
// sample.
double row_to_time_offset(int d, int clip) {
  return options_applied.reverse_time_axis ? row_to_epoch_samples(d, clip)
                                           : row_to_sample_position(d, clip);
}

double psd_top() { return level_calibration.p0; }
double psd_bottom() { return level_calibration.p1; }
// Top minus bottom of the calibration; pixel_to_psd clamps to whichever order p0 and p1 are in.
double psd_range() { return static_cast<double>(level_calibration.p0) - level_calibration.p1; }

namespace {

// Makes the row relative to the panel's first row when the panel lies below the spectrogram, then
// scales it so the last panel row reaches span. For example, panel_rows 69 and row origin+34 give
// 34*136/68 = 68.
double panel_row_fraction(int row, int panel, double span) {
  const spectro_geometry_state& g = spectro_geom;
  double r = row;
  if (g.panel_below && panel) r -= g.spectrum_origin;
  if (g.panel_rows > 1) r = r * span / (g.panel_rows - 1);
  return r;
}

}  // namespace

double pixel_to_level(int row, int panel) {
  // dB below the panel's top as a positive number, held within 0..level_db_span.
  return std::clamp(panel_row_fraction(row, panel, level_db_span), 0.0, static_cast<double>(level_db_span));
}

double pixel_to_psd(int row, int panel) {
  // PSD falls from psd_top at the panel's first row by the scaled fraction of the range.
  const double v = psd_top() - panel_row_fraction(row, panel, psd_range());
  const double lo = std::min(psd_bottom(), psd_top()), hi = std::max(psd_bottom(), psd_top());
  return std::clamp(v, lo, hi);
}

// Inverse of the level mapping: k is pixels per unit, rounded to the nearest row and offset to the
// panel's origin.
int level_to_panel_row(double value, double k) {
  return static_cast<int>(std::rint(value * k)) + spectro_geom.spectrum_origin;
}

int psd_to_panel_row(double value, double k) {
  // Rows count down from psd_top, so a value equal to psd_top lands on the panel's first row.
  return static_cast<int>(std::rint((psd_top() - value) * k)) + spectro_geom.spectrum_origin;
}

char* format_frequency_readout(double hz, char* dest) {
  // Written as a negated test so a NaN frequency also falls back to the offset.
  if (!(hz >= frequency_offset)) hz = frequency_offset;
  int n;
  if (frequency_digits > 0)
    n = std::snprintf(dest, 48, "%9.*f", frequency_digits, hz);
  else
    n = std::snprintf(dest, 48, "%9.0f", std::rint(hz));
  // Holding n at 47 keeps the 5-byte " Hz " plus terminator within the caller's 64 characters; the
  // result points at the terminator so the next text appends there.
  if (n < 0) n = 0;
  if (n > 47) n = 47;
  std::memcpy(dest + n, " Hz ", 5);
  return dest + n + 4;
}

char* format_time_readout(double ms, char* dest) {
  int n;
  // Negative or NaN times show a dashed field of the same width.
  if (!(ms >= 0.0)) {
    n = std::snprintf(dest, 48, "    ----- ms");
  } else if (ms < 999999999.5) {
    // The value passes through float before rounding, so large millisecond counts print at float
    // precision.
    const float t = static_cast<float>(ms);
    n = std::snprintf(dest, 48, "%9.0f ms", std::rint(static_cast<double>(t)));
  } else {
    // From about a billion ms on, seconds are shown; seconds too wide for 9 digits wrap modulo
    // 1e9.
    double s = ms / 1000.0;
    if (s >= 999999999.5) s = std::fmod(s, 1e9);
    const float t = static_cast<float>(s);
    n = std::snprintf(dest, 48, "%9.0f s ", std::rint(static_cast<double>(t)));
  }
  if (n < 0) n = 0;
  if (n > 47) n = 47;
  return dest + n;
}

int format_cursor_readout(int column, int row, int time_flag, char* dest) {
  // Frequency of the column: screen column plus scrolled columns, times the factor and Hz per bin,
  // plus the offset. Column 10, 5 scrolled, factor 2 and 10 Hz per bin give 300 Hz.
  const double f = (static_cast<double>(column) + hz_scroll_columns()) *
                       (spectro.hz_scale > 1 ? spectro.hz_scale : 1) * hz_per_bin +
                   frequency_offset;
  char* e = format_frequency_readout(f, dest);
  if (time_flag) {
    // Here row is the distance above the divider, clipped as the line work computes it.
    e = format_time_readout(row_to_time_offset(row, 1) * ms_per_sample, e);
  } else if (geometry.psd_units) {
    const double v = pixel_to_psd(row, 1);
    // An extra space for values with a single integer digit keeps the PSD text as wide as for two
    // digits.
    if (v > -10.0 && v < 10.0) *e++ = ' ';
    e += std::snprintf(e, 32, " %+1.3f PSD", v);
  } else {
    // Level is negated so the readout shows dB below full scale as a negative number.
    e += std::snprintf(e, 32, "  %7.2f dB", -pixel_to_level(row, 1));
  }
  return static_cast<int>(e - dest);
}

int frequency_label_step(double span, int length) {
  // As the time axis chooses its step: one label per label width of pixels,
  // on the 1, 5, 10, 25, 50, 100 scale.
  const int l = length - 1;
  // Non-positive lengths and spans, NaN and infinity give 0, meaning no labels.
  if (l < 1 || !(span > 0.0) || !std::isfinite(span)) return 0;
  double t = span;
  int k = 1;
  while (t >= 10.0 && k < 20) {
    t /= 10.0;
    ++k;
  }
  // Estimated label width: 5 pixels per digit of the span plus 22, 7 narrower on axes shorter than
  // 256 pixels.
  int w = 5 * k + 22;
  if (l < 256) w -= 7;
  // Span covered by one label width. Worked case: span 22050 over 1024 pixels has 5 digits, so w
  // 47 and nf about 1012. n is then 1013, reduced to 10 with m 100, and the step becomes 10*100 =
  // 1000.
  double nf = span / l * w;
  if (!(nf < 1e15)) return 0;
  long long n = static_cast<long long>(nf) + 1;
  long long m = 1;
  if (n > 100) {
    // 10^(floor(log10 n) - 1)
    for (long long q = n; q >= 100; q /= 10) m *= 10;
    n /= m;
  }
  static constexpr int scale[] = {1, 5, 10, 25, 50, 100};
  int step = 100;
  for (int c : scale)
    if (c >= n) {
      step = c;
      break;
    }
  const long long h = m * step;
  // Steps beyond int range give 0, as for no labels.
  return h > 0x7fffffffLL ? 0 : static_cast<int>(h);
}

void frequency_ruler_ticks_for(int a, int z, int w, int bins, double rate, int offset_zero,
                               double offset_hz, double bins_per_hz_value, frequency_tick_record& rec) {
  rec.count = 0;
  rec.pixels_per_step = 0.0;
  rec.steps_per_pixel = 0.0;
  // b is the visible column count at Hz factor z, and e the Nyquist frequency.
  const double b = z >= 2 ? static_cast<double>(bins / z) : static_cast<double>(bins);
  const double e = rate / 2.0;
  if (!(b > 0.0) || !(e > 0.0) || !std::isfinite(e)) return;
  // g is Hz per column scaled by 2048; it picks the label unit. For example, 44100 Hz over 1024
  // bins gives g 44100, so labels are in Hz (exponent 0).
  const double g = e / b * 2048.0;
  double scaled;
  if (g < 0.01) {
    rec.unit_exponent = -6;
    scaled = e * 1e6;
  } else if (g < 10.0) {
    rec.unit_exponent = -3;
    scaled = e * 1000.0;
  } else if (g < 100000.0) {
    rec.unit_exponent = 0;
    scaled = e;
  } else if (g < 1e8) {
    rec.unit_exponent = 3;
    scaled = e * 0.001;
  } else {
    rec.unit_exponent = 6;
    scaled = e * 1e-6;
  }
  const int h = frequency_label_step(scaled, static_cast<int>(b));
  rec.label_step = h;
  // With 22050 Hz over 1024 columns the step is 1000, 22.05 steps, so about 46.4 pixels per step.
  const double steps = h > 0 ? scaled / h : 0.0;
  const double m = steps > 0.0 ? b / steps : b;
  // A step that is not a finite, positive pixel count gives no grid.
  if (!(m > 0.0) || !std::isfinite(m) || h <= 0) return;
  rec.pixels_per_step = m;
  rec.steps_per_pixel = 1.0 / m;
  double u;
  if (offset_zero) {
    rec.first_label = 0;
    rec.first_offset = 0.0;
    u = m;
  } else {
    // t is the frequency offset in columns; r is the step index just before it, so first_label and
    // first_offset name a tick at or before the offset and u starts the ticks after it.
    const double t = offset_hz * bins_per_hz_value / (z >= 1 ? z : 1);
    const double r = std::rint(t / m) - 1.0;
    rec.first_label = static_cast<int>(std::clamp(h * r, -2e9, 2e9));
    rec.first_offset = t - m * r;
    u = m - rec.first_offset;
  }
  // Whole steps left of the first visible column a are skipped at once instead of iterated.
  if (u < a) u += m * std::trunc(a / m);
  // Bounded by iterations as well as by kept ticks.
  for (int i = 0; u < b && rec.count < tick_max && i < 100000; ++i, u += m) {
    const int column = static_cast<int>(std::rint(u)) - a;
    // Columns are relative to a; ticks on the ruler's first and last pixel are dropped.
    if (column > 0 && column < w - 1) rec.columns[rec.count++] = column;
  }
}

void frequency_ruler_ticks(int a, int z, int w, frequency_tick_record& record) {
  frequency_ruler_ticks_for(a, z, w, geometry.transform_bins, spectrum_rate, frequency_offset_zero,
                            frequency_offset, bins_per_hz, record);
}

// For example, groups 0 and 2 active at starts 0 and 514, widths 512 and 510, ruler 1100 give
// segments (0, 513) and (514, 586).
int frequency_segments_for(const int active[3], const int starts[3], const int widths[3], int ruler_length,
                           int seg_starts[3], int seg_lengths[3], int seg_groups[3]) {
  int n = 0, last = -1;
  for (int g = 0; g < 3; ++g) {
    if (!active[g] || widths[g] <= 0) continue;
    seg_starts[n] = starts[g];
    seg_lengths[n] = widths[g] + 1;
    seg_groups[n] = g;
    last = n++;
  }
  // The last segment runs to the ruler's end.
  if (last >= 0 && ruler_length > seg_starts[last]) seg_lengths[last] = ruler_length - seg_starts[last];
  return n;
}

// Unlike hz_scroll_columns, the factor here is also capped at 64.
int hz_scroll_offset() { return spectro.first_bin / std::clamp(spectro.hz_scale, 1, 64); }

void update_spectro_frequency_ticks() {
  frequency_ruler_ticks(hz_scroll_columns(), spectro.hz_scale, spectro_geom.spectro_width, freq_ticks);
}

void update_level_ticks() {
  level_tick_record& rec = level_ticks;
  rec.count = 0;
  const int rows = spectro_geom.panel_rows;
  // Panels under 30 rows get no level ticks; 266 rows and more get one every 10 dB, smaller ones
  // every 20.
  if (rows < 30) return;
  const int step = rows >= 266 ? 10 : 20;
  auto keep = [&](double row) {
    if (!std::isfinite(row)) return;
    const int r = static_cast<int>(std::rint(row));
    // Ticks on row 0 or past the drawing height are dropped.
    if (r > 0 && r <= spectro_geom.spectro_height && rec.count < tick_max) rec.rows[rec.count++] = r;
  };
  if (!geometry.psd_units) {
    // For example, 137 panel rows at step 20 give rows 20, 40 ... 120, one row per dB.
    for (int v = step; v <= level_db_span; v += step) keep(static_cast<double>(v) * (rows - 1) / level_db_span);
    return;
  }
  const double range = psd_range();
  if (!(range > 0.0) || !std::isfinite(range)) return;
  // PSD values are handled in tenths. The start is rounded down to a multiple of step: bottom
  // -3.47 becomes -35, then -40, giving ticks every 2.0 PSD units from -4.0.
  const double bottom = std::rint(psd_bottom() * 10.0), top = std::rint(psd_top() * 10.0);
  if (!(bottom > -1e9 && top < 1e9)) return;
  long long v = static_cast<long long>(bottom);
  v -= ((v % step) + step) % step;
  for (int i = 0; v <= top && rec.count < tick_max && i < 100000; v += step, ++i)
    keep((rows - 1) / range * (psd_top() - static_cast<double>(v) / 10.0));
}

void invalidate_measure_cache() { spectro_geom.measure_cache_valid = 0; }

void measure_at_cursor() {
  spectro_geometry_state& g = spectro_geom;
  if (!g.measure_cache_valid) {
    // Position -1 never matches a clamped cursor, so the next call always sends the bin.
    g.measure_x = g.measure_y = -1;
    g.measure_cache_valid = 1;
  }
  const int x = spectro_time.cursor_x, y = spectro_time.cursor_y;
  if (x == g.measure_x && y == g.measure_y) return;
  g.measure_x = x;
  g.measure_y = y;
  int start = 0;
  for (const channel_group& c : channel_groups)
    if (c.active && c.window_start <= x && c.window_start >= start) start = c.window_start;
  const int k = spectro.hz_scale > 1 ? spectro.hz_scale : 1;
  // Bin under the cursor: for example, x 600 in a group starting at 514, no scroll and factor 2
  // gives bin 172.
  measure_set_mouse_bin((x + hz_scroll_columns() - start) * k, k, geometry.transform_bins, 1);
}

long long full_panel_width(int groups, int bins) {
  if (groups < 1) groups = 1;
  // Groups of bins with a 2-pixel gap between neighbours; for example, 3 groups of 512 give 1540,
  // never less than one group.
  long long full = static_cast<long long>(groups) * bins + 2LL * groups - 2;
  return full < bins ? bins : full;
}

int full_panel_size_for(int groups, int bins, int cap, int screen_width_value, int line_pixels) {
  long long full = full_panel_width(groups, bins);
  if (full > 2048) full = 2048;
  if (screen_width_value > 0 && full > screen_width_value) full = screen_width_value;
  // With cap the history's line width also limits the panel when it is set and narrower.
  if (cap && line_pixels > 0 && line_pixels < full) full = line_pixels;
  return static_cast<int>(full);
}

int plot_border_thickness(int scroll_bar, int ruler) {
  // 40 pixels with scroll bar and ruler; the scroll bar accounts for 17 and the ruler for 23, so
  // neither gives 0.
  return 40 - (scroll_bar ? 0 : 17) - (ruler ? 0 : 23);
}

int screen_fit_width_for(int length, int border, int room) {
  // A length within 2 pixels of the room counts as filling it and gets the border added.
  return std::abs(length - room) <= 2 ? length + border : length;
}

int limited_drawing_width(int drawing, int border, int room) {
  if (room > 0 && drawing + border > room) drawing = room - border;
  // Never under 1 pixel, also when the border exceeds the room.
  return std::max(drawing, 1);
}

int refit_drawing_width(int drawing, int border, int old_border, int room, int full) {
  // A width that filled the room under the old border fills it under the new one. For example,
  // room 1000, old border 40, drawing 960 and new border 17 give 983.
  if (room > 0 && std::abs(drawing - (room - old_border)) <= 2) drawing = room - border;
  drawing = std::min(drawing, full);
  return limited_drawing_width(drawing, border, room);
}

float accumulator_bin_value(int bin, int mapping, int* idle) {
  *idle = 1;
  // idle stays 1 and the value 0 for out-of-range mappings, beam widths under 2, no accumulator
  // line, negative rotation or bins outside the transform.
  if (mapping < 0 || mapping >= drift_mapping_count) return 0.0f;
  const average_accumulator& acc = drift_beams[mapping].accumulator;
  const int bins = geometry.transform_bins;
  if (drift_settings.beam_width < 2 || acc.best_drift == nullptr || acc.rotation < 0 || bins <= 0 ||
      bin < 0 || bin >= bins)
    return 0.0f;
  *idle = 0;
  // The accumulator line is stored rotated; the modulo wraps bin + rotation back into 0..bins-1.
  return acc.best_drift[(bin + acc.rotation) % bins];
}
