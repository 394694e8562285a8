// The Sun .snd reader's annotation: read as long as the header says, within
// the file, into the comment lines; a header that claims more than the file
// holds, up to the largest length it can name, takes what is there and reads
// no further: the file is refused as empty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/file_comments.h"
#include "files/file_fixtures.h"
#include "support/error_log.h"
#include "support/temp_dir.h"

using namespace fixtures;

namespace {

// 16-bit big-endian mono samples at 8000 Hz after a header of header_length
// bytes (the annotation and, when the header claims more, nothing).
std::string snd_header(long long header_length, long long data_length) {
  return ".snd" + be32(header_length) + be32(data_length) + be32(3) + be32(8000) + be32(1);
}

std::string text_of(size_t length, char first) {
  std::string t;
  for (size_t i = 0; i < length; ++i) t += static_cast<char>(first + i % 26);
  return t;
}

TEST(snd_reader, annotation_past_the_end_of_the_file_takes_what_is_there) {
  testkit::temp_dir dir;
  const std::string note = text_of(300, 'A');
  struct row {
    const char* name;
    long long header_length;
  } rows[] = {{"past_end.snd", 24 + 300 + 5000}, {"largest.snd", 0x7fffffff}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(testkit::write_binary(dir.file(r.name), snd_header(r.header_length, 1600) + note));
    testkit::error_log log;
    decoded d = decode_file(dir.file(r.name));
    // Nothing lies after the header: the file is refused as empty.
    EXPECT_EQ(d.opened, -1);
    EXPECT_EQ(d.file.fd, -1);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], "empty, no data in " + dir.file(r.name));
    EXPECT_EQ(std::string(file_comment_lines[0]), note.substr(0, 49));
    EXPECT_EQ(std::string(file_comment_lines[4]), note.substr(294));
  }
}

// A gigabyte of annotation (a sparse file: a text at its start and end, a
// hole between) with 800 samples after it: the samples load, the first
// lines show the start and the last line the end of the text.
TEST(snd_reader, a_gigabyte_annotation_loads_the_samples_after_it) {
  testkit::temp_dir dir;
  const long long note_length = 1000000000;
  const std::string start = text_of(196, 'a'), end = text_of(60, 'A');
  const std::vector<int16_t> tone = tone16(1, 800);
  std::string samples;
  for (int16_t v : tone) samples += {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)};
  const std::string path = dir.file("long_note.snd");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string head = snd_header(24 + note_length, static_cast<long long>(samples.size())) + start;
  const std::string tail = end + samples;
  EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), 24 + note_length - 60), static_cast<ssize_t>(tail.size()));
  ::close(fd);
  decoded d = decode_file(path);
  ASSERT_EQ(d.opened, 1);
  ASSERT_EQ(d.frames, 800);
  for (int i = 0; i < 800; ++i) ASSERT_EQ(d.channels[0][i], tone[i]) << i;
  for (int row = 0; row < 4; ++row) EXPECT_EQ(std::string(file_comment_lines[row]), start.substr(49 * row, 49));
  // (1000000000 - 196) % 49 = 13: the text's last 13 characters.
  EXPECT_EQ(std::string(file_comment_lines[4]), end.substr(60 - 13));
}

}  // namespace
