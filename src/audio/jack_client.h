// The JACK client: settings of JACK input and output, the JACK mutex and
// wake-up pipe. In a build without JACK (no KESTROVA_JACK) the same entry
// points exist and do nothing; jack_available stays 0.
#pragma once

inline constexpr int jack_connect_name_size = 32;

struct jack_side {
  int enabled = 0;      // "-jack" for this side
  int port_count = 1;   // "-inchannels" / "-outchannels"
  int port_mask = 1;
  char connect_to[jack_connect_name_size] = {};  // client to connect to
  int block_frames = 0;     // frames per period, written on connect
  int rate_highlight = 1;   // 1 normal colour, 0 red
  double measured_rate = -1.0;
};

extern jack_side jack_input;
extern jack_side jack_output;
extern int jack_available;          // 1 when a JACK client can be used
extern char jack_server_name[64];   // empty: the default server
extern double jack_period_rate;     // periods per second, written on connect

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
// Stops watching the wake-up pipe and drains it.
void jack_unwatch_pipe();
// The float sample scale of JACK ports: 0 becomes 32767.
void set_jack_scale(float factor);
extern float jack_scale;
extern float jack_scale_inverse;
extern int jack_scale_is_one;

// Test view: 1 while a client handle is open.
int jack_has_client();
