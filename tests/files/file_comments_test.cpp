#include <gtest/gtest.h>

#include <string>

#include "files/file_comments.h"

TEST(file_comments, lines_fill_wrap_and_overwrite_the_last) {
  clear_file_comments();
  comment_add_line(std::string(120, 'a').c_str());
  EXPECT_EQ(std::string(file_comment_lines[0]), std::string(49, 'a'));
  EXPECT_EQ(std::string(file_comment_lines[1]), std::string(49, 'a'));
  EXPECT_EQ(std::string(file_comment_lines[2]), std::string(22, 'a'));
  EXPECT_STREQ(file_comment_lines[3], "");

  // Beyond five lines the fifth is written again from its start.
  clear_file_comments();
  for (int i = 0; i < 6; ++i) comment_add_line(("line " + std::to_string(i) + " of the header text").c_str());
  EXPECT_STREQ(file_comment_lines[3], "line 3 of the header text");
  EXPECT_STREQ(file_comment_lines[4], "line 5 of the header text");

  // Short texts share a line; control bytes and bytes above 126 show as ".".
  clear_file_comments();
  for (const char* t : {"ab", "c\td\n\x7f\xff"}) {
    for (const char* p = t; *p; ++p) comment_putc(static_cast<unsigned char>(*p));
    comment_newline(static_cast<int>(std::string(t).size()));
  }
  EXPECT_STREQ(file_comment_lines[0], "ab  c.d...  ");
}

TEST(file_comments, sample_ranges) {
  struct row {
    double lo, hi;
    const char* text;
  } rows[] = {
      {-32768, 32767, "sample range  -32768 ... 32767"},
      {-0.5, 0.25, "sample range  -0.500000 ... 0.250000"},
      {0, 0, "sample range  0 ... 0"},
      {-2147483647.0, 2147483647.0, "sample range  -2147483647 ... 2147483647"},
  };
  for (const auto& r : rows) {
    clear_file_comments();
    comment_sample_range(r.lo, r.hi);
    EXPECT_STREQ(file_comment_lines[0], r.text);
  }
  clear_file_comments();
  comment_sample_range_int(-8388608, 8388607);
  EXPECT_STREQ(file_comment_lines[0], "sample range  -8388608 ... 8388607");
}
