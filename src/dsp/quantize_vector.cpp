/*
 * Turns a line of float levels into colour indexes 0..127, with a portable loop and an AVX2 loop
 * that give the same bytes. quantize_colors picks the AVX2 loop whenever the processor has it.
 * quantize_colors_kernel_of hands out either loop so that the two can be compared. Both loops
 * clamp to -1..128 in double before rounding, and clip again after the conversion.
 */
#include "dsp/quantize_vector.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Adding and taking away 1.5 x 2^52 rounds to nearest, halves to even.
constexpr double round_magic = 6755399441055744.0;

// Reference loop. For example, offset 10, level 9.5 and scale 3 give x = 1.5, which rounds to 2; x
// = 2.5 would round to 2 as well, because halves go to even.
void quantize_portable(const float* line, int n, double offset, double scale, uint8_t* colors) {
    for (int j = 0; j < n; ++j) {
        double x = (offset - (double)line[j]) * scale;
        // The NaN test comes first because every comparison with NaN is false. The clamp keeps the
        // later int conversion in range.
        x = x != x ? 128.0 : x < -1.0 ? -1.0 : x > 128.0 ? 128.0 : x;
        const double r = (x + round_magic) - round_magic;
        const int c = (int)r;
        colors[j] = (uint8_t)(c < 0 ? 0 : c > 127 ? 127 : c);
    }
}

#if defined(__x86_64__)
// The NaN mask is taken before max and min, because for a NaN those return their second operand
// (-1). The blend then puts back the 128 that the portable loop gives.
__attribute__((target("avx2"))) __m128i quantize4(const float* line, __m256d offset, __m256d scale) {
    const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(line));
    __m256d x = _mm256_mul_pd(_mm256_sub_pd(offset, v), scale);
    const __m256d nan = _mm256_cmp_pd(x, x, _CMP_UNORD_Q);
    x = _mm256_min_pd(_mm256_max_pd(x, _mm256_set1_pd(-1.0)), _mm256_set1_pd(128.0));
    x = _mm256_blendv_pd(x, _mm256_set1_pd(128.0), nan);
    const __m256d magic = _mm256_set1_pd(round_magic);
    const __m256d r = _mm256_sub_pd(_mm256_add_pd(x, magic), magic);
    // r is already an integer, so the truncating conversion is exact.
    const __m128i c = _mm256_cvttpd_epi32(r);
    return _mm_min_epi32(_mm_max_epi32(c, _mm_setzero_si128()), _mm_set1_epi32(127));
}

__attribute__((target("avx2"))) void quantize_avx2(const float* line, int n, double offset, double scale,
                                                   uint8_t* colors) {
    const __m256d o = _mm256_set1_pd(offset), s = _mm256_set1_pd(scale);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i lo = quantize4(line + j, o, s), hi = quantize4(line + j + 4, o, s);
        // The values are already 0..127, so the signed 32-to-16 pack and the unsigned 16-to-8 pack
        // saturate nothing. The low 8 bytes are the 8 indexes.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(colors + j), bytes);
    }
    // The remaining fewer than 8 levels go through the portable loop, which gives identical
    // results.
    quantize_portable(line + j, n - j, offset, scale, colors + j);
}
#endif

// The processor is checked once, on the first call; the function-local static is initialised once
// even across threads.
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

void quantize_colors(const float* line, int n, double offset, double scale, uint8_t* colors) {
#if defined(__x86_64__)
    if (have_avx2()) {
        quantize_avx2(line, n, offset, scale, colors);
        return;
    }
#endif
    quantize_portable(line, n, offset, scale, colors);
}

quantize_colors_kernel quantize_colors_kernel_of(vector_kernel_set set) {
    if (set == vector_kernel_set::scalar) return quantize_portable;
#if defined(__x86_64__)
    if (have_avx2()) return quantize_avx2;
#endif
    return nullptr;
}
