// The JACK process thread against the main thread's play changes: a real
// server (dummy driver) calls the client's callback while this thread
// re-primes ranges, seeks, changes speed and fades, and closes and reopens
// the client. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "kestrova_config.h"
#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "core/display_handles.h"
#include "views/spectrogram/selection.h"
#include "engine/sample_fetch.h"
#include "audio/oss_io.h"
#include "engine/selection_slots.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"
#include "support/jack_server.h"
#include "support/sample_ring.h"
#include "support/toolkit_fixture.h"
#include "support/wait.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "audio/output_fades.h"

namespace {

#ifdef KESTROVA_JACK
bool pump_until(const std::function<bool()>& condition) { return testkit::pump_toolkit_until(condition); }
#endif

TEST(jack_thread, callback_runs_against_main_thread_play_changes) {
#ifndef KESTROVA_JACK
  GTEST_SKIP() << "built without JACK";
#else
  testkit::jack_server server;
  if (!server.ok()) GTEST_SKIP() << server.error();
  server.use_in_this_process();
  std::unique_ptr<testkit::xvfb_server> x;
  ASSERT_TRUE(testkit::open_program_toolkit(x));
  vector_ops_init();
  noise_init();

  reset_audio_config();
  testkit::sawtooth_ring ring;
  spectrum_rate = sample_rate = 48000;
  set_fade_rate(48000.0f);
  jack_input.enabled = 0;
  jack_output.enabled = 1;
  jack_output.port_count = 2;
  output_settings.output_mode = output_jack;
  jack_init();
  init_play_engine();
  set_run_mode_pause();
  selection_slots[selection_model.slot + 1] = {1000, 150000};

  const long long connects = jack_stats.connects;
  jack_schedule_connect();
  ASSERT_TRUE(pump_until([] { return jack_has_client() != 0; }));
  ASSERT_EQ(start_play(), 1);
  ASSERT_TRUE(playing);
  const long long first = jack_stats.callbacks.load();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(pump_until([&] { return jack_stats.callbacks.load() > first + round * 100 + i; }));
      // A main-thread reader of the rings (the histogram's) between the
      // callback's renders.
      std::vector<float> read(4096);
      EXPECT_EQ(fetch_mapping(0, 100000 + i, 4096, read.data()), 4096);
      switch (i % 5) {
        case 0: start_play(); break;                 // a new range, re-primed while playing
        case 1: seek_play_position(50000 + 100 * i); break;
        case 2: change_play_speed(nullptr, i % 2); break;
        case 3: restart_fades(fade_in, fade_in, 0); break;
        case 4:
          clear_matrix_history_locked();
          toggle_play_direction();  // drops what was rendered ahead
          break;
      }
    }
    // The client goes and comes back while playing.
    jack_close();
    jack_schedule_connect();
    ASSERT_TRUE(pump_until([] { return jack_has_client() != 0; }));
  }
  EXPECT_GE(jack_stats.connects - connects, 4);
  EXPECT_GT(jack_stats.callbacks.load(), first);
  // The main thread holding the lock across periods: they play the blocks
  // rendered ahead, taken without the lock; only the period after those is
  // silent.
  ASSERT_TRUE(playing);
  jack_play_refill();
  jack_lock();
  const int queued = jack_blocks_queued();
  const long long held_from = jack_stats.callbacks.load(), busy = jack_stats.busy.load();
  const bool silent_after = testkit::wait_until([&] { return jack_stats.busy.load() > busy; });
  const long long periods = jack_stats.callbacks.load() - held_from;
  jack_unlock();
  EXPECT_EQ(queued, 2);
  EXPECT_TRUE(silent_after);
  // One period may have begun before the lock was taken.
  EXPECT_GE(periods, queued) << "the first silent period came before the queued blocks ran out";
  EXPECT_EQ(jack_blocks_queued(), 0);
  // Paused without the phono needle: the periods go on, silent, and wake
  // nobody.
  stop_play_if_playing();
  ASSERT_TRUE(paused);
  const long long bytes = jack_stats.pipe_bytes.load();
  const long long now = jack_stats.callbacks.load();
  ASSERT_TRUE(pump_until([&] { return jack_stats.callbacks.load() > now + 10; }));
  EXPECT_EQ(jack_stats.pipe_bytes.load(), bytes);
  // With the phono needle on in pause the outputs keep running: the
  // callback renders what the needle is dragged over while this thread
  // moves it.
  output_settings.phono_needle_on = 1;
  ASSERT_EQ(start_play_io(1), 1);
  const long long needle_start = jack_stats.callbacks.load();
  int target = 120000;
  move_play_needle(4, target, 1);
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(pump_until([&] { return jack_stats.callbacks.load() > needle_start + i; }));
    target -= 1024;
    move_play_needle(6, target, 1);
  }
  move_play_needle(5, target, 0);
  EXPECT_GT(jack_stats.pipe_bytes.load(), bytes);
  stop_audio_io({});
  output_settings.phono_needle_on = 0;
  jack_close();
  input_channels[0].ring = nullptr;
  clear_selection_slot(selection_model.slot);
#endif
}

}  // namespace
