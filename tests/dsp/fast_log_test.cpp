/*
 * Tests the table-driven base-2 logarithm: fastlog_init fills a 512-entry table once for the
 * suite. fast_log2 is then checked for exact values at powers of two and for a one-sided error
 * bound over positive normal floats. The in-place vector and signed vector forms are checked
 * against element-by-element results. The last test pins the conversion constants to their decimal
 * values.
 */
#include "dsp/fast_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

class FastLog : public ::testing::Test {
protected:
    // Runs once before the suite's first test; every test below reads fastlog_table or calls
    // through it.
    static void SetUpTestSuite() { fastlog_init(); }
};

TEST_F(FastLog, TableHoldsTheFloorOfTheScaledLogarithm) {
    for (int i = 0; i < 512; ++i) {
        // Entry i covers mantissas 1 + i/512; for i = 256, 256 log2 1.5 = 149.76, floored to 149.
        const long double exact = 256.0L * std::log2(1.0L + i / 512.0L);
        ASSERT_EQ(fastlog_table[i], static_cast<int>(std::floor(exact))) << "entry " << i;
    }
    EXPECT_EQ(fastlog_table[0], 0);
    EXPECT_EQ(fastlog_table[1], 0);
    EXPECT_EQ(fastlog_table[256], 149);
    EXPECT_EQ(fastlog_table[510], 255);
    EXPECT_EQ(fastlog_table[511], 255);
}

TEST_F(FastLog, ExactPointsAndZero) {
    struct point { float x, want; };
    // 3 is 2 x 1.5, so its result is 1 plus entry 256 over 256. Zero is expected to give -127, not
    // minus infinity.
    const point points[] = {
        {1.0f, 0.0f}, {2.0f, 1.0f}, {0.5f, -1.0f}, {3.0f, 1.0f + 149.0f / 256.0f},
        {1024.0f, 10.0f}, {0.0f, -127.0f}, {0x1p-126f, -126.0f}, {0x1p127f, 127.0f},
    };
    for (const auto& p : points) EXPECT_EQ(fast_log2(p.x), p.want) << p.x;
}

// Never above log2 x and at most about 0.0065 below it, over every binade.
TEST_F(FastLog, ErrorBoundOverPositiveNormals) {
    std::mt19937 rng(11);
    // Bit patterns from the smallest positive normal to the largest finite float, drawn uniformly
    // over the bits so each binade gets about equal weight.
    std::uniform_int_distribution<uint32_t> bits(0x00800000u, 0x7F7FFFFFu);
    double worst = 0;
    std::vector<float> xs;
    for (int i = 0; i < 200000; ++i) xs.push_back(std::bit_cast<float>(bits(rng)));
    // The worst spots: just below each table step's next entry.
    for (uint32_t i = 0; i < 512; ++i) xs.push_back(std::bit_cast<float>(0x3F800000u | (i << 14) | 0x3FFFu));
    // The 0.0068 limit covers the floor's loss of up to 1/256 plus the rise of log2 across one
    // 1/512 mantissa step, at most 1.4427/512, about 0.0028.
    for (float x : xs) {
        const double err = std::log2(double(x)) - fast_log2(x);
        ASSERT_GE(err, -1e-6) << x;  // the float sum of exponent and fraction may round up by one ulp
        ASSERT_LE(err, 0.0068) << x;
        worst = std::max(worst, err);
    }
    EXPECT_GT(worst, 0.005);  // the bound is close to the real error, not loose
}

TEST_F(FastLog, VectorFormEqualsScalarFormForEveryLength) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> mag(0.0f, 30.0f);
    for (int n = 0; n <= 70; ++n) {
        for (int offset = 0; offset < 3; ++offset) {
            // A guard float of 123 sits before the data when offset > 0 and one always sits after
            // it, so writes outside [offset, offset + n) show up. Offsets 0 to 2 move the start.
            std::vector<float> x(n + offset + 1, 123.0f);
            // Every seventh value is zero, so zeros also pass through the vector path.
            for (int i = 0; i < n; ++i) x[offset + i] = std::exp2(mag(rng)) * (i % 7 == 0 ? 0.0f : 1.0f);
            std::vector<float> want = x;
            for (int i = 0; i < n; ++i) want[offset + i] = fast_log2(want[offset + i]);
            fast_log2_vector(x.data() + offset, n);
            // Exact float equality: the vector form must produce the scalar form's values, and the
            // guards must stay 123.
            for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], want[i]) << "n=" << n << " i=" << i;
        }
    }
}

// The signed form element by element, as written: y = x -/+ 0.70710683 in
// float, then +/- fast_log2(2 y^2).
float reference_signed_log(float x) {
    const float c = std::bit_cast<float>(0x3F3504F4u);
    // x < 0.0f is false for -0.0f, so negative zero takes the positive branch.
    const float y = x < 0.0f ? x - c : x + c;
    const float l = fast_log2(2.0f * (y * y));
    return x < 0.0f ? -l : l;
}

TEST_F(FastLog, SignedVectorFormEqualsElementFormForEveryLength) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> mag(-20.0f, 16.0f);
    for (int n = 0; n <= 70; ++n) {
        for (int offset = 0; offset < 3; ++offset) {
            std::vector<float> x(n + offset + 1, 123.0f);
            for (int i = 0; i < n; ++i) x[offset + i] = (i % 2 ? -1.0f : 1.0f) * std::exp2(mag(rng)) * (i % 9 == 0 ? 0.0f : 1.0f);
            std::vector<float> want = x;
            for (int i = 0; i < n; ++i) want[offset + i] = reference_signed_log(want[offset + i]);
            fast_signed_log_vector(x.data() + offset, n);
            // Compared as bit patterns, so even the sign of a zero result must match.
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(x[i]), std::bit_cast<uint32_t>(want[i])) << "n=" << n << " i=" << i;
        }
    }
}

TEST_F(FastLog, SignedLogIsOddAndPassesThroughZero) {
    std::vector<float> x{0.0f, 1.0f, -1.0f, 32767.0f, -32768.0f, 1e-8f, -1e-8f};
    fast_signed_log_vector(x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(x[0], 0.0f);
    // For x = 1: y = 1.7071, 2 y^2 = 5.83, and log2 of that is about 2.54.
    EXPECT_NEAR(x[1], 2.54, 0.01);
    EXPECT_NEAR(x[2], -2.54, 0.01);
    // Exact negation: the same magnitude of y gives the same fast_log2 result, with the sign
    // flipped.
    EXPECT_EQ(x[1], -x[2]);
    // For large x, 2 y^2 is close to 2 x^2, so the result nears 1 + 2 log2 |x|.
    EXPECT_NEAR(x[3], 1 + 2 * std::log2(32767.0), 0.01);
    EXPECT_NEAR(x[4], -(1 + 2 * std::log2(32768.0)), 0.01);
    // No step across zero: tiny values keep their sign and stay near 0.
    EXPECT_GE(x[5], 0.0f);
    EXPECT_LE(x[6], 0.0f);
    EXPECT_NEAR(x[5], 0.0, 0.01);
    EXPECT_NEAR(x[6], 0.0, 0.01);
}

TEST_F(FastLog, Constants) {
    const log_constant_set& c = log_constants;
    const float want[] = {0.69314718f, 1.44269504f, 2.30258509f, 0.43429448f,
                          0.30103000f, 3.01029996f, 8.68588964f, 0.11512925f};
    const float got[] = {c.ln2, c.inv_ln2, c.ln10, c.inv_ln10, c.log10_2, c.ten_log10_2, c.twenty_over_ln10,
                         c.ln10_over_twenty};
    // The tolerance is 3e-7 relative, about two and a half float epsilons.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], want[i], want[i] * 3e-7) << "constant " << i;
}

}  // namespace
