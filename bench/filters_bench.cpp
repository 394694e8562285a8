// FIR filters, the Hilbert filter, the decimation cascade and the polyphase
// resampler in samples per microsecond, each beside a plain reference loop
// (a shift-register FIR of the same taps) measured in the same run.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "dsp/filter_tables.h"
#include "dsp/filters.h"
#include "dsp/resampler.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"

#include "bench_timing.h"

namespace {

// Each timed lambda stores its last output here; because the variable is volatile, the compiler
// must keep the filtering that produced it.
volatile float sink;


// The textbook FIR: shift the delay line every sample, one loop per output.
void shift_fir(float* x, int n, const float* taps, int count, float* line) {
    // Each input sample first shifts the whole delay line by one slot, so line[k] always holds x[i
    // - k]. The output then overwrites x[i] in place. The line keeps its contents between calls,
    // so successive timed calls continue one stream. count must be at least 1.
    for (int i = 0; i < n; ++i) {
        std::memmove(line + 1, line, (count - 1) * sizeof(float));
        line[0] = x[i];
        float acc = 0;
        for (int k = 0; k < count; ++k) acc += line[k] * taps[k];
        x[i] = acc;
    }
}

// samples / seconds * 1e-6 gives samples per microsecond; for example, 4096 samples in 40 us is
// 102.4. The last column is reference / ours, so a value above 1 means ours is faster.
void row(const char* what, int samples, double ours, double reference) {
    std::printf("%-34s %10.2f %10.2f %8.2fx\n", what, samples / ours * 1e-6, samples / reference * 1e-6,
                reference / ours);
}

}  // namespace

int main() {
    vector_ops_init();
    const int n = 4096;
    std::vector<float> input(n), buffer(2 * n), out(2 * n), work(n);
    // The input is a chirp, sin(0.01 i^2), scaled to 10000, so its frequency rises along the
    // buffer.
    for (int i = 0; i < n; ++i) input[i] = static_cast<float>(10000 * std::sin(0.01 * i * i));

    std::printf("%-34s %10s %10s %9s\n", "samples per microsecond", "kestrova", "shift FIR", "ratio");
    // Each of the five decimation tables runs through fir_filter and through shift_fir with the
    // same taps and tap count.
    for (int k = 0; k < 5; ++k) {
        const auto& t = decimation_fir_tables[k];
        fir_state s;
        s.table = t.taps;
        s.taps = t.count;
        std::vector<float> line(t.count, 0.0f);
        const double ours = seconds_per_call([&] {
            // Both filters work in place, so each call first copies the input back; that copy is
            // timed on both sides alike.
            std::memcpy(buffer.data(), input.data(), n * sizeof(float));
            fir_filter(buffer.data(), n, s);
            sink = buffer[n - 1];
        });
        const double ref = seconds_per_call([&] {
            std::memcpy(buffer.data(), input.data(), n * sizeof(float));
            shift_fir(buffer.data(), n, t.taps, t.count, line.data());
            sink = buffer[n - 1];
        });
        char name[64];
        std::snprintf(name, sizeof name, "fir_filter, %d taps", t.count);
        row(name, n, ours, ref);
    }
    {
        // The Hilbert filter's 38 non-zero taps against a 75-tap shift FIR.
        hilbert_state h;
        std::vector<float> full(75, 0.0f), line(75, 0.0f);
        // The 38 taps sit at even positions 0..74 of a 75-tap line, with every odd tap zero, so
        // the reference pays for all 75 multiplies.
        for (int j = 0; j < 38; ++j) full[2 * j] = hilbert_fir_table[j];
        const double ours = seconds_per_call([&] {
            hilbert_filter(input.data(), n, out.data(), h);
            sink = out[n - 1];
        });
        const double ref = seconds_per_call([&] {
            std::memcpy(buffer.data(), input.data(), n * sizeof(float));
            shift_fir(buffer.data(), n, full.data(), 75, line.data());
            sink = buffer[n - 1];
        });
        row("hilbert_filter, 75 taps", n, ours, ref);
    }
    {
        // Decimation by 16 through four levels against one 137-tap shift FIR
        // computed only at the kept samples.
        decimation_stages st;
        select_decimation_stages(st);
        const auto& t = decimation_fir_tables[0];
        std::vector<float> line(t.count, 0.0f);
        const double ours = seconds_per_call([&] {
            // Four halving levels give 2^4 = 16.
            decimate_cascade(st, 4, true, input.data(), n, out.data(), work);
            sink = out[0];
        });
        const double ref = seconds_per_call([&] {
            for (int i = 0; i < n; ++i) {
                std::memmove(line.data() + 1, line.data(), (t.count - 1) * sizeof(float));
                line[0] = input[i];
                // The reference shifts the line at every sample but forms a sum only at every
                // 16th, so 4096 inputs give 256 outputs in out[0..255].
                if (i % 16 == 15) {
                    float acc = 0;
                    for (int k = 0; k < t.count; ++k) acc += line[k] * t.taps[k];
                    out[i / 16] = acc;
                }
            }
            sink = out[0];
        });
        row("decimate_cascade by 16", n, ours, ref);
    }
    build_resampler_prototype();
    for (float speed : {1.0f, 1.37f, 0.5f}) {
        setup_resampler(speed);
        const int T = resampler_taps();
        std::vector<float> history(resampler_history_size, 0.0f), o(resampler_max_outputs(n));
        // history, index, pushed and phase keep their values across calls, so each timed call
        // resumes the stream where the last one stopped.
        int index = 0, pushed = 0, phase = 0;
        std::vector<float> line(T, 0.0f);
        const double ours = seconds_per_call([&] {
            resample_polyphase(input.data(), n, history.data(), &index, &pushed, &phase, o.data());
            sink = o[0];
        });
        const double ref = seconds_per_call([&] {
            std::memcpy(buffer.data(), input.data(), n * sizeof(float));
            // The reference filters every sample with the first phase's T coefficients, giving one
            // output per input whatever the speed.
            shift_fir(buffer.data(), n, resampler.phase_coefficients[0], T, line.data());
            sink = buffer[n - 1];
        });
        char name[64];
        std::snprintf(name, sizeof name, "resample_polyphase x%.2f, %d taps", speed, T);
        row(name, n, ours, ref);
    }
    return 0;
}
