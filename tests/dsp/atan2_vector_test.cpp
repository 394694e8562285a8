/*
 * Checks every atan2 kernel that this processor can run against std::atan2 on float pairs. Each
 * test builds an interleaved buffer of (x, y) pairs, runs every kernel from kernels() through
 * run(), and compares each output angle with the library result. The checks are within 1e-6
 * radians over a dense grid and a fine sweep of the circle, exact for zeros and infinities, NaN
 * for NaN, and bit-identical to the portable kernel across lengths.
 */
#include "dsp/atan2_vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Every kernel this processor can run, by name.
std::vector<std::pair<const char*, atan2_complex_kernel>> kernels() {
    // The vector entry and the scalar kernel are always listed first, so index 1 is the portable
    // kernel, which FormsAgreeBitForBit uses as its reference; avx2 is appended only when
    // atan2_complex_kernel_of returns a non-null kernel.
    std::vector<std::pair<const char*, atan2_complex_kernel>> k{
        {"vector", atan2_complex_vector}, {"portable", atan2_complex_kernel_of(vector_kernel_set::scalar)}};
    if (atan2_complex_kernel avx2 = atan2_complex_kernel_of(vector_kernel_set::avx2)) k.emplace_back("avx2", avx2);
    return k;
}

std::vector<float> run(atan2_complex_kernel kernel, const std::vector<float>& z) {
    // z holds interleaved x, y pairs, so an odd trailing float is ignored. Every output starts as
    // -7.0f, which lies outside [-pi, pi], so a slot the kernel never writes fails the accuracy
    // checks.
    std::vector<float> out(z.size() / 2, -7.0f);
    kernel(z.data(), out.data(), static_cast<int>(out.size()));
    return out;
}

// A dense grid over the plane: magnitudes from denormal to the largest
// float, both signs, zeros and the axes, every ratio in between.
std::vector<float> plane_grid() {
    // Zero, the smallest denormal, a deep denormal, the smallest normal, the largest finite float,
    // 1e38 and 1.
    std::vector<float> mags{0.0f, 1e-45f, 1e-40f, 1.17549435e-38f, 3.4028235e38f, 1e38f, 1.0f};
    // e runs from -40 to 38 in steps of 3, giving 27 exponents times 6 mantissas. At e = 38,
    // products such as 7.77e38 pass the float range and become infinity, and at e = -40 they fall
    // into denormals.
    for (int e = -40; e <= 38; e += 3)
        for (float m : {1.0f, 1.0001f, 1.4142135f, 2.4142136f, 3.3f, 7.77f}) mags.push_back(m * std::pow(10.0f, e));
    for (int i = 1; i < 400; ++i) mags.push_back(i / 100.0f);  // ratios near every octant edge
    std::vector<float> z;
    // 7 + 162 + 399 = 568 magnitudes, squared and times four sign combinations, give 1,290,496
    // pairs, with x pushed before y.
    for (float ay : mags)
        for (float ax : mags)
            for (float sy : {1.0f, -1.0f})
                for (float sx : {1.0f, -1.0f}) {
                    z.push_back(sx * ax);
                    z.push_back(sy * ay);
                }
    return z;
}

TEST(Atan2Vector, WithinAMicroradianOfAtan2fOverThePlane) {
    const std::vector<float> z = plane_grid();
    for (const auto& [name, kernel] : kernels()) {
        const std::vector<float> got = run(kernel, z);
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // want is rounded to float, so the error is measured against atan2f's own result,
            // taken in double.
            const float x = z[2 * i], y = z[2 * i + 1], want = std::atan2(y, x);
            const double err = std::fabs(static_cast<double>(got[i]) - want);
            worst = std::max(worst, err);
            ASSERT_LE(err, 1e-6) << name << " atan2(" << y << ", " << x << ") = " << got[i] << ", atan2f " << want;
            // The sign follows y's sign bit, as atan2f's does (zeros included).
            ASSERT_EQ(std::signbit(got[i]), std::signbit(want)) << name << " y " << y << " x " << x;
        }
        char text[32];
        // Each kernel's worst error goes into the test report as a property, printed to three
        // significant digits.
        std::snprintf(text, sizeof text, "%.3g", worst);
        RecordProperty(std::string(name) + "_worst_error", text);
    }
}

// Fine sweep of the angle on the unit circle and on a huge one: the
// reduction boundaries (tan pi/8) and the quadrant seams.
TEST(Atan2Vector, SweepOfTheCircle) {
    std::vector<float> z;
    for (double r : {1.0, 1e-30, 1e30})
        for (int k = -200000; k <= 200000; ++k) {
            // k steps the angle by pi/200000 from -pi to pi, 400001 points per radius. At k =
            // +-200000, x is -r and y is a tiny value or signed zero carrying the angle's sign, so
            // the results sit at +pi and -pi.
            const double angle = M_PI * k / 200000.0;
            z.push_back(static_cast<float>(r * std::cos(angle)));
            z.push_back(static_cast<float>(r * std::sin(angle)));
        }
    for (const auto& [name, kernel] : kernels()) {
        const std::vector<float> got = run(kernel, z);
        for (size_t i = 0; i < got.size(); ++i) {
            const float want = std::atan2(z[2 * i + 1], z[2 * i]);
            ASSERT_LE(std::fabs(static_cast<double>(got[i]) - want), 1e-6) << name << " at " << i;
        }
    }
}

TEST(Atan2Vector, ZerosInfinitiesAndNanAsAtan2f) {
    // -nan is the quiet NaN with its sign bit flipped; the 10 values in both roles give 100 pairs.
    const float values[] = {0.0f, -0.0f, inf, -inf, nan, -nan, 1.0f, -1.0f, 1e-45f, 3e38f};
    std::vector<float> z;
    for (float y : values)
        for (float x : values) {
            z.push_back(x);
            z.push_back(y);
        }
    for (const auto& [name, kernel] : kernels()) {
        const std::vector<float> got = run(kernel, z);
        for (size_t i = 0; i < got.size(); ++i) {
            const float x = z[2 * i], y = z[2 * i + 1], want = std::atan2(y, x);
            // When atan2f gives NaN, only NaN-ness is required, not a sign or payload.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got[i])) << name << " atan2(" << y << ", " << x << ")";
                continue;
            }
            const bool special = std::isinf(x) || std::isinf(y) || x == 0.0f || y == 0.0f;
            if (special)  // exact: zeros, +-pi/4 multiples, +-pi/2, +-pi to the last bit
                EXPECT_EQ(got[i], want) << name << " atan2(" << y << ", " << x << ")";
            else
                EXPECT_LE(std::fabs(static_cast<double>(got[i]) - want), 1e-6) << name << " atan2(" << y << ", " << x << ")";
            EXPECT_EQ(std::signbit(got[i]), std::signbit(want)) << name << " atan2(" << y << ", " << x << ")";
        }
    }
}

// The forms agree bit for bit, at every length (vector body and tail).
TEST(Atan2Vector, FormsAgreeBitForBit) {
    std::vector<float> z = plane_grid();
    // Truncating to 20011 pairs keeps the first rows of the grid, where y has the smallest
    // magnitudes. The lengths around 8 and 16 each leave a different remainder, and 20011 is odd.
    z.resize(2 * 20011);
    const auto k = kernels();
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 20011}) {
        std::vector<float> part(z.begin(), z.begin() + 2 * n);
        const std::vector<float> portable = run(k[1].second, part);
        for (const auto& [name, kernel] : k) {
            const std::vector<float> got = run(kernel, part);
            for (int i = 0; i < n; ++i) {
                // NaN results are not compared; every other result must carry the portable
                // kernel's exact bits, including the sign of a zero.
                if (std::isnan(portable[i])) continue;
                ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(portable[i]))
                    << name << " n " << n << " i " << i;
            }
        }
    }
}

}  // namespace
