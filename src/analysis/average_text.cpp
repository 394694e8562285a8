// Average banks as text spectra: one "%f %f" line (Hz, value) per bin, the
// value in dB below full scale, as mean power or as PSD in bels.
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/average.h"
#include "analysis/equalization.h"
#include "analysis/spectrum_file.h"
#include "core/applied_options.h"
#include "core/clock.h"
#include "core/file_access.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"

namespace {

inline constexpr int max_scans = 0x20000;
inline constexpr int max_pairs = 32768;
inline constexpr float empty_db = -136.0f;

// c: the power correction of a sample scale factor other than unity.
double scale_correction() {
  if (scale_factor.unity || !(scale_factor.factor != 0.0f)) return 1.0;
  return 1.0 / (static_cast<double>(scale_factor.factor) * scale_factor.factor);
}

int current_bins() { return std::clamp(geometry.transform_bins, 0, accumulator_entries); }

// N x rate over the sides a bin holds: a real signal's spectrum holds every
// frequency but 0 Hz twice, so its density is one-sided.
double density_divisor(int bin) {
  const double d = static_cast<double>(geometry.transform_size) * spectrum_rate;
  return geometry.complex_spectrum || bin == 0 ? d : d / 2.0;
}

}  // namespace

int average_bank_values(float* values, int bank, int raw, int psd) {
  if (!values || bank < 0 || bank >= average_bank_count) return -1;
  // A worker may be adding to the destination: no job in flight while its
  // count is looked at and the sum is put in order and read.
  drain_pipeline();
  if (average_bank_empty(bank)) return -1;
  average_bank& b = average_banks[bank];
  const int n = current_bins();
  if (!normalize_accumulator(b.accumulator, n)) return -1;
  const double k = 1.0 / b.accumulator.count;
  const double c = scale_correction();
  const float* sum = b.accumulator.sum;
  if (psd) {
    for (int i = 0; i < n; ++i) values[i] = static_cast<float>(std::log10(c * k * sum[i] / density_divisor(i)));
  } else if (raw) {
    for (int i = 0; i < n; ++i) values[i] = static_cast<float>(c * k * sum[i]);
  } else {
    const double s = db_calibration.calibration_scale;
    const double f = db_calibration.full_scale_level;
    for (int i = 0; i < n; ++i) values[i] = static_cast<float>(-136.0 * s * (f - std::log2(k * sum[i] + 1.0)));
  }
  return n;
}

int write_average_text(FILE* stream, int bank, int arg) {
  if (!stream) return -1;
  static float values[accumulator_entries];
  int n;
  if (bank == -1)
    n = equalization_text_values(values, arg);
  else
    n = average_bank_values(values, bank, average_window_state.save_raw, average_window_state.save_psd);
  if (n <= 0) return 0;
  for (int i = 0; i < n; ++i)
    if (std::fprintf(stream, "%f %f\n", i * hz_per_bin + base_frequency, values[i]) < 0) return -1;
  return n;
}

int read_average_text(FILE* stream, int bank, int rate_check) {
  if (!stream) return -1;
  std::vector<float> freq, value;
  freq.reserve(1024);
  value.reserve(1024);
  float largest = 0.0f;
  line_reader reader{stream, spectrum_text_size_max};
  char line[256];
  text_line got;
  for (int scans = 0; scans < max_scans && static_cast<int>(freq.size()) < max_pairs; ++scans) {
    if (!read_text_line(reader, line, sizeof line, got)) break;
    float f = 0.0f, v = 0.0f;
    // A line that does not start with two numbers, or is too long to be one
    // pair, is skipped.
    if (got.cut || std::sscanf(line, "%f %f", &f, &v) != 2) continue;
    if (!std::isfinite(f) || !std::isfinite(v)) continue;  // counts as a failed scan
    // A dB curve beyond a million dB is no curve.
    if (bank == -1 && !(std::fabs(v) <= 1.0e6f)) continue;
    freq.push_back(f);
    value.push_back(v);
    largest = std::max(largest, f);
  }
  int pairs = static_cast<int>(freq.size());
  if (pairs < 2) return -1;
  const float rate = static_cast<float>(spectrum_rate);
  if (rate_check) {
    int n = pairs;
    float top = largest;
    if (geometry.complex_spectrum) {
      top *= 2.0f;
      n /= 2;
    }
    // Two pairs at least after halving, and a finite implied rate.
    if (n < 2) return -1;
    const float r = 2.0f * top * static_cast<float>(n) / static_cast<float>(n - 1);
    if (!std::isfinite(r) || !(std::fabs(rate - r) <= 1.0f)) {
      if (std::isfinite(r)) remember_custom_rate(r);
      return -1;
    }
    average_window_state.remembered_rate = spectrum_rate;
  }
  const int bins = current_bins();
  if (bins <= 0 || !(rate > 0.0f)) return -1;
  std::vector<float> out(static_cast<std::size_t>(bins) + 1, 0.0f);
  std::vector<int> hits(static_cast<std::size_t>(bins) + 1, 0);
  const float a = 2.0f * static_cast<float>(bins) / rate;
  const int offset = geometry.complex_spectrum ? bins / 2 : 0;
  for (int i = 0; i < pairs; ++i) {
    // In double, so no frequency can overflow the bin index.
    const double j = std::rint(static_cast<double>(a * freq[i])) + offset;
    if (!(j >= 0.0 && j <= bins)) continue;
    const int bin = static_cast<int>(j);
    out[bin] += value[i];
    ++hits[bin];
  }
  for (int j = 0; j < bins; ++j)
    if (hits[j] > 1) out[j] /= static_cast<float>(hits[j]);
  for (int j = 1; j < bins; ++j) {
    if (hits[j]) continue;
    int next = j + 1;
    while (next <= bins && !hits[next]) ++next;
    if (next > bins) break;  // after the last bin with data: stays empty
    out[j] = out[j - 1] + (out[next] - out[j - 1]) / static_cast<float>(next - j + 1);
  }
  for (int j = 0; j < bins; ++j)
    if (out[j] == 0.0f && !hits[j]) out[j] = empty_db;
  if (bank == -1) {
    set_custom_equalization(out.data(), bins);
    select_custom_equalization();
  } else {
    average_store_values(out.data(), bins, bank, average_window_state.save_raw, average_window_state.save_psd);
  }
  return pairs;
}

void average_store_values(const float* values, int bins, int bank, int raw, int psd) {
  if (!values || bank < 0 || bank >= average_bank_count) return;
  drain_pipeline();
  if (!average_bank_prepare(bank, 1, 0)) return;
  average_bank& b = average_banks[bank];
  const int n = std::min(bins, accumulator_entries);
  const double c = scale_correction();
  float* sum = b.accumulator.sum;
  if (psd) {
    for (int i = 0; i < n; ++i) sum[i] = static_cast<float>(std::pow(10.0, values[i]) * density_divisor(i) / c);
  } else if (raw) {
    for (int i = 0; i < n; ++i) sum[i] = static_cast<float>(values[i] / c);
  } else {
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = std::max(m, values[i]);
    const double s = db_calibration.calibration_scale;
    const double f = db_calibration.full_scale_level;
    for (int i = 0; i < n; ++i) {
      const double e = s > 0.0 ? f + (values[i] - m) / (136.0 * s) : f;
      sum[i] = static_cast<float>(std::exp2(e) - 1.0);
    }
  }
  b.space = 0;
  b.accumulator.equalized = 1;
  b.display = 1;
  b.curve_points = -1;
  request_average_update({});
}

char* average_autosave_path(const char* directory, const char* session, const char* time_text, char* out,
                            std::size_t out_size) {
  if (!out || out_size == 0) return out;
  const bool dir = directory && directory[0];
  const bool slash = dir && directory[std::strlen(directory) - 1] == '/';
  const bool named = session && session[0];
  std::snprintf(out, out_size, "%s%s%s%saverage_%s.txt", dir ? directory : "", dir && !slash ? "/" : "",
                named ? session : "", named ? "_" : "", time_text ? time_text : "");
  return out;
}

char* average_autosave_name(const char* directory, const char* session, const record_epoch_state& epoch,
                            double samples, char* out, std::size_t out_size) {
  char when[48];
  format_epoch_time(samples, epoch, when);
  return average_autosave_path(directory, session, when, out, out_size);
}

void average_utc_epoch(const timeval& now, record_epoch_state& epoch) {
  epoch = record_epoch_state{};
  const time_t seconds = now.tv_sec;
  tm t{};
  gmtime_r(&seconds, &t);
  epoch.year = t.tm_year + 1900;
  epoch.month = t.tm_mon;
  epoch.day = t.tm_mday - 1;
  epoch.relative = 0;
  epoch.leap = is_leap_year(epoch.year);
  epoch.microseconds_of_day =
      ((t.tm_hour * 60.0 + t.tm_min) * 60.0 + t.tm_sec) * 1e6 + static_cast<double>(now.tv_usec);
}

namespace {
int autosave_failing = 0;  // one report until a save succeeds again
}

int average_autosave_to(const char* directory, const char* session) {
  char path[4096];
  record_epoch_state epoch;
  double samples = 0.0;
  if (record_epoch.fixed) {
    epoch = record_epoch;
    samples = static_cast<double>(sample_rings.ring_write_pos) - record_epoch.epoch_position +
              static_cast<double>(record_epoch.ring_wraps) * sample_rings.ring_wrap_end;
  } else {
    timeval now{};
    gettimeofday(&now, nullptr);
    average_utc_epoch(now, epoch);
  }
  average_autosave_name(directory, session, epoch, samples, path, sizeof path);
  const int r = save_spectrum_file_report(path, average_destination.bank, -1, !autosave_failing);
  autosave_failing = r < 0;
  return r;
}
