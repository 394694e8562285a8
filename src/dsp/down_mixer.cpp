/*
 * Shifts real samples in frequency with two integer phase accumulators that advance once per
 * sample and are read through a quarter-wave sine table. downmix_init must run first.
 * downmix_sine, downmix_to_iq and downmix_rotate do nothing until a table and an n of at least 4
 * are set. The mixing calls move the stored phases forward, so consecutive calls continue one
 * waveform.
 */
#include "dsp/down_mixer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// Flips only the sign bit, so zero becomes negative zero.
inline float negate(float v) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ 0x80000000u);
}

// p + step brought into 0 .. n-1; a remainder instead of repeated adds so
// that any step costs the same.
inline int advance(int p, int step, int n) {
    // With n = 16: p = 14 with step 5 gives 3, and p = 2 with step -5 gives -3, which is lifted to
    // 13; the 64-bit sum cannot overflow.
    long long q = (static_cast<long long>(p) + step) % n;
    if (q < 0) q += n;
    return static_cast<int>(q);
}

inline float lookup(const down_mixer& m, int p) {
    const float* t = m.table;
    // With n = 16 (quarter 4, half 8, three quarters 12), p = 6 reads t[2] while p = 10 and p = 14
    // read -t[2]; p = quarter reads t[4], hence n/4 + 1 entries.
    if (p <= m.quarter) return t[p];
    if (p <= m.half) return t[m.half - p];
    if (p <= m.three_quarters) return negate(t[p - m.half]);
    return negate(t[m.n - p]);
}

inline bool ready(const down_mixer& m) { return m.table != nullptr && m.n >= 4; }

int scaled_step(int a, int n, int b) {
    // With a = 1000, n = 16384 and b = 48000, 16384000 / 48000 truncates to 341 steps per sample.
    long long v = static_cast<long long>(a) * n / b;
    if (v > INT32_MAX || v < INT32_MIN) v %= n;  // same oscillator, fits the field
    return static_cast<int>(v);
}

}  // namespace

void downmix_init(down_mixer& m, float* table, int n, int build, float amplitude) {
    if (table == nullptr || n < 4 || n % 4 != 0) return;
    m.table = table;
    m.quarter = n / 4;
    m.half = n / 2;
    m.three_quarters = n - n / 4;
    m.n = n;
    m.phase_a = m.phase_b = 0;
    // A' and B' start a quarter turn ahead, so their lookups give the cosines of A and B.
    m.phase_a2 = m.phase_b2 = n / 4;
    if (build) {
        // The angle in single precision; sine and scaling rounded once.
        const float step = static_cast<float>(2 * std::numbers::pi) / static_cast<float>(n);
        for (int i = 0; i <= n / 4; ++i) {
            const float angle = step * static_cast<float>(i);
            table[i] = static_cast<float>(static_cast<double>(amplitude) * std::sin(static_cast<double>(angle)));
        }
    }
}

void downmix_set_frequency(down_mixer& m, int a, int b, int c, int d) {
    if (b != 0) m.step_a = scaled_step(a, m.n, b);
    if (d != 0) m.step_b = scaled_step(c, m.n, d);
}

float downmix_sine(const down_mixer& m, int phase) {
    if (!ready(m)) return 0;
    return lookup(m, advance(phase, 0, m.n));
}

void downmix_to_iq(down_mixer& m, const float* in, int count, float* i_out, float* q_out) {
    if (!ready(m)) return;
    for (int k = 0; k < count; ++k) {
        // Phases advance before the lookup, so the first output uses phase step_a, not 0.
        m.phase_a = advance(m.phase_a, m.step_a, m.n);
        m.phase_a2 = advance(m.phase_a2, m.step_a, m.n);
        m.phase_b = advance(m.phase_b, m.step_b, m.n);
        m.phase_b2 = advance(m.phase_b2, m.step_b, m.n);
        const double sa = lookup(m, m.phase_a), ca = lookup(m, m.phase_a2);
        const double sb = lookup(m, m.phase_b), cb = lookup(m, m.phase_b2);
        // s is sin(A+B) and c is -cos(A+B); the products are formed in double and rounded once to
        // float.
        const float s = static_cast<float>(sa * cb + ca * sb);
        const float c = static_cast<float>(sa * sb - ca * cb);
        const double x = in[k];
        i_out[k] = static_cast<float>(x * s);
        q_out[k] = static_cast<float>(x * c);
    }
}

void downmix_rotate(down_mixer& m, float* re, float* im, int count) {
    if (!ready(m)) return;
    for (int k = 0; k < count; ++k) {
        m.phase_a = advance(m.phase_a, m.step_a, m.n);
        m.phase_a2 = advance(m.phase_a2, m.step_a, m.n);
        const double sa = lookup(m, m.phase_a), ca = lookup(m, m.phase_a2);
        const double r = re[k], i = im[k];
        re[k] = static_cast<float>(r * sa + i * ca);
        im[k] = static_cast<float>(i * sa - r * ca);
    }
}

void downmix_interleave(const float* i_in, const float* q_in, int count, float* out) {
    for (int k = 0; 4 * k < count; ++k) {
        out[4 * k] = q_in[2 * k];
        out[4 * k + 1] = negate(i_in[2 * k]);
        out[4 * k + 2] = negate(q_in[2 * k + 1]);
        out[4 * k + 3] = i_in[2 * k + 1];
    }
}
