// Vector arc tangent of complex values for the phase spaces: within 1e-6 rad
// of atan2f everywhere, with atan2f's results for zeros, infinities and NaN.
#pragma once

#include "dsp/vector_ops.h"

// dst[i] = atan2(z[2i+1], z[2i]) for n interleaved (re, im) values; the
// AVX2 form is used where the processor has it. dst must not overlap z.
void atan2_complex_vector(const float* z, float* dst, int n);

using atan2_complex_kernel = void (*)(const float* z, float* dst, int n);
// The portable form or the AVX2 form (bit for bit the same results), or
// nullptr when this processor cannot run it (for tests and the benchmark).
atan2_complex_kernel atan2_complex_kernel_of(vector_kernel_set set);
