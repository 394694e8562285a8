// 256-bit kernels. Results equal the portable set bit for bit: one-operation
// float kernels run in float lanes (a single float operation rounds exactly
// like the double operation rounded to float), kernels with more than one
// operation run in double lanes with the same operations in the same order,
// and sums keep the four partial sums as the four double lanes.
//
// Only this file is compiled for AVX2, and it includes nothing after the
// target switch, so no AVX2 code leaks into inline functions shared with the
// rest of the program.
#include <cpuid.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/vector_ops_sets.h"

// Results must not depend on the compiler fusing a product and a sum.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace {

// Decided before any AVX2 code runs (this runs on every processor).
bool has_fast_strings() {
    unsigned a, b, c, d;
    // __get_cpuid_count returns 0 when leaf 7 lies beyond the highest leaf the processor reports,
    // and fast string moves are then treated as absent.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b >> 9) & 1;  // ERMS
}
// Set during static initialization and read by copy_block for every copy of 4096 bytes or more;
// vector_ops_avx2_use_string_moves is the only other writer.
bool fast_strings = has_fast_strings();

}  // namespace

// Passing true queries the processor again, so it restores the detected state and cannot turn
// string moves on where ERMS is absent; passing false sends every large copy through the 32-byte
// block loops.
void vector_ops_avx2_use_string_moves(bool use) { fast_strings = use && has_fast_strings(); }

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// Each kernel hands the elements left after its last full vector block to the portable kernel in
// the same slot, with pointers advanced and count n - i. For n of 0 or less no block runs, i stays
// 0 and the portable kernel gets the original count, so empty and negative counts follow its
// rules.
const vector_op_table& tail = vector_ops_scalar;

// Copies from this size on use the processor's fast string move where it has
// one (ERMS): it matches the C library's memcpy from cache to main memory.
constexpr size_t string_move_bytes = 4096;
// Without it, copies above this size bypass the caches.
constexpr size_t streaming_bytes = size_t{4} << 20;

// Unaligned loads and stores, so the kernels need no particular alignment of their arrays.
inline __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
inline void store8(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
inline __m256d widen_lo(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
inline __m256d widen_hi(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }
// Rounds each double to float once and places lo's four results in lanes 0..3 and hi's in lanes
// 4..7, the reverse of widen_lo and widen_hi.
inline __m256 narrow(__m256d lo, __m256d hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

void short_to_float(const int16_t* src, float* dst, int n) {
    int i = 0;
    // Sixteen shorts per step: one 32-byte load, each 128-bit half sign-extended to eight ints,
    // then converted to float, which is exact because every 16-bit value fits in a float's
    // significand. For n = 37 the loop runs at i = 0 and 16 and the tail converts the last 5.
    for (; i + 16 <= n; i += 16) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(s));
        __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(s, 1));
        store8(dst + i, _mm256_cvtepi32_ps(lo));
        store8(dst + i + 8, _mm256_cvtepi32_ps(hi));
    }
    tail.vec_short_to_float(src + i, dst + i, n - i);
}

void ushort_to_float(const uint16_t* src, float* dst, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Zero-extended instead of sign-extended, so 65535 becomes 65535.0 rather than -1.0.
        __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(s));
        __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(s, 1));
        store8(dst + i, _mm256_cvtepi32_ps(lo));
        store8(dst + i + 8, _mm256_cvtepi32_ps(hi));
    }
    tail.vec_ushort_to_float(src + i, dst + i, n - i);
}

// Copies `bytes` bytes (non-overlapping). Short runs go byte by byte; longer
// ones in 32-byte blocks, the last block overlapping the one before it.
void copy_block(const uint8_t* src, uint8_t* dst, size_t bytes) {
    // Below 32 bytes two possibly overlapping pieces cover the run: for 20 bytes the 16-byte loads
    // at offsets 0 and 4 cover bytes 0..19. Both pieces are loaded before either is stored; 0
    // bytes reaches the byte loop, which does nothing.
    if (bytes < 32) {
        if (bytes >= 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bytes - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16), b);
        } else if (bytes >= 8) {
            uint64_t a, b;
            std::memcpy(&a, src, 8);
            std::memcpy(&b, src + bytes - 8, 8);
            std::memcpy(dst, &a, 8);
            std::memcpy(dst + bytes - 8, &b, 8);
        } else if (bytes >= 4) {
            uint32_t a, b;
            std::memcpy(&a, src, 4);
            std::memcpy(&b, src + bytes - 4, 4);
            std::memcpy(dst, &a, 4);
            std::memcpy(dst + bytes - 4, &b, 4);
        } else {
            // Zero to three bytes.
            for (size_t i = 0; i < bytes; ++i) dst[i] = src[i];
        }
        return;
    }
    if (bytes >= string_move_bytes && fast_strings) {
        // The instruction advances dst, src and bytes itself, hence the read-write register
        // constraints, and the memory clobber keeps the compiler from holding memory values across
        // it. As 4096 is far below streaming_bytes, on a processor with fast strings every copy of
        // 4096 bytes or more ends here and the streaming loop is reached only without them.
        asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(bytes) : : "memory");
        return;
    }
    // The last 32 source bytes are loaded first and stored last at end, which is dst + bytes - 32
    // and never before dst because bytes is at least 32; the loops below may then stop with up to
    // 32 bytes still to go.
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + bytes - 32));
    uint8_t* const end = dst + bytes - 32;
    // Align the stores: one unaligned head block, then aligned blocks.
    __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), head);
    // skip is 1..32: for a dst 8 bytes past a 32-byte boundary skip is 24, and the first aligned
    // store rewrites bytes 24..31 already written by the head; an aligned dst gives 32, not 0.
    // Since bytes >= 32 >= skip, left cannot underflow.
    size_t skip = 32 - (reinterpret_cast<uintptr_t>(dst) & 31);
    src += skip;
    dst += skip;
    size_t left = bytes - skip;  // bytes still to copy from dst on (the tail block covers the end)
    // Streaming stores need 32-byte aligned addresses, which the skip provides; the choice depends
    // on the total size, not on what is left.
    if (bytes >= streaming_bytes) {
        for (; left >= 128; left -= 128, src += 128, dst += 128) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64));
            __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 96));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), a);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), b);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 64), c);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 96), d);
        }
        // Streaming stores are weakly ordered; the fence orders them before every later store,
        // including the end block and whatever the caller writes next.
        _mm_sfence();
    } else {
        for (; left >= 128; left -= 128, src += 128, dst += 128) {
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
            __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64));
            __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 96));
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst), a);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 32), b);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 64), c);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 96), d);
        }
    }
    // Stops with 32 or fewer bytes remaining rather than 0, leaving them to the preloaded end
    // block; when exactly 32 remain, dst already equals end and that store covers them exactly.
    for (; left > 32; left -= 32, src += 32, dst += 32)
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end), last);
}

// Stores a 4-byte pattern that repeats from dst on.
void fill_block(uint8_t* dst, size_t bytes, uint32_t pattern) {
    // Byte i gets pattern byte i & 3, low byte first, the byte order a 32-bit store of the pattern
    // produces on this little-endian processor, so short and long fills write the same bytes.
    if (bytes < 32) {
        for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(pattern >> (8 * (i & 3)));
        return;
    }
    const __m256i v = _mm256_set1_epi32(static_cast<int>(pattern));
    uint8_t* const end = dst + bytes - 32;
    // With dst aligned and bytes a multiple of 4, every store offset, end's offset bytes - 32
    // included, is a multiple of 4, so the unrotated pattern fits everywhere; left ends in 0..28
    // and is nonzero only when a partial block is left for the store at end.
    if ((reinterpret_cast<uintptr_t>(dst) & 31) == 0 && (bytes & 3) == 0) {
        // Aligned, whole pattern words: no head, and the tail keeps the phase.
        size_t left = bytes;
        for (; left >= 128; left -= 128, dst += 128) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 32), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 64), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 96), v);
        }
        for (; left >= 32; left -= 32, dst += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(dst), v);
        if (left) _mm256_storeu_si256(reinterpret_cast<__m256i*>(end), v);
        return;
    }
    // The unaligned head and tail blocks keep the pattern's phase only when
    // the aligned part starts on a pattern boundary; rotate the pattern for it.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
    // The aligned part begins skip bytes in, where the pattern must start at byte skip & 3;
    // rotating right by 8 times that brings that byte to the bottom. For skip = 5, phase is 8 and
    // rotated's low byte is pattern byte 1, the one due at offset 5.
    size_t skip = 32 - (reinterpret_cast<uintptr_t>(dst) & 31);
    unsigned phase = static_cast<unsigned>(skip & 3) * 8;
    // The zero case is split off because shifting a 32-bit value by 32 is undefined.
    uint32_t rotated = phase ? (pattern >> phase) | (pattern << (32 - phase)) : pattern;
    const __m256i a = _mm256_set1_epi32(static_cast<int>(rotated));
    // The end block begins at offset bytes - 32 and gets the same rotation: for bytes = 45 that
    // offset is 13, so the pattern turns by one byte.
    unsigned end_phase = static_cast<unsigned>((bytes - 32) & 3) * 8;
    uint32_t end_rotated = end_phase ? (pattern >> end_phase) | (pattern << (32 - end_phase)) : pattern;
    const __m256i e = _mm256_set1_epi32(static_cast<int>(end_rotated));
    dst += skip;
    // As in copy_block, skip is 1..32 and bytes >= 32, so left does not underflow.
    size_t left = bytes - skip;
    // Plain stores at every size: measured faster than cache-bypassing ones
    // for fills, which read nothing.
    for (; left >= 128; left -= 128, dst += 128) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 32), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 64), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 96), a);
    }
    // Stopping at 32 or fewer leaves the rest to the end block, whose rotated pattern writes the
    // same bytes wherever it overlaps the aligned stores.
    for (; left > 32; left -= 32, dst += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end), e);
}

// Counts of 0 or less give 0 bytes, which copy_block and fill_block treat as nothing to do; the
// product is formed in size_t, so a count near the int maximum times 4 does not overflow.
inline size_t bytes_of(int n, size_t size) { return n > 0 ? static_cast<size_t>(n) * size : 0; }

void copy_ints(const int32_t* src, int32_t* dst, int n) {
    copy_block(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), bytes_of(n, 4));
}
void copy_floats(const float* src, float* dst, int n) {
    copy_block(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), bytes_of(n, 4));
}
void copy_shorts(const int16_t* src, int16_t* dst, int n) {
    copy_block(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), bytes_of(n, 2));
}
void copy_bytes(const uint8_t* src, uint8_t* dst, int n) { copy_block(src, dst, bytes_of(n, 1)); }

void fill_ints(int32_t value, int32_t* dst, int n) {
    fill_block(reinterpret_cast<uint8_t*>(dst), bytes_of(n, 4), static_cast<uint32_t>(value));
}
void fill_floats(float value, float* dst, int n) {
    uint32_t bits;
    // Copying the bits rather than converting keeps -0.0 and NaN payloads exactly as passed.
    std::memcpy(&bits, &value, sizeof bits);
    fill_block(reinterpret_cast<uint8_t*>(dst), bytes_of(n, 4), bits);
}
void fill_shorts(int value, int16_t* dst, int n) {
    // Only the low 16 bits count, repeated in both halves of the pattern: 0x1234 gives 0x12341234,
    // and -1 gives all ones.
    uint32_t v = static_cast<uint32_t>(value) & 0xFFFFu;
    fill_block(reinterpret_cast<uint8_t*>(dst), bytes_of(n, 2), v | v << 16);
}
void fill_bytes(int value, uint8_t* dst, int n) {
    uint32_t v = static_cast<uint32_t>(value) & 0xFFu;
    // Multiplying by 0x01010101 copies the byte into all four pattern bytes, so 0xAB becomes
    // 0xABABABAB.
    fill_block(dst, bytes_of(n, 1), v * 0x01010101u);
}
// A zero pattern looks the same at every rotation, so these write zero bytes whatever the
// alignment.
void zero_ints(int32_t* dst, int n) { fill_block(reinterpret_cast<uint8_t*>(dst), bytes_of(n, 4), 0); }
void zero_floats(float* dst, int n) { fill_block(reinterpret_cast<uint8_t*>(dst), bytes_of(n, 4), 0); }
void zero_shorts(int16_t* dst, int n) { fill_block(reinterpret_cast<uint8_t*>(dst), bytes_of(n, 2), 0); }
void zero_bytes(uint8_t* dst, int n) { fill_block(dst, bytes_of(n, 1), 0); }

// Each block of 8 is loaded after the previous block is stored, so a source
// at least 8 words behind the destination sees the stored sums, as in the
// element-by-element order; closer overlaps run element by element.
void add_ints(int32_t* dst, const int32_t* src, int n) {
    int i = 0;
    // gap counts elements from src to dst. A src 1 to 7 elements behind dst would have its 8-wide
    // load read elements of the same block before their sums are stored, so that case skips the
    // vector loop and the tail runs the whole array: with src = a, dst = a + 1, n = 3, a =
    // [1,1,1,1] becomes [1,2,3,4]. Any other position reads only values the element order would
    // also see.
    const ptrdiff_t gap = dst - src;
    if (!(gap > 0 && gap < 8)) {
        for (; i + 8 <= n; i += 8) {
            __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
            // The 32-bit lane add wraps modulo 2^32, as the table requires.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_add_epi32(d, s));
        }
    }
    tail.vec_add_ints(dst + i, src + i, n - i);
}

// One float operation per element.
#define KESTROVA_FLOAT_OP2(name, expr)                        \
    void name(float* dst, const float* src, int n) {          \
        int i = 0;                                            \
        for (; i + 8 <= n; i += 8) {                          \
            __m256 d = load8(dst + i), s = load8(src + i);    \
            store8(dst + i, expr);                            \
        }                                                     \
        tail.vec_##name(dst + i, src + i, n - i);             \
    }

// Each instance defines a kernel whose name, prefixed with vec_, names the portable slot it falls
// back to, so the kernel and the slot must share that name.
KESTROVA_FLOAT_OP2(add_floats, _mm256_add_ps(d, s))
KESTROVA_FLOAT_OP2(subtract_floats, _mm256_sub_ps(d, s))
KESTROVA_FLOAT_OP2(mul_floats, _mm256_mul_ps(d, s))
#undef KESTROVA_FLOAT_OP2

void add_floats3(float* dst, const float* a, const float* b, int n) {
    int i = 0;
    // Each block of a and b is loaded before dst is stored, so dst may equal a or b.
    for (; i + 8 <= n; i += 8) store8(dst + i, _mm256_add_ps(load8(a + i), load8(b + i)));
    tail.vec_add_floats3(dst + i, a + i, b + i, n - i);
}

void mul_floats3(float* dst, const float* a, const float* b, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) store8(dst + i, _mm256_mul_ps(load8(a + i), load8(b + i)));
    tail.vec_mul_floats3(dst + i, a + i, b + i, n - i);
}

void offset_floats(float* dst, float k, int n) {
    const __m256 kv = _mm256_set1_ps(k);
    int i = 0;
    for (; i + 8 <= n; i += 8) store8(dst + i, _mm256_add_ps(kv, load8(dst + i)));
    tail.vec_offset_floats(dst + i, k, n - i);
}

void offset_floats3(float* dst, const float* src, float k, int n) {
    const __m256 kv = _mm256_set1_ps(k);
    int i = 0;
    for (; i + 8 <= n; i += 8) store8(dst + i, _mm256_add_ps(kv, load8(src + i)));
    tail.vec_offset_floats3(dst + i, src + i, k, n - i);
}

void scale_floats(float* dst, float k, int n) {
    const __m256 kv = _mm256_set1_ps(k);
    int i = 0;
    for (; i + 8 <= n; i += 8) store8(dst + i, _mm256_mul_ps(kv, load8(dst + i)));
    tail.vec_scale_floats(dst + i, k, n - i);
}

void scale_floats3(float* dst, const float* src, float k, int n) {
    const __m256 kv = _mm256_set1_ps(k);
    int i = 0;
    // dst is only written, so it may equal src.
    for (; i + 8 <= n; i += 8) store8(dst + i, _mm256_mul_ps(kv, load8(src + i)));
    tail.vec_scale_floats3(dst + i, src + i, k, n - i);
}

// More than one operation: double lanes, same operations, same order.
void add2_floats(float* dst, const float* a, const float* b, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 av = load8(a + i), bv = load8(b + i), dv = load8(dst + i);
        // (a + b) + dst is formed in double and rounded to float only in narrow, which can differ
        // from two float adds: a = 16777216, b = 1, dst = 1 gives 16777218 here, while float steps
        // round 16777217 back to 16777216 twice.
        __m256d lo = _mm256_add_pd(_mm256_add_pd(widen_lo(av), widen_lo(bv)), widen_lo(dv));
        __m256d hi = _mm256_add_pd(_mm256_add_pd(widen_hi(av), widen_hi(bv)), widen_hi(dv));
        store8(dst + i, narrow(lo, hi));
    }
    tail.vec_add2_floats(dst + i, a + i, b + i, n - i);
}

void mul_add_floats(float* dst, const float* a, const float* b, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 av = load8(a + i), bv = load8(b + i), dv = load8(dst + i);
        // A product of two widened floats is exact in double, so only the add rounds before the
        // final narrow.
        __m256d lo = _mm256_add_pd(_mm256_mul_pd(widen_lo(av), widen_lo(bv)), widen_lo(dv));
        __m256d hi = _mm256_add_pd(_mm256_mul_pd(widen_hi(av), widen_hi(bv)), widen_hi(dv));
        store8(dst + i, narrow(lo, hi));
    }
    tail.vec_mul_add_floats(dst + i, a + i, b + i, n - i);
}

void blend_product(float* dst, const float* a, const float* b, int n, float k) {
    // 1 - k is formed once in double, and each element becomes (1 - k) * dst + k * (a * b): k =
    // 0.25, dst = 4, a = 2, b = 3 gives 0.75 * 4 + 0.25 * 6 = 4.5.
    const __m256d kk = _mm256_set1_pd(k), k1 = _mm256_set1_pd(1.0 - double(k));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 av = load8(a + i), bv = load8(b + i), dv = load8(dst + i);
        __m256d lo = _mm256_add_pd(_mm256_mul_pd(k1, widen_lo(dv)),
                                   _mm256_mul_pd(kk, _mm256_mul_pd(widen_lo(av), widen_lo(bv))));
        __m256d hi = _mm256_add_pd(_mm256_mul_pd(k1, widen_hi(dv)),
                                   _mm256_mul_pd(kk, _mm256_mul_pd(widen_hi(av), widen_hi(bv))));
        store8(dst + i, narrow(lo, hi));
    }
    tail.vec_blend_product(dst + i, a + i, b + i, n - i, k);
}

void blend(float* dst, const float* src, int n, float k) {
    // The same weighting without the product, (1 - k) * dst + k * src; k = 0.5 gives the mean of
    // the two.
    const __m256d kk = _mm256_set1_pd(k), k1 = _mm256_set1_pd(1.0 - double(k));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 sv = load8(src + i), dv = load8(dst + i);
        __m256d lo = _mm256_add_pd(_mm256_mul_pd(k1, widen_lo(dv)), _mm256_mul_pd(kk, widen_lo(sv)));
        __m256d hi = _mm256_add_pd(_mm256_mul_pd(k1, widen_hi(dv)), _mm256_mul_pd(kk, widen_hi(sv)));
        store8(dst + i, narrow(lo, hi));
    }
    tail.vec_blend(dst + i, src + i, n - i, k);
}

void scale_offset_floats(float* dst, const float* src, float k, float c, int n) {
    // Each element becomes k * src + c in double; dst is never read, so it may equal src.
    const __m256d kk = _mm256_set1_pd(k), cc = _mm256_set1_pd(c);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 sv = load8(src + i);
        __m256d lo = _mm256_add_pd(_mm256_mul_pd(kk, widen_lo(sv)), cc);
        __m256d hi = _mm256_add_pd(_mm256_mul_pd(kk, widen_hi(sv)), cc);
        store8(dst + i, narrow(lo, hi));
    }
    tail.vec_scale_offset_floats(dst + i, src + i, k, c, n - i);
}

void conjugate(float* z, int n) {
    // _mm256_set_epi32 lists lanes from the highest down, so the sign bit lands in lanes 7, 5, 3
    // and 1, the imaginary parts. XOR flips only that bit, negating exactly, zeros and NaNs
    // included.
    const __m256 sign = _mm256_castsi256_ps(_mm256_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0));
    int i = 0;
    // n counts complex values: four of them, eight floats, per step, hence the float offset 2 * i.
    for (; i + 4 <= n; i += 4) store8(z + 2 * i, _mm256_xor_ps(load8(z + 2 * i), sign));
    tail.vec_conjugate(z + 2 * i, n - i);
}

// Lane m of the accumulator is partial sum m: elements 4j + m in order.
inline double finish_sum(__m256d acc, const double* rest, int count) {
    // count is 0..3 leftover values; value m joins lane m, continuing the 4j + m assignment, and
    // entries of rest at count or beyond are never read.
    alignas(32) double s[4];
    _mm256_store_pd(s, acc);
    for (int m = 0; m < count; ++m) s[m] += rest[m];
    return s[2] + (s[1] + s[0]) + s[3];
}

// Partial sum 4i + k (elements 16j + 4i + k) in lane k of accumulator i:
// four independent chains.
double sum_floats(const float* x, int n) {
    __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int a = 0; a < 4; ++a) acc[a] = _mm256_add_pd(acc[a], _mm256_cvtps_pd(_mm_loadu_ps(x + i + 4 * a)));
    alignas(32) double s[16];
    for (int a = 0; a < 4; ++a) _mm256_store_pd(s + 4 * a, acc[a]);
    // For n = 20 the loop runs once and elements 16..19 then join s[0..3], the slots of elements
    // 0..3, since element i + m joins s[m] when i is a multiple of 16. For n of 0 or less nothing
    // is added and the result is 0.
    for (int m = 0; i + m < n; ++m) s[m] += x[i + m];
    double q[4];
    // q[k] gathers slots k, k + 4, k + 8 and k + 12, all the elements whose index is k modulo 4,
    // giving the four partial sums.
    for (int k = 0; k < 4; ++k) q[k] = (s[k] + s[k + 4]) + (s[k + 8] + s[k + 12]);
    return q[2] + (q[1] + q[0]) + q[3];
}

double sum_doubles(const double* x, int n) {
    __m256d acc = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4) acc = _mm256_add_pd(acc, _mm256_loadu_pd(x + i));
    double rest[3];
    // At most three elements remain after the 4-wide loop, which is what rest holds; for n of 0 or
    // less the count passed is 0.
    for (int m = 0; i + m < n; ++m) rest[m] = x[i + m];
    return finish_sum(acc, rest, n > i ? n - i : 0);
}

double dot(const float* x, const float* y, int n) {
    __m256d acc = _mm256_setzero_pd();
    int i = 0;
    // A product of two floats converted to double is exact, since two 24-bit significands fit in
    // 53 bits, so only the additions round.
    for (; i + 4 <= n; i += 4)
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + i)),
                                               _mm256_cvtps_pd(_mm_loadu_ps(y + i))));
    double rest[3];
    for (int m = 0; i + m < n; ++m) rest[m] = double(x[i + m]) * double(y[i + m]);
    return finish_sum(acc, rest, n > i ? n - i : 0);
}

double dot_stride2(const float* x, const float* y, int n) {
    // Lanes 0..3 receive floats 0, 2, 4 and 6 of the load, that is x[2i], x[2i+2], x[2i+4],
    // x[2i+6]; widen_lo keeps those and the odd floats are dropped.
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256d acc = _mm256_setzero_pd();
    int i = 0;
    // The last full step reads x[2i + 7], one past the last element used, so
    // stop one step early and leave it to the remainder.
    for (; i + 4 < n; i += 4) {
        __m256 xs = _mm256_permutevar8x32_ps(load8(x + 2 * i), evens);
        acc = _mm256_add_pd(acc, _mm256_mul_pd(widen_lo(xs), _mm256_cvtps_pd(_mm_loadu_ps(y + i))));
    }
    alignas(32) double s[4];
    _mm256_store_pd(s, acc);
    // When n > 0, 1 to 4 elements remain: for n = 8 the loop runs only at i = 0 and elements 4..7
    // join s[0..3]. m & 3 keeps the index in range, and element i still joins partial sum i mod 4
    // because the loop ends on a multiple of 4.
    for (int m = 0; i < n; ++i, ++m) s[m & 3] += double(x[2 * i]) * double(y[i]);
    return s[2] + (s[1] + s[0]) + s[3];
}

void add_shifted(const float* p, const float* q, float* r, float* s, int k, int b, int flag) {
    // Delegates to add_shifted_with, instantiated with this file's add_floats3 and zero_floats.
    add_shifted_with<add_floats3, zero_floats>(p, q, r, s, k, b, flag);
}

inline __m256 reverse8(__m256 v) {
    // Reversed lanes line w[j..j+7] up with the mirrored positions n-8-j..n-1-j, where element
    // n-1-j takes w[j].
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

void window(float* dst, const float* src, const float* w, int n) {
    // Elements j and n-1-j both take weight w[j], for j below n / 2. For n = 20 the block loop
    // runs once, covering 0..7 and 12..19, and the scalar loop does 8 and 11, then 9 and 10. Front
    // and back ranges of a block never meet, so src may equal dst.
    const int half = n / 2;
    int j = 0;
    for (; j + 8 <= half; j += 8) {
        __m256 wv = load8(w + j);
        __m256 front = _mm256_mul_ps(wv, load8(src + j));
        __m256 back = _mm256_mul_ps(reverse8(wv), load8(src + n - 8 - j));
        store8(dst + j, front);
        store8(dst + n - 8 - j, back);
    }
    for (; j < half; ++j) {
        const float front = w[j] * src[j];
        const float back = w[j] * src[n - 1 - j];
        dst[j] = front;
        dst[n - 1 - j] = back;
    }
}

// Interleaves two groups of 8 products into 8 complex values at dst.
inline void store_iq(float* dst, __m256 re, __m256 im) {
    // Within each 128-bit half the unpacks pair real and imaginary parts, leaving complex values 0
    // 1 | 4 5 in lo and 2 3 | 6 7 in hi; selector 0x20 takes both low halves (values 0..3) and
    // 0x31 both high halves (values 4..7).
    __m256 lo = _mm256_unpacklo_ps(re, im);  // 0 1 | 4 5
    __m256 hi = _mm256_unpackhi_ps(re, im);  // 2 3 | 6 7
    store8(dst, _mm256_permute2f128_ps(lo, hi, 0x20));
    store8(dst + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

void window_iq(float* dst, const float* x, const float* y, const float* w, int n) {
    // Complex output j has real part w[j] * x[j] and imaginary part w[j] * y[j], and output n-1-j
    // uses the same w[j]; the loops split the range as in window.
    const int half = n / 2;
    int j = 0;
    for (; j + 8 <= half; j += 8) {
        __m256 wv = load8(w + j);
        store_iq(dst + 2 * j, _mm256_mul_ps(wv, load8(x + j)), _mm256_mul_ps(wv, load8(y + j)));
        __m256 wr = reverse8(wv);
        const int e = n - 8 - j;
        store_iq(dst + 2 * e, _mm256_mul_ps(wr, load8(x + e)), _mm256_mul_ps(wr, load8(y + e)));
    }
    for (; j < half; ++j) {
        const int e = n - 1 - j;
        dst[2 * j] = w[j] * x[j];
        dst[2 * j + 1] = w[j] * y[j];
        dst[2 * e] = w[j] * x[e];
        dst[2 * e + 1] = w[j] * y[e];
    }
}

// re^2 + im^2 of 4 complex values (8 floats) in double, in order.
inline __m128 power4(__m256 z) {
    __m256d a = widen_lo(z), b = widen_hi(z);
    // The squares of a are those of values 0 and 1, the squares of b those of values 2 and 3; the
    // pairwise add leaves the powers in order 0 2 1 3, and selector 0xD8 (lanes 0, 2, 1, 3)
    // restores 0 1 2 3.
    __m256d s = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));  // 0 2 1 3
    return _mm256_cvtpd_ps(_mm256_permute4x64_pd(s, 0xD8));
}

// re^2 + im^2 of 8 complex values (16 floats), split into real and
// imaginary parts first so no horizontal add is needed.
inline __m256 power8(const float* z) {
    const __m256 a = load8(z), b = load8(z + 8);
    // Selector 0x88 takes the even floats (real parts) and 0xDD the odd floats (imaginary parts)
    // of a and b within each 128-bit half.
    const __m256 re = _mm256_shuffle_ps(a, b, 0x88);  // 0 1 4 5 | 2 3 6 7
    const __m256 im = _mm256_shuffle_ps(a, b, 0xDD);
    const __m256d rl = widen_lo(re), rh = widen_hi(re), il = widen_lo(im), ih = widen_hi(im);
    const __m256 p = narrow(_mm256_add_pd(_mm256_mul_pd(rl, rl), _mm256_mul_pd(il, il)),
                            _mm256_add_pd(_mm256_mul_pd(rh, rh), _mm256_mul_pd(ih, ih)));
    // narrow keeps the 0 1 4 5 | 2 3 6 7 order; selector 0xD8 puts the 64-bit pairs in order 0, 2,
    // 1, 3, which brings powers 0..7 into order.
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(p), 0xD8));
}

void power(const float* src, float* dst, int n) {
    int i = 0;
    // Eight values per step, then at most one step of four, leaving 0..3 for the tail; src holds
    // 2n floats and dst n.
    for (; i + 8 <= n; i += 8) store8(dst + i, power8(src + 2 * i));
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(dst + i, power4(load8(src + 2 * i)));
    tail.vec_power(src + 2 * i, dst + i, n - i);
}

void power_inplace(float* z, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // power8 reads all 16 floats of the block before any are overwritten, so the result can go
        // back in place.
        const __m256 p = power8(z + 2 * i);  // powers 0..7 in order
        const __m256 zero = _mm256_setzero_ps();
        // Pairing each power with a zero gives the (|z|^2, 0) layout; the two permutes put values
        // 0..3 and 4..7 back in order, as in store_iq.
        const __m256 lo = _mm256_unpacklo_ps(p, zero);  // 0 1 | 4 5
        const __m256 hi = _mm256_unpackhi_ps(p, zero);  // 2 3 | 6 7
        store8(z + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
        store8(z + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    for (; i + 4 <= n; i += 4) {
        __m128 p = power4(load8(z + 2 * i));
        __m128 zero = _mm_setzero_ps();
        __m256 out = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(p, zero)),
                                          _mm_unpackhi_ps(p, zero), 1);
        store8(z + 2 * i, out);
    }
    tail.vec_power_inplace(z + 2 * i, n - i);
}

// Two complex products in double lanes: (pr qr - pi qi, pr qi + pi qr).
inline __m256d cmul2(__m256d p, __m256d q) {
    // movedup copies each real part into both lanes of its pair and permute 0xF each imaginary
    // part; addsub subtracts in even lanes and adds in odd ones, with the same operand order as
    // cmul8.
    __m256d pre = _mm256_movedup_pd(p);
    __m256d pim = _mm256_permute_pd(p, 0xF);
    __m256d qsw = _mm256_permute_pd(q, 0x5);
    return _mm256_addsub_pd(_mm256_mul_pd(pre, q), _mm256_mul_pd(pim, qsw));
}

// (pr qr + pi qi, pi qr - pr qi).
inline __m256d cmul_conj2(__m256d p, __m256d q) {
    __m256d pre = _mm256_movedup_pd(p);
    __m256d pim = _mm256_permute_pd(p, 0xF);
    __m256d qsw = _mm256_permute_pd(q, 0x5);
    __m256d t1 = _mm256_mul_pd(pre, q);    // pr qr, pr qi
    __m256d t2 = _mm256_mul_pd(pim, qsw);  // pi qi, pi qr
    // Blend mask 0xA takes lanes 1 and 3 from the difference, so even lanes get pr qr + pi qi and
    // odd lanes pi qr - pr qi, the order cmul8 uses for conj.
    return _mm256_blend_pd(_mm256_add_pd(t1, t2), _mm256_sub_pd(t2, t1), 0xA);
}

// 8 complex products at once with real and imaginary parts split: after the
// shuffles the lanes hold values 0 1 4 5 | 2 3 6 7, which the unpacks put
// back in order. conj selects p * conj(q).
template <bool conj>
inline void cmul8(const float* p, const float* q, float* dst) {
    // Both inputs are fully loaded before dst is stored, so dst may be p or q, which cmul and
    // cmul_conj rely on.
    const __m256 pa = load8(p), pb = load8(p + 8), qa = load8(q), qb = load8(q + 8);
    const __m256 pr = _mm256_shuffle_ps(pa, pb, 0x88), pi = _mm256_shuffle_ps(pa, pb, 0xDD);
    const __m256 qr = _mm256_shuffle_ps(qa, qb, 0x88), qi = _mm256_shuffle_ps(qa, qb, 0xDD);
    __m256d re[2], im[2];
    for (int h = 0; h < 2; ++h) {
        const __m256d a = h ? widen_hi(pr) : widen_lo(pr), b = h ? widen_hi(pi) : widen_lo(pi);
        const __m256d c = h ? widen_hi(qr) : widen_lo(qr), d = h ? widen_hi(qi) : widen_lo(qi);
        if (conj) {
            re[h] = _mm256_add_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, d));  // pr qr + pi qi
            im[h] = _mm256_sub_pd(_mm256_mul_pd(b, c), _mm256_mul_pd(a, d));  // pi qr - pr qi
        } else {
            re[h] = _mm256_sub_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, d));  // pr qr - pi qi
            im[h] = _mm256_add_pd(_mm256_mul_pd(a, d), _mm256_mul_pd(b, c));  // pr qi + pi qr
        }
    }
    // r and m come out of narrow in the 0 1 4 5 | 2 3 6 7 order; unpacklo then interleaves values
    // 0 1 | 2 3 and unpackhi 4 5 | 6 7 within the halves, complex order 0..7 across the two
    // stores.
    const __m256 r = narrow(re[0], re[1]), m = narrow(im[0], im[1]);
    store8(dst, _mm256_unpacklo_ps(r, m));
    store8(dst + 8, _mm256_unpackhi_ps(r, m));
}

void cmul3(const float* p, const float* q, int n, float* dst) {
    int i = 0;
    // Eight values per step with split parts, then one four-value step in double lanes, leaving
    // 0..3 for the tail.
    for (; i + 8 <= n; i += 8) cmul8<false>(p + 2 * i, q + 2 * i, dst + 2 * i);
    for (; i + 4 <= n; i += 4) {
        __m256 pv = load8(p + 2 * i), qv = load8(q + 2 * i);
        store8(dst + 2 * i, narrow(cmul2(widen_lo(pv), widen_lo(qv)), cmul2(widen_hi(pv), widen_hi(qv))));
    }
    tail.vec_cmul3(p + 2 * i, q + 2 * i, n - i, dst + 2 * i);
}

// dst is q itself; every block reads q before writing it.
void cmul(const float* p, float* q, int n) { cmul3(p, q, n, q); }

void cmul_conj(const float* p, float* q, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) cmul8<true>(p + 2 * i, q + 2 * i, q + 2 * i);
    for (; i + 4 <= n; i += 4) {
        __m256 pv = load8(p + 2 * i), qv = load8(q + 2 * i);
        store8(q + 2 * i,
               narrow(cmul_conj2(widen_lo(pv), widen_lo(qv)), cmul_conj2(widen_hi(pv), widen_hi(qv))));
    }
    tail.vec_cmul_conj(p + 2 * i, q + 2 * i, n - i);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Positional: entry m fills slot m of vector_op_table, and the static_assert only checks the slot
// count, so two swapped entries of the same type still compile. sum_floats fills both slot 30 and
// slot 32.
const vector_op_table vector_ops_avx2 = {
    short_to_float, ushort_to_float, copy_ints,     copy_floats,    copy_shorts,
    copy_bytes,     fill_ints,       fill_floats,   fill_shorts,    fill_bytes,
    zero_ints,      zero_floats,     zero_shorts,   zero_bytes,     add_ints,
    add_floats,     add_floats3,     add2_floats,   mul_add_floats, blend_product,
    blend,          subtract_floats, mul_floats,    mul_floats3,    offset_floats,
    offset_floats3, scale_floats,    scale_floats3, scale_offset_floats, conjugate,
    sum_floats,     sum_doubles,     sum_floats,    dot,            dot_stride2,
    add_shifted,    window,          window_iq,     power,          cmul,
    cmul3,          cmul_conj,       power_inplace,
};
