// Every kernel of every set this processor offers, against plain reference
// loops written from the kernels' definitions: sizes 0..70, odd alignments,
// and guard elements that must stay untouched.
#include "dsp/vector_ops.h"
#include "dsp/vector_ops_sets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Largest element count tried for the float kernels; the loops run n from 0 through this value
// inclusive, so the empty case is always included.
constexpr int max_n = 70;
// Guard words on each side of a float_buffer's data; the offset words sit between the leading
// guard and the data and carry the guard pattern too.
constexpr int guard = 9;
constexpr uint32_t guard_bits = 0x7FA5A5A5u;  // a signalling NaN nobody computes

// Label attached to failures, e.g. describe("vec_blend", 5, 2) gives "vec_blend n=5 offset=2".
std::string describe(const char* what, int n, int offset) {
    return std::string(what) + " n=" + std::to_string(n) + " offset=" + std::to_string(offset);
}

// Floats over a wide range of exponents and both signs, with some exact
// small integers so that sums cancel.
float random_float(std::mt19937& rng) {
    // kind is drawn twice: a first draw of 0 (one time in ten) gives an exact integer in [-40,
    // 40]; otherwise a mantissa in [1, 2) is scaled by 2^e for e in [-30, 30], and a second draw
    // below 5 makes it negative, about half the time.
    std::uniform_int_distribution<int> kind(0, 9), exponent(-30, 30), small(-40, 40);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    if (kind(rng) == 0) return static_cast<float>(small(rng));
    float v = std::ldexp(mantissa(rng), exponent(rng));
    return kind(rng) < 5 ? -v : v;
}

// A float array of `count` values at `offset` floats into its storage, with
// guard words before and after.
struct float_buffer {
    std::vector<float> storage;
    int offset;
    int count;
    // Example: count 5, offset 2 gives 25 words, with data at indices 11..15 and the trailing
    // guard at 16..24.
    float_buffer(int count_, int offset_, std::mt19937& rng) : storage(count_ + offset_ + 2 * guard), offset(offset_), count(count_) {
        // The whole storage takes the guard pattern first, so the offset gap and both ends hold it
        // once the data region is overwritten.
        for (float& v : storage) v = std::bit_cast<float>(guard_bits);
        for (int i = 0; i < count; ++i) data()[i] = random_float(rng);
    }
    float* data() { return storage.data() + guard + offset; }
    // Compares bit patterns because the guard is a NaN, and a NaN never compares equal to itself
    // with ==.
    bool guards_intact() const {
        for (int i = 0; i < guard + offset; ++i)
            if (std::bit_cast<uint32_t>(storage[i]) != guard_bits) return false;
        for (size_t i = guard + offset + count; i < storage.size(); ++i)
            if (std::bit_cast<uint32_t>(storage[i]) != guard_bits) return false;
        return true;
    }
};

// Bit comparison also separates -0 from +0 and lets matching NaNs pass. The ASSERT stops at the
// first bad element, but being inside a void helper it returns only from this function, not from
// the calling test.
void expect_same_bits(const float* got, const float* want, int count, const std::string& where) {
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
            << where << " element " << i << ": " << got[i] << " vs " << want[i];
    }
}

// Every reference computes in double and rounds to float once, through this, so a kernel must give
// the same rounding bit for bit.
float round1(double v) { return static_cast<float>(v); }

// Parameterised by kernel set; SetUp skips every test of a set for which vector_ops_table returns
// null, so ops is non-null in any test body that runs.
class VectorOps : public ::testing::TestWithParam<vector_kernel_set> {
protected:
    void SetUp() override {
        ops = vector_ops_table(GetParam());
        if (!ops) GTEST_SKIP() << "this processor lacks the " << vector_kernel_set_name(GetParam()) << " kernels";
    }
    const vector_op_table* ops = nullptr;
};

// One element-wise float kernel: dst_len / in_len are the per-n lengths of
// the output and of each of the two inputs (2 for complex arrays).
struct float_case {
    const char* name;
    int dst_len;
    int in_len;
    // run adapts each kernel's own argument order to (dst, a, b, n); kernels with fewer inputs
    // ignore a or b, which are still allocated with in_len * n floats.
    std::function<void(const vector_op_table&, float* dst, const float* a, const float* b, int n)> run;
    // reference writes its result over a copy of dst's initial contents, which matters for the
    // kernels that read dst or leave some of it alone.
    std::function<void(float* dst, const float* a, const float* b, int n)> reference;
};

// k_value serves as blend weight and scale factor, c_value as the added offset.
const float k_value = 0.3f;
const float c_value = -1.75f;

std::vector<float_case> float_cases() {
    using T = const vector_op_table&;
    // Note the argument orders the lambdas hide: vec_power and vec_cmul take their output second,
    // vec_cmul3 takes it last, and the scalar-argument kernels take it before the count.
    return {
        {"vec_add_floats", 1, 1, [](T o, float* d, const float* a, const float*, int n) { o.vec_add_floats(d, a, n); },
         [](float* d, const float* a, const float*, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(d[i]) + a[i]); }},
        {"vec_add_floats3", 1, 1, [](T o, float* d, const float* a, const float* b, int n) { o.vec_add_floats3(d, a, b, n); },
         [](float* d, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(a[i]) + b[i]); }},
        {"vec_add2_floats", 1, 1, [](T o, float* d, const float* a, const float* b, int n) { o.vec_add2_floats(d, a, b, n); },
         [](float* d, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(a[i]) + b[i] + d[i]); }},
        {"vec_mul_add_floats", 1, 1, [](T o, float* d, const float* a, const float* b, int n) { o.vec_mul_add_floats(d, a, b, n); },
         [](float* d, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(a[i]) * b[i] + d[i]); }},
        {"vec_blend_product", 1, 1, [](T o, float* d, const float* a, const float* b, int n) { o.vec_blend_product(d, a, b, n, k_value); },
         [](float* d, const float* a, const float* b, int n) {
             // Blends dst toward the product a*b with weight k: d = (1-k)·d + k·a·b.
             for (int i = 0; i < n; ++i) d[i] = round1((1.0 - k_value) * d[i] + double(k_value) * (double(a[i]) * b[i]));
         }},
        {"vec_blend", 1, 1, [](T o, float* d, const float* a, const float*, int n) { o.vec_blend(d, a, n, k_value); },
         [](float* d, const float* a, const float*, int n) {
             for (int i = 0; i < n; ++i) d[i] = round1((1.0 - k_value) * d[i] + double(k_value) * a[i]);
         }},
        {"vec_subtract_floats", 1, 1, [](T o, float* d, const float* a, const float*, int n) { o.vec_subtract_floats(d, a, n); },
         [](float* d, const float* a, const float*, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(d[i]) - a[i]); }},
        {"vec_mul_floats", 1, 1, [](T o, float* d, const float* a, const float*, int n) { o.vec_mul_floats(d, a, n); },
         [](float* d, const float* a, const float*, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(d[i]) * a[i]); }},
        {"vec_mul_floats3", 1, 1, [](T o, float* d, const float* a, const float* b, int n) { o.vec_mul_floats3(d, a, b, n); },
         [](float* d, const float* a, const float* b, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(a[i]) * b[i]); }},
        {"vec_offset_floats", 1, 1, [](T o, float* d, const float*, const float*, int n) { o.vec_offset_floats(d, c_value, n); },
         [](float* d, const float*, const float*, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(c_value) + d[i]); }},
        {"vec_offset_floats3", 1, 1, [](T o, float* d, const float* a, const float*, int n) { o.vec_offset_floats3(d, a, c_value, n); },
         [](float* d, const float* a, const float*, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(c_value) + a[i]); }},
        {"vec_scale_floats", 1, 1, [](T o, float* d, const float*, const float*, int n) { o.vec_scale_floats(d, k_value, n); },
         [](float* d, const float*, const float*, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(k_value) * d[i]); }},
        {"vec_scale_floats3", 1, 1, [](T o, float* d, const float* a, const float*, int n) { o.vec_scale_floats3(d, a, k_value, n); },
         [](float* d, const float* a, const float*, int n) { for (int i = 0; i < n; ++i) d[i] = round1(double(k_value) * a[i]); }},
        {"vec_scale_offset_floats", 1, 1,
         [](T o, float* d, const float* a, const float*, int n) { o.vec_scale_offset_floats(d, a, k_value, c_value, n); },
         [](float* d, const float* a, const float*, int n) {
             for (int i = 0; i < n; ++i) d[i] = round1(double(k_value) * a[i] + double(c_value));
         }},
        {"vec_conjugate", 2, 1, [](T o, float* d, const float*, const float*, int n) { o.vec_conjugate(d, n); },
         [](float* d, const float*, const float*, int n) { for (int i = 0; i < n; ++i) d[2 * i + 1] = -d[2 * i + 1]; }},
        {"vec_window", 1, 1, [](T o, float* d, const float* a, const float* b, int n) { o.vec_window(d, a, b, n); },
         [](float* d, const float* src, const float* w, int n) {
             // The window has n/2 used entries, each weighting an element and its mirror. For odd
             // n the middle element is never written: with n = 5, j = 0 and 1 write indices 0, 4,
             // 1 and 3, and index 2 keeps its old value.
             for (int j = 0; j < n / 2; ++j) {
                 d[j] = round1(double(w[j]) * src[j]);
                 d[n - 1 - j] = round1(double(w[j]) * src[n - 1 - j]);
             }
         }},
        {"vec_power", 1, 2, [](T o, float* d, const float* a, const float*, int n) { o.vec_power(a, d, n); },
         [](float* d, const float* z, const float*, int n) {
             // Reads n complex pairs from z (in_len 2) and writes n real squared magnitudes.
             for (int i = 0; i < n; ++i) d[i] = round1(double(z[2 * i]) * z[2 * i] + double(z[2 * i + 1]) * z[2 * i + 1]);
         }},
        {"vec_power_inplace", 2, 1, [](T o, float* d, const float*, const float*, int n) { o.vec_power_inplace(d, n); },
         [](float* d, const float*, const float*, int n) {
             for (int i = 0; i < n; ++i) {
                 // The squared magnitude goes into the real slot and the imaginary slot is
                 // cleared, so the array stays complex.
                 d[2 * i] = round1(double(d[2 * i]) * d[2 * i] + double(d[2 * i + 1]) * d[2 * i + 1]);
                 d[2 * i + 1] = 0.0f;
             }
         }},
        {"vec_cmul", 2, 2, [](T o, float* d, const float* a, const float*, int n) { o.vec_cmul(a, d, n); },
         [](float* q, const float* p, const float*, int n) {
             // Full complex product p·q, written back over the second argument.
             for (int i = 0; i < n; ++i) {
                 double pr = p[2 * i], pi = p[2 * i + 1], qr = q[2 * i], qi = q[2 * i + 1];
                 q[2 * i] = round1(pr * qr - pi * qi);
                 q[2 * i + 1] = round1(pr * qi + pi * qr);
             }
         }},
        {"vec_cmul3", 2, 2, [](T o, float* d, const float* a, const float* b, int n) { o.vec_cmul3(a, b, n, d); },
         [](float* d, const float* p, const float* q, int n) {
             for (int i = 0; i < n; ++i) {
                 double pr = p[2 * i], pi = p[2 * i + 1], qr = q[2 * i], qi = q[2 * i + 1];
                 d[2 * i] = round1(pr * qr - pi * qi);
                 d[2 * i + 1] = round1(pr * qi + pi * qr);
             }
         }},
        {"vec_cmul_conj", 2, 2, [](T o, float* d, const float* a, const float*, int n) { o.vec_cmul_conj(a, d, n); },
         [](float* q, const float* p, const float*, int n) {
             // Product of p with the conjugate of q: (pr + i·pi)(qr - i·qi) gives real part pr·qr
             // + pi·qi and imaginary part pi·qr - pr·qi, stored in q.
             for (int i = 0; i < n; ++i) {
                 double pr = p[2 * i], pi = p[2 * i + 1], qr = q[2 * i], qi = q[2 * i + 1];
                 q[2 * i] = round1(pr * qr + pi * qi);
                 q[2 * i + 1] = round1(pi * qr - pr * qi);
             }
         }},
    };
}

// One generator serves every case, so the data differs across cases and sizes but repeats from run
// to run.
TEST_P(VectorOps, ElementwiseFloatKernelsMatchReferenceForAllSizesAndAlignments) {
    std::mt19937 rng(20261212);
    for (const float_case& c : float_cases()) {
        for (int n = 0; n <= max_n; ++n) {
            for (int offset = 0; offset < 4; ++offset) {
                const std::string where = describe(c.name, n, offset);
                // a and b sit at (offset+1)%4 and (offset+3)%4, so the three arrays never share an
                // alignment: offset 0 puts dst at 0, a at 1 and b at 3.
                float_buffer a(c.in_len * n, (offset + 1) % 4, rng), b(c.in_len * n, (offset + 3) % 4, rng);
                float_buffer dst(c.dst_len * n, offset, rng);
                // want is copied from dst before either runs, because several kernels accumulate
                // into dst and the odd-n window leaves its middle element as it was.
                std::vector<float> want(dst.data(), dst.data() + dst.count);
                c.reference(want.data(), a.data(), b.data(), n);
                // The reference has already read a and b, so the kernel's result is checked
                // against inputs it could not have changed.
                c.run(*ops, dst.data(), a.data(), b.data(), n);
                expect_same_bits(dst.data(), want.data(), dst.count, where);
                ASSERT_TRUE(dst.guards_intact()) << where;
            }
        }
    }
}

TEST_P(VectorOps, ElementwiseKernelsWorkInPlace) {
    std::mt19937 rng(5);
    for (int n : {0, 7, 8, 33, 64}) {
        float_buffer x(n, 1, rng), w(n, 0, rng);
        // Products here are formed directly in float; the middle element for odd n keeps its
        // original value in want.
        std::vector<float> want(x.data(), x.data() + n);
        for (int j = 0; j < n / 2; ++j) {
            want[j] = x.data()[j] * w.data()[j];
            want[n - 1 - j] = x.data()[n - 1 - j] * w.data()[j];
        }
        // x is both destination and source, so each pair of mirrored outputs must be computed from
        // inputs not yet overwritten.
        ops->vec_window(x.data(), x.data(), w.data(), n);
        expect_same_bits(x.data(), want.data(), n, describe("vec_window in place", n, 1));
    }
}

// Cases where rounding each operation to float would lose the answer.
TEST_P(VectorOps, IntermediatesAreNotRoundedToFloat) {
    // tiny = 2^-24 is half an ulp of 1.0f and eps = 2^-12.
    const float tiny = std::ldexp(1.0f, -24), eps = std::ldexp(1.0f, -12);
    for (int n : {1, 8, 13, 64}) {
        std::vector<float> a(n, 1.0f), b(n, tiny), d(n, tiny);
        // In float, 1 + 2^-24 is a tie that rounds to even, giving 1, and adding 2^-24 again gives
        // 1 once more; the exact sum 1 + 2^-23 is representable, so only one final rounding yields
        // it.
        ops->vec_add2_floats(d.data(), a.data(), b.data(), n);
        for (float v : d) ASSERT_EQ(v, 1.0f + 2 * tiny) << "vec_add2_floats n=" << n;

        std::vector<float> p(n, 1.0f + eps), q(n, 1.0f + eps), m(n, -1.0f);
        // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds in float to 1 + 2^-11 (a tie to even), and
        // subtracting 1 leaves 2^-11; fused, the exact 2^-11 + 2^-24 survives and is
        // representable.
        ops->vec_mul_add_floats(m.data(), p.data(), q.data(), n);
        for (float v : m) ASSERT_EQ(v, std::ldexp(1.0f, -11) + tiny) << "vec_mul_add_floats n=" << n;

        // |(1+e, e)|^2 = 1 + 2e + 2e^2 is a float; squaring 1 + e in float
        // drops the e^2, and the sum then rounds to 1 + 2e.
        const float exact = 1.0f + 2 * eps + 2 * eps * eps;
        std::vector<float> z(2 * n), conj(2 * n);
        for (int i = 0; i < n; ++i) {
            z[2 * i] = 1.0f + eps, z[2 * i + 1] = eps;
            conj[2 * i] = 1.0f + eps, conj[2 * i + 1] = -eps;
        }
        // d is reused as the output; each pair (1+e, e) must give exactly 1 + 2e + 2e^2.
        ops->vec_power(z.data(), d.data(), n);
        for (float v : d) ASSERT_EQ(v, exact) << "vec_power n=" << n;
        // z times conj(z) has real part |z|^2, landing in conj's real slots. This runs before
        // vec_power_inplace, which overwrites z.
        ops->vec_cmul(z.data(), conj.data(), n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(conj[2 * i], exact) << "vec_cmul n=" << n;
        ops->vec_power_inplace(z.data(), n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(z[2 * i], exact) << "vec_power_inplace n=" << n;
    }
    // A float running sum would stay at 2^24 here; the partial sums do not.
    std::vector<float> x(64, 1.0f);
    // 2^24 + 1 rounds back to 2^24 in float, since it is a tie between neighbours 2 apart, so 63
    // ones would vanish one by one.
    x[0] = 16777216.0f;
    EXPECT_EQ(ops->vec_sum_floats(x.data(), 64), 16777216.0 + 63);
    std::vector<float> y(64, 1.0f);
    // Multiplying by ones keeps every term exact, so the dot product must reach the same 2^24 +
    // 63.
    EXPECT_EQ(ops->vec_dot(x.data(), y.data(), 64), 16777216.0 + 63);
}

// Reference sums: element Parts j + m into partial sum m; with sixteen (the
// float sum's), partial sums k, k+4, k+8, k+12 paired into four first; then
// sum2 + (sum1 + sum0) + sum3.
template <int Parts = 4, class Term>
double reference_sum(int n, Term term) {
    // Example n = 6, Parts = 4: s0 = t0 + t4, s1 = t1 + t5, s2 = t2, s3 = t3, and the result is s2
    // + (s1 + s0) + s3. With n = 0 every partial sum is 0, so the result is 0.
    double s[Parts] = {};
    for (int i = 0; i < n; ++i) s[i % Parts] += term(i);
    double q[4] = {s[0], s[1], s[2], s[3]};
    if constexpr (Parts == 16)
        for (int k = 0; k < 4; ++k) q[k] = (s[k] + s[k + 4]) + (s[k + 8] + s[k + 12]);
    return q[2] + (q[1] + q[0]) + q[3];
}

// Exact double equality holds only if each kernel adds in the same grouping as reference_sum,
// since double addition is not associative.
TEST_P(VectorOps, SumsAndDotProductsKeepTheirSummationOrder) {
    std::mt19937 rng(77);
    for (int n = 0; n <= max_n; ++n) {
        for (int offset = 0; offset < 4; ++offset) {
            // x gets 2n floats and y sits at 3 - offset, so the two inputs never share alignment.
            float_buffer x(2 * n, offset, rng), y(n, 3 - offset, rng);
            const float* xp = x.data();
            const float* yp = y.data();
            std::vector<double> dv(n + offset);
            // Scaling by 1.000000123 gives the doubles more significant bits than a float holds,
            // so double sums really round.
            for (int i = 0; i < n; ++i) dv[offset + i] = double(xp[i]) * 1.000000123 + double(yp[i]);
            const std::string where = describe("sums", n, offset);
            EXPECT_EQ(ops->vec_sum_floats(xp, n), reference_sum<16>(n, [&](int i) { return double(xp[i]); })) << where;
            // The alternative float sum must follow the same sixteen-way order as vec_sum_floats.
            EXPECT_EQ(ops->vec_sum_floats_alt(xp, n), reference_sum<16>(n, [&](int i) { return double(xp[i]); })) << where;
            EXPECT_EQ(ops->vec_sum_doubles(dv.data() + offset, n), reference_sum(n, [&](int i) { return dv[offset + i]; }))
                << where;
            EXPECT_EQ(ops->vec_dot(xp, yp, n), reference_sum(n, [&](int i) { return double(xp[i]) * yp[i]; })) << where;
            // Only 2n - 1 elements of x are used: put the array's end right there.
            float_buffer xs(n ? 2 * n - 1 : 0, offset, rng);
            // n = 0 gives a zero-length buffer rather than a negative count; a kernel reading past
            // element 2n - 2 would pull in a guard NaN and fail the comparison.
            const float* sp = xs.data();
            EXPECT_EQ(ops->vec_dot_stride2(sp, yp, n), reference_sum(n, [&](int i) { return double(sp[2 * i]) * yp[i]; }))
                << where;
        }
    }
    // With a zero count the pointers may be null; the result must be 0.0.
    EXPECT_EQ(ops->vec_sum_floats(nullptr, 0), 0.0);
    EXPECT_EQ(ops->vec_dot(nullptr, nullptr, 0), 0.0);
}

TEST_P(VectorOps, WindowIqMatchesReference) {
    std::mt19937 rng(9);
    for (int n = 0; n <= max_n; ++n) {
        // w has (n+1)/2 entries, but only the first n/2 are used; dst's offset cycles through n %
        // 4.
        float_buffer x(n, 1, rng), y(n, 2, rng), w((n + 1) / 2, 3, rng), dst(2 * n, n % 4, rng);
        std::vector<float> want(dst.data(), dst.data() + 2 * n);
        // x and y interleave into (x, y) pairs, each scaled by the mirrored weight. For odd n the
        // middle pair is untouched: with n = 3, j = 0 writes pairs 0 and 2, and pair 1 keeps its
        // old contents.
        for (int j = 0; j < n / 2; ++j) {
            const int e = n - 1 - j;
            want[2 * j] = round1(double(w.data()[j]) * x.data()[j]);
            want[2 * j + 1] = round1(double(w.data()[j]) * y.data()[j]);
            want[2 * e] = round1(double(w.data()[j]) * x.data()[e]);
            want[2 * e + 1] = round1(double(w.data()[j]) * y.data()[e]);
        }
        ops->vec_window_iq(dst.data(), x.data(), y.data(), w.data(), n);
        expect_same_bits(dst.data(), want.data(), 2 * n, describe("vec_window_iq", n, n % 4));
        ASSERT_TRUE(dst.guards_intact()) << n;
    }
}

TEST_P(VectorOps, ConversionsAreExact) {
    std::vector<int16_t> s(max_n + 3);
    // The cast keeps the low 16 bits, spreading values across the whole short range; the first
    // three are then forced to -1 and the two extremes.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 2039 - 32768);
    s[0] = -1;
    s[1] = 32767;
    s[2] = -32768;
    for (int n = 0; n <= max_n; ++n) {
        for (int offset = 0; offset < 3; ++offset) {
            // One slot past n is preset to -5 to catch a write beyond the count.
            std::vector<float> got(n + 1, -5.0f), got_u(n + 1, -5.0f);
            ops->vec_short_to_float(s.data() + offset, got.data(), n);
            // The same bits read as unsigned: -1 must convert to 65535 and -32768 to 32768.
            ops->vec_ushort_to_float(reinterpret_cast<const uint16_t*>(s.data() + offset), got_u.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(got[i], float(s[offset + i]));
                ASSERT_EQ(got_u[i], float(static_cast<uint16_t>(s[offset + i])));
            }
            ASSERT_EQ(got[n], -5.0f);
            ASSERT_EQ(got_u[n], -5.0f);
        }
    }
    // Twenty all-ones shorts: 65535 unsigned, -1 signed, checked at the last element.
    std::vector<uint16_t> ff(20, 0xFFFF);
    std::vector<float> out(20);
    ops->vec_ushort_to_float(ff.data(), out.data(), 20);
    EXPECT_EQ(out[19], 65535.0f);
    ops->vec_short_to_float(reinterpret_cast<const int16_t*>(ff.data()), out.data(), 20);
    EXPECT_EQ(out[19], -1.0f);
}

// Counts around every step width and element-by-element limit, plus sizes
// large enough for the cache-bypassing path.
std::vector<int> byte_counts() {
    std::vector<int> counts;
    for (int n = 0; n <= 140; ++n) counts.push_back(n);
    // The largest count, 4099, plus an offset of up to 3 and a sentinel byte, fits the 5000-byte
    // buffers that both callers allocate.
    for (int n : {255, 256, 257, 1023, 4099}) counts.push_back(n);
    return counts;
}

void check_copies(const vector_op_table* ops) {
    std::vector<uint8_t> src(5000 + 8), dst(5000 + 16);
    // Byte i takes the low byte of i*131 + 7, so a copy taken from the wrong offset shows up as a
    // mismatch.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + 7);
    for (int n : byte_counts()) {
        for (int so = 0; so < 4; ++so) {
            for (int d_off = 0; d_off < 4; ++d_off) {
                std::fill(dst.begin(), dst.end(), 0xEE);
                // Source comes first here; the checks cover the bytes before dst, the copied
                // range, and the single byte after it.
                ops->vec_copy_bytes(src.data() + so, dst.data() + d_off, n);
                for (int i = 0; i < d_off; ++i) ASSERT_EQ(dst[i], 0xEE);
                ASSERT_EQ(0, std::memcmp(dst.data() + d_off, src.data() + so, n)) << n << " " << so << " " << d_off;
                ASSERT_EQ(dst[d_off + n], 0xEE) << "bytes n=" << n;

                // Shorts and words at even (and, for shorts, odd-short) offsets.
                std::fill(dst.begin(), dst.end(), 0xEE);
                int ns = n / 2;
                // The low bit of each offset chooses a byte shift of 0 or 2 for shorts and 0 or 4
                // for words. For example, so = 3 and d_off = 2 copy bytes from src+3 to dst+2,
                // shorts from src+2 to dst+0, and words from src+4 to dst+0.
                ops->vec_copy_shorts(reinterpret_cast<const int16_t*>(src.data() + 2 * (so & 1)),
                                     reinterpret_cast<int16_t*>(dst.data() + 2 * (d_off & 1)), ns);
                ASSERT_EQ(0, std::memcmp(dst.data() + 2 * (d_off & 1), src.data() + 2 * (so & 1), 2 * ns));
                ASSERT_EQ(dst[2 * (d_off & 1) + 2 * ns], 0xEE) << "shorts n=" << ns;

                std::fill(dst.begin(), dst.end(), 0xEE);
                int nw = n / 4;
                ops->vec_copy_floats(reinterpret_cast<const float*>(src.data() + 4 * (so & 1)),
                                     reinterpret_cast<float*>(dst.data() + 4 * (d_off & 1)), nw);
                ASSERT_EQ(0, std::memcmp(dst.data() + 4 * (d_off & 1), src.data() + 4 * (so & 1), 4 * nw));
                ASSERT_EQ(dst[4 * (d_off & 1) + 4 * nw], 0xEE) << "words n=" << nw;
            }
        }
    }
}

TEST_P(VectorOps, CopiesAreExactForEveryAlignmentAndCount) {
    check_copies(ops);
    // The AVX2 copies have a second path for processors without fast string moves.
    vector_ops_avx2_use_string_moves(false);
    check_copies(ops);
    vector_ops_avx2_use_string_moves(true);
}

// A byte range starting on a 64-byte boundary, so that offset 0 takes the
// kernels' aligned paths.
struct aligned_bytes {
    std::vector<uint8_t> storage;
    uint8_t* base;
    // Allocating 64 extra bytes and skipping (64 - addr % 64) % 64 of them leaves count bytes
    // starting on a boundary: an address ending at 10 mod 64 skips 54, and an aligned one skips 0
    // rather than 64.
    explicit aligned_bytes(size_t count) : storage(count + 64) {
        const auto at = reinterpret_cast<uintptr_t>(storage.data());
        base = storage.data() + ((64 - at % 64) % 64);
    }
};

TEST_P(VectorOps, FillsAndZeroesUseOnlyTheLowBits) {
    aligned_bytes buffer(5000 + 16);
    std::span<uint8_t> dst(buffer.base, 5000 + 16);
    for (int n : byte_counts()) {
        for (int off = 0; off < 4; ++off) {
            std::fill(dst.begin(), dst.end(), 0xEE);
            // The fill value is 0x123456F8; only its low byte, 0xF8, may be written.
            ops->vec_fill_bytes(0x12345678 | 0x80, dst.data() + off, n);
            for (int i = 0; i < n; ++i) ASSERT_EQ(dst[off + i], 0xF8) << n;
            ASSERT_EQ(dst[off + n], 0xEE);
            // With off = 0 there is no byte before the range to check, so the comparison is
            // trivially true.
            ASSERT_EQ(off ? dst[off - 1] : 0xEE, 0xEE);

            auto* shorts = reinterpret_cast<int16_t*>(dst.data() + 2 * (off & 1));
            const int ns = n / 2;
            std::fill(dst.begin(), dst.end(), 0xEE);
            // Only the low 16 bits, 0x8001, may be stored; shorts start 0 or 2 bytes past the
            // aligned base.
            ops->vec_fill_shorts(0x7ABC8001, shorts, ns);
            for (int i = 0; i < ns; ++i) ASSERT_EQ(static_cast<uint16_t>(shorts[i]), 0x8001) << ns;
            ASSERT_EQ(static_cast<uint16_t>(shorts[ns]), 0xEEEE);
            ops->vec_zero_shorts(shorts, ns);
            for (int i = 0; i < ns; ++i) ASSERT_EQ(shorts[i], 0);
            ASSERT_EQ(static_cast<uint16_t>(shorts[ns]), 0xEEEE);

            auto* words = reinterpret_cast<float*>(dst.data() + 4 * (off & 1));
            const int nw = n / 4;
            const float neg_zero = -0.0f;
            std::fill(dst.begin(), dst.end(), 0xEE);
            // Comparing bits here, not floats, is what detects the sign of zero, since -0.0f ==
            // 0.0f.
            ops->vec_fill_floats(neg_zero, words, nw);
            for (int i = 0; i < nw; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(words[i]), 0x80000000u);
            ASSERT_EQ(std::bit_cast<uint32_t>(words[nw]), 0xEEEEEEEEu);
            // Fill ints, zero floats and zero ints run over the same words; the trailing sentinel
            // is checked last, after all three.
            ops->vec_fill_ints(-123456789, reinterpret_cast<int32_t*>(words), nw);
            for (int i = 0; i < nw; ++i) ASSERT_EQ(reinterpret_cast<int32_t*>(words)[i], -123456789);
            ops->vec_zero_floats(words, nw);
            for (int i = 0; i < nw; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(words[i]), 0u);
            ops->vec_zero_ints(reinterpret_cast<int32_t*>(words), nw);
            ASSERT_EQ(std::bit_cast<uint32_t>(words[nw]), 0xEEEEEEEEu);
            ops->vec_zero_bytes(dst.data() + off, n);
            for (int i = 0; i < n; ++i) ASSERT_EQ(dst[off + i], 0);
        }
    }
}

TEST_P(VectorOps, LargeCopiesAndFillsBypassingTheCache) {
    // 5·2^20 / 4 + 13 = 1310733 ints, just over 5 MiB.
    const int n = (5 << 20) / 4 + 13;  // above the cache-bypass threshold
    std::vector<int32_t> src(n + 1), dst(n + 2, 7);
    // The unsigned product wraps before conversion, giving varied bit patterns.
    for (int i = 0; i < n + 1; ++i) src[i] = i * 2654435761u;
    for (bool string_moves : {true, false}) {
        vector_ops_avx2_use_string_moves(string_moves);
        std::fill(dst.begin(), dst.end(), 7);
        // Copying from index 1 to index 1 leaves dst[0] and dst[n + 1] as sentinels, for both the
        // string-move path and the other path.
        ops->vec_copy_ints(src.data() + 1, dst.data() + 1, n);
        EXPECT_EQ(dst[0], 7);
        EXPECT_EQ(dst[n + 1], 7);
        EXPECT_EQ(0, std::memcmp(dst.data() + 1, src.data() + 1, sizeof(int32_t) * n));
    }
    vector_ops_avx2_use_string_moves(true);
    // Shorts 1 through 2n cover the low half of dst[0] up to the low half of dst[n].
    ops->vec_fill_shorts(0x1234, reinterpret_cast<int16_t*>(dst.data()) + 1, 2 * n);
    const auto* shorts = reinterpret_cast<const int16_t*>(dst.data());
    EXPECT_EQ(shorts[0], 7);
    for (int i = 1; i <= 2 * n; ++i) ASSERT_EQ(shorts[i], 0x1234) << i;
    // Assuming the little-endian layout the test relies on, the int 7 reads as short 7 followed by
    // short 0.
    EXPECT_EQ(shorts[2 * n + 2], 7);  // dst[n + 1], untouched
    EXPECT_EQ(shorts[2 * n + 3], 0);
}

TEST_P(VectorOps, AddIntsWrapsAndRunsInElementOrderOverOverlaps) {
    // Two's complement wrap: INT_MAX + 1 gives INT_MIN, -1 + INT_MIN gives INT_MAX, and 5 + -5
    // gives 0.
    std::vector<int32_t> d{std::numeric_limits<int32_t>::max(), -1, 5};
    std::vector<int32_t> s{1, std::numeric_limits<int32_t>::min(), -5};
    ops->vec_add_ints(d.data(), s.data(), 3);
    EXPECT_EQ(d[0], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(d[1], std::numeric_limits<int32_t>::max());
    EXPECT_EQ(d[2], 0);

    // The source lies `gap` words behind the destination.
    for (int gap = 1; gap <= 40; ++gap) {
        for (int n : {0, 1, 7, 8, 9, 31, 64}) {
            std::vector<int32_t> w(gap + n), want;
            for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<int32_t>(i * 0x9E3779B9u);
            want = w;
            // The reference updates in index order, so when gap < n an element reads a source
            // already updated; with gap = 1 this becomes a running prefix sum. The kernel must
            // reproduce that sequential result exactly.
            for (int i = 0; i < n; ++i)
                want[gap + i] = static_cast<int32_t>(static_cast<uint32_t>(want[gap + i]) + static_cast<uint32_t>(want[i]));
            ops->vec_add_ints(w.data() + gap, w.data(), n);
            ASSERT_EQ(w, want) << "gap " << gap << " n " << n;
        }
    }
}

TEST_P(VectorOps, EdgeValues) {
    // Blend with k = 1 copies, with k = 0 leaves dst alone.
    std::vector<float> d{1.5f, -2.25f, 3e-30f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f};
    std::vector<float> s{4.0f, 5.0f, -6.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    auto kept = d;
    // With k = 0 the result must equal dst bit for bit, including the tiny 3e-30.
    ops->vec_blend(d.data(), s.data(), 9, 0.0f);
    EXPECT_EQ(d, kept);
    ops->vec_blend(d.data(), s.data(), 9, 1.0f);
    EXPECT_EQ(d, s);

    // p * conj(p) = (|p|^2, 0), with p passed as both arguments.
    std::vector<float> p{3.0f, 4.0f, -1.0f, 2.0f, 0.5f, -0.5f, 6.0f, 0.0f, 1.0f, 1.0f};
    // Both arguments alias: (3,4) gives 25, (-1,2) gives 5 and (0.5,-0.5) gives 0.5, each with an
    // imaginary part of exactly 0.
    ops->vec_cmul_conj(p.data(), p.data(), 5);
    const float want[] = {25.0f, 0.0f, 5.0f, 0.0f, 0.5f, 0.0f, 36.0f, 0.0f, 2.0f, 0.0f};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], want[i]) << i;

    // A window of ones copies.
    std::vector<float> src(32), w(16, 1.0f), out(32);
    for (int i = 0; i < 32; ++i) src[i] = i * 0.37f - 3.0f;
    // n = 32 uses the 16 weights, each applied to an element and its mirror.
    ops->vec_window(out.data(), src.data(), w.data(), 32);
    EXPECT_EQ(out, src);
}

// add_shifted from its definition, with the clamping of k.
void reference_add_shifted(const float* p, const float* q, float* r, float* s, int k, int b, int flag) {
    // When k exceeds b the shift is clamped to b and m becomes 0. Either branch writes exactly b +
    // 1 entries of s: k zeros + 1 + m, or m + 1 + k.
    int m = b - k;
    if (m < 0) {
        m = 0;
        k = b;
    }
    // Unlike the other references, these sums are computed in float.
    for (int i = 0; i <= b; ++i) r[i] = p[i] + q[i];
    if (flag) {
        for (int i = 0; i < k; ++i) s[i] = 0;
        s[k] = q[0];
        for (int i = 0; i < m; ++i) s[k + 1 + i] = p[i] + q[i + 1];
    } else {
        for (int i = 0; i < m; ++i) s[i] = p[k + i] + q[k + i + 1];
        s[m] = p[b];
        for (int i = 0; i < k; ++i) s[m + 1 + i] = 0;
    }
}

TEST_P(VectorOps, AddShiftedAlignsTheShiftedSumAndClampsTheBorder) {
    std::mt19937 rng(3);
    struct shift_case { int k, b; };
    // The cases cover no shift, a shift equal to b, and shifts past b, including k = 100 with b =
    // 3.
    const shift_case cases[] = {{0, 0}, {0, 5}, {1, 5}, {3, 20}, {5, 5}, {9, 5}, {0, 40}, {17, 40}, {100, 3}};
    for (const auto& c : cases) {
        for (int flag : {0, 1}) {
            float_buffer p(c.b + 1, 1, rng), q(c.b + 1, 2, rng), r(c.b + 1, 0, rng), s(c.b + 1, 3, rng);
            std::vector<float> want_r(c.b + 1), want_s(c.b + 1);
            reference_add_shifted(p.data(), q.data(), want_r.data(), want_s.data(), c.k, c.b, flag);
            ops->vec_add_shifted(p.data(), q.data(), r.data(), s.data(), c.k, c.b, flag);
            const std::string where = "k=" + std::to_string(c.k) + " b=" + std::to_string(c.b) + " flag=" + std::to_string(flag);
            expect_same_bits(r.data(), want_r.data(), c.b + 1, where);
            expect_same_bits(s.data(), want_s.data(), c.b + 1, where);
            EXPECT_TRUE(r.guards_intact() && s.guards_intact()) << where;
        }
    }
    // k beyond b: all border, and the seam value.
    float p[4] = {1, 2, 3, 4}, q[4] = {10, 20, 30, 40}, r[4], s[4];
    ops->vec_add_shifted(p, q, r, s, 9, 3, 0);
    // k = 9 clamps to 3 and m to 0: with flag 0, s[0] = p[3] = 4 and the rest is border; with flag
    // 1, s[3] = q[0] = 10.
    EXPECT_EQ(s[0], 4.0f);
    EXPECT_EQ(s[1] + s[2] + s[3], 0.0f);
    ops->vec_add_shifted(p, q, r, s, 9, 3, 1);
    EXPECT_EQ(s[3], 10.0f);
    EXPECT_EQ(s[0] + s[1] + s[2], 0.0f);
}

TEST_P(VectorOps, ZeroCountsWriteNothing) {
    float f[4] = {1, 2, 3, 4};
    int32_t w[4] = {1, 2, 3, 4};
    ops->vec_zero_floats(f, 0);
    ops->vec_fill_floats(9.0f, f, 0);
    ops->vec_scale_floats(f, 2.0f, 0);
    ops->vec_cmul(f, f, 0);
    ops->vec_power_inplace(f, 0);
    ops->vec_window(f, f, f, 0);
    ops->vec_add_ints(w, w, 0);
    // Source w + 1, destination w: any copied element would change w[0].
    ops->vec_copy_ints(w + 1, w, 0);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(w[0], 1);
}

// Every TEST_P runs once per set, named by vector_kernel_set_name; a set the processor lacks is
// skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(KernelSets, VectorOps, ::testing::Values(vector_kernel_set::scalar, vector_kernel_set::avx2),
                         [](const auto& info) { return std::string(vector_kernel_set_name(info.param)); });

TEST(VectorOpsInit, FillsEverySlotWithTheChosenSet) {
    vector_ops_init();
    // Reads the global table as 43 pointer-sized slots, none of which may be null after
    // vector_ops_init.
    const auto* slots = reinterpret_cast<const void* const*>(&vector_ops);
    for (int i = 0; i < 43; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // The installed table must match the active set's table byte for byte, and its two float sums
    // must share one pointer.
    EXPECT_EQ(std::memcmp(&vector_ops, vector_ops_table(vector_ops_active_set()), sizeof vector_ops), 0);
    EXPECT_EQ(vector_ops.vec_sum_floats, vector_ops.vec_sum_floats_alt);
    // Whenever the AVX2 table is available, init must have chosen it.
    if (vector_ops_table(vector_kernel_set::avx2)) {
        EXPECT_EQ(vector_ops_active_set(), vector_kernel_set::avx2);
    }
}

}  // namespace
