// Start settings of the spectrogram display and its small windows: the main
// window's placement and panels, colour choices, the colour aperture and the
// placements of the colour picker, scroll control, zoom control, stats and
// windowing windows. Main thread only.
#pragma once

#include "core/window_placement.h"

inline constexpr int default_color_roles = 6;  // mono, left, right, r, g, b
inline constexpr int palette_map_count = 3;
inline constexpr int palette_slider_unset_value = -100137;
inline constexpr int color_map_max_index = 11;

struct spectro_settings {
  window_placement placement;  // the main window; never "shown" by a setting
  // The drawing width the user asked for (-1: the full panel): a transform
  // size too small for it narrows the window, a larger one gives it back.
  int requested_width = -1;
  int scroll_axis = 38;        // 38: new lines scroll vertically
  int scroll_direction = 40;
  int xslip = 0;               // pacing markers allowed in flight
  int spectrogram_on = 1;
  int spectrum_on = 1;
  int panel_height = 108;      // spectrum panel, pixels
  int peak_smoothing = 0;
  float peak_decay = 8.0f;     // dB/s; 0 holds
  int hz_scale = 1;            // bins per pixel column, 1..64
  int first_bin = 0;           // first visible bin
  int time_zoom = 1;
  int time_scrollbar_shown = 0;
  int hz_scrollbar_shown = 0;
  int grid_lines = 1;
  int spectrum_draw_type = 1;  // 1 line, 2 dots, 3 bars
  int peak_draw_type = 1;
  int rulers_shown = 1;
  int copy_optimisation = 0;   // "-backingstore"
  int double_buffering = 1;    // "-nodoublebuffer" clears it
  int visible = 0;             // spectro_visible
};

struct palette_map_settings {
  int palette = 0;             // 0..11 built-in, 12+k files, -1 the "-palette" file
  int ops = -1;
  int map = -1;                // RGB mapping
  int sliders[2][3] = {{palette_slider_unset_value, palette_slider_unset_value,
                        palette_slider_unset_value},
                       {palette_slider_unset_value, palette_slider_unset_value,
                        palette_slider_unset_value}};
};

struct color_settings {
  int default_colors[default_color_roles] = {-1, -1, -1, -1, -1, -1};
  palette_map_settings palette_maps[palette_map_count];
  const char* palette_file = nullptr;  // "-palette"
  int palette_file_count = -1;          // not scanned
  window_placement picker;
  window_placement aperture;
  int aperture_upper_db = 0;
  int aperture_lower_db = -136;
};

struct display_windows {
  window_placement scroll_control;
  window_placement zoom_control;
  window_placement stats;
  window_placement windowing;  // the analysis window's preview window
};

extern spectro_settings spectro;
extern color_settings colors;
extern display_windows small_windows;

// Back to the start values above (the three palette maps use the built-in
// palettes 9, 0 and 5; the third map's RGB mapping is 5).
void reset_display_settings();

// Colour roles take -1 (built-in colours) or a colour map 0..11; others are
// refused (returns -1).
int set_default_color(int role, int map);
int get_default_color(int role);
// Palette sliders: m 0..2, k 0..1 (1 gain, 0 exponent), c 0..2; -1 when an
// index is out of range. Values are clamped to 0..511 (gains) and -200..400.
int set_palette_slider(int m, int k, int c, int value);
int get_palette_slider(int m, int k, int c);
// ops, map and palette of palette map m: each stored when in range (ops at
// least 0, map 0..14, palette 0..127), otherwise the stored one stays.
int set_palette_options(int m, int ops, int map, int palette);
void get_palette_options(int m, int* ops, int* map, int* palette);
// The "-palette" file for palette map m (the text must outlive the program):
// the map shows it with full gains and no exponents, and the single role's
// colour becomes map 9.
int set_palette_file_option(int m, const char* path);
void set_color_aperture(int upper_db, int lower_db);
