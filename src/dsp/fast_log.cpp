// Table-driven base-2 logarithm and the shared logarithm constants.
#include "dsp/fast_log.h"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

// Filled by fastlog_init; zero until then.
log_constant_set log_constants{};
uint8_t fastlog_table[512];

namespace {

// The f bits of each table entry (1.0 + entry/256 as a float), for the
// gathering vector form.
int32_t fastlog_bits[512];

// Four results are computed before any is stored; the remaining n mod 4 values go one at a time.
void log2_vector_portable(float* x, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        float a = fast_log2(x[i]), b = fast_log2(x[i + 1]), c = fast_log2(x[i + 2]), d = fast_log2(x[i + 3]);
        x[i] = a;
        x[i + 1] = b;
        x[i + 2] = c;
        x[i + 3] = d;
    }
    for (; i < n; ++i) x[i] = fast_log2(x[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void log2_vector_avx2(float* x, int n) {
    const __m256i mask = _mm256_set1_epi32(511);
    const __m256i bias = _mm256_set1_epi32(128);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        // Shifting right by 23 and subtracting 128 gives the exponent less one. Bits 14..22 (the
        // top nine mantissa bits) pick the entry whose float 1 + t/256 restores that one: x = 1.0
        // gives -1 + 1 = 0, and x = 2.0 gives 0 + 1 = 1.
        __m256i e = _mm256_sub_epi32(_mm256_srai_epi32(b, 23), bias);
        __m256i idx = _mm256_and_si256(_mm256_srli_epi32(b, 14), mask);
        __m256i f = _mm256_i32gather_epi32(fastlog_bits, idx, 4);
        __m256 r = _mm256_add_ps(_mm256_cvtepi32_ps(e), _mm256_castsi256_ps(f));
        _mm256_storeu_ps(x + i, r);
    }
    for (; i < n; ++i) x[i] = fast_log2(x[i]);
}
#endif

// 0.70710678 rounded up to the next float (0.70710683): the nearest float
// gives 2 y^2 = 0.99999994 at x = 0 and a step of -1/256 across zero;
// this one gives exactly 1, so the curve passes through 0.
constexpr float half_root2 = std::bit_cast<float>(0x3F3504F4u);

// For v >= 0 this is 1 + 2 log2(v + c), which is 0 at v = 0; a negative v mirrors it, since (v -
// c)^2 equals (|v| + c)^2.
inline float signed_log(float v) {
    if (v < 0.0f) {
        const float y = v - half_root2;
        return -fast_log2(2.0f * (y * y));
    }
    const float y = v + half_root2;
    return fast_log2(2.0f * (y * y));
}

void signed_log_portable(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = signed_log(x[i]);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void signed_log_avx2(float* x, int n) {
    const __m256i mask = _mm256_set1_epi32(511);
    const __m256i bias = _mm256_set1_epi32(128);
    const __m256 c = _mm256_set1_ps(half_root2);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        // Lanes with v < 0 take v - c, and the xor sets their result's sign bit; -0 and NaN
        // compare false and take the positive path.
        const __m256 negative = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ);
        const __m256 y = _mm256_blendv_ps(_mm256_add_ps(v, c), _mm256_sub_ps(v, c), negative);
        const __m256i b = _mm256_castps_si256(_mm256_mul_ps(two, _mm256_mul_ps(y, y)));
        const __m256i e = _mm256_sub_epi32(_mm256_srai_epi32(b, 23), bias);
        const __m256i idx = _mm256_and_si256(_mm256_srli_epi32(b, 14), mask);
        const __m256i f = _mm256_i32gather_epi32(fastlog_bits, idx, 4);
        const __m256 r = _mm256_add_ps(_mm256_cvtepi32_ps(e), _mm256_castsi256_ps(f));
        _mm256_storeu_ps(x + i, _mm256_xor_ps(r, _mm256_and_ps(negative, sign)));
    }
    signed_log_portable(x + i, n - i);
}
#endif

// These stay portable until fastlog_init selects the AVX2 forms.
void (*log2_vector_kernel)(float*, int) = log2_vector_portable;
void (*signed_log_kernel)(float*, int) = signed_log_portable;

}  // namespace

void fastlog_init() {
    log_constant_set& c = log_constants;
    c.ln2 = logf(2.0f);
    c.inv_ln2 = 1.0f / c.ln2;
    c.ln10 = logf(10.0f);
    c.inv_ln10 = 1.0f / c.ln10;
    c.log10_2 = c.ln2 * c.inv_ln10;
    c.ten_log10_2 = 10.0f * c.log10_2;
    // From the values above, twenty_over_ln10 = 2 * 10 (ln 2 / ln 10) / ln 2 = 20 / ln 10, and
    // ln10_over_twenty = ln 2 / (20 ln 2 / ln 10) = ln 10 / 20.
    c.twenty_over_ln10 = 2.0f * c.ten_log10_2 * c.inv_ln2;
    c.ln10_over_twenty = c.ln2 / (2.0f * c.ten_log10_2);

    for (uint32_t i = 0; i < 512; ++i) {
        // 16 (1 + i/512): the exponent field of 16.0 with mantissa i << 14.
        uint32_t bits = 0x41800000u | (i << 14);
        float m;
        std::memcpy(&m, &bits, sizeof m);
        // log2 of 16 (1 + i/512), less 4, is scaled by 256 and truncated: i = 0 gives 0, and i =
        // 511 gives 255.6, kept as 255. The clamp keeps every entry within a byte.
        float v = (logf(m) * c.inv_ln2 - 4.0f) * 256.0f;
        int t = static_cast<int>(v);
        fastlog_table[i] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
        // These are the same float bits that fast_log2 builds, so the AVX2 gather yields 1 + t/256
        // directly.
        fastlog_bits[i] = static_cast<int32_t>(0x3F800000u + (static_cast<uint32_t>(fastlog_table[i]) << 15));
    }

#if defined(__x86_64__)
    // The processor is checked once here; before this call, the vector entry points run the
    // portable forms.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    log2_vector_kernel = avx2 ? log2_vector_avx2 : log2_vector_portable;
    signed_log_kernel = avx2 ? signed_log_avx2 : signed_log_portable;
#endif
}

void fast_log2_vector(float* x, int n) { log2_vector_kernel(x, n); }

void fast_signed_log_vector(float* x, int n) { signed_log_kernel(x, n); }
