// The time zoom's steps and factor arithmetic, apart from the code that
// changes the zoom, so the spectrogram's drawing and layout code and the
// waveform window can scale by it. A factor z > 0 shows z lines (or
// samples) per pixel, z < 0 shows -z pixels per line (or sample). No X here:
// the arithmetic is unit tested headless.
#pragma once

#include <array>

inline constexpr int zoom_step_count = 58;
inline constexpr std::array<int, zoom_step_count> zoom_steps = {
    -512, -256, -128, -64,  -32,  -16,  -8,   -4,   -2,   1,    2,    3,     4,     5,    6,
    7,    8,    9,    10,   12,   14,   16,   18,   20,   24,   28,   32,    36,    40,   48,
    56,   64,   96,   128,  160,  192,  224,  256,  320,  384,  448,  512,   640,   768,  896,
    1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 8192, 16384, 32768, 65536};
inline constexpr int zoom_step_unity = 9;  // zoom_steps[9] == 1

// a x z for z >= 0, a / -z for z < 0 (integer division for ints; the int
// form saturates instead of overflowing).
int scale_by_factor(int a, int z);
float scale_by_factor_float(float a, int z);
double scale_by_factor_double(double a, int z);
// a / z for z > 0, a x -z for z <= 0.
int unscale_by_factor(int a, int z);
float unscale_by_factor_float(float a, int z);

// Index of a zoom step, -1 when z is none.
int zoom_step_index(int z);
// The next step in (towards -512) or out (towards 65536) from z; z itself at
// either end. A z that is no step moves to the nearest step on that side.
int zoom_step_in(int z);
int zoom_step_out(int z);

// Where the scroll offset goes when the zoom changes from old_zoom to
// new_zoom (set_zoom's arithmetic): g visible rows, f lines held, d offset,
// l rows from the cursor to the bottom, visible the lines the rows showed.
// Returns -1 when the zoom cannot change (same zoom, or f < the lines the
// new zoom needs).
int zoom_offset_after(int old_zoom, int new_zoom, int g, int f, int d, int l, int visible);
// Lines (or samples) g rows show at zoom z, at least 1.
int zoom_lines_needed(int g, int z);

// The two axes, as manage_scrolling_display names them.
enum : int { zoom_axis_waveform = 0, zoom_axis_spectrogram = 1 };
