// The polyphase resampler: ratio choice, phase tables, output counts, block
// independence and the resampled waveform itself.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/resampler.h"
#include "dsp/vector_ops.h"

namespace {

constexpr double pi = std::numbers::pi;

class Resampler : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        vector_ops_init();
        build_resampler_prototype();
    }
};

TEST_F(Resampler, Prototype) {
    const float* p = resampler.prototype;
    // Mirrored before the (single-precision) window, so symmetric to its rounding.
    for (int i = 0; i < 2048; ++i) ASSERT_NEAR(p[i], p[4095 - i], 1e-9) << i;
    double sum = 0;
    for (int i = 0; i < 4096; ++i) sum += p[i];
    EXPECT_NEAR(sum, 1.0, 0.01);
    EXPECT_NEAR(p[2047], 0.020533286 / pi, 1e-5);  // the sinc's peak, window near 1
    EXPECT_LT(std::fabs(p[0]), 1e-9);
}

TEST_F(Resampler, RatioChoice) {
    const struct { float speed; int up, down, taps; double ratio; } cases[] = {
        {1.0f, 128, 128, 32, 1.0},   {2.0f, 64, 128, 64, 2.0},     {0.5f, 128, 64, 32, 0.5},
        {1000.0f, 1, 128, 4096, 128}, {128.0f, 1, 128, 4096, 128},  {1 / 200.0f, 128, 1, 32, 1 / 128.0},
        {1.5f, 85, 128, 49, 128 / 85.0}, {0.0f, 128, 128, 32, 1.0}, {-3.0f, 128, 128, 32, 1.0},
        {NAN, 128, 128, 32, 1.0},      {INFINITY, 128, 128, 32, 1.0},
        {16000.0f / 44100, 128, 46, 32, 46 / 128.0},  // a 16 kHz signal played at 44.1 kHz
    };
    for (auto c : cases) {
        EXPECT_DOUBLE_EQ(setup_resampler(c.speed), c.ratio) << c.speed;
        EXPECT_EQ(resampler.up, c.up) << c.speed;
        EXPECT_EQ(resampler.down, c.down) << c.speed;
        EXPECT_EQ(resampler_taps(), c.taps) << c.speed;
    }
}

// Every U from 1 to 128: the phases fit the coefficient area, their
// advances add up to D per cycle, and each phase's taps sum near 0.9.
TEST_F(Resampler, PhaseTablesForEveryUpFactor) {
    for (int up = 1; up <= 128; ++up) {
        const float speed = 128.0f / up;
        setup_resampler(speed);
        ASSERT_EQ(resampler.up, up);
        const int T = resampler_taps();
        ASSERT_LE(T * up, resampler_coefficient_room) << up;
        int advance = 0;
        for (int p = 0; p < up; ++p) {
            advance += resampler.advance[p];
            const float* c = resampler.phase_coefficients[p];
            ASSERT_GE(c, resampler.coefficients);
            ASSERT_LE(c + T, resampler.coefficients + resampler_coefficient_room);
            double sum = 0;
            for (int k = 0; k < T; ++k) sum += c[k];
            ASSERT_NEAR(sum, 0.9, 0.02) << "U " << up << " phase " << p;
        }
        EXPECT_EQ(advance, resampler.down) << up;
    }
}

struct stream {
    std::vector<float> history;
    int index = 0, pushed = 0, phase = 0;
    explicit stream(int) : history(resampler_history_size, 0.0f) {}
    std::vector<float> run(const std::vector<float>& in, const std::vector<int>& blocks) {
        std::vector<float> out;
        size_t at = 0;
        for (size_t b = 0; at < in.size(); ++b) {
            const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(in.size() - at));
            std::vector<float> o(resampler_max_outputs(n));
            const int w = resample_polyphase(in.data() + at, n, history.data(), &index, &pushed, &phase, o.data());
            EXPECT_LE(w, static_cast<int>(o.size()));
            out.insert(out.end(), o.begin(), o.begin() + w);
            at += n;
        }
        return out;
    }
};

// Output counts follow U / D, and cutting the input into other blocks
// (down to single samples) changes nothing.
TEST_F(Resampler, CountsAndBlockIndependence) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> in(20000);
    for (auto& v : in) v = d(rng);
    for (float speed : {1.0f, 2.0f, 0.5f, 1.37f, 0.3f, 7.0f, 1000.0f}) {
        SCOPED_TRACE(speed);
        setup_resampler(speed);
        const int T = resampler_taps();
        const auto whole = stream(T).run(in, {20000});
        const double expected = 20000.0 * resampler.up / resampler.down;
        EXPECT_NEAR(static_cast<double>(whole.size()), expected, resampler.up + 1.0);
        for (const std::vector<int>& blocks : {std::vector<int>{1}, {7, 300, 1}, {1024}}) {
            const auto split = stream(T).run(in, blocks);
            ASSERT_EQ(split.size(), whole.size());
            for (size_t k = 0; k < whole.size(); ++k) ASSERT_EQ(split[k], whole[k]) << k;
        }
    }
}

// A tone comes out as the same tone at the new rate, with gain 0.9.
TEST_F(Resampler, ResampledToneKeepsItsShape) {
    for (auto [speed, f_in] : {std::pair{2.0f, 0.05}, std::pair{0.5f, 0.1}, std::pair{1.0f, 0.2},
                               std::pair{1.5f, 0.1}}) {
        SCOPED_TRACE(speed);
        setup_resampler(speed);
        const double ratio = static_cast<double>(resampler.down) / resampler.up;
        std::vector<float> in(12000);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(2 * pi * f_in * i));
        const auto out = stream(resampler_taps()).run(in, {512});
        // Fit a sine of the expected output frequency over the settled part.
        const double f_out = f_in * ratio;
        const size_t from = out.size() / 4, to = out.size() - 10;
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (size_t k = from; k < to; ++k) {
            const double s = std::sin(2 * pi * f_out * k), c = std::cos(2 * pi * f_out * k);
            ss += s * s; sc += s * c; cc += c * c; ys += out[k] * s; yc += out[k] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        EXPECT_NEAR(std::hypot(a, b), 0.9, 0.01);
        double worst = 0;
        for (size_t k = from; k < to; ++k)
            worst = std::max(worst, std::fabs(out[k] - a * std::sin(2 * pi * f_out * k) - b * std::cos(2 * pi * f_out * k)));
        EXPECT_LT(worst, 0.01);
    }
}

TEST_F(Resampler, ShortBlocksAndBadState) {
    setup_resampler(2.0f);
    stream s(resampler_taps());
    float out[8];
    EXPECT_EQ(resample_polyphase(nullptr, 0, s.history.data(), &s.index, &s.pushed, &s.phase, out), 0);
    // A single sample when two are needed: kept, no output.
    float one = 1;
    EXPECT_EQ(resample_polyphase(&one, 1, s.history.data(), &s.index, &s.pushed, &s.phase, out), 0);
    EXPECT_EQ(s.pushed, 1);
    EXPECT_EQ(resample_polyphase(&one, 1, s.history.data(), &s.index, &s.pushed, &s.phase, out), 1);
    EXPECT_EQ(s.pushed, 0);
    // An index or phase out of range is brought back instead of read past.
    s.index = 9999;
    s.phase = -4;
    float two[2] = {1, 1};
    EXPECT_EQ(resample_polyphase(two, 2, s.history.data(), &s.index, &s.pushed, &s.phase, out), 1);
    EXPECT_LT(s.index, resampler_history_size);
    EXPECT_GE(s.phase, 0);
}

}  // namespace
