// Allocation-free text and number formatting.
//
// Every writer returns a pointer to the terminating NUL it wrote, so calls
// chain into one buffer.  String writers take the destination first; number
// writers and the cat_* concatenators take it last.  The unbounded writers
// trust the caller for room: use them for program constants and numbers
// (a number text is at most `number_text_max` bytes plus its field width).
// Text that comes from outside (paths, names, commands) goes through the
// bounded forms, which stop at the end of the buffer.
#pragma once

#include <cstddef>

// Longest text a number writer makes with a width of 0 or 1, NUL included.
inline constexpr int number_text_max = 48;

int string_length(const char* text);
char* string_copy(char* destination, const char* text);
// At most size - 1 characters and the terminator; nothing at all for size < 1.
char* string_copy_n(char* destination, const char* text, int size);
char* string_append(char* destination, const char* text);

// Bounded forms: `end` is one past the last byte of the buffer.  They write at
// most end - destination - 1 characters and always terminate (when there is
// room for the terminator at all); the result never passes end - 1.
char* string_copy_bounded(char* destination, const char* text, char* end);
char* string_append_bounded(char* destination, const char* text, char* end);

// Optional sign, then 1 to 10 digits; 32-bit signed arithmetic that wraps.
int string_to_int(const char* text);

char* int_to_str(int value, int forced_sign, char* buffer);
char* uint_to_str(unsigned value, char* buffer);
char* hex_to_str(unsigned value, char* buffer);
char* padded_int_to_str(int value, int forced_sign, int zero_pad, int width, char* buffer);
char* padded_uint_to_str(unsigned value, int zero_pad, int width, char* buffer);
char* padded_hex_to_str(unsigned value, int zero_pad, int width, char* buffer);

// Fixed point; decimals outside 0..9 mean 9.
char* float_to_fixed_str(float value, int forced_sign, int zero_pad, int width, int decimals,
                         char* buffer);
char* double_to_fixed_str(double value, int forced_sign, int zero_pad, int width, int decimals,
                          char* buffer);
char* float_to_str(float value, int decimals, char* buffer);
char* double_to_str(double value, int decimals, char* buffer);
// Scientific: mantissa (padded to `width`), "e", signed exponent of at least
// two digits.  Decimals outside 0..8 mean 8.
char* double_to_sci_str(double value, int forced_sign, int width, int decimals, char* buffer);
// Fixed point with the number of decimals chosen from the magnitude so that
// `digits` significant digits show.
void float_to_sig_str(char* buffer, float value, int digits, int forced_sign, int trim);
// Cuts trailing "0"s (and the point with remove_point) before `end`; returns 1
// when it reached the point.
int trim_trailing_zeros(char* text, char* end, int require_point, int remove_point);

char* cat_int(const char* prefix, int value, const char* suffix, char* buffer);
char* cat_uint(const char* prefix, unsigned value, const char* suffix, char* buffer);
char* cat_hex(const char* prefix, unsigned value, const char* suffix, char* buffer);
char* cat_int2(const char* t0, int v0, const char* t1, int v1, const char* t2, char* buffer);
char* cat_int3(const char* t0, int v0, const char* t1, int v1, const char* t2, int v2,
               const char* t3, char* buffer);
char* cat_int4(const char* t0, int v0, const char* t1, int v1, const char* t2, int v2,
               const char* t3, int v3, const char* t4, char* buffer);
char* cat_int_padded(const char* prefix, int value, int forced_sign, int zero_pad, int width,
                     const char* suffix, char* buffer);
char* cat_hex_padded(const char* prefix, unsigned value, int zero_pad, int width,
                     const char* suffix, char* buffer);
char* cat_float(const char* prefix, float value, int decimals, const char* suffix, char* buffer);
char* cat_double(const char* prefix, double value, int decimals, const char* suffix,
                 char* buffer);
char* cat_float_fixed(const char* prefix, float value, int forced_sign, int zero_pad, int width,
                      int decimals, const char* suffix, char* buffer);
char* cat_double_fixed(const char* prefix, double value, int forced_sign, int zero_pad,
                       int width, int decimals, const char* suffix, char* buffer);

// Case-insensitive: does `text` begin with `word`?  On a match *rest points
// after the word in text.
int string_prefix_match(const char* text, const char* word, const char** rest);
// An empty part is contained in any non-empty text; nothing is in an empty text.
int string_contains(const char* text, const char* part);
char* spaces_to_underscores(const char* text, char* destination);
