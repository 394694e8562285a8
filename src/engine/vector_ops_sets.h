// The kernel sets behind `vector_ops` (internal to the engine).
#pragma once

#include "engine/vector_ops.h"

// Portable kernels: the reference every other set must match bit for bit.
extern const vector_op_table vector_ops_scalar;
// 256-bit kernels for processors with AVX2.
extern const vector_op_table vector_ops_avx2;

// Lets tests run the AVX2 copies without the string-move path (on by default
// where the processor has fast string moves).
void vector_ops_avx2_use_string_moves(bool use);
