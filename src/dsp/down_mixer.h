// Table-driven numerically controlled oscillator for the input channels:
// two integer phase accumulators A and B whose phases add, looked up in a
// shared quarter-wave sine table. Shifts a live input down before it is
// decimated and turns a real input into an I/Q pair. No locks: a channel's
// mixer is advanced only by the code that feeds the channel.
#pragma once

inline constexpr int downmix_table_steps = 16384;
inline constexpr float downmix_amplitude = 1.4142135f;  // oscillator gain 2

struct down_mixer {
    float* table = nullptr;  // n/4 + 1 entries, shared, not owned
    int quarter = 0;         // n / 4
    int half = 0;            // n / 2
    int three_quarters = 0;  // n - n / 4
    int n = 0;               // phase steps per turn
    int step_a = 0;
    int phase_a = 0;
    int phase_a2 = 0;        // A': a quarter turn ahead of A
    int step_b = 0;
    int phase_b = 0;
    int phase_b2 = 0;        // B'
};

// Sets the table and sizes, phases A = B = 0 and A' = B' = n/4; steps are
// kept. With build, fills table[i] = amplitude sin(2 pi i / n), i = 0..n/4.
// n must be a positive multiple of 4; anything else leaves the mixer alone.
void downmix_init(down_mixer& m, float* table, int n, int build, float amplitude);
// step A = a n / b unless b is 0; step B = c n / d unless d is 0.
void downmix_set_frequency(down_mixer& m, int a, int b, int c, int d);
// Per sample: advance A, A', B, B'; s = sA cB + cA sB, c = sA sB - cA cB;
// I = x s, Q = x c (I + jQ = -j a^2 e^(j(A+B)) x).
void downmix_to_iq(down_mixer& m, const float* in, int count, float* i_out, float* q_out);
// Per pair: advance A and A'; re' = re sA + im cA, im' = im sA - re cA.
void downmix_rotate(down_mixer& m, float* re, float* im, int count);
// out[4k..4k+3] = Q[2k], -I[2k], -Q[2k+1], I[2k+1] for 4k < count.
void downmix_interleave(const float* i_in, const float* q_in, int count, float* out);

// The table's sine at a phase in 0 .. n-1 (quarter-wave symmetry).
float downmix_sine(const down_mixer& m, int phase);
