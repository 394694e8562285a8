// The numerically controlled oscillator: table, phase wrapping, the I/Q of a
// tone, rotation and interleaving.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/down_mixer.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr int steps = downmix_table_steps;

struct mixer {
    std::vector<float> table = std::vector<float>(steps / 4 + 1);
    down_mixer m;
    mixer() { downmix_init(m, table.data(), steps, 1, downmix_amplitude); }
};

TEST(DownMixer, TableAndQuarterWaveLookup) {
    mixer x;
    EXPECT_EQ(x.m.quarter, steps / 4);
    EXPECT_EQ(x.m.half, steps / 2);
    EXPECT_EQ(x.m.three_quarters, steps - steps / 4);
    EXPECT_EQ(x.m.phase_a, 0);
    EXPECT_EQ(x.m.phase_a2, steps / 4);
    EXPECT_EQ(x.m.phase_b2, steps / 4);
    for (int p = 0; p < steps; ++p)
        ASSERT_NEAR(downmix_sine(x.m, p), downmix_amplitude * std::sin(2 * pi * p / steps), 2e-6) << p;
    EXPECT_EQ(downmix_sine(x.m, steps / 2), x.table[0]);
    EXPECT_EQ(downmix_sine(x.m, 3 * steps / 4), -x.table[steps / 4]);
    EXPECT_FLOAT_EQ(downmix_sine(x.m, 3 * steps / 4), -downmix_amplitude);
    // A shared table is not rebuilt for the next channel.
    down_mixer other;
    x.table[5] = 42;
    downmix_init(other, x.table.data(), steps, 0, downmix_amplitude);
    EXPECT_EQ(x.table[5], 42);
    // Sizes that cannot form a quarter-wave table leave the mixer alone.
    down_mixer bad;
    downmix_init(bad, x.table.data(), 10, 1, 1.0f);
    downmix_init(bad, nullptr, steps, 1, 1.0f);
    EXPECT_EQ(bad.table, nullptr);
}

TEST(DownMixer, StillOscillatorGivesMinusTwiceTheInputInQ) {
    mixer x;
    std::vector<float> in = {1, -3, 1000, 0.5f}, i(4), q(4);
    downmix_to_iq(x.m, in.data(), 4, i.data(), q.data());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(i[k], 0.0f);
        EXPECT_FLOAT_EQ(q[k], -2 * in[k]);
    }
}

TEST(DownMixer, PhasesWrapForAnyStep) {
    mixer x;
    downmix_set_frequency(x.m, 0, 1, 1, 4);  // step B = n/4
    EXPECT_EQ(x.m.step_b, 4096);
    const int want[] = {4096, 8192, 12288, 0, 4096};
    float in = 1, i, q;
    for (int w : want) {
        downmix_to_iq(x.m, &in, 1, &i, &q);
        EXPECT_EQ(x.m.phase_b, w);
    }
    // Integer arithmetic, multiplied before divided: 3 x 16384 / 7.
    downmix_set_frequency(x.m, 3, 7, -3, 7);
    EXPECT_EQ(x.m.step_a, 7021);
    EXPECT_EQ(x.m.step_b, -7021);
    downmix_set_frequency(x.m, 0, 1, 1, 4);
    // A divisor of 0 keeps the step.
    downmix_set_frequency(x.m, 7, 0, 3, 0);
    EXPECT_EQ(x.m.step_b, 4096);
    // Negative and very large steps stay in range without looping.
    for (int step : {-1, -steps - 5, INT_MAX, INT_MIN + 1}) {
        x.m.step_a = step;
        x.m.step_b = step;
        for (int k = 0; k < 3; ++k) {
            downmix_to_iq(x.m, &in, 1, &i, &q);
            ASSERT_GE(x.m.phase_a, 0);
            ASSERT_LT(x.m.phase_a, steps);
            ASSERT_GE(x.m.phase_b2, 0);
            ASSERT_LT(x.m.phase_b2, steps);
        }
    }
    down_mixer big;
    downmix_init(big, x.table.data(), steps, 0, 1.0f);
    downmix_set_frequency(big, 1 << 20, 1, 0, 1);  // a n / b beyond an int: reduced
    EXPECT_GT(big.step_a, -steps);
    EXPECT_LT(big.step_a, steps);
}

// A tone at the oscillator's frequency mixes to a steady -j e^(j 2 pi f)
// (amplitude 1 = 2 x 1/2); every pair is x (s + jc) with
// s + jc = -j a^2 e^(j(A + B)).
TEST(DownMixer, IqOfATone) {
    mixer x;
    const int step_a = 300, step_b = 212;
    downmix_set_frequency(x.m, step_a, steps, step_b, steps);
    const double f = static_cast<double>(step_a + step_b) / steps;
    const int n = steps * 4;
    std::vector<float> in(n), i(n), q(n);
    for (int k = 0; k < n; ++k) in[k] = static_cast<float>(std::cos(2 * pi * f * k));
    downmix_to_iq(x.m, in.data(), n, i.data(), q.data());
    std::complex<double> mean = 0;
    for (int k = 0; k < n; ++k) {
        const std::complex<double> osc = std::complex<double>(0, -2) * std::polar(1.0, 2 * pi * f * (k + 1));
        ASSERT_NEAR(i[k], in[k] * osc.real(), 1e-5) << k;
        ASSERT_NEAR(q[k], in[k] * osc.imag(), 1e-5) << k;
        mean += std::complex<double>(i[k], q[k]);
    }
    mean /= n;
    const std::complex<double> want = std::complex<double>(0, -1) * std::polar(1.0, 2 * pi * f);
    EXPECT_NEAR(mean.real(), want.real(), 1e-3);
    EXPECT_NEAR(mean.imag(), want.imag(), 1e-3);
}

TEST(DownMixer, RotateTurnsByOscillatorA) {
    mixer x;
    downmix_set_frequency(x.m, 1, 64, 5, 1);  // A: n/64; B must not matter
    std::vector<float> re(100, 1.0f), im(100, 0.0f);
    downmix_rotate(x.m, re.data(), im.data(), 100);
    for (int k = 0; k < 100; ++k) {
        const double a = 2 * pi * (k + 1) / 64;
        ASSERT_NEAR(re[k], downmix_amplitude * std::sin(a), 1e-5) << k;
        ASSERT_NEAR(im[k], -downmix_amplitude * std::cos(a), 1e-5) << k;
    }
    EXPECT_EQ(x.m.phase_b, 0);
}

TEST(DownMixer, Interleave) {
    const float i[] = {1, 1}, q[] = {0, 0};
    float out[4];
    downmix_interleave(i, q, 4, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_TRUE(std::signbit(out[2]));
    EXPECT_EQ(out[3], 1.0f);
    const float i2[] = {1, 2, 3, 4}, q2[] = {5, 6, 7, 8};
    float out2[8];
    downmix_interleave(i2, q2, 8, out2);
    const float want[] = {5, -1, -6, 2, 7, -3, -8, 4};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out2[k], want[k]) << k;
}

}  // namespace
