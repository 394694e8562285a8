// Hand-over cost of the ticket lock: 2, 4 and 8 threads passing tickets
// round-robin (thread k holds tickets k, k+T, k+2T...), so that every entry
// is a hand-over to another thread, beside an uncontended std::mutex
// lock/unlock pair and an uncontended ticket wait/release in the same run.
// Nanoseconds per hand-over; best of several rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/ticket_lock.h"

#include "bench_timing.h"

namespace {

volatile unsigned sink;

// Seconds per hand-over with `threads` threads; the tickets are drawn up
// front on this thread, as the pipeline draws them at submission.
double handover_seconds(int threads, int per_thread) {
    ticket_lock lock;
    init_ticket_lock(lock);
    unsigned shared = 0;  // touched only while holding the lock
    const int total = threads * per_thread;
    for (int i = 0; i < total; ++i) take_ticket(lock);
    std::vector<std::thread> pool;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            for (int j = 0; j < per_thread; ++j) {
                wait_ticket(lock, static_cast<unsigned>(k + j * threads));
                ++shared;
                release_ticket(lock);
            }
        });
    for (auto& t : pool) t.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sink = shared;
    return s / total;
}

}  // namespace

int main() {
    std::mutex mutex;
    unsigned counter = 0;
    const double t_mutex = seconds_per_call([&] {
        for (int i = 0; i < 1000; ++i) {
            mutex.lock();
            ++counter;
            mutex.unlock();
        }
    }) / 1000;
    ticket_lock alone;
    init_ticket_lock(alone);
    const double t_alone = seconds_per_call([&] {
        for (int i = 0; i < 1000; ++i) {
            wait_ticket(alone, take_ticket(alone));
            ++counter;
            release_ticket(alone);
        }
    }) / 1000;
    sink = counter;
    std::printf("ticket lock hand-over, %u hardware threads       ns/entry  vs mutex\n",
                std::thread::hardware_concurrency());
    std::printf("  std::mutex lock/unlock, uncontended       %9.1f     1.0x\n", t_mutex * 1e9);
    std::printf("  ticket wait/release, one thread           %9.1f  %7.1fx\n", t_alone * 1e9, t_alone / t_mutex);
    for (int threads : {2, 4, 8}) {
        double best = 1e30;
        for (int round = 0; round < 5; ++round) best = std::min(best, handover_seconds(threads, 20000 / threads));
        std::printf("  hand-over round-robin, %d threads          %9.1f  %7.1fx\n", threads, best * 1e9,
                    best / t_mutex);
    }
    return 0;
}
