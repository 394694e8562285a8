// A lock whose holders enter strictly in the order they drew tickets, so that
// running state advances in submission order whichever worker runs a job.
#pragma once

#include <condition_variable>
#include <mutex>

struct ticket_lock {
    std::mutex mutex;
    std::condition_variable condition;
    unsigned now_serving = 0;  // counters wrap harmlessly: compared only for equality
    unsigned next_ticket = 0;
};

void init_ticket_lock(ticket_lock& lock);
// Draws the next ticket. Not locked: one thread draws every ticket, in the
// order in which the protected state is to advance.
unsigned take_ticket(ticket_lock& lock);
// Waits until the ticket is served; returns holding the lock's mutex.
void wait_ticket(ticket_lock& lock, unsigned ticket);
// Serves the next ticket and releases the mutex taken by wait_ticket.
void release_ticket(ticket_lock& lock);
