/*
 * Tests the kernels that turn float values into 8-bit color indexes: the dispatched one, the
 * portable one, and an AVX2 one when it exists. With offset 0 and scale -1, every kernel must
 * round halves to even, clip to 0..127 and send NaN to 127. On a random line each kernel must also
 * match the portable kernel exactly, and it must write nothing when the length is zero.
 */
#include "dsp/quantize_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Lists each kernel under a name. The AVX2 entry is added only when quantize_colors_kernel_of
// returns a non-null kernel for that set.
std::vector<std::pair<const char*, quantize_colors_kernel>> kernels() {
    std::vector<std::pair<const char*, quantize_colors_kernel>> k{
        {"dispatched", quantize_colors}, {"portable", quantize_colors_kernel_of(vector_kernel_set::scalar)}};
    if (auto avx2 = quantize_colors_kernel_of(vector_kernel_set::avx2)) k.emplace_back("avx2", avx2);
    return k;
}

TEST(QuantizeColors, RoundsHalvesToEvenClipsAndMapsNaNToTheLastIndex) {
    // offset 0, scale -1: the index is the value itself, rounded and clipped.
    const struct {
        float value;
        uint8_t expected;
    } cases[] = {
        {0.0f, 0},     {0.5f, 0},      {1.5f, 2},     {2.5f, 2},     {3.49f, 3},   {126.5f, 126},
        {127.5f, 127}, {127.0f, 127},  {128.0f, 127}, {1e30f, 127},  {inf, 127},   {-0.5f, 0},
        {-0.51f, 0},   {-1.0f, 0},     {-5.0f, 0},    {-inf, 0},     {nan, 127},   {64.49f, 64},
        {64.5f, 64},   {65.5f, 66},
    };
    std::vector<float> line;
    for (const auto& c : cases) line.push_back(c.value);
    for (const auto& [name, kernel] : kernels()) {
        // Every position inside and after a vector block.
        for (size_t shift = 0; shift < 9; ++shift) {
            // Zero padding of 0 to 8 values moves each case to another position in the line. Out
            // is prefilled with 200, so a byte left unwritten fails its check.
            std::vector<float> in(shift, 0.0f);
            in.insert(in.end(), line.begin(), line.end());
            std::vector<uint8_t> out(in.size(), 200);
            kernel(in.data(), (int)in.size(), 0.0, -1.0, out.data());
            for (size_t i = 0; i < line.size(); ++i)
                ASSERT_EQ(out[shift + i], cases[i].expected) << name << " value " << cases[i].value << " at " << shift + i;
        }
    }
}

TEST(QuantizeColors, EveryFormGivesTheSameIndexesAsThePortableOne) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-40.0f, 40.0f);
    std::vector<float> line(4099);
    for (float& v : line) v = level(random);
    // NaN and both infinities sit among ordinary values, where every kernel must still match the
    // portable result.
    line[17] = nan;
    line[18] = inf;
    line[19] = -inf;
    std::vector<uint8_t> want(line.size());
    // The portable kernel's output is the reference. 4099 is odd, so any vector width of 2 or more
    // leaves a tail.
    quantize_colors_kernel_of(vector_kernel_set::scalar)(line.data(), (int)line.size(), 12.3f, 3.7f, want.data());
    for (const auto& [name, kernel] : kernels()) {
        std::vector<uint8_t> got(line.size(), 0);
        kernel(line.data(), (int)line.size(), 12.3f, 3.7f, got.data());
        EXPECT_EQ(got, want) << name;
        // Nothing is written for an empty line.
        uint8_t untouched = 99;
        kernel(line.data(), 0, 12.3f, 3.7f, &untouched);
        EXPECT_EQ(untouched, 99) << name;
    }
}

}  // namespace
