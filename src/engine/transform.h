// The transform stage and the line builders: one job's sample windows become
// a transform, then a float line in the mapping's display space, then colour
// indexes 0..127 (0 the top of the scale). Runs on worker threads; the
// running state it touches (published transform, averaging, previous phase)
// is guarded by the job's ticket locks.
#pragma once

#include <cstdint>

#include "engine/geometry.h"

struct pipeline_job;

// Float offsets of the areas the builders use in a mapping's analysis buffer
// (mapping_*_offset of engine/input_mapping.h): the spectrum line, the
// previous phase of "group delay", the second input, the published transform.
// The colour scale pairs are geometry.color_scale (engine/geometry.h), by
// family color_scale_magnitude .. color_scale_histogram_log.

// One colour index from a line value: rint((offset - v) x scale) in double,
// halves to even, clamped to 0..127; NaN gives 127.
uint8_t quantize_color(float value, const color_scale_pair& pair);
// colors[j] = quantize_color(line[j]) for j = 0..n-1.
void quantize_line(const float* line, int n, const color_scale_pair& pair, uint8_t* colors);

// Re-derives every mapping's redundancy master and hilbert_lookahead; with a
// non-zero argument then recomputes the transform rate.
void calc_redundancy(int recompute_rate);

// The stage's entry points, run in this order: transform, publish, line.
void run_transform(pipeline_job& job);
void publish_transform(pipeline_job& job);
void build_line(pipeline_job& job);

// Builders; first and end are display columns, k bins per column.
void build_magnitude_line(pipeline_job& job, int accumulate, int first, int end, int k);
void build_ratio_line(pipeline_job& job, int accumulate, int first, int end);
void build_phase_line(pipeline_job& job, int accumulate, int first, int end);
void build_log_line(pipeline_job& job, int accumulate, int first, int end);
void build_linear_line(pipeline_job& job, int accumulate, int first, int end);

// Columns first..end-1 of dest from k source bins each by reduction_mode
// (0 min, 1 max, 2 min for mappings 1, 4, 7 else max, 3 average, 4 sum);
// dest may be source. Any other mode leaves dest untouched.
void reduce_bins(const float* source, int mapping, int first, int end, int k, float scale,
                 int equalize, float* dest);
// In-place differences across n log2 columns around the calibration offset.
void diff1_bins(float* v, int n);
void diff2_bins(float* v, int n);
void diff3_bins(float* v, int n);

// The raster and histogram transforms' helpers.
void bit_raster(const float* source, float* dest, int n);
// Classes use 32-bit counters: one slide may hold 65536 samples of a class.
void sample_histogram(const float* source, float* dest, int classes, int samples);
// The AGC gain of a transform's output of `bins` values.
float agc_gain(int transform, const float* values, int bins);
