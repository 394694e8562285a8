#include "dsp/ticket_lock.h"

void init_ticket_lock(ticket_lock& lock) {
    std::lock_guard<std::mutex> guard(lock.mutex);
    lock.now_serving = 0;
    lock.next_ticket = 0;
}

unsigned take_ticket(ticket_lock& lock) { return lock.next_ticket++; }

void wait_ticket(ticket_lock& lock, unsigned ticket) {
    std::unique_lock<std::mutex> held(lock.mutex);
    // Every waiter re-checks after each broadcast, so they enter in ticket order.
    lock.condition.wait(held, [&] { return lock.now_serving == ticket; });
    held.release();  // the holder's critical section runs under the mutex
}

void release_ticket(ticket_lock& lock) {
    ++lock.now_serving;
    lock.condition.notify_all();
    lock.mutex.unlock();
}
