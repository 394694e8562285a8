// FIR tables and filters measured numerically: responses, symmetry, gains,
// impulse responses, the Hilbert sign, interpolation timing and the
// decimation cascade's splitting of long inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/down_mixer.h"
#include "dsp/fft.h"
#include "dsp/filter_tables.h"
#include "dsp/filters.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"

namespace {

constexpr double pi = std::numbers::pi;

class Filters : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { vector_ops_init(); }
};

double gain_db(const float* taps, int count, double f) {
    std::complex<double> sum = 0;
    for (int k = 0; k < count; ++k) sum += static_cast<double>(taps[k]) * std::polar(1.0, -2 * pi * f * k);
    return 20 * std::log10(std::max(std::abs(sum), 1e-300));
}

// First frequency on a fine grid where the response falls below level dB.
double crossing(const float* taps, int count, double level) {
    double prev_f = 0, prev = gain_db(taps, count, 0);
    for (double f = 1e-5; f <= 0.5; f += 1e-5) {
        const double g = gain_db(taps, count, f);
        if (g < level) return prev_f + (f - prev_f) * (level - prev) / (g - prev);
        prev_f = f;
        prev = g;
    }
    return 0.5;
}

double worst_from(const float* taps, int count, double f0, double f1) {
    double worst = -1000;
    for (double f = f0; f <= f1; f += 2e-5) worst = std::max(worst, gain_db(taps, count, f));
    return worst;
}

struct table_case {
    const char* name;
    const float* taps;
    int count;
    double f3db;        // -3 dB point
    double f01;         // -0.1 dB point (0: not stated)
    double stop_from;   // attenuation measured from here to 0.5
    double stop_db;     // at least this many dB down there
    double centre;      // centre tap (the left one of an even table)
    double next;        // its outer neighbour
};

TEST_F(Filters, GeneratedTablesMeetTheirFigures) {
    const table_case cases[] = {
        {"decimate 2", decimation_fir_tables[0].taps, 137, 0.225, 0.214, 0.25, 90, 0.457598, 0.315198},
        {"decimate 4", decimation_fir_tables[1].taps, 39, 0.1605, 0.1205, 0.25, 90, 0.348206, 0.279471},
        {"decimate 8, 16", decimation_fir_tables[2].taps, 29, 0.127, 0.073, 0.25, 90, 0.291988, 0.247213},
        {"decimate 32, 64", decimation_fir_tables[3].taps, 25, 0.106, 0.042, 0.25, 90, 0.255989, 0.222435},
        {"decimate other", decimation_fir_tables[4].taps, 17, 0.0605, 0.0115, 0.25, 90, 0.177343, 0.16157},
        {"80 Hz, 44.1 kHz family", lpf80_tables[0], 32, 0.1185, 0, 0.2, 80, 0.255526, 0.196375},
        {"80 Hz, 8 kHz family", lpf80_tables[1], 32, 0.172, 0, 0.3, 100, 0.352328, 0.201305},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double sum = 0;
        for (int k = 0; k < c.count; ++k) {
            sum += c.taps[k];
            ASSERT_EQ(c.taps[k], c.taps[c.count - 1 - k]) << "tap " << k;
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
        EXPECT_NEAR(crossing(c.taps, c.count, -3.0103), c.f3db, 0.001);
        if (c.f01 > 0) {
            EXPECT_NEAR(crossing(c.taps, c.count, -0.1), c.f01, 0.01);
        }
        EXPECT_LT(worst_from(c.taps, c.count, 0, c.f3db / 2), 0.1) << "pass-band ripple";
        EXPECT_LT(worst_from(c.taps, c.count, c.stop_from, 0.5), -c.stop_db);
        const int mid = (c.count - 1) / 2;
        EXPECT_NEAR(c.taps[mid], c.centre, 0.005);
        EXPECT_NEAR(c.taps[mid - 1], c.next, 0.005);
    }
    // The long table is flat to within 0.1 dB up to 0.214.
    EXPECT_GT(worst_from(decimation_fir_tables[0].taps, 137, 0.0, 0.214) - 0.1, -0.2);
    for (double f = 0; f <= 0.214; f += 0.001)
        ASSERT_GT(gain_db(decimation_fir_tables[0].taps, 137, f), -0.1) << f;
}

TEST_F(Filters, HilbertTableFollowsItsFormula) {
    EXPECT_NEAR(hilbert_fir_table[18], -0.634928, 1e-6);   // offset -1
    EXPECT_NEAR(hilbert_fir_table[19], 0.634928, 1e-6);    // offset +1
    EXPECT_NEAR(hilbert_fir_table[37], 0.0000405679, 1e-10);
    for (int j = 0; j < 38; ++j) EXPECT_EQ(hilbert_fir_table[j], -hilbert_fir_table[37 - j]) << j;
}

TEST_F(Filters, SelectionByFactor) {
    const struct { int factor, taps; } cases[] = {
        {2, 137}, {4, 39}, {8, 29}, {16, 29}, {32, 25}, {64, 25}, {128, 17}, {4096, 17}, {3, 17}, {0, 17}};
    for (auto c : cases) {
        fir_state s;
        select_decimation_fir(s, c.factor);
        EXPECT_EQ(s.taps, c.taps) << c.factor;
        fir_state t;
        copy_fir_table(s, t);
        EXPECT_EQ(t.table, s.table);
        EXPECT_EQ(t.taps, s.taps);
    }
}

// An impulse reproduces the table, last tap first, wherever the history
// index stands when it arrives.
TEST_F(Filters, ImpulseThroughFirReproducesTheTable) {
    for (int factor : {2, 4, 8, 32, 128}) {
        for (int lead : {0, 1, 36, 136}) {
            fir_state s;
            select_decimation_fir(s, factor);
            reset_fir(s);
            std::vector<float> zeros(lead, 0.0f);
            fir_filter(zeros.data(), lead, s);
            std::vector<float> x(s.taps + 5, 0.0f);
            x[0] = 1;
            fir_filter(x.data(), static_cast<int>(x.size()), s);
            for (int k = 0; k < s.taps; ++k)
                ASSERT_EQ(x[k], s.table[s.taps - 1 - k]) << "factor " << factor << " lead " << lead;
            for (int k = s.taps; k < s.taps + 5; ++k) ASSERT_EQ(x[k], 0.0f);
        }
    }
}

TEST_F(Filters, DecimatorsKeepDcAndHalveTheCount) {
    for (int factor : {2, 4, 8, 32, 128}) {
        for (bool even : {false, true}) {
            fir_state s;
            select_decimation_fir(s, factor);
            reset_fir(s);
            std::vector<float> x(400, 1000.0f);
            const int got = even ? decimate2_fir_even(x.data(), 400, s) : decimate2_fir(x.data(), 400, s);
            ASSERT_EQ(got, 200);
            for (int i = 70; i < 200; ++i) ASSERT_NEAR(x[i], 1000.0f, 0.01f) << factor;
        }
    }
    fir_state s;
    select_decimation_fir(s, 4);
    std::vector<float> x(7, 1.0f);
    EXPECT_EQ(decimate2_fir(x.data(), 7, s), 4);
    EXPECT_EQ(decimate2_fir_even(x.data(), 7, s), 4);
}

// The even variant's output ends one input earlier than the odd one's.
TEST_F(Filters, EvenDecimatorIsOneInputEarlier) {
    fir_state odd, even;
    select_decimation_fir(odd, 4);
    copy_fir_table(odd, even);
    std::vector<float> a(64, 0.0f), b(64, 0.0f);
    a[10] = b[10] = 1;
    decimate2_fir(a.data(), 64, odd);
    decimate2_fir_even(b.data(), 64, even);
    // Impulse at input 10: the odd variant's output i covers inputs up to
    // 2i+1, the even one's up to 2i.
    EXPECT_EQ(a[5], odd.table[38 - 1]);
    EXPECT_EQ(b[5], even.table[38]);
}

TEST_F(Filters, HilbertImpulseUsesEveryTapAtEveryIndex) {
    for (int lead = 0; lead < hilbert_taps; ++lead) {
        hilbert_state s;
        reset_hilbert(s);
        std::vector<float> zeros(lead, 0.0f), zout(lead);
        hilbert_filter(zeros.data(), lead, zout.data(), s);
        std::vector<float> x(90, 0.0f), y(90);
        x[0] = 1;
        hilbert_filter(x.data(), 90, y.data(), s);
        for (int k = 0; k < 90; ++k) {
            const float want = (k < 75 && k % 2 == 0) ? hilbert_fir_table[37 - k / 2] : 0.0f;
            ASSERT_EQ(y[k], want) << "lead " << lead << " output " << k;
        }
    }
}

// A cosine comes out as minus the sine, 37 samples late: the filter gives
// the negative of the Hilbert transform.
TEST_F(Filters, HilbertSignAndDelay) {
    for (double f : {0.05, 0.125, 0.3}) {
        const int n = 400;
        std::vector<float> x(n), y(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(1000 * std::cos(2 * pi * f * i));
        hilbert_state s;
        reset_hilbert(s);
        hilbert_filter(x.data(), n, y.data(), s);
        for (int i = 80; i < n; ++i)
            ASSERT_NEAR(y[i], -1000 * std::sin(2 * pi * f * (i - hilbert_delay)), 10.0) << f << " " << i;
    }
}

TEST_F(Filters, HilbertVariantsAgree) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(-32768, 32767);
    const int n = 300;
    std::vector<int16_t> xs(n);
    std::vector<float> xf(n), a(n), b(n);
    for (int i = 0; i < n; ++i) xf[i] = xs[i] = static_cast<int16_t>(d(rng));
    hilbert_state s1, s2, s3;
    hilbert_filter(xf.data(), n, a.data(), s1);
    hilbert_filter_shorts(xs.data(), n, b.data(), s2);
    EXPECT_EQ(a, b);
    // Priming with the tail of one block continues as if filtering on.
    hilbert_prime(xf.data(), 200, s3);
    std::vector<float> tail(100);
    hilbert_filter(xf.data() + 200, 100, tail.data(), s3);
    for (int i = 0; i < 100; ++i) ASSERT_NEAR(tail[i], a[200 + i], 0.05f) << i;  // the wrap splits the sum elsewhere
    // A short priming pushes everything it gets.
    hilbert_state s4, s5;
    hilbert_prime(xf.data(), 10, s4);
    std::vector<float> junk(10);
    hilbert_filter(xf.data(), 10, junk.data(), s5);
    EXPECT_EQ(s4.index, s5.index);
    for (int i = 0; i < hilbert_taps; ++i) EXPECT_EQ(s4.history[i], s5.history[i]);
}

TEST_F(Filters, HilbertToShortRoundsDithersAndClips) {
    std::vector<float> x(300);
    for (int i = 0; i < 300; ++i) x[i] = static_cast<float>(30000 * std::cos(2 * pi * 0.2 * i));
    hilbert_state s1, s2;
    std::vector<float> ref(300);
    std::vector<int16_t> out(300);
    hilbert_filter(x.data(), 300, ref.data(), s1);
    hilbert_filter_to_short(x.data(), 300, out.data(), s2);
    for (int i = 0; i < 300; ++i) ASSERT_LE(std::fabs(out[i] - ref[i]), 1.0f) << i;
    // A cosine of 60000 gives a sine beyond 16 bits: clipped, not wrapped.
    for (int i = 0; i < 300; ++i) x[i] = static_cast<float>(60000 * std::cos(2 * pi * 0.25 * i));
    hilbert_state s3;
    hilbert_filter_to_short(x.data(), 300, out.data(), s3);
    int high = 0, low = 0;
    for (int i = 100; i < 300; ++i) {
        high += out[i] == 32767;
        low += out[i] == -32768;
    }
    EXPECT_GT(high, 40);
    EXPECT_GT(low, 40);
}

// Interpolation by 2 of a slow sine lands every output on the doubled-rate
// sine, in time order, for odd and even tap counts.
TEST_F(Filters, InterpolateByTwoKeepsTimeOrder) {
    struct { const char* name; const float* taps; int count; } cases[] = {
        {"29 taps", decimation_fir_tables[2].taps, 29},
        {"39 taps", decimation_fir_tables[1].taps, 39},
        {"137 taps", decimation_fir_tables[0].taps, 137},
        {"32 taps", lpf80_tables[1], 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = 400;
        const double f = 0.03;  // cycles per input sample
        std::vector<float> x(2 * n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2 * pi * f * i));
        fir_state s;
        s.table = c.taps;
        s.taps = c.count;
        ASSERT_EQ(interpolate2_fir(x.data(), n, s), 2 * n);
        // Output m stands for input time (m - (T - 1) / 2) / 2.
        for (int m = 2 * c.count; m < 2 * n; ++m) {
            const double t = (m - (c.count - 1) / 2.0) / 2.0;
            ASSERT_NEAR(x[m], std::sin(2 * pi * f * t), 0.01) << m;
        }
    }
}

TEST_F(Filters, InterpolateThreeHalves) {
    // Without a table the filter passes samples through: the a, b, b pattern shows.
    fir_state none;
    std::vector<float> x(12);
    for (int i = 0; i < 8; ++i) x[i] = static_cast<float>(i + 1);
    interpolate3_2_fir(x.data(), 8, 12, none);
    const std::vector<float> want = {1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8};
    EXPECT_EQ(x, want);
    fir_state s;
    select_decimation_fir(s, 4);
    std::vector<float> dc(300, 0.0f);
    for (int i = 0; i < 200; ++i) dc[i] = 5;
    interpolate3_2_fir(dc.data(), 200, 300, s);
    for (int i = 50; i < 300; ++i) ASSERT_NEAR(dc[i], 5.0, 1e-4);
    // A short buffer limits the pairs instead of writing past it.
    std::vector<float> y = {1, 2, 3, 4, 5, 6};
    interpolate3_2_fir(y.data(), 6, 5, none);
    EXPECT_EQ(y, (std::vector<float>{1, 2, 2, 4, 5, 6}));
}

TEST_F(Filters, Choose80HzLowPass) {
    const struct { int rate, start_n, block, flag, family; } cases[] = {
        {5510, 256, 2048, 0, 0},  {11025, 128, 2048, 0, 0}, {22050, 64, 2048, 0, 0},
        {44100, 32, 2048, 0, 0},  {88200, 16, 2048, 0, 0},  {176400, 8, 2048, 0, 0},
        {12000, 64, 1536, 1, 1},  {24000, 32, 1536, 1, 1},  {48000, 16, 1536, 1, 1},
        {96000, 8, 1536, 1, 1},   {192000, 4, 1536, 1, 1},  {4000, 256, 2048, 0, 1},
        {8000, 128, 2048, 0, 1},  {16000, 64, 2048, 0, 1},  {32000, 32, 2048, 0, 1},
        {64000, 16, 2048, 0, 1},
    };
    for (auto c : cases) {
        fir_state s;
        int start_n = 0, block = 0, flag = -1;
        ASSERT_EQ(choose_lpf_80Hz_filter(c.rate, s, &start_n, &block, &flag), 1) << c.rate;
        EXPECT_EQ(start_n, c.start_n) << c.rate;
        EXPECT_EQ(block, c.block) << c.rate;
        EXPECT_EQ(flag, c.flag) << c.rate;
        EXPECT_EQ(s.table, lpf80_tables[c.family]) << c.rate;
        EXPECT_EQ(s.taps, 32);
    }
    fir_state s;
    int start_n = 0, block = 0, flag = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_lpf_80Hz_filter(44000, s, &start_n, &block, &flag), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "choose_lpf_80Hz_filter(44000) switch problem\n");
    EXPECT_EQ(start_n, 1);
    EXPECT_EQ(s.table, lpf80_tables[1]);
}

TEST_F(Filters, NormalizeLowPassTables) {
    float saved[2][32];
    std::copy(&lpf80_tables[0][0], &lpf80_tables[0][0] + 64, &saved[0][0]);
    for (float& t : lpf80_tables[0]) t *= 3;
    normalize_lpf80_tables();
    for (auto& table : lpf80_tables) {
        double sum = 0;
        for (float t : table) sum += t;
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    std::copy(&saved[0][0], &saved[0][0] + 64, &lpf80_tables[0][0]);
}

// ---- decimation cascade ----

std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-30000, 30000);
    std::vector<float> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

// A read of 147,456 bytes (73,728 16-bit samples) is longer than a 65,536
// float block: the cascade takes all of it in pieces, with the same output
// as in one piece.
TEST_F(Filters, CascadeSplitsLongInputsWithoutLoss) {
    const int n = 147456 / 2;
    const auto x = noise(n + 1, 1);
    for (int d : {1, 2, 5}) {
        SCOPED_TRACE(d);
        std::vector<float> whole(n), split(n), tiny(n);
        std::vector<float> big_work(n + 64), block_work(65536), small_work(1000);
        decimation_stages a, b, c;
        select_decimation_stages(a);
        select_decimation_stages(b);
        select_decimation_stages(c);
        ASSERT_EQ(decimate_cascade(a, d, true, x.data(), n + 1, whole.data(), big_work), n);
        ASSERT_EQ(decimate_cascade(b, d, true, x.data(), n + 1, split.data(), block_work), n);
        ASSERT_EQ(decimate_cascade(c, d, true, x.data(), n + 1, tiny.data(), small_work), n);
        for (int i = 0; i < n >> d; ++i) {
            ASSERT_EQ(split[i], whole[i]) << i;
            ASSERT_EQ(tiny[i], whole[i]) << i;
        }
    }
}

double tone_level_db(const std::vector<float>& y, int from, double f, double amplitude) {
    double re = 0, im = 0;
    const int n = static_cast<int>(y.size()) - from;
    for (int i = from; i < static_cast<int>(y.size()); ++i) {
        re += y[i] * std::cos(2 * pi * f * i);
        im += y[i] * std::sin(2 * pi * f * i);
    }
    return 20 * std::log10(2 * std::hypot(re, im) / n / amplitude);
}

// Decimation by 8 through three levels keeps a tone in the new pass band and
// removes one that would alias into it.
TEST_F(Filters, CascadeResponse) {
    const int d = 3, n = 1 << 16;
    std::vector<float> work(8192), out(n >> d);
    for (auto [f_in, max_db, min_db] : {std::tuple{0.01, 0.1, -0.1}, std::tuple{0.1, -85.0, -400.0},
                                        std::tuple{0.4, -85.0, -400.0}}) {
        std::vector<float> x(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(10000 * std::cos(2 * pi * f_in * i));
        decimation_stages st;
        select_decimation_stages(st);
        ASSERT_EQ(decimate_cascade(st, d, true, x.data(), n, out.data(), work), n);
        // The tone's frequency at the output rate, folded into 0 .. 0.5.
        double f_out = std::fmod(f_in * 8, 1.0);
        if (f_out > 0.5) f_out = 1 - f_out;
        const double level = tone_level_db(out, 200, f_out, 10000);
        EXPECT_LE(level, max_db) << f_in;
        EXPECT_GE(level, min_db) << f_in;
    }
    // Without the anti-alias filter every 8th sample is kept.
    std::vector<float> x = noise(64, 3);
    decimation_stages st;
    ASSERT_EQ(decimate_cascade(st, d, false, x.data(), 64, out.data(), work), 64);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], x[8 * k]);
}

// The lag the cascade reports is where an impulse comes out, to within one
// output: the zeros that push the last samples out at the end of an input.
TEST_F(Filters, CascadeDelayIsWhereAnImpulseComesOut) {
    for (int d = 1; d <= 6; ++d) {
        const int unit = 1 << d;
        decimation_stages st;
        select_decimation_stages(st);
        const int lag = decimation_delay(st, d, true, false);
        const int n = (lag / unit + 16) * unit, t0 = 5 * unit;
        std::vector<float> x(n + t0, 0.0f), out(x.size() / unit), work(1 << 16);
        x[t0] = 1.0f;
        ASSERT_EQ(decimate_cascade(st, d, true, x.data(), static_cast<int>(x.size()), out.data(), work),
                  static_cast<int>(x.size()));
        int peak = 0;
        for (int k = 1; k < static_cast<int>(out.size()); ++k)
            if (std::abs(out[k]) > std::abs(out[peak])) peak = k;
        // Output k is made when input k * unit + unit - 1 arrives.
        const int measured = peak * unit + unit - 1 - t0;
        EXPECT_NEAR(lag, measured, unit) << "d " << d;
        EXPECT_EQ(decimation_delay(st, d, false, false), 0) << "no filters, no lag";
    }
    decimation_stages st;
    select_decimation_stages(st);
    // Down-mixed, each part goes one level further.
    EXPECT_EQ(decimation_delay(st, 1, true, true), decimation_delay(st, 2, true, false));
}

TEST_F(Filters, CascadeRefusesWhatItCannotDo) {
    decimation_stages st;
    select_decimation_stages(st);
    down_mixer m;
    std::vector<float> table(downmix_table_steps / 4 + 1);
    downmix_init(m, table.data(), downmix_table_steps, 1, downmix_amplitude);
    std::vector<float> x(64, 1.0f), out(64), work(64);
    EXPECT_EQ(decimate_cascade(st, 13, true, x.data(), 64, out.data(), work), -1);
    EXPECT_EQ(decimate_cascade(st, -1, true, x.data(), 64, out.data(), work), -1);
    EXPECT_EQ(decimate_cascade(st, 7, true, x.data(), 64, out.data(), work), -1);  // work < 128
    EXPECT_EQ(decimate_cascade(st, 3, true, x.data(), 7, out.data(), work), 0);    // under one piece
    EXPECT_EQ(decimate_cascade_downmixed(st, m, 13, true, x.data(), 64, out.data(), work), -1);
    EXPECT_EQ(decimate_cascade_downmixed(st, m, 4, true, x.data(), 64, out.data(), work), -1);
}

// Decimation by 4096 with the down-mixer takes each part down by 8192
// through the thirteen levels that exist, no further.
TEST_F(Filters, DownmixedCascadeAtTheLargestDecimation) {
    const int d = 12, n = 3 * (1 << 14);
    std::vector<float> table(downmix_table_steps / 4 + 1);
    down_mixer m;
    downmix_init(m, table.data(), downmix_table_steps, 1, downmix_amplitude);
    downmix_set_frequency(m, 1, 4 << d, 0, 1);
    decimation_stages st;
    select_decimation_stages(st);
    std::vector<float> x(n, 100.0f), out(n >> d, -1.0f), work(1 << 15);
    EXPECT_EQ(decimate_cascade_downmixed(st, m, d, true, x.data(), n, out.data(), work), n);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
    // The top level (the table for 8192) did the first halving of both parts.
    EXPECT_EQ(st.first[12].taps, 17);
    EXPECT_NE(st.first[12].index, 0);
    EXPECT_NE(st.second[12].index, 0);
    EXPECT_NE(st.second[0].index, 0);
}

// A tone at the oscillator's frequency comes out at a quarter of the output
// rate with its amplitude (oscillator gain 2, the mixer's half, filter gain 1).
TEST_F(Filters, DownmixedCascadeCentresTheBand) {
    const int d = 2, n = 1 << 15, steps = downmix_table_steps;
    std::vector<float> table(steps / 4 + 1);
    down_mixer m;
    downmix_init(m, table.data(), steps, 1, downmix_amplitude);
    const int mix = 1000;
    downmix_set_frequency(m, 1, 4 << d, mix, steps);  // A: n/(4D), B: m
    const double f_osc = (steps / (4 << d) + mix) / static_cast<double>(steps);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(1000 * std::cos(2 * pi * f_osc * i));
    for (bool anti_alias : {true, false}) {
        SCOPED_TRACE(anti_alias);
        down_mixer mm = m;
        decimation_stages st;
        select_decimation_stages(st);
        std::vector<float> out(n >> d), work(4096);
        ASSERT_EQ(decimate_cascade_downmixed(st, mm, d, anti_alias, x.data(), n, out.data(), work), n);
        for (int k = 400; k + 2 < (n >> d); k += 2) {
            ASSERT_NEAR(out[k + 2], -out[k], anti_alias ? 2.0 : 1100.0) << k;
            if (anti_alias) {
                ASSERT_NEAR(std::hypot(out[k], out[k + 1]), 1000.0, 5.0) << k;
            }
        }
    }
}

// ---- FFT-domain design ----

struct plan_storage {
    fft_plan plan;
    std::vector<int> indexes;
    std::vector<float> twiddles, cosines;
    explicit plan_storage(int n)
        : indexes(fft_index_entries(n) + 8), twiddles(fft_twiddle_floats(n) + 8),
          cosines(fft_cosine_floats(n) + 8) {
        fft_set_tables(plan, indexes.data(), twiddles.data(), cosines.data());
        fft_plan_init(plan, n);
    }
};

TEST_F(Filters, KernelFromResponseAndItsSpectrum) {
    const int n = 1024, h = n / 2, q = n / 4;
    std::vector<float> cosines(q), response(q), kernel(h, 0.0f), window(h, 1.0f);
    make_cosine_table(cosines.data(), n);
    EXPECT_FLOAT_EQ(cosines[0], 1.0f / q);
    EXPECT_NEAR(cosines[q / 4], 0.0f, 1e-9);
    for (int i = 0; i < q; ++i) response[i] = i < q / 3 ? 1.0f : 0.1f;
    plan_storage half(n / 4);
    ASSERT_TRUE(fir_from_response(response.data(), kernel.data(), n, 1.0f, cosines.data(),
                                  window.data(), half.plan));
    EXPECT_EQ(response[0], 0.0f);
    EXPECT_EQ(response[1], 0.0f);
    EXPECT_EQ(response[q - 1], 0.0f);
    for (int k = 1; k < q - 1; ++k) ASSERT_NEAR(kernel[q - 1 + k], kernel[q - 1 - k], 1e-6) << k;
    EXPECT_EQ(kernel[h - 1], 0.0f);
    // The kernel's response at bin i (i / h cycles per sample) is the wanted magnitude.
    for (int i = 3; i < q - 3; ++i) {
        if (std::abs(i - q / 3) < 3) continue;
        std::complex<double> sum = 0;
        for (int k = 0; k < h - 1; ++k)
            sum += static_cast<double>(kernel[k]) * std::polar(1.0, -2 * pi * i * (k - (q - 1)) / h);
        ASSERT_NEAR(std::abs(sum), response[i], 0.03) << i;
    }
    // Doubling the gain doubles the kernel.
    std::vector<float> kernel2(h, 0.0f);
    ASSERT_TRUE(fir_from_response(response.data(), kernel2.data(), n, 2.0f, cosines.data(),
                                  window.data(), half.plan));
    for (int k = 0; k < h; ++k) ASSERT_NEAR(kernel2[k], 2 * kernel[k], 1e-6);

    // Its spectrum over n points has the kernel's magnitudes, DC and Nyquist zeroed.
    plan_storage full(n / 2);
    std::vector<float> p(n, 7.0f);
    std::copy(kernel.begin(), kernel.end(), p.begin());
    ASSERT_TRUE(fir_to_kernel_spectrum(p.data(), n, full.plan));
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    for (int k = 1; k < n / 2; k += 7) {
        std::complex<double> sum = 0;
        for (int j = 0; j < h - 1; ++j) sum += static_cast<double>(kernel[j]) * std::polar(1.0, 2 * pi * k * j / n);
        ASSERT_NEAR(std::hypot(p[2 * k], p[2 * k + 1]), std::abs(sum), 1e-4) << k;
    }
    // Sizes that do not fit are refused untouched.
    std::vector<float> r2(q, 1.0f);
    EXPECT_FALSE(fir_from_response(r2.data(), kernel.data(), 2 * n, 1.0f, cosines.data(),
                                   window.data(), half.plan));
    EXPECT_EQ(r2[0], 1.0f);
    EXPECT_FALSE(fir_to_kernel_spectrum(p.data(), n, half.plan));
}

TEST_F(Filters, NotchAtAFrequency) {
    const int n = 256, b = n / 4;
    const double rate = 8000;
    const double bin10 = 10.0 * rate / (2 * b);
    std::vector<float> r(b, 1.0f);
    notch_spectrum_at(bin10, rate, r.data(), n);
    EXPECT_EQ(r[10], 0.0f);
    EXPECT_EQ(r[11], 0.0f);
    EXPECT_EQ(r[9], 0.0f);
    EXPECT_LE(r[12], 1.0f);
    EXPECT_EQ(r[8], 1.0f);
    EXPECT_EQ(r[13], 1.0f);
    // A quarter bin past 20: 0.25^2 below, 0.75^2 above.
    std::vector<float> s(b, 1.0f);
    notch_spectrum_at(20.25 * rate / (2 * b), rate, s.data(), n);
    EXPECT_FLOAT_EQ(s[19], 0.0625f);
    EXPECT_FLOAT_EQ(s[22], 0.5625f);
    // Below bin 1, near the top, or not a number: nothing changes.
    for (double f : {0.5 * rate / (2 * b), (b - 2) * rate / (2 * b), 1e30, std::nan(""), -100.0}) {
        std::vector<float> t(b, 1.0f);
        notch_spectrum_at(f, rate, t.data(), n);
        for (float v : t) ASSERT_EQ(v, 1.0f) << f;
    }
}

}  // namespace
