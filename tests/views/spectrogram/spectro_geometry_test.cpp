// The spectro area's layout, row positions, levels, readout texts, grids and
// window-width arithmetic, without an X server.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/apply_options.h"
#include "core/clock.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/history_sizing.h"
#include "engine/line_requests.h"
#include "engine/sample_fetch.h"
#include "engine/window_functions.h"
#include "app/shared_state_reset.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/applied_options.h"

namespace {

class spectro_geometry_test : public ::testing::Test {
 protected:
  void SetUp() override {
    the_display = nullptr;
    reset_shared_state();
    reset_display_settings();
    reset_engine_geometry();
    spectro_time = spectro_time_state{};
    spectro_geom = spectro_geometry_state{};
    set_run_mode_pause();
    input_kind = input_kind_devices;
    options_applied.reverse_time_axis = 0;
    level_calibration = level_calibration_record{};
  }

  // Lays out an area of the given size with the current settings.
  void layout(int width, int height) {
    spectro_geom.spectro_width = width;
    spectro_geom.spectro_height = height;
    layout_spectro_geometry(1);
  }

  char buffer[128] = {};
};

TEST_F(spectro_geometry_test, layout_table) {
  struct row {
    int height, panel_height, spectrogram_on, panel_on;
    int rows, origin, panel_rows, clamped_panel, level_ticks;
  };
  const row cases[] = {
      // 400 rows with a 108-row panel: divider at 292, panel rows 293..399,
      // level grid every 20 dB (136 / 20 = 6 lines).
      {400, 108, 1, 1, 292, 293, 108, 108, 6},
      // Panel hidden: the spectrogram takes the height, no divider.
      {400, 108, 1, 0, 400, 401, 0, 108, 0},
      // Panel alone: it starts at row 0.
      {400, 108, 0, 1, 400, 0, 401, 108, 13},
      // Settings of 0, negative or above the window: at least 3, at most the height.
      {400, 0, 1, 1, 397, 398, 3, 3, 0},
      {400, -50, 1, 1, 397, 398, 3, 3, 0},
      {400, 5000, 1, 1, 2, 3, 398, 400, 13},
      // From 266 panel rows the grid is every 10 dB.
      {600, 300, 1, 1, 300, 301, 300, 300, 13},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << " panel " << c.panel_height);
    spectro.panel_height = c.panel_height;
    spectro.spectrogram_on = c.spectrogram_on;
    spectro.spectrum_on = c.panel_on;
    layout(500, c.height);
    EXPECT_EQ(spectro_geom.spectrogram_rows, c.rows);
    if (c.panel_on) {
      EXPECT_EQ(spectro_geom.spectrum_origin, c.origin);
      EXPECT_EQ(spectro_geom.panel_rows, c.panel_rows);
    }
    EXPECT_EQ(spectro.panel_height, c.clamped_panel);
    EXPECT_EQ(level_ticks.count, c.level_ticks);
    EXPECT_EQ(spectro_geom.panel_below, c.spectrogram_on && c.panel_on ? 1 : 0);
  }
  // The 20 dB grid of the 108-row panel, rows counted from the panel's top.
  spectro.panel_height = 108;
  spectro.spectrogram_on = spectro.spectrum_on = 1;
  layout(500, 400);
  ASSERT_EQ(level_ticks.count, 6);
  EXPECT_EQ(level_ticks.rows[0], static_cast<int>(std::rint(20.0 * 107 / 136)));
  EXPECT_EQ(level_ticks.rows[5], static_cast<int>(std::rint(120.0 * 107 / 136)));
  EXPECT_EQ(spectro_geom.level_kind, level_segment_kind::db);
  EXPECT_EQ(spectro_geom.level_start, 293);
  EXPECT_EQ(spectro_geom.level_extent, 107);
}

TEST_F(spectro_geometry_test, pixel_to_level_runs_0_to_136_over_the_panel) {
  spectro.panel_height = 108;
  layout(500, 400);
  const int top = spectro_geom.spectrum_origin;
  EXPECT_DOUBLE_EQ(pixel_to_level(top, 1), 0.0);
  EXPECT_DOUBLE_EQ(pixel_to_level(top + spectro_geom.panel_rows - 1, 1), 136.0);
  EXPECT_LT(pixel_to_level(399, 1), 136.0);  // the last row reads slightly less
  EXPECT_DOUBLE_EQ(pixel_to_level(top - 40, 1), 0.0);
  EXPECT_DOUBLE_EQ(pixel_to_level(top + 500, 1), 136.0);
  EXPECT_EQ(level_to_panel_row(68.0, 107.0 / 136.0), top + static_cast<int>(std::rint(68.0 * 107 / 136)));
  // A one-row panel divides by nothing.
  spectro_geom.panel_rows = 1;
  EXPECT_DOUBLE_EQ(pixel_to_level(top + 1, 1), 1.0);
}

TEST_F(spectro_geometry_test, row_positions) {
  geometry.slide_size = 512;
  spectro.panel_height = 108;
  struct row {
    int zoom, offset, spectrogram_rows, d, is_recording;
    double samples;
  };
  // Paused, row d names where the transform it shows ends: the bottom row
  // shows the newest line, which ends at the newest sample, so row d lies
  // one row (d - 1 rows) of the zoom back.
  const row cases[] = {
      // Two lines a row: row 10 holds lines 18 and 19 back, and names 19.
      {2, 0, 292, 10, 0, 19 * 512.0},
      // Four rows a line: the 292 rows hold 73 lines, the oldest (72 back)
      // on the top row; each row down is a quarter of a line later.
      {-4, 0, 292, 10, 0, 72 * 512.0 - (292 - 10) * 128.0},
      // 103 rows hold 26 lines, the oldest (25 back) on the top row.
      {-4, 0, 103, 10, 0, 25 * 512.0 - (103 - 10) * 128.0},
      // An offset of 100 lines adds 100 lines.
      {2, 100, 292, 10, 0, 19 * 512.0 + 100 * 512.0},
      {-4, 100, 103, 10, 0, 25 * 512.0 - (103 - 10) * 128.0 + 100 * 512.0},
      // Recording: d slides back whatever the zoom.
      {2, 100, 292, 10, 1, 5120.0},
      {-4, 0, 292, 10, 1, 5120.0},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " offset " << c.offset << " rec " << c.is_recording);
    spectro.time_zoom = c.zoom;
    spectro_time.scroll_offset = c.offset;
    spectro_geom.spectrogram_rows = c.spectrogram_rows;
    if (c.is_recording)
      set_run_mode_record();
    else
      set_run_mode_pause();
    EXPECT_DOUBLE_EQ(row_to_sample_position(c.d, 0), c.samples);
    EXPECT_DOUBLE_EQ(row_to_time_offset(c.d, 0), c.samples);
  }
}

TEST_F(spectro_geometry_test, file_positions_before_the_start) {
  input_kind = input_kind_file;
  geometry.slide_size = 100;
  sample_rings.load_fft_size = 2048;
  sample_rings.load_padding = 0;
  sample_rings.ring_write_pos = 100000;
  // A row's place is where its transform ends: the file starts 2048
  // samples in, and a transform ending before its first sample has no time.
  EXPECT_DOUBLE_EQ(ring_to_file_position(2048.0, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(2500.0, 1, 1), 452.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(2047.0, 1, 1), -1.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(2000.0, 1, 1), -1.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(100000.0, 1, 1), 97952.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(100001.0, 1, 1), -1.0);  // past the data
  // Without the flag the whole transform is taken off, and -z is the margin.
  EXPECT_DOUBLE_EQ(ring_to_file_position(2048.0, 1, 0), 0.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(2047.5, 1, 0), 0.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(2047.0, 1, 0), -1.0);
  EXPECT_DOUBLE_EQ(ring_to_file_position(100000.0 - 2047.0, 1, 0), -1.0);
  // Rows count back from the newest line, which ends at the newest sample:
  // row d shows the line d - 1 slides back.
  spectro.time_zoom = 1;
  spectro_geom.spectrogram_rows = 292;
  EXPECT_DOUBLE_EQ(row_to_sample_position(10, 0), 100000.0 - 900.0);
  EXPECT_DOUBLE_EQ(row_to_sample_position(10, 1), 100000.0 - 900.0 - 2048.0);
  // The divider names the newest row's time; the axis runs on past it.
  EXPECT_DOUBLE_EQ(row_to_sample_position(0, 1), 100000.0 - 2048.0);
  EXPECT_DOUBLE_EQ(row_to_sample_position(0, 0), 100000.0 + 100.0);
  // At 4 rows a line, the 101 rows show 26 lines, the oldest on the top
  // row; row 8 is the second row of line 2 (two slides back), a quarter of
  // a slide after it.
  spectro.time_zoom = -4;
  spectro_geom.spectrogram_rows = 101;
  EXPECT_DOUBLE_EQ(row_to_sample_position(8, 0), 100000.0 - 200.0 + 25.0);
}

TEST_F(spectro_geometry_test, epoch_samples_count_from_the_anchor) {
  geometry.slide_size = 100;
  spectro.time_zoom = 1;
  sample_rings.ring_write_pos = 5000;
  sample_rings.ring_wrap_end = 90000;
  record_epoch.epoch_position = 1000;
  record_epoch.ring_wraps = 2;
  set_run_mode_record();
  EXPECT_DOUBLE_EQ(row_to_epoch_samples(3, 0), 4000.0 + 180000.0 - 300.0);
  options_applied.reverse_time_axis = 1;
  EXPECT_DOUBLE_EQ(row_to_time_offset(3, 0), 4000.0 + 180000.0 - 300.0);
}

TEST_F(spectro_geometry_test, readout_texts) {
  EXPECT_EQ(format_time_readout(-1.0, buffer) - buffer, 12);
  EXPECT_STREQ(buffer, "    ----- ms");
  format_time_readout(1234.4, buffer);
  EXPECT_STREQ(buffer, "     1234 ms");
  format_time_readout(1e9, buffer);
  EXPECT_STREQ(buffer, "  1000000 s ");
  format_time_readout(2e15, buffer);  // seconds still too many: modulo 1e9
  EXPECT_STREQ(buffer, "        0 s ");
  frequency_offset = 0.0;
  frequency_digits = 0;
  char* e = format_frequency_readout(1000.4, buffer);
  EXPECT_STREQ(buffer, "     1000 Hz ");
  EXPECT_EQ(e - buffer, 13);
  frequency_digits = 2;
  format_frequency_readout(1000.4, buffer);
  EXPECT_STREQ(buffer, "  1000.40 Hz ");
  frequency_offset = 50.0;
  format_frequency_readout(10.0, buffer);  // raised to the offset
  EXPECT_STREQ(buffer, "    50.00 Hz ");

  // The cursor readout: frequency, then dB or PSD below the divider.
  frequency_offset = 0.0;
  frequency_digits = 0;
  hz_per_bin = 10.0;
  spectro.panel_height = 108;
  layout(500, 400);
  int n = format_cursor_readout(99, spectro_geom.spectrum_origin + 107, 0, buffer);
  EXPECT_STREQ(buffer, "      990 Hz   -136.00 dB");
  EXPECT_EQ(n, 25);
  geometry.psd_units = 1;
  level_calibration.p0 = 5.0f;
  level_calibration.p1 = -12.0f;
  format_cursor_readout(99, spectro_geom.spectrum_origin, 0, buffer);
  EXPECT_STREQ(buffer, "      990 Hz   +5.000 PSD");
  format_cursor_readout(99, spectro_geom.spectrum_origin + 107, 0, buffer);
  EXPECT_STREQ(buffer, "      990 Hz  -12.000 PSD");
  geometry.psd_units = 0;
  // Above the divider the time of the row: row 7 shows the line 6 slides
  // before the newest, whose transform ends 600 samples back.
  sample_rate = 1000.0;
  ms_per_sample = 1.0;
  geometry.slide_size = 100;
  format_cursor_readout(99, 7, 1, buffer);
  EXPECT_STREQ(buffer, "      990 Hz       600 ms");
}

TEST_F(spectro_geometry_test, frequency_ticks_stay_inside_and_bounded) {
  struct row {
    int a, z, w, bins;
    double rate, offset;
    int offset_zero;
  };
  const row cases[] = {
      {0, 1, 1024, 1024, 44100.0, 0.0, 1},   {0, 1, 1024, 1024, 44100.0, 1e6, 0},
      {100, 4, 256, 1024, 8000.0, 0.0, 1},    {0, 1, 2048, 32768, 192000.0, 0.0, 1},
      {0, 1, 64, 64, 1e-3, 0.0, 1},           {0, 1, 100, 1024, 1e12, 0.0, 1},
      {5, 64, 16, 1024, 44100.0, 123.0, 0},   {0, 1, 3, 1024, 44100.0, 0.0, 1},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " width " << c.w);
    frequency_tick_record rec;
    const double bph = c.bins * 2 / c.rate;
    frequency_ruler_ticks_for(c.a, c.z, c.w, c.bins, c.rate, c.offset_zero, c.offset, bph, rec);
    EXPECT_LE(rec.count, tick_max);
    for (int i = 0; i < rec.count; ++i) {
      EXPECT_GT(rec.columns[i], 0);
      EXPECT_LT(rec.columns[i], c.w - 1);
    }
  }
  // A rate not known yet (0, negative, NaN) gives no ticks, and returns.
  for (double rate : {0.0, -1.0, std::nan("")}) {
    frequency_tick_record rec;
    frequency_ruler_ticks_for(0, 1, 1024, 1024, rate, 1, 0.0, 0.0, rec);
    EXPECT_EQ(rec.count, 0);
  }
  // 44.1 kHz over 1024 columns: labels in Hz, a step that fits the width.
  frequency_tick_record rec;
  frequency_ruler_ticks_for(0, 1, 1024, 1024, 44100.0, 1, 0.0, 2048 / 44100.0, rec);
  EXPECT_EQ(rec.unit_exponent, 0);
  EXPECT_GT(rec.label_step, 0);
  EXPECT_GT(rec.count, 2);
  EXPECT_NEAR(rec.columns[0], rec.pixels_per_step, 1.0);
}

TEST_F(spectro_geometry_test, window_widths) {
  EXPECT_EQ(full_panel_width(3, 1024), 3076);
  EXPECT_EQ(full_panel_size_for(3, 1024, 0, 4000, 0), 2048);
  EXPECT_EQ(full_panel_size_for(3, 1024, 0, 1280, 0), 1280);
  EXPECT_EQ(full_panel_size_for(1, 1024, 1, 4000, 600), 600);
  EXPECT_EQ(full_panel_size_for(1, 1024, 0, 4000, 600), 1024);
  EXPECT_EQ(full_panel_width(0, 512), 512);
  EXPECT_EQ(plot_border_thickness(1, 1), 40);
  EXPECT_EQ(plot_border_thickness(0, 1), 23);
  EXPECT_EQ(plot_border_thickness(1, 0), 17);
  EXPECT_EQ(plot_border_thickness(0, 0), 0);
  EXPECT_EQ(screen_fit_width_for(1000, 40, 1001), 1040);
  EXPECT_EQ(screen_fit_width_for(1000, 40, 1003), 1000);
  // Within the screen's room less the border; 0 means the room is unknown.
  EXPECT_EQ(limited_drawing_width(1024, 40, 1280), 1024);
  EXPECT_EQ(limited_drawing_width(1260, 40, 1280), 1240);
  EXPECT_EQ(limited_drawing_width(3000, 40, 0), 3000);
  EXPECT_EQ(limited_drawing_width(-5, 40, 1280), 1);
  struct refit {
    int drawing, border, old_border, room, full, expected;
  };
  const refit cases[] = {
      {600, 23, 40, 1280, 1024, 600},    // an ordinary window keeps its drawing width
      {1240, 23, 40, 1280, 2048, 1257},  // it filled the screen: it still does
      {1238, 23, 40, 1280, 2048, 1257},  // within 2 pixels counts as filling
      {1237, 23, 40, 1280, 2048, 1237},
      {1257, 40, 23, 1280, 2048, 1240},  // a wider border: it shrinks to stay on the screen
      {1100, 17, 0, 1280, 1024, 1024},   // never beyond the full panel
  };
  for (const refit& c : cases)
    EXPECT_EQ(refit_drawing_width(c.drawing, c.border, c.old_border, c.room, c.full), c.expected)
        << c.drawing << " " << c.border << " " << c.old_border;
}

TEST_F(spectro_geometry_test, a_psd_relayout_takes_the_new_calibration) {
  geometry.psd_units = 1;
  spectro_window.width = 512;
  spectro_window.height = 400;
  level_calibration.p0 = -2.0f;
  level_calibration.p1 = -16.0f;
  refresh_psd_layout();
  EXPECT_EQ(spectro_geom.level_kind, level_segment_kind::psd);
  EXPECT_FLOAT_EQ(spectro_geom.level_from, -2.0);
  EXPECT_FLOAT_EQ(spectro_geom.level_to, -16.0);
  level_calibration.p0 = 1.0f;
  level_calibration.p1 = -13.0f;
  refresh_psd_layout();
  EXPECT_FLOAT_EQ(spectro_geom.level_from, 1.0);
  EXPECT_FLOAT_EQ(spectro_geom.level_to, -13.0);
  // Without PSD units the layout is left alone.
  geometry.psd_units = 0;
  level_calibration.p0 = 5.0f;
  refresh_psd_layout();
  EXPECT_FLOAT_EQ(spectro_geom.level_from, 1.0);
  spectro_window.width = spectro_window.height = 0;
}

TEST_F(spectro_geometry_test, every_user_of_the_rows_takes_the_one_split) {
  spectro_window.width = 512;
  spectro_window.height = 400;
  struct split {
    int spectrum_on, spectrogram_on, rows;
  };
  const split cases[] = {{1, 1, 292}, {0, 1, 400}, {1, 0, 0}};
  for (const split& c : cases) {
    spectro.spectrum_on = c.spectrum_on;
    spectro.spectrogram_on = c.spectrogram_on;
    layout_spectro_panels(1, 0);
    // The line requests and row copies, the mouse and the readouts agree.
    EXPECT_EQ(spectro_rows_above_panel(), c.rows) << c.spectrum_on << c.spectrogram_on;
    EXPECT_EQ(history_view.rows, c.rows);
    if (c.spectrogram_on) {
      EXPECT_EQ(request_display_rows(), c.rows);
      EXPECT_EQ(spectro_geom.spectrogram_rows, c.rows);
    }
  }
  spectro.spectrum_on = spectro.spectrogram_on = 1;
  spectro_window.width = spectro_window.height = 0;
  history_view.rows = 0;
}

TEST_F(spectro_geometry_test, accumulator_not_in_use_is_idle) {
  int idle = 0;
  EXPECT_EQ(accumulator_bin_value(3, 0, &idle), 0.0f);
  EXPECT_EQ(idle, 1);
  EXPECT_EQ(accumulator_bin_value(3, -1, &idle), 0.0f);
  EXPECT_EQ(idle, 1);
}

}  // namespace
