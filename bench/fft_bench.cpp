// Real forward FFT, 256 to 65536 points: our transform beside FFTW's
// single-precision r2c (FFTW_MEASURE) and KissFFT's kiss_fftr, in one run.
// Each program is first checked against FFTW's result.
//
// Ours works in place, so each of its runs first copies the input back; the
// copy is timed on its own and taken off. FFTW and KissFFT work out of place
// and need no copy. Figures are the best of several rounds (ns per transform).
#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/fft.h"

namespace {

using clock_type = std::chrono::steady_clock;

template <typename F>
double best_ns_per_call(F&& f) {
    // calibrate a batch of about 2 ms, then keep the best of 15 batches
    int reps = 1;
    for (;;) {
        auto t0 = clock_type::now();
        for (int i = 0; i < reps; ++i) f();
        double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
        if (ns > 2e6 || reps > (1 << 24)) break;
        reps *= 2;
    }
    double best = 1e300;
    for (int round = 0; round < 15; ++round) {
        auto t0 = clock_type::now();
        for (int i = 0; i < reps; ++i) f();
        double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
        best = std::min(best, ns / reps);
    }
    return best;
}

struct owned_plan {
    std::vector<int> indexes;
    float* twiddles = nullptr;
    float* cosines = nullptr;
    fft_plan plan;
    explicit owned_plan(int n) : indexes(std::max(1, fft_index_entries(n))) {
        twiddles = static_cast<float*>(std::aligned_alloc(64, 4 * 32768));
        cosines = static_cast<float*>(std::aligned_alloc(64, 4 * 32768));
        fft_set_tables(plan, indexes.data(), twiddles, cosines);
        if (!fft_plan_init(plan, n)) {
            std::fprintf(stderr, "fft_plan_init(%d) failed\n", n);
            std::exit(1);
        }
    }
    ~owned_plan() {
        std::free(twiddles);
        std::free(cosines);
    }
};

// Relative RMS difference of our packed spectrum against FFTW's r2c output
// (FFTW uses e^-i: our imaginary parts are its negatives).
double difference_to_fftw(const float* ours, const fftwf_complex* ref, int N) {
    double num = 0, den = 0;
    auto add = [&](double got, double want) {
        num += (got - want) * (got - want);
        den += want * want;
    };
    add(ours[0], ref[0][0]);
    add(ours[1], ref[N / 2][0]);
    for (int k = 1; k < N / 2; ++k) {
        add(ours[2 * k], ref[k][0]);
        add(ours[2 * k + 1], -ref[k][1]);
    }
    return std::sqrt(num / den);
}

double difference_kiss_to_fftw(const kiss_fft_cpx* kiss, const fftwf_complex* ref, int N) {
    double num = 0, den = 0;
    for (int k = 0; k <= N / 2; ++k) {
        double dr = kiss[k].r - ref[k][0], di = kiss[k].i - ref[k][1];
        num += dr * dr + di * di;
        den += double(ref[k][0]) * ref[k][0] + double(ref[k][1]) * ref[k][1];
    }
    return std::sqrt(num / den);
}

}  // namespace

int main() {
    // the AVX2 set when this processor has it, and the SSE2 baseline
    const fft_kernels* sets[2] = {fft_kernels_for(fft_kernel_set::avx2),
                                  fft_kernels_for(fft_kernel_set::sse2)};
    std::printf("real forward FFT, ns per transform (best of 15 batches); ratio = ours / FFTW\n");
    std::printf("active set: %s\n", fft_active_kernels().name);
    std::printf("%6s %10s %10s %10s %10s %7s %7s %9s %9s\n", "N", "ours", "sse2", "FFTW",
                "KissFFT", "ours/F", "Kiss/F", "err ours", "err kiss");
    bool failed = false;
    for (int N = 256; N <= 65536; N *= 2) {
        std::mt19937 rng{static_cast<unsigned>(N)};
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        float* src = fftwf_alloc_real(N);
        float* work = fftwf_alloc_real(N);
        float* fin = fftwf_alloc_real(N);
        fftwf_complex* fout = fftwf_alloc_complex(N / 2 + 1);
        fftwf_plan fp = fftwf_plan_dft_r2c_1d(N, fin, fout, FFTW_MEASURE);
        for (int i = 0; i < N; ++i) src[i] = u(rng);
        std::memcpy(fin, src, sizeof(float) * N);

        kiss_fftr_cfg kcfg = kiss_fftr_alloc(N, 0, nullptr, nullptr);
        std::vector<kiss_fft_cpx> kout(N / 2 + 1);

        owned_plan ours(N / 2);

        // accuracy first
        fftwf_execute(fp);
        double err[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            if (!sets[s]) continue;
            std::memcpy(work, src, sizeof(float) * N);
            sets[s]->real_forward(work, ours.plan);
            err[s] = difference_to_fftw(work, fout, N);
        }
        kiss_fftr(kcfg, src, kout.data());
        double kerr = difference_kiss_to_fftw(kout.data(), fout, N);
        double worst = std::max(err[0], err[1]);
        if (worst > 5e-6) failed = true;

        double copy_ns = best_ns_per_call([&] {
            std::memcpy(work, src, sizeof(float) * N);
            asm volatile("" : : "r"(work) : "memory");
        });
        double ours_ns[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            if (!sets[s]) continue;
            double t = best_ns_per_call([&] {
                std::memcpy(work, src, sizeof(float) * N);
                sets[s]->real_forward(work, ours.plan);
                asm volatile("" : : "r"(work) : "memory");
            });
            ours_ns[s] = std::max(0.0, t - copy_ns);
        }
        double fftw_ns = best_ns_per_call([&] {
            fftwf_execute(fp);
            asm volatile("" : : "r"(fout) : "memory");
        });
        double kiss_ns = best_ns_per_call([&] {
            kiss_fftr(kcfg, src, kout.data());
            asm volatile("" : : "r"(kout.data()) : "memory");
        });
        double best_ours = sets[0] ? ours_ns[0] : ours_ns[1];
        std::printf("%6d %10.1f %10.1f %10.1f %10.1f %7.2f %7.2f %9.1e %9.1e\n", N, best_ours,
                    ours_ns[1], fftw_ns, kiss_ns, best_ours / fftw_ns, kiss_ns / fftw_ns, worst,
                    kerr);

        kiss_fftr_free(kcfg);
        fftwf_destroy_plan(fp);
        fftwf_free(src);
        fftwf_free(work);
        fftwf_free(fin);
        fftwf_free(fout);
    }
    if (failed) {
        std::printf("ACCURACY CHECK FAILED: our spectrum differs from FFTW's by more than 5e-6\n");
        return 1;
    }
    return 0;
}
