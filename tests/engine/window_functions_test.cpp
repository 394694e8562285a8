#include "engine/engine_hooks.h"
#include "engine/window_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/apply_options.h"
#include "core/applied_options.h"
#include "core/rates.h"
#include "dsp/fft.h"
#include "engine/geometry.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Puts the state the rebuild reads back to the program's defaults.
class WindowFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_geometry();
        spectrum_rate = 44100.0;
        scale_factor = scale_factor_state{};
        options_applied.optimum_overlap = 1;
        options_applied.debug_verbose = 0;
        window_inputs = window_rebuild_inputs{};
        engine_hooks = engine_hooks_record{};
        window_type = window_type_blackman;
        window_beta = 6.0f;
    }
};

double rms(const float* w, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += double(w[i]) * w[i];
    return std::sqrt(s / n);
}

TEST_F(WindowFunctions, NamesAndDefaults) {
    const char* want[] = {"square",  "Parzen",   "Welch",  "Hanning", "Hamming", "Blackman",
                          "Kaiser",  "Gaussian", "Cauchy", "Poisson", "Tukey"};
    for (int t = 0; t < window_type_count; ++t) EXPECT_STREQ(window_names[t], want[t]);
    EXPECT_STREQ(window_names[window_type], "Blackman");
    EXPECT_EQ(window_beta_hundredths(), 600);
}

// Every type at an even and an odd length: symmetric, within 0..1, the
// beta flag, and the two middle samples of the beta types at the peak.
TEST_F(WindowFunctions, EveryTypeIsSymmetricAndBounded) {
    for (int type = 0; type < window_type_count; ++type) {
        for (int length : {2048, 2047, 136, 2}) {
            for (float beta : {0.0f, 6.0f, 40.0f}) {
                SCOPED_TRACE(std::string(window_names[type]) + " L=" + std::to_string(length) +
                             " beta=" + std::to_string(beta));
                std::vector<float> w(length + 1, -7.0f);
                const int uses_beta = window_function(w.data(), length, type, beta);
                EXPECT_EQ(uses_beta, type >= 6 ? 1 : 0);
                EXPECT_EQ(w[length], -7.0f);  // nothing past the end
                float peak = 0;
                for (int i = 0; i < length; ++i) {
                    ASSERT_TRUE(std::isfinite(w[i])) << i;
                    ASSERT_GE(w[i], -1e-6f) << i;
                    ASSERT_LE(w[i], 1.0f + 1e-6f) << i;
                    ASSERT_NEAR(w[i], w[length - 1 - i], 2e-6f) << i;
                    peak = std::max(peak, w[i]);
                }
                if (type >= 6 && length % 2 == 0) {
                    EXPECT_EQ(w[length / 2 - 1], w[length / 2]);
                    EXPECT_EQ(w[length / 2], peak);
                }
            }
        }
    }
}

TEST_F(WindowFunctions, FormulaValues) {
    const int L = 1025;  // odd: the middle sample is index 512
    std::vector<float> w(L);
    struct row {
        int type;
        float beta;
        int index;
        double want;
    };
    const double c = (L - 1) / 2.0, f = 2.0 / (L + 1);
    const row rows[] = {
        {0, 0, 0, 1.0},
        {1, 0, 0, 1 - c * f},  // Parzen: 2/(L+1) at the ends
        {1, 0, 512, 1.0},
        {2, 0, 0, 1 - (c * f) * (c * f)},
        {3, 0, 0, 0.0},       // Hanning
        {3, 0, 512, 1.0},
        {3, 0, 256, 0.5},
        {4, 0, 0, 0.08},      // Hamming
        {4, 0, 512, 1.0},
        {5, 0, 0, 0.0},       // Blackman
        {5, 0, 512, 1.0},
        {5, 0, 256, 0.34},
        {6, 0, 0, 1.0},       // Kaiser, beta 0: all ones
        {6, 0, 300, 1.0},
        {6, 6, 0, 1 / 67.23440697647798},  // 1 / I0(6)
        {6, 6, 512, 1.0},
        {7, 2, 0, std::exp(-2.0)},         // Gaussian: u = beta at the edge
        {7, 2, 256, std::exp(-0.5)},
        {8, 2, 0, 1 / 5.0},                // Cauchy
        {8, 2, 256, 1 / 2.0},
        {9, 3, 0, std::exp(-3.0)},         // Poisson
        {9, 3, 256, std::exp(-1.5)},
        {10, 0, 0, 1.0},                   // Tukey, beta 0: square
        {10, 40, 0, 0.0},                  // beta 40: the taper spans n samples
        {10, 40, 256, 0.5},
        {10, 40, 512, 1.0},
        {10, 20, 128, 0.5},                // beta 20: half of that
        {10, 20, 256, 1.0},
        // beta 6: the taper length n x 0.15 = 76.8 is not cut to an integer
        {10, 6, 76, (1 - std::cos(pi * 76 / 76.8)) / 2},
        {10, 6, 77, 1.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(window_names[r.type]) + " beta " + std::to_string(r.beta) +
                     " at " + std::to_string(r.index));
        window_function(w.data(), L, r.type, r.beta);
        EXPECT_NEAR(w[r.index], r.want, 2e-6 + 2e-6 * std::fabs(r.want));
    }
}

TEST_F(WindowFunctions, BesselI0MatchesTheLibrary) {
    for (float x : {0.0f, 0.5f, 1.0f, 3.0f, 3.7499f, 3.75f, 6.0f, 12.5f, 25.0f, 40.0f, -6.0f}) {
        SCOPED_TRACE(x);
        const double want = std::cyl_bessel_i(0.0, std::fabs(double(x)));
        EXPECT_NEAR(bessel_i0(x) / want, 1.0, 1e-6);
    }
}

TEST_F(WindowFunctions, GaussianHasNoSubnormals) {
    const int L = 65536;
    std::vector<float> w(L);
    window_function(w.data(), L, 7, 40.0f);
    int zeros = 0;
    for (float v : w) {
        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
        zeros += v == 0.0f;
    }
    EXPECT_GT(zeros, 0);
    EXPECT_EQ(w[0], 0.0f);
}

TEST_F(WindowFunctions, BadArgumentsWriteNothing) {
    std::vector<float> w(16, -3.0f);
    for (int type : {-1, 11, 1000, INT32_MIN}) {
        EXPECT_EQ(window_function(w.data(), 16, type, 6.0f), 0);
        for (float v : w) EXPECT_EQ(v, -3.0f);
    }
    EXPECT_EQ(window_function(w.data(), 0, 6, 6.0f), 0);
    EXPECT_EQ(window_function(w.data(), -5, 3, 6.0f), 0);
    EXPECT_EQ(window_function(nullptr, 16, 3, 6.0f), 0);
    for (float v : w) EXPECT_EQ(v, -3.0f);
    // one sample: every type gives a finite 1
    for (int type = 0; type < window_type_count; ++type) {
        float one = -3.0f;
        window_function(&one, 1, type, 6.0f);
        EXPECT_EQ(one, 1.0f) << window_names[type];
    }
}

TEST_F(WindowFunctions, BetaOutsideItsRangeIsHeldToIt) {
    const int L = 512;
    std::vector<float> w(L), edge(L);
    for (int type = 6; type < window_type_count; ++type) {
        struct row {
            float beta, same_as;
        };
        for (row r : {row{1e30f, 40.0f}, row{41.0f, 40.0f}, row{-5.0f, 0.0f},
                      row{std::nanf(""), 0.0f}, row{-INFINITY, 0.0f}}) {
            SCOPED_TRACE(std::string(window_names[type]) + " beta " + std::to_string(r.beta));
            window_function(w.data(), L, type, r.beta);
            window_function(edge.data(), L, type, r.same_as);
            EXPECT_EQ(w, edge);
        }
    }
}

TEST_F(WindowFunctions, EveryLengthGivesFiniteValuesInRange) {
    std::vector<float> w(300);
    const float betas[] = {0.0f, 0.01f, 1.0f, 6.0f, 13.7f, 39.99f, 40.0f};
    for (int type = 0; type < window_type_count; ++type)
        for (float beta : betas)
            for (int length = 1; length <= 300; ++length) {
                window_function(w.data(), length, type, beta);
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE(std::isfinite(w[i]) && w[i] >= -1e-6f && w[i] <= 1.0f + 1e-6f)
                        << window_names[type] << " beta " << beta << " length " << length
                        << " at " << i << ": " << w[i];
            }
}

TEST_F(WindowFunctions, SettersRefuseOutOfRangeValues) {
    EXPECT_TRUE(set_window_type(0));
    EXPECT_EQ(window_type, 0);
    EXPECT_TRUE(set_window_type(10));
    for (int bad : {-1, 11, INT32_MAX, INT32_MIN}) {
        EXPECT_FALSE(set_window_type(bad));
        EXPECT_EQ(window_type, 10);
    }
    EXPECT_TRUE(set_window_beta_hundredths(600));
    EXPECT_FLOAT_EQ(window_beta, 6.0f);
    EXPECT_TRUE(set_window_beta_hundredths(0));
    EXPECT_TRUE(set_window_beta_hundredths(4000));
    EXPECT_FLOAT_EQ(window_beta, 40.0f);
    EXPECT_TRUE(set_window_beta_hundredths(1234));
    EXPECT_EQ(window_beta_hundredths(), 1234);
    for (int bad : {-1, 4001, INT32_MAX, INT32_MIN}) {
        EXPECT_FALSE(set_window_beta_hundredths(bad));
        EXPECT_EQ(window_beta_hundredths(), 1234);
    }
}

TEST_F(WindowFunctions, NormalizationGivesUnitRms) {
    std::vector<float> src(1000), dst(1000, 5.0f);
    window_function(src.data(), 1000, 0, 0);
    ASSERT_TRUE(normalize_window(src.data(), dst.data(), 1000));
    EXPECT_EQ(dst, src);  // square: RMS 1 already
    for (int type = 1; type < window_type_count; ++type) {
        window_function(src.data(), 1000, type, 6.0f);
        ASSERT_TRUE(normalize_window(src.data(), dst.data(), 1000));
        EXPECT_NEAR(rms(dst.data(), 1000), 1.0, 1e-5) << window_names[type];
    }
    // not positive: nothing written
    std::vector<float> zero(1000, 0.0f);
    std::fill(dst.begin(), dst.end(), 5.0f);
    EXPECT_FALSE(normalize_window(zero.data(), dst.data(), 1000));
    EXPECT_FALSE(normalize_window(src.data(), dst.data(), 0));
    for (float v : dst) EXPECT_EQ(v, 5.0f);
}

TEST_F(WindowFunctions, CalibrationOfTheDefaultBlackmanWindow) {
    rebuild_window(2048);
    const float F = db_calibration.full_scale_level;
    const float S = db_calibration.calibration_scale;
    EXPECT_NEAR(F, 49.2111, 0.001);
    const float span = 0.44117647f / S;  // F - F60
    EXPECT_NEAR(span, 19.93, 0.01);
    EXPECT_NEAR(136 * S, 3.01, 0.005);
    EXPECT_FLOAT_EQ(db_calibration.calibration_offset, F - 0.5f / S);
    // the window tables follow: RMS 1, the raw window kept
    EXPECT_NEAR(rms(normalized_window, 2048), 1.0, 1e-5);
    EXPECT_NEAR(window_table[1023], 1.0, 1e-5);
    EXPECT_EQ(window_length_built, 2048);
    build_transform_tables(1024);
    rebuild_window(2048);
    EXPECT_EQ(db_calibration.power_norm, geometry.power_norm);
    EXPECT_FLOAT_EQ(db_calibration.power_norm, 1.0f / (1024.0f * 1024.0f) / 32767.0f);
}

// 1/RMS of the analytic window shapes (the normalisation's correction),
// as printed with "-debug".
TEST_F(WindowFunctions, RmsCorrections) {
    struct row {
        int type;
        double correction;
    };
    const row rows[] = {
        {0, 1.0},
        {1, std::sqrt(3.0)},          // triangle: mean square 1/3
        {2, std::sqrt(15.0 / 8.0)},   // Welch: 8/15
        {3, std::sqrt(1 / 0.375)},    // Hanning: 3/8
        {4, 1 / std::sqrt(0.54 * 0.54 + 0.46 * 0.46 / 2)},
        {5, 1 / std::sqrt(0.42 * 0.42 + 0.5 * 0.5 / 2 + 0.08 * 0.08 / 2)},
    };
    for (const row& r : rows) {
        set_window_type(r.type);
        rebuild_window(8192);
        EXPECT_NEAR(1 / rms(window_table, 8192), r.correction, 1e-3) << window_names[r.type];
        EXPECT_NEAR(normalized_window[4096] / window_table[4096], r.correction, 1e-3)
            << window_names[r.type];
    }
    options_applied.debug_verbose = 1;
    set_window_type(5);
    testing::internal::CaptureStderr();
    rebuild_window(2048);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("normalize windowing correction = 1.81", 0), 0u) << err;
}

TEST_F(WindowFunctions, CalibrationAtEverySizeAndWindow) {
    // a square window passes the full tone: F = log2((32767 N/2)^2)
    set_window_type(0);
    for (int N = 128; N <= 65536; N *= 2) {
        SCOPED_TRACE(N);
        rebuild_window(N);
        EXPECT_NEAR(db_calibration.full_scale_level, 2 * std::log2(32767.0 * N / 2), 1e-3);
        EXPECT_NEAR(136 * db_calibration.calibration_scale, 3.0103, 0.002);
    }
    for (int type = 0; type < window_type_count; ++type) {
        set_window_type(type);
        rebuild_window(4096);
        EXPECT_TRUE(std::isfinite(db_calibration.full_scale_level)) << window_names[type];
        EXPECT_NEAR(136 * db_calibration.calibration_scale, 3.0103, 0.01) << window_names[type];
    }
}

TEST_F(WindowFunctions, TheEnginePlanIsUsedWhenItFits) {
    std::vector<int> ip(128);
    std::vector<float> tw(1024), co(1024);
    fft_plan plan;
    fft_set_tables(plan, ip.data(), tw.data(), co.data());
    ASSERT_TRUE(fft_plan_init(plan, 1024));
    window_inputs.plan = &plan;
    rebuild_window(2048);
    EXPECT_NEAR(db_calibration.full_scale_level, 49.2111, 0.001);
    rebuild_window(4096);  // the plan does not fit this length: the module's own
    EXPECT_NEAR(db_calibration.full_scale_level, 49.2111 + 2, 0.002);
}

TEST_F(WindowFunctions, TestTonePattern) {
    float t[9];
    test_tone(t, 9, 0.0f);
    const float want[9] = {32767, 0, -32767, 0, 32767, 0, -32767, 0, 32767};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], want[i]);
    test_tone(t, 4, -60.0f);
    EXPECT_NEAR(t[0], 32.767f, 1e-3f);
    EXPECT_NEAR(t[2], -32.767f, 1e-3f);
}

TEST_F(WindowFunctions, HalfWindowIsBuiltOnlyWhenNeeded) {
    window_inputs.half_window_needed = 0;
    rebuild_window(4096);
    EXPECT_EQ(half_window_valid, 0);
    build_half_window();  // what the routing calls when complex transforms start
    ASSERT_EQ(half_window_valid, 1);
    std::vector<float> want(2048);
    window_function(want.data(), 2048, window_type, window_beta);
    normalize_window(want.data(), want.data(), 2048);
    for (int i = 0; i < 2048; ++i) ASSERT_FLOAT_EQ(half_window[i], want[i]) << i;

    window_inputs.half_window_needed = 1;
    set_window_type(3);
    rebuild_window(4096);  // rebuilt in the same pass
    EXPECT_EQ(half_window_valid, 1);
    window_function(want.data(), 2048, 3, window_beta);
    normalize_window(want.data(), want.data(), 2048);
    for (int i = 0; i < 2048; ++i) ASSERT_FLOAT_EQ(half_window[i], want[i]) << i;
    EXPECT_NEAR(rms(half_window, 2048), 1.0, 1e-5);
}

TEST_F(WindowFunctions, WindowWidths) {
    // square, N = 2048: half of the half-window's weight lies in its upper
    // 512 samples, so w = 1024; 0.2 % of 1024 is passed at the third sample
    std::vector<float> sq(2048);
    window_function(sq.data(), 2048, 0, 0);
    struct row {
        int overlap, complex_spectrum, slide, want_slide;
    };
    const row rows[] = {
        {0, 0, 108, 108},   // no overlap setting: the slide
        {1, 0, 108, 1024},  // w
        {2, 0, 108, 2048},  // w x 2
        {4, 0, 108, 2048},  // w x 4, lowered to N
        {-2, 0, 108, 512},  // w / 2
        {-4, 0, 108, 256},
        {1, 1, 108, 512},   // complex: w halved
        {4, 1, 108, 1024},  // and lowered to h
    };
    for (const row& r : rows) {
        window_rebuild_inputs in;
        in.overlap_setting = r.overlap;
        in.complex_spectrum = r.complex_spectrum;
        in.slide_size = r.slide;
        int slide = -1, edge = -1;
        compute_window_widths(sq.data(), 2048, in, &slide, &edge);
        EXPECT_EQ(slide, r.want_slide) << "overlap " << r.overlap << " complex "
                                       << r.complex_spectrum;
        EXPECT_EQ(edge, 2);
    }
    // the rebuild stores them: Blackman edge lies well inside
    geometry.slide_size = 108;
    options_applied.optimum_overlap = 0;
    rebuild_window(2048);
    EXPECT_EQ(overlap_slide, 108);
    EXPECT_GT(window_edge_samples, 50);
    EXPECT_LT(window_edge_samples, 300);
    // a tiny window: w stays at least 2
    window_rebuild_inputs in;
    in.overlap_setting = -4;
    float tiny[4] = {1, 1, 1, 1};
    int slide = 0, edge = 0;
    compute_window_widths(tiny, 4, in, &slide, &edge);
    EXPECT_EQ(slide, 2);
}

TEST_F(WindowFunctions, SpectrumScaling) {
    geometry.psd_units = 1;
    spectrum_rate = 48000.0;
    rebuild_window(2048);
    const float F = db_calibration.full_scale_level, S = db_calibration.calibration_scale;
    const level_calibration_record& lc = level_calibration;
    // A real signal's density is one-sided: twice the two-sided one.
    EXPECT_DOUBLE_EQ(lc.inverse_energy_rate, 2.0 / (2048.0 * 48000.0));
    EXPECT_DOUBLE_EQ(lc.inverse_energy_size, 1.0 / (2048.0 * 2048.0));
    EXPECT_NEAR(lc.log2_energy_rate, std::log2(2048.0 * 48000.0 / 2.0), 1e-5);
    EXPECT_NEAR(lc.log2_energy_size, 22.0, 1e-5);
    const float K = 0.30103f;
    EXPECT_NEAR(lc.p0, K * (F - lc.log2_energy_rate), 1e-5);
    EXPECT_NEAR(lc.p1, K * (F - lc.log2_energy_rate - 1 / S), 1e-5);
    EXPECT_NEAR(lc.p2, K / S, 1e-5);
    EXPECT_NEAR(lc.p3, S / K, 1e-5);
    EXPECT_EQ(lc.digits_plus_one, 6);  // 32768 has 5 digits
    EXPECT_EQ(lc.extra_digits, 0);
    // Blackman's equivalent noise bandwidth: 1.727 bins (the sums of w^2
    // and w of its three cosines).
    const double enbw = 2048.0 * (0.42 * 0.42 + 0.5 * 0.5 / 2 + 0.08 * 0.08 / 2) / (0.42 * 0.42 * 2048.0);
    EXPECT_NEAR(lc.log2_noise_bandwidth, std::log2(enbw), 2e-3);
    // A complex spectrum shows both sides: the two-sided density.
    geometry.complex_spectrum = 1;
    compute_spectrum_scaling();
    EXPECT_DOUBLE_EQ(lc.inverse_energy_rate, 1.0 / (2048.0 * 48000.0));
    geometry.complex_spectrum = 0;
    // A rate changed since the rebuild is the one used.
    spectrum_rate = 96000.0;
    compute_spectrum_scaling();
    EXPECT_DOUBLE_EQ(lc.inverse_energy_rate, 2.0 / (2048.0 * 96000.0));
    spectrum_rate = 48000.0;
    set_window_type(0);
    rebuild_window(2048);
    EXPECT_NEAR(lc.log2_noise_bandwidth, 0.0, 1e-6);  // "square": one bin
    set_window_type(window_type_blackman);

    // scaled samples: E = N a^2, digits from 32768 b
    set_scale_factor(4.0f);
    rebuild_window(2048);
    EXPECT_DOUBLE_EQ(lc.inverse_energy_size, 1.0 / (2048.0 * 16 * 2048.0));
    EXPECT_EQ(lc.digits_plus_one, 5);  // 8192: 4 digits
    EXPECT_EQ(lc.extra_digits, 4);

    // a rate not derived yet leaves the rate terms at 0, never NaN
    spectrum_rate = -1.0;
    rebuild_window(2048);
    EXPECT_EQ(lc.inverse_energy_rate, 0.0);
    EXPECT_EQ(lc.log2_energy_rate, 0.0f);
    EXPECT_TRUE(std::isfinite(lc.p0));
}

// The response table the distortion figures draw a tone's skirt from, against
// closed forms: the square window's Dirichlet kernel, exactly, and the
// textbook Hann response sinc(d) / (1 - d^2) far inside a long window.
TEST_F(WindowFunctions, SkirtIsTheWindowsResponse) {
    set_window_type(0);
    rebuild_window(2048);
    ASSERT_EQ(window_skirt_length, 2048);
    EXPECT_NEAR(window_skirt[0], 1.0f, 1e-6);
    for (int j = 1; j <= window_skirt_bins * window_skirt_steps; ++j) {
        const double d = static_cast<double>(j) / window_skirt_steps;
        const double dirichlet = std::fabs(std::sin(pi * d) / (2048.0 * std::sin(pi * d / 2048.0)));
        EXPECT_NEAR(window_skirt[j], dirichlet, 2e-6) << d;
    }
    set_window_type(3);  // Hanning
    rebuild_window(65536);
    ASSERT_EQ(window_skirt_length, 65536);
    for (double d : {0.5, 1.5, 2.5, 6.5, 10.25, 23.5}) {
        const double hann = std::fabs(std::sin(pi * d) / (pi * d) / (1.0 - d * d));
        const int j = static_cast<int>(std::lrint(d * window_skirt_steps));
        EXPECT_NEAR(window_skirt[j] / hann, 1.0, 1e-3) << d;
    }
    // Its zeros, two bins and more away.
    EXPECT_LT(window_skirt[2 * window_skirt_steps], 1e-5f);
    EXPECT_LT(window_skirt[7 * window_skirt_steps], 1e-5f);
    // A preview leaves it as built.
    float preview[136];
    set_window_function(preview, 136, 0, 6.0f, 1);
    EXPECT_EQ(window_skirt_length, 65536);
    set_window_type(window_type_blackman);
}

// The summed skirt power the distortion figures take a tone's skirt beyond
// its region from: for the square window its nulls at whole bins and
// Parseval's sum over both sides, which every step must meet; for Hann the
// textbook response's squares summed far out; and the bound on the tail
// from each offset out at every step.
TEST_F(WindowFunctions, TailIsTheSummedResponse) {
    set_window_type(0);
    rebuild_window(2048);
    ASSERT_EQ(window_tail_length, 2048);
    const int row = 2048 / 2 + 1;
    auto tail = [&](int j, int m) { return static_cast<double>(window_tail[static_cast<size_t>(j * row + m)]); };
    EXPECT_NEAR(tail(0, 0), 1.0, 1e-5);
    EXPECT_LT(tail(0, 1), 1e-9);
    for (int j = 1; j < window_skirt_steps; ++j) {
        // Offsets j / steps + m on one side, (steps - j) / steps + m on the
        // other: every bin of the circle but the one half way round.
        const double both = tail(j, 0) + tail(window_skirt_steps - j, 0);
        const double d = 1024.0 - static_cast<double>(j) / window_skirt_steps;
        const double missing = std::pow(std::sin(pi * d) / (2048.0 * std::sin(pi * d / 2048.0)), 2);
        EXPECT_NEAR(both + missing, 1.0, 2e-5) << j;
    }
    set_window_type(3);  // Hanning
    rebuild_window(65536);
    ASSERT_EQ(window_tail_length, 65536);
    const int hann_row = 65536 / 2 + 1;
    for (int j : {0, 5, 8}) {
        for (int m : {3, 10, 40}) {
            double want = 0.0;
            for (int k = m; k < 4000; ++k) {
                const double d = k + static_cast<double>(j) / window_skirt_steps;
                const double h = std::sin(pi * d) / (pi * d) / (1.0 - d * d);
                want += h * h;
            }
            const double got = window_tail[static_cast<size_t>(j * hann_row + m)];
            // At whole bins its nulls; elsewhere within the single-precision
            // transform's error, which tells far out.
            if (j == 0)
                EXPECT_LT(got, 1e-10) << m;
            else
                EXPECT_NEAR(got / want, 1.0, 5e-3) << j << " " << m;
        }
    }
    for (int m : {0, 1, 7, 100, 5000}) {
        double most = 0.0;
        for (int j = 0; j < window_skirt_steps; ++j)
            most = std::max(most, static_cast<double>(window_tail[static_cast<size_t>(j * hann_row + m)]));
        EXPECT_GE(window_tail_bound[static_cast<size_t>(m)], most * (1 - 1e-6)) << m;
        // Nothing further out holds more.
        EXPECT_GE(window_tail_bound[static_cast<size_t>(m)], window_tail_bound[static_cast<size_t>(m + 1)]) << m;
    }
    set_window_type(window_type_blackman);
}

int hook_calls = 0;
int last_uses_beta = -1;
TEST_F(WindowFunctions, PreviewFillsOnlyTheBuffer) {
    rebuild_window(2048);
    const db_calibration_record before = db_calibration;
    const float n0 = normalized_window[100];
    hook_calls = 0;
    engine_hooks.beta_sensitive = [](int uses) { last_uses_beta = uses; };
    engine_hooks.update_display_scales = [] { ++hook_calls; };
    float preview[136];
    set_window_function(preview, 136, 6, 6.0f, 1);
    EXPECT_EQ(last_uses_beta, 1);
    set_window_function(preview, 136, 3, 6.0f, 1);
    EXPECT_EQ(last_uses_beta, 0);
    EXPECT_EQ(hook_calls, 0);
    EXPECT_EQ(db_calibration.full_scale_level, before.full_scale_level);
    EXPECT_EQ(normalized_window[100], n0);
    EXPECT_EQ(window_length_built, 2048);
    rebuild_window(2048);
    EXPECT_EQ(hook_calls, 1);
}

TEST_F(WindowFunctions, BadRebuildLengthsChangeNothing) {
    rebuild_window(2048);
    const float F = db_calibration.full_scale_level;
    for (int bad : {0, -1, 65537, INT32_MAX}) {
        rebuild_window(bad);
        EXPECT_EQ(window_length_built, 2048);
        EXPECT_EQ(db_calibration.full_scale_level, F);
    }
}

}  // namespace
