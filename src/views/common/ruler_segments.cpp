/*
 * Computes the ticks, labels, unit text and hatched boxes of one ruler segment into a
 * segment_picture, with no X calls. draw_segment_picture clears the picture, wraps it in a painter
 * that maps along/across positions onto the chosen axis, and dispatches on the segment type to one
 * drawing function per quantity. Those functions read the owner's segment_context and use the
 * public helpers ruler_tick_step, nice_step, time_tick_step and format_amplitude_label to choose
 * spacing and label text. The picture's fixed arrays cap the output: surplus ticks are counted in
 * dropped_ticks, while surplus labels and boxes are skipped.
 */
#include "views/common/ruler_segments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Pixel positions far outside any strip are treated as "not drawable", so
// that no huge quotient is ever converted to int.
constexpr double pixel_limit = 1.0e6;

// Rejects NaN, infinities and anything at or beyond ±1e6, so a later lround or int conversion
// stays well inside int range.
bool finite_pixel(double v) { return std::isfinite(v) && v > -pixel_limit && v < pixel_limit; }

// Nearest integer of a value already known to be in range.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

// Picture coordinates are int16_t, so off-strip values are pinned to the 16-bit edge rather than
// wrapping; for example 40000 becomes 32767.
int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Holds the picture being filled, the axis and the cross size c, so each drawing function works in
// along/across terms and serves both orientations.
struct painter {
  segment_picture& p;
  ruler_axis axis;
  int c;

  bool horizontal() const { return axis == ruler_axis::horizontal; }
  // A tick at position `along` reaching across from across1 to across2.
  void tick(int along, int across1, int across2) {
    // A full tick array still counts the tick in dropped_ticks; several drawing loops also stop
    // once tick_count reaches the cap.
    if (p.tick_count >= max_segment_ticks) {
      ++p.dropped_ticks;
      return;
    }
    segment_tick& t = p.ticks[p.tick_count++];
    // Horizontal rulers put `along` on x and `across` on y; vertical rulers swap them.
    if (horizontal())
      t = {clamp16(along), clamp16(across1), clamp16(along), clamp16(across2)};
    else
      t = {clamp16(across1), clamp16(along), clamp16(across2), clamp16(along)};
  }
  // Major ticks run across from 3 to c. Minor ticks end at c and reach back `length` pixels, so
  // with c = 20 a length-6 minor spans 14..20.
  void major(int along) { tick(along, 3, c); }
  void minor(int along, int length) { tick(along, c - length, c); }
  // Image string at (x, y); the digit zero is drawn as the letter O.
  void label(int x, int y, const char* text) {
    // Labels beyond the cap are dropped without being counted.
    if (p.label_count >= max_segment_labels) return;
    segment_label& l = p.labels[p.label_count++];
    l.x = clamp16(x);
    l.y = clamp16(y);
    // snprintf cuts the text to label_text_size - 1 characters.
    std::snprintf(l.text, sizeof l.text, "%s", text);
    for (char* q = l.text; *q != '\0'; ++q)
      if (*q == '0') *q = 'O';
  }
  // Horizontal unit text is right-aligned at 5 pixels per character, ending 3 pixels before b on
  // row 10; for "kHz" with b = 500 it starts at x = 482. Vertical unit text sits at x 4, just
  // above b.
  void unit(const char* text, int b) {
    const int n = static_cast<int>(std::strlen(text));
    if (horizontal())
      label(b - 5 * n - 3, 10, text);
    else
      label(4, b - 3, text);
  }
};

// Only the counts are reset; array entries past them are never read.
void clear(segment_picture& p) {
  p.tick_count = 0;
  p.dropped_ticks = 0;
  p.label_count = 0;
  p.hatched_count = 0;
}

// ---- frequency (types 1 and 2) ----

void draw_frequency(painter& g, int a, int b, const ruler_frequency_ticks& r, int first_column) {
  // Spacing is pixels per labelled step; zero, negative or non-finite spacing draws nothing.
  const double d = r.spacing;
  if (!(d > 0.0) || !std::isfinite(d)) return;
  static const char* const units[] = {"uHz", "mHz", "Hz", "kHz", "MHz"};
  // Maps exponents -6..6 onto the unit table: -6 gives uHz, 0 gives Hz and 6 gives MHz, with
  // anything beyond clamped to the ends.
  const int e = std::clamp(r.exponent / 3 + 2, 0, 4);
  const char* unit = units[e];
  const int unit_length = static_cast<int>(std::strlen(unit));
  // Starts at column 0's pixel. When the first visible column is at least one step in, it jumps
  // ahead n = round(first_column * inverse) whole steps and advances the label to match. With
  // spacing 50, inverse 0.02 and first_column 120, n is 2, so x0 = a - 20 and the label advances
  // by two label steps.
  double x0 = a - first_column;
  long long label = r.first_label;
  if (first_column >= d) {
    const double n = std::round(first_column * r.inverse);
    if (!finite_pixel(n)) return;
    x0 += n * d;
    label += static_cast<long long>(n) * r.label_step;
  }
  x0 -= r.offset;
  if (!finite_pixel(x0)) return;
  // The guard bounds the loop at four times the tick capacity even if x0 barely advances.
  for (int guard = 0; x0 < b && guard < 4 * max_segment_ticks; ++guard) {
    const int x = nearest(x0);
    // Major ticks are kept strictly inside the segment, a < x < b - 1.
    if (a < x && x < b - 1) g.major(x);
    char text[label_text_size];
    const int n = std::snprintf(text, sizeof text, "%lld", label);
    // A label is written only if it starts past a + 2 and ends before the unit text at the right
    // end.
    if (x + 4 > a + 2 && x + 4 + 5 * n < b - 5 * unit_length - 4) g.label(x + 4, 10, text);
    // Three minor ticks mark the quarter steps; the middle one is 6 pixels long and the others are
    // 3.
    for (int k = 1; k <= 3; ++k) {
      const int m = nearest(x0 + k * d / 4);
      if (a < m && m < b - 1) g.minor(m, k == 2 ? 6 : 3);
    }
    x0 += d;
    label += r.label_step;
  }
  g.unit(unit, b);
}

// ---- fixed dB (types 3 and 4) ----

void draw_fixed_db(painter& g, int type, int a, int b, const segment_context& ctx) {
  // The panel type measures against the spectrum panel's rows and first row; the aperture type
  // uses the segment's own pixels.
  const int h = type == segment_panel_db ? ctx.panel_rows : b - a + 1;
  const int first = type == segment_panel_db ? ctx.panel_first_row : a;
  // Scales shorter than 30 rows get no ticks at all.
  if (h < 30) return;
  const int step = h < 266 ? 20 : 10;
  // Half-step minor ticks appear for heights 165..265 and above 349.
  const bool half = (h >= 165 && h <= 265) || h > 349;
  // Spreads 0..136 dB over h - 1 rows; with h = 137 the scale is 1, so -20 dB falls 20 rows below
  // `first`.
  const double scale = (h - 1) / 136.0;
  auto row = [&](double db) { return nearest(db * scale) + first; };
  const bool labels = h > 85;
  g.major(row(0));
  if (labels) g.label(0, row(0) + 9, " 0");
  for (int db = step; db <= 135; db += step) {
    const int r = row(db);
    g.major(r);
    // Labels stay out of the last 19 pixels, where the unit text is drawn at b - 3.
    if (labels && r < b - 19) {
      char text[label_text_size];
      std::snprintf(text, sizeof text, "-%d", db);
      g.label(0, r + 9, text);
    }
  }
  if (half) {
    // Only the panel type gets the half-step tick between 0 dB and the first step; the loop then
    // adds one half-step tick after each step up to 136 dB.
    if (type == segment_panel_db) g.minor(row(step / 2.0), 4);
    for (int db = step; db + step / 2.0 <= 136; db += step) g.minor(row(db + step / 2.0), 4);
  }
  g.unit("dB", b);
}

// ---- average dB (type 5) ----

void draw_average_db(painter& g, const ruler_segment& s, int a, int b, const segment_context& ctx) {
  // Uses the average window's plot height; below 14 rows nothing is drawn.
  const int h = ctx.average_height;
  if (h < 14) return;
  // gz is the zoomed plot height and o the scroll offset in those zoomed rows.
  const double gz = h * ctx.average_zoom;
  const double o = gz * ctx.average_scroll;
  if (!finite_pixel(gz) || !finite_pixel(o)) return;
  auto row = [&](double db) {
    const double v = (gz * db - o) / 136.0;
    // A non-finite row becomes b + 1, so the loop treats it as past the end and stops.
    return finite_pixel(v) ? a + nearest(v) : b + 1;
  };
  const int step = ruler_tick_step(h, static_cast<int>(gz), std::fabs(s.to - s.from));
  const bool half = (step == 20 && gz > 166) || gz > 351;
  const double top = std::fabs(s.from);
  if (!finite_pixel(top)) return;
  // The first level is the top end rounded to whole dB and floored to the step; from = -37.4 with
  // step 10 gives 30.
  int db = static_cast<int>(std::floor(std::round(top) / step)) * step;
  int last_drawn = -1;
  for (; db <= 135; db += step) {
    const int r = row(db);
    if (r > b) break;
    if (r > a && r < b - 1) g.major(r);
    // A label may sit at r == a even though the major tick there is skipped.
    if (h > 85 && r >= a && r < b - 19) {
      char text[label_text_size];
      std::snprintf(text, sizeof text, "-%2d", db);
      g.label(0, r + 9, text);
    }
    // With half steps, a minor tick goes half a step above each level, and one more follows the
    // last level drawn.
    if (half) {
      const int m = row(db - step / 2.0);
      if (m > a && m < b) g.minor(m, 4);
    }
    last_drawn = db;
  }
  if (half && last_drawn >= 0) {
    const int m = row(last_drawn + step / 2.0);
    if (m > a && m < b) g.minor(m, 4);
  }
  g.unit("dB", b);
}

// ---- PSD (types 10, 11, 12) ----

void psd_text(double p, int t, char* text) {
  if (t >= 10) {
    std::snprintf(text, label_text_size, "%+d", static_cast<int>(std::lround(p)));
    return;
  }
  std::snprintf(text, label_text_size, "%+.1f", p);
  if (text[0] == '+') text[0] = ' ';
  // From 10 up, a value keeps its text only if the first decimal is 0. The text is cut to five
  // characters and a trailing point is dropped, so -120.0 becomes "-120", 12.0 stays " 12.0" and
  // 12.5 gets no label.
  if (std::fabs(p) >= 10.0) {
    // Only whole values keep their text, cut to five characters (the point
    // goes from 100 on).
    const char* dot = std::strchr(text, '.');
    if (dot == nullptr || dot[1] != '0') {
      text[0] = '\0';
      return;
    }
    text[5] = '\0';
    const size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '.') text[n - 1] = '\0';
  }
}

void draw_psd(painter& g, const ruler_segment& s, int a, int b, const segment_context& ctx) {
  // The PSD value at the segment start must be strictly greater than at its end.
  if (!std::isfinite(s.from) || !std::isfinite(s.to) || !(s.from > s.to)) return;
  int h = 0;
  double hs = 0.0;
  double scale = 0.0;
  int first = a;
  // The panel and aperture types scale rows by psd_scale over their row counts. The average type
  // uses the zoomed height and its own scale inside `row`, leaving `scale` at 0.
  if (s.type == segment_panel_psd) {
    h = ctx.panel_rows;
    hs = h;
    first = ctx.panel_first_row;
    scale = (h - 1) * ctx.psd_scale;
  } else if (s.type == segment_aperture_psd) {
    h = b - a + 1;
    hs = h;
    scale = (h - 1) * ctx.psd_scale;
  } else {
    h = ctx.average_height;
    hs = h * ctx.average_zoom;
  }
  if (h < 14 || !finite_pixel(hs) || !std::isfinite(scale)) return;
  auto row = [&](double p) -> int {
    double v = 0.0;
    if (s.type == segment_average_psd) {
      // The average window shifts levels by the scroll times the zoomed height before scaling.
      v = (ctx.psd_top - p - hs * ctx.average_scroll) * hs * ctx.average_psd_scale;
    } else {
      v = (ctx.psd_top - p) * scale;
    }
    return finite_pixel(v) ? nearest(v) + first : b + 1;
  };
  // Levels are handled in tenths from here, so integer steps such as 5 mean 0.5.
  const double span = (s.from - s.to) * 10.0;
  if (!finite_pixel(span) || !finite_pixel(s.from * 10.0) || !finite_pixel(s.to * 10.0)) return;
  const int t = ruler_tick_step(h, static_cast<int>(hs), span);
  if (t <= 0) return;
  const bool half = (t == 20 && hs > 166) || hs > 351;
  // The first tick is 10 * from rounded and floored to a multiple of t; from 3.46 with t = 5 gives
  // 35. With half ticks it starts one step higher, so the half-step tick below the first major
  // also covers the top.
  long long k = static_cast<long long>(std::floor(std::round(10.0 * s.from) / t)) * t;
  if (half) k += t;
  // Ticks run downward until just below 10 * to.
  const long long k_end = std::lround(10.0 * s.to - 1.0);
  for (; k >= k_end; k -= t) {
    const double p = k / 10.0;
    const int r = row(p);
    if (r >= a && r <= b) g.major(r);
    if (h > 85 && r >= a && r < b - 19) {
      char text[label_text_size];
      psd_text(p, t, text);
      // Decimal labels start at x 0 and whole-number labels at x 2.
      if (text[0] != '\0') g.label(t < 10 ? 0 : 2, r + 9, text);
    }
    if (half) {
      const int m = row((k - t / 2.0) / 10.0);
      if (m >= a && m <= b) g.minor(m, 4);
    }
    if (g.p.tick_count >= max_segment_ticks) break;
  }
  g.unit("PSD", b);
}

// ---- pixel of a value for the amplitude types ----

int value_pixel(const ruler_segment& s, double v, int a, const segment_context& ctx) {
  // An owner-supplied conversion takes priority. Otherwise `from` maps to a and `to` to a + last;
  // with from 1, to -1 and last 100, the value 0 lands at a + 50.
  if (ctx.value_to_pixel != nullptr) return ctx.value_to_pixel(s, v, ctx.owner);
  const double span = s.from - s.to;
  const double q = a + s.last * (s.from - v) / span;
  // Unrepresentable positions become ±2^24, beyond any strip, so callers' range checks discard
  // them.
  return finite_pixel(q) ? nearest(q) : (q > 0 ? 1 << 24 : -(1 << 24));
}

// ---- linear amplitude (types 13 and 14) ----

void draw_linear(painter& g, const ruler_segment& s, int a, int b, const segment_context& ctx) {
  const bool waveform = s.type == segment_waveform_linear;
  if (!std::isfinite(s.from) || !std::isfinite(s.to) || s.from == s.to) return;
  constexpr double limit = 2147483648.0;
  // Ends beyond ±2^31 are not drawn.
  if (std::fabs(s.from) > limit || std::fabs(s.to) > limit) return;
  // Waveform rulers allow one label per 34 pixels and histogram rulers one per 64.
  double step = nice_step(s.from, s.to, a, b, waveform ? 34 : 64);
  if (!(step > 0.0)) return;
  // Fractional steps are floored at 1e-9 for the waveform and 1e-5 for the histogram.
  if (step < 1.0) step = std::max(step, waveform ? 1e-9 : 1e-5);
  double top = 0.0, bottom = 0.0;
  // Whole steps truncate each end toward zero, then floor it to a step multiple: from 7.8 and to
  // -3.2 with step 2 give 6 and -4. Fractional steps round to the nearest multiple.
  if (step >= 1.0) {
    top = std::floor(std::trunc(s.from) / step) * step;
    bottom = std::floor(std::trunc(s.to) / step) * step;
  } else {
    top = std::round(s.from / step) * step;
    bottom = std::round(s.to / step) * step;
  }
  if (top < bottom) std::swap(top, bottom);
  // Truncated toward zero; step 0.05 gives -1, which sets the vertical label's decimals.
  const int digits = static_cast<int>(std::log10(step));
  const int label_limit = b - (waveform ? 18 : 22);
  const int low = std::min(a, b), high = std::max(a, b);
  // The loop begins one step above the top and runs two steps past the bottom, so ticks reach both
  // ends of the segment.
  const long long count = std::llround((top - bottom) / step) + 2;
  for (long long i = 0; i <= count && g.p.tick_count < max_segment_ticks; ++i) {
    const double v = top + step - static_cast<double>(i) * step;
    const int r = value_pixel(s, v, a, ctx);
    if (r >= low && r <= high) {
      g.major(r);
      char text[label_text_size];
      if (format_amplitude_label(v, step, digits, g.axis, text)) {
        const int n = static_cast<int>(std::strlen(text));
        if (g.horizontal()) {
          if (r + 5 * n < label_limit) g.label(r + 4, 10, text);
        } else if (r < label_limit) {
          g.label(0, r + 9, text);
        }
      }
    }
    // Each major value gets a minor tick half a step above it.
    const int m = value_pixel(s, v + step / 2, a, ctx);
    if (m >= low && m <= high) g.minor(m, g.horizontal() ? 3 : 2);
  }
  g.unit("amp", b);
}

// ---- log amplitude (types 7 and 8) ----

void draw_log(painter& g, const ruler_segment& s, int a, int b, const segment_context& ctx) {
  if (!std::isfinite(s.from) || !std::isfinite(s.to) || s.from == s.to) return;
  // Levels beyond ±1000 are not drawn.
  if (std::fabs(s.from) > 1000.0 || std::fabs(s.to) > 1000.0) return;
  const bool waveform = s.type == segment_waveform_log;
  // o is the pixel spacing reserved per label.
  const int o = waveform ? 21 : 37;
  const int label_limit = b - (waveform ? 19 : 35);
  const int tick_limit = b - (waveform ? 12 : 20);
  const int zero = ctx.zero_pixel != nullptr ? ctx.zero_pixel(s, ctx.owner) : value_pixel(s, 0.0, a, ctx);
  const int p = static_cast<int>(s.from), w = static_cast<int>(s.to);
  // True when exactly one truncated end is at level 1 or more.
  const bool sides_apart = (p >= 1) != (w >= 1);

  // Step from the room on the leading side.
  const bool positive_leads = p >= 1 && (w >= 0 || p >= -w);
  const double lead = positive_leads ? s.from : s.to;
  const int lead_pixel = positive_leads ? a + 2 : b - 2;
  const double reference = sides_apart ? 0.0 : (positive_leads ? s.to : s.from);
  // Room is the pixels between the leading end and the zero line, less one label, and capped at
  // the segment length. Levels per label then set the step, which is 10, 5 or 1. For from 60 to
  // -60 on 200 pixels with zero at 100, room is 60, one label fits, per_label is 60 and the step
  // stays 10.
  int room = std::min(std::abs(lead_pixel - zero) - (o + 1), s.last + 1);
  const int labels_fit = room > 0 ? room / o : 0;
  double per_label = labels_fit == 0 ? 10.0 : std::fabs(lead - reference) / labels_fit;
  if (!sides_apart) per_label /= 2;
  int step = 10;
  const double spread = std::fabs(lead - reference);
  if (per_label < 5 || spread < 10)
    step = (per_label < 1 || spread < 5 || std::fabs(lead) < 20) ? 1 : 5;

  // The zero tick is drawn only strictly inside the segment and before the unit area.
  if (zero > a && zero < tick_limit) {
    g.major(zero);
    if (zero < label_limit) g.label(g.horizontal() ? zero + 4 : 0, g.horizontal() ? 10 : zero + 9,
                                    g.horizontal() ? "0" : " 0");
  }
  // One side: sign +1 above/right of the zero line, -1 the other; far is
  // the level at that side's end, near the level where the side begins (0
  // when the zero line lies within the segment).
  auto side = [&](int sign, double far_level, double near_level) {
    // A side whose far level is below 1 has nothing to draw.
    if (far_level < 1) return;
    // The pixel of level 90 tells which way levels grow from the zero line on this side.
    const int far = value_pixel(s, sign * 90.0, a, ctx);
    const int direction = far < zero ? -1 : 1;
    const int end_level = std::min(nearest(far_level) + 1, 90);
    int previous = zero;
    int last_drawn = -1;  // the I of the last label drawn
    int first_label = -1;
    for (int i = static_cast<int>(std::floor(near_level / step)) * step; i <= end_level; i += step) {
      // Labels run 6, 10, 12 before following the step.
      const int shown = i <= 6 ? 6 : i <= 10 ? 10 : (i <= 13 && last_drawn != 12) ? 12 : i;
      const int r = value_pixel(s, sign * static_cast<double>(shown), a, ctx);
      // Skips positions outside the tick range or on the wrong side of the zero line.
      if (r < a || r > tick_limit || (r - zero) * direction <= 0) continue;
      // Skips a label closer than o - 6 pixels to the previous tick.
      if (std::abs(r - previous) < o - 6) continue;
      g.major(r);
      char text[label_text_size];
      std::snprintf(text, sizeof text, "%c%d", sign > 0 ? '+' : '-', shown);
      if (r < label_limit) {
        if (g.horizontal())
          g.label(r + 4, 10, text);
        else
          g.label(0, r + 9, text);
      }
      previous = r;
      last_drawn = i;
      if (first_label < 0) first_label = shown;
    }
    // Minor ticks at whole levels from the first label outwards.
    int from_level = first_label >= 0 ? first_label : static_cast<int>(far_level) + 1;
    // A side that does not start at the zero line begins its minor ticks one step before the first
    // label.
    if (near_level > 0 && step > 1) from_level -= step;
    int last_minor = zero;
    for (int l = std::max(from_level, 1); l <= end_level && g.p.tick_count < max_segment_ticks; ++l) {
      const int r = value_pixel(s, sign * static_cast<double>(l), a, ctx);
      if (r <= a || r >= tick_limit || (r - zero) * direction <= 0) continue;
      // Minor ticks within one pixel of the previous one are skipped.
      if (std::abs(r - last_minor) <= 1) continue;
      g.minor(r, g.horizontal() ? 3 : 2);
      last_minor = r;
    }
    // Reaching the zero line: ticks every step from the first label down to
    // level 1, each one pixel shorter than the one before.
    if (near_level < 1) {
      int length = g.horizontal() ? 4 : 3;
      int last = zero;
      // Stops when the length reaches 0, so at most four (horizontal) or three (vertical) fading
      // ticks are drawn.
      for (int l = from_level; l >= 1 && length > 0 && g.p.tick_count < max_segment_ticks; l -= step) {
        const int r = value_pixel(s, sign * static_cast<double>(l), a, ctx);
        if (r <= a || r >= tick_limit || (r - zero) * direction <= 0) continue;
        if (std::abs(r - last) <= 1) continue;
        g.minor(r, length--);
        last = r;
      }
    }
  };
  // Levels are signed by their side: from and to are the ends' levels.
  side(1, std::max(s.from, s.to), std::max(std::min(s.from, s.to), 0.0));
  // For from 20 and to -30, the calls are side(1, 20, 0) and side(-1, 30, 0).
  side(-1, -std::min(s.from, s.to), std::max(-std::max(s.from, s.to), 0.0));
  g.unit("dBm", b);
}

// ---- percent (type 9) ----

void draw_percent(painter& g, const ruler_segment& s, int a, int b) {
  if (!std::isfinite(s.from) || !std::isfinite(s.to)) return;
  if (std::fabs(s.from) > 1.0e6 || std::fabs(s.to) > 1.0e6) return;
  const int l = s.last;
  // Pixels allowed per label: 32 horizontal, 28 vertical.
  const int per_label = g.horizontal() ? 32 : 28;
  int e = 1;
  if (l >= 1) {
    // e is the percent covered by one label plus 1. For to - from = 1 over 320 pixels
    // horizontally, that is 10 + 1 = 11, so the step becomes 25; a negative span yields step 1.
    const double v = (s.to - s.from) * 100.0 / l * per_label;
    if (!finite_pixel(v)) return;
    e = nearest(v) + 1;
  }
  static constexpr int steps[] = {1, 5, 10, 25, 50, 100};
  int step = 100;
  for (int candidate : steps)
    if (candidate >= e) {
      step = candidate;
      break;
    }
  const int lowest = nearest(100.0 * s.from);
  // The first tick is one step above to's percent rounded to the step, capped at 100; to = 0.93
  // with step 25 gives 100.
  int t = (nearest(100.0 * s.to) / step + 1) * step;
  t = std::min(t, 100);
  const int limit = b - 2 * (g.horizontal() ? 5 : 8) - 3;
  auto position = [&](double v) {
    // `to` maps to a and `from` to a + l; a zero span puts every value at a.
    if (s.to == s.from) return a;
    return a + nearest(l * (s.to - v / 100.0) / (s.to - s.from));
  };
  for (; t >= lowest && g.p.tick_count < max_segment_ticks; t -= step) {
    const int x = position(t);
    if (x >= a && x <= b) g.major(x);
    // Segments of 29 pixels or fewer get ticks but no labels.
    if (l > 29 && x >= a && x < limit) {
      char text[label_text_size];
      std::snprintf(text, sizeof text, "%d", t);
      if (g.horizontal())
        g.label(x + 4, 10, text);
      else
        g.label(4, x + 9, text);
    }
    const int m = position(t - step / 2.0);
    if (m >= a && m <= b) g.minor(m, 4);
  }
  g.unit("%", b);
}

// ---- time (type 0) ----

void hatch_box(segment_picture& p, ruler_axis axis, int along, int across, int length, int thickness) {
  // At most two boxes are stored, and boxes with negative length or thickness are dropped.
  if (length < 0 || thickness < 0 || p.hatched_count >= 2) return;
  segment_box& box = p.hatched[p.hatched_count++];
  if (axis == ruler_axis::horizontal)
    box = {along, across, length, thickness};
  else
    box = {across, along, thickness, length};
}

void draw_time(painter& g, const ruler_segment& s, int a, int b, const segment_context& ctx) {
  const int l = s.last;
  // Needs a length of at least 1 and distinct finite ends.
  if (l < 1 || !std::isfinite(s.from) || !std::isfinite(s.to) || s.from == s.to) return;
  constexpr double limit = 999999999.5;
  // A reversed axis has its larger time at the segment end.
  const bool reversed = s.from > s.to;
  double lo = std::min(s.from, s.to), hi = std::max(s.from, s.to);
  if (hi - lo > 1.0e18 || std::fabs(lo) > 1.0e18 || std::fabs(hi) > 1.0e18) return;

  // Data bounds of the reversed axis, as times in ms.
  double first_sample = 0.0, last_sample = hi;
  // For file input, the first sample lies load_fft_size samples in. The last lies at the ring
  // write position less the padding, and a horizontal ruler also subtracts one FFT size. Both are
  // converted to ms.
  if (reversed && ctx.file_input) {
    const long long head = ctx.load_fft_size;
    long long tail = ctx.ring_write_pos - ctx.load_padding;
    if (g.horizontal()) tail -= ctx.load_fft_size;
    first_sample = static_cast<double>(head) * ctx.ms_per_sample;
    last_sample = static_cast<double>(tail) * ctx.ms_per_sample;
  }

  double divisor = 1.0;
  const char* unit = "ms";
  long long step = 0;
  double shift = 0.0;
  // Within ±limit the step is found in ms. Above 2500 ms the labels switch to seconds, but the
  // seconds estimate with three fewer digits replaces the step only if it also exceeds 2500.
  if (hi < limit && lo > -limit) {
    step = time_tick_step(lo, hi, l, 0, g.axis);
    if (step > 2500) {
      const long long seconds_step = time_tick_step(lo, hi, l, 3, g.axis);
      if (seconds_step > 2500) step = seconds_step;
      divisor = 1000.0;
      unit = "s";
    }
  } else {
    divisor = 1000.0;
    unit = "s";
    // Very large times drop whole billions of seconds so labels stay under 1e9; hi = 3.2e12 ms is
    // 3.2e9 s, a shift of 3e9.
    if (hi / 1000.0 >= limit) shift = std::floor(hi / 1000.0 / 1.0e9) * 1.0e9;
    auto seconds = [&](double v) { return std::clamp(v / 1000.0 - shift, 0.0, 999999999.0); };
    step = time_tick_step(seconds(lo), seconds(hi), l, 0, g.axis) * 1000;
  }
  if (step <= 0) return;

  // Values in label units from here.
  auto in_units = [&](double ms) {
    double v = ms / divisor - shift;
    if (shift > 0.0) v = std::clamp(v, 0.0, 999999999.0);
    return v;
  };
  const double ulo = in_units(lo), uhi = in_units(hi);
  const double ustep = static_cast<double>(step) / divisor;
  // Reversed labels count from the first sample; otherwise they count from 0.
  const double zero = reversed ? in_units(first_sample) : 0.0;
  auto pixel = [&](double u) -> double {
    const double f = (u - ulo) / (uhi - ulo);
    // A reversed axis puts the smaller value at a, a normal axis the larger.
    return reversed ? a + l * f : a + l * (1.0 - f);
  };
  if (!(ustep > 0.0) || !finite_pixel(l / ustep)) {
    return;
  }
  // Labels count from the first sample; the first one handled lies just
  // beyond the larger value.
  double label = (std::floor((uhi - zero) / ustep) + 1.0) * ustep;
  const long long count = std::llround((uhi - ulo) / ustep) + 2;
  // Segments that would need more than four times the tick capacity are left blank.
  if (count > 4 * max_segment_ticks) return;
  for (long long i = 0; i <= count && g.p.tick_count < max_segment_ticks; ++i, label -= ustep) {
    const double u = label + zero;
    // Quarter-step minors above each label come before the end test, so the quarters between the
    // last major and the low end are drawn too.
    for (int q = 1; q <= 3; ++q) {
      const double mp = pixel(u + ustep * q / 4.0);
      if (!finite_pixel(mp)) continue;
      const int m = nearest(mp);
      // On a reversed axis, minors before the first sample are skipped.
      if (m > a && m < b && (!reversed || label + ustep * q / 4.0 >= 0)) g.minor(m, q == 2 ? 6 : 3);
    }
    // The small tolerance keeps a label sitting exactly on ulo despite rounding error.
    if (u < ulo - 1e-9 * ustep) break;
    const double xp = pixel(u);
    if (!finite_pixel(xp)) continue;
    const int x = nearest(xp);
    if (x < a || x > b) continue;
    if (reversed && label < -1e-9 * ustep) continue;
    g.major(x);
    char text[label_text_size];
    // Near-zero values print as 0 rather than -0.
    const double shown = std::fabs(label) < 1e-9 * ustep ? 0.0 : label;
    std::snprintf(text, sizeof text, "%.0f", shown);
    const int n = static_cast<int>(std::strlen(text));
    if (g.horizontal()) {
      if (x + 4 + 5 * n < b - 14) g.label(x + 4, 10, text);
    } else if (x + 9 + 8 * (n - 1) < b - 9) {
      // Vertical labels stack one character every 8 pixels down the strip.
      for (int k = 0; k < n; ++k) {
        const char one[2] = {text[k], '\0'};
        g.label(4, x + 9 + 8 * k, one);
      }
    }
  }
  // Hatches the stretches before the first sample and after the last sample, one box each.
  if (reversed) {
    const double p0 = pixel(in_units(first_sample)) - 1.0;
    const double p1 = pixel(in_units(last_sample));
    if (finite_pixel(p0) && finite_pixel(p1)) {
      const int ip0 = nearest(p0), ip1 = nearest(p1);
      if (ip0 > a) hatch_box(g.p, g.axis, a + 2, 2, std::min(ip0, b - 2) - 3 - a, g.c - 3);
      if (ip1 < b) {
        const int from = std::max(ip1, a);
        hatch_box(g.p, g.axis, from + 2, 2, b - from - 5, g.c - 3);
      }
    }
  }
  g.unit(unit, b);
}

}  // namespace

int ruler_tick_step(int h, int g, double v) {
  // The step is capped at 20 when 265 or fewer rows are shown, otherwise at 10.
  const int cap = g <= 265 ? 20 : 10;
  const int u = h / 45;
  if (u <= 0 || !std::isfinite(v)) return cap;
  const double r = v / u;
  // Allows one label per 45 rows. For h = 270 and v = 40, u is 6 and r is 6.67, so the step is 10;
  // with no room or a non-finite span it is the cap.
  const int step = r <= 1 ? 1 : r <= 5 ? 5 : r <= 10 ? 10 : cap;
  return std::min(step, cap);
}

double nice_step(double from, double to, int start, int end, int k) {
  if (k <= 0) return 0.0;
  const int labels = (end - start + 1) / k;
  if (labels <= 0) return 0.0;
  const double v = std::fabs(from - to) / labels;
  if (!(v > 0.0) || !std::isfinite(v)) return 0.0;
  // Splits the per-label span into a power of ten and a rounded mantissa of 1..10: 1 stays 1, 2
  // stays 2, 3..5 become 5 and 6..10 become 10. A span of 3 over 300 pixels with k = 64 gives 4
  // labels and v = 0.75, so q = 8 and the step is 1.0.
  const double e = std::floor(std::log10(v));
  const double p = std::pow(10.0, e);
  const double q = std::round(v / p);
  const double m = q <= 1 ? q : q == 2 ? 2 : q <= 5 ? 5 : 10;
  return p * std::max(m, 1.0);
}

long long time_tick_step(double t_small, double t_large, int l, int d, ruler_axis axis) {
  if (l < 1 || !std::isfinite(t_small) || !std::isfinite(t_large)) return 0;
  const double span = t_large - t_small;
  if (!(span > 0.0)) return 0;
  int digits = 1;
  // Counts the digits of the larger value's integer part, up to 40; d then removes digits the
  // caller does not show.
  for (double t = std::fabs(std::trunc(t_large)); t >= 10.0 && digits < 40; t /= 10.0) ++digits;
  int k = digits - d;
  if (k < 1) k = 1;
  // Label width: 8 pixels per digit vertical or 5 horizontal, plus 22, and 7 less on segments
  // under 256 pixels.
  int w = (axis == ruler_axis::vertical ? 8 : 5) * k + 22;
  if (l < 256) w -= 7;
  const double q = span / l * w;
  if (!std::isfinite(q) || q > 1.0e17) return 0;
  long long n = static_cast<long long>(q) + 1;
  long long m = 1;
  // Large counts are scaled by a power of ten to two digits before choosing from the table. For a
  // 10000 ms span over 500 pixels horizontally, q = 940 and n = 941, so m = 10, n = 94 and the
  // result is 1000.
  if (n > 100) {
    const int e = static_cast<int>(std::floor(std::log10(static_cast<double>(n)))) - 1;
    for (int i = 0; i < e; ++i) m *= 10;
    n = n / m;
  }
  static constexpr int steps[] = {1, 5, 10, 25, 50, 100};
  long long step = 100;
  for (int s : steps)
    if (s >= n) {
      step = s;
      break;
    }
  return m * step;
}

int format_amplitude_label(double value, double step, int digits, ruler_axis axis, char* out) {
  out[0] = '\0';
  if (!std::isfinite(value) || !std::isfinite(step)) return 0;
  const char sign = value < 0 ? '-' : ' ';
  const double m = std::fabs(value);
  char body[label_text_size] = {};
  // "d e n": a whole number whose only nonzero digit d is followed by n zeros.
  auto exponent_form = [&](double v, char* text) {
    // Only whole numbers 10..<1e10 with one nonzero leading digit qualify: 2000 gives "2e3" and
    // 2500 none.
    if (v < 10.0 || v >= 1.0e10 || v != std::floor(v)) return false;
    long long x = static_cast<long long>(v);
    int n = 0;
    while (x % 10 == 0) {
      x /= 10;
      ++n;
    }
    if (x > 9 || n < 1 || n > 9) return false;
    std::snprintf(text, label_text_size, "%llde%d", x, n);
    return true;
  };
  if (axis == ruler_axis::horizontal) {
    // Fractional steps print up to five decimals with trailing zeros removed, then a bare point;
    // 0.25 stays "0.25". Values of 1e6 and up need the exponent form.
    if (step < 1.0) {
      std::snprintf(body, sizeof body, "%.5f", m);
      char* end = body + std::strlen(body);
      while (end > body && end[-1] == '0') *--end = '\0';
      if (end > body && end[-1] == '.') *--end = '\0';
    } else if (m < 1.0e6) {
      std::snprintf(body, sizeof body, "%lld", std::llround(m));
    } else if (!exponent_form(std::round(m), body)) {
      return 0;
    }
  } else {
    // Vertical labels show at least one decimal, more for finer steps: digits -1 gives two.
    const int decimals = std::max(1, 1 - digits);
    std::snprintf(body, sizeof body, "%.*f", std::min(decimals, 12), m);
    // Trailing zeros go; the point stays.
    char* end = body + std::strlen(body);
    while (end > body && end[-1] == '0') *--end = '\0';
    const char* dot = std::strchr(body, '.');
    const int kept = dot == nullptr ? 0 : static_cast<int>(std::strlen(dot + 1));
    if (m == 0.0) {
      std::snprintf(body, sizeof body, "0");
    } else if (m < 1.0) {
      if (kept <= 2) {
        // One or two decimals drop the leading zero, so 0.25 becomes ".25".
        std::memmove(body, body + 1, std::strlen(body));  // ".5", ".25"
      } else {
        int nonzero = 0, place = 0, digit = 0;
        for (int i = 0; i < kept; ++i)
          if (dot[1 + i] != '0') {
            ++nonzero;
            place = i + 1;
            digit = dot[1 + i] - '0';
          }
        // Longer fractions need exactly one nonzero digit, written as digit, 'z' and its place;
        // 0.005 becomes "5z3".
        if (nonzero != 1 || place > 9) return 0;
        std::snprintf(body, sizeof body, "%dz%d", digit, place);
      }
    } else if (m < 10.0) {
      if (kept > 1) return 0;
    } else {
      const double whole = std::round(m);
      // From 10 up only whole values are labelled, plainly under 1000 and in exponent form above.
      if (std::fabs(m - whole) > 1e-9 * m) return 0;
      if (whole < 1000.0) {
        std::snprintf(body, sizeof body, "%lld", static_cast<long long>(whole));
      } else if (!exponent_form(whole, body)) {
        return 0;
      }
    }
  }
  // A leading '-' or space keeps positive and negative labels aligned.
  std::snprintf(out, label_text_size, "%c%s", sign, body);
  return 1;
}

void draw_segment_picture(segment_picture& p, ruler_axis axis, const ruler_segment& s, int a, int b, int c,
                          const segment_context& ctx) {
  // Clearing first means every early return leaves an empty picture.
  clear(p);
  if (b - a < 1 || s.last < 1) return;
  painter g{p, axis, c};
  switch (s.type) {
    case segment_time: draw_time(g, s, a, b, ctx); break;
    // Frequency segments ignore from and to; their window's tick record and first column drive
    // them.
    case segment_spectro_frequency: draw_frequency(g, a, b, ctx.spectro_ticks, ctx.spectro_first_column); break;
    case segment_average_frequency: draw_frequency(g, a, b, ctx.average_ticks, ctx.average_first_column); break;
    case segment_panel_db:
    case segment_aperture_db: draw_fixed_db(g, s.type, a, b, ctx); break;
    case segment_average_db: draw_average_db(g, s, a, b, ctx); break;
    case segment_waveform_log:
    case segment_histogram_log: draw_log(g, s, a, b, ctx); break;
    case segment_percent: draw_percent(g, s, a, b); break;
    case segment_panel_psd:
    case segment_aperture_psd:
    case segment_average_psd: draw_psd(g, s, a, b, ctx); break;
    case segment_waveform_linear:
    case segment_histogram_linear: draw_linear(g, s, a, b, ctx); break;
    default: break;  // blank and unknown types draw nothing
  }
}
