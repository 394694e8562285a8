// A lock whose holders enter strictly in the order they drew tickets, so that
// running state advances in submission order whichever worker runs a job.
//
// A waiter spins briefly on the serving counter, then sleeps on the futex
// word of its ticket's slot; a release wakes only the slot of the next
// ticket, so a hand-over costs one wake-up however many threads wait.
#pragma once

#include <atomic>

// Slots of sleeping waiters, by ticket modulo this count (a power of two, so
// the slot survives the counters' wrap). Two waiting tickets that share a
// slot are both woken and the early one sleeps again: correct, only slower.
constexpr int ticket_lock_slots = 64;

struct ticket_lock_slot {
    std::atomic<unsigned> wake_count{0};  // futex word: bumped by each wake
    std::atomic<unsigned> sleepers{0};    // waiters on this slot that may sleep
};

struct ticket_lock {
    // Apart from next_ticket, which only the drawing thread writes.
    alignas(64) std::atomic<unsigned> now_serving{0};  // compared only for equality: wraps harmlessly
    alignas(64) unsigned next_ticket = 0;
    ticket_lock_slot slots[ticket_lock_slots];
};

void init_ticket_lock(ticket_lock& lock);
// Draws the next ticket. Not locked: one thread draws every ticket, in the
// order in which the protected state is to advance.
unsigned take_ticket(ticket_lock& lock);
// Waits until the ticket is served; the caller then holds the lock alone
// (with acquire ordering) until it calls release_ticket.
void wait_ticket(ticket_lock& lock, unsigned ticket);
// Serves the next ticket, waking only its waiter.
void release_ticket(ticket_lock& lock);
