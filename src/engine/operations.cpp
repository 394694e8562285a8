/*
 * Turns a mapping's 16-bit input into floats before the analysis window: each operation takes n
 * samples of x (and of y for operations 17 to 24) and writes n floats, most of them through each_x
 * or each_xy with a lambda per sample. operator_for picks the function from a table in the same
 * order as operation_names, and set_mapping_operation stores it in mapping_operators. The caller
 * points the matching mapping_contexts entry's x and y at its samples before each call. "delta",
 * "-Hz" and "Hilbert" carry state in the context from call to call; reset_operator_context clears
 * it, and prime_operator rebuilds it from the ring when a fetch does not continue the previous
 * one.
 */
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "engine/operations.h"

#include <cmath>
#include <cstdint>

#include "dsp/vector_ops.h"

// Indexed by operation number, in the same order as operator_table.
const char* const operation_names[operation_count] = {
    "none", "-x", "| x |", "1 / x", "sqrt", "x^2", "x^3", "x^4", "log",
    "clip", "delta", "| delta |", "-Hz", "Hilbert", "bits", "bit reverse", "flip endian",
    "x + y", "x - y", "x * y", "x / y", "x % y", "xor", "magnitude", "phase"};

operator_function mapping_operators[input_mapping_max];
operator_context mapping_contexts[input_mapping_max];

namespace {

uint8_t bit_reverse_table[256];

// Reverses the bits of each byte value, for example 0x0B (bits 0, 1, 3) becomes 0xD0.
void build_bit_reverse_table() {
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        bit_reverse_table[i] = static_cast<uint8_t>(r);
    }
}

inline float store(double v) { return static_cast<float>(v); }
inline double sign(int x) { return x < 0 ? -1.0 : 1.0; }

// Point-wise operations of x alone.
template <typename F>
inline void each_x(const operator_context& c, int n, float* out, F f) {
    const int16_t* x = c.x;
    for (int i = 0; i < n; ++i) out[i] = store(f(static_cast<int>(x[i])));
}

template <typename F>
inline void each_xy(const operator_context& c, int n, float* out, F f) {
    const int16_t* x = c.x;
    const int16_t* y = c.y;
    for (int i = 0; i < n; ++i) out[i] = store(f(static_cast<int>(x[i]), static_cast<int>(y[i])));
}

void op_none(operator_context& c, int n, float* out) {
    if (n > 0) vector_ops.vec_short_to_float(c.x, out, n);
}
void op_negate(operator_context& c, int n, float* out) {
    each_x(c, n, out, [](int x) { return -static_cast<double>(x); });
}
void op_abs(operator_context& c, int n, float* out) {
    each_x(c, n, out, [](int x) { return std::fabs(static_cast<double>(x)); });
}
void op_reciprocal(operator_context& c, int n, float* out) {
    // Scaled so that x = 1 gives 32768 and x = 32767 gives about 1; zero gives 0 rather than a
    // division by zero.
    each_x(c, n, out, [](int x) { return x == 0 ? 0.0 : 32768.0 / x; });
}
void op_sqrt(operator_context& c, int n, float* out) {
    each_x(c, n, out, [](int x) {
        // The factor is about sqrt(32768), so a full-scale 32768 maps back to 32768; the sign of x
        // is kept.
        return x == 0 ? 0.0 : sign(x) * std::sqrt(std::fabs(static_cast<double>(x))) * 181.019331968;
    });
}
void op_square(operator_context& c, int n, float* out) {
    // Dividing by 32768 keeps full scale at full scale: -32768 gives 32768.
    each_x(c, n, out, [](int x) { return static_cast<double>(x) * x / 32768.0; });
}
void op_cube(operator_context& c, int n, float* out) {
    // Dividing by 2^30 likewise: 32768 cubed gives 32768 again.
    each_x(c, n, out, [](int x) { return static_cast<double>(x) * x * x / 1073741824.0; });
}
void op_fourth(operator_context& c, int n, float* out) {
    // x^4 reaches 2^60: exact in a 64-bit integer, then one scaling by 2^-45.
    each_x(c, n, out, [](int x) {
        const long long x2 = static_cast<long long>(x) * x;
        // The divisor is 2^45, so 2^60 / 2^45 = 2^15 keeps full scale.
        return static_cast<double>(static_cast<long double>(x2 * x2) / 35184372088832.0L);
    });
}
void op_log(operator_context& c, int n, float* out) {
    each_x(c, n, out, [](int x) {
        // The factor is 32768 / ln(32768), so |x| = 32768 maps to 32768; the sign is kept and zero
        // gives 0.
        return x == 0 ? 0.0 : sign(x) * std::log(std::fabs(static_cast<double>(x))) * 3151.61531827;
    });
}
void op_clip(operator_context& c, int n, float* out) {
    each_x(c, n, out, [](int x) { return x < 0 ? -16384.0 : 16384.0; });
}
void op_delta(operator_context& c, int n, float* out) {
    double prev = c.previous_x;
    for (int i = 0; i < n; ++i) {
        const double x = c.x[i];
        // Halved so that a step from -32768 to 32767 stays inside the 16-bit range.
        out[i] = store((x - prev) / 2);
        prev = x;
    }
    // The last input seeds the next call's first difference; an empty call keeps the old value.
    if (n > 0) c.previous_x = static_cast<float>(prev);
}
void op_abs_delta(operator_context& c, int n, float* out) {
    double prev = c.previous_x;
    for (int i = 0; i < n; ++i) {
        const double x = c.x[i];
        out[i] = store(std::fabs(x - prev) / 2);
        prev = x;
    }
    if (n > 0) c.previous_x = static_cast<float>(prev);
}
void op_minus_hz(operator_context& c, int n, float* out) {
    int parity = c.minus_hz_parity;
    for (int i = 0; i < n; ++i) {
        const double x = c.x[i];
        // Signs alternate across calls through the stored parity: from parity 1, samples a, b, c
        // give a, -b, c and leave parity 0.
        out[i] = store(parity == 1 ? x : -x);
        parity = parity == 1 ? 0 : 1;
    }
    c.minus_hz_parity = parity;
}
void op_hilbert(operator_context& c, int n, float* out) {
    // The caller supplies n + hilbert_delay samples; reading from x + hilbert_delay supplies the
    // look-ahead the filter needs.
    if (n > 0) hilbert_filter_shorts(c.x + hilbert_delay, n, out, c.hilbert);
}
void op_bits(operator_context& c, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        // Each input word gives 16 outputs, most significant bit first, so n outputs read only
        // about n / 16 words: output 17 is word 1, bit 14.
        const unsigned word = static_cast<uint16_t>(c.x[i / 16]);
        const int bit = 15 - i % 16;
        out[i] = (word >> bit) & 1 ? 16384.0f : -16384.0f;
    }
}
void op_bit_reverse(operator_context& c, int n, float* out) {
    each_x(c, n, out, [](int x) {
        const unsigned u = static_cast<uint16_t>(x);
        // The reversed high byte becomes the low byte and the reversed low byte the high byte,
        // reversing all 16 bits.
        const unsigned r = bit_reverse_table[u >> 8] | (bit_reverse_table[u & 0xFF] << 8);
        return static_cast<double>(static_cast<int16_t>(r));
    });
}
void op_flip_endian(operator_context& c, int n, float* out) {
    each_x(c, n, out, [](int x) {
        const unsigned u = static_cast<uint16_t>(x);
        return static_cast<double>(static_cast<int16_t>(((u & 0xFF) << 8) | (u >> 8)));
    });
}
void op_add(operator_context& c, int n, float* out) {
    each_xy(c, n, out, [](int x, int y) { return (x + y) / 2.0; });
}
void op_subtract(operator_context& c, int n, float* out) {
    each_xy(c, n, out, [](int x, int y) { return (x - y) / 2.0; });
}
void op_multiply(operator_context& c, int n, float* out) {
    each_xy(c, n, out, [](int x, int y) { return static_cast<double>(x) * y / 32768.0; });
}
void op_divide(operator_context& c, int n, float* out) {
    // A zero divisor passes x through unchanged.
    each_xy(c, n, out, [](int x, int y) { return y == 0 ? x : static_cast<double>(x) / y; });
}
void op_remainder(operator_context& c, int n, float* out) {
    // The C++ remainder takes the sign of x; a zero divisor gives 0.
    each_xy(c, n, out, [](int x, int y) { return y == 0 ? 0.0 : static_cast<double>(x % y); });
}
void op_xor(operator_context& c, int n, float* out) {
    each_xy(c, n, out, [](int x, int y) { return static_cast<double>(x ^ y); });
}
void op_magnitude(operator_context& c, int n, float* out) {
    each_xy(c, n, out, [](int x, int y) {
        // The factor is 1/sqrt(2), so x = y = 32768 gives 32768.
        return std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y) * 0.707106781367;
    });
}
void op_phase(operator_context& c, int n, float* out) {
    each_xy(c, n, out, [](int x, int y) {
        // The factor is 32768 / pi, so an angle of plus or minus pi maps to plus or minus 32768.
        return static_cast<double>(std::atan2(static_cast<float>(x), static_cast<float>(y))) *
               10430.3783505;
    });
}

// Positions must match operation_names and the constants operation_hilbert (13) and
// operation_bit_reverse (15).
constexpr operator_function operator_table[operation_count] = {
    op_none,   op_negate,   op_abs,         op_reciprocal, op_sqrt,      op_square,
    op_cube,   op_fourth,   op_log,         op_clip,       op_delta,     op_abs_delta,
    op_minus_hz, op_hilbert, op_bits,       op_bit_reverse, op_flip_endian, op_add,
    op_subtract, op_multiply, op_divide,    op_remainder,  op_xor,       op_magnitude,
    op_phase};

// Ring position brought into 0 .. size-1.
inline int wrap(long long p, int size) {
    // The C++ remainder can be negative: p = -3, size = 10 gives -3, brought to 7.
    long long q = p % size;
    return static_cast<int>(q < 0 ? q + size : q);
}

}  // namespace

operator_function operator_for(int operation) {
    if (operation < 0 || operation >= operation_count) return nullptr;
    // Rebuilt on every choice of "bit reverse"; the table comes out the same each time.
    if (operation == operation_bit_reverse) build_bit_reverse_table();
    return operator_table[operation];
}

void set_mapping_operation(int mapping, int operation) {
    if (mapping < 0 || mapping >= input_mapping_max) return;
    input_mappings[mapping].operation = operation;
    mapping_operators[mapping] = operator_for(operation);
}

void reset_operator_context(operator_context& context) {
    context.previous_x = 0;
    context.minus_hz_parity = 1;
    reset_hilbert(context.hilbert);
}

void prime_operator(int operation, const int16_t* ring, int ring_size, int end, int n,
                    operator_context& context, int readable_end) {
    if (ring == nullptr || ring_size <= 0) return;
    // The block's first sample; it may be negative, and at() wraps it.
    const long long start = static_cast<long long>(end) - n;
    // Samples at or past readable_end are zeros, as the fetches read them.
    auto at = [&](long long p) -> int16_t {
        const int i = wrap(p, ring_size);
        return i < readable_end ? ring[i] : 0;
    };
    switch (operation) {
        case 10:  // "delta"
        case 11:  // "| delta |"
            // The sample just before the block, so the first difference continues as if the
            // previous block had run.
            context.previous_x = at(start - 1);
            break;
        case 12:  // "-Hz"
            // The first sample's sign follows start's parity: start 5 or -3 gives 1 (sign kept),
            // start 4 gives 0 (negated).
            context.minus_hz_parity = static_cast<int>(((start % 2) + 2) % 2);
            break;
        case operation_hilbert: {
            // The 75 samples ending 37 after start, so the first output lines
            // up with the block's first sample.
            context.hilbert.index = 0;
            // For start = 1000 the history covers 962 .. 1036.
            const long long first = start + hilbert_delay - hilbert_taps;
            for (int k = 0; k < hilbert_taps; ++k)
                context.hilbert.history[k] = at(first + k);
            break;
        }
        default:
            break;
    }
}

void prime_operator(int operation, int x_channel, int end, int n, operator_context& context) {
    if (x_channel < 0 || x_channel >= input_channel_max) return;
    // Ring positions not yet published by ring_published_end read as zeros, as the fetch itself
    // reads them.
    prime_operator(operation, input_channels[x_channel].ring, sample_rings.ring_size, end, n,
                   context, ring_published_end());
}
