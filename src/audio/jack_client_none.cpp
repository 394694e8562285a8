// The build without JACK: the JACK entry points, doing nothing.
#include "kestrova_config.h"

#ifndef KESTROVA_JACK

#include "audio/jack_client.h"

// Leaves jack_available at 0, so current_output never chooses the JACK output in this build.
void jack_init() { jack_available = 0; }
int jack_close() { return 0; }
void jack_lock() {}
void jack_unlock() {}
void jack_schedule_connect() {}
void jack_watch_pipe() {}
void jack_unwatch_pipe() {}
// Only the name buffer is touched: a non-null `connected` gets an empty string, and 0 ports are
// reported.
int jack_connect_ports(int, const char*, char* connected, int) {
  if (connected) connected[0] = 0;
  return 0;
}
void jack_disconnect_ports(int) {}
int jack_list_clients(int, char (*)[jack_connect_name_size]) { return 0; }
double jack_interrupts_per_second() { return 0.0; }
int jack_has_client() { return 0; }

#endif
