/*
 * Formats integers, hexadecimal numbers, fixed-point and scientific values, and copies strings
 * into caller buffers without allocating; every writer returns the end of its text, so calls chain
 * into one buffer. Number writers put a sign with write_sign, digits with write_u64 or
 * write_u64_fixed, and then pad_field shifts the finished text right to the field width. Fixed
 * point is one template for float and double that hands magnitudes of 1e18 and above to
 * double_to_sci_str. The scientific writer finds the decimal exponent using a lazily built table
 * of powers of ten. The cat_* helpers chain a prefix, a number and a suffix.
 */
#include "core/format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The C library's strlen, stpcpy and memcpy already scan and move a word (or
// a vector) at a time; they are no formatted output and never allocate.

constexpr std::uint64_t power_of_ten[10] = {1ull,      10ull,      100ull,      1000ull,
                                            10000ull,  100000ull,  1000000ull,  10000000ull,
                                            100000000ull, 1000000000ull};

// Integer parts from this magnitude on would not fit the 64-bit digit writer;
// such values are written in scientific form instead.
constexpr double fixed_limit = 1e18;

// Digits are collected lowest first and then reversed into buffer; 24 bytes exceed the 20 digits
// of the largest uint64.
char* write_u64(std::uint64_t value, char* buffer) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *buffer++ = digits[--n];
  *buffer = '\0';
  return buffer;
}

// Writes exactly `count` digits of value, with leading zeros.
char* write_u64_fixed(std::uint64_t value, int count, char* buffer) {
  // Writes from the last position backwards. Value 42 with count 4 gives "0042"; digits beyond
  // count are dropped.
  for (int k = count - 1; k >= 0; --k) {
    buffer[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  buffer[count] = '\0';
  return buffer + count;
}

// Moves the text [start, end) right to fill `width`; zeros go after a sign.
char* pad_field(char* start, char* end, int width, int zero_pad) {
  // The buffer needs room for width + 1 bytes; text already at least width long is left as it is.
  const long length = end - start;
  if (length >= width) return end;
  const long gap = width - length;
  // The move includes the NUL, so the shifted text stays terminated.
  std::memmove(start + gap, start, static_cast<std::size_t>(length) + 1);
  if (zero_pad) {
    // After the move the sign sits at start[gap]. It goes to the front with zeros after it: "-42"
    // at width 6 becomes "-00042", and without zero_pad "   -42".
    const char first = start[gap];
    if (first == '-' || first == '+') {
      start[0] = first;
      std::memset(start + 1, '0', static_cast<std::size_t>(gap));
    } else {
      std::memset(start, '0', static_cast<std::size_t>(gap));
    }
  } else {
    std::memset(start, ' ', static_cast<std::size_t>(gap));
  }
  return start + gap + length;
}

char* write_sign(bool negative, int forced_sign, char* p) {
  if (negative)
    *p++ = '-';
  else if (forced_sign)
    *p++ = '+';
  *p = '\0';
  return p;
}

char* write_non_finite(double value, int forced_sign, int width, char* buffer) {
  char* p = buffer;
  // NaN is written without a sign and infinity with one; neither is zero-padded.
  if (std::isnan(value)) {
    p = string_copy(p, "nan");
  } else {
    p = write_sign(value < 0, forced_sign, p);
    p = string_copy(p, "inf");
  }
  return pad_field(buffer, p, width, 0);
}

// One algorithm for float and double: T is the precision it runs in.
template <typename T>
char* fixed_to_str(T value, int forced_sign, int zero_pad, int width, int decimals,
                   char* buffer) {
  if (decimals < 0 || decimals > 9) decimals = 9;
  if (!std::isfinite(value)) return write_non_finite(value, forced_sign, width, buffer);
  // The mantissa is written with width 1 and the whole text is then padded to width with spaces.
  if (std::fabs(static_cast<double>(value)) >= fixed_limit) {
    char* end = double_to_sci_str(static_cast<double>(value), forced_sign, 1,
                                  decimals > 8 ? 8 : decimals, buffer);
    return pad_field(buffer, end, width, 0);
  }
  const bool negative = value < 0;
  char* p = write_sign(negative, forced_sign, buffer);
  if (decimals == 0) {
    // Ties go to even in the default rounding mode: 2.5 gives "2" and 3.5 gives "4".
    const T rounded = std::rint(value);  // ties to even
    p = write_u64(static_cast<std::uint64_t>(std::fabs(rounded)), p);
    return pad_field(buffer, p, width, zero_pad);
  }
  const T scale = static_cast<T>(power_of_ten[decimals]);
  T whole = std::trunc(value);
  // fraction keeps the sign of value. For 1.996 with 2 decimals, the whole part is 1 and the
  // fraction rint(99.6) = 100 reaches scale. The whole part becomes 2, the fraction about 0, and
  // the text "2.00"; -1.996 likewise gives "-2.00".
  T fraction = std::rint((value - whole) * scale);
  if (!negative && fraction >= scale) {
    whole += 1;
    fraction = std::rint((value - whole) * scale);
  } else if (negative && fraction <= -scale) {
    whole -= 1;
    fraction = std::rint((value - whole) * scale);
  }
  // The carry leaves a fraction of about zero; in float precision with many
  // decimals it can come out a few units off either way.
  T magnitude = std::fabs(fraction);
  if (magnitude >= scale) magnitude = scale - 1;
  // A fraction whose sign is opposite to value's, left by the carry, is shown as zero.
  if ((fraction < 0) != negative && fraction != 0) magnitude = 0;
  // The sign is already written, so only the magnitude of the whole part follows.
  p = write_u64(static_cast<std::uint64_t>(std::fabs(whole)), p);
  *p++ = '.';
  p = write_u64_fixed(static_cast<std::uint64_t>(magnitude), decimals, p);
  return pad_field(buffer, p, width, zero_pad);
}

// Powers of ten over the whole double range (denormals included), built once.
constexpr int ten_lowest = -340, ten_highest = 340;

long double ten_to(int exponent) {
  // The 681 entries are computed on the first call; out-of-range exponents fall back to pow each
  // time.
  static const auto table = [] {
    struct powers {
      long double value[ten_highest - ten_lowest + 1];
    } t{};
    for (int e = ten_lowest; e <= ten_highest; ++e)
      t.value[e - ten_lowest] = std::pow(10.0L, static_cast<long double>(e));
    return t;
  }();
  if (exponent < ten_lowest || exponent > ten_highest)
    return std::pow(10.0L, static_cast<long double>(exponent));
  return table.value[exponent - ten_lowest];
}

// Only ASCII letters are folded, independent of the locale.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

int string_length(const char* text) { return static_cast<int>(std::strlen(text)); }

char* string_copy(char* destination, const char* text) {
  return stpcpy(destination, text);  // one pass, and it returns the end
}

char* string_copy_n(char* destination, const char* text, int size) {
  if (size < 1) return destination;
  // strnlen reads at most size - 1 bytes, so text need not end inside that range. With size 4,
  // "hello" gives "hel".
  const std::size_t length = strnlen(text, static_cast<std::size_t>(size - 1));
  std::memcpy(destination, text, length);
  destination[length] = '\0';
  return destination + length;
}

char* string_append(char* destination, const char* text) {
  return string_copy(destination + std::strlen(destination), text);
}

char* string_copy_bounded(char* destination, const char* text, char* end) {
  if (destination >= end) return destination;  // no room even for a terminator
  return string_copy_n(destination, text, static_cast<int>(end - destination));
}

char* string_append_bounded(char* destination, const char* text, char* end) {
  if (destination >= end) return destination;
  // The search is limited to the buffer. If it holds no NUL, its last byte becomes one and nothing
  // is appended.
  const std::size_t used = strnlen(destination, static_cast<std::size_t>(end - destination));
  if (destination + used >= end) {  // no terminator inside the buffer: make one
    end[-1] = '\0';
    return end - 1;
  }
  return string_copy_bounded(destination + used, text, end);
}

int string_to_int(const char* text) {
  bool negative = false;
  // No leading space is skipped, and text with no digits gives 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint32_t value = 0;  // unsigned so that ten-digit texts wrap without UB
  // At most ten digits are read, and reading stops at the first non-digit. "4294967295" wraps to
  // -1 and "-12" gives 0u - 12, which is -12.
  for (int n = 0; n < 10 && *text >= '0' && *text <= '9'; ++n, ++text)
    value = value * 10u + static_cast<std::uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

char* int_to_str(int value, int forced_sign, char* buffer) {
  // Negate in unsigned arithmetic so that the most negative int prints whole.
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  return write_u64(magnitude, write_sign(value < 0, forced_sign, buffer));
}

char* uint_to_str(unsigned value, char* buffer) { return write_u64(value, buffer); }

// Lowercase digits, no "0x"; a 32-bit value needs at most 8.
char* hex_to_str(unsigned value, char* buffer) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15u];
    value >>= 4;
  } while (value != 0);
  while (n > 0) *buffer++ = digits[--n];
  *buffer = '\0';
  return buffer;
}

char* padded_int_to_str(int value, int forced_sign, int zero_pad, int width, char* buffer) {
  return pad_field(buffer, int_to_str(value, forced_sign, buffer), width, zero_pad);
}

char* padded_uint_to_str(unsigned value, int zero_pad, int width, char* buffer) {
  return pad_field(buffer, uint_to_str(value, buffer), width, zero_pad);
}

char* padded_hex_to_str(unsigned value, int zero_pad, int width, char* buffer) {
  return pad_field(buffer, hex_to_str(value, buffer), width, zero_pad);
}

char* float_to_fixed_str(float value, int forced_sign, int zero_pad, int width, int decimals,
                         char* buffer) {
  return fixed_to_str<float>(value, forced_sign, zero_pad, width, decimals, buffer);
}

char* double_to_fixed_str(double value, int forced_sign, int zero_pad, int width, int decimals,
                          char* buffer) {
  return fixed_to_str<double>(value, forced_sign, zero_pad, width, decimals, buffer);
}

char* float_to_str(float value, int decimals, char* buffer) {
  // Width 1 here, and 0 in double_to_str, never pads, since every number text has at least one
  // character.
  return fixed_to_str<float>(value, 0, 0, 1, decimals, buffer);
}

char* double_to_str(double value, int decimals, char* buffer) {
  return fixed_to_str<double>(value, 0, 0, 0, decimals, buffer);
}

char* double_to_sci_str(double value, int forced_sign, int width, int decimals, char* buffer) {
  if (decimals < 0 || decimals > 8) decimals = 8;
  if (!std::isfinite(value)) return write_non_finite(value, forced_sign, width, buffer);
  char* p = write_sign(value < 0, forced_sign, buffer);
  // Scaling is done in long double for precision beyond a double's.
  const long double m = std::fabs(static_cast<long double>(value));
  // n is the exponent with 10^n <= m < 10^(n+1); the estimate is corrected
  // by steps because log10 may land one off near a power of ten.  Doubles
  // need up to three exponent digits (1e308, 4.9e-324).
  int n = 0;
  if (m > 0) {
    n = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    while (m < ten_to(n)) --n;
    while (m >= ten_to(n + 1)) ++n;
  }
  // shift scales m so that its integer part has decimals + 1 digits.
  const int shift = decimals - n;
  long double scaled = shift >= 0 ? m * ten_to(shift) : m / ten_to(-shift);
  // For 12345 with 2 decimals, n is 4, shift -2, scaled 123.45 and the mantissa 123, so the text
  // is "1.23e+04".
  auto mantissa = static_cast<std::uint64_t>(std::rint(scaled));
  if (mantissa >= power_of_ten[decimals + 1]) {  // 9.9996 became 10.000
    mantissa /= 10;
    ++n;
  }
  // At most nine mantissa digits plus the NUL.
  char digits[16];
  write_u64_fixed(mantissa, decimals + 1, digits);
  *p++ = digits[0];
  if (decimals > 0) {
    *p++ = '.';
    p = string_copy(p, digits + 1);
  }
  *p = '\0';
  // Only the mantissa is padded, with spaces, before the exponent follows.
  p = pad_field(buffer, p, width, 0);
  *p++ = 'e';
  // Forced sign and zero padding to width 3 give a sign and at least two digits, as "+04" or
  // "-324".
  return padded_int_to_str(n, 1, 1, 3, p);
}

void float_to_sig_str(char* buffer, float value, int digits, int forced_sign, int trim) {
  int magnitude = 0;
  const float a = std::fabs(value);
  // Values below 1 keep magnitude 0, so they get digits - 1 decimals: 0.0123 with 3 digits gives
  // "0.01".
  if (a > 0 && std::isfinite(a)) {
    const float l = std::log10(a);
    if (l > 0) magnitude = l > 1e6f ? 1000000 : static_cast<int>(l);
  }
  const int top = digits - 1;
  // For 123.456 with 4 digits, the magnitude is 2 and decimals 1, giving "123.5". A magnitude at
  // or above digits - 1 gives 0 decimals, and decimals above 9 are clamped by fixed_to_str.
  const int decimals = top - (top < magnitude ? top : magnitude);
  char* end = forced_sign ? float_to_fixed_str(value, 1, 0, 1, decimals, buffer)
                          : float_to_str(value, decimals, buffer);
  // With the point required and removed, "2.50" becomes "2.5" and "3.00" becomes "3".
  if (trim) trim_trailing_zeros(buffer, end, 1, 1);
}

int trim_trailing_zeros(char* text, char* end, int require_point, int remove_point) {
  // require_point keeps an integer such as "100" whole; without it that text would become "1".
  if (require_point && std::memchr(text, '.', static_cast<std::size_t>(end - text)) == nullptr)
    return 0;
  while (end > text && end[-1] == '0') *--end = '\0';
  // Returns 1 whenever the zeros ran up to the point, whether or not the point is removed.
  if (end > text && end[-1] == '.') {
    if (remove_point) end[-1] = '\0';
    return 1;
  }
  return 0;
}

char* cat_int(const char* prefix, int value, const char* suffix, char* buffer) {
  // Calls nest from inside out: the prefix, then the number at its end, then the suffix at the
  // number's end.
  return string_copy(int_to_str(value, 0, string_copy(buffer, prefix)), suffix);
}

char* cat_uint(const char* prefix, unsigned value, const char* suffix, char* buffer) {
  return string_copy(uint_to_str(value, string_copy(buffer, prefix)), suffix);
}

char* cat_hex(const char* prefix, unsigned value, const char* suffix, char* buffer) {
  return string_copy(hex_to_str(value, string_copy(buffer, prefix)), suffix);
}

char* cat_int2(const char* t0, int v0, const char* t1, int v1, const char* t2, char* buffer) {
  // cat_int2("(", 3, ", ", 4, ")") writes "(3, 4)": the first pair with an empty suffix, then the
  // second pair and t2 after it.
  return cat_int(t1, v1, t2, cat_int(t0, v0, "", buffer));
}

char* cat_int3(const char* t0, int v0, const char* t1, int v1, const char* t2, int v2,
               const char* t3, char* buffer) {
  return cat_int(t2, v2, t3, cat_int2(t0, v0, t1, v1, "", buffer));
}

char* cat_int4(const char* t0, int v0, const char* t1, int v1, const char* t2, int v2,
               const char* t3, int v3, const char* t4, char* buffer) {
  return cat_int(t3, v3, t4, cat_int3(t0, v0, t1, v1, t2, v2, "", buffer));
}

char* cat_int_padded(const char* prefix, int value, int forced_sign, int zero_pad, int width,
                     const char* suffix, char* buffer) {
  char* p = string_copy(buffer, prefix);
  return string_copy(padded_int_to_str(value, forced_sign, zero_pad, width, p), suffix);
}

char* cat_hex_padded(const char* prefix, unsigned value, int zero_pad, int width,
                     const char* suffix, char* buffer) {
  char* p = string_copy(buffer, prefix);
  return string_copy(padded_hex_to_str(value, zero_pad, width, p), suffix);
}

char* cat_float(const char* prefix, float value, int decimals, const char* suffix, char* buffer) {
  return string_copy(float_to_str(value, decimals, string_copy(buffer, prefix)), suffix);
}

char* cat_double(const char* prefix, double value, int decimals, const char* suffix,
                 char* buffer) {
  return string_copy(double_to_str(value, decimals, string_copy(buffer, prefix)), suffix);
}

char* cat_float_fixed(const char* prefix, float value, int forced_sign, int zero_pad, int width,
                      int decimals, const char* suffix, char* buffer) {
  char* p = string_copy(buffer, prefix);
  return string_copy(float_to_fixed_str(value, forced_sign, zero_pad, width, decimals, p), suffix);
}

char* cat_double_fixed(const char* prefix, double value, int forced_sign, int zero_pad,
                       int width, int decimals, const char* suffix, char* buffer) {
  char* p = string_copy(buffer, prefix);
  return string_copy(double_to_fixed_str(value, forced_sign, zero_pad, width, decimals, p),
                     suffix);
}

int string_prefix_match(const char* text, const char* word, const char** rest) {
  const char* t = text;
  // Stops at text's end before reading further. An empty word matches any text, with *rest set to
  // text.
  for (; *word != '\0'; ++word, ++t)
    if (*t == '\0' || lower_ascii(*t) != lower_ascii(*word)) return 0;
  if (rest != nullptr) *rest = t;
  return 1;
}

int string_contains(const char* text, const char* part) {
  // An empty text contains nothing, not even an empty part; otherwise strstr compares
  // case-sensitively.
  if (*text == '\0') return 0;
  return std::strstr(text, part) != nullptr ? 1 : 0;
}

char* spaces_to_underscores(const char* text, char* destination) {
  // Only spaces are replaced; destination needs room for strlen(text) + 1 bytes.
  for (; *text != '\0'; ++text) *destination++ = *text == ' ' ? '_' : *text;
  *destination = '\0';
  return destination;
}
