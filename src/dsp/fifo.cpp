// Sample FIFOs and the bounded int queue.
#include "dsp/fifo.h"

#include <cstdint>
#include <cstdio>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "dsp/vector_ops_sets.h"

// Read by refuse(). When set, each refused whole-or-nothing append prints its message with the
// current fill and the refused count.
bool fifo_debug = false;

namespace {

// Uses the scalar table whenever vector_ops has no vec_copy_floats routine set, so a FIFO copy
// never calls through an empty entry.
const vector_op_table& kernels() {
    return vector_ops.vec_copy_floats ? vector_ops : vector_ops_scalar;
}

// Only the counters are set. The storage is not cleared and must hold at least capacity elements.
template <class T>
void init_fifo(sample_fifo<T>& fifo, int capacity, T* storage) {
    fifo.capacity = capacity;
    fifo.storage = storage;
    fifo.fill = 0;
    fifo.write_index = 0;
    fifo.read_index = 0;
}

template <class T>
void reset_fifo(sample_fifo<T>& fifo) {
    fifo.fill = 0;
    fifo.write_index = 0;
    fifo.read_index = 0;
}

// Appends n elements; put(storage position, source offset, count) stores a
// piece. The caller has checked that they fit.
template <class T, class Put>
void append(sample_fifo<T>& fifo, int n, Put&& put) {
    if (n <= 0) return;
    // The free space wraps only when the data sits between read_index and write_index. In that
    // case the first piece runs to the end of storage and the rest starts at index 0. Example:
    // capacity 8, read 2, write 6, n 4 stores 2 at 6..7 and 2 at 0..1, and write_index becomes 2.
    int first = n;
    if (fifo.read_index < fifo.write_index && fifo.capacity - fifo.write_index < n)
        first = fifo.capacity - fifo.write_index;
    put(fifo.storage + fifo.write_index, 0, first);
    if (first == n) {
        fifo.write_index += n;
    } else {
        put(fifo.storage, first, n - first);
        fifo.write_index = n - first;
    }
    fifo.fill += n;
}

// Copies the n oldest elements; with consume also removes them.
template <class T, class Copy>
void read_out(sample_fifo<T>& fifo, int n, T* dst, bool consume, Copy&& copy) {
    if (n <= 0) return;
    if (n > fifo.fill) {
        // More than is queued: a caller's mistake. Hand out what there is,
        // zeros for the rest, rather than reading outside the storage.
        if (dst)
            for (int i = fifo.fill; i < n; ++i) dst[i] = T{};
        n = fifo.fill;
        if (n == 0) {
            if (consume) reset_fifo(fifo);
            return;
        }
    }
    // Queued data wraps when read_index is at or after write_index (fill is positive here).
    // Example: capacity 8, read 6, write 2, n 3 copies 2 from 6..7 and 1 from 0, and read_index
    // becomes 1.
    int first = n;
    if (fifo.read_index >= fifo.write_index && fifo.capacity - fifo.read_index < n)
        first = fifo.capacity - fifo.read_index;
    if (dst) {
        copy(fifo.storage + fifo.read_index, dst, first);
        if (first < n) copy(fifo.storage, dst + first, n - first);
    }
    if (!consume) return;
    // A take that empties the FIFO resets both indexes to 0 rather than leaving them at the wrap
    // point.
    if (fifo.fill - n > 0) {
        fifo.fill -= n;
        fifo.read_index = first == n ? fifo.read_index + n : n - first;
    } else {
        reset_fifo(fifo);
    }
}

void put_dithered(int16_t* dst, const float* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = dither_to_16(src[i]);
}

// The gain is applied in float, so each product is rounded to float before dither_to_16 sees it.
void put_dithered_gain(int16_t* dst, const float* src, int n, float gain) {
    for (int i = 0; i < n; ++i) {
        const float scaled = src[i] * gain;
        dst[i] = dither_to_16(scaled);
    }
}

template <class T>
bool refuse(const sample_fifo<T>& fifo, int n, const char* message) {
    const int fill = fifo.fill;
    if (n <= fifo.capacity - fill && (fifo.storage || n <= 0)) return false;
    if (fifo_debug) std::fprintf(stderr, message, fill, n);
    return true;
}

// How much of n fits; nothing fits a FIFO without storage.
template <class T>
int fit(int n, const sample_fifo<T>& fifo) {
    // Example: with room 10, n 25 gives 10 and n -3 gives 0. A null storage gives room 0, so
    // nothing is appended.
    const int room = fifo.storage ? fifo_room(fifo) : 0;
    return n < 0 ? 0 : n < room ? n : room;
}

}  // namespace

void init_short_fifo(short_fifo& fifo, int capacity, int16_t* storage) { init_fifo(fifo, capacity, storage); }
void init_float_fifo(float_fifo& fifo, int capacity, float* storage) { init_fifo(fifo, capacity, storage); }
void reset_short_fifo(short_fifo& fifo) { reset_fifo(fifo); }
void reset_float_fifo(float_fifo& fifo) { reset_fifo(fifo); }

// The caller advances src by the returned count and offers the rest later.
int add_fifo_short_raw_partial(const int16_t* src, int n, short_fifo& fifo) {
    n = fit(n, fifo);
    append(fifo, n, [&](int16_t* dst, int from, int count) { kernels().vec_copy_shorts(src + from, dst, count); });
    return n;
}

int add_fifo_float_from_short_partial(const int16_t* src, int n, float_fifo& fifo) {
    n = fit(n, fifo);
    append(fifo, n, [&](float* dst, int from, int count) { kernels().vec_short_to_float(src + from, dst, count); });
    return n;
}

int add_fifo_short_partial(const float* src, int n, short_fifo& fifo) {
    n = fit(n, fifo);
    append(fifo, n, [&](int16_t* dst, int from, int count) { put_dithered(dst, src + from, count); });
    return n;
}

int add_fifo_short_g_partial(const float* src, int n, float gain, short_fifo& fifo) {
    n = fit(n, fifo);
    append(fifo, n, [&](int16_t* dst, int from, int count) { put_dithered_gain(dst, src + from, count, gain); });
    return n;
}

// Once refuse() has passed, the partial form takes all n samples, because they are known to fit.
int add_fifo_short_raw(const int16_t* src, int n, short_fifo& fifo) {
    if (refuse(fifo, n, "add_fifo_short full c=%d, tried to add %d samples\n")) return 1;
    add_fifo_short_raw_partial(src, n, fifo);
    return 0;
}

int add_fifo_float_from_short(const int16_t* src, int n, float_fifo& fifo) {
    if (refuse(fifo, n, "add_fifo_float full c=%d, tried to add %d samples\n")) return 1;
    add_fifo_float_from_short_partial(src, n, fifo);
    return 0;
}

int add_fifo_short(const float* src, int n, short_fifo& fifo) {
    if (refuse(fifo, n, "add_fifo_short full c=%d, can't add %d samples\n")) return 1;
    add_fifo_short_partial(src, n, fifo);
    return 0;
}

int add_fifo_short_g(const float* src, int n, float gain, short_fifo& fifo) {
    if (refuse(fifo, n, "add_fifo_short_g full c=%d, can't add %d samples\n")) return 1;
    add_fifo_short_g_partial(src, n, gain, fifo);
    return 0;
}

// left is taken before the read, so the result is the fill at call time minus n. It is negative
// when n exceeded the fill.
int read_fifo_short(short_fifo& fifo, int n, int16_t* dst, bool consume) {
    const int left = fifo.fill - n;
    read_out(fifo, n, dst, consume,
             [](const int16_t* from, int16_t* to, int count) { kernels().vec_copy_shorts(from, to, count); });
    return consume ? left : 0;
}

void read_fifo_float(float_fifo& fifo, int n, float* dst, bool consume) {
    read_out(fifo, n, dst, consume,
             [](const float* from, float* to, int count) { kernels().vec_copy_floats(from, to, count); });
}

float* take_fifo_float(float_fifo& fifo, int n, float* dst) {
    // Fast path: no copy, but the returned samples stay valid only until the next append writes
    // over index 0.
    if (n == fifo.fill && fifo.read_index == 0) {
        reset_fifo(fifo);
        return fifo.storage;
    }
    read_fifo_float(fifo, n, dst, true);
    return dst;
}

void skip_fifo_short(short_fifo& fifo, int n) {
    if (n <= 0) return;
    // Clamping keeps read_out out of its zero-filling branch. The null dst and no-op copy mean
    // only the counters move.
    if (n > fifo.fill) n = fifo.fill;
    read_out(fifo, n, static_cast<int16_t*>(nullptr), true, [](const int16_t*, int16_t*, int) {});
}

// items must hold capacity ints. The mutex, condition variables and sleeper counts are left as
// constructed.
void init_int_fifo(int_fifo& fifo, int* items, int capacity, bool with_sync) {
    // std::mutex and std::condition_variable are ready from construction;
    // the flag only tells which queues are meant to be used blocking.
    (void)with_sync;
    fifo.items = items;
    fifo.capacity = capacity;
    fifo.fill = 0;
    fifo.write_index = 0;
    fifo.read_index = 0;
}

namespace {

void push_unlocked(int_fifo& fifo, int value) {
    fifo.items[fifo.write_index] = value;
    if (++fifo.write_index >= fifo.capacity) fifo.write_index = 0;
    ++fifo.fill;
}

int pop_unlocked(int_fifo& fifo) {
    const int value = fifo.items[fifo.read_index];
    if (++fifo.read_index >= fifo.capacity) fifo.read_index = 0;
    --fifo.fill;
    return value;
}

}  // namespace

// Takes no lock, so only the thread that owns the queue at that moment may call it. A full queue
// drops the value.
void fifo_push(int_fifo& fifo, int value) {
    if (fifo.fill >= fifo.capacity) {
        std::fprintf(stderr, "fifo_push full %lx v=%d s=%d\n",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&fifo)), value, fifo.capacity);
        return;
    }
    push_unlocked(fifo, value);
}

// An empty queue also yields 0, which cannot be told apart from a queued 0.
int fifo_pop(int_fifo& fifo) {
    if (fifo.fill <= 0) {
        std::fprintf(stderr, "fifo_pop empty %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&fifo)));
        return 0;
    }
    return pop_unlocked(fifo);
}

namespace {

// About a job's length: a queue that is refilled that soon never sleeps.
constexpr int queue_spin_rounds = 1000;

// Checks at most queue_spin_rounds times, pausing between checks on x86. It returns whether or not
// the condition held, so callers check again under the mutex.
template <class Ready>
void spin_until(Ready&& ready) {
    for (int i = 0; i < queue_spin_rounds && !ready(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
}

}  // namespace

void fifo_push_wait(int_fifo& fifo, int value) {
    // The relaxed load only decides when to stop spinning. The decisive check is the one under the
    // mutex.
    spin_until([&] { return fifo.fill.load(std::memory_order_relaxed) < fifo.capacity; });
    std::unique_lock<std::mutex> held(fifo.mutex);
    if (fifo.fill >= fifo.capacity) {
        // The sleeper count lets fifo_pop_wait notify only when someone waits. The predicate form
        // of wait also absorbs spurious wakeups.
        ++fifo.full_sleepers;
        fifo.not_full.wait(held, [&] { return fifo.fill < fifo.capacity; });
        --fifo.full_sleepers;
    }
    push_unlocked(fifo, value);
    // Notifies while still holding the mutex. The woken popper continues once this function
    // releases it.
    if (fifo.empty_sleepers > 0) fifo.not_empty.notify_one();
}

int fifo_pop_wait(int_fifo& fifo) {
    spin_until([&] { return fifo.fill.load(std::memory_order_relaxed) > 0; });
    std::unique_lock<std::mutex> held(fifo.mutex);
    if (fifo.fill <= 0) {
        ++fifo.empty_sleepers;
        fifo.not_empty.wait(held, [&] { return fifo.fill > 0; });
        --fifo.empty_sleepers;
    }
    const int value = pop_unlocked(fifo);
    // A waiting pusher is woken only if one registered in full_sleepers.
    if (fifo.full_sleepers > 0) fifo.not_full.notify_one();
    return value;
}
