// Readout tag placement and text bounds.
#include <gtest/gtest.h>

#include <string>

#include "views/common/readout_tags.h"

namespace {

TEST(readout_tags, a_28_character_tag_is_179_pixels_and_moves_left_near_the_right_edge) {
  EXPECT_EQ(readout_tag_width(28), 179);
  int x = 0, y = 0;
  readout_tag_position(0, 1, 100, 50, 28, 0, 1000, 0, 400, &x, &y);
  EXPECT_EQ(x, 104);
  EXPECT_EQ(y, 62);
  readout_tag_position(0, 1, 900, 50, 28, 0, 1000, 0, 400, &x, &y);
  EXPECT_EQ(x, 1000 - 179);  // moved left to fit
  readout_tag_position(1, 0, 100, 50, 28, 0, 1000, 0, 400, &x, &y);
  EXPECT_EQ(x, 0);           // left of the point, held at the left limit
  EXPECT_EQ(y, 46);
  readout_tag_position(1, 0, 500, 5, 3, 0, 1000, 10, 400, &x, &y);
  EXPECT_EQ(x, 500 - 18 - 15);
  EXPECT_EQ(y, 23);          // not above min y + 13
  readout_tag_position(0, 1, 500, 395, 3, 0, 1000, 10, 400, &x, &y);
  EXPECT_EQ(y, 400);
}

TEST(readout_tags, texts_are_bounded_by_the_tag) {
  readout_tag tag;
  init_readout_tag(tag, 0, nullptr);
  EXPECT_EQ(tag.x, -1);
  const std::string long_text(100, '7');
  set_readout_tag_text(tag, long_text.c_str());
  EXPECT_EQ(tag.length, readout_tag_chars);
  EXPECT_EQ(std::string(tag.text), long_text.substr(0, readout_tag_chars));
  set_readout_tag_text(tag, nullptr);
  EXPECT_EQ(tag.length, 0);
}

}  // namespace
