// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "views/sound/device_window_widgets.h"
#include "views/sound/device_windows.h"
#include "views/sound/device_window_parts.h"
#include "audio/audio_config.h"
#include "app/apply_options.h"
#include "dsp/filters.h"
#include "engine/input_readers.h"
#include "engine/channel_decimators.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/applied_options.h"

TEST(device_windows, placements_kept_and_never_shown) {
  struct row {
    void (*init)();
    void (*set_desktop)(int);
    void (*set_position)(int, int);
    void (*get_position)(int*, int*);
    int (*desktop)();
    int (*shown)();
  } rows[] = {
      {input_devices_init, input_devices_set_desktop, input_devices_set_position, input_devices_get_position,
       input_devices_desktop, input_devices_shown},
      {output_devices_init, output_devices_set_desktop, output_devices_set_position, output_devices_get_position,
       output_devices_desktop, output_devices_shown},
  };
  for (const auto& r : rows) {
    r.init();
    int x = 0, y = 0;
    r.get_position(&x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(r.desktop(), -1);
    r.set_desktop(3);
    r.set_position(100, 200);
    r.get_position(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(r.desktop(), 3);
    EXPECT_EQ(r.shown(), 0);
  }
  // Without the windows there is no row to fill.
  EXPECT_EQ(set_input_device_info(0, "x"), nullptr);
  EXPECT_EQ(set_stdin_info("x"), nullptr);
  EXPECT_EQ(set_jack_out_info("x"), nullptr);
}

// The down mixer's range follows the decimation: real input from 0,
// quadrature input on both sides.
TEST(device_windows, down_mixer_range_for_each_decimation) {
  struct row {
    int decimate_by, quadrature;
    downmix_range want;
  } rows[] = {
      {1, 0, {0, 1, 128, 1}},            // a = 8192: at least 1
      {2, 0, {0, 4096, 64, 2048}},
      {8, 0, {0, 7168, 16, 512}},
      {8, 1, {-7168, 7168, 16, 1024}},
      {4096, 0, {0, 8190, 1, 1}},
  };
  for (const row& r : rows) {
    const downmix_range got = downmix_limits(r.decimate_by, r.quadrature);
    EXPECT_EQ(got.least, r.want.least) << r.decimate_by;
    EXPECT_EQ(got.most, r.want.most) << r.decimate_by;
    EXPECT_EQ(got.slider, r.want.slider) << r.decimate_by;
    EXPECT_EQ(got.page, r.want.page) << r.decimate_by;
  }
}

// A calibrate button on a row without a measured rate changes nothing.
TEST(device_windows, calibration_needs_a_measured_rate) {
  const double before = rate_calibration;
  for (const int code : {0, 7, calibrate_stdin, calibrate_jack_in, calibrate_play_base, calibrate_stdout,
                         calibrate_jack_out, 999}) {
    EXPECT_LE(calibrate_row_rate(code), 0.0) << code;
    EXPECT_EQ(calibrate_from_row(code), 0) << code;
    EXPECT_EQ(rate_calibration, before) << code;
  }
}

// Every input channel gets channel 0's decimation tables, level by level,
// without losing its filter history; the down mixer is applied again only
// while decimating.
TEST(device_windows, decimation_filters_follow_channel_zero) {
  // The oscillator turns by downmix / 16384 + 1 / (4 x decimate_by) of the
  // input rate per sample (A = 16384 / (4 x decimate_by), B = downmix), or
  // with quadrature input by downmix / 16384 + 1/4 (A = downmix, B = 4096).
  struct row {
    int decimate_by, downmix, quadrature, want_a, want_b;
  } rows[] = {{8, 100, 0, 512, 100}, {1, 300, 0, 0, 0}, {4096, -7, 0, 1, -7}, {8, 100, 1, 100, 4096},
              {4, -2000, 1, -2000, 4096}};
  reset_channel_decimators();  // as a first recording leaves them
  for (const row& r : rows) {
    reset_audio_config();
    options_applied.quadrature_on = r.quadrature;
    for (down_mixer& m : channel_down_mixers) m.step_a = m.step_b = 0;
    input_config.decimate_by = r.decimate_by;
    input_config.downmix = r.downmix;
    for (decimation_stages& s : channel_decimators)
      for (int l = 0; l < decimation_level_count; ++l) {
        s.first[l] = fir_state{};
        s.second[l] = fir_state{};
      }
    channel_decimators[5].first[3].history[0] = 0.25f;
    rebuild_decimation_filters();
    fir_state expect[decimation_level_count];
    for (int l = 0; l < decimation_level_count; ++l) select_decimation_fir(expect[l], 1 << (l + 1));
    for (int c = 0; c < input_channel_max; ++c)
      for (int l = 0; l < decimation_level_count; ++l) {
        ASSERT_NE(channel_decimators[c].first[l].table, nullptr) << c << " " << l;
        EXPECT_EQ(channel_decimators[c].first[l].table, expect[l].table) << c << " " << l;
        EXPECT_EQ(channel_decimators[c].first[l].taps, expect[l].taps) << c << " " << l;
        EXPECT_EQ(channel_decimators[c].second[l].table, expect[l].table) << c << " " << l;
        EXPECT_EQ(channel_decimators[c].second[l].taps, expect[l].taps) << c << " " << l;
      }
    EXPECT_EQ(channel_decimators[5].first[3].history[0], 0.25f);
    for (int c = 0; c < input_channel_max; ++c) {
      EXPECT_EQ(channel_down_mixers[c].step_a, r.want_a) << c;
      EXPECT_EQ(channel_down_mixers[c].step_b, r.want_b) << c;
    }
  }
  options_applied.quadrature_on = 0;
  reset_audio_config();
}
