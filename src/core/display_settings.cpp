/*
 * Holds the display start settings in three globals and checks every write to them. Each setter
 * tests the palette map, role or slider indexes before touching an array and returns -1 on a bad
 * index, so parsed option values can be passed straight through. reset_display_settings rebuilds
 * all three records from their member defaults, then picks the three maps' palettes.
 */
#include "core/display_settings.h"

spectro_settings spectro;
color_settings colors;
display_windows small_windows;

namespace {

// True only when m names a palette map, k one of the two slider rows and c one of the three
// channels; every slider access goes through it.
bool slider_index_ok(int m, int k, int c) {
  return m >= 0 && m < palette_map_count && k >= 0 && k < 2 && c >= 0 && c < 3;
}

}  // namespace

void reset_display_settings() {
  spectro = spectro_settings{};
  colors = color_settings{};
  small_windows = display_windows{};
  // Member defaults give every map palette 0, so these lines override maps 0 and 2 after the whole
  // record is reset.
  colors.palette_maps[0].palette = 9;
  colors.palette_maps[1].palette = 0;
  colors.palette_maps[2].palette = 5;
  colors.palette_maps[2].map = 5;
}

int set_default_color(int role, int map) {
  if (role < 0 || role >= default_color_roles) return -1;
  if (map < -1 || map > color_map_max_index) return -1;
  colors.default_colors[role] = map;
  return 1;
}

int get_default_color(int role) {
  if (role < 0 || role >= default_color_roles) return -1;
  return colors.default_colors[role];
}

int set_palette_slider(int m, int k, int c, int value) {
  if (!slider_index_ok(m, k, c)) return -1;
  // The sliders' own ranges: gains 0..511, exponents -200..400.
  const int lo = k == 1 ? 0 : -200, hi = k == 1 ? 511 : 400;
  // Out-of-range values are pulled to the nearest end, not refused: a gain of 600 is stored as
  // 511, and an exponent of -250 as -200.
  colors.palette_maps[m].sliders[k][c] = value < lo ? lo : value > hi ? hi : value;
  return 1;
}

int get_palette_slider(int m, int k, int c) {
  if (!slider_index_ok(m, k, c)) return palette_slider_unset_value;
  return colors.palette_maps[m].sliders[k][c];
}

int set_palette_options(int m, int ops, int map, int palette) {
  if (m < 0 || m >= palette_map_count) return -1;
  palette_map_settings& p = colors.palette_maps[m];
  // Out of range is ignored: the mapping indexes a 15-entry table.
  if (ops >= 0) p.ops = ops;
  if (map >= 0 && map <= 14) p.map = map;
  if (palette >= 0 && palette <= 127) p.palette = palette;
  return 1;
}

void get_palette_options(int m, int* ops, int* map, int* palette) {
  if (m < 0 || m >= palette_map_count) return;
  const palette_map_settings& p = colors.palette_maps[m];
  if (ops) *ops = p.ops;
  if (map) *map = p.map;
  if (palette) *palette = p.palette;
}

int set_palette_file_option(int m, const char* path) {
  if (m < 0 || m >= palette_map_count || !path) return -1;
  colors.palette_file = path;
  palette_map_settings& p = colors.palette_maps[m];
  // -1 selects the "-palette" file instead of a numbered palette.
  p.palette = -1;
  // The file is seen as it is (sliders not given: full gains, no exponents
  // for the file), and the single role shows it.
  for (auto& row : p.sliders)
    for (int& v : row) v = palette_slider_unset_value;
  colors.default_colors[0] = 9;
  return 1;
}

void set_color_aperture(int upper_db, int lower_db) {
  colors.aperture_upper_db = upper_db;
  colors.aperture_lower_db = lower_db;
}
