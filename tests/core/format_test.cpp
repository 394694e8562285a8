/*
 * Tests the text writers used for numbers and strings. Each writer fills a caller's buffer and, as
 * text_of checks, returns a pointer to the NUL it wrote, so calls can chain from it. Integer, hex,
 * fixed-point, scientific and significant-digit writers take a forced sign, zero fill, width and
 * decimal count; the cases pin down rounding, clamping, padding and the fallback for huge and
 * non-finite values. Later tests cover trimming, parsing, bounded copying, concatenators and
 * case-insensitive matching.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Every writer must return the NUL it wrote; check that with each result.
std::string text_of(const char* buffer, const char* end) {
  // The first check proves the NUL sits at the returned pointer, and the second that no earlier
  // NUL cuts the text, so end - buffer is its length.
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(static_cast<size_t>(end - buffer), std::strlen(buffer));
  return buffer;
}

struct IntCase {
  int value, forced, zero, width;
  const char* expected;
};

TEST(Format, IntegersAndPadding) {
  // Width pads on the left, with spaces before the sign or zeros after it, and never truncates:
  // 12345 at width 3 stays whole. A forced sign puts + on zero and positives, and INT_MIN
  // zero-filled to width 12 gains one zero after its sign.
  const IntCase cases[] = {
      {0, 0, 0, 0, "0"},          {0, 1, 0, 0, "+0"},          {7, 1, 0, 0, "+7"},
      {-5, 0, 1, 4, "-005"},      {-5, 0, 0, 4, "  -5"},       {5, 1, 1, 4, "+005"},
      {42, 0, 1, 5, "00042"},     {12345, 0, 1, 3, "12345"},   {-1, 1, 0, 0, "-1"},
      {INT_MAX, 0, 0, 0, "2147483647"}, {INT_MIN, 0, 0, 0, "-2147483648"},
      {INT_MIN, 1, 1, 12, "-02147483648"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    char* end = padded_int_to_str(c.value, c.forced, c.zero, c.width, buffer);
    EXPECT_EQ(text_of(buffer, end), c.expected) << c.value << " w" << c.width;
  }
  char buffer[64];
  EXPECT_EQ(text_of(buffer, int_to_str(0, 1, buffer)), "+0");
  EXPECT_EQ(text_of(buffer, uint_to_str(4294967295u, buffer)), "4294967295");
  EXPECT_EQ(text_of(buffer, hex_to_str(0xDEADBEEFu, buffer)), "deadbeef");
  EXPECT_EQ(text_of(buffer, hex_to_str(0, buffer)), "0");
  EXPECT_EQ(text_of(buffer, padded_hex_to_str(0xabu, 1, 4, buffer)), "00ab");
  EXPECT_EQ(text_of(buffer, padded_hex_to_str(0xabu, 0, 4, buffer)), "  ab");
  EXPECT_EQ(text_of(buffer, padded_uint_to_str(9u, 1, 3, buffer)), "009");
  EXPECT_EQ(text_of(buffer, padded_uint_to_str(9u, 0, 3, buffer)), "  9");
}

struct FixedCase {
  double value;
  int forced, zero, width, decimals;
  const char* expected;
};

// Shared by the float and double writers: values chosen to be exact or far
// from a rounding boundary in both precisions.
const FixedCase fixed_cases[] = {
    {2.9996, 0, 0, 0, 3, "3.000"},   {-2.9996, 0, 0, 0, 3, "-3.000"},
    {-2.5, 0, 0, 0, 1, "-2.5"},      {-0.4, 0, 0, 0, 0, "-0"},
    {-0.0001, 0, 0, 0, 3, "-0.000"}, {0.0, 1, 0, 0, 2, "+0.00"},
    {2.5, 0, 0, 0, 0, "2"},          {3.5, 0, 0, 0, 0, "4"},   // ties to even
    {-2.5, 0, 0, 0, 0, "-2"},        {1.25, 1, 0, 8, 2, "   +1.25"},
    {-1.25, 0, 1, 8, 2, "-0001.25"}, {1.25, 1, 1, 8, 2, "+0001.25"},
    {0.26, 0, 0, 0, 1, "0.3"},       {123.0, 0, 0, 0, 0, "123"},
    {7.0, 0, 0, 0, 12, "7.000000000"},  // decimals beyond 9 mean 9
    {7.0, 0, 0, 0, -1, "7.000000000"},  {99.96, 0, 0, 0, 1, "100.0"},
    {-99.96, 0, 0, 0, 1, "-100.0"},  {0.5, 0, 0, 6, 3, " 0.500"},
};

// Rounding goes to nearest, and a carry can add a digit, as 99.96 at one decimal becomes 100.0.
// The sign follows the value, so -0.4 at no decimals gives -0. Zero fill goes after the sign:
// -1.25 at width 8 gives -0001.25.
TEST(Format, FixedPointDouble) {
  for (const auto& c : fixed_cases) {
    char buffer[64];
    char* end = double_to_fixed_str(c.value, c.forced, c.zero, c.width, c.decimals, buffer);
    EXPECT_EQ(text_of(buffer, end), c.expected) << c.value << " d" << c.decimals;
  }
}

TEST(Format, FixedPointFloat) {
  for (const auto& c : fixed_cases) {
    char buffer[64];
    char* end = float_to_fixed_str(static_cast<float>(c.value), c.forced, c.zero, c.width,
                                   c.decimals, buffer);
    EXPECT_EQ(text_of(buffer, end), c.expected) << c.value << " d" << c.decimals;
  }
}

TEST(Format, FixedPointShortForms) {
  char buffer[64];
  EXPECT_EQ(text_of(buffer, double_to_str(44100.0, 6, buffer)), "44100.000000");
  EXPECT_EQ(text_of(buffer, double_to_str(-12.5, 9, buffer)), "-12.500000000");
  EXPECT_EQ(text_of(buffer, float_to_str(48000.0f, 6, buffer)), "48000.000000");
  EXPECT_EQ(text_of(buffer, float_to_str(-0.25f, 2, buffer)), "-0.25");
}

TEST(Format, FixedPointOutsideTheIntegerRange) {
  // Non-finite and huge values get a readable, bounded text instead of an
  // undefined conversion.
  char buffer[64];
  EXPECT_EQ(text_of(buffer, double_to_str(std::nan(""), 3, buffer)), "nan");
  EXPECT_EQ(text_of(buffer, double_to_fixed_str(-INFINITY, 0, 1, 6, 2, buffer)), "  -inf");
  EXPECT_EQ(text_of(buffer, float_to_fixed_str(INFINITY, 1, 0, 0, 2, buffer)), "+inf");
  // Past the fixed range the writer switches to scientific with the same decimal count, so 1.5e20
  // at 2 decimals gives 1.50e+20, while 1e17 is still written fixed.
  EXPECT_EQ(text_of(buffer, double_to_str(1.5e20, 2, buffer)), "1.50e+20");
  EXPECT_EQ(text_of(buffer, double_to_str(-std::numeric_limits<double>::max(), 9, buffer)),
            "-1.79769313e+308");
  // This 28-character text must stay under number_text_max, the buffer size a caller needs.
  char* end = double_to_fixed_str(1e17, 0, 0, 0, 9, buffer);
  EXPECT_EQ(text_of(buffer, end), "100000000000000000.000000000");
  EXPECT_LT(end - buffer, number_text_max);
}

struct SciCase {
  double value;
  int forced, width, decimals;
  const char* expected;
};

TEST(Format, Scientific) {
  // The mantissa rounds to the decimal count and a carry moves the exponent, as 9.9996 at 3 gives
  // 1.000e+01. Exponents have at least two digits and take three when needed, and width pads with
  // spaces on the left.
  const SciCase cases[] = {
      {0.0, 0, 0, 3, "0.000e+00"},       {123456.0, 0, 0, 2, "1.23e+05"},
      {9.9996, 0, 0, 3, "1.000e+01"},    {-9.9996, 0, 0, 3, "-1.000e+01"},
      {0.00123, 0, 0, 2, "1.23e-03"},    {1.0, 1, 0, 1, "+1.0e+00"},
      {5e-12, 0, 0, 0, "5e-12"},         {1.0, 0, 6, 1, "   1.0e+00"},
      {-2.5, 0, 7, 2, "  -2.50e+00"},    {1000.0, 0, 0, 9, "1.00000000e+03"},
      {1e100, 0, 0, 1, "1.0e+100"},      {4.9406564584124654e-324, 0, 0, 1, "4.9e-324"},
      {0.1, 0, 0, 2, "1.00e-01"},        {1e22, 0, 0, 0, "1e+22"},
      {1.0, 0, 0, 12, "1.00000000e+00"}, {-1.0, 1, 0, -3, "-1.00000000e+00"},  // 0..8, else 8
  };
  for (const auto& c : cases) {
    char buffer[64];
    char* end = double_to_sci_str(c.value, c.forced, c.width, c.decimals, buffer);
    EXPECT_EQ(text_of(buffer, end), c.expected) << c.value;
  }
}

TEST(Format, SignificantDigits) {
  struct {
    float value;
    int digits, forced, trim;
    const char* expected;
  } cases[] = {
      {0.0123f, 3, 0, 0, "0.01"},  {123.456f, 4, 0, 0, "123.5"}, {123.456f, 2, 0, 0, "123"},
      {1.5f, 3, 1, 0, "+1.50"},    {1.5f, 3, 0, 1, "1.5"},       {2.0f, 4, 0, 1, "2"},
      {0.0f, 3, 0, 0, "0.00"},     {-0.5f, 2, 0, 0, "-0.5"},     {100.0f, 3, 0, 1, "100"},
  };
  // digits counts every digit written, the integer part included, and the integer part is never
  // cut: 0.0123 at 3 gives 0.01, and 123.456 at 2 gives 123. Trim drops trailing zeros and a bare
  // point, so 2.0 at 4 gives 2.
  for (const auto& c : cases) {
    char buffer[64];
    float_to_sig_str(buffer, c.value, c.digits, c.forced, c.trim);
    EXPECT_STREQ(buffer, c.expected) << c.value << " " << c.digits;
  }
}

TEST(Format, TrimTrailingZeros) {
  struct {
    const char* text;
    int require, remove;
    const char* expected;
    int result;
  } cases[] = {
      {"1.500", 1, 1, "1.5", 0}, {"2.000", 1, 1, "2", 1},  {"2.000", 1, 0, "2.", 1},
      {"100", 1, 1, "100", 0},   {"100", 0, 1, "1", 0},    {"0.0", 0, 0, "0.", 1},
  };
  // With require set, text without a point keeps its zeros; remove also drops a point left bare.
  // The result is 1 when the removed zeros reached the point, as for 2.000 and 0.0, and 0
  // otherwise.
  for (const auto& c : cases) {
    char buffer[32];
    char* end = string_copy(buffer, c.text);
    EXPECT_EQ(trim_trailing_zeros(buffer, end, c.require, c.remove), c.result) << c.text;
    EXPECT_STREQ(buffer, c.expected) << c.text;
  }
}

TEST(Format, StringToInt) {
  struct {
    const char* text;
    int expected;
  } cases[] = {
      {"+0042x", 42},          {"-", 0},
      {"", 0},                 {"-17", -17},
      {"12345678901", 1234567890}, {"2147483647", 2147483647},
      {"-2147483648", INT_MIN}, {"4294967295", -1},  // ten digits wrap in 32 bits
      {" 5", 0},               {"9x9", 9},
  };
  // Parsing takes an optional sign, then at most ten digits up to the first non-digit. A leading
  // space or a lone sign gives 0, and 12345678901 stops at 1234567890.
  for (const auto& c : cases) EXPECT_EQ(string_to_int(c.text), c.expected) << c.text;
}

TEST(Format, StringWriters) {
  char buffer[32];
  std::memset(buffer, 'Z', sizeof buffer);
  // The count includes the NUL: 1 writes only the terminator and leaves buffer[1] alone, 4 copies
  // three characters, and 0 writes nothing and returns the buffer.
  EXPECT_EQ(text_of(buffer, string_copy_n(buffer, "abcdef", 1)), "");
  EXPECT_EQ(buffer[1], 'Z');
  EXPECT_EQ(text_of(buffer, string_copy_n(buffer, "abcdef", 4)), "abc");
  EXPECT_EQ(text_of(buffer, string_copy_n(buffer, "ab", 10)), "ab");
  EXPECT_EQ(string_copy_n(buffer, "ab", 0), buffer);
  string_copy(buffer, "head");
  EXPECT_EQ(text_of(buffer, string_append(buffer, "/tail")), "head/tail");
  EXPECT_EQ(string_length("head/tail"), 9);
  EXPECT_EQ(string_length(""), 0);
  EXPECT_EQ(text_of(buffer, spaces_to_underscores("a b  c", buffer)), "a_b__c");
}

TEST(Format, BoundedWritersNeverPassTheEnd) {
  // Outside text chained into a small buffer stops at its end.
  char storage[16];
  std::memset(storage, 'Z', sizeof storage);
  // end is one past the last usable byte, and each bounded writer keeps the final byte for the
  // NUL. Trace: path= takes 5 bytes, /a/v the next 4 with the NUL at storage + 9, and later
  // appends add nothing.
  char* end = storage + 10;
  char* p = string_copy_bounded(storage, "path=", end);
  EXPECT_EQ(p, storage + 5);
  p = string_copy_bounded(p, "/a/very/long/path", end);
  EXPECT_EQ(p, storage + 9);
  EXPECT_STREQ(storage, "path=/a/v");
  p = string_copy_bounded(p, "more", end);
  EXPECT_EQ(p, storage + 9);
  EXPECT_EQ(text_of(storage, string_append_bounded(storage, "xyz", end)), "path=/a/v");
  EXPECT_EQ(storage[10], 'Z');
  string_copy(storage, "ab");
  EXPECT_EQ(text_of(storage, string_append_bounded(storage, "cdefghijk", end)), "abcdefghi");
  // A destination without a terminator inside the buffer gets one at the end.
  std::memset(storage, 'x', 10);
  EXPECT_EQ(string_append_bounded(storage, "y", end), storage + 9);
  EXPECT_EQ(storage[9], '\0');
  EXPECT_EQ(string_copy_bounded(end, "q", end), end);
}

TEST(Format, Concatenators) {
  char buffer[128];
  // Each concatenator writes prefix, number and suffix; padded forms take the single writers'
  // sign, fill and width arguments, so -1.5 zero-filled to width 6 becomes -001.5.
  EXPECT_EQ(text_of(buffer, cat_int("n=", -3, "!", buffer)), "n=-3!");
  EXPECT_EQ(text_of(buffer, cat_uint("", 7u, " Hz", buffer)), "7 Hz");
  EXPECT_EQ(text_of(buffer, cat_hex("0x", 255u, "", buffer)), "0xff");
  EXPECT_EQ(text_of(buffer, cat_int2("", 512, "x", 300, "", buffer)), "512x300");
  EXPECT_EQ(text_of(buffer, cat_int3("(", 1, ",", 2, ",", 3, ")", buffer)), "(1,2,3)");
  EXPECT_EQ(text_of(buffer, cat_int4("", 1, ".", 20, ".", 11, ".", 0, "", buffer)), "1.20.11.0");
  EXPECT_EQ(text_of(buffer, cat_int_padded("[", 5, 1, 1, 4, "]", buffer)), "[+005]");
  EXPECT_EQ(text_of(buffer, cat_hex_padded("#", 0xabcu, 1, 6, ";", buffer)), "#000abc;");
  EXPECT_EQ(text_of(buffer, cat_float("", 1.5f, 2, " s", buffer)), "1.50 s");
  EXPECT_EQ(text_of(buffer, cat_double("rate ", 44100.0, 6, "", buffer)), "rate 44100.000000");
  EXPECT_EQ(text_of(buffer, cat_float_fixed("<", -1.5f, 0, 1, 6, 1, ">", buffer)), "<-001.5>");
  EXPECT_EQ(text_of(buffer, cat_double_fixed("", 2.0, 1, 0, 6, 2, "dB", buffer)), " +2.00dB");
}

TEST(Format, Matching) {
  const char* rest = nullptr;
  // Matching ignores case and needs the whole pattern at the start of the text. rest then points
  // just past it, and it is left unchanged on a miss; an empty pattern matches everything.
  EXPECT_EQ(string_prefix_match("GeOmEtry 512", "geometry", &rest), 1);
  EXPECT_STREQ(rest, " 512");
  rest = nullptr;
  EXPECT_EQ(string_prefix_match("geo", "geometry", &rest), 0);
  EXPECT_EQ(rest, nullptr);
  EXPECT_EQ(string_prefix_match("anything", "", &rest), 1);
  EXPECT_STREQ(rest, "anything");
  struct {
    const char* text;
    const char* part;
    int expected;
  } cases[] = {
      {"abc", "", 1}, {"", "", 0}, {"", "a", 0}, {"hello", "ll", 1}, {"hello", "lo!", 0},
  };
  // An empty part is found in any non-empty text but not in an empty one.
  for (const auto& c : cases)
    EXPECT_EQ(string_contains(c.text, c.part), c.expected) << c.text << "/" << c.part;
}

}  // namespace
