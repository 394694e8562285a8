/*
 * Runs FIR filters whose state (table pointer, tap count, circular history and index) belongs to
 * the caller, and builds on them 2:1 decimation and interpolation, 3:2 interpolation, a Hilbert
 * filter, the 80 Hz low-pass choice and a multi-level decimation cascade. Each filtering entry
 * point first forces the history index back into range, then pushes samples into the ring and
 * takes dot products from the oldest sample through the vector_ops table. The cascade keeps one
 * fir_state per level for the real path and a second per level for the Q part of the down-mixed
 * path. The FFT-domain design turns a sampled response into a windowed kernel and a kernel into a
 * packed spectrum, sharing one static work buffer, so only one design may run at a time.
 */
#include "dsp/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "dsp/down_mixer.h"
#include "dsp/fft.h"
#include "dsp/filter_tables.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"

namespace {

// A state with no table, no taps or more taps than the history holds is not filtered. Callers then
// pass data through or pick samples instead.
bool usable(const fir_state& s) {
    return s.table != nullptr && s.taps > 0 && s.taps <= fir_history_max;
}

// History index brought back into range, so a state written by hand cannot
// send a dot product outside its history.
int checked_index(int index, int size) {
    // Out-of-range values go to 0 rather than being wrapped: 40 with size 32 becomes 0.
    return (index >= 0 && index < size) ? index : 0;
}

// Dot product of the history read from the oldest (history[index]) with
// taps[0..T-1], in two pieces split at the end of the array.
inline float wrapped_dot(const float* history, int index, const float* taps, int count) {
    // Example T 5, index 2: a covers history[2..4] with taps[0..2], and b covers history[0..1]
    // with taps[3..4].
    const int first = count - index;
    float a = static_cast<float>(vector_ops.vec_dot(history + index, taps, first));
    float b = static_cast<float>(vector_ops.vec_dot(history, taps + first, index));
    return a + b;
}

inline void push(fir_state& s, float x) {
    s.history[s.index] = x;
    if (++s.index >= s.taps) s.index = 0;
}

inline float push_and_filter(fir_state& s, float x) {
    // The push comes first, so the current sample is the newest term and index then marks the
    // oldest.
    push(s, x);
    return wrapped_dot(s.history, s.index, s.table, s.taps);
}

inline float hilbert_step(hilbert_state& s, float x) {
    s.history[s.index] = x;
    if (++s.index >= hilbert_taps) s.index = 0;
    // Even distances 0, 2, ..., 74 from the oldest; m of them before the wrap.
    const int index = s.index;
    // Example: index 0 gives m 38, so the whole table is used in one strided pass and the second
    // piece is skipped.
    const int m = (76 - index) / 2;
    float a = static_cast<float>(vector_ops.vec_dot_stride2(s.history + index, hilbert_fir_table, m));
    float b = 0;
    // The second piece continues at the wrapped position with table entries m..37.
    if (m < 38)
        b = static_cast<float>(vector_ops.vec_dot_stride2(s.history + index + 2 * m - hilbert_taps,
                                                          hilbert_fir_table + m, 38 - m));
    return a + b;
}

}  // namespace

void select_decimation_fir(fir_state& state, int factor) {
    // Factors 8 and 16 share slot 2, and 32 and 64 share slot 3. Any other factor takes slot 4.
    int k = 4;
    switch (factor) {
        case 2: k = 0; break;
        case 4: k = 1; break;
        case 8: case 16: k = 2; break;
        case 32: case 64: k = 3; break;
        default: k = 4; break;
    }
    state.table = decimation_fir_tables[k].taps;
    state.taps = decimation_fir_tables[k].count;
    // The index is rechecked because the new table may be shorter than the one the history was
    // filled for.
    state.index = checked_index(state.index, state.taps);
}

void copy_fir_table(const fir_state& from, fir_state& to) {
    to.table = from.table;
    to.taps = from.taps;
    // The max keeps checked_index's range non-empty when the source has no taps; the index then
    // becomes 0.
    to.index = checked_index(to.index, std::max(to.taps, 1));
}

void reset_fir(fir_state& state) {
    state.index = 0;
    // Clears the whole history array, not only the first taps entries.
    std::memset(state.history, 0, sizeof state.history);
}

void fir_filter(float* x, int n, fir_state& state) {
    if (!usable(state)) return;
    state.index = checked_index(state.index, state.taps);
    // Filters in place. Each output is the dot product of the T newest inputs, the current one
    // included.
    for (int i = 0; i < n; ++i) x[i] = push_and_filter(state, x[i]);
}

int decimate2_fir(float* x, int n, fir_state& state) {
    if (n <= 0) return 0;
    // Odd n rounds up: n 5 gives 3 outputs. The unfiltered path picks x[1], x[3] and x[4].
    const int outputs = (n + 1) / 2;
    if (!usable(state)) {
        for (int i = 0; i < outputs; ++i) x[i] = x[std::min(2 * i + 1, n - 1)];
        return outputs;
    }
    state.index = checked_index(state.index, state.taps);
    for (int i = 0; i < outputs; ++i) {
        const int j = 2 * i;
        // In each pair the even sample only enters the history and the odd one produces the
        // output, so outputs line up with odd inputs. The lone last sample of an odd n is filtered
        // by itself.
        if (j + 1 < n) {
            push(state, x[j]);
            x[i] = push_and_filter(state, x[j + 1]);
        } else {
            x[i] = push_and_filter(state, x[j]);
        }
    }
    return outputs;
}

int decimate2_fir_even(float* x, int n, fir_state& state) {
    if (n <= 0) return 0;
    const int outputs = (n + 1) / 2;
    if (!usable(state)) {
        for (int i = 0; i < outputs; ++i) x[i] = x[2 * i];
        return outputs;
    }
    state.index = checked_index(state.index, state.taps);
    // Unlike decimate2_fir, the output is taken right after the even sample and the odd one is
    // pushed afterwards, so outputs line up with even inputs. The last even sample of an odd n has
    // no partner to push.
    for (int i = 0; i < outputs; ++i) {
        const int j = 2 * i;
        const float odd = j + 1 < n ? x[j + 1] : 0.0f;
        x[i] = push_and_filter(state, x[j]);
        if (j + 1 < n) push(state, odd);
    }
    return outputs;
}

int interpolate2_fir(float* x, int n, fir_state& state) {
    if (n <= 0) return 0;
    // Moves samples back to front so each input is moved before its slot is overwritten. x must
    // hold 2n floats.
    for (int i = n - 1; i >= 0; --i) x[2 * i] = x[i];
    if (!usable(state)) {
        // Without a usable table each input is simply repeated.
        for (int i = 0; i < n; ++i) x[2 * i + 1] = x[2 * i];
        return 2 * n;
    }
    const int T = state.taps;
    const float* taps = state.table;
    const bool odd_taps = (T & 1) != 0;
    // An odd table's even phase has one tap more than its odd phase, so the
    // history holds ceil(T / 2) samples.
    const int size = (T + 1) / 2;
    state.index = checked_index(state.index, size);
    for (int i = 0; i < n; ++i) {
        // Each input enters a ring of ceil(T/2) entries once, and the two tap phases give the two
        // outputs. Both sums are doubled because each output uses only about half the taps.
        state.history[state.index] = x[2 * i];
        if (++state.index >= size) state.index = 0;
        const int oldest = state.index;
        double odd_sum = 0, even_sum = 0;
        // Odd taps walk from the oldest (even T) or the second oldest (odd
        // T), so that both phases end at the newest sample.
        int h = odd_taps ? (oldest + 1 == size ? 0 : oldest + 1) : oldest;
        for (int t = 1; t < T; t += 2) {
            odd_sum += static_cast<double>(taps[t]) * state.history[h];
            if (++h >= size) h = 0;
        }
        h = oldest;
        for (int t = 0; t < T; t += 2) {
            even_sum += static_cast<double>(taps[t]) * state.history[h];
            if (++h >= size) h = 0;
        }
        if (odd_taps) {
            // The even phase is the half-way sample before the new input.
            x[2 * i] = static_cast<float>(2 * even_sum);
            x[2 * i + 1] = static_cast<float>(2 * odd_sum);
        } else {
            // With even T the odd phase's output comes first in the pair.
            x[2 * i] = static_cast<float>(2 * odd_sum);
            x[2 * i + 1] = static_cast<float>(2 * even_sum);
        }
    }
    return 2 * n;
}

void interpolate3_2_fir(float* x, int n, int m, fir_state& state) {
    if (n <= 0 || m <= 0) return;
    // Example n 4, m 6: pairs 2, and a0 b0 a1 b1 becomes a0 b0 b0 a1 b1 b1 before filtering. An
    // odd last input, or room beyond 3 * pairs, is left untouched.
    const int pairs = std::min(n / 2, m / 3);
    // Runs back to front so both values of a pair are read before their slots can be written.
    for (int k = pairs - 1; k >= 0; --k) {
        const float a = x[2 * k], b = x[2 * k + 1];
        x[3 * k + 2] = b;
        x[3 * k + 1] = b;
        x[3 * k] = a;
    }
    fir_filter(x, 3 * pairs, state);
}

void reset_hilbert(hilbert_state& state) {
    state.index = 0;
    std::memset(state.history, 0, sizeof state.history);
}

void hilbert_prime(const float* x, int n, hilbert_state& state) {
    if (n <= 0) return;
    state.index = checked_index(state.index, hilbert_taps);
    // Only the last hilbert_taps inputs are loaded, since earlier ones would be overwritten
    // anyway. No output is produced.
    for (int i = std::max(0, n - hilbert_taps); i < n; ++i) {
        state.history[state.index] = x[i];
        if (++state.index >= hilbert_taps) state.index = 0;
    }
}

void hilbert_filter(const float* in, int n, float* out, hilbert_state& state) {
    state.index = checked_index(state.index, hilbert_taps);
    for (int i = 0; i < n; ++i) out[i] = hilbert_step(state, in[i]);
}

void hilbert_filter_shorts(const int16_t* in, int n, float* out, hilbert_state& state) {
    state.index = checked_index(state.index, hilbert_taps);
    for (int i = 0; i < n; ++i) out[i] = hilbert_step(state, static_cast<float>(in[i]));
}

void hilbert_filter_to_short(const float* in, int n, int16_t* out, hilbert_state& state) {
    state.index = checked_index(state.index, hilbert_taps);
    // Each Hilbert output is converted to 16 bits through dither_to_16.
    for (int i = 0; i < n; ++i) out[i] = dither_to_16(hilbert_step(state, in[i]));
}

int choose_lpf_80Hz_filter(int rate, fir_state& state, int* start_n, int* block_length,
                           int* family_flag) {
    int block = 2048, flag = 0, factor = 0;
    const float* table = nullptr;
    int scaled = rate;
    switch (rate) {
        // Example: 44100 gives factor 64 and start_n 32, and 5510 gives factor 8 and start_n 256.
        case 5510: case 11025: case 22050: case 44100: case 88200: case 176400:
            table = lpf80_tables[0];
            factor = rate / 688;
            break;
        case 12000: case 24000: case 48000: case 96000: case 192000:
            table = lpf80_tables[1];
            // Example: 48000 scales to 64000, giving factor 128, start_n 16, block 1536 and flag
            // 1.
            scaled = 4 * rate / 3;
            factor = scaled / 500;
            block = 1536;
            flag = 1;
            break;
        case 4000: case 8000: case 16000: case 32000: case 64000:
            table = lpf80_tables[1];
            // Example: 8000 gives factor 16 and start_n 128.
            factor = rate / 500;
            break;
        default:
            break;
    }
    // Taps and index are set before the table check, so the error path still leaves a usable state
    // on lpf80_tables[1] with start_n 1.
    state.taps = 32;
    state.index = checked_index(state.index, 32);
    *block_length = block;
    *family_flag = flag;
    if (table == nullptr) {
        std::fprintf(stderr, "choose_lpf_80Hz_filter(%d) switch problem\n", rate);
        state.table = lpf80_tables[1];
        *start_n = 1;
        return -1;
    }
    state.table = table;
    const int n = 2048 / factor;
    if (n <= 0) {
        std::fprintf(stderr, "choose_lpf_80Hz_filter(%d) problem with start_n=%d\n", scaled, n);
        *start_n = 1;
        return -1;
    }
    *start_n = n;
    return 1;
}

void normalize_lpf80_tables() {
    // Scales each table so its taps sum to 1. A table whose sum is exactly 0 is skipped rather
    // than divided by zero.
    for (auto& table : lpf80_tables) {
        double sum = 0;
        for (float t : table) sum += t;
        if (sum == 0) continue;
        const double k = 1.0 / sum;
        for (float& t : table) t = static_cast<float>(t * k);
    }
}

// ---- decimation cascade ----

void select_decimation_stages(decimation_stages& stages) {
    for (int l = 0; l < decimation_level_count; ++l) {
        // Level l gets factor 2^(l+1): level 0 takes 2, level 1 takes 4, level 2 takes 8. The
        // second stage shares the table pointer but keeps its own history.
        select_decimation_fir(stages.first[l], 1 << (l + 1));
        copy_fir_table(stages.first[l], stages.second[l]);
    }
}

void reset_decimation_stages(decimation_stages& stages, int levels) {
    // Only the first `levels` levels are cleared; out-of-range counts are clamped.
    levels = std::clamp(levels, 0, decimation_level_count);
    for (int l = 0; l < levels; ++l) {
        reset_fir(stages.first[l]);
        reset_fir(stages.second[l]);
    }
}

int decimate_cascade(decimation_stages& stages, int d, bool anti_alias, const float* in, int n,
                     float* out, std::span<float> work) {
    if (d < 0 || d > decimation_log2_max) return -1;
    const int granule = 1 << d;
    // piece_max is the largest multiple of the granule that fits the work span, capped at 2^30.
    // Example: d 3 with 1001 floats of work gives 1000.
    const int piece_max = static_cast<int>(std::min<size_t>(work.size(), 1 << 30)) / granule * granule;
    if (piece_max <= 0) return -1;
    if (n <= 0) return 0;
    // The tail below a granule multiple is left to the caller, and the return value says how much
    // was consumed. Example: n 1005 with d 3 consumes 1000 and writes 125 outputs.
    const int usable_n = n / granule * granule;
    int taken = 0;
    while (taken < usable_n) {
        const int piece = std::min(piece_max, usable_n - taken);
        const float* src = in + taken;
        float* dst = out + (taken >> d);
        if (!anti_alias) {
            // Without anti-aliasing, every 2^d-th sample is picked with no filtering.
            for (int k = 0; k < piece >> d; ++k) dst[k] = src[k << d];
        } else {
            float* w = work.data();
            // Works on a copy so the input stays untouched. Levels d-1..0 each halve the length,
            // and only stages.first is used.
            vector_ops.vec_copy_floats(src, w, piece);
            int len = piece;
            for (int l = d - 1; l >= 0; --l) len = decimate2_fir(w, len, stages.first[l]);
            vector_ops.vec_copy_floats(w, dst, len);
        }
        taken += piece;
    }
    return taken;
}

int decimation_delay(const decimation_stages& stages, int d, bool anti_alias, bool downmixed) {
    if (!anti_alias || d < 0 || d > decimation_log2_max) return 0;
    // The plain path runs levels d-1..0, the down-mixed one d..0; the first
    // of them at the input rate, each next at half the rate before.
    const int top = downmixed ? d : d - 1;
    long long delay = 0;
    for (int l = top; l >= 0; --l) {
        const int taps = std::max(stages.first[l].taps, downmixed ? stages.second[l].taps : 0);
        // Each level's half-length is scaled to input-rate samples. Example: plain path, d 2 gives
        // t1/2 + 2 * (t0/2).
        delay += static_cast<long long>(taps / 2) << (top - l);
    }
    return static_cast<int>(std::min<long long>(delay, 1 << 30));
}

int decimate_cascade_downmixed(decimation_stages& stages, down_mixer& mixer, int d,
                               bool anti_alias, const float* in, int n, float* out,
                               std::span<float> work) {
    // Each part goes down by 2^(d+1) (levels d..0), so d may reach the top
    // level but never past it.
    if (d < 0 || d > decimation_log2_max) return -1;
    // A granule of 2^(d+2) makes each piece a multiple of twice the step, so len is always even.
    const int granule = 1 << (d + 2);
    const int piece_max =
        static_cast<int>(std::min<size_t>(work.size() / 2, 1 << 29)) / granule * granule;
    if (piece_max <= 0) return -1;
    if (n <= 0) return 0;
    const int usable_n = n / granule * granule;
    int taken = 0;
    while (taken < usable_n) {
        const int piece = std::min(piece_max, usable_n - taken);
        float* i_part = work.data();
        float* q_part = work.data() + piece;
        downmix_to_iq(mixer, in + taken, piece, i_part, q_part);
        const int step = 1 << (d + 1);
        int len = piece / step;
        if (!anti_alias) {
            for (int k = 0; k < len; ++k) {
                i_part[k] = i_part[k * step];
                q_part[k] = q_part[k * step + 1];
            }
        } else {
            int li = piece, lq = piece;
            for (int l = d; l >= 0; --l) li = decimate2_fir(i_part, li, stages.first[l]);
            for (int l = d; l >= 1; --l) lq = decimate2_fir(q_part, lq, stages.second[l]);
            lq = decimate2_fir_even(q_part, lq, stages.second[0]);
            len = std::min(li, lq);
        }
        // Each piece yields piece / step I-Q pairs, which is piece >> d floats, hence that output
        // offset.
        downmix_interleave(i_part, q_part, 2 * len, out + (taken >> d));
        taken += piece;
    }
    return taken;
}

// ---- FFT-domain design ----

void make_cosine_table(float* t, int n) {
    // m is n / 4 entries, with the 1/m scale folded in. Example n 64: m 16, t[0] is 1/16, and t[4]
    // is cos(pi/2)/16, which is about 0.
    const int m = n / 4;
    if (m <= 0) return;
    for (int i = 0; i < m; ++i)
        t[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * i / m) / m);
}

namespace {
// One design at a time: the play engine designs on the main thread.
alignas(32) float design_work[65536];
}  // namespace

bool fir_from_response(float* response, float* kernel, int n, float gain, const float* t,
                       const float* window, const fft_plan& plan) {
    // plan.n must be n / 4, so the inverse real transform spans h = n / 2 floats.
    if (n < 64 || n > 65536 || n % 16 != 0 || plan.n != n / 4) return false;
    const int h = n / 2, q = n / 4, s = n / 16;
    // Bins 0, 1 and q-1 of the caller's response are forced to zero.
    response[0] = response[1] = response[q - 1] = 0;
    float* work = design_work;
    vector_ops.vec_zero_floats(work + h, h);
    for (int i = 0; i < q; ++i) {
        // The sine is read a quarter period back in the cosine table: sin(2 pi i/q) equals cos(2
        // pi (i - s)/q), and i below s wraps to i + 3s. Example q 16, s 4: i 1 reads t[13].
        const float sine = i < s ? t[i + 3 * s] : t[i - s];
        work[2 * i] = static_cast<float>(static_cast<double>(response[i]) * t[i]);
        work[2 * i + 1] = static_cast<float>(static_cast<double>(response[i]) * sine);
    }
    if (gain != 1.0f) vector_ops.vec_scale_floats(work, gain, h);
    fft_real_inverse(work, plan);
    // Example n 64: work[0..17] goes to kernel[13..30] and work[19..31] to kernel[0..12].
    for (int c = 0; c <= q + 1; ++c) kernel[q - 3 + c] = work[c];
    for (int c = q + 3; c < h; ++c) kernel[c - q - 3] = work[c];
    // window must hold h values.
    vector_ops.vec_mul_floats(kernel, window, h);
    return true;
}

bool fir_to_kernel_spectrum(float* p, int n, const fft_plan& plan) {
    if (n < 64 || n > 131072 || n % 16 != 0 || plan.n != n / 2) return false;
    const int q = n / 4;
    // The first q samples are saved at the end before the front is overwritten. Example n 64:
    // p[0..15] goes to p[48..63], p[16..30] to p[0..14], and p[15..47] is zeroed.
    vector_ops.vec_copy_floats(p, p + n - q, q);
    vector_ops.vec_copy_floats(p + q, p, q - 1);
    vector_ops.vec_zero_floats(p + q - 1, 2 * q + 1);
    fft_real_forward(p, plan);
    // Zeroes the DC and Nyquist terms of the packed spectrum.
    p[0] = p[1] = 0;
    return true;
}

void notch_spectrum_at(double frequency, double sample_rate, float* response, int n) {
    const int b = n / 4;
    // d is the fractional bin of the frequency among b bins. Example: n 256, 1000 Hz at 48000
    // gives d about 2.667, so g is 2.
    const float d = static_cast<float>(frequency / sample_rate * 2 * b);
    if (!(d >= 1.0f)) return;  // also NaN
    if (d >= static_cast<float>(b - 2)) return;
    const int g = static_cast<int>(d);
    if (g >= b - 2) return;
    const float f = d - static_cast<float>(g);
    response[g] = response[g + 1] = 0;
    // d of at least 1 keeps g - 1 at 0 or above, and g below b - 2 keeps g + 2 inside. The
    // neighbouring bins are only ever lowered: about 0.444 and 0.111 in the example.
    response[g - 1] = std::min(response[g - 1], f * f);
    response[g + 2] = std::min(response[g + 2], (1 - f) * (1 - f));
}
