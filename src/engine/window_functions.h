// Analysis windows: the eleven window functions, the window tables the
// transform stage multiplies into every slice, and the level calibration of
// a full-scale sine through the current window and transform.
//
// Everything here runs on the main thread; worker threads only read
// normalized_window, half_window and db_calibration while transforming, and
// callers drain the job pipeline before a rebuild.
#pragma once

#include <array>
#include <vector>

#include "dsp/window_shapes.h"

inline constexpr int window_type_blackman = 5;
inline constexpr int window_table_size = 65536;  // the largest transform
inline constexpr int half_window_size = 32768;

// "square", "Parzen", "Welch", "Hanning", "Hamming", "Blackman", "Kaiser",
// "Gaussian", "Cauchy", "Poisson", "Tukey".
extern const std::array<const char*, window_type_count> window_names;

extern int window_type;    // 0..10, default 5 ("Blackman")
extern float window_beta;  // 0..40, default 6; read by types 6..10 only

// "-windowing.type": a type outside 0..10 is refused (false) and the current
// type stays.
bool set_window_type(int type);
// "-windowing.beta", in hundredths (600 is 6.00): a value outside 0..4000 is
// refused (false) and the current beta stays.
bool set_window_beta_hundredths(int hundredths);
// The settings file's form of the beta: rint(beta x 100).
int window_beta_hundredths();

// window_table: the window of length transform_size as computed;
// normalized_window: the same divided by its RMS (what real transforms apply);
// half_window: the normalised window of half the length, for complex Fourier
// and cross-correlation, valid only while half_window_valid is set.
extern float window_table[window_table_size];
extern float normalized_window[window_table_size];
extern float half_window[half_window_size];
extern int half_window_valid;

// Level calibration, in log2 units of bin power:
// full_scale_level F: the largest bin power a full-scale sine at a quarter of
// the sample rate gives through normalized_window and the real FFT;
// calibration_scale S: (60/136) / (F - F60), so 136 S dB per log2 unit;
// calibration_offset: F - 0.5 / S; power_norm: (1/transform_bins)^2 / 32767,
// written by the engine geometry.
struct db_calibration_record {
    float full_scale_level = 0;
    float calibration_scale = 0;
    float calibration_offset = 0;
    float power_norm = 0;
};
extern db_calibration_record db_calibration;

// Unit constants of the PSD displays (compute_spectrum_scaling). The four
// p values are written only while PSD units are on. The rate terms are of
// the one-sided density for real signals (E r / 2), two-sided for complex.
struct level_calibration_record {
    float p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    double inverse_energy_rate = 0;   // 2 / (E r); 1 / (E r) for complex spectra
    double inverse_energy_size = 0;   // 1 / (E N)
    float log2_energy_rate = 0;       // log2(E r / 2); log2(E r) for complex spectra
    float log2_energy_size = 0;       // log2(E N)
    int digits_plus_one = 0;          // D + 1
    int extra_digits = 0;             // 8 - D when the scale factor exceeds 1, else 0
    // log2 of the window's equivalent noise bandwidth in bins: summed bin
    // powers over this are levels on the single-bin full-scale calibration.
    float log2_noise_bandwidth = 0;
};
extern level_calibration_record level_calibration;

// The window's response to a tone d bins from a bin, |W(d)| / W(0), at steps
// of 1 / window_skirt_steps bin for d up to window_skirt_bins: what its
// skirt holds at a harmonic under it. window_skirt_length: the transform
// size it was computed for (0: none).
inline constexpr int window_skirt_steps = 16, window_skirt_bins = 24;
extern float window_skirt[window_skirt_bins * window_skirt_steps + 1];
extern int window_skirt_length;
// The power the window's response leaves at steps of a whole bin, summed
// outwards: window_tail[j * (length / 2 + 1) + m] is the sum of
// (|W(d)| / W(0))^2 over d = m + j / window_skirt_steps, m + 1 + j /
// window_skirt_steps, ... short of length / 2, so that a tone's skirt over
// any run of bins is a difference of two entries. window_tail_length: the
// transform size it was computed for (0: none).
extern std::vector<float> window_tail;
extern int window_tail_length;
// window_tail_bound[m]: the most of that power the bins from m bins out
// onwards hold, at any step (for a quick look that most lines stop at).
extern std::vector<float> window_tail_bound;
// window_skirt and window_tail from the first length values of window.
void compute_window_skirt(const float* window, int length);

// Slide for the chosen overlap (average window, drift integrator,
// measurements, scroll control) and the count of leading window samples
// holding less than 0.2 % of the half window's sum.
extern int overlap_slide;
extern int window_edge_samples;

// destination = source / RMS over n values. Returns false and writes nothing
// when the mean square is not positive (or n < 1).
bool normalize_window(const float* source, float* destination, int n);

// A cosine at a quarter of the sample rate: A, 0, -A, 0, ... with
// A = 32767 x 10^(level_db/20).
void test_tone(float* buffer, int length, float level_db);

// Inputs of the rebuild that other parts of the engine own. The engine keeps
// one record (window_inputs) up to date; the pure functions below take it
// explicitly so they can be checked on their own.
struct fft_plan;
struct window_rebuild_inputs {
    const fft_plan* plan = nullptr;  // plan for transform_size/2 complex points
    int slide_size = 108;
    int overlap_setting = 0;       // drift integrator overlap z (0: the slide)
    int complex_spectrum = 0;      // every active transform is complex Fourier
    int half_window_needed = 0;    // complex Fourier or cross-correlation in use
    int psd_units = 0;
    int scale_unity = 1;           // sample-scale factor is 1
    float scale_factor = 1;        // a
    float inverse_scale_factor = 1;  // b
    double spectrum_rate = 44100;
    int debug = 0;                 // "-debug": print the normalisation correction
};
extern window_rebuild_inputs window_inputs;

// Widths from the first length/2 values of window (see overlap_slide).
void compute_window_widths(const float* window, int length, const window_rebuild_inputs& in,
                           int* slide_out, int* edge_out);

// The largest bin power (as log2) of a test tone of `length` samples at
// level_db through window (length values) and the plan's real FFT
// (plan->n * 2 must equal length). work holds length floats.
float test_tone_peak_level(const float* window, int length, float level_db, const fft_plan& plan,
                           float* work);

// The length of the last full rebuild (transform_size); 0 before the first.
extern int window_length_built;

// F, S and O of db_calibration for the rebuilt length.
void calibrate_window_gain();
// level_calibration for the rebuilt length.
void compute_spectrum_scaling();
// overlap_slide and window_edge_samples from window_table.
void compute_window_widths();
// Builds half_window (half the rebuilt length) when its valid flag is clear,
// then sets the flag.
void build_half_window();

// Fills buffer with window_function. With preview only that (and the hook
// below); otherwise the full rebuild, in this order: widths, normalisation,
// half window, calibration, unit constants, display scales, waveform overlay.
void set_window_function(float* buffer, int length, int type, float beta, int preview);
// set_window_function(window_table, length, window_type, window_beta, 0).
void rebuild_window(int length);

// The parts that follow a rebuild (display scales, the waveform overlay, the
// windowing window's beta scale) are engine_hooks; unset ones do nothing.
