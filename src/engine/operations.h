// The 25 operations an input mapping applies to its 16-bit input before the
// analysis window: n samples in, n floats out, chosen once per mapping as a
// function pointer so the per-sample loops carry no switch.
#pragma once

#include <cstdint>

#include "dsp/filters.h"
#include "engine/input_mapping.h"

inline constexpr int operation_count = 25;
inline constexpr int operation_hilbert = 13;
inline constexpr int operation_bit_reverse = 15;
inline constexpr int operation_first_with_y = 17;

extern const char* const operation_names[operation_count];

// Per-mapping carried state and the caller's sample pointers.
struct operator_context {
    float previous_x = 0;     // "delta", "| delta |"
    int minus_hz_parity = 1;  // "-Hz": 1 means the next sample keeps its sign
    hilbert_state hilbert;
    const int16_t* x = nullptr;  // "Hilbert" reads x[37 .. 37 + n - 1]
    const int16_t* y = nullptr;  // operations 17..24
};

using operator_function = void (*)(operator_context& context, int n, float* out);

// Null for an index outside 0..24.
operator_function operator_for(int operation);

// Per mapping: operation function and context (index in input_mappings[].operation).
extern operator_function mapping_operators[input_mapping_max];
extern operator_context mapping_contexts[input_mapping_max];

// Stores the index and function of mapping m (0..8); builds the bit-reverse
// table first for "bit reverse". An m out of range does nothing.
void set_mapping_operation(int mapping, int operation);
// Clears the carried state of a context (previous x 0, parity 1, Hilbert).
void reset_operator_context(operator_context& context);

// Prepares a fetch of the n samples ending before ring position `end` that
// does not continue the previous one; ring positions wrap at ring_size, and
// those at or past readable_end (not published yet) read as zeros.
void prime_operator(int operation, const int16_t* ring, int ring_size, int end, int n,
                    operator_context& context, int readable_end = 0x7fffffff);
// The same on input channel x_channel's ring (input_channels, sample_rings).
void prime_operator(int operation, int x_channel, int end, int n, operator_context& context);
