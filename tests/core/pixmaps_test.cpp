#include <gtest/gtest.h>

#include "core/pixmaps.h"


#include "core/x_errors.h"

namespace {

TEST(Pixmaps, IconSchemeFromSessionName) {
  struct { const char* name; bool color; int scheme; } cases[] = {
      {"alpha", true, 7},  {"zeta", true, 2},  {"0lab", true, 8},
      {"\xc3\xa9t\xc3\xa9", true, 0},  // first byte above 127
      {"alpha", false, -1},  // a session without coloured icons
      {nullptr, true, -1},   // no session
      {"", true, 0},         // empty name: code 0
  };
  for (auto& c : cases) EXPECT_EQ(icon_scheme_number(c.name, c.color), c.scheme) << (c.name ? c.name : "null");
}

TEST(Pixmaps, SchemeColoursAndDarkShades) {
  icon_scheme d = icon_scheme_colors(-1);
  EXPECT_EQ(d.primary.red, 0x0000);
  EXPECT_EQ(d.primary.green, 0xebad);
  EXPECT_EQ(d.primary.blue, 0xa699);
  EXPECT_EQ(d.secondary.red, 0xaeba);
  EXPECT_EQ(d.secondary.blue, 0xefbe);
  icon_scheme s7 = icon_scheme_colors(7);
  EXPECT_EQ(s7.primary.red, 0x3300);
  EXPECT_EQ(s7.secondary.blue, 0xcc00);
  icon_scheme s9 = icon_scheme_colors(9);
  EXPECT_EQ(s9.secondary.green, 0x3300);
  // Out of range falls back to the default colours.
  EXPECT_EQ(icon_scheme_colors(10).primary.green, 0xebad);
  icon_color dark = dark_shade({0xffff, 0xebad, 0x0001});
  EXPECT_EQ(dark.red, 0x7fff);
  EXPECT_EQ(dark.green, 0x75d6);
  EXPECT_EQ(dark.blue, 0);
}

TEST(Pixmaps, FailedIdsAndHeadlessCalls) {
  for (XID id : {XID(0), XID(BadValue), XID(BadDrawable), XID(BadAlloc)}) EXPECT_TRUE(x_id_failed(id)) << id;
  for (XID id : {XID(1), XID(3), XID(0x200001)}) EXPECT_FALSE(x_id_failed(id)) << id;
  // Without a display nothing is created and nothing crashes.
  EXPECT_EQ(create_pixmap(48, 48), 0u);
  EXPECT_EQ(create_bitmap(48, 48), 0u);
  EXPECT_EQ(make_window_icon(nullptr, 1, nullptr), 0u);
  EXPECT_EQ(load_query_font("5x7", 0), nullptr);
  remove_shared_timeout();  // nothing pending: nothing happens
}

}  // namespace
