// The "-benchmark" report: its line formats, and a small run through the
// real kernels whose sections come out in order and in those formats.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/benchmark.h"
#include "core/sysinfo.h"

namespace {

// The header takes the smallest positive count: 0 at index 3 and -12 at index 7 are skipped, so
// 4321 beats every 5000+i. The rows still print them, and 0 shows as the fourth field of the first
// row.
TEST(benchmark, record_engine_line_takes_the_smallest_positive_count) {
  long long counts[40];
  for (int i = 0; i < 40; ++i) counts[i] = 5000 + i;
  counts[3] = 0;  // a counter that did not move does not count
  counts[7] = -12;
  counts[20] = 4321;
  char out[1024];
  format_record_engine(out, sizeof out, 512, counts, 40);
  std::string text = out;
  EXPECT_EQ(text.rfind("record engine  512 = 4321\n     5000     5001     5002        0", 0), 0u) << text;
  // Five rows of eight, then two newlines.
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 7u) << text;
  // Each of the 40 counts takes a 9-character field, as "     5000" does, so a row of eight is 72
  // characters long.
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(rows[r].size(), 8u * 9u) << rows[r];
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

  long long none[40] = {};
  format_record_engine(out, sizeof out, 4096, none, 40);
  // With no positive count the header falls back to 1000000000. "%4d" pads 4096 to four digits,
  // while 512 gets the leading space seen above.
  EXPECT_EQ(std::string(out).rfind("record engine 4096 = 1000000000\n", 0), 0u) << out;
  // A short buffer is cut, never overrun.
  char small[16];
  // The return is the length actually written into the 16-byte buffer (15 plus the terminator),
  // not the length the full text would need.
  EXPECT_EQ(format_record_engine(small, sizeof small, 512, counts, 40), 15);
  EXPECT_STREQ(small, "record engine  ");
}

// Sizes under 1K print as bytes, right-aligned in five places. From 1K on they print in KiB with a
// K suffix, for example 33554432 / 1024 = 32768K. Rates keep two decimals, so 0.004 rounds to
// 0.00.
TEST(benchmark, line_formats) {
  char out[64];
  struct memory_case {
    long long bytes;
    double rate;
    const char* text;
  } memory[] = {
      {512, 1.5, "  512   1.50 MB/s\n"},
      {1024, 1234.567, "    1K  1234.57 MB/s\n"},
      {2048, 0.0, "    2K  0.00 MB/s\n"},
      {33554432, 14060.164, "32768K  14060.16 MB/s\n"},
  };
  for (const auto& c : memory) {
    format_memory_line(out, sizeof out, c.bytes, c.rate);
    EXPECT_STREQ(out, c.text) << c.bytes;
  }
  format_rate(out, sizeof out, 4075.806, "mac");
  EXPECT_STREQ(out, "4075.81 Mmac/s");
  format_rate(out, sizeof out, 0.004, "S");
  EXPECT_STREQ(out, "0.00 MS/s");
  format_fft_line(out, sizeof out, 65536, 14736);
  EXPECT_STREQ(out, " 65536    14736 fft/s\n");
  format_fft_line(out, sizeof out, 64, 13475988);
  EXPECT_STREQ(out, "    64 13475988 fft/s\n");
}

// 5e8 / 512 = 976562.5 comes out as 976563, and 5e8 / 8388608 ≈ 59.6 as 60. A size of zero or
// below, or a quotient under one, still gives one round.
TEST(benchmark, rounds_follow_the_block_size) {
  EXPECT_EQ(benchmark_rounds(5e8, 512), 976563);
  EXPECT_EQ(benchmark_rounds(5e8, 8388608), 60);
  EXPECT_EQ(benchmark_rounds(5e8, 0), 1);
  EXPECT_EQ(benchmark_rounds(5e8, -4), 1);
  EXPECT_EQ(benchmark_rounds(10, 1 << 20), 1);  // never zero rounds
}

TEST(benchmark, tick_rate_is_measured_again_unless_it_is_100_or_1000) {
  struct tick_case {
    int t, t2, expected;
  } cases[] = {
      {100, 250, 100}, {1000, 101, 1000},  // the usual rates stand
      {1003, 1010, 1003},                  // the first was closer to 1000
      {250, 101, 101},                     // the second is closer to 100
      {997, 1000, 1000},   {0, 100, 100},  {0, 0, 0},
      {390, 400, 400},  // the nearer usual rate comes from the second measure
  };
  // A first measure of exactly 100 or 1000 is kept whatever the second says. The other rows pin
  // down the choice between the two measures.
  for (const auto& c : cases) EXPECT_EQ(choose_tick_rate(c.t, c.t2), c.expected) << c.t << " " << c.t2;
}

// A run with a small repetition base: the real kernels and engine, every
// section in its order and format.
TEST(benchmark, small_run_prints_every_section_in_order) {
  testing::internal::CaptureStdout();
  // The tiny scale keeps the real kernels' repetitions short, so the test checks formats rather
  // than speeds.
  int result = run_benchmark_scaled(1e-5, 0);
  std::string text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, 0);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  size_t i = 0;
  // i is shared and only moves forward, so each section must appear after the one found before it.
  // A match leaves i on the matching line, and the checks that follow index from there.
  auto find = [&](const std::string& prefix) {
    while (i < lines.size() && lines[i].rfind(prefix, 0) != 0) ++i;
    return i < lines.size();
  };
  ASSERT_TRUE(find("processors       = ")) << text;
  ASSERT_TRUE(find("kestrova version = 1.06")) << text;
  const std::regex count_row("( +-?[0-9]+){8}");
  for (int n : {512, 1024, 2048, 4096}) {
    char head[32];
    // "%4d" pads 512 to " 512", which gives the double space that format_record_engine produces.
    std::snprintf(head, sizeof head, "record engine %4d = ", n);
    ASSERT_TRUE(find(head)) << head << "\n" << text;
    EXPECT_TRUE(std::regex_match(lines[i], std::regex("record engine +[0-9]+ = [0-9]+"))) << lines[i];
    for (int r = 1; r <= 5; ++r)
      EXPECT_TRUE(std::regex_match(lines[i + r], count_row)) << lines[i + r];
    // After the header come five rows of eight counts, then the blank line that the trailing
    // "\n\n" leaves.
    EXPECT_EQ(lines[i + 6], "");
  }
  const std::regex memory_line("[ 0-9]{5}K  [0-9]+\\.[0-9]{2} MB/s");
  for (const char* section : {"memory copy", "memory set"}) {
    ASSERT_TRUE(find(section)) << text;
    EXPECT_EQ(lines[i], section);
    int kib = 2;
    // Fifteen doublings from 2K reach 32768K. The number sits in the first five columns, before
    // the K.
    for (int k = 1; k <= 15; ++k, kib *= 2) {
      ASSERT_LT(i + k, lines.size());
      EXPECT_TRUE(std::regex_match(lines[i + k], memory_line)) << lines[i + k];
      EXPECT_EQ(std::stoi(lines[i + k].substr(0, 5)), kib) << lines[i + k];
    }
    EXPECT_EQ(lines[i + 16], "");
  }
  const std::string rate = "[0-9]+\\.[0-9]{2} M";
  struct section {
    const char* label;
    std::string pattern;
  } rates[] = {
      {"cast ", rate + "S/s --> " + rate + "S/s, " + rate + "S/s"},
      {"logf ", rate + "S/s --> " + rate + "S/s, " + rate + "S/s"},
      {"fir ", rate + "mac/s"},
      {"windowing ", rate + "S/s"},
      {"magnitude ", rate + "S/s"},
  };
  for (const auto& s : rates) {
    ASSERT_TRUE(find(s.label)) << s.label << "\n" << text;
    std::string label = std::string(s.label);
    // Labels are padded to 17 columns before "= ", so "fir " becomes "fir" followed by 14 spaces.
    label.resize(17, ' ');
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(label + "= " + s.pattern))) << lines[i];
  }
  const std::regex fft_line(" *[0-9]+ +[0-9]+ fft/s");
  struct fft_section {
    const char* title;
    int first, last;
  } ffts[] = {{"real fft", 128, 65536}, {"complex fft", 64, 32768}};
  for (const auto& f : ffts) {
    ASSERT_TRUE(find(f.title)) << text;
    EXPECT_EQ(lines[i], f.title);
    int k = 1;
    // Each section runs ten sizes by doubling: 128 to 65536 for real, 64 to 32768 for complex. The
    // size fills the six-column field read below.
    for (int size = f.first; size <= f.last; size *= 2, ++k) {
      ASSERT_LT(i + k, lines.size());
      EXPECT_TRUE(std::regex_match(lines[i + k], fft_line)) << lines[i + k];
      EXPECT_EQ(std::stoi(lines[i + k].substr(0, 6)), size) << lines[i + k];
    }
  }
}

}  // namespace
