// Engine geometry: the transform size and its bins, the slide between lines,
// the jump step, and the settings of the line builders that every engine
// Part reads. Main thread writes; workers read while a job runs.
#pragma once

inline constexpr int transform_size_min = 128;
inline constexpr int transform_size_max = 65536;

struct engine_geometry {
  int transform_size = 2048;  // N, a power of two 128..65536
  int transform_bins = 1024;  // N / 2
  int slide_size = 108;       // samples between two lines, 1..window length
  int jump_step_setting = -1; // "-jumpstep", -1 automatic
  int jump_step = 1;          // lines per display update
  float power_norm = 0.0f;    // (1 / bins)^2 / 32767
  int mappings_per_group = 3; // "-overlays": input mappings per channel group, 1..3
  int reduction_mode = 1;     // bin reduction: 0 min, 1 max, 2 min-max pair, 3 average, 4 sum
  int psd_units = 0;          // 1: levels in PSD units instead of dB
  int complex_spectrum = 0;   // every active mapping uses the complex transform
};

extern engine_geometry geometry;

// Back to the start values above.
void reset_engine_geometry();

// 1 when n is one of the transform sizes (powers of two 128..65536).
int valid_transform_size(int n);
void set_transform_size(int n);  // also transform_bins; ignores invalid sizes
int get_transform_size();
void set_slide_size(int slide);  // clamped like clamp_slide_size
int get_slide_size();
void set_mappings_per_group(int n);  // ignored outside 1..3
void set_reduction_mode(int mode);   // ignored outside 0..4
void set_jump_step_setting(int value);
void set_psd_units(int on);

// transform_bins while every active mapping uses the complex transform, else
// transform_size.
int window_length();
// min(max(slide, 1), window length).
int clamp_slide_size(int slide);
// When they differ: slide = rint(single(slide * new / old)), clamped.
void rescale_slide_size(int new_value, int old_value);
// When they differ: slide = rint(single(a * slide / b)), clamped.
void rescale_slide_size_float(float a, float b);

// Tables that follow the bin count (power_norm). Does not change the
// transform size.
void build_transform_tables(int bins);
// Binds a plan to its table storage; nothing to bind in this build.
void fft_plan_use_buffer(void* plan, void* table_area);
