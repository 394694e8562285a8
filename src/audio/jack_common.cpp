// JACK records and helpers shared by the builds with and without JACK.
#include "audio/jack_client.h"

jack_counters jack_stats;
thread_local int jack_in_callback = 0;
int jack_available = 0;
char jack_server_name[64] = {};
float jack_scale = 32767.0f;
float jack_scale_inverse = 1.0f / 32767.0f;
int jack_scale_is_one = 0;

int all_ports_mask(int n) {
  if (n <= 0) return 0;
  if (n >= 31) return 0x7fffffff;
  return (1 << n) - 1;
}

void set_jack_scale(float factor) {
  if (factor == 0.0f) factor = 32767.0f;
  jack_scale = factor;
  jack_scale_inverse = 1.0f / factor;
  jack_scale_is_one = factor == 1.0f;
}
