// The sound layer's side of the input and output settings: decimation,
// fades, the play rate and the down mixer. The records themselves are the
// engine's (engine/stream_settings.h).
#pragma once

#include <cstdint>

// Stores the decimation gain: 0 or less turns it off.
void set_decimate_gain_db(float db);
// Re-applies the down mixer and selects the decimation filters of every
// level when decimate_by is above 1.
void rebuild_decimation_filters();

// Fade phase steps: 1000 x pi / rate / fade time in ms.
int set_fade_rate(float rate);
// The play rate for a file of rate Hz: the nearest of the rates offered
// without a probed sound card (8000 to 44100 Hz) becomes the output rate.
void choose_play_rate(double rate);

// stdout_stream, standard output's stream record, is the engine's copy: engine/stdout_queue.h.

// The first-reading flags of the rate monitor's two sides.
extern int input_rates_restarted;
extern int output_rates_restarted;

// Puts every record of this header back to its start state.
void reset_audio_config();

// The down mixer's setting -8192..8192 to every input channel's mixer.
void set_downmix(int value);
// The down mixer's range for a decimation factor: the bar runs least..most,
// the slider takes `slider` of it, a page is `page`.
struct downmix_range {
  int least, most, slider, page;
};
downmix_range downmix_limits(int decimate_by, int quadrature);
