// The JACK play path against a real server (dummy driver, 256-frame
// periods at 48 kHz): the program's client plays a long range while this
// (main) thread renders ahead, seeks and changes speed; reports the worst
// callback duration against the period, the periods given silence because
// the main thread held the lock, and the allocations made inside the
// callback (counted by the malloc of this program).
#include <X11/Intrinsic.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kestrova_config.h"
#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "core/display_handles.h"
#include "engine/selection_slots.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"

// The spawned jackd gets this environment, which by then holds the JACK_DEFAULT_SERVER and
// JACK_NO_START_SERVER values set below.
extern char** environ;

namespace {
// Incremented from the JACK thread and read on this thread once the run ends; relaxed order is
// enough for a plain count.
std::atomic<long long> callback_allocations{0};
}

// Counts allocations made on the JACK thread inside the callback.
extern "C" void* __libc_malloc(size_t);
// Every request goes to glibc's __libc_malloc; it is counted only while jack_in_callback is
// nonzero, so allocations on other threads or outside the callback are not counted.
extern "C" void* malloc(size_t n) {
  if (jack_in_callback) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}

int main(int argc, char** argv) {
#ifndef KESTROVA_JACK
  std::printf("built without JACK\n");
  return 0;
#else
  // argv[1] gives the number of periods, 10000 by default; atoll gives 0 for text that is not a
  // number, and then the wait loop below never runs.
  const long long periods = argc > 1 ? std::atoll(argv[1]) : 10000;
  // A name built from the process id keeps concurrent runs on separate servers, and
  // JACK_NO_START_SERVER stops the client from starting a server of its own.
  const std::string name = "kestrova_bench_" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  const char* server_argv[] = {"jackd", "-n", name.c_str(), "--no-realtime", "-d", "dummy", "-r", "48000",
                               "-p", "256", nullptr};
  pid_t server = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&server, "jackd", &quiet, nullptr, const_cast<char**>(server_argv), environ);
  posix_spawn_file_actions_destroy(&quiet);
  // Only a failed spawn is caught here; a jackd that starts and then exits shows up later as the
  // ten-second client timeout.
  if (spawned != 0) {
    std::printf("jackd could not be started\n");
    return 1;
  }
  // pump_until dispatches events on app_context, so the context must exist before the first pump.
  XtToolkitInitialize();
  app_context = XtCreateApplicationContext();
  vector_ops_init();
  noise_init();

  // 48000 * 120 = 5,760,000 samples, two minutes at 48 kHz.
  const int ring_size = 48000 * 120;
  std::vector<int16_t> ring(static_cast<size_t>(ring_size));
  // A sawtooth stepping by 37 modulo 20000, shifted to the range -10000..9999.
  for (int i = 0; i < ring_size; ++i) ring[static_cast<size_t>(i)] = static_cast<int16_t>((i * 37LL) % 20000 - 10000);
  reset_audio_config();
  input_mapping_init();
  sample_rings.ring_size = ring_size;
  // The ring is marked full, with the write position 1000 samples before its end.
  sample_rings.ring_fill = ring_size;
  sample_rings.ring_write_pos = ring_size - 1000;
  input_channels[0].ring = ring.data();
  input_channels[0].enabled = 1;
  input_mappings[0].enabled = 1;
  input_mappings[0].x_channel = 0;
  spectrum_rate = sample_rate = 48000;
  set_fade_rate(48000.0f);
  jack_output.enabled = 1;
  jack_output.port_count = 2;
  output_settings.output_mode = output_jack;
  jack_init();
  init_play_engine();
  set_run_mode_pause();
  // The selection runs from sample 1000 to ring_size - 2000 = 5,758,000.
  selection_slots[selection_model.slot + 1] = {1000, ring_size - 2000};

  // Processes Xt events until the condition holds or the time runs out, sleeping 1 ms when no
  // event is pending, and returns the condition's final value.
  auto pump_until = [](auto condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end) {
      if (XtAppPending(app_context)) XtAppProcessEvent(app_context, XtIMAll);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
  };
  jack_schedule_connect();
  if (!pump_until([] { return jack_has_client() != 0; }, 10.0)) {
    std::printf("no JACK client\n");
    // The server is terminated and reaped on every exit path, so it does not outlive the
    // benchmark.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 1;
  }
  start_play();
  // Baselines and resets are taken after start_play, so the figures cover only the measured
  // periods; allocations made before this point are discarded.
  const long long first = jack_stats.callbacks.load();
  const long long busy0 = jack_stats.busy.load();
  jack_stats.worst_callback_ns.store(0);
  callback_allocations.store(0);
  long long changes = 0;
  while (jack_stats.callbacks.load() - first < periods) {
    // Each pass pumps for at most 50 ms, so the play changes below come about every 50 ms.
    pump_until([&] { return jack_stats.callbacks.load() - first >= periods; }, 0.05);
    // Main-thread play changes between periods.
    if (++changes % 20 == 0) seek_play_position(100000 + static_cast<int>(changes % 1000) * 100);
    // Changes speed on every 50th pass; the second argument is true on every 100th pass and false
    // on the others.
    if (changes % 50 == 0) change_play_speed(nullptr, changes % 100 == 0);
  }
  // 256 frames / 48 frames per ms = 5.333 ms.
  const double period_ms = 256.0 / 48.0;
  const double worst_ms = jack_stats.worst_callback_ns.load() / 1e6;
  std::printf("JACK play path, %lld periods of 256 frames at 48 kHz (%.3f ms):\n", periods, period_ms);
  std::printf("  worst callback       %8.3f ms  (%.1f %% of the period)\n", worst_ms, 100.0 * worst_ms / period_ms);
  std::printf("  busy try-locks       %8lld\n", jack_stats.busy.load() - busy0);
  std::printf("  callback allocations %8lld\n", callback_allocations.load());
  // Play stops and the client closes before the server is terminated and reaped.
  stop_play_if_playing();
  jack_close();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return 0;
#endif
}
