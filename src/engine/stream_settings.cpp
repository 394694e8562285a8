/*
 * Defines the global stream records and derives the output fragment layout. fragment_exponent_for
 * picks a power-of-two fragment size from the rate and a target interrupt rate.
 * choose_fragment_size feeds it from output_settings, and set_fragment_layout stores the bytes,
 * frames and interrupts per second there.
 */
#include "engine/stream_settings.h"

#include <cmath>
#include <cstdio>

#include "core/options.h"

input_settings input_config;
output_settings_record output_settings;
stdin_stream_record stdin_stream;
stdout_stream_record stdout_stream;
int16_t companding_table[256];
jack_side jack_input;
// In jack_side's field order: disabled, two ports with mask 3 (both bits set), no client name, no
// period yet, normal colour, no measured rate.
jack_side jack_output{0, 2, 3, {}, 0, 1, -1.0};
double jack_period_rate = 0.0;

int fragment_exponent_for(double rate, double refresh_rate, int fragsize, int overclock) {
  int e = fragsize;
  if (e < 0) {
    const double target = overclock || !(refresh_rate > 0.0) ? 200.0 : refresh_rate;
    // Example: rate 48000 Hz and a 60 Hz display give a ratio of 800; log2 is about 9.64, which
    // rounds to 10, so e is 11 (2048 bytes, 512 frames, about 94 interrupts per second).
    const double ratio = rate / target;
    if (!(ratio > 1.0 / 64.0)) e = 5;          // no rate (or NaN): smallest
    else if (ratio >= 16384.0) e = 13;         // also an infinite rate
    else e = static_cast<int>(std::lround(std::log2(ratio))) + 1;
  }
  if (e < 5) e = 5;
  if (e > 13) e = 13;
  return e;
}

void choose_fragment_size(double rate, int refresh_rate) {
  set_fragment_layout(rate, fragment_exponent_for(rate, refresh_rate, output_settings.fragsize_exponent,
                                                  output_settings.overclock));
}

void set_fragment_layout(double rate, int exponent) {
  if (exponent < 5) exponent = 5;
  if (exponent > 13) exponent = 13;
  output_settings.fragment_bytes = 1 << exponent;
  // At 4 bytes per frame, exponents 5..13 give 8..2048 frames.
  output_settings.fragment_frames = output_settings.fragment_bytes / 4;
  const double per_second =
      output_settings.fragment_frames > 0 ? rate / output_settings.fragment_frames : 0.0;
  // The floor of 1 keeps the debug line's 1000000.0 / per division finite when the rate is 0.
  output_settings.interrupts_per_second = per_second > 1.0 ? per_second : 1.0;
  if (settings_resources.debug) {
    const double per = output_settings.interrupts_per_second;
    std::fprintf(stderr, "card interrupts/sec = %.1f  %.0fus  fragsize = %d bytes\n", per, 1000000.0 / per,
                 output_settings.fragment_bytes);
  }
}
