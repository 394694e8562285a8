#include "engine/geometry.h"

#include <cmath>

engine_geometry geometry;

void reset_engine_geometry() { geometry = engine_geometry{}; }

int valid_transform_size(int n) {
  for (int size = transform_size_min; size <= transform_size_max; size *= 2)
    if (n == size) return 1;
  return 0;
}

void set_transform_size(int n) {
  if (!valid_transform_size(n)) return;
  geometry.transform_size = n;
  geometry.transform_bins = n / 2;
}

int get_transform_size() { return geometry.transform_size; }

void set_slide_size(int slide) { geometry.slide_size = clamp_slide_size(slide); }

int get_slide_size() { return geometry.slide_size; }

void set_mappings_per_group(int n) {
  if (n >= 1 && n <= 3) geometry.mappings_per_group = n;
}

void set_reduction_mode(int mode) {
  if (mode >= 0 && mode <= 4) geometry.reduction_mode = mode;
}

void set_jump_step_setting(int value) { geometry.jump_step_setting = value; }

void set_psd_units(int on) { geometry.psd_units = on ? 1 : 0; }

int window_length() {
  return geometry.complex_spectrum ? geometry.transform_bins : geometry.transform_size;
}

int clamp_slide_size(int slide) {
  if (slide < 1) return 1;
  const int length = window_length();
  return slide > length ? length : slide;
}

void rescale_slide_size(int new_value, int old_value) {
  if (new_value == old_value || old_value == 0) return;
  const float scaled = (float)((double)geometry.slide_size * new_value / old_value);
  const float r = std::rint(scaled);
  geometry.slide_size = clamp_slide_size(r > 2.0e9f ? 2000000000 : (int)r);
}

void rescale_slide_size_float(float a, float b) {
  if (a == b || b == 0.0f) return;
  const float r = std::rint(a * (float)geometry.slide_size / b);
  if (!(r == r)) return;  // NaN: keep the slide
  geometry.slide_size = clamp_slide_size(r > 2.0e9f ? 2000000000 : r < -2.0e9f ? 0 : (int)r);
}

void build_transform_tables(int bins) {
  if (bins <= 0) return;
  const float inverse = 1.0f / (float)bins;
  geometry.power_norm = inverse * inverse / 32767.0f;
}

void fft_plan_use_buffer(void*, void*) {}
