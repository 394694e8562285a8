/*
 * Computes analysis window shapes into a caller's buffer, keeping no state between calls. Types
 * 0..5 evaluate a closed formula in the sample index at every sample. Types 6..10 compute half the
 * window from a normalised distance to the edge, mirror it, and read beta. bessel_i0 serves only
 * type 6, where I0(beta) is computed once as the divisor that makes the centre value 1.
 */
#include "dsp/window_shapes.h"

#include <cmath>

namespace {
constexpr float pi_f = 3.14159265358979323846f;
}

// The function is even, since ax picks the branch and the small branch squares x; I0(0) is exactly
// 1. The large branch grows like exp(ax), and beta held to at most 40 keeps that finite in float.
float bessel_i0(float x) {
    const float ax = std::fabs(x);
    if (ax < 3.75f) {
        float t = x / 3.75f;
        t *= t;
        return 1.0f +
               t * (3.5156229f +
                    t * (3.0899424f +
                         t * (1.2067492f + t * (0.2659732f + t * (0.0360768f + t * 0.0045813f)))));
    }
    const float r = 3.75f / ax;
    return (std::exp(ax) / std::sqrt(ax)) *
           (0.39894228f +
            r * (0.01328592f +
                 r * (0.00225319f +
                      r * (-0.00157565f +
                           r * (0.00916281f +
                                r * (-0.02057706f +
                                     r * (0.02635537f + r * (-0.01647633f + r * 0.00392377f))))))));
}

int window_function(float* buffer, int length, int type, float beta) {
    // Nothing is written on rejection, so the caller's buffer keeps its old contents.
    if (!buffer || length < 1 || type < 0 || type >= window_type_count) return 0;
    // beta outside 0..40 (or NaN) would overflow I0 or grow Poisson past 1
    if (!(beta >= 0.0f)) beta = 0.0f;
    if (beta > window_beta_max) beta = window_beta_max;
    const int L = length;
    const int n = L / 2;
    if (type <= 5) {
        // A window of one sample is that sample unchanged (the formulas
        // below divide by L - 1).
        if (L == 1) {
            buffer[0] = 1.0f;
            return 0;
        }
        const float c = static_cast<float>(L - 1) / 2.0f;
        // f = 2/(L+1) keeps the triangle and parabola above zero at the ends; for example, L = 5
        // gives c = 2 and f = 1/3, so type 1 gives 1/3 at i = 0 and 1 at i = 2.
        const float f = 2.0f / static_cast<float>(L + 1);
        const float g = 2.0f * pi_f / static_cast<float>(L - 1);
        for (int i = 0; i < L; ++i) {
            const float fi = static_cast<float>(i);
            float v = 1.0f;
            switch (type) {
                case 0: v = 1.0f; break;
                case 1: v = 1.0f - std::fabs((fi - c) * f); break;
                case 2: {
                    const float u = (fi - c) * f;
                    v = 1.0f - u * u;
                    break;
                }
                case 3: v = (1.0f - std::cos(fi * g)) / 2.0f; break;
                // Type 3 is the Hann form, 4 the Hamming form and 5 the Blackman form, all over
                // the period L - 1.
                case 4: v = 0.54f - 0.46f * std::cos(fi * g); break;
                case 5: v = 0.42f - 0.5f * std::cos(fi * g) + 0.08f * std::cos(2.0f * fi * g); break;
            }
            buffer[i] = v;
        }
        return 0;
    }
    // Types 6..10: i = 0..n, each value stored at i and L - 1 - i.
    const float fn = static_cast<float>(n);
    const float i0_beta = type == 6 ? bessel_i0(beta) : 1.0f;
    // Type 10 raises only the first taper samples by a half cosine, and the rest stay at 1; for
    // example, beta 20 and n 512 give a taper of 256, and beta 40 tapers the whole half.
    const float taper = fn * (0.025f * beta);
    for (int i = 0; i <= n; ++i) {
        const float fi = static_cast<float>(i);
        // For L = 5, n = 2, so i = 0, 1, 2 gives d = 1, 0.5, 0, mirrored into indices 4, 3, 2.
        const float d = n > 0 ? (fn - fi) / fn : 0.0f;  // 1 at the edge, 0 in the middle
        float v = 1.0f;
        switch (type) {
            case 6: {
                const float a = 1.0f - d * d;
                v = bessel_i0(beta * (a > 0.0f ? std::sqrt(a) : 0.0f)) / i0_beta;
                break;
            }
            case 7: {
                const float u = beta * d;
                v = std::exp(-u * u / 2.0f);
                // Subnormal results are flushed to zero.
                if (std::fpclassify(v) == FP_SUBNORMAL) v = 0.0f;
                break;
            }
            case 8: {
                const float u = beta * d;
                v = 1.0f / (u * u + 1.0f);
                break;
            }
            case 9: v = std::exp(-beta * d); break;
            case 10: v = fi < taper ? (1.0f - std::cos(pi_f * fi / taper)) / 2.0f : 1.0f; break;
        }
        buffer[i] = v;
        if (L - 1 - i >= 0) buffer[L - 1 - i] = v;
    }
    return 1;
}

