// The build without JACK: the JACK entry points, doing nothing.
#include "kestrova_config.h"

#ifndef KESTROVA_JACK

#include "audio/jack_client.h"

void jack_init() { jack_available = 0; }
int jack_close() { return 0; }
void jack_lock() {}
void jack_unlock() {}
void jack_schedule_connect() {}
void jack_unwatch_pipe() {}
int jack_has_client() { return 0; }

#endif
