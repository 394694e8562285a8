/*
 * Builds the analysis window and everything derived from it: rebuild_window refreshes
 * window_inputs from the geometry, rates and options, then set_window_function fills window_table
 * and, in a fixed order, derives the slide and edge widths, the RMS-normalised copy, the skirt and
 * tail responses, the half-length window, the dB calibration from test tones and the PSD unit
 * constants. Each step reads what an earlier one wrote into the module's globals, so the order in
 * set_window_function matters. The results are globals that the transform stage reads, and the
 * follow-up work goes through engine_hooks.
 */
#include "engine/window_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/applied_options.h"
#include "core/rates.h"
#include "dsp/fft.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"

// Indexed by window type number, so index 5 is "Blackman", the default type below.
const std::array<const char*, window_type_count> window_names = {
    "square", "Parzen", "Welch", "Hanning", "Hamming", "Blackman",
    "Kaiser", "Gaussian", "Cauchy", "Poisson", "Tukey"};

int window_type = window_type_blackman;
float window_beta = 6.0f;

alignas(64) float window_table[window_table_size];
alignas(64) float normalized_window[window_table_size];
alignas(64) float half_window[half_window_size];
int half_window_valid = 0;

db_calibration_record db_calibration;
level_calibration_record level_calibration;
int overlap_slide = 108;
int window_edge_samples = 0;
int window_length_built = 0;
float window_skirt[window_skirt_bins * window_skirt_steps + 1];
int window_skirt_length = 0;
std::vector<float> window_tail;
std::vector<float> window_tail_bound;
int window_tail_length = 0;

window_rebuild_inputs window_inputs;

namespace {

constexpr float pi_f = 3.14159265358979323846f;
constexpr float inv_ln2_f = 1.44269504f;  // 1/ln 2

// Calibration plan of this module: the engine's plan is used when the inputs
// name one of the right size, else this one is built for the length.
alignas(64) float own_twiddles[32768];
alignas(64) float own_cosines[32768];
int own_indexes[128];
fft_plan own_plan;

alignas(64) float tone_work[window_table_size];

// Prefers the engine's plan when it covers length / 2 complex points, then the cached own_plan,
// and otherwise rebuilds own_plan for length / 2; a null result makes calibrate_window_gain keep
// its last calibration.
const fft_plan* calibration_plan(int length) {
    const fft_plan* p = window_inputs.plan;
    if (p && p->n * 2 == length) return p;
    if (own_plan.n * 2 == length) return &own_plan;
    if (length / 2 > 32768) return nullptr;
    fft_set_tables(own_plan, own_indexes, own_twiddles, own_cosines);
    return fft_plan_init(own_plan, length / 2) ? &own_plan : nullptr;
}

bool valid_length(int length) { return length >= 1 && length <= window_table_size; }

// The values the rebuild reads from the rest of the program.
void refresh_window_inputs() {
    window_inputs.slide_size = geometry.slide_size;
    window_inputs.complex_spectrum = geometry.complex_spectrum;
    window_inputs.psd_units = geometry.psd_units;
    window_inputs.spectrum_rate = spectrum_rate;
    window_inputs.scale_unity = scale_factor.unity;
    window_inputs.scale_factor = scale_factor.factor;
    window_inputs.inverse_scale_factor = scale_factor.reciprocal;
    window_inputs.overlap_setting = options_applied.optimum_overlap;
    window_inputs.debug = options_applied.debug_verbose;
}

}  // namespace

bool set_window_type(int type) {
    if (type < 0 || type >= window_type_count) return false;
    window_type = type;
    return true;
}

bool set_window_beta_hundredths(int hundredths) {
    if (hundredths < 0 || hundredths > 4000) return false;
    window_beta = static_cast<float>(hundredths) / 100.0f;
    return true;
}

// rint rather than truncation, so a beta like 0.07f, whose product with 100 may land just under 7,
// still round-trips to 7.
int window_beta_hundredths() { return static_cast<int>(std::rint(window_beta * 100.0f)); }

// The sum is kept in double before dividing, so the output's mean square is 1; for example,
// all-ones input gives rms 1 and is copied unchanged. Every square is summed before any write, so
// source may equal destination, as build_half_window uses it.
bool normalize_window(const float* source, float* destination, int n) {
    if (!source || !destination || n < 1) return false;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += static_cast<double>(source[i]) * source[i];
    const float m = static_cast<float>(sum / n);
    if (!(m > 0.0f) || !std::isfinite(m)) return false;
    const float rms = std::sqrt(m);
    if (window_inputs.debug) std::fprintf(stderr, "normalize windowing correction = %f\n", 1.0f / rms);
    for (int i = 0; i < n; ++i) destination[i] = source[i] / rms;
    return true;
}

void test_tone(float* buffer, int length, float level_db) {
    if (!buffer || length < 1) return;
    // Level 0 takes 32767 exactly, without pow's rounding.
    const float a =
        level_db == 0.0f ? 32767.0f : 32767.0f * std::pow(10.0f, level_db / 20.0f);
    static constexpr float pattern[4] = {1.0f, 0.0f, -1.0f, 0.0f};
    // pattern[i & 3] is cos(pi i / 2): a tone of length / 4 cycles, landing in bin plan.n / 2.
    for (int i = 0; i < length; ++i) buffer[i] = a * pattern[i & 3];
}

float test_tone_peak_level(const float* window, int length, float level_db, const fft_plan& plan,
                           float* work) {
    if (!window || !work || plan.n * 2 != length) return 0.0f;
    test_tone(work, length, level_db);
    for (int i = 0; i < length; ++i) work[i] *= window[i];
    fft_real_forward(work, plan);
    work[1] = 0.0f;  // the packed Nyquist value
    float peak = 0.0f;
    for (int k = 0; k < plan.n; ++k) {
        const float p = work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1];
        if (p > peak) peak = p;
    }
    // log2 through ln x 1/ln 2; a zero peak gives -inf, and calibrate_window_gain then sees a NaN
    // difference and returns.
    return std::log(peak) * inv_ln2_f;
}

void compute_window_widths(const float* window, int length, const window_rebuild_inputs& in,
                           int* slide_out, int* edge_out) {
    const int h = length / 2;
    if (!window || h < 1) {
        if (slide_out) *slide_out = in.slide_size;
        if (edge_out) *edge_out = 0;
        return;
    }
    // s is the sum of the first half; walking back from the middle, at is the first index where
    // the running sum reaches s / 2. Example: a square window of length 8 has h 4 and s 4, the sum
    // reaches 2 at i 2, and w = 2 x (4 - 2) = 4.
    float s = 0.0f;
    for (int i = 0; i < h; ++i) s += window[i];

    // width of the window's upper half of weight, seen from its middle
    float run = 0.0f;
    int at = -1;
    for (int i = h - 1; i >= 0; --i) {
        run += window[i];
        if (run >= s / 2.0f) {
            at = i;
            break;
        }
    }
    int w = 2 * (h - at);
    if (in.complex_spectrum) w /= 2;
    if (w < 2) w = 2;
    if (w > h) w = h;

    int slide;
    const int z = in.overlap_setting;
    if (z == 0) {
        slide = in.slide_size;
    } else {
        // A positive z multiplies the width and a negative one divides it: with w 1024, z 2 gives
        // 2048 and z -4 gives 256, then clamped to 2..length (h for complex spectra).
        slide = z > 0 ? w * z : w / -z;
        if (slide <= 0) slide = 2;
        if (slide > length) slide = length;
        if (in.complex_spectrum && slide > h) slide = h;
    }

    // The first index where the cumulative sum reaches 0.2 % of s; edge stays h when it never
    // does.
    const float edge_sum = 0.002f * s;
    run = 0.0f;
    int edge = h;
    for (int i = 0; i < h; ++i) {
        run += window[i];
        if (run >= edge_sum) {
            edge = i;
            break;
        }
    }
    if (slide_out) *slide_out = slide;
    if (edge_out) *edge_out = edge;
}

void compute_window_widths() {
    compute_window_widths(window_table, window_length_built, window_inputs, &overlap_slide,
                          &window_edge_samples);
}

void build_half_window() {
    if (half_window_valid) return;
    const int half = window_length_built / 2;
    // An out-of-range half leaves the flag clear, so the next call tries again.
    if (half < 1 || half > half_window_size) return;
    window_function(half_window, half, window_type, window_beta);
    normalize_window(half_window, half_window, half);
    half_window_valid = 1;
}

void calibrate_window_gain() {
    const int length = window_length_built;
    const fft_plan* plan = calibration_plan(length);
    if (!plan) return;
    // For a linear chain f - f60 is log2(10^6), about 19.93, so S is about 0.02213 and the offset
    // lies about 22.6 log2 units below F.
    const float f = test_tone_peak_level(normalized_window, length, 0.0f, *plan, tone_work);
    const float f60 = test_tone_peak_level(normalized_window, length, -60.0f, *plan, tone_work);
    if (!(f - f60 > 0.0f)) return;  // a silent window: keep the last calibration
    db_calibration.full_scale_level = f;
    db_calibration.calibration_scale = 0.44117647f / (f - f60);
    db_calibration.calibration_offset = f - 0.5f / db_calibration.calibration_scale;
}

// E is N, or N a^2 when the sample scale is not unity. Example: N 4096, a real spectrum at 44100
// Hz gives inverse_energy_rate = 2 / (4096 x 44100).
void compute_spectrum_scaling() {
    // Called alone after a rate change too: the rate must be today's.
    refresh_window_inputs();
    const window_rebuild_inputs& in = window_inputs;
    const double N = window_length_built;
    const double a = std::fabs(static_cast<double>(in.scale_factor));
    const double b = std::fabs(static_cast<double>(in.inverse_scale_factor));
    const double e = in.scale_unity ? N : N * a * a;
    const double r = in.spectrum_rate;
    level_calibration_record& lc = level_calibration;
    auto log2_of = [](double x) { return static_cast<float>(std::log(x)) * inv_ln2_f; };
    // A rate not derived yet (or zero energy) leaves the rate terms at 0.
    const bool rate_ok = r > 0.0 && e > 0.0;
    // A real signal's spectrum folds its negative frequencies onto 0 ..
    // rate/2: the density shown there is one-sided, twice the two-sided.
    const double sides = in.complex_spectrum ? 1.0 : 2.0;
    lc.inverse_energy_rate = rate_ok ? sides / (e * r) : 0.0;
    lc.log2_energy_rate = rate_ok ? log2_of(e * r / sides) : 0.0f;
    lc.inverse_energy_size = e > 0.0 ? 1.0 / (e * N) : 0.0;
    lc.log2_energy_size = e > 0.0 ? log2_of(e * N) : 0.0f;
    // A tone's power spread over its bins, against its peak bin.
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < window_length_built; ++i) {
        sum += window_table[i];
        squares += static_cast<double>(window_table[i]) * window_table[i];
    }
    // N x sum(w^2) / (sum w)^2: a square window gives N x N / N^2 = 1, so 0.
    lc.log2_noise_bandwidth = sum != 0.0 ? static_cast<float>(std::log2(N * squares / (sum * sum))) : 0.0f;
    if (!in.psd_units) return;
    constexpr float k = 0.30103f;  // log10 2
    const float f = db_calibration.full_scale_level;
    const float s = db_calibration.calibration_scale;
    // The p values turn log2 levels into log10 (Bel) units with k.
    lc.p0 = k * (f - lc.log2_energy_rate);
    lc.p1 = s != 0.0f ? k * (f - lc.log2_energy_rate - 1.0f / s) : lc.p0;
    lc.p2 = s != 0.0f ? k / s : 0.0f;
    lc.p3 = s / k;
    const double scaled = 32768.0 * b;
    // d counts the integer digits of 32768 b: with b 1 that is 4 + 1 = 5, so digits_plus_one is 6;
    // below 10 it is 1.
    const int d = scaled >= 10.0 ? static_cast<int>(std::floor(std::log10(scaled))) + 1 : 1;
    lc.digits_plus_one = d + 1;
    lc.extra_digits = a > 1.0 ? 8 - d : 0;
}

namespace {

// window_tail by one transform per step: the window turned by j / steps of a
// bin gives the response at those offsets from every bin.
void compute_window_tail(const float* window, int length, double sum) {
    // Reset first, so an early return leaves no tail. The plan is for length complex points,
    // unlike calibration_plan's length / 2.
    window_tail_length = 0;
    fft_plan plan;
    std::vector<int> indexes(static_cast<size_t>(std::max(fft_index_entries(length), 1)));
    std::vector<float> twiddles(static_cast<size_t>(std::max(fft_twiddle_floats(length), 1)));
    std::vector<float> cosines(static_cast<size_t>(std::max(fft_cosine_floats(length), 1)));
    fft_set_tables(plan, indexes.data(), twiddles.data(), cosines.data());
    if (!fft_plan_init(plan, length)) return;
    const int half = length / 2, row = half + 1;
    window_tail.assign(static_cast<size_t>(window_skirt_steps) * row, 0.0f);
    std::vector<float> data(2 * static_cast<size_t>(length));
    const double scale = 1.0 / (sum * sum);
    for (int j = 0; j < window_skirt_steps; ++j) {
        // A shift of j / window_skirt_steps of a bin; the rotation is kept in double so the error
        // over length steps stays small.
        const double w = 2.0 * M_PI * j / window_skirt_steps / length;
        const double cs = std::cos(w), sn = std::sin(w);
        double re = 1.0, im = 0.0;  // the turn at sample i, by rotation
        for (int i = 0; i < length; ++i) {
            data[2 * i] = static_cast<float>(window[i] * re);
            data[2 * i + 1] = static_cast<float>(window[i] * im);
            const double t = re * cs - im * sn;
            im = re * sn + im * cs;
            re = t;
        }
        fft_complex_forward(data.data(), plan);
        float* t = window_tail.data() + static_cast<size_t>(j) * row;
        double acc = 0.0;
        // Summed from bin half - 1 down, so t[m] holds the power of bins m .. half - 1 over W(0)^2
        // (sum squared); t[half] stays 0.
        for (int m = half - 1; m >= 0; --m) {
            const double re = data[2 * m], im = data[2 * m + 1];
            acc += (re * re + im * im) * scale;
            t[m] = static_cast<float>(acc);
        }
    }
    window_tail_bound.assign(static_cast<size_t>(row), 0.0f);
    // The largest tail at each distance over all the fractional shifts.
    for (int m = 0; m < row; ++m) {
        float most = 0.0f;
        for (int j = 0; j < window_skirt_steps; ++j) most = std::max(most, window_tail[static_cast<size_t>(j * row + m)]);
        window_tail_bound[static_cast<size_t>(m)] = most;
    }
    window_tail_length = length;
}

}  // namespace

void compute_window_skirt(const float* window, int length) {
    // Both lengths are cleared first, so a zero-sum or too-short window leaves neither table
    // marked valid.
    window_skirt_length = 0;
    window_tail_length = 0;
    if (!window || length < 2) return;
    double sum = 0.0;
    for (int i = 0; i < length; ++i) sum += window[i];
    if (!(std::fabs(sum) > 0.0)) return;
    // The window is symmetric about its middle c: W(d) is real there, a sum
    // of cosines, each offset by a rotation (the sum of each symmetric pair).
    const double c = (length - 1) / 2.0;
    const int half = length / 2;
    // window_skirt_bins x window_skirt_steps + 1 entries, d from 0 to 24 bins inclusive.
    for (int j = 0; j <= window_skirt_bins * window_skirt_steps; ++j) {
        const double w = 2.0 * M_PI * j / window_skirt_steps / length;
        const double cs = std::cos(w), sn = std::sin(w);
        // cos(w (i - c)) for i = 0, by rotation from there.
        double re = std::cos(w * -c), im = std::sin(w * -c);
        double acc = 0.0;
        for (int i = 0; i < half; ++i) {
            acc += (static_cast<double>(window[i]) + window[length - 1 - i]) * re;
            const double t = re * cs - im * sn;
            im = re * sn + im * cs;
            re = t;
        }
        // For an odd length the middle sample sits where i - c is zero and adds alone.
        if (length % 2) acc += window[half] * re;
        // Dividing by the sum normalises to W(0), so entry 0 is 1.
        window_skirt[j] = static_cast<float>(std::fabs(acc / sum));
    }
    window_skirt_length = length;
    compute_window_tail(window, length, sum);
}

void set_window_function(float* buffer, int length, int type, float beta, int preview) {
    if (!buffer || !valid_length(length)) return;
    const int uses_beta = window_function(buffer, length, type, beta);
    // Preview fills buffer and reports only whether the type reads beta; no global state changes.
    if (preview) {
        if (engine_hooks.beta_sensitive) engine_hooks.beta_sensitive(uses_beta);
        return;
    }
    // Set first: compute_window_widths and build_half_window read it, normalisation comes before
    // calibrate_window_gain, which reads normalized_window, and calibration comes before
    // compute_spectrum_scaling, which reads F and S.
    window_length_built = length;
    compute_window_widths();
    normalize_window(buffer, normalized_window, length);
    compute_window_skirt(buffer, length);
    // Cleared so the half window is rebuilt for the new length, now or at a later
    // build_half_window call.
    half_window_valid = 0;
    if (window_inputs.half_window_needed) build_half_window();
    calibrate_window_gain();
    compute_spectrum_scaling();
    if (engine_hooks.update_display_scales) engine_hooks.update_display_scales();
    // Unlike the other hooks this one is called without a null check, so it must be set.
    engine_hooks.levels_recalibrated();
    if (engine_hooks.scale_windowing_lines) engine_hooks.scale_windowing_lines(buffer, length);
}

void rebuild_window(int length) {
    // Refreshed before the build, so compute_window_widths sees the current slide, overlap and
    // complex_spectrum.
    refresh_window_inputs();
    // the geometry owns power_norm; the calibration record carries a copy
    db_calibration.power_norm = geometry.power_norm;
    set_window_function(window_table, length, window_type, window_beta, 0);
}
