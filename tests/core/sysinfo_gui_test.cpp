// "-sysinfo" and "-benchmark" of the real program against Xvfb: the
// sections and labels in their order, and a clean exit.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;
using namespace std::chrono_literals;

namespace {

// Adds nothing to gui_test; its tests use the kit's run_kestrova and display().
class sysinfo_gui_test : public gui_test {};

// std::getline keeps a final line that has no newline, and a trailing newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each pattern matches a later line than the one before; returns the first
// pattern not found, or "".
std::string in_order(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  size_t i = 0;
  for (const std::string& p : patterns) {
    // regex_match must cover the whole line, so each pattern spells out the full line, spacing
    // included.
    const std::regex re(p);
    while (i < lines.size() && !std::regex_match(lines[i], re)) ++i;
    if (i == lines.size()) return p;
    // Stepping past the matched line makes the next pattern start below it, so repeated patterns
    // such as separators and blank lines need separate lines in the output.
    ++i;
  }
  return "";
}

TEST_F(sysinfo_gui_test, system_report_has_the_machine_and_video_sections_in_order) {
  auto r = run_kestrova({"-sysinfo"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The report's section separator is a line of 67 dashes.
  const std::string separator(67, '-');
  const std::vector<std::string> expected = {
      separator,
      "motherboard",
      "",
      "processors       = [0-9]+",
      // The model comes from "model name" (or "cpu"), never "cpu cores".
      "cpu              = ([0-9]+ MHz  )?[^0-9].*",
      "architecture     = .+",
      "memory           = [0-9]+ MB",
      "clock ticks      = [0-9]+ Hz",
      "kernel version   = Linux .+",
      "kestrova version = 1\\.06",
      "",
      separator,
      "video screen",
      "",
      "setenv DISPLAY   = " + display(),
      "X version        = [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+",
      "dimensions       = 1280 x 1024",
      "depth            = 24 bpp",
      "color class      = TrueColor",
      "backing store    = (NotUseful|WhenMapped|Always|[0-9]+)",
      "save unders      = [01]",
      "wm borders       = \\(0 0\\)",
      "",
      "root depth       = 24 bpp",
      "root class       = TrueColor",
      "max # of cmaps   = [0-9]+",
      "num depths       = [0-9]+",
      "",
      "\\[0\\]\\.depth        = [0-9]+ bpp",
      "\\[0\\]\\.nvisuals     = [0-9]+",
      "",
      "\\[0\\]\\.visuals\\[0\\]\\.class        = [A-Za-z]+",
      "\\[0\\]\\.visuals\\[0\\]\\.rgb_masks    = \\([0-9a-f]+ [0-9a-f]+ [0-9a-f]+\\)",
      "\\[0\\]\\.visuals\\[0\\]\\.bits_per_rgb = [0-9]+",
      "\\[0\\]\\.visuals\\[0\\]\\.map_entries  = [0-9]+",
      separator,
  };
  const auto lines = lines_of(r.out);
  EXPECT_EQ(in_order(lines, expected), "") << r.out;
  // The report must end on a separator line, not merely contain one in order.
  EXPECT_EQ(lines.back(), separator);
  // Xvfb has no video-mode extension: no vertical sync line.
  EXPECT_EQ(r.out.find("vertical sync"), std::string::npos) << r.out;
}

TEST_F(sysinfo_gui_test, benchmark_prints_every_section_and_exits_zero) {
  // The benchmark runs with two threads and may take up to 100 seconds before the run counts as
  // not exited.
  auto r = run_kestrova({"-benchmark", "-threads", "2"}, 100s);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> expected = {
      "processors       = [0-9]+",
      "kestrova version = 1\\.06",
      "record engine  512 = [0-9]+",
      "record engine 1024 = [0-9]+",
      "record engine 2048 = [0-9]+",
      "record engine 4096 = [0-9]+",
      "memory copy",
      " +2K  [0-9]+\\.[0-9]{2} MB/s",
      "32768K  [0-9]+\\.[0-9]{2} MB/s",
      "memory set",
      "32768K  [0-9]+\\.[0-9]{2} MB/s",
      "cast             = .*MS/s --> .*MS/s, .*MS/s",
      "logf             = .*MS/s --> .*MS/s, .*MS/s",
      "fir              = [0-9.]+ Mmac/s",
      "windowing        = [0-9.]+ MS/s",
      "magnitude        = [0-9.]+ MS/s",
      "real fft",
      "   128 +[0-9]+ fft/s",
      " 65536 +[0-9]+ fft/s",
      "complex fft",
      "    64 +[0-9]+ fft/s",
      " 32768 +[0-9]+ fft/s",
  };
  EXPECT_EQ(in_order(lines_of(r.out), expected), "") << r.out;
  // The engine ran: every job took some cycles.
  EXPECT_EQ(r.out.find("= 1000000000"), std::string::npos) << r.out;
}

}  // namespace
