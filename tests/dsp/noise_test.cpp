#include "dsp/noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "dsp/vector_ops.h"

namespace {

// The generator as one sequence: x(0..55) from rand() after srand(137), then
// x(k) = x(k-56) + x(k-25) mod 2^32. Refill r covers x(56(r+1)) onwards.
struct reference_generator {
    std::vector<uint32_t> x;
    reference_generator() {
        srand(137);
        for (int i = 0; i < 56; ++i) x.push_back(static_cast<uint32_t>(rand()));
    }
    // The 336 words of the next refill, in block order.
    std::vector<uint32_t> refill() {
        std::vector<uint32_t> words;
        for (int i = 0; i < 336; ++i) {
            const size_t k = x.size();
            x.push_back(x[k - 56] + x[k - 25]);
            words.push_back(x.back());
        }
        return words;
    }
};

float reference_value(uint32_t word, float scale, float offset) {
    return static_cast<float>(static_cast<int32_t>(word >> 1)) * scale - offset;
}

const float dither_scale = std::bit_cast<float>(0x2FFFFEB0u);
const float dither_offset = std::bit_cast<float>(0x3EFFFEB0u);

std::vector<float> take_dither(int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(next_dither());
    return values;
}

class Noise : public ::testing::Test {
protected:
    void SetUp() override {
        vector_ops_init();
        noise_init();
    }
};

TEST_F(Noise, SeedingTakesFiftySixRandResults) {
    srand(137);
    std::vector<uint32_t> want;
    for (int i = 0; i < 56; ++i) want.push_back(static_cast<uint32_t>(rand()));
    EXPECT_EQ(std::vector<uint32_t>(noise_state, noise_state + 56), want);
}

TEST_F(Noise, DitherFollowsTheLaggedFibonacciSequenceFromTheLastValueDown) {
    reference_generator ref;
    std::vector<float> want;
    for (int refill = 0; refill < 3; ++refill) {
        const auto words = ref.refill();
        for (int i = 335; i >= 0; --i) want.push_back(reference_value(words[i], dither_scale, dither_offset));
    }
    const std::vector<float> got = take_dither(3 * 336);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
    // The first value is values[335] of the first refill; the 337th starts the second.
    EXPECT_EQ(dither_noise.index, 0);
}

TEST_F(Noise, BlocksShareOneStateInRefillOrder) {
    reference_generator ref;
    const auto dither_words = ref.refill();
    const auto int_words = ref.refill();
    const auto signed_words = ref.refill();
    EXPECT_EQ(next_dither(), reference_value(dither_words[335], dither_scale, dither_offset));
    EXPECT_EQ(next_random_word(), static_cast<int>(int_words[335] >> 1));
    EXPECT_EQ(next_random_word(), static_cast<int>(int_words[334] >> 1));
    EXPECT_EQ(next_noise_value(signed_noise), reference_value(signed_words[335], 0x1p-30f, 1.0f));
}

TEST_F(Noise, EveryKernelSetGivesTheSameSequence) {
    std::vector<std::vector<float>> runs;
    for (auto set : {vector_kernel_set::scalar, vector_kernel_set::avx2}) {
        const vector_op_table* table = vector_ops_table(set);
        if (!table) continue;
        vector_ops = *table;
        noise_init();
        runs.push_back(take_dither(5 * 336 + 17));
    }
    vector_ops_init();
    noise_init();
    runs.push_back(take_dither(5 * 336 + 17));
    for (const auto& run : runs) EXPECT_EQ(run, runs.front());
}

TEST_F(Noise, ValuesStayInTheirRanges) {
    float lo = 1, hi = -1;
    for (int i = 0; i < 20 * 336; ++i) {
        const float d = next_dither();
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        const float s = next_noise_value(signed_noise);
        ASSERT_GE(s, -1.0f);
        ASSERT_LT(s, 1.0f);
        const int w = next_random_word();
        ASSERT_GE(w, 0);
    }
    EXPECT_GE(lo, -dither_offset);
    EXPECT_LE(hi, dither_offset);
    EXPECT_LT(lo, -0.49f);
    EXPECT_GT(hi, 0.49f);
    // The extreme words: the top ones round to 2^31 in single precision.
    EXPECT_EQ(noise_word_to_float(signed_noise, 0), -1.0f);
    EXPECT_LT(noise_word_to_float(signed_noise, 0xFFFFFFFFu), 1.0f);
    EXPECT_GT(noise_word_to_float(signed_noise, 0xFFFFFFFFu), 0.9999999f);
    EXPECT_EQ(noise_word_to_float(dither_noise, 0), -dither_offset);
    EXPECT_LE(noise_word_to_float(dither_noise, 0xFFFFFFFFu), dither_offset);
}

TEST_F(Noise, DisabledDitherIsZeroEvenForValuesAlreadyDrawn) {
    next_dither();  // fills the block with real dither
    const float scale = signed_noise.scale;
    disable_dither();
    for (int i = 0; i < 700; ++i) ASSERT_EQ(next_dither(), 0.0f) << i;
    EXPECT_EQ(signed_noise.scale, scale);  // only the dither is affected
    noise_init();
    EXPECT_NE(take_dither(4), std::vector<float>(4, 0.0f));
}

// The next `values.size()` dither values become these, in this order.
void queue_dither(const std::vector<float>& values) {
    for (size_t i = 0; i < values.size(); ++i) dither_noise.values[values.size() - 1 - i] = values[i];
    dither_noise.index = static_cast<int>(values.size());
}

// The dither values that matter at a step's edge: the extremes, the largest
// below them, and ordinary ones.
const std::vector<float> edge_dither = {
    dither_offset, -dither_offset, std::nextafter(dither_offset, 0.0f), std::nextafter(-dither_offset, 0.0f),
    0.49f, -0.49f, 0.25f, -0.25f, 0.0f, 1e-7f, -1e-7f};

TEST_F(Noise, IntegerSamplesComeBackUnchangedWithAnyDither) {
    // Every 16-bit value, odd and even, small and from 4096 up, with each edge
    // value of the dither and a stretch of the real sequence.
    for (int k = -32768; k <= 32767; ++k) {
        queue_dither(edge_dither);
        for (size_t j = 0; j < edge_dither.size(); ++j)
            ASSERT_EQ(dither_to_16(static_cast<float>(k)), k) << k << " dither " << edge_dither[j];
    }
    noise_init();
    for (int round = 0; round < 8; ++round)
        for (int k = -32768; k <= 32767; ++k) ASSERT_EQ(dither_to_16(static_cast<float>(k)), k) << k;
}

TEST_F(Noise, FractionalSamplesKeepTheirDither) {
    struct row {
        float sample, dither;
        int want;  // round to nearest of the exact sum, ties to even, clipped
    };
    const row rows[] = {
        {1000.25f, 0.3f, 1001},    {1000.25f, -0.3f, 1000},  {1000.75f, -0.2f, 1001},  {1000.75f, -0.3f, 1000},
        {4097.5f, 0.0f, 4098},     {4098.5f, 0.0f, 4098},    {4097.5f, 1e-7f, 4098},   {4097.5f, -1e-7f, 4097},
        {-4097.5f, 0.0f, -4098},   {-0.5f, 0.0f, 0},         {0.5f, 0.0f, 0},          {1.5f, 0.0f, 2},
        {20000.1f, 0.45f, 20001},  {20000.1f, 0.35f, 20000}, {-20000.1f, -0.45f, -20001},
        {32766.6f, 0.0f, 32767},   {32767.0f, 0.49f, 32767}, {32767.4f, 0.2f, 32767},  {40000.0f, -0.49f, 32767},
        {-32768.0f, -0.49f, -32768}, {-32767.6f, 0.0f, -32768}, {-32768.6f, 0.49f, -32768}, {-1e9f, 0.3f, -32768},
        {std::numeric_limits<float>::infinity(), 0.0f, 32767},
        {-std::numeric_limits<float>::infinity(), 0.0f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0.3f, 0},
    };
    for (const row& r : rows) {
        queue_dither({r.dither});
        EXPECT_EQ(dither_to_16(r.sample), r.want) << r.sample << " + " << r.dither;
    }
}

TEST_F(Noise, ConversionTakesOneDitherValuePerSample) {
    const std::vector<float> drawn = take_dither(700);
    noise_init();
    // 0.25 + d rounds to 0 or 1 as d is below or above 0.25: the order of
    // the results is the order of the values drawn.
    for (size_t i = 0; i < drawn.size(); ++i)
        ASSERT_EQ(dither_to_16(0.25f), drawn[i] > 0.25f ? 1 : 0) << i;
}

}  // namespace
