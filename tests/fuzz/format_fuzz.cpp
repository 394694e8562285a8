// Number writers over every bit pattern: the text stays within its bound and
// is terminated where the writer says.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fifteen bytes at least: eight for the double, four shared by the float and the integer, then
  // one each for flags, width and decimals.
  if (size < 8 + 4 + 3) return 0;
  double d = 0;
  float f = 0;
  std::memcpy(&d, data, 8);
  std::memcpy(&f, data + 8, 4);
  const int flags = data[12];
  const int width = data[13] % 40;
  // The signed byte keeps its sign through %, so decimals run from -11 to 11; byte 0xF3 is -13 and
  // gives -1, so negative counts reach the writers too.
  const int decimals = static_cast<std::int8_t>(data[14]) % 12;
  char buffer[number_text_max + 64];
  const auto check = [&](const char* end, int field) {
    const long length = end - buffer;
    // A text passes only when its length stays under number_text_max plus the field width and its
    // first NUL sits exactly at end.
    if (length < 0 || length >= number_text_max + field || buffer[length] != '\0' ||
        std::strlen(buffer) != static_cast<std::size_t>(length))
      std::abort();
  };
  check(double_to_fixed_str(d, flags & 1, flags & 2, width, decimals, buffer), width);
  check(float_to_fixed_str(f, flags & 1, flags & 2, width, decimals, buffer), width);
  check(double_to_sci_str(d, flags & 1, width, decimals, buffer), width);
  check(double_to_str(d, decimals, buffer), 0);
  float_to_sig_str(buffer, f, decimals, flags & 1, flags & 4);
  check(buffer + std::strlen(buffer), 0);
  int n = 0;
  // The float's four bytes are read again as an int for the integer and hex writers.
  std::memcpy(&n, data + 8, 4);
  check(padded_int_to_str(n, flags & 1, flags & 2, width, buffer), width);
  check(padded_hex_to_str(static_cast<unsigned>(n), flags & 2, width, buffer), width);
  // string_to_int over the raw bytes (terminated copy).
  char text[32];
  string_copy_n(text, reinterpret_cast<const char*>(data), static_cast<int>(size < 32 ? size : 32));
  (void)string_to_int(text);
  return 0;
}
