// The window table against the option table: every row's placement settings
// exist with the right types, the start order is complete, and the settings a
// window's owner keeps are bounded integers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/options.h"
#include "app/window_table.h"

namespace {

// The frame looks windows up in the program's rows, as after start-up.
const bool window_rows_installed = (install_window_rows(), true);

const setting_desc* setting(const std::string& word) { return find_setting_by_word(word); }

TEST(window_table, rows_name_the_placement_settings_of_the_option_table) {
  ASSERT_EQ(window_rows().size(), static_cast<std::size_t>(window_kind_count));
  for (const window_row& row : window_rows()) {
    SCOPED_TRACE(row.word ? row.word : "(none)");
    EXPECT_EQ(&window_row_of(row.kind), &row);
    EXPECT_NE(row.placement, nullptr);
    if (row.saving == window_saving::none) {
      EXPECT_EQ(row.word, nullptr);
      continue;
    }
    ASSERT_NE(row.word, nullptr);
    if (row.kind == window_measurement) continue;  // one word per measurement kind
    const std::string word = row.word;
    const bool shown = row.saving == window_saving::shown_position ||
                       row.saving == window_saving::shown_position_size;
    const bool desktop = shown || row.saving == window_saving::position_size;
    const setting_desc* geometry = setting(word + ".geometry");
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->type, setting_type::string);
    EXPECT_EQ(geometry->saving, saved_file);
    const setting_desc* show = setting(word);
    if (shown) {
      ASSERT_NE(show, nullptr);
      EXPECT_EQ(show->type, setting_type::boolean);
      EXPECT_EQ(show->saving, saved_file);
    }
    const setting_desc* d = setting(word + ".desktop");
    EXPECT_EQ(d != nullptr, desktop);
    if (d != nullptr) {
      EXPECT_EQ(d->type, setting_type::integer);
      EXPECT_EQ(d->int_default, -1);
      EXPECT_EQ(d->saving, saved_restart);
    }
    // A window built on the frame has everything the frame needs.
    if (row.build != nullptr) {
      EXPECT_NE(row.title, nullptr);
      EXPECT_NE(row.icon, nullptr);
      EXPECT_EQ(row.own_opener, nullptr);
    }
  }
}

TEST(window_table, windows_opened_at_start_have_one_place_each) {
  std::set<int> ranks;
  for (const window_row& row : window_rows()) {
    if (row.restore_rank == not_restored) continue;
    EXPECT_TRUE(ranks.insert(row.restore_rank).second) << row.word;
    EXPECT_NE(row.word, nullptr);
  }
  // average, colour aperture, colour picker, ... tone generator, measurements.
  ASSERT_EQ(ranks.size(), 19u);
  EXPECT_EQ(*ranks.begin(), 0);
  EXPECT_EQ(*ranks.rbegin(), 18);
  EXPECT_EQ(window_row_of(window_average).restore_rank, 0);
  EXPECT_EQ(window_row_of(window_windowing).restore_rank, 14);
  EXPECT_EQ(window_row_of(window_measurement).restore_rank, 18);
}

TEST(window_table, settings_kept_by_owners_are_bounded_integers) {
  ASSERT_FALSE(window_settings().empty());
  for (const window_setting& w : window_settings()) {
    SCOPED_TRACE(w.word);
    const setting_desc* d = setting(w.word);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, setting_type::integer);
    EXPECT_GT(d->lowest, INT_MIN);
    EXPECT_LT(d->highest, INT_MAX);
    const std::string owner = window_row_of(w.owner).word;
    EXPECT_EQ(std::string(w.word).rfind(owner + ".", 0), 0u);
    // The owner refuses what the range refuses, and keeps its value.
    const int before = w.get();
    EXPECT_FALSE(w.set(d->highest + 1));
    EXPECT_FALSE(w.set(d->lowest - 1));
    EXPECT_EQ(w.get(), before);
    EXPECT_TRUE(w.set(d->lowest));
    EXPECT_EQ(w.get(), d->lowest);
    EXPECT_TRUE(w.set(before));
  }
}

TEST(window_table, shell_geometries_the_toolkit_can_realize) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"640x480+10-20", true}, {"+5+6", true},      {"1x1", true},        {"32767x32767", true},
      {"0x0+0+0", false},      {"x+", false},       {"0x100", false},     {"100x0", false},
      {"70000x300", false},    {"300x32768", false}, {"", false},         {"abc", false},
      {"640x480junk", false},
      // Places as a window's ".geometry" takes them: within X's coordinates.
      {"-0-0", true},          {"+32767-32768", true}, {"1x1+99999+99999", false}, {"+70000+0", false},
      {"+0-32769", false},     {"+4294967297+1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_shell_geometry(c.text), c.valid) << c.text;
  EXPECT_FALSE(valid_shell_geometry(nullptr));
}

// A window's ".geometry" text with every number whole: what X would wrap
// (4294967297 to 1, a place of 99999 to -31073) is seen, and refused.
TEST(window_table, window_geometries_read_whole) {
  const struct {
    const char* text;
    bool sized, placed;       // fits with its size, fits by its place alone
    long long width, height;  // when given, as read
    long long x, y;
    const char* size;  // the size as written
  } cases[] = {
      {"640x480+10-20", true, true, 640, 480, 10, -20, "640x480"},
      {"=640x480", true, true, 640, 480, 0, 0, "640x480"},
      {"+5+6", true, true, 0, 0, 5, 6, ""},
      {"32767x32767+32767-32768", true, true, 32767, 32767, 32767, -32768, "32767x32767"},
      {"4294967297x1", false, true, 4294967297LL, 1, 0, 0, "4294967297x1"},
      {"1x4294967296+0+0", false, true, 1, 4294967296LL, 0, 0, "1x4294967296"},
      {"99999999999999999999x1", false, true, 1LL << 40, 1, 0, 0, "99999999999999999999x1"},
      {"32768x1", false, true, 32768, 1, 0, 0, "32768x1"},
      {"0x0", false, true, 0, 0, 0, 0, "0x0"},
      {"+99999+99999", false, false, 0, 0, 99999, 99999, ""},
      {"-99999-99999", false, false, 0, 0, -99999, -99999, ""},
      {"100x100+32768+0", false, false, 100, 100, 32768, 0, "100x100"},
      {"100x100+0-32769", false, false, 100, 100, 0, -32769, "100x100"},
      {"+4294967297+1", false, false, 0, 0, 4294967297LL, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const window_geometry_text g = read_window_geometry(c.text);
    EXPECT_TRUE(g.parsed);
    EXPECT_EQ(window_geometry_fits(g, true), c.sized);
    EXPECT_EQ(window_geometry_fits(g, false), c.placed);
    if (g.has_width) { EXPECT_EQ(g.width, c.width); }
    if (g.has_height) { EXPECT_EQ(g.height, c.height); }
    if (g.has_x) { EXPECT_EQ(g.x, c.x); }
    if (g.has_y) { EXPECT_EQ(g.y, c.y); }
    EXPECT_EQ(std::string(g.size_text, static_cast<size_t>(g.size_length)), c.size);
  }
  for (const char* junk : {"", "abc", "x", "+", "640x480junk", "100x", "+5+6+7"}) {
    EXPECT_FALSE(read_window_geometry(junk).parsed) << junk;
    EXPECT_FALSE(window_geometry_fits(read_window_geometry(junk), false)) << junk;
  }
  EXPECT_FALSE(read_window_geometry(nullptr).parsed);
}

}  // namespace
