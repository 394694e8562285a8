/*
 * Holds the raw-file description and the rules around it. raw_params_defaults fills the shared
 * raw_settings from the input options, the dialog edits them, and raw_params_fill_record turns
 * them into the audio_file record for a raw load. Format codes above 9 are stored without byte
 * order, and the endian flag is added back when the record is filled. The shown flag and the
 * dialog position live in file-local state.
 */
#include "files/raw_params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applied_options.h"
#include "core/error_dialog.h"
#include "core/input_source.h"
#include "core/rate_bounds.h"
#include "engine/geometry.h"
#include "files/audio_file.h"

raw_params_settings raw_settings;

const int raw_rates[raw_rate_count] = {4000,  5510,  8000,  9600,  11025, 12000, 16000,  19200,  22050,
                                       24000, 32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000};

namespace {
struct raw_params_state {
  int shown = 0;
  // -1 means no position has been set yet.
  int x = -1, y = -1;
};
raw_params_state raw_params;

// Trailing zeros, then a trailing point, cut.
void trim_zeros(char* text) {
  // Without a point the zeros belong to the integer part, so "16000" stays as it is.
  if (std::strchr(text, '.') == nullptr) return;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
  if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
}
}  // namespace

void raw_params_init() {
  raw_params = raw_params_state{};
  raw_settings = raw_params_settings{};
}

void raw_params_set_position(int x, int y) {
  raw_params.x = x;
  raw_params.y = y;
}

void raw_params_get_position(int* x, int* y) {
  if (x) *x = raw_params.x;
  if (y) *y = raw_params.y;
}

int raw_params_shown() { return raw_params.shown; }
void set_raw_params_shown(int shown) { raw_params.shown = shown; }

void raw_params_defaults(double device_rate, int input_encoding) {
  raw_params_settings& s = raw_settings;
  s.made = 1;
  s.decompression = 1;
  s.offset = 0;
  s.rate = device_rate;
  // Clamped to the 1..9 range that the channel control offers.
  s.channels = in_channels < 1 ? 1 : in_channels > 9 ? 9 : in_channels;
  int format = input_encoding;
  s.normalization = scale_factor.scaling_on ? -2 : -1;
  // The 16-bit decoder ignores the scale factor, so a float format is chosen for a scale or PSD
  // units to take effect.
  if ((scale_factor.scaling_on || geometry.psd_units) && format == encoding_le16) format = encoding_le32f;
  s.endian = format == encoding_be16 || format == encoding_be32f ? 1 : 0;
  // Folds a big-endian code above 14 into its little-endian counterpart; the byte order is already
  // kept in endian. For example, 17 becomes 12.
  if (format > 14) format -= 5;
  if (format < 1 || format > 14) format = encoding_le16;
  s.format = format;
}

int raw_params_check_custom_rate(const char* text) {
  double value = 0.0;
  if (text != nullptr && text[0] != '\0') value = std::strtod(text, nullptr);
  raw_settings.custom_rate = value;
  // Checked as typed: as a float, 1000000001 would pass as 10^9.
  if (sound_rate(value)) return 1;
  char range[96];
  std::snprintf(range, sizeof range, "\nPlease choose a rate from %d to %d Hz.", lowest_sound_rate,
                highest_sound_rate);
  error("ERROR, custom sample rate is invalid.", range);
  return -1;
}

void raw_params_fill_record(audio_file& f, double rate) {
  const raw_params_settings& s = raw_settings;
  f.open_mode = file_open_mode::raw;
  f.decompress = s.decompression;
  f.skip_bytes = s.offset;
  f.channels = s.channels;
  // Reverses the fold: format 12 with endian 1 gives encoding 17.
  f.encoding = s.format > 9 && s.endian == 1 ? s.format + 5 : s.format;
  f.rate = rate;
  f.normalization = s.normalization;
  // For example, k = 15 gives 32767 / 32768, about 0.99997.
  if (s.normalization >= 0 && s.normalization <= 31) f.scale = 32767.0 / std::ldexp(1.0, s.normalization);
}

raw_params_sensitivity raw_params_sensitive() {
  const raw_params_settings& s = raw_settings;
  return {s.rate == -1.0f, s.channels > 1, s.format > 9, s.format > 10 || s.format == 1, s.format != 3};
}

void raw_rate_text(double rate, char (&out)[32]) {
  // 44100 prints as "44100.0000" and is trimmed to "44100"; 22050.5 becomes "22050.5".
  std::snprintf(out, sizeof out, "%.4f", rate);
  trim_zeros(out);
}

// A scale factor of 1 shows as "32767"; a factor of 0 shows as "0".
void raw_scale_text(double scale, char (&out)[32]) {
  std::snprintf(out, sizeof out, "%.9g", scale != 0.0 ? 32767.0 / scale : 0.0);
  // %g may give an exponent; only a plain decimal fraction is trimmed.
  if (std::strchr(out, 'e') == nullptr) trim_zeros(out);
}
