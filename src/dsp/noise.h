// The seeded pseudo-random generator (additive lagged Fibonacci,
// x(k) = x(k-56) + x(k-25) mod 2^32) and its three blocks of precomputed
// values: dither for float-to-16-bit conversion, uniform noise in [-1, 1)
// and raw 31-bit random words. One state feeds all three; no lock (main
// thread, or the JACK thread under the JACK mutex).
#pragma once

#include <cstdint>

constexpr int noise_block_size = 336;
constexpr unsigned noise_default_seed = 137;

struct noise_float_block {
    int index;  // the value used last; refill when it would go below 0
    float scale;
    float offset;
    float values[noise_block_size];
};

struct noise_int_block {
    int index;
    int values[noise_block_size];
};

extern uint32_t noise_state[56];
extern noise_float_block dither_noise;  // [-0.49998999, 0.49998999]; zeros with -nodither
extern noise_float_block signed_noise;  // [-1, 1)
extern noise_int_block random_words;    // 0 .. 2^31 - 1

// Seeds with 137, empties the three blocks and sets their scales and offsets.
void noise_init();
// srand(seed), then the 56 state words are the next 56 rand() results.
void noise_seed(unsigned seed);
// Refill a block with 336 values; both return 335 (the new index).
int noise_fill_floats(noise_float_block& block);
int noise_fill_ints(noise_int_block& block);
// "-nodither": dither values become 0.
void disable_dither();

// scale * (word >> 1) - offset in single precision, kept below 1.0.
float noise_word_to_float(const noise_float_block& block, uint32_t word);

// The next value of a block: counts the index down, refilling at the end.
inline float next_noise_value(noise_float_block& block) {
    int i = block.index - 1;
    if (i < 0) i = noise_fill_floats(block);
    block.index = i;
    return block.values[i];
}
inline int next_random_word() {
    int i = random_words.index - 1;
    if (i < 0) i = noise_fill_ints(random_words);
    random_words.index = i;
    return random_words.values[i];
}
inline float next_dither() { return next_noise_value(dither_noise); }

// Rounded to nearest (ties to even) and clipped to -32768..32767; NaN gives 0.
inline int16_t round_to_16(double v) {
    if (!(v > -32768.0)) return v != v ? 0 : -32768;
    if (!(v < 32767.0)) return 32767;
    constexpr double round_magic = 6755399441055744.0;  // 1.5 * 2^52
    // The sum rounds to an integer in the current (nearest-even) mode.
    return static_cast<int16_t>(static_cast<int>((v + round_magic) - round_magic));
}

// Every float-to-16-bit conversion: the sample plus the next dither value,
// summed in double where it is exact. The dither stays below half a step, so
// an integer-valued sample comes back unchanged at any magnitude, where a
// single-precision sum from 4096 up would round some dither to exactly 0.5.
inline int16_t dither_to_16(float v) {
    return round_to_16(static_cast<double>(v) + static_cast<double>(next_dither()));
}
