// FIR filters with caller-owned circular histories: decimation by two and its
// cascade, the 75-tap Hilbert filter, interpolation by 2 and 3/2, the 80 Hz
// low-pass choice and the FFT-domain kernel design. Each dot product runs as
// at most two contiguous pieces split at the history's wrap. Nothing here
// allocates or locks; the states belong to their owners.
#pragma once

#include <cstdint>
#include <span>

struct fft_plan;
struct down_mixer;

inline constexpr int fir_history_max = 137;  // the longest table

struct fir_state {
    const float* table = nullptr;  // not owned
    int taps = 0;
    int index = 0;                 // slot the next sample goes to
    float history[fir_history_max] = {};
};

inline constexpr int hilbert_taps = 75;
inline constexpr int hilbert_delay = 37;

struct hilbert_state {
    int index = 0;
    float history[hilbert_taps] = {};
};

// Points the state at the decimation table for that factor (2, 4, 8/16,
// 32/64, any other) and sets its tap count. The history is left alone.
void select_decimation_fir(fir_state& state, int factor);
void copy_fir_table(const fir_state& from, fir_state& to);
// Index 0 and the history zeroed.
void reset_fir(fir_state& state);

// Filters n samples in place. A state without a table (or with more taps
// than the history holds) leaves the samples unchanged.
void fir_filter(float* x, int n, fir_state& state);
// Halve the rate in place; return ceil(n / 2). decimate2_fir outputs after
// each odd input, decimate2_fir_even after each even one.
int decimate2_fir(float* x, int n, fir_state& state);
int decimate2_fir_even(float* x, int n, fir_state& state);
// Doubles the rate in place (x has room for 2n); returns 2n. Output 2i is
// twice the odd-tap phase and 2i + 1 twice the even-tap phase for an even
// tap count; for an odd tap count the history holds one sample more and the
// phases swap, so that the outputs stay in time order.
int interpolate2_fir(float* x, int n, fir_state& state);
// Raises the rate by 3/2 in place: pairs (a, b) become a, b, b, then the
// m = 3n/2 samples pass fir_filter. A mismatched m uses min(n/2, m/3) pairs.
void interpolate3_2_fir(float* x, int n, int m, fir_state& state);

// Hilbert filter: y[n] = sum_j hilbert_fir_table[j] x[n - 74 + 2j].
// Sign: it gives MINUS the Hilbert transform delayed by 37 samples (a cosine
// in comes out as minus the sine).
void reset_hilbert(hilbert_state& state);
// Pushes the last 75 of the n samples into the history without output.
void hilbert_prime(const float* x, int n, hilbert_state& state);
void hilbert_filter(const float* in, int n, float* out, hilbert_state& state);
void hilbert_filter_shorts(const int16_t* in, int n, float* out, hilbert_state& state);
// Output dithered (dither_noise), rounded to nearest and clipped to 16 bits.
void hilbert_filter_to_short(const float* in, int n, int16_t* out, hilbert_state& state);

// The tone generator's 80 Hz low-pass for a sample rate: sets the state's
// table and 32 taps, start_n = 2048 / factor, the block length (2048 or
// 1536) and the family flag; returns 1, or -1 (with a line on standard
// error) for a rate it does not know.
int choose_lpf_80Hz_filter(int rate, fir_state& state, int* start_n, int* block_length,
                           int* family_flag);
// Scales each 80 Hz table so that its taps sum to 1 (when the sum is not 0).
void normalize_lpf80_tables();

// ---- decimation cascade (the input channels' decimation path) ----

// Level l halves the rate with the table of factor 2^(l + 1).
inline constexpr int decimation_level_count = 13;
inline constexpr int decimation_log2_max = decimation_level_count - 1;

struct decimation_stages {
    fir_state first[decimation_level_count];
    fir_state second[decimation_level_count];  // the quadrature part of the down-mixed path
};

// Selects the table of every level into both states of that level.
void select_decimation_stages(decimation_stages& stages);
// Resets both states of the lowest `levels` levels (clamped to 0..13).
void reset_decimation_stages(decimation_stages& stages, int levels);

// Decimates by 2^d (d 0..12): with anti_alias through levels d-1 down to 0
// (first states), else keeping every 2^d-th sample. Takes the largest
// multiple of 2^d of the n input samples, however long, in pieces of at most
// work.size() floats, and writes taken >> d floats to out. Returns the count
// taken (the rest belongs to the next call), or -1 when d is out of range
// or work cannot hold one piece of 2^d floats.
int decimate_cascade(decimation_stages& stages, int d, bool anti_alias, const float* in, int n,
                     float* out, std::span<float> work);
// Input samples by which the cascade's output lags its input: the filters'
// group delays, each rounded up and counted at the rate it runs at. 0 without
// anti_alias. With the end of the input this many zeros (rounded up to the
// granule) push out the outputs still held in the filters.
int decimation_delay(const decimation_stages& stages, int d, bool anti_alias, bool downmixed);
// The down-mixed variant: mixes the input into I and Q with the mixer, takes
// each part down by 2^(d+1) (I through levels d..0 with the first states;
// Q through levels d..1 with the second states and a final level-0 step
// that outputs after the even input; without anti_alias I keeps samples 0,
// 2^(d+1), ... and Q samples 1, 1 + 2^(d+1), ...) and interleaves them back
// into taken >> d real samples. Works in multiples of 2^(d+2) input samples,
// in pieces of at most work.size() / 2. Returns the count taken, or -1 when
// d is out of range or work cannot hold one piece.
int decimate_cascade_downmixed(decimation_stages& stages, down_mixer& mixer, int d,
                               bool anti_alias, const float* in, int n, float* out,
                               std::span<float> work);

// ---- FFT-domain design (the play engine's filters) ----

// t[i] = cos(2 pi i / m) / m for i < m = n / 4.
void make_cosine_table(float* t, int n);
// Designs a symmetric kernel of n/2 - 1 taps centred at kernel[n/4 - 1] from
// a magnitude response of n/4 bins (bins 0, 1 and n/4 - 1 are zeroed in the
// caller's array), scales it by gain and multiplies it by window (n/2
// floats). plan is for n/2 real points. Returns false, touching nothing,
// unless n is a multiple of 16 from 64 to 65536 and plan.n is n/4.
bool fir_from_response(float* response, float* kernel, int n, float gain, const float* cosines,
                       const float* window, const fft_plan& plan);
// Turns a kernel (in the first n/2 of p) into its packed spectrum of n real
// points for fast convolution, DC and Nyquist terms zeroed. plan is for n
// real points. Returns false, touching nothing, on a size mismatch.
bool fir_to_kernel_spectrum(float* p, int n, const fft_plan& plan);
// Notches a response of n/4 bins at a frequency: the two bins around it go
// to 0, their outer neighbours to at most the squared distance.
void notch_spectrum_at(double frequency, double sample_rate, float* response, int n);
