// Radix-4 decimation-in-time FFT with a radix-2 step for odd powers of two.
//
// Shape of a complex transform of n = 2^b points:
//   1. bit-reversal permutation driven by the plan's index table;
//   2. blocks of 16 points: two radix-4 passes (spans 1 and 4) with constant
//      twiddles, done in registers;
//   3. for odd b, one radix-2 pass of span 16 (its 16 twiddles open the table);
//   4. radix-4 passes of span s = 16 (even b) or 32 (odd b), times 4, while
//      4s <= n. Twiddles for a pass come in groups of four points, laid out
//      for 4-complex vectors: w^k, w^2k, w^3k (8 floats each); the last pass
//      keeps only w^k and squares it on the fly, so the whole table stays
//      under n floats.
// Because the permutation is the binary bit reversal, a radix-4 pass finds
// its four sub-transforms in residue order 0, 2, 1, 3.
// The AVX2 set does the same arithmetic in the same order with fewer sweeps
// over the data: the span-1 butterflies ride on the permutation's 4 x 4
// transposes, and inside the cache-sized chunks the passes run in fused
// pairs (radix-8 and radix-16 steps), so its results match the pass-by-pass
// form bit for bit.
//
// The real transforms run the complex transform of the 2n floats as n points
// and split/merge the conjugate-symmetric halves with the cosine table, which
// holds 0.5 (sin t, -cos t) for t = pi k / n, k < n/2. The inverse feeds the
// conjugated half-spectrum through the forward transform and conjugates the
// result.
#include "dsp/fft.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double pi = 3.14159265358979323846;
// e^(i pi/8), e^(i pi/4)
constexpr float c8 = 0.92387953251128674f;
constexpr float s8 = 0.38268343236508978f;
constexpr float r2 = 0.70710678118654752f;

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

int log2_of(int n) { return std::countr_zero(static_cast<unsigned>(n)); }

// Index table for L floats: m entries, four-way flag.
void build_indexes(int L, int* ip, int* m_out, int* four_way_out) {
    int l = L;
    int m = 1;
    if (ip) ip[0] = 0;
    while (8 * m < l) {
        l >>= 1;
        if (ip)
            for (int j = 0; j < m; ++j) ip[m + j] = ip[j] + l;
        m <<= 1;
    }
    *m_out = m;
    *four_way_out = (8 * m == l) ? 1 : 0;
}

// Walks the butterfly passes: calls f(span, table offset, full table) for
// each radix-4 pass and returns the total twiddle floats.
template <typename F>
int for_each_pass(int n, F&& f) {
    int b = log2_of(n);
    int offset = (b & 1) ? 32 : 0;
    for (int s = (b & 1) ? 32 : 16; 4 * s <= n; s *= 4) {
        bool full = 4 * s < n;
        f(s, offset, full);
        offset += full ? 6 * s : 2 * s;
    }
    return offset;
}

// Runs the butterfly passes after the permutation. Passes whose blocks fit
// in a chunk of at most 4096 points (32 KiB) run chunk by chunk, so the
// early passes stay in the first-level cache; the rest run over everything.
template <typename Block16, typename Radix2, typename Radix4>
void run_passes(float* data, int n, const float* twiddles, Block16 block16, Radix2 radix2,
                Radix4 radix4) {
    constexpr int chunk_limit = 4096;
    int chunk = n;
    if (n > chunk_limit) {
        chunk = 0;
        for_each_pass(n, [&](int s, int, bool) {
            if (4 * s <= chunk_limit) chunk = 4 * s;
        });
        if (chunk == 0) chunk = n;
    }
    const bool odd = log2_of(n) & 1;
    for (int base = 0; base < n; base += chunk) {
        float* p = data + 2 * base;
        block16(p, chunk);
        if (odd) radix2(p, chunk, twiddles);
        for_each_pass(n, [&](int s, int offset, bool full) {
            if (4 * s <= chunk) radix4(p, chunk, s, twiddles + offset, full);
        });
    }
    for_each_pass(n, [&](int s, int offset, bool full) {
        if (4 * s > chunk) radix4(data, n, s, twiddles + offset, full);
    });
}

// ---------------------------------------------------------------- plain set

struct cf {
    float re, im;
};
inline cf operator+(cf a, cf b) { return {a.re + b.re, a.im + b.im}; }
inline cf operator-(cf a, cf b) { return {a.re - b.re, a.im - b.im}; }
inline cf operator*(cf a, cf b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline cf times_i(cf a) { return {-a.im, a.re}; }
inline cf conj(cf a) { return {a.re, -a.im}; }

inline cf load(const float* p, int k) { return {p[2 * k], p[2 * k + 1]}; }
inline void store(float* p, int k, cf v) {
    p[2 * k] = v.re;
    p[2 * k + 1] = v.im;
}

// The real transforms wrap the complex one: the forward splits its output
// into the spectrum of 2n reals, the inverse merges a spectrum into the
// input of the (conjugated) complex transform: the same step with the
// twiddle conjugated and the conjugation moved to the other output. Here for
// k in [from, to); always inlined so that each kernel set compiles it with
// its own instructions, as its vector loop.
template <bool inverse>
[[gnu::always_inline]] inline void split_merge(float* data, const float* w, int n, int from, int to) {
    for (int k = from; k < to; ++k) {
        cf z = load(data, k), zr = conj(load(data, n - k));
        cf h = {0.5f * (z.re + zr.re), 0.5f * (z.im + zr.im)};
        cf d = (inverse ? conj(load(w, k)) : load(w, k)) * (z - zr);
        cf lo = h + d, hi = h - d;
        store(data, k, inverse ? conj(lo) : lo);
        store(data, n - k, inverse ? hi : conj(hi));
    }
}

// The sum and Nyquist terms share the first pair of the packed spectrum.
inline void pack_ends(float* data) {
    const float a0 = data[0], a1 = data[1];
    data[0] = a0 + a1;
    data[1] = a0 - a1;
}
inline void unpack_ends(float* data, int n) {
    const float a0 = data[0], a1 = data[1];
    data[0] = 0.5f * (a0 + a1);
    data[1] = -0.5f * (a0 - a1);
    data[n + 1] = -data[n + 1];
}

// One radix-4 butterfly: t0..t3 are the twiddled sub-transform values in
// residue order; outputs go to y[0..3].
inline void butterfly4(cf t0, cf t1, cf t2, cf t3, cf* y) {
    cf u0 = t0 + t2, u1 = t0 - t2, u2 = t1 + t3, u3 = times_i(t1 - t3);
    y[0] = u0 + u2;
    y[1] = u1 + u3;
    y[2] = u0 - u2;
    y[3] = u1 - u3;
}

// Bit reversal of n = m * c * m points. A point index is [t | mid | u]
// (a, e and a bits, m = 2^a, c = 2^e) and its partner [rev u | rev mid | rev t].
// With q = rev t and r = u, the point [rev q | mid | r] pairs with
// [rev r | rev mid | q]: the pairs are enumerated once each, without a
// compare, as q < r for every mid, plus q = r for the two middle values that
// differ when c = 4. q and r run in tiles of 8, so both sides of a tile touch
// only 8 cache lines per mid; the rows' power-of-two stride would otherwise
// keep evicting them. ip[x] holds rev(x) * 2mc (floats).
void permute(float* data, const fft_plan& plan) {
    const int m = plan.index_count;
    const int c = plan.four_way ? 4 : 2;
    const int* ip = plan.bit_reversal;
    const int mc = m * c;
    const int top_shift = log2_of(2 * mc);
    const int tile = m < 8 ? m : 8;
    static constexpr int rev2[4] = {0, 2, 1, 3};
    uint64_t* z = reinterpret_cast<uint64_t*>(data);
    auto swap = [z](int i, int j) {
        uint64_t a, b;
        std::memcpy(&a, z + i, 8);
        std::memcpy(&b, z + j, 8);
        std::memcpy(z + i, &b, 8);
        std::memcpy(z + j, &a, 8);
    };
    auto swap_all_mids = [&](int i, int j) {
        if (c == 4) {
            swap(i, j);
            swap(i + m, j + 2 * m);
            swap(i + 2 * m, j + m);
            swap(i + 3 * m, j + 3 * m);
        } else {
            swap(i, j);
            swap(i + m, j + m);
        }
    };
    for (int r0 = 0; r0 < m; r0 += tile) {
        for (int q0 = 0; q0 <= r0; q0 += tile) {
            for (int r = r0; r < r0 + tile; ++r) {
                const int row_r = (ip[r] >> top_shift) * mc;  // rev r, as a row
                const int q_end = q0 == r0 ? r : q0 + tile;
                for (int q = q0; q < q_end; ++q)
                    swap_all_mids((ip[q] >> top_shift) * mc + r, row_r + q);
            }
        }
        if (c == 4)
            for (int r = r0; r < r0 + tile; ++r) {
                const int row_r = (ip[r] >> top_shift) * mc;
                swap(row_r + rev2[1] * m + r, row_r + rev2[2] * m + r);
            }
    }
}

// Spans 1 and 4 on each block of 16 points.
void plain_block16(float* data, int n) {
    static const cf w16[10] = {{1, 0},   {c8, s8},  {r2, r2},   {s8, c8},   {0, 1},
                               {-s8, c8}, {-r2, r2}, {-c8, s8}, {-1, 0}, {-c8, -s8}};
    for (int base = 0; base < n; base += 16) {
        float* p = data + 2 * base;
        cf x[16];
        for (int g = 0; g < 4; ++g) {
            cf y[4];
            butterfly4(load(p, 4 * g), load(p, 4 * g + 2), load(p, 4 * g + 1), load(p, 4 * g + 3),
                       y);
            for (int r = 0; r < 4; ++r) x[4 * g + r] = y[r];
        }
        for (int k = 0; k < 4; ++k) {
            cf y[4];
            butterfly4(x[k], w16[k] * x[k + 8], w16[2 * k] * x[k + 4], w16[3 * k] * x[k + 12], y);
            for (int r = 0; r < 4; ++r) store(p, k + 4 * r, y[r]);
        }
    }
}

void plain_radix2_16(float* data, int n, const float* w) {
    for (int base = 0; base < n; base += 32) {
        float* p = data + 2 * base;
        for (int k = 0; k < 16; ++k) {
            cf a = load(p, k), b = load(w, k) * load(p, k + 16);
            store(p, k, a + b);
            store(p, k + 16, a - b);
        }
    }
}

void plain_radix4(float* data, int n, int s, const float* table, bool full) {
    for (int base = 0; base < n; base += 4 * s) {
        float* p = data + 2 * base;
        for (int k = 0; k < s; ++k) {
            const int g = k >> 2, lane = k & 3;
            cf w1, w2, w3;
            if (full) {
                const float* t = table + 24 * g + 2 * lane;
                w1 = {t[0], t[1]};
                w2 = {t[8], t[9]};
                w3 = {t[16], t[17]};
            } else {
                const float* t = table + 8 * g + 2 * lane;
                w1 = {t[0], t[1]};
                w2 = w1 * w1;
                w3 = w1 * w2;
            }
            cf y[4];
            butterfly4(load(p, k), w1 * load(p, k + 2 * s), w2 * load(p, k + s),
                       w3 * load(p, k + 3 * s), y);
            for (int r = 0; r < 4; ++r) store(p, k + r * s, y[r]);
        }
    }
}

void plain_complex_forward(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    permute(data, plan);
    run_passes(data, n, plan.twiddles, plain_block16, plain_radix2_16, plain_radix4);
}

void plain_real_forward(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    plain_complex_forward(data, plan);
    split_merge<false>(data, plan.cosines, n, 1, n / 2);
    pack_ends(data);
}

void plain_real_inverse(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    split_merge<true>(data, plan.cosines, n, 1, n / 2);
    unpack_ends(data, n);
    plain_complex_forward(data, plan);
    for (int i = 1; i < 2 * n; i += 2) data[i] = -data[i];
}

const fft_kernels plain_kernels = {plain_complex_forward, plain_real_forward, plain_real_inverse,
                                   "plain"};

// ----------------------------------------------------------------- SSE2 set
// Two points per register; the x86-64 baseline, used without AVX2.
#if defined(__x86_64__)

inline __m128 cmul2(__m128 a, __m128 w) {
    const __m128 neg_re = _mm_castsi128_ps(_mm_set1_epi64x(0x80000000LL));
    __m128 wr = _mm_shuffle_ps(w, w, 0xA0);
    __m128 wi = _mm_shuffle_ps(w, w, 0xF5);
    __m128 as = _mm_shuffle_ps(a, a, 0xB1);
    return _mm_add_ps(_mm_mul_ps(a, wr), _mm_xor_ps(_mm_mul_ps(as, wi), neg_re));
}
inline __m128 cmul2_conj(__m128 a, __m128 w) {
    const __m128 neg_im = _mm_castsi128_ps(_mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)));
    __m128 wr = _mm_shuffle_ps(w, w, 0xA0);
    __m128 wi = _mm_shuffle_ps(w, w, 0xF5);
    __m128 as = _mm_shuffle_ps(a, a, 0xB1);
    return _mm_add_ps(_mm_mul_ps(a, wr), _mm_xor_ps(_mm_mul_ps(as, wi), neg_im));
}
inline __m128 times_i2(__m128 a) {
    const __m128 neg_re = _mm_castsi128_ps(_mm_set1_epi64x(0x80000000LL));
    return _mm_xor_ps(_mm_shuffle_ps(a, a, 0xB1), neg_re);
}
inline __m128 conj2(__m128 a) {
    const __m128 neg_im = _mm_castsi128_ps(_mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)));
    return _mm_xor_ps(a, neg_im);
}
inline __m128 swap2(__m128 a) { return _mm_shuffle_ps(a, a, 0x4E); }

inline void butterfly4_2(__m128 t0, __m128 t1, __m128 t2, __m128 t3, __m128& y0, __m128& y1,
                         __m128& y2, __m128& y3) {
    __m128 u0 = _mm_add_ps(t0, t2), u1 = _mm_sub_ps(t0, t2);
    __m128 u2 = _mm_add_ps(t1, t3), u3 = times_i2(_mm_sub_ps(t1, t3));
    y0 = _mm_add_ps(u0, u2);
    y1 = _mm_add_ps(u1, u3);
    y2 = _mm_sub_ps(u0, u2);
    y3 = _mm_sub_ps(u1, u3);
}

// Span-1 butterfly of the four points in a (e0 e1) and b (e2 e3), in place.
inline void radix4_pair(__m128& a, __m128& b) {
    __m128 lo = _mm_movelh_ps(a, b);  // e0 e2
    __m128 hi = _mm_movehl_ps(b, a);  // e1 e3
    __m128 s = _mm_add_ps(lo, hi);    // u0 u2
    __m128 d = _mm_sub_ps(lo, hi);    // u1 (e2 - e3)
    __m128 di = times_i2(d);
    d = _mm_movelh_ps(d, _mm_movehl_ps(di, di));  // u1 u3
    __m128 p = _mm_movelh_ps(s, d);   // u0 u1
    __m128 q = _mm_movehl_ps(d, s);   // u2 u3
    a = _mm_add_ps(p, q);
    b = _mm_sub_ps(p, q);
}

void sse2_block16(float* data, int n) {
    const __m128 w1a = _mm_setr_ps(1, 0, c8, s8), w1b = _mm_setr_ps(r2, r2, s8, c8);
    const __m128 w2a = _mm_setr_ps(1, 0, r2, r2), w2b = _mm_setr_ps(0, 1, -r2, r2);
    const __m128 w3a = _mm_setr_ps(1, 0, s8, c8), w3b = _mm_setr_ps(-r2, r2, -c8, -s8);
    for (int base = 0; base < n; base += 16) {
        float* p = data + 2 * base;
        __m128 x[8];
        for (int r = 0; r < 8; ++r) x[r] = _mm_loadu_ps(p + 4 * r);
        for (int g = 0; g < 4; ++g) radix4_pair(x[2 * g], x[2 * g + 1]);
        __m128 y0, y1, y2, y3;
        butterfly4_2(x[0], cmul2(x[4], w1a), cmul2(x[2], w2a), cmul2(x[6], w3a), y0, y1, y2, y3);
        _mm_storeu_ps(p, y0);
        _mm_storeu_ps(p + 8, y1);
        _mm_storeu_ps(p + 16, y2);
        _mm_storeu_ps(p + 24, y3);
        butterfly4_2(x[1], cmul2(x[5], w1b), cmul2(x[3], w2b), cmul2(x[7], w3b), y0, y1, y2, y3);
        _mm_storeu_ps(p + 4, y0);
        _mm_storeu_ps(p + 12, y1);
        _mm_storeu_ps(p + 20, y2);
        _mm_storeu_ps(p + 28, y3);
    }
}

void sse2_radix2_16(float* data, int n, const float* w) {
    for (int base = 0; base < n; base += 32) {
        float* p = data + 2 * base;
        for (int q = 0; q < 8; ++q) {
            __m128 a = _mm_loadu_ps(p + 4 * q);
            __m128 b = cmul2(_mm_loadu_ps(p + 32 + 4 * q), _mm_loadu_ps(w + 4 * q));
            _mm_storeu_ps(p + 4 * q, _mm_add_ps(a, b));
            _mm_storeu_ps(p + 32 + 4 * q, _mm_sub_ps(a, b));
        }
    }
}

void sse2_radix4(float* data, int n, int s, const float* table, bool full) {
    const int s2 = 2 * s;
    for (int base = 0; base < n; base += 4 * s) {
        float* p = data + 2 * base;
        const float* t = table;
        for (int k = 0; k < s; k += 4) {
            for (int h = 0; h < 2; ++h) {  // points k, k+1 then k+2, k+3
                float* q = p + 2 * k + 4 * h;
                __m128 x0 = _mm_loadu_ps(q), x1 = _mm_loadu_ps(q + s2);
                __m128 x2 = _mm_loadu_ps(q + 2 * s2), x3 = _mm_loadu_ps(q + 3 * s2);
                __m128 w1 = _mm_loadu_ps(t + 4 * h), w2, w3;
                if (full) {
                    w2 = _mm_loadu_ps(t + 8 + 4 * h);
                    w3 = _mm_loadu_ps(t + 16 + 4 * h);
                } else {
                    w2 = cmul2(w1, w1);
                    w3 = cmul2(w2, w1);
                }
                __m128 y0, y1, y2, y3;
                butterfly4_2(x0, cmul2(x2, w1), cmul2(x1, w2), cmul2(x3, w3), y0, y1, y2, y3);
                _mm_storeu_ps(q, y0);
                _mm_storeu_ps(q + s2, y1);
                _mm_storeu_ps(q + 2 * s2, y2);
                _mm_storeu_ps(q + 3 * s2, y3);
            }
            t += full ? 24 : 8;
        }
    }
}

void sse2_complex_forward(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    permute(data, plan);
    run_passes(data, n, plan.twiddles, sse2_block16, sse2_radix2_16, sse2_radix4);
}

// Two points a step; k = 1 alone, so that the steps start on an even k.
template <bool inverse>
void sse2_split_merge(float* data, const float* w, int n) {
    split_merge<inverse>(data, w, n, 1, 2);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int k = 2; k < n / 2; k += 2) {
        float* pk = data + 2 * k;
        float* pr = data + 2 * (n - k - 1);
        __m128 z = _mm_loadu_ps(pk);
        __m128 zr = conj2(swap2(_mm_loadu_ps(pr)));
        __m128 h = _mm_mul_ps(half, _mm_add_ps(z, zr));
        __m128 diff = _mm_sub_ps(z, zr), wk = _mm_loadu_ps(w + 2 * k);
        __m128 d = inverse ? cmul2_conj(diff, wk) : cmul2(diff, wk);
        __m128 lo = _mm_add_ps(h, d), hi = _mm_sub_ps(h, d);
        _mm_storeu_ps(pk, inverse ? conj2(lo) : lo);
        _mm_storeu_ps(pr, swap2(inverse ? hi : conj2(hi)));
    }
}

void sse2_real_forward(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    sse2_complex_forward(data, plan);
    sse2_split_merge<false>(data, plan.cosines, n);
    pack_ends(data);
}

void sse2_real_inverse(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    sse2_split_merge<true>(data, plan.cosines, n);
    unpack_ends(data, n);
    sse2_complex_forward(data, plan);
    for (int i = 0; i < 2 * n; i += 4) _mm_storeu_ps(data + i, conj2(_mm_loadu_ps(data + i)));
}

const fft_kernels sse2_kernels = {sse2_complex_forward, sse2_real_forward, sse2_real_inverse,
                                  "sse2"};

// ----------------------------------------------------------------- AVX2 set

#define KS_AVX2 __attribute__((target("avx2,fma")))

KS_AVX2 inline __m256 cmul(__m256 a, __m256 w) {
    __m256 wr = _mm256_moveldup_ps(w);
    __m256 wi = _mm256_movehdup_ps(w);
    __m256 as = _mm256_permute_ps(a, 0xB1);
    return _mm256_fmaddsub_ps(a, wr, _mm256_mul_ps(as, wi));
}
// a * conj(w)
KS_AVX2 inline __m256 cmul_conj(__m256 a, __m256 w) {
    __m256 wr = _mm256_moveldup_ps(w);
    __m256 wi = _mm256_movehdup_ps(w);
    __m256 as = _mm256_permute_ps(a, 0xB1);
    return _mm256_fmsubadd_ps(a, wr, _mm256_mul_ps(as, wi));
}
KS_AVX2 inline __m256 times_i(__m256 a) {
    const __m256 neg_re = _mm256_castsi256_ps(_mm256_set1_epi64x(0x80000000LL));
    return _mm256_xor_ps(_mm256_permute_ps(a, 0xB1), neg_re);
}
KS_AVX2 inline __m256 conj(__m256 a) {
    const __m256 neg_im = _mm256_castsi256_ps(_mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)));
    return _mm256_xor_ps(a, neg_im);
}
// Reverses the order of the four complex values.
KS_AVX2 inline __m256 reverse4(__m256 a) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(a), 0x1B));
}

// u1 -/+ i (t1 - t3) take the swapped difference in an addsub (and in a
// subadd, as a fused multiply by one, which rounds as the add does): the
// same results as negating its real part, without the negation.
KS_AVX2 inline void butterfly4(__m256 t0, __m256 t1, __m256 t2, __m256 t3, __m256& y0,
                                __m256& y1, __m256& y2, __m256& y3) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 u0 = _mm256_add_ps(t0, t2), u1 = _mm256_sub_ps(t0, t2);
    __m256 u2 = _mm256_add_ps(t1, t3), d = _mm256_permute_ps(_mm256_sub_ps(t1, t3), 0xB1);
    y0 = _mm256_add_ps(u0, u2);
    y1 = _mm256_addsub_ps(u1, d);
    y2 = _mm256_sub_ps(u0, u2);
    y3 = _mm256_fmsubadd_ps(u1, one, d);
}

// Span-1 radix-4 butterfly inside one register of 4 points (residues 0, 2, 1, 3).
KS_AVX2 inline __m256 radix4_in_register(__m256 v) {
    const __m256 odd_neg =
        _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, INT32_MIN, INT32_MIN, 0, 0, INT32_MIN, INT32_MIN));
    const __m256 high_neg = _mm256_castsi256_ps(
        _mm256_setr_epi32(0, 0, 0, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN));
    __m256d vd = _mm256_castps_pd(v);
    __m256 a = _mm256_castpd_ps(_mm256_movedup_pd(vd));            // e0 e0 e2 e2
    __m256 b = _mm256_castpd_ps(_mm256_permute_pd(vd, 0xF));       // e1 e1 e3 e3
    __m256 s = _mm256_add_ps(a, _mm256_xor_ps(b, odd_neg));       // u0 u1 u2 d
    // u3 = i d in the last slot
    __m256 si = times_i(s);
    s = _mm256_blend_ps(s, si, 0xC0);
    __m256 lo = _mm256_permute2f128_ps(s, s, 0x00);  // u0 u1 u0 u1
    __m256 hi = _mm256_permute2f128_ps(s, s, 0x11);  // u2 u3 u2 u3
    return _mm256_add_ps(lo, _mm256_xor_ps(hi, high_neg));
}

KS_AVX2 inline void transpose4(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
    __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The span-1 radix-4 butterflies of four groups of 4 points, given as the
// rows of a 4 x 4 block before it is transposed into place: lane j of
// rows 0..3 is group j's points in residue order 0, 2, 1, 3, so the
// butterflies run across the rows without a shuffle. Each row then holds one
// group's results, as radix4_in_register() would give them.
KS_AVX2 inline void span1_transposed(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
    __m256 y0, y1, y2, y3;
    butterfly4(_mm256_castpd_ps(r0), _mm256_castpd_ps(r2), _mm256_castpd_ps(r1),
               _mm256_castpd_ps(r3), y0, y1, y2, y3);
    r0 = _mm256_castps_pd(y0);
    r1 = _mm256_castps_pd(y1);
    r2 = _mm256_castps_pd(y2);
    r3 = _mm256_castps_pd(y3);
    transpose4(r0, r1, r2, r3);
}

// Exchanges two 4 x 4 blocks of points, each transposed into the other's
// place (a point is one double lane) with its span-1 butterflies done on the
// way. a and b may be the same block.
KS_AVX2 inline void swap_transposed(double* z, const int* rows_a, int col_a, const int* rows_b,
                                    int col_b) {
    __m256d a0 = _mm256_loadu_pd(z + rows_a[0] + col_a), a1 = _mm256_loadu_pd(z + rows_a[1] + col_a);
    __m256d a2 = _mm256_loadu_pd(z + rows_a[2] + col_a), a3 = _mm256_loadu_pd(z + rows_a[3] + col_a);
    __m256d b0 = _mm256_loadu_pd(z + rows_b[0] + col_b), b1 = _mm256_loadu_pd(z + rows_b[1] + col_b);
    __m256d b2 = _mm256_loadu_pd(z + rows_b[2] + col_b), b3 = _mm256_loadu_pd(z + rows_b[3] + col_b);
    span1_transposed(a0, a1, a2, a3);
    span1_transposed(b0, b1, b2, b3);
    _mm256_storeu_pd(z + rows_b[0] + col_b, a0);
    _mm256_storeu_pd(z + rows_b[1] + col_b, a1);
    _mm256_storeu_pd(z + rows_b[2] + col_b, a2);
    _mm256_storeu_pd(z + rows_b[3] + col_b, a3);
    _mm256_storeu_pd(z + rows_a[0] + col_a, b0);
    _mm256_storeu_pd(z + rows_a[1] + col_a, b1);
    _mm256_storeu_pd(z + rows_a[2] + col_a, b2);
    _mm256_storeu_pd(z + rows_a[3] + col_a, b3);
}

// swap_transposed() of a block with itself.
KS_AVX2 inline void transpose_in_place(double* z, const int* rows, int col) {
    __m256d a0 = _mm256_loadu_pd(z + rows[0] + col), a1 = _mm256_loadu_pd(z + rows[1] + col);
    __m256d a2 = _mm256_loadu_pd(z + rows[2] + col), a3 = _mm256_loadu_pd(z + rows[3] + col);
    span1_transposed(a0, a1, a2, a3);
    _mm256_storeu_pd(z + rows[0] + col, a0);
    _mm256_storeu_pd(z + rows[1] + col, a1);
    _mm256_storeu_pd(z + rows[2] + col, a2);
    _mm256_storeu_pd(z + rows[3] + col, a3);
}

// The bit reversal of permute(), moving 4 x 4 blocks: the points
// [rev q | mid | r] for q and r in two blocks of four form a block whose
// partners [rev r | rev mid | q] are the same block transposed. Blocks are
// visited in tiles of 8 x 8 so each cache line is used whole. Every group of
// 4 points is stored once, by one block, which does its span-1 butterflies.
KS_AVX2 void avx2_permute_span1(float* data, const fft_plan& plan) {
    const int m = plan.index_count;
    if (m < 4) {
        permute(data, plan);
        for (int i = 0; i < 2 * plan.n; i += 8)
            _mm256_storeu_ps(data + i, radix4_in_register(_mm256_loadu_ps(data + i)));
        return;
    }
    const int c = plan.four_way ? 4 : 2;
    const int* ip = plan.bit_reversal;
    const int mc = m * c;
    const int top_shift = log2_of(2 * mc);
    const int tile = m >= 8 ? 8 : 4;
    static constexpr int rev2[4] = {0, 2, 1, 3};
    double* z = reinterpret_cast<double*>(data);
    for (int r0 = 0; r0 < m; r0 += tile)
        for (int q0 = 0; q0 <= r0; q0 += tile)
            for (int qa = q0; qa < q0 + tile; qa += 4)
                for (int rb = r0; rb < r0 + tile; rb += 4) {
                    if (qa > rb) continue;  // the pair was done as (rb, qa)
                    int rows_q[4], rows_r[4];
                    for (int k = 0; k < 4; ++k) {
                        rows_q[k] = (ip[qa + k] >> top_shift) * mc;
                        rows_r[k] = (ip[rb + k] >> top_shift) * mc;
                    }
                    for (int mid = 0; mid < c; ++mid) {
                        const int rmid = c == 4 ? rev2[mid] : mid;
                        if (qa == rb && mid > rmid) continue;
                        int rows_a[4], rows_b[4];
                        for (int k = 0; k < 4; ++k) {
                            rows_a[k] = rows_q[k] + mid * m;
                            rows_b[k] = rows_r[k] + rmid * m;
                        }
                        if (qa == rb && mid == rmid)
                            transpose_in_place(z, rows_a, rb);
                        else
                            swap_transposed(z, rows_a, rb, rows_b, qa);
                    }
                }
}

// The twiddles of span 4 (w = e^(i pi/8)) in a pass table's layout.
alignas(32) constexpr float span4_twiddles[24] = {1, 0, c8, s8, r2,  r2, s8,  c8,  //
                                                  1, 0, r2, r2, 0,   1,  -r2, r2,  //
                                                  1, 0, s8, c8, -r2, r2, -c8, -s8};

// A group's twiddles w^k, w^2k, w^3k, each as its real and imaginary parts
// spread over both floats of every point, as cmul() spreads them.
struct twiddles3 {
    __m256 re[3], im[3];
};

// The group at t: all three powers, or only w^k when the table is not full.
// w^2k and w^3k are then computed from the spread w^k as cmul() would
// compute w^k w^k and w^2k w^k (the same roundings), without its shuffles.
KS_AVX2 inline twiddles3 load_twiddles(const float* t, bool full) {
    twiddles3 w;
    const __m256 w1 = _mm256_loadu_ps(t);
    w.re[0] = _mm256_moveldup_ps(w1);
    w.im[0] = _mm256_movehdup_ps(w1);
    if (full) {
        for (int p = 1; p < 3; ++p) {
            const __m256 wp = _mm256_loadu_ps(t + 8 * p);
            w.re[p] = _mm256_moveldup_ps(wp);
            w.im[p] = _mm256_movehdup_ps(wp);
        }
    } else {
        for (int p = 1; p < 3; ++p) {
            const __m256 ar = w.re[p - 1], ai = w.im[p - 1];
            w.re[p] = _mm256_fmsub_ps(ar, w.re[0], _mm256_mul_ps(ai, w.im[0]));
            w.im[p] = _mm256_fmadd_ps(ai, w.re[0], _mm256_mul_ps(ar, w.im[0]));
        }
    }
    return w;
}

// cmul() with the twiddle already spread.
KS_AVX2 inline __m256 cmul_spread(__m256 a, __m256 wr, __m256 wi) {
    return _mm256_fmaddsub_ps(a, wr, _mm256_mul_ps(_mm256_permute_ps(a, 0xB1), wi));
}

// One radix-4 step of a pass on four vectors in place.
KS_AVX2 inline void radix4_step(__m256& x0, __m256& x1, __m256& x2, __m256& x3,
                                const twiddles3& w) {
    butterfly4(x0, cmul_spread(x2, w.re[0], w.im[0]), cmul_spread(x1, w.re[1], w.im[1]),
               cmul_spread(x3, w.re[2], w.im[2]), x0, x1, x2, x3);
}

// Span 4 on each block of 16 points (span 1 was done by the permutation).
KS_AVX2 void avx2_block16(float* data, int n) {
    const twiddles3 span4 = load_twiddles(span4_twiddles, true);
    for (int base = 0; base < n; base += 16) {
        float* p = data + 2 * base;
        __m256 x0 = _mm256_loadu_ps(p), x1 = _mm256_loadu_ps(p + 8);
        __m256 x2 = _mm256_loadu_ps(p + 16), x3 = _mm256_loadu_ps(p + 24);
        radix4_step(x0, x1, x2, x3, span4);
        _mm256_storeu_ps(p, x0);
        _mm256_storeu_ps(p + 8, x1);
        _mm256_storeu_ps(p + 16, x2);
        _mm256_storeu_ps(p + 24, x3);
    }
}

// One radix-4 pass of span s.
KS_AVX2 void avx2_radix4(float* data, int n, int s, const float* table, bool full) {
    const int s2 = 2 * s;  // floats per span
    const int step = full ? 24 : 8;
    for (int base = 0; base < n; base += 4 * s) {
        float* p = data + 2 * base;
        for (int k = 0; k < s; k += 4) {
            float* q = p + 2 * k;
            __m256 x0 = _mm256_loadu_ps(q), x1 = _mm256_loadu_ps(q + s2);
            __m256 x2 = _mm256_loadu_ps(q + 2 * s2), x3 = _mm256_loadu_ps(q + 3 * s2);
            radix4_step(x0, x1, x2, x3, load_twiddles(table + step * (k >> 2), full));
            _mm256_storeu_ps(q, x0);
            _mm256_storeu_ps(q + s2, x1);
            _mm256_storeu_ps(q + 2 * s2, x2);
            _mm256_storeu_ps(q + 3 * s2, x3);
        }
    }
}

// The 16 points of one block of avx2_radix16(), s2 floats apart.
KS_AVX2 inline void radix16_block(float* q, int s2, const twiddles3& first,
                                  const twiddles3* second) {
    __m256 x[16];
    for (int j = 0; j < 16; ++j) x[j] = _mm256_loadu_ps(q + j * s2);
    for (int i = 0; i < 16; i += 4) radix4_step(x[i], x[i + 1], x[i + 2], x[i + 3], first);
    for (int r = 0; r < 4; ++r) radix4_step(x[r], x[r + 4], x[r + 8], x[r + 12], second[r]);
    for (int j = 0; j < 16; ++j) _mm256_storeu_ps(q + j * s2, x[j]);
}

// Two radix-4 passes at once, spans s and 4s (s a multiple of 4), on blocks
// of 16s points: the 16 points k + j s of a block are loaded once, pass s
// runs on the four quarters, pass 4s across them, and they are stored once.
// Same arithmetic in the same order as the two passes one after the other.
// With s = 4 every block has the same twiddles: they are spread once.
KS_AVX2 void avx2_radix16(float* data, int n, int s, const float* table_s, bool full_s,
                          const float* table_4s, bool full_4s) {
    const int s2 = 2 * s;  // floats per span
    const int step_s = full_s ? 24 : 8, step_4s = full_4s ? 24 : 8;
    if (s == 4) {
        const twiddles3 first = load_twiddles(table_s, full_s);
        twiddles3 second[4];
        for (int r = 0; r < 4; ++r) second[r] = load_twiddles(table_4s + step_4s * r, full_4s);
        for (int base = 0; base < n; base += 64) radix16_block(data + 2 * base, 8, first, second);
        return;
    }
    for (int base = 0; base < n; base += 16 * s) {
        float* p = data + 2 * base;
        for (int k = 0; k < s; k += 4) {
            const twiddles3 first = load_twiddles(table_s + step_s * (k >> 2), full_s);
            twiddles3 second[4];
            for (int r = 0; r < 4; ++r)
                second[r] = load_twiddles(table_4s + step_4s * ((k + r * s) >> 2), full_4s);
            radix16_block(p + 2 * k, s2, first, second);
        }
    }
}

// Span 4 and the radix-2 pass of span 16 at once, on blocks of 32 points.
KS_AVX2 void avx2_radix8_16(float* data, int n, const float* w) {
    const twiddles3 span4 = load_twiddles(span4_twiddles, true);
    __m256 wr[4], wi[4];
    for (int q = 0; q < 4; ++q) {
        wr[q] = _mm256_moveldup_ps(_mm256_loadu_ps(w + 8 * q));
        wi[q] = _mm256_movehdup_ps(_mm256_loadu_ps(w + 8 * q));
    }
    for (int base = 0; base < n; base += 32) {
        float* p = data + 2 * base;
        __m256 x[8];
        for (int j = 0; j < 8; ++j) x[j] = _mm256_loadu_ps(p + 8 * j);
        radix4_step(x[0], x[1], x[2], x[3], span4);
        radix4_step(x[4], x[5], x[6], x[7], span4);
        for (int q = 0; q < 4; ++q) {
            __m256 a = x[q], b = cmul_spread(x[4 + q], wr[q], wi[q]);
            _mm256_storeu_ps(p + 8 * q, _mm256_add_ps(a, b));
            _mm256_storeu_ps(p + 32 + 8 * q, _mm256_sub_ps(a, b));
        }
    }
}

// The passes after the permutation, as run_passes() runs them: passes whose
// blocks fit in a chunk of at most 4096 points (32 KiB) run chunk by chunk,
// fused in pairs (span 4 with the first pass, then each two radix-4 passes
// as one radix-16 pass), so the data of a block stays in registers between
// them; the rest run one by one over everything, where 16 streams of a
// power-of-two stride would fight over the cache's sets.
KS_AVX2 void avx2_passes(float* data, int n, const float* twiddles) {
    struct step {
        int s, offset;
        bool full;
    };
    step passes[10] = {{4, 0, true}};  // span 4 first, then the table's
    int count = 1;
    const bool odd = log2_of(n) & 1;
    if (odd && n >= 32) passes[count++] = {16, 0, true};  // the radix-2 pass
    for_each_pass(n, [&](int s, int offset, bool full) { passes[count++] = {s, offset, full}; });
    auto block = [&](int i) { return odd && i == 1 ? 32 : 4 * passes[i].s; };
    constexpr int chunk_limit = 4096;
    int in_chunk = 0;
    while (in_chunk < count && block(in_chunk) <= chunk_limit) ++in_chunk;
    const int chunk = in_chunk == count ? n : block(in_chunk - 1);
    for (int base = 0; base < n; base += chunk) {
        float* p = data + 2 * base;
        for (int i = 0; i < in_chunk; i += 2) {
            const step& a = passes[i];
            const step& b = passes[i + 1];
            if (i + 1 == in_chunk) {  // a pass left alone
                if (a.s == 4) {
                    avx2_block16(p, chunk);
                } else {
                    avx2_radix4(p, chunk, a.s, twiddles + a.offset, a.full);
                }
            } else if (odd && i == 0) {
                avx2_radix8_16(p, chunk, twiddles);
            } else {
                avx2_radix16(p, chunk, a.s, a.s == 4 ? span4_twiddles : twiddles + a.offset,
                             a.full, twiddles + b.offset, b.full);
            }
        }
    }
    for (int i = in_chunk; i < count; ++i)
        avx2_radix4(data, n, passes[i].s, twiddles + passes[i].offset, passes[i].full);
}

KS_AVX2 void avx2_complex_forward(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    avx2_permute_span1(data, plan);
    avx2_passes(data, n, plan.twiddles);
}

// Split (forward) or merge (inverse) of the conjugate-symmetric halves for
// k = 1..n/2-1; the scalar loop covers k = 1..3, the vector loop the rest.
template <bool inverse>
KS_AVX2 void avx2_split_merge(float* data, const float* w, int n) {
    split_merge<inverse>(data, w, n, 1, 4);
    const __m256 half = _mm256_set1_ps(0.5f);
    for (int k = 4; k < n / 2; k += 4) {
        float* pk = data + 2 * k;
        float* pr = data + 2 * (n - k - 3);
        __m256 z = _mm256_loadu_ps(pk);
        __m256 zr = conj(reverse4(_mm256_loadu_ps(pr)));
        __m256 h = _mm256_mul_ps(half, _mm256_add_ps(z, zr));
        __m256 diff = _mm256_sub_ps(z, zr), wk = _mm256_loadu_ps(w + 2 * k);
        __m256 d = inverse ? cmul_conj(diff, wk) : cmul(diff, wk);
        __m256 lo = _mm256_add_ps(h, d), hi = _mm256_sub_ps(h, d);
        _mm256_storeu_ps(pk, inverse ? conj(lo) : lo);
        _mm256_storeu_ps(pr, reverse4(inverse ? hi : conj(hi)));
    }
}

KS_AVX2 void avx2_real_forward(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    avx2_complex_forward(data, plan);
    avx2_split_merge<false>(data, plan.cosines, n);
    pack_ends(data);
}

KS_AVX2 void avx2_real_inverse(float* data, const fft_plan& plan) {
    const int n = plan.n;
    if (n < fft_min_points || !data) return;
    avx2_split_merge<true>(data, plan.cosines, n);
    unpack_ends(data, n);
    avx2_complex_forward(data, plan);
    for (int i = 0; i < 2 * n; i += 8) _mm256_storeu_ps(data + i, conj(_mm256_loadu_ps(data + i)));
}

const fft_kernels avx2_kernels = {avx2_complex_forward, avx2_real_forward, avx2_real_inverse,
                                  "avx2"};

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#else
bool cpu_has_avx2() { return false; }
#endif

// Chosen on first use, so that transforms called from other start-up code
// never see an unset choice.
const fft_kernels& active() {
#if defined(__x86_64__)
    static const fft_kernels& chosen = cpu_has_avx2() ? avx2_kernels : sse2_kernels;
#else
    static const fft_kernels& chosen = plain_kernels;
#endif
    return chosen;
}

}  // namespace

int fft_twiddle_floats(int n) {
    if (!is_power_of_two(n) || n < fft_min_points || n > fft_max_points) return 0;
    return for_each_pass(n, [](int, int, bool) {});
}

int fft_cosine_floats(int n) {
    if (!is_power_of_two(n) || n < fft_min_points || n > fft_max_points) return 0;
    return n;
}

int fft_index_entries(int n) {
    if (!is_power_of_two(n) || n < fft_min_points || n > fft_max_points) return 0;
    int m = 0, four_way = 0;
    build_indexes(2 * n, nullptr, &m, &four_way);
    return m;
}

void fft_set_tables(fft_plan& plan, int* indexes, float* twiddles, float* cosines) {
    plan.bit_reversal = indexes;
    plan.twiddles = twiddles;
    plan.cosines = cosines;
}

bool fft_plan_init(fft_plan& plan, int n) {
    plan.n = 0;
    plan.float_count = 0;
    plan.half = 0;
    plan.inverse_n = 0;
    plan.index_count = 0;
    plan.four_way = 0;
    if (!is_power_of_two(n) || n < fft_min_points || n > fft_max_points) return false;
    if (!plan.bit_reversal || !plan.cosines || (!plan.twiddles && fft_twiddle_floats(n) > 0))
        return false;

    int m = 0, four_way = 0;
    build_indexes(2 * n, plan.bit_reversal, &m, &four_way);

    // Twiddles, computed in double and rounded once.
    float* w = plan.twiddles;
    if (log2_of(n) & 1)
        for (int k = 0; k < 16; ++k) {
            w[2 * k] = static_cast<float>(std::cos(2 * pi * k / 32));
            w[2 * k + 1] = static_cast<float>(std::sin(2 * pi * k / 32));
        }
    for_each_pass(n, [&](int s, int offset, bool full) {
        float* t = w + offset;
        const int powers = full ? 3 : 1;
        for (int g = 0; g < s / 4; ++g)
            for (int p = 1; p <= powers; ++p)
                for (int lane = 0; lane < 4; ++lane) {
                    const int k = 4 * g + lane;
                    const double a = 2 * pi * p * k / (4.0 * s);
                    *t++ = static_cast<float>(std::cos(a));
                    *t++ = static_cast<float>(std::sin(a));
                }
    });

    // 0.5 (sin t, -cos t), t = pi k / n.
    float* c = plan.cosines;
    for (int k = 0; k < n / 2; ++k) {
        const double t = pi * k / n;
        c[2 * k] = static_cast<float>(0.5 * std::sin(t));
        c[2 * k + 1] = static_cast<float>(-0.5 * std::cos(t));
    }

    plan.n = n;
    plan.float_count = 2 * n;
    plan.half = n / 2;
    plan.inverse_n = 1.0f / static_cast<float>(n);
    plan.index_count = m;
    plan.four_way = four_way;
    return true;
}

void fft_complex_forward(float* data, const fft_plan& plan) { active().complex_forward(data, plan); }
void fft_real_forward(float* data, const fft_plan& plan) { active().real_forward(data, plan); }
void fft_real_inverse(float* data, const fft_plan& plan) { active().real_inverse(data, plan); }

const fft_kernels* fft_kernels_for(fft_kernel_set set) {
    switch (set) {
        case fft_kernel_set::plain: return &plain_kernels;
#if defined(__x86_64__)
        case fft_kernel_set::sse2: return &sse2_kernels;
        case fft_kernel_set::avx2: return cpu_has_avx2() ? &avx2_kernels : nullptr;
#else
        default: return nullptr;
#endif
    }
    return nullptr;
}

const fft_kernels& fft_active_kernels() { return active(); }
