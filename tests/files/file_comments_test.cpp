#include <gtest/gtest.h>

#include <fcntl.h>

#include <array>
#include <span>
#include <string>

#include "files/audio_file.h"
#include "files/file_comments.h"
#include "support/temp_dir.h"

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

namespace {

using comment_lines = std::array<std::string, file_comment_line_count>;

comment_lines current_lines() {
  comment_lines lines;
  for (int i = 0; i < file_comment_line_count; ++i) lines[i] = file_comment_lines[i];
  return lines;
}

// The comments a text leaves when every character of it is written.
comment_lines written_whole(const std::string& before, const std::string& text) {
  clear_file_comments();
  for (unsigned char c : before) comment_putc(c);
  for (unsigned char c : text) comment_putc(c);
  return current_lines();
}

}  // namespace

// A header text read from a file, however long and wherever the comments
// stand, leaves the lines that writing every character of it leaves (a long
// one is not read whole: the turns of the last line that later characters
// overwrite are skipped), and the reading goes on after it. A text declared
// past the file's end takes what is there.
TEST(file_comments, header_texts_read_from_a_file_show_as_written_whole) {
  testkit::temp_dir dir;
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(33 + (i * 7 + i / 89) % 94);
  ASSERT_TRUE(dir.write("text", bytes));
  const std::string befores[] = {"", "ab", std::string(60, '-'), std::string(250, '=')};
  const long long counts[] = {1, 48, 49, 50, 97, 98, 99, 195, 196, 197, 245, 246, 294, 295, 300, 1000, 12295, 299990};
  for (const bool in_memory : {true, false}) {
    for (const std::string& before : befores) {
      for (const long long count : counts) {
        for (const long long declared : {count, count + 20}) {
          SCOPED_TRACE((in_memory ? "memory, " : "file, ") + std::to_string(before.size()) + " before, " +
                       std::to_string(count) + " there, " + std::to_string(declared) + " declared");
          // The text starts 10 bytes in and ends `count` bytes later, where
          // the source ends.
          audio_file f;
          f.path = "text";
          if (in_memory) {
            f.source.kind = source_kind::memory;
            f.source.bytes = std::span(reinterpret_cast<const unsigned char*>(bytes.data()), 10 + count);
            f.source.position = 10;
            f.file_size = 10 + count;
          } else {
            ASSERT_TRUE(dir.write("cut", bytes.substr(0, 10 + count)));
            f.fd = ::open(dir.file("cut").c_str(), O_RDONLY);
            ASSERT_GE(f.fd, 0);
            ASSERT_EQ(::lseek(f.fd, 10, SEEK_SET), 10);
            f.file_size = 10 + count;
          }
          const comment_lines want = written_whole(before, bytes.substr(10, count));
          clear_file_comments();
          for (unsigned char c : before) comment_putc(c);
          read_comment_bytes(f, declared);
          EXPECT_EQ(current_lines(), want);
          if (declared == count) {
            const long long at = in_memory ? f.source.position : ::lseek(f.fd, 0, SEEK_CUR);
            EXPECT_EQ(at, 10 + count);
          }
        }
      }
    }
  }
}
