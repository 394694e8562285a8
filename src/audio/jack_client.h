// The JACK client: the server, the JACK mutex and wake-up pipe (the two
// sides' settings, jack_input and jack_output, are engine/stream_settings.h). In a build without JACK (no KESTROVA_JACK) the same entry
// points exist and do nothing; jack_available stays 0.
#pragma once

#include <atomic>

#include "engine/stream_settings.h"

extern int jack_available;          // 1 when a JACK client can be used
extern char jack_server_name[64];   // empty: the default server

// (1 << n) - 1: every port of a side.
int all_ports_mask(int n);

// After the toolkit is open: marks JACK present, creates the non-blocking
// wake-up pipe, the mutex and the toolkit signals. No client yet.
void jack_init();
// Closes an open client and drains the pipe; cancels a pending connect. 0.
int jack_close();
// Lock and unlock the JACK mutex while a client exists (main thread; nested
// pairs take it once, and an unlock releases only what its lock took).
void jack_lock();
void jack_unlock();
// Starts the 300 ms connect timer when JACK input or output is enabled, no
// client exists and no timer is pending.
void jack_schedule_connect();
// Watches the wake-up pipe (when not yet watched); stops watching it and
// drains it.
void jack_watch_pipe();
void jack_unwatch_pipe();
// Connects the client's inputs (input 1) or outputs to the ports of the
// named client (empty: the physical ports), cutting the name at its last
// '_', '-', ' ' or ':' up to 4 times until ports are found; port j of the
// other client is used when bit j of the mask is set, our own ports taken in
// turn. The number of the other client's ports found (at most 32); the
// client part of the first one goes to `connected` (32 chars).
int jack_connect_ports(int input, const char* name, char* connected, int mask);
void jack_disconnect_ports(int input);
// Clients with ports to connect to (at most 30): their count, -1 without a
// client.
int jack_list_clients(int input, char names[][jack_connect_name_size]);
// Server periods per second while a client is open, else 0.
double jack_interrupts_per_second();

// Counts of the client's life, read by the statistics and tests.
struct jack_counters {
  std::atomic<long long> callbacks{0};
  std::atomic<long long> busy{0};        // periods given silence: the main thread held the lock
  std::atomic<long long> oversized{0};   // periods larger than the callback's block
  std::atomic<long long> late{0};        // periods rendered in the callback: no block was ready
  std::atomic<long long> pipe_bytes{0};
  long long connects = 0;
  long long stalls = 0;                  // server shutdowns
  long long potential_drops = 0;         // xrun notices
  std::atomic<long long> worst_callback_ns{0};
};
extern jack_counters jack_stats;
// Set on the JACK thread while the process callback runs (allocation checks).
extern thread_local int jack_in_callback;
// The float sample scale of JACK ports: 0 becomes 32767.
void set_jack_scale(float factor);
extern float jack_scale;
extern float jack_scale_inverse;
extern int jack_scale_is_one;

// 1 while a client is open and its server alive.
int jack_has_client();
