/*
 * Tests FFT plan setup and the real and complex transforms of every kernel set the processor
 * supports. owned_plan gives each plan its own index, twiddle and cosine storage, binds them with
 * fft_set_tables and only then calls fft_plan_init. The transforms run in place on 2n floats. They
 * are checked against known signals, against a double-precision radix-2 reference that is itself
 * checked against a direct sum, and against the plain kernel set. A packed real spectrum holds the
 * DC term in float 0, the Nyquist term in float 1, and bin k's real and imaginary parts in floats
 * 2k and 2k + 1.
 */
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// A plan with its own storage, sized the way the engine's table area is.
struct owned_plan {
    std::vector<int> indexes;
    std::vector<float> twiddles, cosines;
    fft_plan plan;
    // Each table gets at least one element, so data() is a real buffer even when a size needs no
    // entries. The tables are bound before fft_plan_init because an unbound plan is refused.
    explicit owned_plan(int n)
        : indexes(std::max(1, fft_index_entries(n))),
          twiddles(std::max(1, fft_twiddle_floats(n))),
          cosines(std::max(1, fft_cosine_floats(n))) {
        fft_set_tables(plan, indexes.data(), twiddles.data(), cosines.data());
        ok = fft_plan_init(plan, n);
    }
    // Declared last, so it is already false when the constructor body assigns the result of
    // fft_plan_init.
    bool ok = false;
};

// Double-precision reference: iterative radix-2 with exact twiddles,
// X[k] = sum x[j] e^(sign 2 pi i j k / n).
std::vector<std::complex<double>> reference_fft(std::vector<std::complex<double>> a, int sign) {
    const size_t n = a.size();
    // Bit-reversal permutation: j tracks the reversal of i by carrying from the top bit down, and
    // the i < j test swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterfly passes of doubling length. Sign +1 uses e^(+i), the direction the kernels' forward
    // transforms are compared with.
    for (size_t len = 2; len <= n; len <<= 1) {
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> w = std::polar(1.0, sign * 2 * pi * double(k) / double(len));
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
    return a;
}

// The packed real spectrum of x (2n samples) in double precision.
std::vector<double> reference_packed(const std::vector<float>& x) {
    // The 2n real samples go through a 2n-point complex transform. Bin n of a real input is real,
    // so its real part takes float 1 beside the DC term.
    const size_t two_n = x.size(), n = two_n / 2;
    std::vector<std::complex<double>> c(two_n);
    for (size_t j = 0; j < two_n; ++j) c[j] = x[j];
    auto X = reference_fft(c, +1);
    std::vector<double> out(two_n);
    out[0] = X[0].real();
    out[1] = X[n].real();
    for (size_t k = 1; k < n; ++k) {
        out[2 * k] = X[k].real();
        out[2 * k + 1] = X[k].imag();
    }
    return out;
}

template <typename A, typename B>
double relative_rms(const A& got, const B& want) {
    double num = 0, den = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        double d = double(got[i]) - double(want[i]);
        num += d * d;
        den += double(want[i]) * double(want[i]);
    }
    return std::sqrt(num / den);
}

std::vector<float> random_signal(size_t count, unsigned seed) {
    // A fixed seed makes each signal repeatable across runs and kernel sets.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(count);
    for (auto& v : x) v = u(rng);
    return x;
}

std::vector<const fft_kernels*> available_sets() {
    std::vector<const fft_kernels*> sets;
    // Only sets for which fft_kernels_for returns non-null are tested.
    for (auto s : {fft_kernel_set::plain, fft_kernel_set::sse2, fft_kernel_set::avx2})
        if (auto k = fft_kernels_for(s)) sets.push_back(k);
    return sets;
}

std::vector<int> engine_sizes() {
    std::vector<int> sizes;
    // 32 to 32768 points, eleven sizes.
    for (int n = 32; n <= 32768; n *= 2) sizes.push_back(n);
    return sizes;
}

TEST(FftPlan, FieldsAndTablesFitTheEngineArea) {
    for (int n = fft_min_points; n <= fft_max_points; n *= 2) {
        SCOPED_TRACE(n);
        owned_plan p(n);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.plan.n, n);
        EXPECT_EQ(p.plan.float_count, 2 * n);
        EXPECT_EQ(p.plan.half, n / 2);
        EXPECT_EQ(p.plan.inverse_n, 1.0f / float(n));
        const int log2n = std::countr_zero(unsigned(n));
        // four_way is set for even powers of two: 16 = 2^4 gives 1, and 32768 = 2^15 gives 0.
        EXPECT_EQ(p.plan.four_way, log2n % 2 == 0 ? 1 : 0);
        EXPECT_EQ(p.plan.index_count, fft_index_entries(n));
        // the three tables of the engine's area: 128 KiB, 128 KiB, 512 bytes
        if (n <= 32768) {
            // A 128 KiB table holds 32768 floats, and 512 bytes hold 128 ints.
            EXPECT_LE(fft_twiddle_floats(n), 32768);
            EXPECT_LE(fft_cosine_floats(n), 32768);
            EXPECT_LE(fft_index_entries(n), 128);
        }
        EXPECT_LE(fft_twiddle_floats(n), n);
        EXPECT_LE(fft_cosine_floats(n), n);
    }
    EXPECT_EQ(fft_index_entries(32768), 128);  // 65536 floats: 128 indexes
}

// The index table and four-way flag follow the recurrence over L = 2n floats:
// ip[0] = 0, l = L, m = 1; while 8m < l: l /= 2, ip[m + j] = ip[j] + l, m *= 2.
TEST(FftPlan, BitReversalIndexTable) {
    for (int n = fft_min_points; n <= fft_max_points; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<int> ip(256, 0);
        // For n = 16: L = 32, one halving gives l = 16 and m = 2, and 8m == l sets four_way. For n
        // = 32768, seven halvings give m = 128 and l = 512, so four_way is 0.
        int l = 2 * n, m = 1;
        while (8 * m < l) {
            l /= 2;
            for (int j = 0; j < m; ++j) ip[m + j] = ip[j] + l;
            m *= 2;
        }
        owned_plan p(n);
        ASSERT_EQ(p.plan.index_count, m);
        EXPECT_EQ(p.plan.four_way, 8 * m == l ? 1 : 0);
        for (int j = 0; j < m; ++j) EXPECT_EQ(p.indexes[j], ip[j]) << j;
    }
}

TEST(FftPlan, RefusesBadSizesAndMissingStorage) {
    for (int n : {0, -16, 1, 8, 48, 1000, 32769, 131072, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(n);
        // A valid 4096-point plan is re-initialised with each bad size, so a refused init must
        // also reset n to 0.
        owned_plan p(4096);
        EXPECT_FALSE(fft_plan_init(p.plan, n));
        EXPECT_EQ(p.plan.n, 0);
        EXPECT_EQ(fft_twiddle_floats(n), 0);
        // The plan now has n = 0, and its transforms must leave these 64 floats as they are.
        std::vector<float> data(64, 1.0f);
        fft_real_forward(data.data(), p.plan);  // an empty plan leaves data alone
        fft_real_inverse(data.data(), p.plan);
        fft_complex_forward(data.data(), p.plan);
        for (float v : data) EXPECT_EQ(v, 1.0f);
    }
    // Default-constructed with no tables bound, so even a valid size is refused.
    fft_plan unbound;
    EXPECT_FALSE(fft_plan_init(unbound, 1024));
    EXPECT_EQ(unbound.n, 0);
}

// The defining cases at every engine size, for every kernel set.
TEST(FftTransforms, KnownSignalsAtEverySize) {
    for (const fft_kernels* k : available_sets()) {
        for (int n : engine_sizes()) {
            SCOPED_TRACE(std::string(k->name) + " n=" + std::to_string(n));
            owned_plan p(n);
            ASSERT_TRUE(p.ok);
            const int L = 2 * n;
            // The absolute tolerance grows with n: 2e-5 x 32768 is about 0.66 against peaks of
            // 65536.
            const float tol = 2e-5f * float(n);
            std::vector<float> a(L);

            // constant: a[0] = 2n, all else 0
            std::fill(a.begin(), a.end(), 1.0f);
            k->real_forward(a.data(), p.plan);
            EXPECT_NEAR(a[0], float(L), tol);
            for (int i = 1; i < L; ++i) ASSERT_NEAR(a[i], 0.0f, tol) << "float " << i;

            // alternating: a[1] = 2n, all else 0
            for (int j = 0; j < L; ++j) a[j] = (j & 1) ? -1.0f : 1.0f;
            k->real_forward(a.data(), p.plan);
            EXPECT_NEAR(a[1], float(L), tol);
            for (int i = 0; i < L; ++i)
                if (i != 1) {
                    ASSERT_NEAR(a[i], 0.0f, tol) << "float " << i;
                }

            // one cycle of sine over 2n samples: a[3] = +n
            for (int j = 0; j < L; ++j) a[j] = float(std::sin(pi * j / n));
            k->real_forward(a.data(), p.plan);
            EXPECT_NEAR(a[3], float(n), tol);
            for (int i = 0; i < L; ++i)
                if (i != 3) {
                    ASSERT_NEAR(a[i], 0.0f, tol) << "float " << i;
                }

            // one cycle of cosine: a[2] = +n
            for (int j = 0; j < L; ++j) a[j] = float(std::cos(pi * j / n));
            k->real_forward(a.data(), p.plan);
            EXPECT_NEAR(a[2], float(n), tol);
            EXPECT_NEAR(a[3], 0.0f, tol);

            // inverse of forward gives n times the input
            std::vector<float> x = random_signal(L, unsigned(n));
            a = x;
            k->real_forward(a.data(), p.plan);
            k->real_inverse(a.data(), p.plan);
            std::vector<double> want(L);
            // Forward then inverse scales by n, not 2n.
            for (int j = 0; j < L; ++j) want[j] = double(n) * x[j];
            EXPECT_LT(relative_rms(a, want), 2e-6);

            // complex direction: e^(+2 pi i j/n) peaks at n-1, e^(-...) at 1
            for (int sgn : {+1, -1}) {
                for (int j = 0; j < n; ++j) {
                    a[2 * j] = float(std::cos(2 * pi * j / n));
                    a[2 * j + 1] = float(sgn * std::sin(2 * pi * j / n));
                }
                k->complex_forward(a.data(), p.plan);
                // With e^(+i), sum e^(2 pi i j (1 + q)/n) is nonzero only where 1 + q is a
                // multiple of n, so q = n - 1; the conjugate signal peaks at q = 1.
                const int peak = sgn > 0 ? n - 1 : 1;
                for (int q = 0; q < n; ++q) {
                    ASSERT_NEAR(a[2 * q], q == peak ? float(n) : 0.0f, tol) << "bin " << q;
                    ASSERT_NEAR(a[2 * q + 1], 0.0f, tol) << "bin " << q;
                }
            }
        }
    }
}

// Arbitrary signals against a double-precision reference. The forward
// transforms are held near their single-precision floor (0.5e-7 to 1.5e-7
// up to 32768 points), so a faster form cannot trade accuracy away unseen.
TEST(FftTransforms, AccuracyAgainstDoublePrecision) {
    for (const fft_kernels* k : available_sets()) {
        // 16 is tested besides engine sizes.
        for (int n : {16, 32, 64, 128, 512, 2048, 4096, 8192, 32768}) {
            SCOPED_TRACE(std::string(k->name) + " n=" + std::to_string(n));
            owned_plan p(n);
            ASSERT_TRUE(p.ok);
            std::vector<float> x = random_signal(2 * n, 7u + unsigned(n));

            std::vector<float> a = x;
            k->real_forward(a.data(), p.plan);
            EXPECT_LE(relative_rms(a, reference_packed(x)), 3e-7);

            std::vector<std::complex<double>> c(n);
            // The same 2n floats read as n complex values, real part first.
            for (int j = 0; j < n; ++j) c[j] = {x[2 * j], x[2 * j + 1]};
            auto want = reference_fft(c, +1);
            std::vector<double> flat(2 * n);
            for (int j = 0; j < n; ++j) {
                flat[2 * j] = want[j].real();
                flat[2 * j + 1] = want[j].imag();
            }
            a = x;
            k->complex_forward(a.data(), p.plan);
            EXPECT_LE(relative_rms(a, flat), 3e-7);

            // the inverse of an arbitrary packed spectrum matches the
            // conjugate-symmetric inverse transform, times n
            std::vector<float> spec = random_signal(2 * n, 99u + unsigned(n));
            std::vector<std::complex<double>> full(2 * n);
            // Rebuilds the full 2n-point spectrum from the packed form: bins 0 and n are real, and
            // bin 2n - q is the conjugate of bin q, so the inverse is real.
            full[0] = spec[0];
            full[n] = spec[1];
            for (int q = 1; q < n; ++q) {
                full[q] = {spec[2 * q], spec[2 * q + 1]};
                full[2 * n - q] = std::conj(full[q]);
            }
            auto back = reference_fft(full, -1);
            std::vector<double> wantx(2 * n);
            // The unnormalised reference inverse scales by 2n and the kernel's by n, hence the
            // factor 0.5. The spectrum is conjugate-symmetric, so only the real parts are kept.
            for (int j = 0; j < 2 * n; ++j) wantx[j] = back[j].real() * 0.5;
            a = spec;
            k->real_inverse(a.data(), p.plan);
            EXPECT_LE(relative_rms(a, wantx), 2e-6);
        }
    }
}

// Every set against the plain set at every size, in all three transforms:
// the vector sets order their passes differently (fused steps, cache-sized
// chunks), so each size takes its own path through them.
TEST(FftTransforms, KernelSetsAgreeWithThePlainSetAtEverySize) {
    const fft_kernels* plain = fft_kernels_for(fft_kernel_set::plain);
    for (const fft_kernels* k : available_sets()) {
        if (k == plain) continue;
        for (int n = fft_min_points; n <= fft_max_points; n *= 2) {
            SCOPED_TRACE(std::string(k->name) + " n=" + std::to_string(n));
            owned_plan p(n);
            ASSERT_TRUE(p.ok);
            const std::vector<float> x = random_signal(2 * n, 3u + unsigned(n));
            using transform = void (*)(float*, const fft_plan&);
            // Each row pairs a set's transform with the plain one. Both run on copies of the same
            // input and must agree to 5e-7 relative RMS, not bit for bit.
            const transform pairs[3][2] = {{k->complex_forward, plain->complex_forward},
                                           {k->real_forward, plain->real_forward},
                                           {k->real_inverse, plain->real_inverse}};
            for (const auto& pair : pairs) {
                std::vector<float> a = x, b = x;
                pair[0](a.data(), p.plan);
                pair[1](b.data(), p.plan);
                EXPECT_LT(relative_rms(a, b), 5e-7);
            }
        }
    }
}

TEST(FftTransforms, ReferenceMatchesDirectSum) {
    // keeps the double reference honest: direct DFT at a small size
    const int n = 64;
    std::vector<float> x = random_signal(2 * n, 5);
    auto packed = reference_packed(x);
    for (int k = 0; k < n; ++k) {
        // Direct 2n-point sums in double with the reference's +i sign. For k = 0, float 1 holds
        // the Nyquist term, so only the real part is compared.
        double re = 0, im = 0;
        for (int j = 0; j < 2 * n; ++j) {
            re += x[j] * std::cos(pi * j * k / n);
            im += x[j] * std::sin(pi * j * k / n);
        }
        if (k == 0) {
            EXPECT_NEAR(packed[0], re, 1e-9);
        } else {
            EXPECT_NEAR(packed[2 * k], re, 1e-9);
            EXPECT_NEAR(packed[2 * k + 1], im, 1e-9);
        }
    }
    double nyq = 0;
    // The Nyquist bin is the alternating sum of the samples.
    for (int j = 0; j < 2 * n; ++j) nyq += (j & 1) ? -x[j] : x[j];
    EXPECT_NEAR(packed[1], nyq, 1e-9);
}

TEST(FftTransforms, KernelSetsAgreeAndDefaultIsTheActiveSet) {
    const int n = 1024;
    owned_plan p(n);
    std::vector<float> x = random_signal(2 * n, 11);
    std::vector<float> a = x, b = x;
    // fft_real_forward must match the active set bit for bit, while each available set need only
    // come within 1e-6 of that result.
    fft_real_forward(a.data(), p.plan);
    fft_active_kernels().real_forward(b.data(), p.plan);
    EXPECT_EQ(a, b);
    auto sets = available_sets();
    for (const fft_kernels* k : sets) {
        std::vector<float> c = x;
        k->real_forward(c.data(), p.plan);
        std::vector<double> ref(a.begin(), a.end());
        EXPECT_LT(relative_rms(c, ref), 1e-6) << k->name;
    }
}

}  // namespace
