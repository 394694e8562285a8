// The 25 operations: literal values at the edges of their ranges, and every
// operation over a block after priming (first and last samples, a block cut
// in two) against its definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/filter_tables.h"
#include "engine/operations.h"
#include "dsp/vector_ops.h"

namespace {

// SetUpTestSuite runs vector_ops_init once, before the first test of the suite calls any operator.
class Operations : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { vector_ops_init(); }
};

// Runs operation op on one sample pair through a context whose x and y point at the arguments. The
// output starts at 12345, so an operator that writes nothing fails the comparison instead of
// passing by luck on zero.
float run_one(int op, int16_t x, int16_t y) {
    operator_context c;
    c.x = &x;
    c.y = &y;
    float out = 12345;
    operator_for(op)(c, 1, &out);
    return out;
}

// operator_for gives nullptr outside 0..24. set_mapping_operation stores the number and the
// looked-up operator for the mapping, so 99 leaves a null operator. The last call puts mapping 2
// back to "none".
TEST_F(Operations, NamesAndLookup) {
    EXPECT_STREQ(operation_names[0], "none");
    EXPECT_STREQ(operation_names[12], "-Hz");
    EXPECT_STREQ(operation_names[13], "Hilbert");
    EXPECT_STREQ(operation_names[15], "bit reverse");
    EXPECT_STREQ(operation_names[24], "phase");
    EXPECT_EQ(operator_for(-1), nullptr);
    EXPECT_EQ(operator_for(25), nullptr);
    for (int op = 0; op < operation_count; ++op) EXPECT_NE(operator_for(op), nullptr) << op;
    set_mapping_operation(2, 18);
    EXPECT_EQ(input_mappings[2].operation, 18);
    EXPECT_EQ(mapping_operators[2], operator_for(18));
    set_mapping_operation(3, 99);
    EXPECT_EQ(mapping_operators[3], nullptr);
    set_mapping_operation(9, 1);  // no such mapping: nothing happens
    set_mapping_operation(2, 0);
}

TEST_F(Operations, ValuesAtTheEdges) {
    // s2 is sqrt(32768) and l is 32768 / ln(32768), so square root and log take full scale back to
    // about full scale: sqrt(32767) * 181.02 ≈ 32767.
    const double s2 = 181.019331968, l = 3151.61531827;
    // Results are floats, so negating or dividing -32768 gives +32768 with no int16 wrap. Bit
    // reverse turns 1 into bit 15, read as -32768. Phase maps atan2(0, -1) = pi to 32768.
    // Remainder by -1 gives 0.
    const struct { int op; int16_t x, y; double want; } cases[] = {
        {0, -32768, 0, -32768},         {0, 32767, 0, 32767},
        {1, -32768, 0, 32768},          {1, 5, 0, -5},
        {2, -32768, 0, 32768},          {2, 7, 0, 7},
        {3, 0, 0, 0},                   {3, -32768, 0, -1},   {3, 3, 0, 32768.0 / 3},
        {4, 0, 0, 0},                   {4, -4, 0, -2 * s2},  {4, 32767, 0, std::sqrt(32767.0) * s2},
        {5, -32768, 0, 32768},          {5, 3, 0, 9.0 / 32768},
        {6, -32768, 0, -32768},         {6, 2, 0, 8.0 / 1073741824},
        {7, -32768, 0, 32768},          {7, 32767, 0, 32767.0 * 32767 * 32767 * 32767 / 35184372088832.0},
        {8, 0, 0, 0},                   {8, 1, 0, 0},         {8, -32768, 0, -std::log(32768.0) * l},
        {9, 0, 0, 16384},               {9, -1, 0, -16384},   {9, 32767, 0, 16384},
        {15, 1, 0, -32768},             {15, -32768, 0, 1},   {15, 0x00FF, 0, -256},
        {15, 0x0102, 0, 0x4080},
        {16, 0x0102, 0, 513},           {16, 0x00FF, 0, -256}, {16, -32768, 0, 128},
        {17, 32767, 32767, 32767},      {17, -32768, -32768, -32768}, {17, 3, 0, 1.5},
        {18, -32768, 32767, -32767.5},  {18, 5, 8, -1.5},
        {19, -32768, -32768, 32768},    {19, 3, -5, -15.0 / 32768},
        {20, 7, 0, 7},                  {20, 7, 2, 3.5},      {20, -32768, -1, 32768},
        {21, 7, 0, 0},                  {21, -7, 2, -1},      {21, 7, -2, 1},   {21, -32768, -1, 0},
        {22, -1, 0, -1},                {22, 0x0F0F, 0x00FF, 0x0FF0}, {22, -32768, 1, -32767},
        {23, 3, 4, 5 * 0.707106781367}, {23, -32768, -32768, 32768 * std::sqrt(2.0) * 0.707106781367},
        {24, 0, -1, 32768},             {24, 1, 0, 16384},    {24, -1, 0, -16384}, {24, 0, 1, 0},
    };
    // Each expected value is narrowed to float and compared within a few ULPs. The op name and
    // inputs are streamed so a failure shows which case broke.
    for (auto c : cases)
        EXPECT_FLOAT_EQ(run_one(c.op, c.x, c.y), static_cast<float>(c.want))
            << operation_names[c.op] << " x=" << c.x << " y=" << c.y;
}

// Output i takes bit 15 - i of its sample: a set bit gives +16384 and a clear bit -16384. For
// 0x8001, only outputs 0 and 15 are positive. Twenty outputs use up the first sample and the top
// four bits of the second.
TEST_F(Operations, BitsSpreadEachSampleOverSixteenOutputs) {
    const int16_t x[2] = {static_cast<int16_t>(0x8001), static_cast<int16_t>(0xA000)};
    operator_context c;
    c.x = x;
    float out[20];
    operator_for(14)(c, 20, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], (i == 0 || i == 15) ? 16384.0f : -16384.0f) << i;
    const float top[4] = {16384, -16384, 16384, -16384};  // 1010 of 0xA000
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[16 + i], top[i]) << i;
}

// The sign parity lives in the context. A block split over two calls keeps alternating, so the
// fourth sample comes out negative.
TEST_F(Operations, MinusHzKeepsAlternatingAcrossCalls) {
    const int16_t x[4] = {10, 10, 10, 10};
    operator_context c;
    c.x = x;
    float a[3], b[1];
    operator_for(12)(c, 3, a);  // parity 1: +, -, +
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[1], -10);
    EXPECT_EQ(a[2], 10);
    // The pointer moves past the three samples already used.
    c.x = x + 3;
    operator_for(12)(c, 1, b);
    EXPECT_EQ(b[0], -10);
}

// The definition of each operation at ring position p (y from a second ring).
double reference(int op, const std::vector<int16_t>& r, const std::vector<int16_t>& yr, int p) {
    // Indices wrap both ways. For example, q = -1 with size 1024 reads r[1023], which lets deltas
    // and Hilbert taps reach behind the block's start.
    const int size = static_cast<int>(r.size());
    auto at = [&](int q) { return static_cast<int>(r[((q % size) + size) % size]); };
    const int x = at(p), y = yr[((p % size) + size) % size];
    const double sg = x < 0 ? -1 : 1;
    switch (op) {
        case 0: return x;
        case 1: return -x;
        case 2: return std::abs(x);
        case 3: return x ? 32768.0 / x : 0;
        case 4: return x ? sg * std::sqrt(std::abs(x)) * 181.019331968 : 0;
        case 5: return x * static_cast<double>(x) / 32768;
        case 6: return std::pow(static_cast<double>(x), 3) / 1073741824;
        case 7: return std::pow(static_cast<double>(x), 4) / 35184372088832.0;
        case 8: return x ? sg * std::log(std::abs(x)) * 3151.61531827 : 0;
        case 9: return x < 0 ? -16384 : 16384;
        case 10: return (x - at(p - 1)) / 2.0;
        case 11: return std::abs(x - at(p - 1)) / 2.0;
        // Odd ring positions keep the sign, and even ones negate it.
        case 12: return (p % 2 == 1) ? x : -x;  // the parity of the ring position
        case 13: {
            double s = 0;  // centred on p: the block's samples line up
            // The 38 taps sit at odd offsets from p - 37 to p + 37, centred on p.
            for (int j = 0; j < 38; ++j) s += hilbert_fir_table[j] * static_cast<double>(at(p - 37 + 2 * j));
            return s;
        }
        case 15: {
            int v = 0;
            for (int b = 0; b < 16; ++b)
                if (static_cast<uint16_t>(x) & (1 << b)) v |= 1 << (15 - b);
            return static_cast<int16_t>(v);
        }
        case 16: return static_cast<int16_t>(((x & 0xFF) << 8) | ((x >> 8) & 0xFF));
        case 17: return (x + y) / 2.0;
        case 18: return (x - y) / 2.0;
        case 19: return x * static_cast<double>(y) / 32768;
        case 20: return y ? static_cast<double>(x) / y : x;
        // C++ % truncates toward zero, so the result takes x's sign: -7 % 2 = -1, as in the edge
        // table.
        case 21: return y ? x % y : 0;
        case 22: return x ^ y;
        case 23: return std::hypot(x, y) * 0.707106781367;
        case 24: return std::atan2(static_cast<float>(x), static_cast<float>(y)) * 10430.3783505;
    }
    return 0;
}

// Every operation over a block that does not continue the previous fetch:
// primed from the ring, its first and last outputs match the definition,
// and a block cut in two gives what one call gives. The block starts right
// after the ring's wrap, so the priming reads across it.
TEST_F(Operations, EveryOperationOverPrimedBlocks) {
    // A fixed seed makes the random rings the same on every run.
    const int size = 1024;
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int16_t> ring(size + 64), yring(size + 64);
    for (auto& v : ring) v = static_cast<int16_t>(d(rng));
    for (auto& v : yring) v = static_cast<int16_t>(d(rng));
    // Both extremes and zero sit at the first positions checked for starts 1 and 2. The y values 0
    // and -1 hit the divide and remainder edge cases.
    ring[1] = -32768; ring[2] = 0; ring[3] = 32767; yring[5] = 0; yring[6] = -1;
    // Mirror the head past the end so that the look-ahead reads contiguous samples.
    for (int i = 0; i < 64; ++i) ring[size + i] = ring[i], yring[size + i] = yring[i];
    // r and yr are the unmirrored rings of exactly size samples, which reference and priming index
    // modulo size.
    const std::vector<int16_t> r(ring.begin(), ring.begin() + size), yr(yring.begin(), yring.begin() + size);

    for (int start : {1, 2, 301}) {
        const int n = 96, end = start + n;
        for (int op = 0; op < operation_count; ++op) {
            SCOPED_TRACE(std::string(operation_names[op]) + " start " + std::to_string(start));
            operator_context whole;
            // Priming takes its state from r, using the block's end and length. The sample
            // pointers are set only afterwards.
            prime_operator(op, r.data(), size, end, n, whole);
            whole.x = ring.data() + start;
            whole.y = yring.data() + start;
            std::vector<float> a(n), b(n);
            operator_for(op)(whole, n, a.data());
            // Only Hilbert gets a tolerance. Its reference sums 38 products in double, and the
            // others must match to float precision.
            const double tol = op == 13 ? 0.05 : 0.0;
            for (int i : {0, 1, n - 1}) {
                // "bits" spreads sample start + i/16 over 16 outputs, bit 15 first.
                const float want =
                    op == 14 ? ((static_cast<uint16_t>(r[start + i / 16]) >> (15 - i % 16)) & 1 ? 16384.0f : -16384.0f)
                             : static_cast<float>(reference(op, r, yr, start + i));
                if (tol > 0) {
                    ASSERT_NEAR(a[i], want, tol) << i;
                } else {
                    ASSERT_FLOAT_EQ(a[i], want) << i;
                }
            }
            operator_context cut;
            prime_operator(op, r.data(), size, end, n, cut);
            cut.x = ring.data() + start;
            cut.y = yring.data() + start;
            // "bits" reads one sample per 16 outputs, so its cut falls on a sample.
            const int first = op == 14 ? 32 : 37;
            operator_for(op)(cut, first, b.data());
            // x moves by the samples read: 32 / 16 = 2 for bits, and one per output otherwise.
            cut.x += op == 14 ? first / 16 : first;
            cut.y += first;
            operator_for(op)(cut, n - first, b.data() + first);
            // The split run must match the single run exactly. This shows the context carries
            // every piece of state across a call boundary.
            for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], b[i]) << i;
        }
    }
}

TEST_F(Operations, PrimingOnAnInputChannelAndReset) {
    operator_context c;
    c.previous_x = 5;
    c.minus_hz_parity = 0;
    c.hilbert.history[3] = 2;
    c.hilbert.index = 9;
    // Reset brings the parity back to 1 and clears previous_x, the Hilbert index and its history.
    reset_operator_context(c);
    EXPECT_EQ(c.previous_x, 0);
    EXPECT_EQ(c.minus_hz_parity, 1);
    EXPECT_EQ(c.hilbert.index, 0);
    EXPECT_EQ(c.hilbert.history[3], 0);
    // A channel out of range, or a ring not yet allocated, leaves the context alone.
    c.previous_x = 7;
    // Channels -1 and 99 are out of range. The next call gives a null ring of size 0.
    prime_operator(10, -1, 10, 4, c);
    prime_operator(10, 99, 10, 4, c);
    prime_operator(10, nullptr, 0, 10, 4, c);
    EXPECT_EQ(c.previous_x, 7);
}

}  // namespace
