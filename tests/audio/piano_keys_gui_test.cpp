// The piano keys window built in this process on a private Xvfb, played with
// real key and pointer events (xdotool) and read back: title, retuning,
// the keys that retune and trigger the tone generator, auto-repeat, glides,
// bends and the readout highlight.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <Xm/Xm.h>

#include <cmath>
#include <memory>
#include <string>

#include "audio/audio_config.h"
#include "audio/output_fades.h"
#include "audio/tone_generator.h"
#include "views/sound/tone_window_entries.h"
#include "core/display_handles.h"
#include "app/shortcut_actions.h"
#include "core/shortcut_events.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "engine/stream_settings.h"

namespace {

std::unique_ptr<testkit::xvfb_server> server;

class piano : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true, true}));
    shortcut_action_table = default_shortcut_actions();
    tone_generator_init();
    piano_keys_init();
    input_config.device_sample_rate = 48000.0f;
    rate_calibration = 1.0;
    output_settings.output_mode = output_none;
    open_piano_keys_window(nullptr, nullptr, nullptr);
    ASSERT_NE(piano_keys_area(), nullptr);
  }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    recording = playing = 0;
    paused = 1;
    tone_set_on(0);
    piano_set_sustain(0);
    piano_set_tuning(880.0);
    piano_keys.shift_by = 12;
    piano_keys.bend_by = -4;
    release_piano_key(piano_keys.highlighted);
    pump();
  }

  static void pump() { testkit::pump_toolkit(); }
  template <class F>
  bool pump_until(F cond) {
    return testkit::pump_toolkit_until(cond);
  }
  static std::string title() {
    Display* x = server->connection();
    auto name = testkit::window_name(x, XtWindow(XtParent(XtParent(piano_keys_area()))));
    return name.value_or("");
  }
  static Window area() { return XtWindow(piano_keys_area()); }
  bool viewable() { return pump_until([] { return testkit::window_viewable(server->connection(), area()); }); }
};

}  // namespace

TEST(piano_geometry, hit_test) {
  struct row {
    int x, y, key;
  } rows[] = {
      {5, 50, 0},   {20, 50, 2},   {8, 37, 1},   {8, 38, 0},   {6, 30, 0},    {22, 10, 3},
      {13, 10, 1},  {250, 50, 35}, {251, 5, 35}, {400, 50, 35}, {-5, 50, 0},  {237, 0, 34},
      {84 + 8, 20, 13},  // the next octave's first black key
  };
  for (const row& r : rows) EXPECT_EQ(piano_key_at(r.x, r.y), r.key) << r.x << "," << r.y;
}

TEST_F(piano, title_and_retuning) {
  ASSERT_TRUE(viewable());
  EXPECT_TRUE(pump_until([] { return title() == "piano keys  A2 = 880.00 Hz"; })) << title();
  ASSERT_TRUE(testkit::key(server->display(), area(), "Up"));
  EXPECT_TRUE(pump_until([] { return title() == "piano keys  A2 = 1760.00 Hz"; })) << title();
  EXPECT_FLOAT_EQ(piano_keys.tuning, 1760.0f);
  ASSERT_TRUE(testkit::key(server->display(), area(), "Down"));
  EXPECT_TRUE(pump_until([] { return piano_keys.tuning == 880.0f; }));
  // Below 0.5 Hz nothing changes; a tuning of 0 (an idle generator grabbed)
  // is refused.
  piano_set_tuning(0.6);
  piano_retune(0);
  EXPECT_FLOAT_EQ(piano_keys.tuning, 0.6f);
  piano_set_tuning(0.0);
  EXPECT_FLOAT_EQ(piano_keys.tuning, 0.6f);
  piano_show_frequency(10, 1);  // no division by zero on the way
}

TEST_F(piano, key_s_retunes_and_triggers_the_generator_while_recording) {
  ASSERT_TRUE(viewable());
  recording = 1;
  paused = 0;
  tone_set_on(1);
  tone_set_sample_rate(1, 0);
  tone_select_wave(1);
  tone_select_modulation(tone_mod_pulse, 0);
  ASSERT_TRUE(testkit::key(server->display(), area(), "s"));
  EXPECT_TRUE(pump_until([] { return piano_keys.highlighted == 21; }));
  EXPECT_NEAR(tone_main_frequency(), 880.0, 1e-3);
  EXPECT_NEAR(tone_lower_frequency(), 880.0 / std::pow(2.0, 1.0 / 12), 1e-3);
  EXPECT_NEAR(tone_upper_frequency(), 880.0 * std::pow(2.0, 1.0 / 12), 1e-3);
  EXPECT_GT(tone_trigger_remaining(), 0);
  // The release comes 40 ms later through the shared timeout.
  EXPECT_TRUE(pump_until([] { return piano_keys.highlighted == -1; }));
  // A key at the top of the range keeps lower below upper.
  piano_set_tuning(99999.0);
  press_piano_key(35);
  EXPECT_LT(tone_lower_frequency(), tone_upper_frequency());
  release_piano_key(35);
}

TEST_F(piano, auto_repeat_keeps_a_key_sounding) {
  ASSERT_TRUE(viewable());
  // Auto-repeat: press, release and press again before the 40 ms pass.
  EXPECT_EQ(piano_key_char(XK_1, 1), 0);
  EXPECT_EQ(piano_keys.highlighted, 0);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(piano_key_char(XK_1, 0), 0);
    EXPECT_EQ(piano_key_char(XK_1, 1), 0);
  }
  pump();
  EXPECT_EQ(piano_keys.highlighted, 0);
  // The last release acts 40 ms later.
  EXPECT_EQ(piano_key_char(XK_1, 0), 0);
  EXPECT_EQ(piano_keys.highlighted, 0);
  EXPECT_TRUE(pump_until([] { return piano_keys.highlighted == -1; }));
  EXPECT_EQ(piano_key_char(XK_F1, 1), 1);  // not a piano key
}

TEST_F(piano, a_button_1_glide_presses_each_new_key) {
  ASSERT_TRUE(viewable());
  const std::string d = server->display();
  const std::string w = std::to_string(area());
  ASSERT_TRUE(testkit::xdotool(d, {"mousemove", "--window", w, "5", "50", "mousedown", "1"}));
  EXPECT_TRUE(pump_until([] { return piano_keys.highlighted == 0; }));
  ASSERT_TRUE(testkit::xdotool(d, {"mousemove", "--window", w, "20", "50"}));
  EXPECT_TRUE(pump_until([] { return piano_keys.highlighted == 2; }));
  // The highlight is drawn: the key's lower part no longer white.
  auto p = testkit::pixel(server->connection(), area(), 17, 55);
  ASSERT_TRUE(p.has_value());
  EXPECT_NE(testkit::to_hex(*p), "ffffff");
  ASSERT_TRUE(testkit::xdotool(d, {"mouseup", "1"}));
  EXPECT_TRUE(pump_until([] { return piano_keys.highlighted == -1; }));
}

TEST_F(piano, bends_sustain_and_the_readout) {
  ASSERT_TRUE(viewable());
  // No highlighted key: a bend does nothing.
  piano_keys.last_ratio = 1.0f;
  piano_bend_key(1);
  EXPECT_FLOAT_EQ(piano_keys.last_ratio, 1.0f);
  press_piano_key(21);
  piano_bend_key(1);
  EXPECT_NEAR(piano_keys.last_ratio, std::pow(2.0, 25.0 / 1200), 1e-6);
  piano_bend_key(0);
  piano_bend_key(0);
  EXPECT_NEAR(piano_keys.last_ratio, std::pow(2.0, -25.0 / 1200), 1e-6);
  EXPECT_EQ(piano_keys.highlighted, 21);
  release_piano_key(21);
  // Infinite sustain: releases leave the outputs on.
  piano_set_sustain(1);
  restart_fades(fade_on, fade_on, 0);
  press_piano_key(5);
  release_piano_key(5);
  EXPECT_EQ(fade_states[0].state, fade_on);
  piano_set_sustain(0);
  press_piano_key(5);
  release_piano_key(5);
  EXPECT_EQ(fade_states[0].state, fade_out);
  // Readout: two octaves above the tuning is out of range; the tuning itself
  // is key 21.
  hz_per_bin = 1.0;
  base_frequency = 0.0f;
  piano_show_frequency(3520, 1);
  EXPECT_EQ(piano_keys.highlighted, -1);
  piano_show_frequency(880, 1);
  EXPECT_EQ(piano_keys.highlighted, 21);
  piano_show_frequency(880, 0);
  EXPECT_EQ(piano_keys.highlighted, -1);
}
