// The layout of the analysis buffer of each input mapping.
#pragma once

// Per-mapping analysis buffer layout (floats unless stated).
inline constexpr int mapping_buffer_floats = 694848;
inline constexpr int mapping_buffer_bytes = mapping_buffer_floats * 4;
inline constexpr int mapping_analysis_floats = 266240;
inline constexpr int mapping_trace_floats = 2048;
inline constexpr int mapping_batch_words = 295488;
inline constexpr int mapping_accumulator_entries = 32768;
inline constexpr int mapping_measure_floats = 32768;
static_assert(mapping_analysis_floats + mapping_trace_floats + mapping_batch_words +
                  3 * mapping_accumulator_entries + mapping_measure_floats ==
              mapping_buffer_floats);
