/*
 * Builds a 4096-tap windowed-sinc prototype once, then setup_resampler slices it into U phase
 * filters of T taps each for a speed, and resample_polyphase runs each stream through those
 * phases. The global resampler holds the prototype, the phase blocks and each phase's input
 * advance, so build_resampler_prototype must run before setup_resampler. The phase pointers point
 * into the coefficients, and every call to setup_resampler rewrites them. Each stream keeps its
 * own history, write index, pushed count and phase.
 */
#include "dsp/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "dsp/vector_ops.h"
#include "dsp/window_shapes.h"

resampler_state resampler;

namespace {

constexpr int blackman_window = 5;

// Designs the windowed sinc; returns the taps written.
int design_prototype(float* p) {
    // w is rounded to single precision first, and the sinc uses that float value.
    const double w = static_cast<float>(std::numbers::pi / 153);  // 0.020533286
    const int half = resampler_prototype_taps / 2;
    for (int i = 0; i < half; ++i) {
        // The centre lies halfway between taps 2047 and 2048, so d is never 0 and the sinc needs
        // no special case at 0.
        const double d = i - 2047.5;
        p[i] = static_cast<float>(std::sin(w * d) / (std::numbers::pi * d));
        p[resampler_prototype_taps - 1 - i] = p[i];
    }
    // static keeps the 4096-float window off the stack.
    static float window[resampler_prototype_taps];
    window_function(window, resampler_prototype_taps, blackman_window, 0.0f);
    for (int i = 0; i < resampler_prototype_taps; ++i)
        p[i] = static_cast<float>(static_cast<double>(p[i]) * window[i]);
    return resampler_prototype_taps;
}

}  // namespace

void build_resampler_prototype() {
    const int taps = design_prototype(resampler.prototype);
    if (taps != resampler_prototype_taps)
        std::fprintf(stderr, "ERROR, polyphase build taps %d != %d\n", taps,
                     resampler_prototype_taps);
}

namespace {

struct up_down {
    int up, down;
};

// U and D (one of them 128) for a speed.
up_down resampler_steps(float speed) {
    double x = speed;
    if (!(x > 0) || !std::isfinite(x)) x = 1;
    int up, down;
    // Example: speed 1.5 gives D = 128 and U = nearbyint(85.33) = 85, a ratio of 128/85 ≈ 1.506.
    // Speed 0.5 gives U = 128 and D = 64.
    if (x >= 1) {
        down = 128;
        up = x >= 128 ? 1 : static_cast<int>(std::nearbyint(128 / x));
    } else {
        up = 128;
        down = x <= 1.0 / 128 ? 1 : static_cast<int>(std::nearbyint(128 * x));
    }
    // The clamp keeps both values in 1..128, the size of the phase arrays.
    return {std::clamp(up, 1, resampler_phase_max), std::clamp(down, 1, resampler_phase_max)};
}

}  // namespace

double setup_resampler(float speed) {
    const auto [up, down] = resampler_steps(speed);
    // Round half to even (the default rounding mode): 32 for U = 128.
    int taps = static_cast<int>(std::nearbyint(4096.0 / up + 0.5));
    // U x T must fit in the coefficient room of 4224 floats. Example: U = 85 gives
    // nearbyint(48.69) = 49 taps, and 85 x 49 = 4165.
    taps = std::min(taps, resampler_coefficient_room / up);
    const float gain = static_cast<float>(0.9 * up);

    resampler.up = up;
    resampler.down = down;
    resampler.taps = taps;
    float* block = resampler.coefficients;
    int r = 0;
    // Phase 0 is built last. advance[p] is the number of inputs that arrive before this phase's
    // output; over U phases the advances add up to D. Example, U = 85 and D = 128: advance[1] = 1
    // with r = 43, then advance[2] = 2 with r = 1.
    for (int k = 1; k <= up; ++k) {
        const int p = k % up;  // phases 1 .. U-1, then 0
        resampler.advance[p] = static_cast<int16_t>((r + down) / up);
        r = (r + down) % up;
        for (int c = taps - 1; c >= 0; --c) {
            // The newest tap (c = T-1) reads prototype[4095 - r], and each older tap lies U
            // further back. Indexes below 0 give 0. The block is stored oldest first, the same
            // order as the history.
            const int at = 4095 - r - (taps - 1 - c) * up;
            block[c] = at >= 0 ? gain * resampler.prototype[at] : 0.0f;
        }
        resampler.phase_coefficients[p] = block;
        block += taps;
    }
    // Returns the exact ratio actually used, for example 128/85.
    return static_cast<double>(down) / up;
}

int resampler_taps() { return resampler.taps; }

int resampler_max_outputs(int n) {
    if (n <= 0 || resampler.up <= 0 || resampler.down <= 0) return 0;
    // Every U phases take D inputs; a pending output may complete first.
    return (n / resampler.down + 2) * resampler.up;
}

int resample_polyphase(const float* in, int n, float* history, int* index, int* pushed, int* phase,
                       float* out) {
    constexpr int H = resampler_history_size;
    static_assert((H & (H - 1)) == 0, "the history wraps by a mask");
    const int U = resampler.up, T = resampler.taps;
    if (n <= 0 || U <= 0 || T <= 0 || T > H) return 0;
    // An out-of-range index or phase, or a negative pushed count, starts again from 0.
    int h = (*index >= 0 && *index < H) ? *index : 0;
    int p = (*phase >= 0 && *phase < U) ? *phase : 0;
    int s = std::max(*pushed, 0);
    int i = 0, written = 0;
    for (;;) {
        const int need = std::max(resampler.advance[p] - s, 0);
        // Too few inputs for the pending output: the rest of the block goes into the history, s
        // remembers how many, and no output is written.
        if (need > n - i) {
            for (; i < n; ++i, ++s) {
                history[h] = in[i];
                h = (h + 1) & (H - 1);
            }
            break;
        }
        for (int k = 0; k < need; ++k, ++i) {
            history[h] = in[i];
            h = (h + 1) & (H - 1);
        }
        s = 0;
        // The latest T inputs, oldest first, may wrap past the end.
        const float* c = resampler.phase_coefficients[p];
        // The window is split at the wrap. Example: h = 10 and T = 32 give from = 4074, 22 taps
        // from the end and 10 from history[0]. Without a wrap the second piece is empty.
        const int from = (h - T) & (H - 1);
        const int first = std::min(T, H - from);
        const float a = static_cast<float>(vector_ops.vec_dot(history + from, c, first));
        const float b = static_cast<float>(vector_ops.vec_dot(history, c + first, T - first));
        out[written++] = a + b;
        if (++p >= U) p = 0;
        // After the input runs out the loop stops, even when the next phase needs no inputs; that
        // output comes at the start of the next call.
        if (i >= n) break;
    }
    *index = h;
    *pushed = s;
    *phase = p;
    return written;
}
