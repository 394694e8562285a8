// The portable kernel set and the choice of set at start-up.
#include "dsp/vector_ops.h"

#include <cstring>

#include "dsp/vector_ops_sets.h"

// Results must not depend on the compiler fusing a product and a sum.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

// Zero until vector_ops_init copies a kernel set into it, so every entry is null before that;
// noise_round tests for this.
vector_op_table vector_ops{};

namespace {

vector_kernel_set active_set = vector_kernel_set::scalar;

// Element-wise float arithmetic runs in double and is rounded once on store.
using wide = double;

// Every int16 and uint16 value fits exactly in a float, so these conversions never round.
void short_to_float(const int16_t* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

void ushort_to_float(const uint16_t* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

// Word copies and fills move bit patterns, never float values, so signalling
// NaNs and negative zeros pass unchanged.
void copy_words(const void* src, void* dst, int n) {
    // memmove allows the ranges to overlap; n of 0 or less does nothing.
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * 4);  // a copy onto itself is harmless
}

void copy_ints(const int32_t* src, int32_t* dst, int n) { copy_words(src, dst, n); }
void copy_floats(const float* src, float* dst, int n) { copy_words(src, dst, n); }

void copy_shorts(const int16_t* src, int16_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void copy_bytes(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void fill_ints(int32_t value, int32_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = value;
}

// The value goes through its bits, so a NaN payload or a negative zero is stored unchanged.
void fill_floats(float value, float* dst, int n) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < n; ++i) std::memcpy(dst + i, &bits, sizeof bits);
}

void fill_shorts(int value, int16_t* dst, int n) {
    // Only the low 16 bits are kept, so 65535 gives -1.
    auto v = static_cast<int16_t>(static_cast<uint16_t>(value));
    for (int i = 0; i < n; ++i) dst[i] = v;
}

void fill_bytes(int value, uint8_t* dst, int n) {
    // Only the low byte is kept, so 300 gives 44.
    auto v = static_cast<uint8_t>(value);
    for (int i = 0; i < n; ++i) dst[i] = v;
}

void zero_ints(int32_t* dst, int n) { fill_ints(0, dst, n); }
void zero_floats(float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = 0.0f;
}
void zero_shorts(int16_t* dst, int n) { fill_shorts(0, dst, n); }
void zero_bytes(uint8_t* dst, int n) { fill_bytes(0, dst, n); }

// Strictly in increasing order: the noise generator adds a source that lies
// 25 words behind the destination and must see the sums already stored.
void add_ints(int32_t* dst, const int32_t* src, int n) {
    // The sum is done in unsigned arithmetic, so it wraps modulo 2^32 without signed overflow.
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<int32_t>(static_cast<uint32_t>(dst[i]) + static_cast<uint32_t>(src[i]));
}

void add_floats(float* dst, const float* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(dst[i]) + wide(src[i]));
}

void add_floats3(float* dst, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(a[i]) + wide(b[i]));
}

void add2_floats(float* dst, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(a[i]) + wide(b[i]) + wide(dst[i]));
}

void mul_add_floats(float* dst, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(a[i]) * wide(b[i]) + wide(dst[i]));
}

void blend_product(float* dst, const float* a, const float* b, int n, float k) {
    // dst becomes (1 - k) x dst + k x src, with 1 - k formed in double. For finite values, k = 0
    // keeps dst and k = 1 gives src.
    const wide kk = k, k1 = 1.0 - wide(k);
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<float>(k1 * wide(dst[i]) + kk * (wide(a[i]) * wide(b[i])));
}

void blend(float* dst, const float* src, int n, float k) {
    const wide kk = k, k1 = 1.0 - wide(k);
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(k1 * wide(dst[i]) + kk * wide(src[i]));
}

void subtract_floats(float* dst, const float* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(dst[i]) - wide(src[i]));
}

void mul_floats(float* dst, const float* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(dst[i]) * wide(src[i]));
}

void mul_floats3(float* dst, const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(a[i]) * wide(b[i]));
}

void offset_floats(float* dst, float k, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(k) + wide(dst[i]));
}

void offset_floats3(float* dst, const float* src, float k, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(k) + wide(src[i]));
}

void scale_floats(float* dst, float k, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(k) * wide(dst[i]));
}

void scale_floats3(float* dst, const float* src, float k, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(k) * wide(src[i]));
}

void scale_offset_floats(float* dst, const float* src, float k, float c, int n) {
    for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(wide(k) * wide(src[i]) + wide(c));
}

void conjugate(float* z, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, z + 2 * i + 1, sizeof bits);
        // Only the sign bit of each imaginary part flips, so a NaN keeps its payload and 0 becomes
        // -0. z holds n interleaved (re, im) pairs.
        bits ^= 0x80000000u;
        std::memcpy(z + 2 * i + 1, &bits, sizeof bits);
    }
}

// Four interleaved partial sums; the order fixes the rounding.
template <class T>
wide sum4(const T* x, int n) {
    wide s[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) s[i & 3] += wide(x[i]);
    // This fixed order of combining fixes the low bits of the result; another order gives other
    // roundings.
    return s[2] + (s[1] + s[0]) + s[3];
}

// Sixteen: element 16j+m into partial sum m, so that a vector unit keeps
// four sums of four in flight rather than waiting on one.
wide sum_floats(const float* x, int n) {
    wide s[16] = {};
    // Example n = 20: elements 16..19 join partial sums 0..3.
    for (int i = 0; i < n; ++i) s[i & 15] += wide(x[i]);
    wide q[4];
    // q[k] gathers every element whose index is k mod 4, so the last line combines them in the
    // same order as sum4.
    for (int k = 0; k < 4; ++k) q[k] = (s[k] + s[k + 4]) + (s[k + 8] + s[k + 12]);
    return q[2] + (q[1] + q[0]) + q[3];
}
wide sum_doubles(const double* x, int n) { return sum4(x, n); }

wide dot(const float* x, const float* y, int n) {
    wide s[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) s[i & 3] += wide(x[i]) * wide(y[i]);
    return s[2] + (s[1] + s[0]) + s[3];
}

wide dot_stride2(const float* x, const float* y, int n) {
    wide s[4] = {0, 0, 0, 0};
    // Reads x[0], x[2], ..., so x must hold 2n - 1 floats for n products.
    for (int i = 0; i < n; ++i) s[i & 3] += wide(x[2 * i]) * wide(y[i]);
    return s[2] + (s[1] + s[0]) + s[3];
}

void add_shifted(const float* p, const float* q, float* r, float* s, int k, int b, int flag) {
    add_shifted_with<add_floats3, zero_floats>(p, q, r, s, k, b, flag);
}

void window(float* dst, const float* src, const float* w, int n) {
    // w holds n/2 weights, used on both ends. For an odd n the middle element dst[n/2] is not
    // written. Both products are formed before either store, so dst may be src.
    for (int j = 0; j < n / 2; ++j) {
        const float front = static_cast<float>(wide(w[j]) * wide(src[j]));
        const float back = static_cast<float>(wide(w[j]) * wide(src[n - 1 - j]));
        dst[j] = front;
        dst[n - 1 - j] = back;
    }
}

// Weighted x and y go into interleaved (re, im) pairs of dst, 2n floats. For an odd n the middle
// pair is not written.
void window_iq(float* dst, const float* x, const float* y, const float* w, int n) {
    for (int j = 0; j < n / 2; ++j) {
        const int e = n - 1 - j;
        dst[2 * j] = static_cast<float>(wide(w[j]) * wide(x[j]));
        dst[2 * j + 1] = static_cast<float>(wide(w[j]) * wide(y[j]));
        dst[2 * e] = static_cast<float>(wide(w[j]) * wide(x[e]));
        dst[2 * e + 1] = static_cast<float>(wide(w[j]) * wide(y[e]));
    }
}

void power(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const wide re = src[2 * i], im = src[2 * i + 1];
        dst[i] = static_cast<float>(re * re + im * im);
    }
}

// All four parts are read before dst is stored, so dst may be p or q; cmul relies on this to work
// in place.
void cmul3(const float* p, const float* q, int n, float* dst) {
    for (int i = 0; i < n; ++i) {
        const wide pr = p[2 * i], pi = p[2 * i + 1], qr = q[2 * i], qi = q[2 * i + 1];
        dst[2 * i] = static_cast<float>(pr * qr - pi * qi);
        dst[2 * i + 1] = static_cast<float>(pr * qi + pi * qr);
    }
}

void cmul(const float* p, float* q, int n) { cmul3(p, q, n, q); }

// Stores p x conj(q) back into q.
void cmul_conj(const float* p, float* q, int n) {
    for (int i = 0; i < n; ++i) {
        const wide pr = p[2 * i], pi = p[2 * i + 1], qr = q[2 * i], qi = q[2 * i + 1];
        q[2 * i] = static_cast<float>(pr * qr + pi * qi);
        q[2 * i + 1] = static_cast<float>(pi * qr - pr * qi);
    }
}

// The power goes into the real part and the imaginary part becomes 0, so the complex layout stays.
void power_inplace(float* z, int n) {
    for (int i = 0; i < n; ++i) {
        const wide re = z[2 * i], im = z[2 * i + 1];
        z[2 * i] = static_cast<float>(re * re + im * im);
        z[2 * i + 1] = 0.0f;
    }
}

}  // namespace

// The entries are positional and must follow the field order of vector_op_table; sum_floats fills
// two of the slots.
const vector_op_table vector_ops_scalar = {
    short_to_float, ushort_to_float, copy_ints,     copy_floats,    copy_shorts,
    copy_bytes,     fill_ints,       fill_floats,   fill_shorts,    fill_bytes,
    zero_ints,      zero_floats,     zero_shorts,   zero_bytes,     add_ints,
    add_floats,     add_floats3,     add2_floats,   mul_add_floats, blend_product,
    blend,          subtract_floats, mul_floats,    mul_floats3,    offset_floats,
    offset_floats3, scale_floats,    scale_floats3, scale_offset_floats, conjugate,
    sum_floats,     sum_doubles,     sum_floats,    dot,            dot_stride2,
    add_shifted,    window,          window_iq,     power,          cmul,
    cmul3,          cmul_conj,       power_inplace,
};

namespace {

bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

const vector_op_table* vector_ops_table(vector_kernel_set set) {
    switch (set) {
        case vector_kernel_set::scalar: return &vector_ops_scalar;
        // Returns nullptr when this processor lacks AVX2, so callers must check.
        case vector_kernel_set::avx2: return cpu_has_avx2() ? &vector_ops_avx2 : nullptr;
    }
    // A value outside the enumeration gives nullptr.
    return nullptr;
}

void vector_ops_init() {
    // The chosen table is copied by value, so later calls go through vector_ops and never through
    // the table selected here.
    active_set = cpu_has_avx2() ? vector_kernel_set::avx2 : vector_kernel_set::scalar;
    vector_ops = *vector_ops_table(active_set);
}

vector_kernel_set vector_ops_active_set() { return active_set; }

const char* vector_kernel_set_name(vector_kernel_set set) {
    switch (set) {
        case vector_kernel_set::scalar: return "scalar";
        case vector_kernel_set::avx2: return "avx2";
    }
    // A value outside the enumeration gives "?".
    return "?";
}
