// The eleven analysis window shapes, computed without any program state.
#pragma once

inline constexpr int window_type_count = 11;
inline constexpr float window_beta_max = 40.0f;

// Fills `length` floats with window `type`; returns 1 when the type reads
// beta (6..10), else 0. A type outside 0..10 or a length below 1 writes
// nothing and returns 0. beta is held to 0..40.
int window_function(float* buffer, int length, int type, float beta);

// Modified Bessel function I0 by the Abramowitz and Stegun polynomials
// 9.8.1 and 9.8.2, in single precision.
float bessel_i0(float x);
