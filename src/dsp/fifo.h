// Sample FIFOs (one producer, one consumer, no lock of their own) and the
// bounded int queue of the job pipeline.
//
// A sample FIFO never allocates: its storage belongs to whoever set it up.
// Whenever a take leaves it empty, fill and both indexes go back to 0, so the
// next append is one contiguous copy.
//
// The whole-or-nothing appends refuse a block that does not fit (result 1).
// A producer whose blocks may exceed the free room (a large read from a
// stream) uses the *_partial appends, which take as much as fits and return
// how many samples they took, or splits its block with in_chunks().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

template <class T>
struct sample_fifo {
    int capacity = 0;
    int fill = 0;
    int write_index = 0;
    int read_index = 0;
    T* storage = nullptr;
};

using short_fifo = sample_fifo<int16_t>;
using float_fifo = sample_fifo<float>;

void init_short_fifo(short_fifo& fifo, int capacity, int16_t* storage);
void init_float_fifo(float_fifo& fifo, int capacity, float* storage);
void reset_short_fifo(short_fifo& fifo);
void reset_float_fifo(float_fifo& fifo);

// Free room in elements.
inline int fifo_room(const short_fifo& fifo) { return fifo.capacity - fifo.fill; }
inline int fifo_room(const float_fifo& fifo) { return fifo.capacity - fifo.fill; }

// Appends: 0 when all n samples were added, 1 when nothing was added because
// they do not fit, or the FIFO has no storage (a message on standard error
// with fifo_debug set).
int add_fifo_short_raw(const int16_t* src, int n, short_fifo& fifo);
int add_fifo_float_from_short(const int16_t* src, int n, float_fifo& fifo);
// Float to 16 bits: next dither value added in double, rounded to nearest
// (ties to even), clipped to -32768..32767. NaN becomes 0.
int add_fifo_short(const float* src, int n, short_fifo& fifo);
// As add_fifo_short, each sample first multiplied by gain and rounded to float.
int add_fifo_short_g(const float* src, int n, float gain, short_fifo& fifo);

// Partial appends: add min(n, room) samples and return that count (0..n).
int add_fifo_short_raw_partial(const int16_t* src, int n, short_fifo& fifo);
int add_fifo_float_from_short_partial(const int16_t* src, int n, float_fifo& fifo);
int add_fifo_short_partial(const float* src, int n, short_fifo& fifo);
int add_fifo_short_g_partial(const float* src, int n, float gain, short_fifo& fifo);

// Copies the n oldest samples to dst. With consume it removes them and
// returns fill - n (0 or less when the FIFO became empty); without it the
// FIFO is unchanged and the result is 0. Asking for more than the fill is a
// caller's mistake: the missing samples come out as zeros.
int read_fifo_short(short_fifo& fifo, int n, int16_t* dst, bool consume);
void read_fifo_float(float_fifo& fifo, int n, float* dst, bool consume);
// Removes n samples. When they are the whole content and start at index 0,
// returns the FIFO's own storage without copying; otherwise copies them to
// dst and returns dst.
float* take_fifo_float(float_fifo& fifo, int n, float* dst);
// Discards min(n, fill) oldest samples; n <= 0 does nothing.
void skip_fifo_short(short_fifo& fifo, int n);

// Prints refused appends on standard error; set with "-debug".
extern bool fifo_debug;

// Calls fn(offset, count) for consecutive pieces of at most `chunk` elements
// covering 0..n, in order, so a large block can be fed to a consumer with a
// smaller limit (a FIFO's room, a decimator's block size). Stops early when
// fn returns false. Returns the number of elements handed out.
template <class Fn>
int in_chunks(int n, int chunk, Fn&& fn) {
    if (chunk <= 0) return 0;
    int done = 0;
    while (done < n) {
        int count = n - done < chunk ? n - done : chunk;
        if (!fn(done, count)) break;
        done += count;
    }
    return done;
}

// Bounded ring of ints. fifo_push/fifo_pop are for a queue one thread owns at
// that moment; fifo_push_wait/fifo_pop_wait block on the queue's own mutex.
// The blocking forms spin briefly first and wake one sleeper, and only when
// one sleeps: a job queue hands over thousands of items a second, and waking
// every idle worker for each one cost more than the jobs.
struct int_fifo {
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    int empty_sleepers = 0;  // under mutex
    int full_sleepers = 0;   // under mutex
    int capacity = 0;
    std::atomic<int> fill{0};  // written under mutex (blocking forms); read while spinning
    int write_index = 0;
    int read_index = 0;
    int* items = nullptr;
};

void init_int_fifo(int_fifo& fifo, int* items, int capacity, bool with_sync);
// Full: prints "fifo_push full %x v=%d s=%d\n" and drops the value.
void fifo_push(int_fifo& fifo, int value);
// Empty: prints "fifo_pop empty %x\n" and returns 0.
int fifo_pop(int_fifo& fifo);
void fifo_push_wait(int_fifo& fifo, int value);
int fifo_pop_wait(int_fifo& fifo);
