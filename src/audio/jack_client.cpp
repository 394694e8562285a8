// The JACK build's client: opened by a timer on the main thread and retried
// every second until a server answers; the process thread exchanges one
// period per callback and wakes the main thread through a pipe. The process
// thread never waits: it only try-locks the JACK mutex (a busy mutex gives
// silence and a dropped period), allocates nothing and makes no system call
// but its one wake-up byte.
#include "kestrova_config.h"

#ifdef KESTROVA_JACK

#include "audio/jack_client.h"

#include <X11/Intrinsic.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio/audio_config.h"
#include "audio/audio_hooks.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/input_channels.h"
#include "core/options.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/settings_paths.h"
#include "core/stream_counters.h"
#include "dsp/noise.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_readers.h"
#include "engine/live_loop.h"

namespace {

constexpr int jack_port_max = 17;
constexpr int callback_block_max = 65536;
constexpr const char* port_type = JACK_DEFAULT_AUDIO_TYPE;  // "32 bit float mono audio"

struct jack_client_state {
  jack_client_t* client = nullptr;      // main thread's handle
  std::atomic<int> alive{0};            // cleared by the server's shutdown
  jack_port_t* in_ports[jack_port_max] = {};
  jack_port_t* out_ports[jack_port_max] = {};
  // Read by the process thread also while the main thread holds the lock.
  std::atomic<int> in_count{0}, out_count{0};
  int pipe_fds[2] = {-1, -1};
  XtInputId pipe_input = 0;
  int pipe_watched = 0;
  XtIntervalId connect_timer = 0;
  int connect_pending = 0;
  XtSignalId shutdown_signal = 0;
  XtSignalId xrun_signal = 0;
  // After a connection the rates are measured afresh from the first period
  // that moves samples, not from before: the counts it waits to see move.
  int rate_restart_pending = 0;
  int64_t rate_restart_counts[2] = {};
};

jack_client_state jack_state;
std::mutex jack_mutex;

// Period sizes the callback saw, printed by the main thread ("-debugfragments").
constexpr int trace_size = 256;
int trace_ring[trace_size];
std::atomic<int> trace_written{0};
int trace_read = 0;

int16_t capture_block[callback_block_max];

void jack_connect_tick(XtPointer, XtIntervalId*);

void drain_pipe() {
  if (jack_state.pipe_fds[0] < 0) return;
  char buf[256];
  (void)!::read(jack_state.pipe_fds[0], buf, sizeof buf);
}

void wake_main_thread() {
  if (jack_state.pipe_fds[1] < 0) return;
  const char byte = 1;
  (void)!::write(jack_state.pipe_fds[1], &byte, 1);
  jack_stats.pipe_bytes.fetch_add(1, std::memory_order_relaxed);
}

void notice_xrun() {
  if (jack_state.xrun_signal) XtNoticeSignal(jack_state.xrun_signal);
}

void silence_outputs(jack_nframes_t n, int from) {
  for (int i = from; i < jack_state.out_count; ++i) {
    if (!jack_state.out_ports[i]) continue;
    auto* b = static_cast<float*>(jack_port_get_buffer(jack_state.out_ports[i], n));
    if (b) std::fill(b, b + n, 0.0f);
  }
}

void capture_inputs(jack_nframes_t n) {
  int dropped = 0;
  const float scale = jack_scale;
  for (int i = 0; i < jack_state.in_count; ++i) {
    if (!jack_state.in_ports[i]) continue;
    const auto* b = static_cast<const float*>(jack_port_get_buffer(jack_state.in_ports[i], n));
    if (!b) continue;
    for (jack_nframes_t k = 0; k < n; ++k) capture_block[k] = dither_to_16(b[k] * scale);
    if (i < input_channel_max) dropped |= push_channel_samples(capture_block, static_cast<int>(n), i);
  }
  if (dropped) notice_xrun();
}

int process_period(jack_nframes_t n);

// The output port buffers of a period; their count.
int output_ports(jack_nframes_t n, float** ports) {
  const int count = std::min(jack_state.out_count.load(std::memory_order_relaxed), jack_port_max);
  for (int i = 0; i < count; ++i)
    ports[i] = jack_state.out_ports[i] ? static_cast<float*>(jack_port_get_buffer(jack_state.out_ports[i], n)) : nullptr;
  return count;
}

void scale_outputs(float** ports, int filled, jack_nframes_t n) {
  if (jack_scale_is_one) return;
  for (int i = 0; i < filled; ++i)
    if (ports[i])
      for (jack_nframes_t k = 0; k < n; ++k) ports[i][k] *= jack_scale_inverse;
}

// A period whose lock is busy: the blocks the main thread rendered ahead.
// Frames covered; the channels filled go to `filled`.
int take_ahead(jack_nframes_t n, int* filled) {
  float* ports[jack_port_max] = {};
  const int count = output_ports(n, ports);
  *filled = 0;
  if (count <= 0) return 0;
  const int taken = take_jack_blocks(ports, count, static_cast<int>(n), filled);
  if (taken <= 0) return 0;
  scale_outputs(ports, *filled, n);
  stats_add_output_fragment(jack_stream_row, 1, 1);
  return taken;
}

int process_cb(jack_nframes_t n, void*) {
  jack_in_callback = 1;
  const auto start = std::chrono::steady_clock::now();
  const int r = process_period(n);
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  long long worst = jack_stats.worst_callback_ns.load(std::memory_order_relaxed);
  while (ns > worst && !jack_stats.worst_callback_ns.compare_exchange_weak(worst, ns)) {
  }
  jack_in_callback = 0;
  return r;
}

int process_period(jack_nframes_t n) {
  jack_stats.callbacks.fetch_add(1, std::memory_order_relaxed);
  if (!jack_mutex.try_lock()) {
    // The main thread holds the state: rather than waiting, this period
    // plays the blocks rendered ahead for it, without the lock; what they
    // do not cover is silent and the input is dropped.
    int filled = 0;
    const int taken = n <= callback_block_max ? take_ahead(n, &filled) : 0;
    if (taken > 0) wake_main_thread();
    if (taken < static_cast<int>(n)) {
      jack_stats.busy.fetch_add(1, std::memory_order_relaxed);
      notice_xrun();
    }
    silence_outputs(n, filled);
    return 0;
  }
  std::lock_guard<std::mutex> hold(jack_mutex, std::adopt_lock);
  if (!jack_state.alive.load(std::memory_order_acquire)) {
    silence_outputs(n, 0);
    return 0;
  }
  if (n > callback_block_max) {
    jack_stats.oversized.fetch_add(1, std::memory_order_relaxed);
    silence_outputs(n, 0);
    notice_xrun();
    return 0;
  }
  int filled = 0;
  if (recording) {
    if (jack_input.enabled) {
      capture_inputs(n);
      stats_add_input_fragment(jack_stream_row, 1, 1);
    }
    if (jack_output.enabled && jack_state.out_count > 0 && tone_is_on()) {
      auto* left = static_cast<float*>(jack_port_get_buffer(jack_state.out_ports[0], n));
      float* right = jack_state.out_count > 1
                         ? static_cast<float*>(jack_port_get_buffer(jack_state.out_ports[1], n))
                         : nullptr;
      tone_jack_block(left, right, static_cast<int>(n));
      filled = right ? 2 : 1;
      stats_add_output_fragment(jack_stream_row, 1, 1);
    }
    wake_main_thread();
  } else if ((playing || (paused && play_engine.pause_outputs)) && jack_output.enabled &&
             jack_state.out_count > 0) {
    // Play, or the phono needle's outputs that keep running in pause.
    float* ports[jack_port_max] = {};
    const int count = output_ports(n, ports);
    filled = play_next_block_float(static_cast<int>(n), ports, count);
    scale_outputs(ports, filled, n);
    stats_add_output_fragment(jack_stream_row, 1, 1);
    wake_main_thread();
  }
  if (jack_output.enabled) silence_outputs(n, filled);
  if (settings_resources.debugfragments) {
    const int w = trace_written.load(std::memory_order_relaxed);
    trace_ring[w % trace_size] = static_cast<int>(n);
    trace_written.store(w + 1, std::memory_order_release);
  }
  return 0;
}

int xrun_cb(void*) {
  notice_xrun();
  return 0;
}

void shutdown_cb(void*) {
  jack_state.alive.store(0, std::memory_order_release);
  if (jack_state.shutdown_signal) XtNoticeSignal(jack_state.shutdown_signal);
}

void print_fragment_trace() {
  const int w = trace_written.load(std::memory_order_acquire);
  if (w - trace_read > trace_size) trace_read = w - trace_size;
  for (; trace_read < w; ++trace_read) std::fprintf(stderr, "%4d\n", trace_ring[trace_read % trace_size]);
}

// Main thread: the rates restart once the counts have moved since the
// connection, that is after the first live period.
int64_t jack_count(const stream_counter_row& row) { return row.count.load(std::memory_order_relaxed); }

void note_pending_rate_restart() {
  jack_state.rate_restart_pending = 1;
  jack_state.rate_restart_counts[0] = jack_count(stream_counters.input[jack_stream_row]);
  jack_state.rate_restart_counts[1] = jack_count(stream_counters.output[jack_stream_row]);
}

void restart_rates_when_live() {
  if (!jack_state.rate_restart_pending) return;
  if (jack_count(stream_counters.input[jack_stream_row]) == jack_state.rate_restart_counts[0] &&
      jack_count(stream_counters.output[jack_stream_row]) == jack_state.rate_restart_counts[1])
    return;
  jack_state.rate_restart_pending = 0;
  audio_hooks.restart_rate_measurement(1, 1);
}

void pipe_cb(XtPointer, int*, XtInputId*) {
  drain_pipe();
  if (settings_resources.debugfragments) print_fragment_trace();
  if (!jack_state.client) return;
  restart_rates_when_live();
  if (recording) {
    get_slip_data(jack_input.block_frames > 0 ? jack_input.block_frames : -1, 1);
    tone_follow_frequency();
  } else if (playing || (paused && play_engine.pause_outputs)) {
    jack_play_refill();
  }
}

void shutdown_signalled(XtPointer, XtSignalId*) {
  ++jack_stats.stalls;
  engine_hooks.count_stall();
  jack_close();
  jack_schedule_connect();
  if (settings_resources.debug) std::fprintf(stderr, "JACK shutdown.\n");
}

void xrun_signalled(XtPointer, XtSignalId*) {
  if (!paused || output_settings.phono_needle_on) ++jack_stats.potential_drops, engine_hooks.note_potential_drop();
}

void arm_connect(int ms) {
  if (!app_context) return;
  jack_state.connect_timer = XtAppAddTimeOut(app_context, static_cast<unsigned long>(ms), jack_connect_tick, nullptr);
  jack_state.connect_pending = 1;
}

void client_name(char* out, size_t size) {
  const char* session_name = session.session_name;
  if (!session_name || !*session_name) {
    std::snprintf(out, size, "kestrova");
    return;
  }
  int keep = jack_client_name_size() - 10;
  if (keep < 0) keep = 0;
  std::snprintf(out, size, "kestrova_%.*s", keep, session_name);
}

int register_ports(int input) {
  const int want = std::clamp(input ? jack_input.port_count : jack_output.port_count, 1, jack_port_max);
  jack_port_t** ports = input ? jack_state.in_ports : jack_state.out_ports;
  for (int i = 0; i < want; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s_%d", input ? "in" : "out", i + 1);
    ports[i] = jack_port_register(jack_state.client, name, port_type, input ? JackPortIsInput : JackPortIsOutput, 0);
    if (!ports[i]) return -1;
  }
  (input ? jack_state.in_count : jack_state.out_count) = want;
  return 0;
}

// Ports of other clients: their outputs for our inputs, their inputs for
// our outputs; only physical ones for an empty name. Freed by the caller.
const char** find_ports(int input, const char* pattern) {
  unsigned long flags = input ? JackPortIsOutput : JackPortIsInput;
  if (!pattern || !*pattern) flags |= JackPortIsPhysical;
  return jack_get_ports(jack_state.client, pattern && *pattern ? pattern : nullptr, port_type, flags);
}

int cut_at_separator(char* name) {
  for (int i = static_cast<int>(std::strlen(name)) - 1; i > 0; --i)
    if (name[i] == '_' || name[i] == '-' || name[i] == ' ' || name[i] == ':') {
      name[i] = 0;
      return 1;
    }
  return 0;
}

}  // namespace

int jack_connect_ports(int input, const char* name, char* connected, int mask);

namespace {
// The library's own messages (a missing server gives five per try, every
// second) are for debugging; what the user needs is the one line below.
void library_message(const char* text) {
  if (settings_resources.debug) std::fprintf(stderr, "%s\n", text);
}

// Set once a failed open has been told; a client that opens clears it, so a
// server lost later is told again.
int open_failure_told = 0;

void tell_open_failure(jack_status_t status) {
  if (open_failure_told) return;
  open_failure_told = 1;
  const char* server = jack_server_name;
  if (!server[0]) server = std::getenv("JACK_DEFAULT_SERVER");
  if (!server || !server[0]) server = "default";
  if (status & JackServerFailed)
    std::fprintf(stderr,
                 "WARNING, the JACK server \"%s\" cannot be reached: start it, or give -jackd NAME for a "
                 "server that runs; JACK input and output wait for it.\n",
                 server);
  else
    std::fprintf(stderr,
                 "WARNING, the JACK server \"%s\" refused the client (status 0x%x; -debug shows the "
                 "library's messages); JACK input and output wait for it.\n",
                 server, static_cast<unsigned>(status));
}

void jack_connect_tick(XtPointer, XtIntervalId*) {
  jack_state.connect_timer = 0;
  jack_state.connect_pending = 0;
  if (jack_state.client || (!jack_input.enabled && !jack_output.enabled)) return;
  char name[128];
  client_name(name, sizeof name);
  jack_status_t status{};
  jack_client_t* client = nullptr;
  int server_rate = 0;
  {
    std::lock_guard<std::mutex> hold(jack_mutex);
    if (jack_server_name[0])
      client = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                jack_server_name);
    else
      client = jack_client_open(name, JackNoStartServer, &status);
  }
  if (!client) {
    if (settings_resources.debug) std::fprintf(stderr, "JACK server connect error.\n");
    tell_open_failure(status);
    arm_connect(1000);
    return;
  }
  open_failure_told = 0;
  int failed = 0;
  {
    std::lock_guard<std::mutex> hold(jack_mutex);
    jack_state.client = client;
    jack_state.in_count = 0;
    jack_state.out_count = 0;
    failed |= jack_set_process_callback(client, process_cb, nullptr) != 0;
    failed |= jack_set_xrun_callback(client, xrun_cb, nullptr) != 0;
    jack_on_shutdown(client, shutdown_cb, nullptr);
    const int rate = static_cast<int>(jack_get_sample_rate(client));
    const int size = static_cast<int>(jack_get_buffer_size(client));
    if (rate > 0 && size > 0) {
      jack_input.block_frames = jack_output.block_frames = size;
      jack_period_rate = static_cast<double>(rate) / size;
      if (settings_resources.debug)
        std::fprintf(stderr, "JACK server client=%d %s sr=%d / %d = %.1f interrupts/sec\n",
                     static_cast<int>(reinterpret_cast<intptr_t>(client)), jack_is_realtime(client) ? "RT" : "",
                     rate, size, jack_period_rate);
    } else {
      failed = 1;
    }
    if (!failed && jack_input.enabled) failed |= register_ports(1);
    if (!failed && jack_output.enabled) failed |= register_ports(0);
    // Periods stay silent until the play and capture state follow the
    // server (alive below).
    if (!failed && jack_activate(client) != 0) failed = 1;
    if (failed) {
      jack_state.alive.store(0, std::memory_order_release);
      jack_state.client = nullptr;
    } else {
      server_rate = rate;
    }
  }
  if (failed) {
    jack_client_close(client);
    if (settings_resources.debug) std::fprintf(stderr, "JACK activation error.\n");
    arm_connect(1000);
    return;
  }
  ++jack_stats.connects;
  // Input runs at the server's rate: everything that follows the rate menu
  // follows the server (outside the JACK lock: the reconfiguration takes it).
  // The periods stay silent until the buffers are made for the new rate.
  if (jack_input.enabled && server_rate > 0) audio_hooks.jack_input_rate(static_cast<float>(server_rate), 0);
  char connected[jack_connect_name_size];
  if (jack_input.enabled && std::strcmp(jack_input.connect_to, "off") != 0)
    audio_hooks.jack_connect_menu(1, jack_connect_ports(1, jack_input.connect_to, connected, jack_input.port_mask));
  if (jack_output.enabled && std::strcmp(jack_output.connect_to, "off") != 0)
    audio_hooks.jack_connect_menu(0, jack_connect_ports(0, jack_output.connect_to, connected, jack_output.port_mask));
  if (jack_output.enabled) {
    // Output goes at the server's rate: the play speed follows, and a play
    // started before the server answered takes the period's block size.
    output_settings.output_sample_rate = jack_get_sample_rate(client);
    update_output_rate(sample_rate, 1);
    set_fade_rate(static_cast<float>(output_settings.output_sample_rate));
    if (playing) {
      prepare_play();
      reset_and_prime_play();
    }
  }
  if (!paused || output_settings.phono_needle_on) reset_input_fifos(1);
  note_pending_rate_restart();
  jack_state.alive.store(1, std::memory_order_release);
}
}  // namespace

int jack_connect_ports(int input, const char* name, char* connected, int mask) {
  if (connected) connected[0] = 0;
  if (!jack_state.client || !(input ? jack_input.enabled : jack_output.enabled)) return 0;
  char pattern[jack_connect_name_size];
  std::snprintf(pattern, sizeof pattern, "%s", name ? name : "");
  const char** found = find_ports(input, pattern);
  for (int cuts = 0; (!found || !found[0]) && pattern[0] && cuts < 4; ++cuts) {
    if (found) jack_free(found);
    found = nullptr;
    if (!cut_at_separator(pattern)) break;
    found = find_ports(input, pattern);
  }
  if (!found || !found[0]) {
    if (found) jack_free(found);
    return 0;
  }
  if (connected) {
    const char* colon = std::strchr(found[0], ':');
    const int length = colon ? static_cast<int>(colon - found[0]) : static_cast<int>(std::strlen(found[0]));
    std::snprintf(connected, jack_connect_name_size, "%.*s", length, found[0]);
  }
  jack_port_t** own = input ? jack_state.in_ports : jack_state.out_ports;
  const int own_count = input ? jack_state.in_count : jack_state.out_count;
  const unsigned bits = static_cast<unsigned>(mask);
  int count = 0, next = 0;
  for (; found[count] && count < 32; ++count) {
    if (!(bits >> count & 1u) || own_count <= 0) continue;
    const char* mine = jack_port_name(own[next]);
    if (input) jack_connect(jack_state.client, found[count], mine);
    else jack_connect(jack_state.client, mine, found[count]);
    if (++next >= own_count) next = 0;
  }
  jack_free(found);
  // The streams changed: their rates are measured afresh from the next live period.
  note_pending_rate_restart();
  return count;
}

void jack_disconnect_ports(int input) {
  if (!jack_state.client) return;
  jack_port_t** own = input ? jack_state.in_ports : jack_state.out_ports;
  const int n = input ? jack_state.in_count : jack_state.out_count;
  for (int i = 0; i < n; ++i)
    if (own[i]) jack_port_disconnect(jack_state.client, own[i]);
}

int jack_list_clients(int input, char names[][jack_connect_name_size]) {
  if (!jack_state.client) return -1;
  const char** found = jack_get_ports(jack_state.client, nullptr, port_type, input ? JackPortIsOutput : JackPortIsInput);
  if (!found) return 0;
  int n = 0;
  char last[jack_connect_name_size] = {};
  for (int i = 0; found[i] && n < 30; ++i) {
    const char* colon = std::strchr(found[i], ':');
    const int length = colon ? static_cast<int>(colon - found[i]) : static_cast<int>(std::strlen(found[i]));
    char client[jack_connect_name_size];
    std::snprintf(client, sizeof client, "%.*s", length, found[i]);
    if (i > 0 && std::strcmp(client, last) == 0) continue;
    std::memcpy(last, client, sizeof last);
    std::memcpy(names[n++], client, sizeof client);
  }
  jack_free(found);
  return n;
}

void jack_init() {
  jack_available = 1;
  // Before any other call into the library, which may report at once.
  jack_set_error_function(library_message);
  jack_set_info_function(library_message);
  if (jack_state.pipe_fds[0] < 0) {
    if (::pipe2(jack_state.pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      jack_state.pipe_fds[0] = jack_state.pipe_fds[1] = -1;
      std::fprintf(stderr, "JACK pipe open error.\n");
    }
  }
  if (app_context && !jack_state.shutdown_signal) {
    jack_state.shutdown_signal = XtAppAddSignal(app_context, shutdown_signalled, nullptr);
    jack_state.xrun_signal = XtAppAddSignal(app_context, xrun_signalled, nullptr);
  }
}

int jack_close() {
  if (jack_state.client) {
    jack_client_t* client = nullptr;
    {
      std::lock_guard<std::mutex> hold(jack_mutex);
      client = jack_state.client;
      jack_state.client = nullptr;
      jack_state.alive.store(0, std::memory_order_release);
      jack_state.in_count = 0;
    jack_state.out_count = 0;
    }
    jack_client_close(client);
    drain_pipe();
  }
  if (jack_state.connect_pending) {
    XtRemoveTimeOut(jack_state.connect_timer);
    jack_state.connect_pending = 0;
    jack_state.connect_timer = 0;
  }
  return 0;
}

// The main thread's holding: a client may appear or go between a lock and
// its unlock, so the unlock releases only what the lock took; nested pairs
// on the main thread take the mutex once.
namespace {
int lock_depth = 0;
int lock_taken = 0;
}  // namespace

void jack_lock() {
  if (lock_depth++ > 0) return;
  if (jack_state.client) {
    jack_mutex.lock();
    lock_taken = 1;
  }
}

void jack_unlock() {
  if (lock_depth <= 0) return;
  if (--lock_depth > 0) return;
  if (lock_taken) {
    lock_taken = 0;
    jack_mutex.unlock();
  }
}

void jack_schedule_connect() {
  if (jack_state.client || jack_state.connect_pending || !app_context) return;
  if (!jack_input.enabled && !jack_output.enabled) return;
  arm_connect(300);
}

void jack_watch_pipe() {
  if (jack_state.pipe_watched || jack_state.pipe_fds[0] < 0 || !app_context) return;
  jack_state.pipe_input =
      XtAppAddInput(app_context, jack_state.pipe_fds[0], int_data(XtInputReadMask), pipe_cb, nullptr);
  jack_state.pipe_watched = 1;
}

void jack_unwatch_pipe() {
  if (!jack_state.pipe_watched) return;
  XtRemoveInput(jack_state.pipe_input);
  jack_state.pipe_watched = 0;
  drain_pipe();
}

int jack_has_client() { return jack_state.client != nullptr && jack_state.alive.load(); }

double jack_interrupts_per_second() { return jack_state.client ? jack_period_rate : 0.0; }

#endif
