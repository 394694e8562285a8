/*
 * Tests the sample FIFOs (16-bit and float rings over storage the caller supplies) and the int
 * queue, checking them against a plain queue model. The non-partial appends are all-or-nothing: a
 * block that does not fit returns 1 and leaves the FIFO as it was. The _partial appends return how
 * many samples they took. Reads either peek or consume, and emptying a FIFO resets both indexes to
 * 0. The float-to-short conversions are checked for ties-to-even rounding, clipping, float
 * rounding of the gain product, and the order in which dither is drawn.
 */
#include "dsp/fifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/noise.h"
#include "dsp/vector_ops.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// SetUp initialises the vector kernels and the noise generator before any converting or dithering
// call and clears fifo_debug. TearDown clears it again, so a test that turns it on cannot print
// into later tests.
class Fifo : public ::testing::Test {
protected:
    void SetUp() override {
        vector_ops_init();
        noise_init();
        fifo_debug = false;
    }
    void TearDown() override { fifo_debug = false; }
};

// These are the ring invariants checked after every operation: fill lies within 0..capacity, each
// index lies within 0..capacity inclusive, and an empty FIFO has both indexes at 0.
template <class T>
void expect_invariants(const sample_fifo<T>& f) {
    ASSERT_GE(f.fill, 0);
    ASSERT_LE(f.fill, f.capacity);
    ASSERT_GE(f.read_index, 0);
    ASSERT_LE(f.read_index, f.capacity);
    ASSERT_GE(f.write_index, 0);
    ASSERT_LE(f.write_index, f.capacity);
    if (f.fill == 0) {
        ASSERT_EQ(f.read_index, 0);
        ASSERT_EQ(f.write_index, 0);
    }
}

// Random appends, reads, peeks, skips and takes against a plain queue.
TEST_F(Fifo, RandomOperationsMatchAQueueModel) {
    // The fixed seed makes a failing step reproducible, and the `where` string names its capacity
    // and step.
    std::mt19937 rng(42);
    for (int capacity : {1, 7, 64, 257}) {
        std::vector<int16_t> short_store(capacity);
        std::vector<float> float_store(capacity);
        short_fifo sf;
        float_fifo ff;
        init_short_fifo(sf, capacity, short_store.data());
        init_float_fifo(ff, capacity, float_store.data());
        std::deque<int16_t> model;
        // Appended samples count up from 1, so each one is distinct and any loss, repeat or
        // reordering shows up in the comparison.
        int16_t next = 1;
        for (int step = 0; step < 4000; ++step) {
            // n can reach capacity+2, so some appends cannot fit even into an empty FIFO and some
            // reads and skips ask for more than is queued.
            const int n = std::uniform_int_distribution<int>(0, capacity + 2)(rng);
            // Ops 0 and 1 append, so appends come twice as often as any single read kind. Op 2
            // peeks, 3 consumes through read_fifo_short and take_fifo_float, 4 skips, and 5 is a
            // plain consuming read.
            const int op = std::uniform_int_distribution<int>(0, 5)(rng);
            const std::string where = "capacity " + std::to_string(capacity) + " step " + std::to_string(step);
            if (op <= 1) {
                std::vector<int16_t> block(n);
                for (auto& v : block) v = next++;
                // A block is accepted only if all of it fits. For example, capacity 7 with 5
                // queued accepts n=2 and refuses n=3, so the model grows only on success.
                const bool fits = static_cast<int>(model.size()) + n <= capacity;
                ASSERT_EQ(add_fifo_short_raw(block.data(), n, sf), fits ? 0 : 1) << where;
                ASSERT_EQ(add_fifo_float_from_short(block.data(), n, ff), fits ? 0 : 1) << where;
                if (fits) model.insert(model.end(), block.begin(), block.end());
            } else {
                const int k = std::min<int>(n, static_cast<int>(model.size()));
                // The buffers are one longer than k and preset to -7, so the check on got[k]
                // catches a write past the requested count.
                std::vector<int16_t> got(k + 1, -7);
                std::vector<float> got_f(k + 1, -7.0f);
                const int fill_before = sf.fill, read_before = sf.read_index;
                if (op == 2) {  // peek
                    ASSERT_EQ(read_fifo_short(sf, k, got.data(), false), 0) << where;
                    read_fifo_float(ff, k, got_f.data(), false);
                    ASSERT_EQ(sf.fill, fill_before);
                    ASSERT_EQ(sf.read_index, read_before);
                } else if (op == 3) {
                    // A consuming read returns the fill left afterwards: with 10 queued, a read of
                    // 4 returns 6.
                    ASSERT_EQ(read_fifo_short(sf, k, got.data(), true), fill_before - k) << where;
                    // take_fifo_float may hand back a pointer into the FIFO's own storage instead
                    // of filling got_f, so the samples are copied out through the returned
                    // pointer.
                    const float* out = take_fifo_float(ff, k, got_f.data());
                    std::copy(out, out + k, got_f.begin());
                } else if (op == 4) {
                    // The short FIFO gets the unclamped n, but the float FIFO and the model are
                    // given n clamped to the fill. The float read passes a null destination and
                    // only discards.
                    skip_fifo_short(sf, n);  // may exceed the fill: clamps
                    read_fifo_float(ff, std::min<int>(n, static_cast<int>(model.size())), nullptr, true);
                    model.erase(model.begin(), model.begin() + std::min<int>(n, static_cast<int>(model.size())));
                    expect_invariants(sf);
                    ASSERT_EQ(sf.fill, static_cast<int>(model.size()));
                    continue;
                } else {
                    read_fifo_short(sf, k, got.data(), true);
                    read_fifo_float(ff, k, got_f.data(), true);
                }
                for (int i = 0; i < k; ++i) {
                    ASSERT_EQ(got[i], model[i]) << where << " i " << i;
                    ASSERT_EQ(got_f[i], float(model[i])) << where << " i " << i;
                }
                ASSERT_EQ(got[k], -7) << where;
                // A peek leaves the queue as it was, so only consuming ops trim the model.
                if (op != 2) model.erase(model.begin(), model.begin() + k);
            }
            expect_invariants(sf);
            expect_invariants(ff);
            ASSERT_EQ(sf.fill, static_cast<int>(model.size())) << where;
            ASSERT_EQ(ff.fill, static_cast<int>(model.size())) << where;
        }
    }
}

TEST_F(Fifo, AppendOfExactlyTheRoomIsAcceptedOneMoreIsRefusedWhole) {
    std::vector<int16_t> store(10);
    short_fifo f;
    init_short_fifo(f, 10, store.data());
    const int16_t block[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_EQ(add_fifo_short_raw(block, 4, f), 0);
    // With 4 of 10 slots used the room is 6, so appending 7 must be refused. The state is saved to
    // prove nothing moved.
    const short_fifo before = f;
    CaptureStderr();
    EXPECT_EQ(add_fifo_short_raw(block, 7, f), 1);
    // SetUp cleared fifo_debug, so the refusal writes nothing to stderr.
    EXPECT_EQ(GetCapturedStderr(), "");  // quiet without -debug
    EXPECT_EQ(f.fill, before.fill);
    EXPECT_EQ(f.write_index, before.write_index);
    // Six samples exactly fill the remaining room, leaving fifo_room at 0.
    EXPECT_EQ(add_fifo_short_raw(block, 6, f), 0);
    EXPECT_EQ(f.fill, 10);
    EXPECT_EQ(fifo_room(f), 0);
}

// With debug on, each refusal prints one line: the function name, the current fill as c=, and the
// refused count. The raw and float_from_short appends say "tried to add"; the float-input
// converters say "can't add". The short FIFO holds 3 of 8, so 6 is refused; the float FIFO holds
// 5, so 4 is refused.
TEST_F(Fifo, RefusedAppendsPrintTheirLineWithDebug) {
    fifo_debug = true;
    std::vector<int16_t> shorts(8);
    std::vector<float> floats(8);
    short_fifo sf;
    float_fifo ff;
    init_short_fifo(sf, 8, shorts.data());
    init_float_fifo(ff, 8, floats.data());
    const int16_t s[9] = {};
    const float x[9] = {};
    ASSERT_EQ(add_fifo_short_raw(s, 3, sf), 0);
    ASSERT_EQ(add_fifo_float_from_short(s, 5, ff), 0);
    struct line { std::function<int()> append; const char* text; };
    const line lines[] = {
        {[&] { return add_fifo_short_raw(s, 6, sf); }, "add_fifo_short full c=3, tried to add 6 samples\n"},
        {[&] { return add_fifo_float_from_short(s, 4, ff); }, "add_fifo_float full c=5, tried to add 4 samples\n"},
        {[&] { return add_fifo_short(x, 9, sf); }, "add_fifo_short full c=3, can't add 9 samples\n"},
        {[&] { return add_fifo_short_g(x, 7, 2.0f, sf); }, "add_fifo_short_g full c=3, can't add 7 samples\n"},
    };
    for (const auto& l : lines) {
        CaptureStderr();
        EXPECT_EQ(l.append(), 1);
        EXPECT_EQ(GetCapturedStderr(), l.text);
    }
    // The refusals left both fills unchanged.
    EXPECT_EQ(sf.fill, 3);
    EXPECT_EQ(ff.fill, 5);
}

TEST_F(Fifo, EmptiedFifoRestartsAtIndexZero) {
    std::vector<int16_t> store(10);
    short_fifo f;
    init_short_fifo(f, 10, store.data());
    const int16_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int16_t out[8];
    // After 7 in and 5 out, the read index is 5, the write index is 7 and 2 are queued. Adding 6
    // wraps the write index to 7+6-10 = 3.
    add_fifo_short_raw(block, 7, f);
    read_fifo_short(f, 5, out, true);
    add_fifo_short_raw(block, 6, f);  // wraps: indexes now elsewhere
    EXPECT_EQ(f.write_index, 3);
    // All 8 queued samples are consumed, so the returned remainder is 0 and both indexes go back
    // to 0.
    EXPECT_LE(read_fifo_short(f, 8, out, true), 0);
    EXPECT_EQ(f.read_index, 0);
    EXPECT_EQ(f.write_index, 0);
    add_fifo_short_raw(block, 8, f);
    // After the reset the next block starts at store[0].
    EXPECT_EQ(std::vector<int16_t>(store.begin(), store.begin() + 8), std::vector<int16_t>(block, block + 8));

    // Without consume nothing changes and the result is 0.
    const short_fifo before = f;
    EXPECT_EQ(read_fifo_short(f, 8, out, false), 0);
    EXPECT_EQ(f.fill, before.fill);
    EXPECT_EQ(f.read_index, before.read_index);
    // Skips of zero and of a negative count change nothing. A skip of 100 clamps to the fill of 8,
    // empties the FIFO and resets the write index.
    skip_fifo_short(f, 0);
    skip_fifo_short(f, -3);
    EXPECT_EQ(f.fill, 8);
    skip_fifo_short(f, 100);
    EXPECT_EQ(f.fill, 0);
    EXPECT_EQ(f.write_index, 0);
}

TEST_F(Fifo, TakeOfTheWholeContentReturnsTheFifosOwnStorage) {
    std::vector<float> store(16), dst(16);
    float_fifo f;
    init_float_fifo(f, 16, store.data());
    const int16_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    add_fifo_float_from_short(block, 12, f);
    // All 12 samples start at index 0, so take returns the storage itself rather than dst.
    EXPECT_EQ(take_fifo_float(f, 12, dst.data()), store.data());
    EXPECT_EQ(f.fill, 0);
    EXPECT_EQ(store[11], 12.0f);
    // Only some of it, or not starting at 0: copied into the destination.
    add_fifo_float_from_short(block, 12, f);
    // A partial take, and then a take starting at read index 4, are both copied into dst.
    EXPECT_EQ(take_fifo_float(f, 4, dst.data()), dst.data());
    EXPECT_EQ(dst[3], 4.0f);
    EXPECT_EQ(take_fifo_float(f, 8, dst.data()), dst.data());
    EXPECT_EQ(dst[7], 12.0f);
    EXPECT_EQ(f.fill, 0);
    EXPECT_EQ(f.read_index, 0);
}

TEST_F(Fifo, FloatToShortRoundsToEvenAndClips) {
    // Dither is off, so each conversion is deterministic. Ties go to even (2.5→2, 3.5→4, -2.5→-2),
    // out-of-range values and infinities clip, and NaN becomes 0.
    disable_dither();
    std::vector<int16_t> store(32);
    short_fifo f;
    init_short_fifo(f, 32, store.data());
    const float in[] = {40000.0f, -40000.0f, 2.5f, 3.5f, 0.4f, -2.5f, -0.6f, 32767.4f, 32767.5f, -32768.5f,
                        -32768.6f, NAN, INFINITY, -INFINITY, 1e30f};
    const int16_t want[] = {32767, -32768, 2, 4, 0, -2, -1, 32767, 32767, -32768, -32768, 0, 32767, -32768, 32767};
    const int n = static_cast<int>(std::size(in));
    ASSERT_EQ(add_fifo_short(in, n, f), 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(store[i], want[i]) << "input " << in[i];
    // The reset empties the FIFO, so the gain-1 pass writes from store[0] again and is compared
    // against the same slots.
    reset_short_fifo(f);
    ASSERT_EQ(add_fifo_short_g(in, n, 1.0f, f), 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(store[i], want[i]) << "input " << in[i];
}

// The product with the gain is rounded to float before the rounding to an
// integer: find inputs where that decides the result.
TEST_F(Fifo, GainProductIsRoundedToFloatFirst) {
    disable_dither();
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> big(500000.0f, 1000000.0f);
    const float gain = 0.0312345f;
    std::vector<float> picked;
    // Inputs from 500000 to 1000000 times the gain give about 15617 to 31234, inside 16 bits. Only
    // inputs where rounding the product to float changes the integer are kept, at most 8, which is
    // the store's capacity.
    for (int i = 0; i < 200000 && picked.size() < 8; ++i) {
        const float x = big(rng);
        if (std::nearbyint(double(x * gain)) != std::nearbyint(double(x) * double(gain))) picked.push_back(x);
    }
    ASSERT_FALSE(picked.empty());
    std::vector<int16_t> store(8);
    short_fifo f;
    init_short_fifo(f, 8, store.data());
    ASSERT_EQ(add_fifo_short_g(picked.data(), static_cast<int>(picked.size()), gain, f), 0);
    for (size_t i = 0; i < picked.size(); ++i) EXPECT_EQ(store[i], std::nearbyint(double(picked[i] * gain)));
}

TEST_F(Fifo, DitheredConversionAddsTheNextDitherValues) {
    // Reference: the same dither values drawn in the same order.
    std::vector<float> in(700);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) * 0.37f - 100.0f;
    std::vector<float> dither;
    for (size_t i = 0; i < in.size(); ++i) dither.push_back(next_dither());
    // Restarting the noise generator makes add_fifo_short draw the same 700 dither values captured
    // above.
    noise_init();
    std::vector<int16_t> store(1024);
    short_fifo f;
    init_short_fifo(f, 1024, store.data());
    // After 1000 in and 999 out, one sample is queued at index 999. The 700-sample block then
    // wraps after 24 slots. The leftover sample is read first, hence out[i + 1].
    add_fifo_short_raw(store.data(), 1000, f);  // move the write index so the block wraps
    int16_t sink[1000];
    read_fifo_short(f, 999, sink, true);
    ASSERT_EQ(add_fifo_short(in.data(), static_cast<int>(in.size()), f), 0);
    std::vector<int16_t> out(in.size() + 1);
    read_fifo_short(f, static_cast<int>(out.size()), out.data(), true);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i + 1], std::nearbyint(double(in[i]) + double(dither[i]))) << i;
}

// A stream read larger than the FIFO's room and the decimator's block is
// split, never dropped: partial appends take what fits, in_chunks splits.
TEST_F(Fifo, LargeReadsAreSplitWithoutLoss) {
    // With 20000 preloaded into 81920 slots the room is 61920, below the 73728 samples of the
    // read, so the whole append is refused.
    constexpr int capacity = 81920, read_samples = 147456 / 2, block_limit = 65536;
    std::vector<float> store(capacity);
    float_fifo f;
    init_float_fifo(f, capacity, store.data());
    std::vector<int16_t> pre(20000, 1);
    add_fifo_float_from_short(pre.data(), 20000, f);

    std::vector<int16_t> read(read_samples);
    for (int i = 0; i < read_samples; ++i) read[i] = static_cast<int16_t>(i * 7);
    EXPECT_EQ(add_fifo_float_from_short(read.data(), read_samples, f), 1);  // whole: refused
    EXPECT_EQ(f.fill, 20000);

    std::vector<float> drained;
    std::vector<float> out(capacity);
    int offset = 0;
    while (offset < read_samples) {
        // Each partial append takes min(remaining, room): 61920 on the first pass, then 11808
        // after the drain. The expected room is rebuilt as capacity minus the fill before the
        // append.
        const int took = add_fifo_float_from_short_partial(read.data() + offset, read_samples - offset, f);
        EXPECT_EQ(took, std::min(read_samples - offset, capacity - (f.fill - took)));
        offset += took;
        const int n = f.fill;
        const float* p = take_fifo_float(f, n, out.data());
        drained.insert(drained.end(), p, p + n);
    }
    ASSERT_EQ(drained.size(), size_t{20000 + read_samples});
    for (int i = 0; i < read_samples; ++i) ASSERT_EQ(drained[20000 + i], float(read[i])) << i;
    EXPECT_EQ(add_fifo_float_from_short_partial(read.data(), 0, f), 0);

    std::vector<std::pair<int, int>> chunks;
    // in_chunks splits 73728 into 65536 and 8192, calling back with offset and count, and returns
    // the total accepted. For 10 in pieces of 4, the callback refuses the piece at offset 4, so
    // the result is 4. A zero limit or a zero total gives 0.
    EXPECT_EQ(in_chunks(read_samples, block_limit, [&](int at, int count) {
                  chunks.emplace_back(at, count);
                  return true;
              }),
              read_samples);
    EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{0, 65536}, {65536, 8192}}));
    EXPECT_EQ(in_chunks(10, 4, [](int at, int) { return at < 4; }), 4);  // stops when told
    EXPECT_EQ(in_chunks(10, 0, [](int, int) { return true; }), 0);
    EXPECT_EQ(in_chunks(0, 4, [](int, int) { return true; }), 0);
}

// Reading more than is queued, or appending to a FIFO that has no storage,
// are caller mistakes: they must stay inside the storage and say so.
TEST_F(Fifo, CallerMistakesStayInsideTheStorage) {
    std::vector<int16_t> store(8);
    short_fifo f;
    init_short_fifo(f, 8, store.data());
    const int16_t block[6] = {1, 2, 3, 4, 5, 6};
    // Six samples are appended and four consumed, leaving 5 and 6 queued at slots 4 and 5. The
    // next five samples land in slots 6, 7, 0, 1 and 2.
    add_fifo_short_raw(block, 6, f);
    int16_t out[20];
    read_fifo_short(f, 4, out, true);
    add_fifo_short_raw(block, 5, f);  // wraps: 2 queued at the end, 5 at the start
    std::fill(std::begin(out), std::end(out), int16_t{-9});
    // Reading 20 with 7 queued returns 7-20 = -13. It copies the 7 samples and writes zeros over
    // the rest of the request.
    EXPECT_EQ(read_fifo_short(f, 20, out, true), 7 - 20);
    const int16_t want[10] = {5, 6, 1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_TRUE(std::equal(want, want + 10, out));
    EXPECT_EQ(out[19], 0);
    EXPECT_EQ(f.fill, 0);
    EXPECT_EQ(f.read_index, 0);

    short_fifo none;
    // With null storage, a whole append is refused, a partial append takes 0, and an empty append
    // succeeds; nothing is ever queued.
    init_short_fifo(none, 100, nullptr);
    EXPECT_EQ(add_fifo_short_raw(block, 6, none), 1);
    EXPECT_EQ(add_fifo_short_raw_partial(block, 6, none), 0);
    EXPECT_EQ(add_fifo_short_raw(block, 0, none), 0);
    EXPECT_EQ(none.fill, 0);
}

TEST(IntFifo, FullAndEmptyAreReportedAndWrapKeepsOrder) {
    int items[3];
    int_fifo q;
    init_int_fifo(q, items, 3, false);
    char address[32];
    // The expected messages include the queue's address, printed in hex with %lx.
    std::snprintf(address, sizeof address, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&q)));

    CaptureStderr();
    // Popping an empty queue returns 0 and prints a message.
    EXPECT_EQ(fifo_pop(q), 0);
    EXPECT_EQ(GetCapturedStderr(), std::string("fifo_pop empty ") + address + "\n");
    // Four rounds move the indexes around the 3 slots several times, and values must still come
    // out in push order.
    for (int round = 0; round < 4; ++round) {
        fifo_push(q, 10 * round + 1);
        fifo_push(q, 10 * round + 2);
        EXPECT_EQ(fifo_pop(q), 10 * round + 1);
        fifo_push(q, 10 * round + 3);
        EXPECT_EQ(fifo_pop(q), 10 * round + 2);
        EXPECT_EQ(fifo_pop(q), 10 * round + 3);
    }
    fifo_push(q, 1);
    fifo_push(q, 2);
    fifo_push(q, 3);
    CaptureStderr();
    // A push to a full queue prints the value and the size and drops the value, so the fill stays
    // 3.
    fifo_push(q, 4);
    EXPECT_EQ(GetCapturedStderr(), std::string("fifo_push full ") + address + " v=4 s=3\n");
    EXPECT_EQ(q.fill, 3);
    EXPECT_EQ(fifo_pop(q), 1);
    // The waiting variants are called only where an item or a free slot exists, so they return at
    // once.
    EXPECT_EQ(fifo_pop_wait(q), 2);
    fifo_push_wait(q, 5);
    EXPECT_EQ(fifo_pop(q), 3);
    EXPECT_EQ(fifo_pop(q), 5);
}

}  // namespace
