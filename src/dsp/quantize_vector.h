// Colour indexes of a line of levels: c = (offset - v) x scale in double,
// rounded to nearest (halves to even) and clipped to 0..127; NaN gives 127.
#pragma once

#include <cstdint>

#include "dsp/vector_ops.h"

void quantize_colors(const float* line, int n, double offset, double scale, uint8_t* colors);

using quantize_colors_kernel = void (*)(const float* line, int n, double offset, double scale, uint8_t* colors);
// The portable form or the AVX2 form (bit for bit the same indexes), or
// nullptr when this processor cannot run it (for tests and the benchmark).
quantize_colors_kernel quantize_colors_kernel_of(vector_kernel_set set);
