// The file info rows from the record: trimmed rates, empty rows for counts
// and rates the header did not give, no duration at a rate of 0, the blank
// form.
#include <gtest/gtest.h>

#include <string>

#include "engine/current_file.h"
#include "files/file_info.h"

namespace {

TEST(file_info_rows, rates_counts_and_the_blank_form) {
  static char rows[file_info_row_count][file_info_text_size];
  set_current_file_path("/data/sets/tone.aiff");
  struct row {
    int channels;
    double rate;
    long long frames;
    const char* channels_text;
    const char* rate_text;
    bool duration;
  } cases[] = {
      {2, 44100.0, 100, "2", "44100", true},
      {1, 22050.5, 100, "1", "22050.5", true},
      {1, 44100.5, -1, "1", "44100.5", false},
      {0, -1.0, 100, "", "", false},
      {3, 0.0, 100, "3", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    file_info.blank = 0;
    file_info.channels = c.channels;
    file_info.rate = c.rate;
    file_info.frames = c.frames;
    file_info_texts(rows);
    EXPECT_STREQ(rows[0], "/data/sets/");
    EXPECT_STREQ(rows[1], "tone.aiff");
    EXPECT_STREQ(rows[4], c.channels_text);
    EXPECT_STREQ(rows[5], c.rate_text);
    EXPECT_EQ(std::string(rows[6]).find("(100 samples)") != std::string::npos, c.duration) << rows[6];
  }
  file_info.blank = 1;
  file_info_texts(rows);
  EXPECT_STREQ(rows[1], "no file is currently loaded");
  for (int i = 0; i < file_info_row_count; ++i)
    if (i != 1) {
      EXPECT_STREQ(rows[i], "") << i;
    }
  set_current_file_path(nullptr);
}

}  // namespace
