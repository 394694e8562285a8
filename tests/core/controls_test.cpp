/*
 * Checks the text duration_label gives for every entry of duration_table and for edge values, and
 * which insertions number_insert_ok lets into a number field.
 */
#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/durations.h"


#include <climits>
#include <string>
#include <vector>

namespace {

TEST(Controls, DurationTableLabelsInSecondsMode) {
  const std::vector<std::string> expected = {
      "off",       "25 ms",     "50 ms",      "100 ms",     "250 ms",     "500 ms",
      "1 second",  "2 seconds", "5 seconds",  "10 seconds", "15 seconds", "30 seconds",
      "1 minute",  "2 minutes", "5 minutes",  "10 minutes", "15 minutes", "30 minutes",
      "1 hour",    "2 hours",   "5 hours",    "10 hours",   "15 hours",   "24 hours"};
  ASSERT_EQ(std::size(duration_table), expected.size());
  char out[32];
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(duration_label(duration_table[i], 1, out), expected[i]) << duration_table[i];
}

TEST(Controls, DurationLabelEdgeCases) {
  // The second field picks seconds (1) or milliseconds (0). Larger units show only their whole
  // count: 7199 seconds is 1 hour 59 minutes 59 seconds yet reads 1 hour. In milliseconds 0 reads
  // half cycle and a negative n reads n cycles. INT_MAX seconds gives 2147483647 / 3600 = 596523
  // hours, and INT_MIN reads ? in either mode.
  struct { int value, seconds; const char* text; } cases[] = {
      {90, 1, "1 minute"},        // whole minutes only
      {119, 1, "1 minute"},
      {3599, 1, "59 minutes"},
      {7199, 1, "1 hour"},
      {59, 1, "59 seconds"},
      {250, 0, "250 ms"},
      {999, 0, "999 ms"},
      {1000, 0, "1 second"},
      {90000, 0, "1 minute"},
      {0, 0, "half cycle"},
      {-1, 0, "1 cycle"},
      {-4, 0, "4 cycles"},
      {INT_MAX, 1, "596523 hours"},
      {INT_MIN, 1, "?"},
      {INT_MIN, 0, "?"},
  };
  char out[32];
  for (auto& c : cases) EXPECT_STREQ(duration_label(c.value, c.seconds, out), c.text) << c.value;
}

TEST(Controls, NumberFieldAcceptsDigitsAndOnePoint) {
  struct { const char* current; const char* inserted; bool ok; } cases[] = {
      {"", "12.5", true},   {"12", ".5", true},  {"12.5", ".", false}, {"1", "1.2.3", false},
      {"", "a", false},     {"12", "3x", false}, {"", "-1", false},    {"12.", "75", true},
      {"", " ", false},     {"", "", true},
  };
  // The third argument is the inserted text's length. The current and inserted text together may
  // hold only digits and at most one point, with no sign or space, and an empty insertion is
  // accepted.
  for (auto& c : cases)
    EXPECT_EQ(number_insert_ok(c.current, c.inserted, static_cast<int>(std::string(c.inserted).size())), c.ok)
        << c.current << " + " << c.inserted;
}

}  // namespace
