// atan2 in single precision: the ratio min/max of |re|, |im| (in [0, 1]),
// reduced to |t| <= tan(pi/8) with atan(a) = pi/4 + atan((a-1)/(a+1)), a
// short odd polynomial, then the octant's base angle plus or minus that.
// Both forms do the same operations in the same order (this file is built
// without floating-point contraction), so they agree bit for bit.
#include "dsp/atan2_vector.h"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float half_pi = 1.57079632679490f;
constexpr float quarter_pi = 0.785398163397448f;
constexpr float tan_eighth_pi = 0.414213562373095f;
// atan t = t + t z (c1 + z (c2 + z (c3 + z c4))), z = t^2, |t| <= tan(pi/8).
constexpr float c1 = -3.33329491539e-1f;
constexpr float c2 = 1.99777106478e-1f;
constexpr float c3 = -1.38776856032e-1f;
constexpr float c4 = 8.05374449538e-2f;
constexpr float infinity = std::numeric_limits<float>::infinity();

constexpr uint32_t sign_mask = 0x80000000u;

inline float atan2_one(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const bool swap = ay > ax;
    const float mn = swap ? ax : ay, mx = swap ? ay : ax;
    float a = mn / mx;
    if (mx == 0.0f) a = 0.0f;       // both zeros: the angle of the signs
    if (mn == infinity) a = 1.0f;   // both infinite: a diagonal
    const bool reduce = a > tan_eighth_pi;
    const float t = reduce ? (a - 1.0f) / (a + 1.0f) : a;
    const float z = t * t;
    const float p = (((c4 * z + c3) * z + c2) * z + c1) * z * t + t;
    float base = reduce ? quarter_pi : 0.0f;
    if (swap) base = half_pi - base;
    const bool left = std::signbit(x);  // also for -0
    if (left) base = pi - base;
    const bool subtract = swap != left;
    float r = base + std::bit_cast<float>(std::bit_cast<uint32_t>(p) ^ (subtract ? sign_mask : 0u));
    r = std::bit_cast<float>(std::bit_cast<uint32_t>(r) | (std::bit_cast<uint32_t>(y) & sign_mask));  // r >= +0
    if (std::isnan(x) || std::isnan(y)) r = x + y;
    return r;
}

void atan2_complex_portable(const float* z, float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = atan2_one(z[2 * i + 1], z[2 * i]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void atan2_complex_avx2(const float* z, float* dst, int n) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 inf = _mm256_set1_ps(infinity);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v0 = _mm256_loadu_ps(z + 2 * i), v1 = _mm256_loadu_ps(z + 2 * i + 8);
        // Deinterleave: the shuffles leave 64-bit pairs in order 0 2 1 3.
        const __m256 x = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 y = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 ax = _mm256_andnot_ps(sign, x), ay = _mm256_andnot_ps(sign, y);
        const __m256 swap = _mm256_cmp_ps(ay, ax, _CMP_GT_OQ);
        const __m256 mn = _mm256_blendv_ps(ay, ax, swap), mx = _mm256_blendv_ps(ax, ay, swap);
        __m256 a = _mm256_div_ps(mn, mx);
        a = _mm256_blendv_ps(a, zero, _mm256_cmp_ps(mx, zero, _CMP_EQ_OQ));
        a = _mm256_blendv_ps(a, one, _mm256_cmp_ps(mn, inf, _CMP_EQ_OQ));
        const __m256 reduce = _mm256_cmp_ps(a, _mm256_set1_ps(tan_eighth_pi), _CMP_GT_OQ);
        const __m256 t = _mm256_blendv_ps(a, _mm256_div_ps(_mm256_sub_ps(a, one), _mm256_add_ps(a, one)), reduce);
        const __m256 zz = _mm256_mul_ps(t, t);
        __m256 p = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(c4), zz), _mm256_set1_ps(c3));
        p = _mm256_add_ps(_mm256_mul_ps(p, zz), _mm256_set1_ps(c2));
        p = _mm256_add_ps(_mm256_mul_ps(p, zz), _mm256_set1_ps(c1));
        p = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(p, zz), t), t);
        __m256 base = _mm256_and_ps(reduce, _mm256_set1_ps(quarter_pi));
        base = _mm256_blendv_ps(base, _mm256_sub_ps(_mm256_set1_ps(half_pi), base), swap);
        base = _mm256_blendv_ps(base, _mm256_sub_ps(_mm256_set1_ps(pi), base), x);  // by x's sign bit
        const __m256 subtract = _mm256_xor_ps(_mm256_and_ps(swap, sign), _mm256_and_ps(x, sign));
        __m256 r = _mm256_add_ps(base, _mm256_xor_ps(p, subtract));
        r = _mm256_or_ps(r, _mm256_and_ps(y, sign));
        const __m256 nan = _mm256_cmp_ps(x, y, _CMP_UNORD_Q);
        r = _mm256_blendv_ps(r, _mm256_add_ps(x, y), nan);
        _mm256_storeu_ps(dst + i, r);
    }
    atan2_complex_portable(z + 2 * i, dst + i, n - i);
}
#endif

bool have_avx2() {
#if defined(__x86_64__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

}  // namespace

void atan2_complex_vector(const float* z, float* dst, int n) {
#if defined(__x86_64__)
    if (have_avx2()) {
        atan2_complex_avx2(z, dst, n);
        return;
    }
#endif
    atan2_complex_portable(z, dst, n);
}

atan2_complex_kernel atan2_complex_kernel_of(vector_kernel_set set) {
    if (set == vector_kernel_set::scalar) return atan2_complex_portable;
#if defined(__x86_64__)
    if (have_avx2()) return atan2_complex_avx2;
#endif
    return nullptr;
}
