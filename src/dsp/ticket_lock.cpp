#include "dsp/ticket_lock.h"

#include <climits>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Tens of microseconds (a pause takes 10 to 150 cycles by processor): a
// futex wake-up costs several microseconds, more on a virtual machine, so a
// waiter whose turn comes within a line's work should not sleep. With two
// cores or fewer a spinning waiter would take the core its holder needs.
int spin_rounds() {
    static const int rounds = std::thread::hardware_concurrency() > 2 ? 2000 : 200;
    return rounds;
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void sleep_while_equal(std::atomic<unsigned>& word, unsigned seen) {
#if defined(__linux__)
    static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned));
    syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    word.wait(seen);
#endif
}

void wake_all(std::atomic<unsigned>& word) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
    word.notify_all();
#endif
}

}  // namespace

void init_ticket_lock(ticket_lock& lock) {
    lock.now_serving.store(0);
    lock.next_ticket = 0;
    for (ticket_lock_slot& slot : lock.slots) {
        slot.wake_count.store(0);
        slot.sleepers.store(0);
    }
}

unsigned take_ticket(ticket_lock& lock) { return lock.next_ticket++; }

void wait_ticket(ticket_lock& lock, unsigned ticket) {
    const int spins = spin_rounds();
    for (int i = 0; i < spins; ++i) {
        if (lock.now_serving.load(std::memory_order_acquire) == ticket) return;
        cpu_relax();
    }
    ticket_lock_slot& slot = lock.slots[ticket % ticket_lock_slots];
    for (;;) {
        // Announce, then read the wake count, then re-check: a release that
        // serves this ticket after the check sees the announcement (all
        // sequentially consistent) and bumps the wake count, so the futex
        // either refuses to sleep or is woken.
        slot.sleepers.fetch_add(1);
        const unsigned seen = slot.wake_count.load();
        if (lock.now_serving.load() == ticket) {
            slot.sleepers.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
        sleep_while_equal(slot.wake_count, seen);
        slot.sleepers.fetch_sub(1, std::memory_order_relaxed);
        if (lock.now_serving.load(std::memory_order_acquire) == ticket) return;
    }
}

void release_ticket(ticket_lock& lock) {
    const unsigned next = lock.now_serving.fetch_add(1) + 1;
    ticket_lock_slot& slot = lock.slots[next % ticket_lock_slots];
    if (slot.sleepers.load() != 0) {
        slot.wake_count.fetch_add(1);
        wake_all(slot.wake_count);
    }
}
