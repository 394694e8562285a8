// Ticks, labels and units of ruler segments, for each axis type, computed
// without an X server.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "views/common/ruler_segments.h"

namespace {

// Collects the label texts in drawing order, so a failure can print them all and tests can sort or
// filter them by their first character.
std::vector<std::string> texts(const segment_picture& p) {
  std::vector<std::string> out;
  for (int i = 0; i < p.label_count; ++i) out.emplace_back(p.labels[i].text);
  return out;
}

// The match is exact through strcmp, not a substring test, so has(picture, "s") holds only for a
// label that is exactly "s". Expected texts must carry each label's own spelling, including the
// leading space before unsigned values.
bool has(const segment_picture& p, const char* text) {
  for (int i = 0; i < p.label_count; ++i)
    if (std::strcmp(p.labels[i].text, text) == 0) return true;
  return false;
}

// Ticks shorter than the full strip (3 .. c) are minor ones.
int minor_ticks(const segment_picture& p, ruler_axis axis, int c) {
  // Counts the ticks that do not start at 3 and checks that every tick ends at c. Horizontal
  // rulers are measured on y and vertical ones on x.
  int n = 0;
  for (int i = 0; i < p.tick_count; ++i) {
    const auto& t = p.ticks[i];
    const int from = axis == ruler_axis::horizontal ? t.y1 : t.x1;
    if (from != 3) ++n;
    EXPECT_EQ(axis == ruler_axis::horizontal ? t.y2 : t.x2, c);
  }
  return n;
}

// Shared by every test: each draw overwrites it, so assertions must read it before the next draw.
segment_picture picture;

// Wraps one segment over pixels start to start + length - 1. The 20 is the strip edge that the
// ticks end at, which minor_ticks and the tick-length count below check.
void draw(ruler_axis axis, int type, double from, double to, int start, int length, const segment_context& ctx = {}) {
  ruler_segment s;
  s.type = type;
  s.from = from;
  s.to = to;
  s.start = start;
  // last is inclusive, so a length of 1 gives a one-pixel segment with last 0.
  s.last = length - 1;
  draw_segment_picture(picture, axis, s, start, start + length - 1, 20, ctx);
}

TEST(ruler_segments, panel_db_labels_and_half_ticks_follow_the_height) {
  struct row {
    int rows;
    bool drawn;
    int step;  // labelled step in dB
    bool half;
  };
  // 29 rows are too short to draw anything. 100 rows label every 20 dB, 300 rows every 10 dB, and
  // 400 rows also add shorter half-step ticks.
  const row rows[] = {{29, false, 0, false}, {100, true, 20, false}, {300, true, 10, false}, {400, true, 10, true}};
  for (const auto& r : rows) {
    segment_context ctx;
    ctx.panel_rows = r.rows;
    ctx.panel_first_row = 0;
    draw(ruler_axis::vertical, segment_panel_db, 0, -136, 0, r.rows, ctx);
    SCOPED_TRACE(r.rows);
    if (!r.drawn) {
      EXPECT_EQ(picture.tick_count, 0);
      EXPECT_EQ(picture.label_count, 0);
      continue;
    }
    EXPECT_TRUE(has(picture, " O"));
    EXPECT_TRUE(has(picture, r.step == 20 ? "-2O" : "-1O"));
    // At 100 rows the step is 20, so a -10 label must be absent, not merely -20 present.
    EXPECT_EQ(has(picture, "-1O"), r.step == 10);
    EXPECT_TRUE(has(picture, "dB"));
    EXPECT_EQ(minor_ticks(picture, ruler_axis::vertical, 20) > 0, r.half);
  }
}

TEST(ruler_segments, time_switches_from_ms_to_s) {
  // 600 ms over 300 pixels stays in milliseconds.
  draw(ruler_axis::horizontal, segment_time, 0, 600, 0, 300);
  EXPECT_TRUE(has(picture, "ms"));
  EXPECT_GT(picture.label_count, 2);
  // 60000 ms switches to seconds, so the labels count seconds and no label reaches 10000.
  draw(ruler_axis::horizontal, segment_time, 0, 60000, 0, 300);
  EXPECT_TRUE(has(picture, "s"));
  EXPECT_FALSE(has(picture, "ms"));
  EXPECT_TRUE(has(picture, "1O"));  // 10 s
  EXPECT_FALSE(has(picture, "1OOOO"));
}

TEST(ruler_segments, degenerate_segments_draw_nothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    int type;
    double from, to;
    int length;
  };
  // Each row must give no labels. The rows cover a one-pixel length, an empty span, NaN or
  // infinite bounds, a span of 1e300, a linear span on only 20 pixels, a blank type, the unhandled
  // type 15, and an average dB axis whose context leaves average_height unset.
  const row rows[] = {
      {segment_time, 0, 600, 1},       {segment_time, 5, 5, 300},
      {segment_time, nan, 10, 300},    {segment_time, 0, inf, 300}, {segment_time, 0, 1e300, 300},
      {segment_waveform_linear, 1000, -1000, 20},  {segment_waveform_linear, 7, 7, 300},
      {segment_histogram_linear, nan, 0, 300},     {segment_panel_psd, nan, -100, 300},
      {segment_aperture_psd, 0, -inf, 300},        {segment_percent, nan, 1, 300},
      {segment_waveform_log, 20, 20, 300},         {segment_blank, 0, 1, 300},
      {15, 0, 1, 300},                             {segment_average_db, 0, -136, 300},
  };
  for (const auto& r : rows) {
    segment_context ctx;
    // A non-zero scale means the PSD rows are rejected only for their NaN or infinite bounds.
    ctx.psd_scale = 1.0;
    draw(ruler_axis::vertical, r.type, r.from, r.to, 0, r.length, ctx);
    EXPECT_EQ(picture.label_count, 0) << r.type << " " << r.from << " " << r.to << " " << r.length;
    // Only these rows must also draw no ticks; the others may still tick without labels.
    if (r.length == 1 || std::isnan(r.from) || r.type == segment_blank || r.type == 15) {
      EXPECT_EQ(picture.tick_count, 0) << r.type;
    }
  }
}

TEST(ruler_segments, percent_of_25_pixels_ticks_without_labels) {
  draw(ruler_axis::vertical, segment_percent, 0, 1, 0, 25);
  EXPECT_GT(picture.tick_count, 0);
  // The loop passes with no labels at all, and it fails only if a label other than the unit
  // appears on the 25-pixel ruler.
  for (const auto& t : texts(picture)) EXPECT_EQ(t, "%");
  draw(ruler_axis::vertical, segment_percent, 0, 1, 0, 200);
  EXPECT_TRUE(has(picture, "5O"));
}

TEST(ruler_segments, frequency_with_zero_spacing_draws_nothing_not_even_the_unit) {
  segment_context ctx;
  // With a default context the tick table is empty, and the unit label is suppressed too.
  draw(ruler_axis::horizontal, segment_spectro_frequency, 0, 0, 0, 400, ctx);
  EXPECT_EQ(picture.tick_count, 0);
  EXPECT_EQ(picture.label_count, 0);
  // Same zero span, but with a filled tick table the kHz unit and the labels 2 and 4 appear.
  ctx.spectro_ticks = {50.0, 1.0 / 50, 0.0, 0, 2, 3};
  draw(ruler_axis::horizontal, segment_spectro_frequency, 0, 0, 0, 400, ctx);
  EXPECT_TRUE(has(picture, "kHz"));
  EXPECT_TRUE(has(picture, "2"));
  EXPECT_TRUE(has(picture, "4"));
}

TEST(ruler_segments, more_than_292_ticks_are_dropped) {
  segment_context ctx;
  ctx.spectro_ticks = {1.0, 1.0, 0.0, 0, 1, 0};
  // A table stepping by 1 over 2000 pixels asks for more ticks than the picture holds. The surplus
  // is counted in dropped_ticks, not drawn.
  draw(ruler_axis::horizontal, segment_spectro_frequency, 0, 0, 0, 2000, ctx);
  EXPECT_EQ(picture.tick_count, max_segment_ticks);
  EXPECT_GT(picture.dropped_ticks, 0);
}

TEST(ruler_segments, linear_amplitude_steps_by_1000) {
  EXPECT_DOUBLE_EQ(nice_step(1000, -1000, 0, 127, 34), 1000.0);
  // The same 2000 span on 20 pixels yields step 0, which is why the 20-pixel linear row in the
  // degenerate test draws no labels.
  EXPECT_DOUBLE_EQ(nice_step(1000, -1000, 0, 20, 34), 0.0);   // shorter than a label
  EXPECT_DOUBLE_EQ(nice_step(5, 5, 0, 300, 34), 0.0);         // no span
  draw(ruler_axis::vertical, segment_waveform_linear, 1000, -1000, 0, 128);
  EXPECT_TRUE(has(picture, " 1e3"));
  EXPECT_TRUE(has(picture, "amp"));
  // The owner's row of -1000 leaves room for its label.
  segment_context ctx;
  // Maps 1000 to row 4 and -1000 to row 54 + 50 = 104. Both rows lie well inside the 128-pixel
  // segment, so the -1e3 label fits.
  ctx.value_to_pixel = [](const ruler_segment&, double v, void*) { return static_cast<int>(54 - v * 0.05); };
  draw(ruler_axis::vertical, segment_waveform_linear, 1000, -1000, 0, 128, ctx);
  EXPECT_TRUE(has(picture, "-1e3"));
}

TEST(ruler_segments, amplitude_label_forms) {
  struct row {
    double value, step;
    ruler_axis axis;
    const char* text;  // nullptr: no label
  };
  // A null text marks a value that the vertical form does not label. For example, 1500 at step 500
  // has no vertical label, though the horizontal form writes " 1500".
  const row rows[] = {
      {0.5, 0.5, ruler_axis::vertical, " .5"},     {0.25, 0.05, ruler_axis::vertical, " .25"},
      {-0.005, 0.005, ruler_axis::vertical, "-5z3"}, {0.015, 0.005, ruler_axis::vertical, nullptr},
      {5000, 1000, ruler_axis::vertical, " 5e3"},  {-1000, 1000, ruler_axis::vertical, "-1e3"},
      {1500, 500, ruler_axis::vertical, nullptr},  {250, 50, ruler_axis::vertical, " 250"},
      {2.5, 0.5, ruler_axis::vertical, " 2.5"},    {2.25, 0.05, ruler_axis::vertical, nullptr},
      {0.125, 0.005, ruler_axis::horizontal, " .125"}, {1500, 500, ruler_axis::horizontal, " 1500"},
      {5.0e6, 1.0e6, ruler_axis::horizontal, " 5e6"}, {1.5e6, 5.0e5, ruler_axis::horizontal, nullptr},
  };
  for (const auto& r : rows) {
    char out[label_text_size];
    // The cast truncates toward zero. Step 0.005 gives log10 -2.30 and digits -2; step 0.05 gives
    // -1; step 500 gives 2.
    const int digits = static_cast<int>(std::log10(r.step));
    const int made = format_amplitude_label(r.value, r.step, digits, r.axis, out);
    if (r.text == nullptr) {
      EXPECT_EQ(made, 0) << r.value << " gave " << out;
    } else {
      EXPECT_EQ(made, 1) << r.value;
      // The horizontal form keeps the leading zero of small values.
      if (r.axis == ruler_axis::horizontal && r.value < 1)
        EXPECT_STREQ(out, " 0.125");
      else
        EXPECT_STREQ(out, r.text) << r.value;
    }
  }
}

TEST(ruler_segments, tick_steps) {
  // The 20-pixel case returns the cap, 20. Longer rulers get finer steps: 10 at 300, and 5 at 900
  // with 40 as the third argument.
  EXPECT_EQ(ruler_tick_step(20, 20, 1360), 20);   // too short for a label: the cap
  EXPECT_EQ(ruler_tick_step(300, 300, 1360), 10);
  EXPECT_EQ(ruler_tick_step(900, 900, 40), 5);
  // Zero pixels or an empty span give step 0, which callers treat as nothing to tick.
  EXPECT_EQ(time_tick_step(0, 600, 0, 0, ruler_axis::horizontal), 0);
  EXPECT_EQ(time_tick_step(5, 5, 100, 0, ruler_axis::horizontal), 0);
  EXPECT_GT(time_tick_step(0, 600, 299, 0, ruler_axis::horizontal), 0);
}

TEST(ruler_segments, reversed_time_of_a_file_hatches_outside_the_data) {
  segment_context ctx;
  // Only file input hatches. The same draw with file_input cleared gives no hatched regions.
  ctx.file_input = 1;
  ctx.ms_per_sample = 1.0;
  ctx.load_fft_size = 100;
  ctx.ring_write_pos = 1100;  // last sample at 1000 ms on a horizontal ruler
  ctx.load_padding = 0;
  // The ruler runs backwards, from 1200 down to 0, past the last sample at 1000. The test expects
  // exactly two hatched regions.
  draw(ruler_axis::horizontal, segment_time, 1200, 0, 0, 300, ctx);
  EXPECT_EQ(picture.hatched_count, 2);
  EXPECT_TRUE(has(picture, "O"));  // elapsed time starts at the first sample
  ctx.file_input = 0;
  draw(ruler_axis::horizontal, segment_time, 1200, 0, 0, 300, ctx);
  EXPECT_EQ(picture.hatched_count, 0);
}

TEST(ruler_segments, psd_labels_in_tenths) {
  segment_context ctx;
  ctx.panel_rows = 300;
  ctx.psd_top = -20;
  // With a scale of 1/100 and a top of -20, the 300-row panel labels whole values such as -20.
  ctx.psd_scale = 1.0 / 100;
  draw(ruler_axis::vertical, segment_panel_psd, -20, -120, 0, 300, ctx);
  EXPECT_TRUE(has(picture, "PSD"));
  EXPECT_TRUE(has(picture, "-2O"));
  ctx.psd_top = 1;
  // A span of only 1 to -1 switches the labels to tenths, such as 0.0 and -0.5.
  draw(ruler_axis::vertical, segment_panel_psd, 1, -1, 0, 300, ctx);
  EXPECT_TRUE(has(picture, " O.O"));
  EXPECT_TRUE(has(picture, "-O.5"));
}

TEST(ruler_segments, log_amplitude_labels_both_sides_of_the_zero_line) {
  draw(ruler_axis::vertical, segment_waveform_log, 90, -90, 0, 300);
  EXPECT_TRUE(has(picture, " O"));
  EXPECT_TRUE(has(picture, "dBm"));
  bool plus = false, minus = false;
  for (const auto& t : texts(picture)) {
    plus = plus || t[0] == '+';
    // The size check keeps a bare "-" from counting as a negative label.
    minus = minus || (t[0] == '-' && t.size() > 1);
  }
  EXPECT_TRUE(plus);
  EXPECT_TRUE(minus);
}

}  // namespace

namespace {

// Labels run 6, 10, 12 and then by the step; between the zero line and the
// first label the ticks grow shorter towards the zero line.
TEST(ruler_segments, log_amplitude_first_labels_and_shortening_ticks) {
  // At ±12 dBm the labels stop at 12, so only the first fixed levels, 6, 10 and 12, can appear.
  draw(ruler_axis::vertical, segment_waveform_log, 12, -12, 0, 300);
  std::vector<std::string> plus, minus;
  for (const auto& t : texts(picture)) {
    if (t[0] == '+') plus.push_back(t);
    if (t[0] == '-') minus.push_back(t);
  }
  // Sorting is by characters, so "+12" comes before "+1O" and "+6" comes last.
  std::sort(plus.begin(), plus.end());
  std::sort(minus.begin(), minus.end());
  EXPECT_EQ(plus, (std::vector<std::string>{"+12", "+1O", "+6"}));
  // -12 would stand within the end's label limit.
  EXPECT_EQ(minus, (std::vector<std::string>{"-1O", "-6"}));
  // Tick lengths by level 6, 5 and 4 on each side: 3, 2 and 1 pixels.
  int lengths[4] = {};
  for (int i = 0; i < picture.tick_count; ++i) {
    const segment_tick& t = picture.ticks[i];
    // On a vertical ruler the ticks are horizontal, so the length is x2 - x1 for the ticks ending
    // at the strip edge 20.
    const int length = t.x2 - t.x1;
    if (t.x2 == 20 && length >= 1 && length <= 3) ++lengths[length];
  }
  EXPECT_EQ(lengths[3], 2);
  EXPECT_EQ(lengths[1], 2);
  // Only at least two: more ticks of 2 pixels may exist elsewhere on the ruler.
  EXPECT_GE(lengths[2], 2);
}

}  // namespace

namespace {

// The owners' own variants of each axis draw through the same code with
// their own sizes: each gives ticks, its unit and labels where the main
// variant does.
TEST(ruler_segments, every_owner_variant_draws_its_axis) {
  struct row {
    int type;
    double from, to;
    const char* unit;
    const char* label;
  };
  const row rows[] = {
      {segment_average_frequency, 0, 0, "kHz", "2"},
      {segment_aperture_db, 0, -136, "dB", "-2O"},
      {segment_average_db, 0, -136, "dB", "-2O"},
      {segment_histogram_log, 90, -90, "dBm", " O"},
      {segment_aperture_psd, -20, -120, "PSD", "-2O"},
      {segment_average_psd, -20, -120, "PSD", "-2O"},
      {segment_histogram_linear, 1000, -1000, "amp", " 5OO"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    segment_context ctx;
    // One context serves every row, and each owner variant reads only its own fields. The average
    // tick table matches the spectrogram table used earlier, so average frequency expects kHz and
    // 2.
    ctx.average_ticks = {50.0, 1.0 / 50, 0.0, 0, 2, 3};
    ctx.average_height = 300;
    ctx.psd_top = -20;
    ctx.psd_scale = 1.0 / 100;
    ctx.average_psd_scale = 1.0 / 100;
    // Frequency is the only horizontal axis here; every other variant is drawn vertically.
    const ruler_axis axis = r.type == segment_average_frequency ? ruler_axis::horizontal : ruler_axis::vertical;
    draw(axis, r.type, r.from, r.to, 0, 300, ctx);
    EXPECT_GT(picture.tick_count, 2);
    EXPECT_TRUE(has(picture, r.unit));
    EXPECT_TRUE(has(picture, r.label)) << ::testing::PrintToString(texts(picture));
  }
}

}  // namespace
