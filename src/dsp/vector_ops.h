// The table of bulk array kernels every part of the engine calls through.
// Callers use the slots of `vector_ops`, never a kernel function directly.
//
// Element-wise float arithmetic is done in double and rounded to float once,
// when the element is stored. Sums and dot products keep four interleaved
// partial sums in double (element 4j+m into sum m) and return
// sum2 + (sum1 + sum0) + sum3 in double.
//
// Counts are element counts (complex values for complex kernels); a count of
// 0 or less does nothing and a sum of nothing is 0. Element-wise kernels
// accept dst equal to a source (in place), but no other overlap, except
// vec_add_ints, which runs strictly in increasing element order so that a
// source lying before the destination sees the sums already stored.
#pragma once

#include <cstdint>

struct vector_op_table {
    void (*vec_short_to_float)(const int16_t* src, float* dst, int n);           // 0
    void (*vec_ushort_to_float)(const uint16_t* src, float* dst, int n);         // 1
    void (*vec_copy_ints)(const int32_t* src, int32_t* dst, int n);              // 2
    void (*vec_copy_floats)(const float* src, float* dst, int n);                // 3
    void (*vec_copy_shorts)(const int16_t* src, int16_t* dst, int n);            // 4
    void (*vec_copy_bytes)(const uint8_t* src, uint8_t* dst, int n);             // 5
    void (*vec_fill_ints)(int32_t value, int32_t* dst, int n);                   // 6
    void (*vec_fill_floats)(float value, float* dst, int n);                     // 7 (stored bit for bit)
    void (*vec_fill_shorts)(int value, int16_t* dst, int n);                     // 8 (low 16 bits)
    void (*vec_fill_bytes)(int value, uint8_t* dst, int n);                      // 9 (low 8 bits)
    void (*vec_zero_ints)(int32_t* dst, int n);                                  // 10
    void (*vec_zero_floats)(float* dst, int n);                                  // 11
    void (*vec_zero_shorts)(int16_t* dst, int n);                                // 12
    void (*vec_zero_bytes)(uint8_t* dst, int n);                                 // 13
    void (*vec_add_ints)(int32_t* dst, const int32_t* src, int n);               // 14 wraps
    void (*vec_add_floats)(float* dst, const float* src, int n);                 // 15 dst += src
    void (*vec_add_floats3)(float* dst, const float* a, const float* b, int n);  // 16 dst = a + b
    void (*vec_add2_floats)(float* dst, const float* a, const float* b, int n);  // 17 dst = a + b + dst
    void (*vec_mul_add_floats)(float* dst, const float* a, const float* b, int n);  // 18 dst = a*b + dst
    void (*vec_blend_product)(float* dst, const float* a, const float* b, int n, float k);  // 19
    void (*vec_blend)(float* dst, const float* src, int n, float k);             // 20
    void (*vec_subtract_floats)(float* dst, const float* src, int n);            // 21 dst -= src
    void (*vec_mul_floats)(float* dst, const float* src, int n);                 // 22 dst *= src
    void (*vec_mul_floats3)(float* dst, const float* a, const float* b, int n);  // 23 dst = a * b
    void (*vec_offset_floats)(float* dst, float k, int n);                       // 24 dst = k + dst
    void (*vec_offset_floats3)(float* dst, const float* src, float k, int n);    // 25 dst = k + src
    void (*vec_scale_floats)(float* dst, float k, int n);                        // 26 dst = k * dst
    void (*vec_scale_floats3)(float* dst, const float* src, float k, int n);     // 27 dst = k * src
    void (*vec_scale_offset_floats)(float* dst, const float* src, float k, float c, int n);  // 28
    void (*vec_conjugate)(float* z, int n);                                      // 29 complex
    double (*vec_sum_floats)(const float* x, int n);                             // 30
    double (*vec_sum_doubles)(const double* x, int n);                           // 31
    double (*vec_sum_floats_alt)(const float* x, int n);                         // 32
    double (*vec_dot)(const float* x, const float* y, int n);                    // 33
    double (*vec_dot_stride2)(const float* x, const float* y, int n);            // 34 x[2i]*y[i]
    void (*vec_add_shifted)(const float* p, const float* q, float* r, float* s, int k, int b,
                            int flag);                                           // 35
    void (*vec_window)(float* dst, const float* src, const float* w, int n);     // 36
    void (*vec_window_iq)(float* dst, const float* x, const float* y, const float* w, int n);  // 37
    void (*vec_power)(const float* src, float* dst, int n);                      // 38 complex src
    void (*vec_cmul)(const float* p, float* q, int n);                           // 39 q = p*q
    void (*vec_cmul3)(const float* p, const float* q, int n, float* dst);        // 40 dst = p*q
    void (*vec_cmul_conj)(const float* p, float* q, int n);                      // 41 q = p*conj(q)
    void (*vec_power_inplace)(float* z, int n);                                  // 42 z = (|z|^2, 0)
};

static_assert(sizeof(vector_op_table) == 43 * sizeof(void (*)()), "43 kernel slots");

// The kernels in use; filled by vector_ops_init() and read-only afterwards.
extern vector_op_table vector_ops;

enum class vector_kernel_set { scalar, avx2 };

// Fills `vector_ops` with the fastest set this processor supports.
void vector_ops_init();

// The kernel set of that kind, or nullptr when this processor cannot run it
// (for tests and the benchmark).
const vector_op_table* vector_ops_table(vector_kernel_set set);

// The set vector_ops_init() chose, and its name ("scalar", "avx2").
vector_kernel_set vector_ops_active_set();
const char* vector_kernel_set_name(vector_kernel_set set);
