/*
 * Builds the 128-step colour tables of the three palette maps, either computed by rule or read
 * from text files, and turns each into the table its colour map uses. load_palette_settings and
 * load_palette_map_settings copy the stored settings into palette_maps and into the gain and
 * exponent rows channel_ramp_count + n. palette_map_table then makes a map's source, once or on
 * rebuild, through build_builtin_palette or read_palette_file. It passes that source through
 * transform_palette into result. The list of palette files is filled lazily by scan_palettes the
 * first time a file palette is looked up, and a fall-back to "linear" is written back into the
 * settings.
 */
#include "views/spectrogram/palettes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/display_settings.h"
#include "core/file_access.h"
#include "core/settings_paths.h"
#include "views/spectrogram/color_maps.h"

// Indexed by palette_index 0..11, in the same order as the cases of fill_builtin_palette.
const char* const palette_names[builtin_palette_count] = {
    "linear",        "parallelogram half", "parallelogram third", "circle quarter",
    "cos full",      "cos half",           "cos rectified",       "zigzag 2",
    "zigzag 3",      "zigzag 4",           "zigzag 5",            "zigzag 6"};

// Indexed by rgb_mapping, row for row with mapping_sources.
const char* const rgb_mapping_names[rgb_mapping_count] = {
    "RGB", "RBG", "GRB", "GBR", "BGR", "BRG", "CMY", "CYM",
    "MCY", "MYC", "YMC", "YCM", "RRR", "GGG", "BBB"};

palette_map palette_maps[palette_map_max];
palette_file_list palette_files;
void (*palette_slider_widgets_hook)(int n) = nullptr;

namespace {

// Index of the last step (127), used for reversing and clamping.
constexpr int top = palette_steps - 1;

// Start values of the three palette maps where no setting is given.
constexpr int default_palettes[palette_map_max] = {9, 0, 5};
// Used by load_palette_map_settings whenever a map's stored value is missing or out of range.
constexpr int default_mappings[palette_map_max] = {0, 0, 5};
constexpr int default_ops[palette_map_max] = {0, 0, op_double_gain};
// Skipped for the "-palette" file, which gets unity gains and zero exponents instead.
constexpr float default_gains[palette_map_max][3] = {
    {65535, 65535, 65535}, {65535, 43520, 65535}, {46848, 32640, 63872}};
constexpr float default_exponents[palette_map_max][3] = {
    {0, 0, 0}, {0.8f, 0, -0.4f}, {0.75f, 0.96f, 0.42f}};

// Where each result component comes from: R, G, B, then Cy, Ma, Ye.
constexpr int mapping_sources[rgb_mapping_count][3] = {
    {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {3, 4, 5}, {3, 5, 4},
    {4, 3, 5}, {5, 3, 4}, {5, 4, 3}, {4, 5, 3}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}};

// Guards every public entry point, so an out-of-range map index leaves the tables and state
// untouched.
bool valid_map(int n) { return n >= 0 && n < palette_map_max; }

// Nearest integer, halves to even, clipped to a component.
std::uint16_t component(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 65535) return 65535;
  return static_cast<std::uint16_t>(std::nearbyint(v));
}

int nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

void set_step(palette_table t, int i, int r, int g, int b) {
  t[0][i] = component(r);
  t[1][i] = component(g);
  t[2][i] = component(b);
}

void fill_linear(palette_table t) {
  // The top step gets 516 x 127 = 65532, not full 65535.
  for (int i = 0; i < palette_steps; ++i) set_step(t, i, 516 * i, 516 * i, 516 * i);
}

void fill_circle_quarter(palette_table t) {
  // The positions are accumulated in float steps of 1/127, so the last one is only about 1; arc
  // clamps a negative 1 - v² to 0.
  float xs[palette_steps];
  float x = 0.0f;
  for (float& v : xs) {
    v = x;
    x += 1.0f / 127.0f;
  }
  auto arc = [](float v) {
    long double q = 1.0L - static_cast<long double>(v) * v;
    if (q < 0) q = 0;
    return nearest(static_cast<double>(65535.0L * std::sqrt(q)));
  };
  for (int i = 0; i < palette_steps; ++i) {
    // Step 0 comes out blue (red about 0, green 0, blue 65535) and step 127 yellow (red 65535,
    // green about 65535, blue 0).
    const int red = arc(xs[top - i]);
    set_step(t, i, red, 65535 - arc(xs[i]), 65535 - red);
  }
}

// Cosine palettes: step is the angle step; half selects "cos half".
void fill_cosine(palette_table t, float step, bool half) {
  float a = 0.0f;
  for (int i = 0; i < palette_steps; ++i) {
    // Half of 65535 is 32767.5, so at angle 0 this rounds to 32768 and blue comes to 32767 - 32768
    // = -1.
    const int c = nearest(0.5f * 65535.0f * std::cos(a));
    const int s = nearest(0.5f * 65535.0f * std::sin(a));
    set_step(t, i, 32767 + c, 32767 + s, 32767 - c);
    a += step;
  }
  // Where the formula leaves the 16-bit range.
  t[2][0] = 0;
  if (half)
    t[0][top] = 0;
  else
    t[2][top] = 0;
}

void fill_cos_rectified(palette_table t) {
  // One half turn over 128 steps: for steps up to 63 the angle stays below π/2, so cos is positive
  // and blue falls; from 64 on cos is negative and -k gives a rising red.
  const float step = static_cast<float>(std::numbers::pi / 127.0);
  float a = 0.0f;
  for (int i = 0; i < palette_steps; ++i) {
    const int k = nearest(65535.0f * std::cos(a));
    const int s = nearest(65535.0f * std::sin(a));
    if (i <= 63)
      set_step(t, i, 0, s, k);
    else
      set_step(t, i, -k, s, 0);
    a += step;
  }
}

// stat follows links; size is written only when the path is a regular file.
bool regular_file(const char* path, off_t* size) {
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  return true;
}

// A null at passes straight through, so a chain of appends fails as a whole. The text needs n + 1
// bytes including its NUL: with 10 bytes left a 9-character text fits and a 10-character one does
// not. The result points at the NUL so the next append overwrites it.
char* append_text(char* at, char* end, const char* text) {
  if (at == nullptr) return nullptr;
  const std::size_t n = std::strlen(text);
  if (static_cast<std::size_t>(end - at) <= n) return nullptr;
  std::memcpy(at, text, n + 1);
  return at + n;
}

// Blanks, control characters, bytes 128..255 and commas.
const char* skip_blank_and_commas(const char* p) {
  for (;; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return p;
    if (c <= ' ' || c == 127 || c >= 128 || c == ',') continue;
    return p;
  }
}

// The up to three numbers of one palette line; fields not read stay 0.
struct palette_line {
  double v[3];
};

}  // namespace

// Splits the 128 steps into s segments of m = 128 / s steps each. For example s = 3 gives m = 42,
// and 3 x 42 = 126 steps, so the last two are filled after the segments. Other segment counts
// return without touching the table.
void build_zigzag_palette(palette_table t, int s) {
  if (s < 2 || s > 6) return;
  const int m = 128 / s;
  int ramp[64];
  // 0.877193 is about 1 / 1.14, so ramp[k] falls from about 65535 at k = 0 to a small value at k =
  // m - 1; m never exceeds 64, which fits ramp.
  const float top_power = std::pow(static_cast<float>(m), 1.14f);
  for (int k = 0; k < m; ++k) {
    const float d = top_power - std::pow(static_cast<float>(k), 1.14f);
    ramp[k] = component(65535.0f / static_cast<float>(m) * std::pow(d > 0 ? d : 0.0f, 0.877193f));
  }
  // Pins the first entry to full, whatever float rounding gave.
  ramp[0] = 65535;
  int i = 0;
  auto segment = [&](auto colour) {
    for (int k = 0; k < m; ++k, ++i) {
      int r, g, b;
      colour(k, r, g, b);
      set_step(t, i, r, g, b);
    }
  };
  const int last = m - 1;
  if (s >= 5)  // magenta to blue
    segment([&](int k, int& r, int& g, int& b) { r = ramp[k], g = 0, b = 65535; });
  if (s >= 4)  // blue to cyan
    segment([&](int k, int& r, int& g, int& b) { r = 0, g = ramp[last - k], b = 65535; });
  if (s >= 3)  // cyan to green
    segment([&](int k, int& r, int& g, int& b) { r = 0, g = 65535, b = ramp[k]; });
  // Always present: green to yellow (red rising), then yellow to red (green falling); for s = 2
  // these two fill all 128 steps.
  segment([&](int k, int& r, int& g, int& b) { r = ramp[last - k], g = 65535, b = 0; });
  segment([&](int k, int& r, int& g, int& b) { r = 65535, g = ramp[k], b = 0; });
  if (s == 6)  // red to white: one pure red, then rising
    segment([&](int k, int& r, int& g, int& b) {
      r = 65535;
      // For k from 1 on, green and blue take ramp[m - 1] down to ramp[1], rising towards white.
      g = b = k == 0 ? 0 : ramp[m - k];
    });
  const int rest = s == 6 ? 65535 : 0;
  // Steps left over when s x m < 128 stay red, or white for s = 6.
  for (; i < palette_steps; ++i) set_step(t, i, 65535, rest, rest);
}

void fill_builtin_palette(int index, palette_table t) {
  switch (index) {
    case 0:
      fill_linear(t);
      break;
    case 1:
      for (int i = 0; i < palette_steps; ++i)
        set_step(t, i, i < 64 ? 0 : 1023 * (i - 64), 516 * i, i < 64 ? 1023 * i : 65535);
      break;
    case 2:
      for (int i = 0; i < palette_steps; ++i)
        set_step(t, i, i < 86 ? 0 : 1560 * (i - 86), 516 * i, i < 42 ? 1560 * i : 65535);
      break;
    case 3:
      fill_circle_quarter(t);
      break;
    case 4:
      fill_cosine(t, 2.0f * static_cast<float>(std::numbers::pi / 127.0), false);
      break;
    case 5:
      fill_cosine(t, static_cast<float>(std::numbers::pi / 127.0), true);
      break;
    case 6:
      fill_cos_rectified(t);
      break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      // Indices 7..11 are the zigzags of 2..6 segments.
      build_zigzag_palette(t, index - 5);
      break;
    default:
      break;
  }
}

void build_builtin_palette(int n, palette_table table) {
  if (!valid_map(n)) return;
  fill_builtin_palette(palette_maps[n].palette_index, table);
}

char* palette_directory(char* buffer, char* end) {
  return append_text(settings_dir_path(buffer, end), end, "/palettes");
}

// The path buffer is reused: each entry's "/" and name are written at dir_end over the previous
// one, and an entry whose path would not fit is skipped. "." and ".." fail the regular-file test.
// The count is stored even when the directory cannot be opened, so read_palette_file does not scan
// again. With n = -1 the table is not touched, and the "-palette" index -1 is kept because it is
// below builtin_palette_count.
int scan_palettes(int n, palette_table table) {
  char path[4096];
  char* const end = path + sizeof path;
  char* dir_end = palette_directory(path, end);
  int kept = 0;
  DIR* dir = dir_end != nullptr ? opendir(path) : nullptr;
  if (dir != nullptr) {
    while (kept < palette_file_max) {
      const dirent* e = readdir(dir);
      if (e == nullptr) break;
      if (append_text(append_text(dir_end, end, "/"), end, e->d_name) == nullptr) continue;
      off_t size = 0;
      if (!regular_file(path, &size) || size <= 11) continue;
      palette_files.names[kept++] = e->d_name;
    }
    closedir(dir);
  }
  palette_files.count = kept;
  if (kept > 0) return kept;
  if (n == -1) {
    for (palette_map& p : palette_maps)
      if (p.palette_index >= builtin_palette_count) p.palette_index = 0;
  } else if (valid_map(n)) {
    palette_maps[n].palette_index = 0;
    fill_linear(table);
  }
  return 0;
}

// Lines are read until palette_line_max; a line counts only if, after blanks and commas, it starts
// with a digit or '.'.
int read_palette_path(const char* path, palette_table table) {
  // A FIFO or a device in the file's place is neither waited for nor read.
  std::FILE* f = fopen_regular_file(path, palette_file_size_max);
  if (f == nullptr) {
    std::fprintf(stderr, "error opening palette file %s\n", path);
    return 0;
  }
  std::vector<palette_line> lines;
  lines.reserve(256);
  auto buffer = std::make_unique<char[]>(palette_read_size);
  double lo = 0, hi = 0;
  bool any = false;
  line_reader reader{f, palette_file_size_max};
  text_line got;
  for (int read = 0; read < palette_line_max; ++read) {
    if (!read_text_line(reader, buffer.get(), palette_read_size, got)) break;
    const char* p = skip_blank_and_commas(buffer.get());
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) continue;
    palette_line line{{0, 0, 0}};
    for (int field = 0; field < 3 && *p != '\0'; ++field) {
      char* after = nullptr;
      const double v = std::strtod(p, &after);
      // "inf", "nan" and overflows count as no number.
      if (after == p || !std::isfinite(v)) continue;
      line.v[field] = v;
      // lo and hi span every number of every line and all three components, so all components
      // share one scale.
      if (!any || v < lo) lo = v;
      if (!any || v > hi) hi = v;
      any = true;
      p = skip_blank_and_commas(after);
    }
    lines.push_back(line);
  }
  std::fclose(f);
  const int count = static_cast<int>(lines.size());
  // On failure the table is left as it was.
  if (count < 2) {
    std::fprintf(stderr, "error too few lines in palette file %s\n", path);
    return 0;
  }
  // With values 0..255 the scale is 65535 / 255 = 257, so 255 maps to 65535; when all values are
  // equal, every component becomes 0.
  const double scale = hi > lo ? 65535.0 / (hi - lo) : 0.0;
  auto map_value = [&](double v) { return component(std::nearbyint((v - lo) * scale)); };
  if (count >= palette_steps) {
    float p = -0.0001f;
    const float step = 128.0f / static_cast<float>(count);
    int previous = -1;
    for (int j = 0; j < count; ++j, p += step) {
      const int slot = nearest(p);
      if (slot == previous || slot < 0 || slot > top) continue;
      // A slot the accumulation skipped takes the same line.
      for (int s = previous + 1; s <= slot; ++s)
        for (int c = 0; c < 3; ++c) table[c][s] = map_value(lines[j].v[c]);
      previous = slot;
    }
    // Slots the accumulated p never reached take the last line.
    for (int s = previous + 1; s < palette_steps; ++s)
      for (int c = 0; c < 3; ++c) table[c][s] = map_value(lines[count - 1].v[c]);
    return 1;
  }
  float p = 0.0f;
  const float step = static_cast<float>(count - 1) / 127.0f;
  for (int i = 0; i < palette_steps; ++i, p += step) {
    const int k = nearest(p);
    const int lower = p < static_cast<float>(k) ? k - 1 : k;
    const int upper = lower + 1;
    const double w_lower = upper - p, w_upper = p - lower;
    // Float error can push an index past the ends, so both are clamped into 0..count - 1.
    const palette_line& a = lines[lower < count ? (lower < 0 ? 0 : lower) : count - 1];
    const palette_line& b = lines[upper < count ? upper : count - 1];
    for (int c = 0; c < 3; ++c) table[c][i] = map_value(w_lower * a.v[c] + w_upper * b.v[c]);
  }
  return 1;
}

// Any negative index uses colors.palette_file, and 12 + k uses listed file k. An index past the
// list, or no "-palette" file, falls back to "linear" and index 0. A path that does not fit prints
// a message and keeps the table.
void read_palette_file(int n, palette_table table) {
  if (!valid_map(n)) return;
  palette_map& pm = palette_maps[n];
  const int k = pm.palette_index < 0 ? -1 : pm.palette_index - builtin_palette_count;
  char path[4096];
  char* const end = path + sizeof path;
  const char* chosen = nullptr;
  if (k == -1) {
    chosen = colors.palette_file;
  } else if (k >= 0 && k < 128) {
    if (palette_files.count == -1) scan_palettes(-1, table);
    if (k < palette_files.count) {
      if (append_text(append_text(palette_directory(path, end), end, "/"), end,
                      palette_files.names[k].c_str()) == nullptr) {
        std::fprintf(stderr, "error opening palette file %s\n", palette_files.names[k].c_str());
        return;
      }
      chosen = path;
    }
  }
  if (chosen == nullptr) {
    std::fprintf(stderr, "error palette file empty %d\n", k);
    pm.palette_index = 0;
    fill_linear(table);
    return;
  }
  read_palette_path(chosen, table);
}

void reset_palette_sliders(int n, int widgets) {
  if (!valid_map(n)) return;
  for (int c = 0; c < 3; ++c) {
    color_map_gains[channel_ramp_count + n][c] = 65535.0f;
    color_map_exponents[channel_ramp_count + n][c] = 0.0f;
    // Saved as the top of the slider: 511 x 128.
    set_palette_slider(n, 1, c, 511);
    set_palette_slider(n, 0, c, 0);
  }
  if (widgets && palette_slider_widgets_hook != nullptr) palette_slider_widgets_hook(n);
}

// Step 0 cannot go through the i^p formula. A positive exponent gives 0, zero exponent scales
// step0 by gain / 65535, and an exponent of -1 or less copies the new step 1. In between, step 1
// is copied only if the old step 0 was above 99: 150 gives step 1, 50 gives 0.
int palette_entry_zero(int step0, int new_step1, float gain, float exponent) {
  if (exponent > 0) return 0;
  if (exponent == 0) return component(std::nearbyint(static_cast<float>(step0) * gain / 65535.0f));
  if (exponent <= -1) return new_step1;
  return step0 > 99 ? new_step1 : 0;
}

void apply_palette_gains(int n, palette_table t) {
  if (!valid_map(n)) return;
  const int map = channel_ramp_count + n;
  float gains[3], exps[3];
  bool unity = true;
  for (int c = 0; c < 3; ++c) {
    // The doubled gain enters the unity test, so double_gain alone still changes the table.
    gains[c] = color_map_gains[map][c] * (palette_maps[n].double_gain ? 2.0f : 1.0f);
    exps[c] = color_map_exponents[map][c];
    if (gains[c] != 65535.0f || exps[c] != 0.0f) unity = false;
  }
  if (unity) return;
  for (int c = 0; c < 3; ++c) {
    const float g = gains[c], p = exps[c];
    const float denominator = std::pow(127.0f, p) * 65535.0f;
    const int old0 = t[c][0];
    for (int i = 1; i < palette_steps; ++i)
      t[c][i] = component(static_cast<float>(t[c][i]) * g * std::pow(static_cast<float>(i), p) *
                          (1.0f / denominator));
    // Done last, because it needs the already scaled step 1.
    t[c][0] = static_cast<std::uint16_t>(palette_entry_zero(old0, t[c][1], g, p));
  }
}

// The order is fixed: RGB mapping, vertical flip (steps reversed), horizontal flip (components
// inverted), gains, mirror, then fade. Moving a step changes the result, for example gains applied
// after an inversion act on the inverted values.
void transform_palette(int n, const palette_table source, palette_table result) {
  if (!valid_map(n)) return;
  const palette_map& pm = palette_maps[n];
  const int mapping = pm.rgb_mapping >= 0 && pm.rgb_mapping < rgb_mapping_count ? pm.rgb_mapping : 0;
  for (int i = 0; i < palette_steps; ++i) {
    const int r = source[0][i], g = source[1][i], b = source[2][i];
    // Entries 3..5 are the pairwise averages for the cyan, magenta and yellow mappings.
    const int values[6] = {r, g, b, (g + b) / 2, (r + b) / 2, (r + g) / 2};
    for (int c = 0; c < 3; ++c)
      result[c][i] = static_cast<std::uint16_t>(values[mapping_sources[mapping][c]]);
  }
  if (pm.flip_vertical)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 64; ++i) std::swap(result[c][i], result[c][top - i]);
  if (pm.flip_horizontal)
    for (int c = 0; c < 3; ++c)
      for (std::uint16_t& v : result[c]) v = static_cast<std::uint16_t>(65535 - v);
  apply_palette_gains(n, result);
  if (pm.mirror_symmetry) {
    palette_table before;
    std::memcpy(before, result, sizeof before);
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 64; ++j) result[c][64 + j] = result[c][63 - j] = before[c][2 * j + 1];
  }
  if (pm.fade_to_black) {
    // Steps 1..14 are scaled by (i / 16)^0.3, for example about 0.44 at step 1 and 0.96 at step
    // 14, and step 0 becomes black.
    const float unit = 1.0f / std::pow(16.0f, 0.3f);
    for (int c = 0; c < 3; ++c) {
      for (int i = 1; i < 15; ++i)
        result[c][i] = component(std::nearbyint(static_cast<float>(result[c][i]) *
                                                std::pow(static_cast<float>(i), 0.3f) * unit));
      result[c][0] = 0;
    }
  }
}

void load_palette_map_settings(int n) {
  if (!valid_map(n)) return;
  palette_map& pm = palette_maps[n];
  const palette_map_settings& s = colors.palette_maps[n];
  const int map = channel_ramp_count + n;
  // The "-palette" file is shown as it is unless its sliders are given.
  const bool file = s.palette == -1;
  for (int c = 0; c < 3; ++c) {
    const int gain = s.sliders[1][c], exponent = s.sliders[0][c];
    // Stored gains are in units of 128 and stored exponents in hundredths: a gain of 511 gives
    // 65408 and an exponent of 80 gives 0.8.
    color_map_gains[map][c] = gain != palette_slider_unset_value ? static_cast<float>(gain) * 128.0f
                              : file                             ? 65535.0f
                                                                 : default_gains[n][c];
    color_map_exponents[map][c] = exponent != palette_slider_unset_value
                                      ? static_cast<float>(exponent) / 100.0f
                                  : file ? 0.0f
                                         : default_exponents[n][c];
  }
  const int palette = s.palette;
  // A changed palette clears source_made, so the next palette_map_table computes or reads the
  // source again.
  if (palette != pm.palette_index) pm.source_made = 0;
  pm.palette_index = palette;
  pm.rgb_mapping = s.map >= 0 && s.map < rgb_mapping_count ? s.map : default_mappings[n];
  // A negative ops setting means unset and takes the map's default toggles.
  const int ops = s.ops >= 0 ? s.ops : default_ops[n];
  pm.flip_vertical = (ops & op_flip_vertical) != 0;
  pm.flip_horizontal = (ops & op_flip_horizontal) != 0;
  pm.mirror_symmetry = (ops & op_mirror_symmetry) != 0;
  pm.double_gain = (ops & op_double_gain) != 0;
  pm.fade_to_black = (ops & op_fade_to_black) != 0;
}

void set_live_palette_slider(int n, int k, int c, int value) {
  if (!valid_map(n) || k < 0 || k > 1 || c < 0 || c > 2) return;
  set_palette_slider(n, k, c, value);
  // The live value is taken from what was stored after clamping, so the live and stored values
  // agree.
  const int stored = get_palette_slider(n, k, c);
  if (k == 1)
    color_map_gains[channel_ramp_count + n][c] = static_cast<float>(stored) * 128.0f;
  else
    color_map_exponents[channel_ramp_count + n][c] = static_cast<float>(stored) / 100.0f;
}

int palette_map_ops(int n) {
  if (!valid_map(n)) return 0;
  const palette_map& pm = palette_maps[n];
  return (pm.flip_vertical ? op_flip_vertical : 0) | (pm.flip_horizontal ? op_flip_horizontal : 0) |
         (pm.mirror_symmetry ? op_mirror_symmetry : 0) | (pm.double_gain ? op_double_gain : 0) |
         (pm.fade_to_black ? op_fade_to_black : 0);
}

void store_palette_options(int n) {
  if (!valid_map(n)) return;
  palette_map_settings& s = colors.palette_maps[n];
  const palette_map& pm = palette_maps[n];
  // Written back so that the settings file saves the live choices.
  s.ops = palette_map_ops(n);
  s.map = pm.rgb_mapping;
  s.palette = pm.palette_index;
}

void load_palette_settings() {
  for (int n = 0; n < palette_map_max; ++n) {
    // Clearing source_made makes the next palette_map_table rebuild every map's source.
    palette_maps[n].source_made = 0;
    load_palette_map_settings(n);
  }
}

void palette_map_table(int n, int rebuild, palette_table table) {
  // An invalid map still yields a usable table: "linear".
  if (!valid_map(n)) {
    fill_linear(table);
    return;
  }
  palette_map& pm = palette_maps[n];
  if (rebuild || !pm.source_made) {
    // Only the first build starts from "linear". A failed read then leaves "linear", while a
    // failed rebuild keeps the previous source.
    if (!pm.source_made) fill_linear(pm.source);
    if (pm.palette_index == -1 || pm.palette_index >= builtin_palette_count)
      read_palette_file(n, pm.source);
    else
      build_builtin_palette(n, pm.source);
    pm.source_made = 1;
    // A fall-back to "linear" is kept in the settings, so it is saved so.
    if (pm.palette_index != colors.palette_maps[n].palette)
      colors.palette_maps[n].palette = pm.palette_index;
  }
  // The transform runs on every call, so slider and toggle changes apply without reading the file
  // again.
  transform_palette(n, pm.source, pm.result);
  std::memcpy(table, pm.result, sizeof pm.result);
}
