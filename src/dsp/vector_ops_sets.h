// The kernel sets behind `vector_ops` (internal to the engine).
#pragma once

#include "dsp/vector_ops.h"

// Portable kernels: the reference every other set must match bit for bit.
extern const vector_op_table vector_ops_scalar;
// 256-bit kernels for processors with AVX2.
extern const vector_op_table vector_ops_avx2;

// Lets tests run the AVX2 copies without the string-move path (on by default
// where the processor has fast string moves).
void vector_ops_avx2_use_string_moves(bool use);

// Pair sums with a one-element shift, written once and built on each set's
// own add and zero kernels.
template <void (*add_floats3)(float*, const float*, const float*, int), void (*zero_floats)(float*, int)>
void add_shifted_with(const float* p, const float* q, float* r, float* s, int k, int b, int flag) {
    if (b < 0) return;
    if (k < 0) k = 0;
    int m = b - k;
    if (m < 0) {
        m = 0;
        k = b;
    }
    add_floats3(r, p, q, b + 1);
    if (flag) {
        zero_floats(s, k);
        s[k] = q[0];
        add_floats3(s + k + 1, p, q + 1, m);
    } else {
        add_floats3(s, p + k, q + k + 1, m);
        s[m] = p[b];
        zero_floats(s + m + 1, k);
    }
}
