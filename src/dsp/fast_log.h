// Table-driven base-2 logarithm for spectrum display, and the shared
// conversion factors between natural, base-2 and decimal logarithms.
#pragma once

#include <cstdint>

// ln 2, 1/ln 2, ln 10, 1/ln 10, log10 2, 10 log10 2, 20/ln 10, ln 10/20.
struct log_constant_set {
    float ln2;
    float inv_ln2;
    float ln10;
    float inv_ln10;
    float log10_2;
    float ten_log10_2;
    float twenty_over_ln10;
    float ln10_over_twenty;
};
extern log_constant_set log_constants;

// floor(256 log2(1 + i/512)) for i = 0..511.
extern uint8_t fastlog_table[512];

// Fills log_constants and fastlog_table (once, before any other use).
void fastlog_init();

// exponent + table value / 256: never above log2 x for positive normal x and
// at most about 0.0065 below it. fast_log2(0) = -127.
inline float fast_log2(float x) {
    uint32_t b;
    __builtin_memcpy(&b, &x, sizeof b);
    int e = (static_cast<int32_t>(b) >> 23) - 128;
    uint32_t f_bits = 0x3F800000u + (static_cast<uint32_t>(fastlog_table[(b >> 14) & 511]) << 15);
    float f;
    __builtin_memcpy(&f, &f_bits, sizeof f);
    return static_cast<float>(e) + f;
}

// In place: each of n values replaced by fast_log2 of it.
void fast_log2_vector(float* x, int n);
// In place: x -> sign(x) fast_log2(2 (|x| + 0.70710678)^2); 0 stays 0.
void fast_signed_log_vector(float* x, int n);
