// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "audio/tone_generator.h"
#include "core/input_channels.h"
#include "views/sound/tone_window_entries.h"

namespace {

// Leaves every setting at -1 (not given), except pulse duration and digital gain, which get the
// concrete values 100 and -20; the bad-values case below shows pulse duration is taken whatever it
// holds.
void none_given(tone_settings& v) {
  for (int& x : v) x = -1;
  v[tone_m_pulse_duration] = 100;
  v[tone_digital_gain_db] = -20;
}

}  // namespace

// Frequencies are given in mHz and read back in Hz: 440004 mHz is 440.004 Hz, rounded to 440.00,
// while 440006 rounds to 440.01. When upper is below lower, as in 500000/300000, the result is
// upper 500 and lower 499, and the default main of 72 is clamped up into that range.
TEST(tone_settings, frequency_rules) {
  struct row {
    int main, lower, upper;  // mHz, -1 not given
    double want_main, want_lower, want_upper;
  } rows[] = {
      {-1, -1, -1, 72.0, 20.0, 90.0},           // defaults
      {440004, 100000, 1000000, 440.0, 100.0, 1000.0},  // rounded to 0.01 Hz
      {440006, 100000, 1000000, 440.01, 100.0, 1000.0},
      {5000, 100000, 1000000, 100.0, 100.0, 1000.0},    // main clamped up
      {2000000, 100000, 1000000, 1000.0, 100.0, 1000.0},  // and down
      {-1, 500000, 300000, 499.0, 499.0, 500.0},  // lower not below upper, lower >= 1 Hz; main clamped
      {-1, 500, 300, 1.5, 0.5, 1.5},             // lower < 1 Hz: upper = lower + 1
      {-1, 300000, 300000, 299.0, 299.0, 300.0},
  };
  for (const auto& r : rows) {
    // Re-initialising for each row keeps one row's frequencies from carrying over into the next.
    tone_generator_init();
    tone_settings v;
    none_given(v);
    v[tone_f_main_frequency] = r.main;
    v[tone_f_lower_frequency] = r.lower;
    v[tone_f_upper_frequency] = r.upper;
    tone_apply_settings(v);
    SCOPED_TRACE(testing::Message() << r.main << " " << r.lower << " " << r.upper);
    EXPECT_NEAR(tone_main_frequency(), r.want_main, 1e-9);
    EXPECT_NEAR(tone_lower_frequency(), r.want_lower, 1e-9);
    EXPECT_NEAR(tone_upper_frequency(), r.want_upper, 1e-9);
  }
}

// Every value here is valid, so each one is expected back unchanged, apart from the output card.
TEST(tone_settings, valid_values_round_trip_and_invalid_ones_are_kept) {
  tone_generator_init();
  tone_settings given;
  none_given(given);
  given[tone_f_type] = 7;
  given[tone_m_type] = 4;
  given[tone_m_f_type] = 13;
  given[tone_m_f_frequency] = 1234;
  given[tone_m_amplitude_depth] = 50;
  given[tone_m_pulse_duration] = -3;
  given[tone_m_sweep_duration] = 2500;
  given[tone_m_positive_phase] = 0;
  given[tone_m_up_direction] = 0;
  given[tone_m_exponential_sweep] = 1;
  given[tone_output_card] = 3;
  given[tone_dual_channel_mode] = 4;
  given[tone_digital_gain_db] = -6;
  tone_apply_settings(given);
  tone_settings back;
  tone_get_settings(back);
  for (int i : {tone_f_type, tone_m_type, tone_m_f_type, tone_m_f_frequency, tone_m_amplitude_depth,
                tone_m_pulse_duration, tone_m_sweep_duration, tone_m_positive_phase, tone_m_up_direction,
                tone_m_exponential_sweep, tone_dual_channel_mode, tone_digital_gain_db})
    EXPECT_EQ(back[i], given[i]) << i;
  EXPECT_EQ(back[tone_output_card], -1);  // never applied

  // Each invalid value is dropped and the earlier one is kept (7, 4, 13, 4, -6), so this part
  // relies on the apply above having run first in this test.
  tone_settings bad;
  none_given(bad);
  bad[tone_f_type] = 13;
  bad[tone_m_type] = 5;
  bad[tone_m_f_type] = 0;
  bad[tone_dual_channel_mode] = 5;
  bad[tone_digital_gain_db] = 3;
  bad[tone_m_pulse_duration] = 0;  // always taken
  tone_apply_settings(bad);
  tone_get_settings(back);
  EXPECT_EQ(back[tone_f_type], 7);
  EXPECT_EQ(back[tone_m_type], 4);
  EXPECT_EQ(back[tone_m_f_type], 13);
  EXPECT_EQ(back[tone_dual_channel_mode], 4);
  EXPECT_EQ(back[tone_digital_gain_db], -6);
  EXPECT_EQ(back[tone_m_pulse_duration], 0);
}

TEST(tone_generator, off_and_placement) {
  tone_generator_init();
  EXPECT_EQ(tone_is_on(), 0);
  int x = 0, y = 0;
  // Right after init, no position has been set and both coordinates read -1.
  tone_generator_get_position(&x, &y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  tone_generator_set_position(10, 20);
  tone_generator_set_desktop(2);
  tone_generator_get_position(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(tone_generator_desktop(), 2);
  // The tone as an input while the generator is off is idle.
  tone_input_on = 1;
  tone_input_channel = 16;
  tone_update_input_link();
  EXPECT_EQ(tone_input_idle, 1);
  tone_input_on = 0;
  tone_update_input_link();
  EXPECT_EQ(tone_input_idle, 0);
  EXPECT_EQ(piano_key_char(0x61, 1), 1);  // window closed: key not used
}
