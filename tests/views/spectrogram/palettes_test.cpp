// Built-in palettes, palette files, the directory scan and the transform,
// without an X server.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/palettes.h"
#include "support/temp_dir.h"

namespace {

struct rgb {
  int r, g, b;
  bool operator==(const rgb&) const = default;
};

rgb step(const palette_table t, int i) { return {t[0][i], t[1][i], t[2][i]}; }

std::ostream& operator<<(std::ostream& o, const rgb& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The colour-cube edge a step lies on: which components are full, which
// are zero, and which one moves.
std::string edge(const rgb& c) {
  auto kind = [](int v) { return v == 65535 ? 'F' : v == 0 ? '0' : 'x'; };
  return {kind(c.r), kind(c.g), kind(c.b)};
}

class palettes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.ok());
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.path().c_str(), 1);
    reset_display_settings();
    palette_files = palette_file_list{};
    load_palette_settings();
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    reset_display_settings();
    palette_files = palette_file_list{};
    load_palette_settings();
  }
  std::string dir() const { return home_.path() + "/.kestrova/palettes"; }
  std::string write_palette(const std::string& name, const std::string& text) {
    EXPECT_TRUE(home_.write(".kestrova/palettes/" + name, text));
    return dir() + "/" + name;
  }
  // Reads text as a palette file into t; returns what it printed.
  std::string read_text(const std::string& text, palette_table t, int* done = nullptr) {
    const std::string path = write_palette("p.txt", text);
    testing::internal::CaptureStderr();
    const int r = read_palette_path(path.c_str(), t);
    if (done != nullptr) *done = r;
    return testing::internal::GetCapturedStderr();
  }

  testkit::temp_home home_;
  std::string old_home_;
};

TEST_F(palettes, zigzags_walk_the_cube_edges_in_equal_segments) {
  struct zig_case {
    int index;
    std::vector<std::pair<std::string, int>> runs;  // edge, steps
  };
  // F full, 0 zero, x moving; the tail after the segments is red or white.
  // Each segment runs from one corner to the next: its first or last step
  // is the corner itself. "zigzag 4": 32 steps each of blue to cyan, cyan
  // to green, green to yellow and yellow to red, nothing left over.
  const zig_case cases[] = {
      {9, {{"0xF", 31}, {"0FF", 2}, {"0Fx", 31}, {"xF0", 31}, {"FF0", 2}, {"Fx0", 31}}},
      {8, {{"0FF", 1}, {"0Fx", 41}, {"xF0", 41}, {"FF0", 2}, {"Fx0", 41}, {"F00", 2}}},
      {11, {{"F0F", 1}, {"x0F", 20}, {"0xF", 20}, {"0FF", 2}, {"0Fx", 20}, {"xF0", 20},
            {"FF0", 2}, {"Fx0", 20}, {"F00", 1}, {"Fxx", 20}, {"FFF", 2}}},
  };
  for (const auto& c : cases) {
    palette_table t{};
    fill_builtin_palette(c.index, t);
    int i = 0;
    for (const auto& [name, n] : c.runs)
      for (int k = 0; k < n; ++k, ++i) EXPECT_EQ(edge(step(t, i)), name) << c.index << " step " << i;
    EXPECT_EQ(i, 128) << c.index;
  }

  // Steps left over after the segments.
  struct tail_case {
    int index, red_steps, white_steps;
  };
  for (const tail_case& c : {tail_case{8, 2, 0}, tail_case{10, 3, 0}, tail_case{11, 0, 2},
                             tail_case{9, 0, 0}, tail_case{7, 0, 0}}) {
    palette_table t{};
    fill_builtin_palette(c.index, t);
    const int m = 128 / (c.index - 5);
    const int tail = 128 - m * (c.index - 5);
    EXPECT_EQ(tail, c.red_steps + c.white_steps) << c.index;
    for (int i = 128 - tail; i < 128; ++i)
      EXPECT_EQ(step(t, i), c.white_steps ? (rgb{65535, 65535, 65535}) : (rgb{65535, 0, 0}))
          << c.index << " step " << i;
    if (tail > 0) {
      EXPECT_NE(edge(step(t, 127 - tail)), c.white_steps ? "FFF" : "F00") << c.index;
    }
  }
}

TEST_F(palettes, builtin_rules) {
  palette_table t{};
  fill_builtin_palette(0, t);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(step(t, i), (rgb{516 * i, 516 * i, 516 * i}));
  fill_builtin_palette(1, t);
  for (int i = 1; i < 128; ++i) {
    if (i > 64) {
      EXPECT_EQ(t[0][i] - t[0][i - 1], 1023) << i;
    }
    if (i < 64) {
      EXPECT_EQ(t[2][i] - t[2][i - 1], 1023) << i;
    }
  }
  EXPECT_EQ(t[2][64], 65535);
  EXPECT_EQ(t[0][63], 0);
  fill_builtin_palette(2, t);
  EXPECT_EQ(t[0][127], 1560 * 41);
  EXPECT_EQ(t[2][41], 1560 * 41);
  EXPECT_EQ(t[2][42], 65535);
  fill_builtin_palette(5, t);  // cos half
  EXPECT_EQ(t[0][127], 0);
  EXPECT_EQ(t[2][0], 0);
  EXPECT_EQ(t[0][0], 65535);
  fill_builtin_palette(4, t);  // cos full
  EXPECT_EQ(t[2][0], 0);
  EXPECT_EQ(t[2][127], 0);
  fill_builtin_palette(3, t);  // circle quarter
  EXPECT_EQ(t[0][127], 65535);
  EXPECT_EQ(t[1][0], 0);
  EXPECT_EQ(t[2][127], 0);
  fill_builtin_palette(6, t);  // cos rectified
  EXPECT_EQ(step(t, 0), (rgb{0, 0, 65535}));
  EXPECT_EQ(t[2][64], 0);
  EXPECT_EQ(t[0][127], 65535);

  // No rule wraps around the 16-bit range: neighbouring steps never jump by
  // more than a quarter of it (a wrap jumps by nearly all of it), except the
  // zigzags' segment corners and the rectified cosine's switch at 64.
  for (int index = 0; index < builtin_palette_count; ++index) {
    fill_builtin_palette(index, t);
    for (int c = 0; c < 3; ++c)
      for (int i = 1; i < 128; ++i) {
        if (index >= 6) continue;
        EXPECT_LT(std::abs(t[c][i] - t[c][i - 1]), 16384)
            << palette_names[index] << " c" << c << " step " << i;
      }
  }
  // An index out of range leaves the table.
  palette_table before{};
  before[0][5] = 1234;
  fill_builtin_palette(12, before);
  fill_builtin_palette(-1, before);
  EXPECT_EQ(before[0][5], 1234);
}

TEST_F(palettes, files_resample_to_128_steps) {
  palette_table t{};
  std::string text;
  for (int j = 0; j < 128; ++j) text += std::to_string(j) + " " + std::to_string(127 - j) + " 0\n";
  EXPECT_EQ(read_text(text, t), "");
  for (int j = 0; j < 128; ++j) {
    EXPECT_EQ(t[0][j], static_cast<int>(std::nearbyint(j * 65535.0 / 127))) << j;
    EXPECT_EQ(t[1][j], static_cast<int>(std::nearbyint((127 - j) * 65535.0 / 127))) << j;
  }

  // 256 lines keep the even lines.
  text.clear();
  for (int j = 0; j < 256; ++j) text += std::to_string(j) + ",0,0\n";
  EXPECT_EQ(read_text(text, t), "");
  for (int s = 0; s < 128; ++s)
    EXPECT_EQ(t[0][s], static_cast<int>(std::nearbyint(2 * s * 65535.0 / 255))) << s;

  // Two lines interpolate linearly; 0 0 0 / 255 255 255 is a grey ramp.
  EXPECT_EQ(read_text("0 0 0\n255 255 255\n", t), "");
  for (int i = 0; i < 128; ++i) {
    const int v = static_cast<int>(std::nearbyint(i * 65535.0 / 127));
    EXPECT_NEAR(t[0][i], v, 1) << i;
    EXPECT_EQ(t[0][i], t[1][i]);
    EXPECT_EQ(t[1][i], t[2][i]);
  }
  EXPECT_EQ(step(t, 0), (rgb{0, 0, 0}));
  EXPECT_EQ(step(t, 127), (rgb{65535, 65535, 65535}));
  EXPECT_EQ(t[0][63] >> 8, 0x7e);

  // Which lines count: blanks and a comma before the numbers do; a number
  // sign, a minus or a plus do not.
  EXPECT_EQ(read_text(" \t,, 0 0 0\n# 9 9 9\n-5 5 5\n+5 5 5\n 10 10 10\n", t), "");
  EXPECT_EQ(step(t, 0), (rgb{0, 0, 0}));
  EXPECT_EQ(step(t, 127), (rgb{65535, 65535, 65535}));

  // All-equal numbers give black.
  EXPECT_EQ(read_text("7 7 7\n7 7 7\n7 7 7\n", t), "");
  for (int i = 0; i < 128; ++i) EXPECT_EQ(step(t, i), (rgb{0, 0, 0}));

  // Numbers that are not finite count as no number.
  EXPECT_EQ(read_text("0 nan inf\n100 1e400 -inf\n", t), "");
  EXPECT_EQ(step(t, 127), (rgb{65535, 0, 0}));
  EXPECT_EQ(step(t, 0), (rgb{0, 0, 0}));
}

TEST_F(palettes, bad_files_keep_the_previous_source) {
  palette_table t{};
  fill_builtin_palette(9, t);
  palette_table before;
  std::memcpy(before, t, sizeof before);
  struct bad_case {
    std::string text;
    const char* message;
  };
  const bad_case cases[] = {
      {"", "error too few lines in palette file "},
      {"12 12 12\n", "error too few lines in palette file "},
      {"# comment\n-1 2 3\nabc\n", "error too few lines in palette file "},
      {std::string("\x01\xff\x80\0\x7f\n", 6), "error too few lines in palette file "},
  };
  for (const auto& c : cases) {
    int done = -1;
    const std::string err = read_text(c.text, t, &done);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(std::memcmp(before, t, sizeof before), 0) << c.text;
  }
  // Not a regular file, or missing: the opening message, nothing blocks.
  const std::string fifo = home_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, home_.path(), home_.path() + "/missing", std::string("/dev/zero")}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_palette_path(path.c_str(), t), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error opening palette file " + path + "\n");
    EXPECT_EQ(std::memcmp(before, t, sizeof before), 0) << path;
  }
  // Long lines (read in parts) and more than 3000 lines: read, no crash.
  std::string big(200000, '7');
  big += "\n0 0 0\n";
  int done = 0;
  EXPECT_EQ(read_text(big, t, &done), "");
  EXPECT_EQ(done, 1);
  std::string many;
  for (int j = 0; j < 5000; ++j) many += std::to_string(j < 3000 ? j : 1000000) + " 0 0\n";
  EXPECT_EQ(read_text(many, t, &done), "");
  EXPECT_EQ(done, 1);
  // Only the first 3000 lines count: the large numbers after them are not
  // the maximum.
  EXPECT_GT(t[0][127], 60000);
}

TEST_F(palettes, scan_lists_regular_files_over_11_bytes) {
  palette_table t{};
  for (int i = 0; i < 200; ++i) write_palette("f" + std::to_string(i), "0 0 0\n255 255 255\n");
  write_palette("short", "0 0\n1 1\n");  // 8 bytes
  ASSERT_EQ(mkdir((dir() + "/subdir").c_str(), 0700), 0);
  std::vector<std::string> order;
  DIR* d = opendir(dir().c_str());
  ASSERT_NE(d, nullptr);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == 'f') order.push_back(name);
  }
  closedir(d);
  EXPECT_EQ(scan_palettes(-1, t), 116);
  EXPECT_EQ(palette_files.count, 116);
  for (int i = 0; i < 116; ++i) EXPECT_EQ(palette_files.names[i], order[i]) << i;

  // A file palette reads its listed file.
  palette_maps[1].palette_index = 12 + 3;
  read_palette_file(1, t);
  EXPECT_EQ(step(t, 127), (rgb{65535, 65535, 65535}));
  // One beyond the list: "empty" and back to linear.
  palette_maps[1].palette_index = 12 + 116;
  testing::internal::CaptureStderr();
  read_palette_file(1, t);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error palette file empty 116\n");
  EXPECT_EQ(palette_maps[1].palette_index, 0);
  EXPECT_EQ(t[0][10], 5160);
}

TEST_F(palettes, no_directory_turns_file_palettes_back_to_linear) {
  palette_table t{};
  palette_maps[0].palette_index = 14;
  palette_maps[1].palette_index = 3;
  palette_maps[2].palette_index = 20;
  EXPECT_EQ(scan_palettes(-1, t), 0);
  EXPECT_EQ(palette_maps[0].palette_index, 0);
  EXPECT_EQ(palette_maps[1].palette_index, 3);
  EXPECT_EQ(palette_maps[2].palette_index, 0);
  palette_maps[2].palette_index = 20;
  fill_builtin_palette(9, t);
  EXPECT_EQ(scan_palettes(2, t), 0);
  EXPECT_EQ(palette_maps[2].palette_index, 0);
  EXPECT_EQ(t[0][3], 516 * 3);

  // The "-palette" entry without a file: "empty -1" and linear.
  palette_maps[0].palette_index = -1;
  testing::internal::CaptureStderr();
  read_palette_file(0, t);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error palette file empty -1\n");
  EXPECT_EQ(palette_maps[0].palette_index, 0);
}

TEST_F(palettes, transform_mappings) {
  palette_table src{};
  for (int i = 0; i < 128; ++i) {
    src[0][i] = static_cast<std::uint16_t>(1000 + i);
    src[1][i] = static_cast<std::uint16_t>(20000 + i);
    src[2][i] = static_cast<std::uint16_t>(40000 + 2 * i);
  }
  palette_maps[0] = palette_map{};
  for (int c = 0; c < 3; ++c) {
    color_map_gains[channel_ramp_count][c] = 65535;
    color_map_exponents[channel_ramp_count][c] = 0;
  }
  const int i = 9;
  const int R = src[0][i], G = src[1][i], B = src[2][i];
  const int Cy = (G + B) / 2, Ma = (R + B) / 2, Ye = (R + G) / 2;
  const rgb expected[rgb_mapping_count] = {
      {R, G, B},    {R, B, G},    {G, R, B},    {B, R, G},    {B, G, R},
      {G, B, R},    {Cy, Ma, Ye}, {Cy, Ye, Ma}, {Ma, Cy, Ye}, {Ye, Cy, Ma},
      {Ye, Ma, Cy}, {Ma, Ye, Cy}, {R, R, R},    {G, G, G},    {B, B, B}};
  for (int m = 0; m < rgb_mapping_count; ++m) {
    palette_maps[0].rgb_mapping = m;
    palette_table out{};
    transform_palette(0, src, out);
    EXPECT_EQ(step(out, i), expected[m]) << rgb_mapping_names[m];
  }
  // "GBR" sends R to green.
  palette_maps[0].rgb_mapping = 3;
  palette_table out{};
  transform_palette(0, src, out);
  EXPECT_EQ(out[1][i], R);

  // Flips.
  palette_maps[0] = palette_map{};
  palette_maps[0].flip_vertical = 1;
  palette_maps[0].flip_horizontal = 1;
  transform_palette(0, src, out);
  EXPECT_EQ(out[0][0], 65535 - src[0][127]);
  EXPECT_EQ(out[2][127], 65535 - src[2][0]);

  // Mirror: 0 and 127 take step 127's colour, 63 and 64 step 1's.
  palette_maps[0] = palette_map{};
  palette_maps[0].mirror_symmetry = 1;
  transform_palette(0, src, out);
  EXPECT_EQ(step(out, 0), step(src, 127));
  EXPECT_EQ(step(out, 127), step(src, 127));
  EXPECT_EQ(step(out, 63), step(src, 1));
  EXPECT_EQ(step(out, 64), step(src, 1));

  // Fade: step 0 black, 15 on untouched, 8 at (8/16)^0.3.
  palette_maps[0] = palette_map{};
  palette_maps[0].fade_to_black = 1;
  transform_palette(0, src, out);
  EXPECT_EQ(step(out, 0), (rgb{0, 0, 0}));
  EXPECT_EQ(step(out, 15), step(src, 15));
  EXPECT_NEAR(out[1][8], src[1][8] * std::pow(0.5, 0.3), 1.0);
}

TEST_F(palettes, gains_and_step_zero) {
  palette_maps[0] = palette_map{};
  palette_table src{};
  for (int i = 0; i < 128; ++i) src[0][i] = src[1][i] = src[2][i] = 30000;
  struct gain_case {
    float gain, exponent;
    int step0_old;  // all steps hold this
    int expected0;  // -1: the new step 1
  };
  const gain_case cases[] = {
      {65535, 0.5f, 30000, 0},       // exponent above 0: black
      {32768, 0.0f, 30000, 15000},   // exponent 0: scaled
      {65535, -1.5f, 30000, -1},     // at or below -1: the new step 1
      {65535, -1.0f, 30000, -1},
      {65535, -0.5f, 30000, -1},     // between: step 1 when above 99
      {65535, -0.5f, 50, 0},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 128; ++i) src[0][i] = static_cast<std::uint16_t>(c.step0_old);
    for (int k = 0; k < 3; ++k) {
      color_map_gains[channel_ramp_count][k] = c.gain;
      color_map_exponents[channel_ramp_count][k] = c.exponent;
    }
    palette_table out{};
    transform_palette(0, src, out);
    const int want = c.expected0 == -1 ? out[0][1] : c.expected0;
    EXPECT_EQ(out[0][0], want) << c.gain << " " << c.exponent << " " << c.step0_old;
    // Step 127 with any exponent: v x g / 65535.
    EXPECT_NEAR(out[0][127], std::min(65535.0, c.step0_old * c.gain / 65535.0), 1.0);
  }
  EXPECT_EQ(palette_entry_zero(40000, 7, 65535, 0), 40000);
  EXPECT_EQ(palette_entry_zero(65535, 7, 131070, 0), 65535);
  // Unity gains change nothing, also with double gain off.
  for (int k = 0; k < 3; ++k) {
    color_map_gains[channel_ramp_count][k] = 65535;
    color_map_exponents[channel_ramp_count][k] = 0;
  }
  load_palette_settings();
}

TEST_F(palettes, picker_settings_are_clamped_or_ignored) {
  set_palette_slider(0, 1, 0, 600);
  set_palette_slider(0, 0, 0, -300);
  set_palette_options(1, 31, 15, 200);
  load_palette_settings();
  EXPECT_EQ(color_map_gains[channel_ramp_count][0], 65408.0f);
  EXPECT_EQ(color_map_exponents[channel_ramp_count][0], -2.0f);
  EXPECT_EQ(palette_maps[1].rgb_mapping, 0);
  EXPECT_EQ(palette_maps[1].palette_index, 0);
  EXPECT_TRUE(palette_maps[1].flip_vertical && palette_maps[1].flip_horizontal &&
              palette_maps[1].mirror_symmetry && palette_maps[1].double_gain &&
              palette_maps[1].fade_to_black);
  // Written back as read (clamped).
  EXPECT_EQ(get_palette_slider(0, 1, 0), 511);
  EXPECT_EQ(get_palette_slider(0, 0, 0), -200);
  int ops = 0, map = 0, palette = 0;
  get_palette_options(1, &ops, &map, &palette);
  EXPECT_EQ(ops, 31);
  EXPECT_EQ(map, -1);
  EXPECT_EQ(palette, 0);
  // Defaults of the three maps.
  reset_display_settings();
  load_palette_settings();
  EXPECT_EQ(palette_maps[0].palette_index, 9);
  EXPECT_EQ(palette_maps[2].rgb_mapping, 5);
  EXPECT_TRUE(palette_maps[2].double_gain);
  EXPECT_EQ(color_map_gains[channel_ramp_count + 1][1], 43520.0f);
  EXPECT_EQ(color_map_exponents[channel_ramp_count + 2][1], 0.96f);
  // The "-palette" file: full gains, and the single role shows map 9.
  set_palette_slider(0, 1, 1, 100);
  set_palette_file_option(0, "/nowhere");
  load_palette_settings();
  EXPECT_EQ(palette_maps[0].palette_index, -1);
  EXPECT_EQ(color_map_gains[channel_ramp_count][1], 65535.0f);
  EXPECT_EQ(get_default_color(0), 9);
  // A slider moved in the picker is stored clamped and live.
  set_live_palette_slider(2, 1, 2, 9999);
  EXPECT_EQ(color_map_gains[channel_ramp_count + 2][2], 65408.0f);
  set_live_palette_slider(2, 0, 2, 250);
  EXPECT_EQ(color_map_exponents[channel_ramp_count + 2][2], 2.5f);
}

TEST_F(palettes, palette_map_table_reads_the_source_only_when_asked) {
  const std::string path = write_palette("grey.txt", "0 0 0\n255 255 255\n");
  static std::string kept;
  kept = path;
  set_palette_file_option(0, kept.c_str());
  load_palette_settings();
  palette_table t{};
  palette_map_table(0, 1, t);
  EXPECT_EQ(step(t, 127), (rgb{65535, 65535, 65535}));
  // The file goes away: without a rebuild the source stays.
  ASSERT_EQ(unlink(path.c_str()), 0);
  palette_map_table(0, 0, t);
  EXPECT_EQ(step(t, 127), (rgb{65535, 65535, 65535}));
  testing::internal::CaptureStderr();
  palette_map_table(0, 1, t);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error opening palette file " + path + "\n");
  EXPECT_EQ(step(t, 127), (rgb{65535, 65535, 65535}));
}

}  // namespace
