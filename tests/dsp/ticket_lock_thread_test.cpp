// Ticket locks and blocking int queues under contention. Counts are small
// enough for ThreadSanitizer and two cores; nothing depends on timing.
#include "dsp/ticket_lock.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <thread>
#include <vector>

#include "dsp/fifo.h"

namespace {

// Tickets drawn in order on this thread, handed to threads at random; each
// holder appends its ticket under the lock. The log must come out in order.
void run_in_ticket_order(ticket_lock& lock, int threads, int tickets, unsigned seed) {
    std::vector<std::vector<unsigned>> assigned(threads);
    std::vector<unsigned> drawn;
    std::mt19937 rng(seed);
    for (int i = 0; i < tickets; ++i) {
        const unsigned t = take_ticket(lock);
        drawn.push_back(t);
        assigned[std::uniform_int_distribution<int>(0, threads - 1)(rng)].push_back(t);
    }
    std::vector<unsigned> log;  // written only while holding the lock
    std::vector<std::thread> pool;
    // Start the threads in reverse so that late tickets are waiting early.
    for (int w = threads - 1; w >= 0; --w) {
        pool.emplace_back([&, w] {
            for (unsigned t : assigned[w]) {
                wait_ticket(lock, t);
                log.push_back(t);
                release_ticket(lock);
            }
        });
    }
    for (auto& t : pool) t.join();
    EXPECT_EQ(log, drawn);
}

TEST(TicketLock, HoldersEnterInTicketOrder) {
    // 80 threads: more sleepers than wake slots, so tickets share a slot.
    for (int threads : {2, 3, 6, 80}) {
        ticket_lock lock;
        init_ticket_lock(lock);
        run_in_ticket_order(lock, threads, 300, 17u + threads);
    }
}

TEST(TicketLock, CounterWrapIsHarmless) {
    ticket_lock lock;
    init_ticket_lock(lock);
    lock.now_serving = lock.next_ticket = UINT_MAX - 20;
    run_in_ticket_order(lock, 3, 60, 5);
    EXPECT_EQ(lock.next_ticket, 39u);
    EXPECT_EQ(lock.now_serving, 39u);
}

// The job pipeline's shape: slots from a free queue, a ticket per job drawn
// at submission, workers taking jobs from a work queue in any order. The
// running state must advance exactly as if the jobs ran one after another.
TEST(TicketLock, PipelineStateAdvancesInSubmissionOrder) {
    constexpr int slots = 4, workers = 3, jobs = 1500, stop = -1;
    int free_items[slots + 1], work_items[slots + workers];
    int_fifo free_q, work_q;
    init_int_fifo(free_q, free_items, slots + 1, true);
    init_int_fifo(work_q, work_items, slots + workers, true);
    for (int s = 0; s < slots; ++s) fifo_push_wait(free_q, s);

    ticket_lock lock;
    init_ticket_lock(lock);
    struct slot_record { int job; unsigned ticket; } slot_data[slots];
    uint64_t state = 1;  // advanced under the ticket lock only
    std::vector<int> order;

    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (;;) {
                const int s = fifo_pop_wait(work_q);
                if (s == stop) return;
                const slot_record job = slot_data[s];
                wait_ticket(lock, job.ticket);
                state = state * 6364136223846793005ull + static_cast<uint64_t>(job.job);
                order.push_back(job.job);
                release_ticket(lock);
                fifo_push_wait(free_q, s);
            }
        });
    }
    for (int j = 0; j < jobs; ++j) {
        const int s = fifo_pop_wait(free_q);
        slot_data[s] = {j, take_ticket(lock)};
        fifo_push_wait(work_q, s);
    }
    for (int s = 0; s < slots; ++s) fifo_pop_wait(free_q);  // drain: every job returned
    for (int w = 0; w < workers; ++w) fifo_push_wait(work_q, stop);
    for (auto& t : pool) t.join();

    uint64_t want = 1;
    for (int j = 0; j < jobs; ++j) want = want * 6364136223846793005ull + static_cast<uint64_t>(j);
    EXPECT_EQ(state, want);
    ASSERT_EQ(order.size(), size_t{jobs});
    for (int j = 0; j < jobs; ++j) ASSERT_EQ(order[j], j);
}

// Blocking queue of capacity 2 between several producers and one consumer:
// nothing lost or duplicated, and each producer's items arrive in order.
TEST(IntFifoWait, ProducersAndConsumerThroughASmallQueue) {
    constexpr int producers = 3, per_producer = 2000;
    int items[2];
    int_fifo q;
    init_int_fifo(q, items, 2, true);
    std::vector<std::thread> pool;
    for (int p = 0; p < producers; ++p)
        pool.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) fifo_push_wait(q, p * per_producer + i);
        });
    std::vector<int> last(producers, -1);
    for (int i = 0; i < producers * per_producer; ++i) {
        const int v = fifo_pop_wait(q);
        const int p = v / per_producer;
        ASSERT_GT(v % per_producer, last[p]);
        last[p] = v % per_producer;
    }
    for (auto& t : pool) t.join();
    for (int p = 0; p < producers; ++p) EXPECT_EQ(last[p], per_producer - 1);
    EXPECT_EQ(q.fill, 0);
}

}  // namespace
