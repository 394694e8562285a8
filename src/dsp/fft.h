// Single-precision in-place FFT for power-of-two sizes.
//
// Every transform is unnormalised and uses e^(+2 pi i j k / n):
//   complex forward:  X[k] = sum_j x[j] e^(+2 pi i j k / n), natural order.
//   real forward of 2n floats, packed in place:
//     a[0] = sum x[j], a[1] = sum x[j] (-1)^j (the Nyquist term),
//     a[2k] = sum x[j] cos(pi j k / n), a[2k+1] = sum x[j] sin(pi j k / n).
//   real inverse of a packed spectrum: fft_real_inverse(fft_real_forward(x))
//     gives n x.
//
// A plan holds the size and three tables in storage the caller owns
// (fft_set_tables). Transforms never allocate and never write the plan, so
// one plan serves any number of threads at once.
#pragma once

struct fft_plan {
    int n = 0;              // complex points; the real transforms work on 2n floats
    int float_count = 0;    // 2n
    int half = 0;           // n / 2
    float inverse_n = 0;    // 1 / n
    int* bit_reversal = nullptr;  // the data permutation's index table
    int index_count = 0;    // m, entries of that table
    int four_way = 0;       // 1 when log2 n is even (every pass radix 4), else 0
    float* twiddles = nullptr;  // butterfly twiddles, laid out for the vector passes
    float* cosines = nullptr;   // twiddles of the real pre- and post-processing
};

// Sizes a plan accepts: powers of two in this range.
inline constexpr int fft_min_points = 16;
inline constexpr int fft_max_points = 65536;

// Table sizes for n complex points (n a power of two within the range above).
// None exceeds n, so the engine's areas of 128 KiB per table hold every size
// up to n = 32768; the index table never exceeds 128 entries below n = 131072.
int fft_twiddle_floats(int n);
int fft_cosine_floats(int n);
int fft_index_entries(int n);

// Binds the caller's table storage (any alignment; 32 bytes is best).
// Pointers must stay valid while the plan is used. The engine's area of
// 256 KiB + 512 bytes is carved as twiddles at its start, cosines 128 KiB
// in and indexes 256 KiB in.
void fft_set_tables(fft_plan& plan, int* indexes, float* twiddles, float* cosines);

// Fills the plan for n complex points and builds its tables in the bound
// storage. Returns false (and leaves a plan with n = 0, on which every
// transform does nothing) when n is not a power of two in range or no
// storage is bound.
bool fft_plan_init(fft_plan& plan, int n);

// In place: n complex values (2n floats, re/im interleaved).
void fft_complex_forward(float* data, const fft_plan& plan);
// In place: 2n real values in, the packed spectrum out.
void fft_real_forward(float* data, const fft_plan& plan);
// In place: a packed spectrum in, 2n real values out, scaled by n.
void fft_real_inverse(float* data, const fft_plan& plan);

// Kernel sets, for tests and the benchmark: the plain set (scalar) runs
// everywhere, sse2 on every x86-64 processor, avx2 needs AVX2 and FMA. The
// functions above use the fastest set this processor runs.
enum class fft_kernel_set { plain, sse2, avx2 };
struct fft_kernels {
    void (*complex_forward)(float* data, const fft_plan& plan);
    void (*real_forward)(float* data, const fft_plan& plan);
    void (*real_inverse)(float* data, const fft_plan& plan);
    const char* name;
};
// The set of that kind, or nullptr when this processor cannot run it.
const fft_kernels* fft_kernels_for(fft_kernel_set set);
// The set the plain entry points use.
const fft_kernels& fft_active_kernels();
