// Vector kernels, fast log2 and the dithered 16-bit conversion, each beside
// a reference measured in the same run: libm logf, memcpy, memset, plain
// loops. Prints a table; best of several timed rounds per figure.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "dsp/atan2_vector.h"
#include "dsp/fast_log.h"
#include "dsp/fifo.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"

#include "bench_timing.h"

namespace {

// Each timed call stores one result here, so the compiler cannot drop the work as unused.
volatile float sink;


// The size is rounded up to a multiple of 64, as aligned_alloc requires (100 bytes → 128, 2048
// stays 2048); the memset touches every page before timing and makes the contents nonzero.
void* aligned_buffer(size_t bytes) {
    void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (!p) std::abort();
    std::memset(p, 1, bytes);
    return p;
}

void bench_log() {
    constexpr int n = 4096;
    std::vector<float> src(n), dst(n);
    // exp2 of (i % 997) * 0.05 - 20 spans about 2^-20 to 2^29.8; adding 1e-3 keeps every input
    // positive.
    for (int i = 0; i < n; ++i) src[i] = std::exp2(static_cast<float>(i % 997) * 0.05f - 20.0f) + 1e-3f;
    const double ref = seconds_per_call([&] {
        for (int i = 0; i < n; ++i) dst[i] = logf(src[i]);
        sink = dst[n / 2];
    });
    // The vector forms work in place, so each call first copies the source in, and that copy is
    // counted in their time.
    const double ours_vec = seconds_per_call([&] {
        std::memcpy(dst.data(), src.data(), n * sizeof(float));
        fast_log2_vector(dst.data(), n);
        sink = dst[n / 2];
    });
    const double ours_scalar = seconds_per_call([&] {
        for (int i = 0; i < n; ++i) dst[i] = fast_log2(src[i]);
        sink = dst[n / 2];
    });
    const double ours_signed = seconds_per_call([&] {
        std::memcpy(dst.data(), src.data(), n * sizeof(float));
        fast_signed_log_vector(dst.data(), n);
        sink = dst[n / 2];
    });
    std::printf("\nlogarithm, %d values in cache        Mvalues/s   vs logf\n", n);
    std::printf("  libm logf                         %9.0f      1.00x\n", n / ref / 1e6);
    // Ratios are logf time over ours, so a value above 1 means faster; logf is a natural log and
    // the others are base 2, so only speed is compared.
    std::printf("  fast_log2_vector (incl. copy-in)  %9.0f  %8.2fx\n", n / ours_vec / 1e6, ref / ours_vec);
    std::printf("  fast_log2 scalar loop             %9.0f  %8.2fx\n", n / ours_scalar / 1e6, ref / ours_scalar);
    std::printf("  fast_signed_log_vector (copy-in)  %9.0f  %8.2fx\n", n / ours_signed / 1e6, ref / ours_signed);
}

void bench_atan2() {
    constexpr int n = 4096;  // complex values: a 8192-point transform's bins
    std::vector<float> z(2 * n), dst(n);
    for (int i = 0; i < n; ++i) {
        // Magnitudes vary with i % 13 and i % 7, so the values do not lie on a circle.
        z[2 * i] = std::cos(i * 0.37f) * (1.0f + i % 13), z[2 * i + 1] = std::sin(i * 0.37f) * (1.0f + i % 7);
    }
    const double ref = seconds_per_call([&] {
        for (int i = 0; i < n; ++i) dst[i] = atan2f(z[2 * i + 1], z[2 * i]);
        sink = dst[n / 2];
    });
    std::printf("\natan2 of complex values, %d in cache    Mvalues/s  vs atan2f\n", n);
    std::printf("  libm atan2f                       %9.0f      1.00x\n", n / ref / 1e6);
    const struct { const char* name; atan2_complex_kernel kernel; } forms[] = {
        {"atan2_complex_vector", atan2_complex_vector},
        {"  portable form", atan2_complex_kernel_of(vector_kernel_set::scalar)},
        {"  avx2 form", atan2_complex_kernel_of(vector_kernel_set::avx2)},
    };
    for (const auto& f : forms) {
        // A null kernel, a set not available on this machine, prints no row.
        if (!f.kernel) continue;
        const double t = seconds_per_call([&] {
            f.kernel(z.data(), dst.data(), n);
            sink = dst[n / 2];
        });
        std::printf("  %-32s %9.0f  %8.2fx\n", f.name, n / t / 1e6, ref / t);
    }
}

void bench_copy_fill() {
    std::printf("\ncopy and fill (GB/s; ratio = ours / C library)\n");
    std::printf("  %-9s %9s %9s %7s %9s %9s %7s\n", "size", "memcpy", "copy", "ratio", "memset", "fill", "ratio");
    const vector_op_table& ops = vector_ops;
    // Sizes go 2 KiB, 8 KiB, 32 KiB and so on up to 32 MiB (2048 * 4^7), eight sizes in all,
    // running from cache into memory.
    for (size_t bytes = 2048; bytes <= (size_t{32} << 20); bytes *= 4) {
        auto* a = static_cast<float*>(aligned_buffer(bytes));
        auto* b = static_cast<float*>(aligned_buffer(bytes));
        const int n = static_cast<int>(bytes / 4);
        const double t_memcpy = seconds_per_call([&] { std::memcpy(b, a, bytes); sink = b[n - 1]; });
        const double t_copy = seconds_per_call([&] { ops.vec_copy_floats(a, b, n); sink = b[n - 1]; });
        const double t_memset = seconds_per_call([&] { std::memset(b, 0, bytes); sink = b[n - 1]; });
        const double t_fill = seconds_per_call([&] { ops.vec_zero_floats(b, n); sink = b[n - 1]; });
        char size[32];
        // Sizes from 1 MiB up are labelled in MiB, smaller ones in KiB.
        if (bytes >= (size_t{1} << 20)) std::snprintf(size, sizeof size, "%zu MiB", bytes >> 20);
        else std::snprintf(size, sizeof size, "%zu KiB", bytes >> 10);
        // GB/s is bytes / seconds / 1e9; each ratio is the C library's time over ours, so a value
        // above 1 means ours is faster.
        std::printf("  %-9s %9.1f %9.1f %6.2fx %9.1f %9.1f %6.2fx\n", size, bytes / t_memcpy / 1e9, bytes / t_copy / 1e9,
                    t_memcpy / t_copy, bytes / t_memset / 1e9, bytes / t_fill / 1e9, t_memset / t_fill);
        std::free(a);
        std::free(b);
    }
}

void bench_kernels() {
    constexpr int n = 4096;  // a typical transform size, in cache
    std::vector<float> x(2 * n), y(2 * n), w(n / 2), out(2 * n);
    std::vector<int16_t> shorts(n);
    for (int i = 0; i < 2 * n; ++i) x[i] = std::sin(i * 0.01f) * 3000.0f, y[i] = std::cos(i * 0.02f);
    // Half of a Hann window, w[i] = 0.5 - 0.5 cos(2πi/n); vec_window and the plain loop apply it
    // from both ends of the line.
    for (int i = 0; i < n / 2; ++i) w[i] = 0.5f - 0.5f * std::cos(6.2831853f * i / n);
    for (int i = 0; i < n; ++i) shorts[i] = static_cast<int16_t>(i * 37);

    // simd is null when the avx2 set is unavailable; its column then prints 0 under a "-" heading.
    const vector_op_table* scalar = vector_ops_table(vector_kernel_set::scalar);
    const vector_op_table* simd = vector_ops_table(vector_kernel_set::avx2);
    struct row {
        const char* name;
        std::function<void()> plain;
        std::function<void(const vector_op_table&)> kernel;
    };
    const row rows[] = {
        {"vec_window (real)",
         [&] {
             for (int j = 0; j < n / 2; ++j) out[j] = w[j] * x[j], out[n - 1 - j] = w[j] * x[n - 1 - j];
         },
         [&](const vector_op_table& o) { o.vec_window(out.data(), x.data(), w.data(), n); }},
        {"vec_power (complex)",
         [&] {
             // x holds n complex values as 2n interleaved floats.
             for (int i = 0; i < n; ++i) out[i] = x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
         },
         [&](const vector_op_table& o) { o.vec_power(x.data(), out.data(), n); }},
        {"vec_short_to_float",
         [&] {
             for (int i = 0; i < n; ++i) out[i] = shorts[i];
         },
         [&](const vector_op_table& o) { o.vec_short_to_float(shorts.data(), out.data(), n); }},
        {"vec_blend (averaging)",
         [&] {
             // out feeds back into itself, so its values change from call to call, as a running
             // average does.
             for (int i = 0; i < n; ++i) out[i] = 0.9f * out[i] + 0.1f * x[i];
         },
         [&](const vector_op_table& o) { o.vec_blend(out.data(), x.data(), n, 0.1f); }},
        {"vec_cmul_conj (complex)",
         [&] {
             for (int i = 0; i < n; ++i) {
                 float pr = x[2 * i], pi = x[2 * i + 1], qr = out[2 * i], qi = out[2 * i + 1];
                 // out becomes p times the conjugate of out (real part pr*qr + pi*qi, imaginary
                 // part pi*qr - pr*qi), so each call works on the previous call's results.
                 out[2 * i] = pr * qr + pi * qi, out[2 * i + 1] = pi * qr - pr * qi;
             }
         },
         [&](const vector_op_table& o) { o.vec_cmul_conj(x.data(), out.data(), n); }},
        {"vec_dot (FIR)",
         [&] {
             double s = 0;
             // Sums in double, as the kernel's result is read back as a double.
             for (int i = 0; i < n; ++i) s += double(x[i]) * y[i];
             sink = static_cast<float>(s);
         },
         [&](const vector_op_table& o) { sink = static_cast<float>(o.vec_dot(x.data(), y.data(), n)); }},
    };
    std::printf("\nkernels, %d elements in cache, Mvalues/s\n", n);
    std::printf("  %-24s %10s %10s %10s\n", "kernel", "float loop", "scalar set", simd ? "avx2 set" : "-");
    for (const row& r : rows) {
        const double t_plain = seconds_per_call([&] { r.plain(); sink = out[7]; });
        const double t_scalar = seconds_per_call([&] { r.kernel(*scalar); sink = out[7]; });
        const double t_simd = simd ? seconds_per_call([&] { r.kernel(*simd); sink = out[7]; }) : 0;
        std::printf("  %-24s %10.0f %10.0f %10.0f\n", r.name, n / t_plain / 1e6, n / t_scalar / 1e6,
                    simd ? n / t_simd / 1e6 : 0.0);
    }

    // Quantisation to 16 bits with dither, through a FIFO (read back each time).
    std::vector<int16_t> store(2 * n), back(n);
    short_fifo fifo;
    // The store holds 2n shorts and each timed call adds n and reads n back, so the fill returns
    // to the same level every round.
    init_short_fifo(fifo, 2 * n, store.data());
    const double t_plain = seconds_per_call([&] {
        for (int i = 0; i < n; ++i) {
            // Adds dither, rounds to nearest and clamps to -32768..32767.
            float v = std::nearbyint(x[i] + next_dither());
            back[i] = static_cast<int16_t>(v > 32767.f ? 32767.f : v < -32768.f ? -32768.f : v);
        }
    });
    const double t_fifo = seconds_per_call([&] {
        add_fifo_short(x.data(), n, fifo);
        read_fifo_short(fifo, n, back.data(), true);
    });
    std::printf("  %-24s %10.0f %10s %10.0f   (add_fifo_short + read)\n", "dithered float to int16", n / t_plain / 1e6,
                "", n / t_fifo / 1e6);
    // The one conversion that saves, play blocks, decoders, the tone
    // generator and JACK input call per sample, beside the float loop above.
    const double t_shared = seconds_per_call([&] {
        for (int i = 0; i < n; ++i) back[i] = dither_to_16(x[i]);
    });
    std::printf("  %-24s %10.0f %10s %10.0f   (dither_to_16 per sample)\n", "dithered float to int16", n / t_plain / 1e6,
                "", n / t_shared / 1e6);
    std::printf("  float loop: plain loop in float arithmetic, rounding after every operation; the kernels\n"
                "  round once from double, so power, blend and complex products give more exact results.\n");
}

}  // namespace

int main() {
    // Every initialiser runs before the first bench.
    fastlog_init();
    vector_ops_init();
    noise_init();
    // Names the kernel set that vector_ops dispatches to, which is the one the "copy" and "fill"
    // columns use.
    std::printf("kernel set in use: %s\n", vector_kernel_set_name(vector_ops_active_set()));
    bench_log();
    bench_atan2();
    bench_copy_fill();
    bench_kernels();
    return 0;
}
