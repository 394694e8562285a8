// Seeded noise and dither. The sequence follows the C library's rand() for
// the seed and x(k) = x(k-56) + x(k-25) mod 2^32 afterwards, so every run
// with the same conversions draws the same dither.
#include "dsp/noise.h"

#include <bit>
#include <cstdlib>

#include "dsp/vector_ops.h"
#include "dsp/vector_ops_sets.h"

// Results must not depend on the compiler fusing a product and a sum.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

uint32_t noise_state[56];
noise_float_block dither_noise;
noise_float_block signed_noise;
noise_int_block random_words;

namespace {

constexpr float dither_scale = std::bit_cast<float>(0x2FFFFEB0u);   // 4.6565196e-10
constexpr float dither_offset = std::bit_cast<float>(0x3EFFFEB0u);  // 0.49998999
constexpr float signed_scale = std::bit_cast<float>(0x30800000u);   // 2^-30
constexpr float below_one = std::bit_cast<float>(0x3F7FFFFFu);

// Advances the whole state once.
void noise_round() {
    auto add = vector_ops.vec_add_ints ? vector_ops.vec_add_ints : vector_ops_scalar.vec_add_ints;
    auto* w = reinterpret_cast<int32_t*>(noise_state);
    add(w, w + 31, 25);
    // Overlapping on purpose: words 25..30 are added again, already updated.
    add(w + 25, w, 31);
}

}  // namespace

void noise_seed(unsigned seed) {
    srand(seed);
    for (uint32_t& word : noise_state) word = static_cast<uint32_t>(rand());
}

void noise_init() {
    noise_seed(noise_default_seed);
    dither_noise.index = 0;
    dither_noise.scale = dither_scale;
    dither_noise.offset = dither_offset;
    signed_noise.index = 0;
    signed_noise.scale = signed_scale;
    signed_noise.offset = 1.0f;
    random_words.index = 0;
}

float noise_word_to_float(const noise_float_block& block, uint32_t word) {
    const float number = static_cast<float>(static_cast<int32_t>(word >> 1));
    const float v = number * block.scale - block.offset;
    // The largest words round up to 2^31 in single precision; keep the
    // stated half-open range.
    return v >= 1.0f ? below_one : v;
}

int noise_fill_floats(noise_float_block& block) {
    for (int r = 0; r < 6; ++r) {
        noise_round();
        for (int j = 0; j < 56; ++j) block.values[56 * r + j] = noise_word_to_float(block, noise_state[j]);
    }
    return noise_block_size - 1;
}

int noise_fill_ints(noise_int_block& block) {
    for (int r = 0; r < 6; ++r) {
        noise_round();
        for (int j = 0; j < 56; ++j) block.values[56 * r + j] = static_cast<int>(noise_state[j] >> 1);
    }
    return noise_block_size - 1;
}

void disable_dither() {
    dither_noise.scale = 0.0f;
    dither_noise.offset = 0.0f;
    // Values already drawn into the block would otherwise still be used.
    for (float& v : dither_noise.values) v = 0.0f;
}
