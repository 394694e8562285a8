#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// One plan, many threads: every thread transforms its own buffers through
// the shared plan (the first calls also race to choose the kernel set) and
// must get exactly what a lone call gives.
TEST(FftThreads, OnePlanServesConcurrentTransforms) {
    const int n = 2048;
    std::vector<int> ip(fft_index_entries(n));
    std::vector<float> tw(fft_twiddle_floats(n)), co(fft_cosine_floats(n));
    fft_plan plan;
    fft_set_tables(plan, ip.data(), tw.data(), co.data());
    ASSERT_TRUE(fft_plan_init(plan, n));

    std::vector<float> input(2 * n);
    for (int j = 0; j < 2 * n; ++j) input[j] = float(std::sin(0.37 * j) + 0.25 * std::cos(1.9 * j));

    const int thread_count = 4;
    const int rounds = 50;
    std::vector<std::vector<float>> spectra(thread_count), round_trips(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            std::vector<float> a(2 * n);
            for (int r = 0; r < rounds; ++r) {
                a = input;
                fft_real_forward(a.data(), plan);
                spectra[t] = a;
                fft_real_inverse(a.data(), plan);
                round_trips[t] = a;
                a = input;
                fft_complex_forward(a.data(), plan);
            }
        });
    for (auto& th : threads) th.join();

    std::vector<float> want = input;
    fft_real_forward(want.data(), plan);
    std::vector<float> back = want;
    fft_real_inverse(back.data(), plan);
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(spectra[t], want) << "thread " << t;
        EXPECT_EQ(round_trips[t], back) << "thread " << t;
    }
}

}  // namespace
