// Real forward FFT, 256 to 65536 points: our transform beside FFTW's
// single-precision r2c (FFTW_MEASURE) and KissFFT's kiss_fftr, in one run.
//
// Before anything is timed, every program's spectrum is checked against a
// double-precision reference (relative RMS error); ours must stay within
// accuracy_limit. Then the programs are timed in interleaved rounds (the
// input copy, ours, FFTW, our SSE2 set, KissFFT, then again in the reverse
// order), so that the machine's noise falls on all of them alike; a round is
// a batch of about 0.2 ms per program, short enough that most rounds run
// between two preemptions of a loaded machine. Figures are medians over the
// rounds, and ours / FFTW is the median of the rounds' ratios (q1 and q3 its
// quartiles).
//
// Ours works in place, so each of its runs first copies the input back; the
// copy is timed in the same rounds and taken off. FFTW and KissFFT work out
// of place and need no copy.
//
// Options: --rounds R (default 101, at least 15), --size N (one size only).
#include <fftw3.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Above today's worst (2.0e-7 at 65536 points), with room for the noise of
// one random input.
constexpr double accuracy_limit = 2.5e-7;

double batch_ns(const std::function<void()>& f, int reps) {
    auto t0 = clock_type::now();
    for (int i = 0; i < reps; ++i) f();
    return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
}

// Repetitions making a batch of about 0.2 ms (the least of three tries).
int calibrate(const std::function<void()>& f) {
    int reps = 1;
    auto fastest = [&] { return std::min({batch_ns(f, reps), batch_ns(f, reps), batch_ns(f, reps)}); };
    while (reps < (1 << 24) && fastest() < 2e5) reps *= 2;
    return reps;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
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

// The spectrum X[k] = sum x[j] e^(-2 pi i j k / N), k <= N/2, in double
// precision: iterative radix-2 over the real input, each twiddle from the
// library's cos and sin of its own angle.
std::vector<std::complex<double>> reference_spectrum(const float* x, int N) {
    constexpr double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> a(N);
    for (int j = 0; j < N; ++j) a[j] = x[j];
    for (int i = 1, j = 0; i < N; ++i) {
        int bit = N >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= N; len <<= 1)
        for (int k = 0; k < len / 2; ++k) {
            const std::complex<double> w = std::polar(1.0, -2 * pi * k / len);
            for (int i = 0; i < N; i += len) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    a.resize(N / 2 + 1);
    return a;
}

// Relative RMS error of a spectrum given as bin k's (re, im) for e^-i.
template <typename Bin>
double relative_error(Bin&& bin, const std::vector<std::complex<double>>& ref) {
    double num = 0, den = 0;
    for (size_t k = 0; k < ref.size(); ++k) {
        const std::complex<double> got = bin(static_cast<int>(k));
        num += std::norm(got - ref[k]);
        den += std::norm(ref[k]);
    }
    return std::sqrt(num / den);
}

// Our packed spectrum uses e^+i: its imaginary parts are negated.
double our_error(const float* a, const std::vector<std::complex<double>>& ref, int N) {
    return relative_error(
        [&](int k) -> std::complex<double> {
            if (k == 0) return a[0];
            if (k == N / 2) return a[1];
            return {a[2 * k], -a[2 * k + 1]};
        },
        ref);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 101, only = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--rounds") rounds = std::max(15, std::atoi(argv[i + 1]));
        if (opt == "--size") only = std::atoi(argv[i + 1]);
    }
    // the AVX2 set when this processor has it, and the SSE2 baseline
    const fft_kernels* sets[2] = {fft_kernels_for(fft_kernel_set::avx2),
                                  fft_kernels_for(fft_kernel_set::sse2)};
    std::printf("real forward FFT, ns per transform, median of %d interleaved rounds;\n"
                "ours/F = median of the rounds' ours / FFTW; err = relative RMS error\n"
                "against a double-precision reference\n",
                rounds);
    std::printf("active set: %s\n", fft_active_kernels().name);
    std::printf("%6s %9s %9s %9s %9s %7s %6s %6s %6s %8s %8s %8s %8s\n", "N", "ours", "sse2",
                "FFTW", "KissFFT", "ours/F", "q1", "q3", "sse2/F", "err ours", "err sse2",
                "err FFTW", "err kiss");
    bool failed = false;
    for (int N = 256; N <= 65536; N *= 2) {
        if (only && N != only) continue;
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
        const auto ref = reference_spectrum(src, N);
        double err[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            if (!sets[s]) continue;
            std::memcpy(work, src, sizeof(float) * N);
            sets[s]->real_forward(work, ours.plan);
            err[s] = our_error(work, ref, N);
            if (err[s] > accuracy_limit) failed = true;
        }
        fftwf_execute(fp);
        const double ferr = relative_error(
            [&](int k) { return std::complex<double>(fout[k][0], fout[k][1]); }, ref);
        kiss_fftr(kcfg, src, kout.data());
        const double kerr = relative_error(
            [&](int k) { return std::complex<double>(kout[k].r, kout[k].i); }, ref);

        // the programs of one round, in their order
        std::vector<std::function<void()>> programs = {
            [&] {
                std::memcpy(work, src, sizeof(float) * N);
                asm volatile("" : : "r"(work) : "memory");
            },
            [&] {
                std::memcpy(work, src, sizeof(float) * N);
                sets[0]->real_forward(work, ours.plan);
                asm volatile("" : : "r"(work) : "memory");
            },
            [&] {
                fftwf_execute(fp);
                asm volatile("" : : "r"(fout) : "memory");
            },
            [&] {
                std::memcpy(work, src, sizeof(float) * N);
                sets[1]->real_forward(work, ours.plan);
                asm volatile("" : : "r"(work) : "memory");
            },
            [&] {
                kiss_fftr(kcfg, src, kout.data());
                asm volatile("" : : "r"(kout.data()) : "memory");
            },
        };
        enum { copy, avx2, fftw, sse2, kiss, program_count };
        if (!sets[0]) programs[avx2] = programs[sse2];
        std::vector<int> reps(program_count);
        for (int p = 0; p < program_count; ++p) reps[p] = calibrate(programs[p]);
        std::vector<std::vector<double>> ns(program_count);
        std::vector<double> ratio, sse2_ratio;
        for (int r = 0; r < rounds; ++r) {
            double t[program_count];
            for (int i = 0; i < program_count; ++i) {
                const int p = r % 2 ? program_count - 1 - i : i;
                t[p] = batch_ns(programs[p], reps[p]) / reps[p];
                ns[p].push_back(t[p]);
            }
            ratio.push_back(std::max(0.0, t[avx2] - t[copy]) / t[fftw]);
            sse2_ratio.push_back(std::max(0.0, t[sse2] - t[copy]) / t[fftw]);
        }
        const double copy_ns = median(ns[copy]);
        std::sort(ratio.begin(), ratio.end());
        std::printf("%6d %9.1f %9.1f %9.1f %9.1f %7.3f %6.3f %6.3f %6.2f %8.1e %8.1e %8.1e %8.1e\n",
                    N, std::max(0.0, median(ns[avx2]) - copy_ns),
                    std::max(0.0, median(ns[sse2]) - copy_ns), median(ns[fftw]), median(ns[kiss]),
                    median(ratio), ratio[ratio.size() / 4], ratio[3 * ratio.size() / 4],
                    median(sse2_ratio), err[0], err[1], ferr, kerr);
        std::fflush(stdout);

        kiss_fftr_free(kcfg);
        fftwf_destroy_plan(fp);
        fftwf_free(src);
        fftwf_free(work);
        fftwf_free(fin);
        fftwf_free(fout);
    }
    if (failed) {
        std::printf("ACCURACY CHECK FAILED: our relative error exceeds %.1e\n", accuracy_limit);
        return 1;
    }
    return 0;
}
