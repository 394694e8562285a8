/*
 * Defines the start-up option record, the standard sample-rate and measurement-name tables, and
 * the active float scale factor, and parses the "-utc" text into an epoch. set_scale_factor keeps
 * the factor, its reciprocal and the unity flag consistent with each other.
 */
#include "core/applied_options.h"

#include <cstring>

applied_options options_applied;
unsigned char* stdin_read_buffer = nullptr;
scale_factor_state scale_factor;

const int standard_sample_rates[standard_rate_count] = {
    4000, 5510, 8000, 11025, 12000, 16000, 22050, 24000,
    32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000};

const char* const measurement_kind_names[measurement_kind_count] = {
    "primary_Hz",    "primary_dB",     "primary_PSD",   "secondary_Hz",       "secondary_dB",
    "secondary_PSD", "delta_Hz",       "delta_dB",      "delta_PSD",          "fundamental_Hz",
    "fundamental_dB", "fundamental_PSD", "auto_drift_rate", "chromatic",       "periodicity",
    "RPM",           "SNR",            "THD",           "SINAD",              "ENOB",
    "SFDR",          "SPL",            "full_dB",       "full_PSD",           "select_dB",
    "select_PSD",    "select_noise_ratio", "clips",     "delta_selected",     "frequency_range",
    "cursor_time",   "utc_time"};

// Zero turns scaling off but still sets factor and reciprocal to 1, so multiplying by either
// leaves samples unchanged; 4.0 gives reciprocal 0.25 and unity 0.
void set_scale_factor(float factor) {
  if (factor != 0.0f) {
    scale_factor.scaling_on = 1;
    scale_factor.factor = factor;
    scale_factor.reciprocal = 1.0f / factor;
    scale_factor.unity = factor == 1.0f ? 1 : 0;
  } else {
    scale_factor.scaling_on = 0;
    scale_factor.unity = 1;
    scale_factor.factor = 1.0f;
    scale_factor.reciprocal = 1.0f;
  }
}

namespace {

// On a non-digit it returns -1 and leaves p where it was; on success it advances p by two.
int two_digits(const char*& p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  const int v = (p[0] - '0') * 10 + (p[1] - '0');
  p += 2;
  return v;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int parse_utc_text(const char* text, utc_epoch_value& out) {
  if (!text) return -1;
  if (std::strcmp(text, "0") == 0) {
    out = utc_epoch_value{};
    return 1;
  }
  const char* p = text;
  int year;
  // Four digits are taken as the year; two digits map 80..99 to 1980..1999 and 00..79 to
  // 2000..2079.
  if (is_digit(p[0]) && is_digit(p[1]) && is_digit(p[2]) && is_digit(p[3])) {
    year = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
    p += 4;
  } else {
    year = two_digits(p);
    if (year < 0) return -1;
    year += year >= 80 ? 1900 : 2000;
  }
  int fields[5];
  constexpr int lowest[5] = {1, 1, 0, 0, 0};
  constexpr int highest[5] = {12, 31, 23, 59, 60};
  for (int i = 0; i < 5; ++i) {
    // Each field needs exactly one non-digit separator in front of it, and seconds may reach 60.
    if (*p == '\0' || is_digit(*p)) return -1;
    ++p;
    fields[i] = two_digits(p);
    // The -1 from two_digits is below every lower bound, so a missing digit also fails here.
    if (fields[i] < lowest[i] || fields[i] > highest[i]) return -1;
  }
  int microsecond = 0;
  if (*p != '\0') {
    if (is_digit(*p)) return -1;
    ++p;
    if (*p != '\0') {
      for (int i = 0; i < 6; ++i) {
        if (!is_digit(p[i])) return -1;
        microsecond = microsecond * 10 + (p[i] - '0');
      }
    }
  }
  // out is written only after every check has passed, so a failed parse leaves it as it was.
  out.year = year;
  out.month = fields[0] - 1;
  out.day = fields[1] - 1;
  out.hour = fields[2];
  out.minute = fields[3];
  out.second = fields[4];
  out.microsecond = microsecond;
  return 1;
}
