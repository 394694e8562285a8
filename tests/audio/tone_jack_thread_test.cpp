// The JACK process thread renders the tone generator while this thread
// changes its frequencies, waveform, modulation, trigger and gain, and
// follows the moving frequency: a real server (dummy driver) calls the
// client's callback. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "kestrova_config.h"
#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/output_fades.h"
#include "audio/tone_generator.h"
#include "core/display_handles.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"
#include "support/jack_server.h"
#include "support/toolkit_fixture.h"
#include "support/wait.h"
#include "core/run_mode.h"

namespace {

#ifdef KESTROVA_JACK
// The connect is only scheduled, so waits hand the condition to the toolkit pump and let the main
// loop run while they wait.
bool pump_until(const std::function<bool()>& condition) { return testkit::pump_toolkit_until(condition); }
#endif

TEST(tone_jack_thread, render_runs_against_main_thread_tone_changes) {
#ifndef KESTROVA_JACK
  GTEST_SKIP() << "built without JACK";
#else
  testkit::jack_server server;
  // Without a running server there is no process thread to test against, so the test is skipped
  // with the server's reason.
  if (!server.ok()) GTEST_SKIP() << server.error();
  server.use_in_this_process();
  std::unique_ptr<testkit::xvfb_server> x;
  ASSERT_TRUE(testkit::open_program_toolkit(x));
  vector_ops_init();
  noise_init();
  reset_audio_config();
  input_mapping_init();
  set_fade_rate(48000.0f);
  jack_input.enabled = 0;
  jack_output.enabled = 1;
  jack_output.port_count = 2;
  output_settings.output_mode = output_jack;
  tone_generator_init();
  tone_set_sample_rate(1, 1);
  tone_select_wave(tone_wave_sine);
  tone_select_modulation(tone_mod_off, 0);
  tone_set_on(1);
  tone_set_visible(1);  // the frequency display follows (no window: nothing drawn)
  tone_select_output(output_jack, 0);
  jack_init();
  set_run_mode_record();

  // The connect is only queued here; the pump below must run before a client exists.
  jack_schedule_connect();
  ASSERT_TRUE(pump_until([] { return jack_has_client() != 0; }));
  // Baseline block count; the final check needs it to show that rendering went on during the
  // changes.
  const long long blocks = tone_counters.blocks.load();
  for (int i = 0; i < 120; ++i) {
    // Each change waits for the callback to render at least once more.
    const long long seen = tone_counters.blocks.load();
    ASSERT_TRUE(pump_until([&] { return tone_counters.blocks.load() > seen; }));
    // Over 120 rounds, each of the twelve cases runs ten times while the callback renders between
    // changes.
    switch (i % 12) {
      case 0: tone_select_modulation(tone_mod_fm, 1); break;
      case 1: tone_set_main_frequency(440.0 + i, 1, 1); break;
      case 2: tone_set_frequencies(1000.0 + i, 100.0, 5000.0); break;
      case 3: tone_select_modulation(tone_mod_sweep, 1); break;
      case 4: tone_set_flags(-1, i % 2, (i / 12) % 2); tone_trigger_start(); break;
      case 5: tone_select_wave(i % 2 ? tone_wave_triangle : tone_wave_pink); break;
      case 6: tone_select_modulation(tone_mod_am, 1); tone_set_depth(i % 100); break;
      case 7: tone_select_mod_wave(i % 2 ? tone_wave_square : tone_wave_sine); break;
      case 8: tone_select_modulation(tone_mod_pulse, 1); tone_trigger_start(); break;
      case 9: tone_trigger_stop(); tone_set_gain_db(-(i % 40)); break;
      case 10: tone_set_channel_mode(i % 5); tone_reset_phases(); break;
      case 11: tone_select_wave(tone_wave_sine); tone_select_modulation(tone_mod_fm, 1); break;
    }
    // Both run on this thread every round, whichever case ran, and read what the process thread is
    // changing.
    tone_follow_frequency();
    tone_show_main_frequency();
  }
  // Strictly greater: at least one block must have been rendered after the baseline.
  EXPECT_GT(tone_counters.blocks.load(), blocks);
  // The client is closed first, so no callback is running when the run mode and the tone change.
  jack_close();
  set_run_mode_pause();
  tone_set_on(0);
#endif
}

}  // namespace
