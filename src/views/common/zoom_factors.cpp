/*
 * Scales values by a signed zoom factor, finds neighbouring zoom steps, and computes the scroll
 * offset that keeps the view in place across a zoom change.
 */
#include "views/common/zoom_factors.h"

namespace {

// Clamps a 64-bit result into the int range.
int saturate(long long v) {
  if (v > 0x7fffffffLL) return 0x7fffffff;
  if (v < -0x7fffffffLL - 1) return -0x7fffffff - 1;
  return static_cast<int>(v);
}

}  // namespace

// z 3 turns 100 into 300, z -4 turns it into 25, and z 0 gives 0.
int scale_by_factor(int a, int z) {
  if (z >= 0) return saturate(static_cast<long long>(a) * z);
  return saturate(static_cast<long long>(a) / -static_cast<long long>(z));
}

float scale_by_factor_float(float a, int z) {
  return z >= 0 ? a * static_cast<float>(z) : a / static_cast<float>(-z);
}

double scale_by_factor_double(double a, int z) {
  return z >= 0 ? a * z : a / -static_cast<double>(z);
}

// z 0 takes the multiply branch and gives 0.
int unscale_by_factor(int a, int z) {
  if (z > 0) return a / z;
  return saturate(static_cast<long long>(a) * -static_cast<long long>(z));
}

float unscale_by_factor_float(float a, int z) {
  return z > 0 ? a / static_cast<float>(z) : a * static_cast<float>(-z);
}

int zoom_step_index(int z) {
  for (int i = 0; i < zoom_step_count; ++i)
    if (zoom_steps[i] == z) return i;
  return -1;
}

// Gives the largest step below z: 11 gives 10, 1 gives -2, and -512 stays -512.
int zoom_step_in(int z) {
  int best = zoom_steps.front();
  bool found = false;
  for (int s : zoom_steps)
    if (s < z) {
      best = s;
      found = true;
    }
  return found ? best : z;
}

int zoom_step_out(int z) {
  for (int s : zoom_steps)
    if (s > z) return s;
  return z;
}

int zoom_lines_needed(int g, int z) {
  // z 0 counts as 1. For example, g 256 at z -4 needs 64 lines.
  const int need = z >= 1 ? scale_by_factor(g, z) : g / (z == 0 ? 1 : -z);
  return need < 1 ? 1 : need;
}

int zoom_offset_after(int old_zoom, int new_zoom, int g, int f, int d, int l, int visible) {
  const int need = zoom_lines_needed(g, new_zoom);
  if (new_zoom == old_zoom || f < need) return -1;
  long long nd = d;
  // Near the end of the held lines the view pins to the end; otherwise the offset shifts by the
  // change in the cursor rows' lines. With old 1, new 2, d 200, l 50 and f 1000, the offset is
  // 150. The result is then clamped to 0 through f - need - 1.
  if (static_cast<long long>(d) + l >= static_cast<long long>(f) + g - visible + 2)
    nd = static_cast<long long>(f) - need;
  else if (static_cast<long long>(d) + l > 2)
    nd += static_cast<long long>(scale_by_factor(l, old_zoom)) - scale_by_factor(l, new_zoom);
  if (nd > static_cast<long long>(f) - need - 1) nd = static_cast<long long>(f) - need - 1;
  if (nd < 0) nd = 0;
  return static_cast<int>(nd);
}
