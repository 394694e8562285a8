// Palettes of the palette maps (colour maps 9 to 11): twelve built-in
// palettes computed by rule, text files from ~/.kestrova/palettes or the
// "-palette" file, and the transform (RGB mapping, flips, gains, mirror,
// fade) from a palette's source table to the result the colour map is
// allocated from. No X here. Main thread only.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int palette_steps = 128;
inline constexpr int palette_map_max = 3;
inline constexpr int builtin_palette_count = 12;
inline constexpr int rgb_mapping_count = 15;
inline constexpr int palette_file_max = 116;
// Built-ins, files and the "-palette" file.
inline constexpr int palette_list_max = builtin_palette_count + palette_file_max + 1;
inline constexpr int palette_line_max = 3000;
inline constexpr int palette_read_size = 65536;
// A bigger palette file is refused; a longer line is cut at palette_read_size.
inline constexpr long long palette_file_size_max = 16LL << 20;

// Three arrays of 128 components (red, green, blue); step 0 is the bottom of
// the colour scale.
using palette_table = std::uint16_t[3][palette_steps];

extern const char* const palette_names[builtin_palette_count];
extern const char* const rgb_mapping_names[rgb_mapping_count];

// Toggle bits of the "-color.N.ops" setting.
enum palette_op_bit : int {
  op_flip_vertical = 1,
  op_flip_horizontal = 2,
  op_mirror_symmetry = 4,
  op_double_gain = 8,
  op_fade_to_black = 16,
};

struct palette_map {
  int palette_index = 0;  // 0..11 built-in, 12 + k file k, -1 the "-palette" file
  palette_table source = {};
  palette_table result = {};
  int source_made = 0;  // the source was read or computed at least once
  int rgb_mapping = 0;  // 0..14
  int flip_vertical = 0, flip_horizontal = 0, mirror_symmetry = 0, double_gain = 0,
      fade_to_black = 0;
};
extern palette_map palette_maps[palette_map_max];

struct palette_file_list {
  std::string names[palette_file_max];
  int count = -1;  // -1 until the directory was scanned
};
extern palette_file_list palette_files;

// The pure palettes: index 0..11 fills the table; others leave it.
void fill_builtin_palette(int index, palette_table table);
void build_zigzag_palette(palette_table table, int segments);
// Palette map n's built-in palette into table (any other index leaves it).
void build_builtin_palette(int n, palette_table table);

// Writes the settings directory and "/palettes" into [buffer, end); returns
// the end of the text, or null when it does not fit or HOME is unset.
char* palette_directory(char* buffer, char* end);
// Lists the regular files over 11 bytes of the palette directory (at most
// 116, directory order). With none: n = -1 turns every file palette back to
// "linear"; a palette map n gets "linear" in table.
int scan_palettes(int n, palette_table table);
// Reads palette map n's file into table; on failure prints one of the three
// messages and keeps the table (or gives "linear" for no file at all).
void read_palette_file(int n, palette_table table);
// Reads a file by path into table: 1 done; 0 and the message otherwise.
int read_palette_path(const char* path, palette_table table);

// Gains 65535 and exponents 0 for palette map n; with widgets also the
// picker's six sliders (through palette_slider_widgets_hook).
void reset_palette_sliders(int n, int widgets);
extern void (*palette_slider_widgets_hook)(int n);

void transform_palette(int n, const palette_table source, palette_table result);
void apply_palette_gains(int n, palette_table table);
int palette_entry_zero(int step0, int new_step1, float gain, float exponent);

// The palette maps' live state from the stored settings (core's palette
// sliders and options, the "-palette" file): all maps, or map n.
void load_palette_settings();
// A picker slider moved: stored (clamped) in the settings and live.
void set_live_palette_slider(int n, int k, int c, int value);
// The live toggles as "-color.N.ops" bits, and the live choice back into
// the settings (so that the settings file saves what is shown).
int palette_map_ops(int n);
void store_palette_options(int n);
void load_palette_map_settings(int n);
// The table a palette map's colours are allocated from: the source is read
// or computed when rebuild is set (or never was), then transformed.
void palette_map_table(int n, int rebuild, palette_table table);
