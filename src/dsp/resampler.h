// Rational polyphase resampler for the play engine's speed control. One
// shared set of phases (rebuilt by setup_resampler on the main thread); each
// stream keeps its own history, index, pushed count and phase.
#pragma once

#include <cstdint>

inline constexpr int resampler_prototype_taps = 4096;
// Each stream's history: its latest inputs, more than any phase's taps, so
// that a new speed (another tap count) goes on from the same samples.
inline constexpr int resampler_history_size = 4096;
inline constexpr int resampler_phase_max = 128;
inline constexpr int resampler_coefficient_room = resampler_prototype_taps + resampler_phase_max;

struct resampler_state {
    float prototype[resampler_prototype_taps];
    float coefficients[resampler_coefficient_room];
    const float* phase_coefficients[resampler_phase_max];
    int16_t advance[resampler_phase_max];  // inputs to push before the phase's output
    int up = 0;    // U
    int down = 0;  // D
    int taps = 0;  // T per phase
};

extern resampler_state resampler;

// Windowed-sinc prototype (cut-off pi/153, Blackman), built once.
void build_resampler_prototype();
// speed = input samples per output sample. Chooses U and D (at most 128
// each), builds the phases and returns the exact ratio D / U. A speed that
// is not a positive finite number is taken as 1.
double setup_resampler(float speed);
int resampler_taps();
// Outputs that resample_polyphase can write for n inputs (room to give it).
int resampler_max_outputs(int n);

// Resamples one block; history holds resampler_history_size floats (index
// is where the next input goes). Returns the outputs written. A block
// shorter than the samples still missing for the pending output is kept for
// the next call.
int resample_polyphase(const float* in, int n, float* history, int* index, int* pushed, int* phase,
                       float* out);
