// The measurement windows' texts: running averages turned into numbers with
// their units, and the system windows filled from values others hand over.
// A row is formatted only when its value changed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/average.h"
#include "analysis/drift_beam.h"
#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "core/format.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/views.h"
#include "engine/geometry.h"
#include "engine/window_functions.h"

// Null unless set elsewhere. format_drift_row calls it only while recording with auto drift on,
// and a nonzero *idle makes the row show dashes.
float (*measure_drift_hook)(int bin, int mapping, int* idle) = nullptr;

namespace {

constexpr double log10_2 = 0.30102999566398119521;
// A log2 power ratio times db_per_log2 (about 3.0103) gives dB: a ratio of 1000 has log2 9.966 and
// reads 30.0 dB.
constexpr double db_per_log2 = 10.0 * log10_2;

int precision() { return std::clamp(measure_settings.precision, 0, 8); }

// True outside -90000 .. 200, the two sentinels that running_average_log2 and level_of give. It is
// also true for NaN, because every comparison with NaN fails.
bool level_infinite(double v) { return !(v > -90000.0 && v < 200.0); }

// The row's buffer takes the copy and its length is recorded. dirty makes draw() hand the window
// to measure_draw_hook.
void set_text(measure_window_record& w, int row, const char* text) {
  char* t = w.text[row];
  string_copy_n(t, text, measure_text_max + 1);
  w.length[row] = string_length(t);
  w.dirty = 1;
}

char* hz_form(double hz, char* b) {
  char* e = double_to_fixed_str(hz, 0, 0, 11, precision(), b);
  return string_copy(e, " Hz ");
}

char* level_form(double v, int sign, int width, int decimals, const char* unit, char* b) {
  char* e = level_infinite(v) ? infinity_to_str(v, width, decimals, b)
                              : double_to_fixed_str(v, sign, 0, width, decimals, b);
  return string_copy(e, unit);
}

char* sci_form(double v, const char* unit, char* b) {
  char* e;
  // A value at or above measure_infinite_ratio, or one that is not finite, prints as infinity with
  // e+00 appended, so it keeps the scientific form's shape. Decimals are precision - 1 kept in 0
  // .. 5, so precision 4 gives 3.
  if (v < measure_infinite_ratio && std::isfinite(v)) {
    e = double_to_sci_str(v, 0, 7, std::clamp(precision() - 1, 0, 5), b);
  } else {
    e = infinity_to_str(v, 7, std::clamp(precision() - 1, 0, 5), b);
    e = string_copy(e, "e+00");
  }
  return string_copy(e, unit);
}

// The level of a log2 average: the flag chooses the infinity texts.
double level_of(float l2, int infinite, double value) {
  // The sentinels sit on level_infinite's bounds: a log2 of 200 or more gives 200 (+inf), and
  // anything lower gives -90000 (-inf).
  if (infinite) return l2 >= 200.0f ? 200.0 : -90000.0;
  return value;
}

bool changed_double(measure_window_record& w, int row, double v) {
  // The new value is stored only when it differs. NaN never compares equal, so a NaN row is
  // formatted on every call.
  if (w.value[row].d == v) return false;
  w.value[row].d = v;
  return true;
}
bool changed_float(measure_window_record& w, int row, float v) {
  // A row at "nothing shown" or dashes holds a double pattern.
  const double d = w.value[row].d;
  // The value is a union: while it holds a double sentinel, its float member is part of that
  // pattern. The row is therefore cleared and counted as changed.
  if (d == measure_nothing_shown || d == measure_dashes_shown) {
    w.value[row].d = 0.0;
    w.value[row].f = v;
    return true;
  }
  if (w.value[row].f == v) return false;
  w.value[row].f = v;
  return true;
}

// With bin 100 at 10 Hz per bin and a base of 0, the result is 1000 Hz; base_frequency shifts
// every bin alike.
double frequency_of(double bin) { return bin * hz_per_bin + base_frequency; }

// +1 or -1 when a best rate is that of the fastest path upwards or downwards:
// the drift may then lie beyond the rates searched.
int drift_limit_side(float rate, const average_accumulator* paths, int count) {
  if (!paths || count < 2) return 0;
  // Only the first and last paths are compared: the first stands for the low end of the search and
  // the last for the high end.
  if (rate >= paths[count - 1].drift_hz_per_s) return 1;
  if (rate <= paths[0].drift_hz_per_s) return -1;
  return 0;
}

// The drift readout: a rate, not a level, so a number at any size; at a
// limit of the search, ">" or "<" stands before the number: at least that
// fast. A number that fills its width moves right for the mark.
void drift_text(float rate, int limit, char* b) {
  char* e = double_to_fixed_str(rate, 1, 0, 10, precision(), b);
  string_copy(e, " Hz/s");
  if (limit == 0) return;
  int first = 0;
  while (b[first] == ' ') ++first;
  // A number with no leading space moves one place right along with its terminator, so b needs a
  // byte beyond the text. Otherwise the space just before the number's first character takes the
  // mark.
  if (first == 0) {
    std::memmove(b + 1, b, std::strlen(b) + 1);
    first = 1;
  }
  b[first - 1] = limit > 0 ? '>' : '<';
}

// A readout with nothing to show: dashes in the place of its number, its
// unit kept, as the drift rate shows while it has no result.
struct dash_form {
  int width;  // the number's
  const char* unit;
};
dash_form dash_form_of(int kind) {
  switch (kind) {
    case kind_primary_hz:
    case kind_secondary_hz:
    case kind_delta_hz:
    case kind_fundamental_hz: return {11, " Hz "};
    case kind_primary_psd:
    case kind_secondary_psd:
    case kind_delta_psd: return {11, " PSD"};
    case kind_fundamental_psd:
    case kind_full_psd:
    case kind_select_psd: return {11, " v^2"};
    case kind_thd: return measure_settings.thd_units == 0 ? dash_form{11, " dB "} : dash_form{12, " % "};
    case kind_enob: return {10, " bits"};
    case kind_drift_rate: return {10, " Hz/s"};
    case kind_chromatic: return {9, "      "};  // as without a calibration
    case kind_periodicity: return {7, " samples"};
    case kind_rpm: return {11, " RPM"};
    default: return {11, " dB "};
  }
}

void show_dashes(measure_window_record& w, int row) {
  // A row already at dashes is neither formatted nor marked dirty.
  if (w.value[row].d == measure_dashes_shown) return;
  w.value[row].d = measure_dashes_shown;
  const dash_form f = dash_form_of(w.kind);
  char b[64];
  char* e = b;
  // The dashes fill the width's last four places: width 11 gives seven spaces, then ----, then the
  // unit.
  for (int i = 4; i < f.width; ++i) *e++ = ' ';
  string_copy(string_copy(e, "----"), f.unit);
  set_text(w, row, b);
}

// The PSD and energy rows: in dB or as a number, per their unit setting.
void format_psd_row(measure_window_record& w, int row, running_average& a) {
  const int k = w.kind;
  const int p = precision();
  char b[96];
  int inf = 0;
  const bool single = k == kind_primary_psd || k == kind_secondary_psd || k == kind_delta_psd;
  const char* unit = single ? " PSD" : " v^2";
  double log_offset = 0.0, inverse = 1.0;
  // Primary and secondary PSD use the energy-rate calibration and the summed kinds use the
  // energy-size one. Delta PSD is a ratio of two bins, so it keeps offset 0 and factor 1.
  if (k == kind_primary_psd || k == kind_secondary_psd) {
    log_offset = level_calibration.log2_energy_rate;
    inverse = level_calibration.inverse_energy_rate;
  } else if (k != kind_delta_psd) {
    log_offset = level_calibration.log2_energy_size;
    inverse = level_calibration.inverse_energy_size;
  }
  // psd_units 2 shows the log10 of the calibrated value, with one decimal more than the dB rows;
  // other units show the value in scientific form.
  if (measure_settings.psd_units == 2) {
    const float l2 = running_average_log2(a, &inf);
    const float v = static_cast<float>(level_of(l2, inf, (l2 - log_offset) * log10_2));
    if (changed_float(w, row, v)) set_text(w, row, (level_form(v, 1, 11, p + 1, unit, b), b));
  } else {
    const double avg = running_average_value(a);
    // Infinite ratios skip the calibration so they still reach sci_form's infinity text.
    const double v = avg >= measure_infinite_ratio ? avg : avg * inverse;
    if (changed_double(w, row, v)) set_text(w, row, (sci_form(v, unit, b), b));
  }
}

// The drift rate of the average window's best path or of the live beam;
// dashes while there is none.
void format_drift_row(measure_window_record& w, int row, running_average& a, int mapping) {
  char b[96];
  // The drift row's latest value is the fundamental's frequency in bins, since
  // fundamental_readouts writes fund.r there; it is rounded to the nearest bin.
  const int bin = static_cast<int>(std::rint(running_average_latest(a)));
  int missing = 1, limit = 0;
  float rate = 0.0f;
  // With the average as source, only row 0 reads the bank and other rows stay missing and show
  // dashes. The spectrum source also shows dashes unless it is recording with auto drift on and a
  // hook set.
  if (measure_settings.slice_source == 1) {
    // The limits of the search that wrote the bank's rates: the deferred
    // search's paths, or a paste algorithm's own.
    if (row == 0) rate = average_best_drift_at(bin, &missing, &limit);
  } else if (recording && drift_settings.auto_drift && measure_drift_hook) {
    int idle = 1;
    rate = measure_drift_hook(bin, mapping, &idle);
    missing = idle;
    if (mapping >= 0 && mapping < drift_mapping_count)
      limit = drift_limit_side(rate, drift_beams[mapping].paths, drift_beams[mapping].path_count);
  }
  if (missing) {
    show_dashes(w, row);
  } else {
    // The mark may change with the rate the same: the text decides.
    const bool changed = changed_float(w, row, rate);
    drift_text(rate, limit, b);
    if (changed || std::strcmp(b, w.text[row]) != 0) set_text(w, row, b);
  }
}

void format_row(measure_window_record& w, int row, running_average& a, int mapping) {
  const int k = w.kind;
  const int p = precision();
  char b[96];
  int inf = 0;
  switch (k) {
    case kind_primary_hz:
    case kind_secondary_hz:
    case kind_fundamental_hz: {
      const double f = frequency_of(running_average_value(a));
      if (changed_double(w, row, f)) set_text(w, row, (hz_form(f, b), b));
      break;
    }
    case kind_delta_hz: {
      const double f = running_average_value(a) * hz_per_bin;
      if (changed_double(w, row, f)) set_text(w, row, (hz_form(f, b), b));
      break;
    }
    case kind_primary_db:
    case kind_secondary_db:
    case kind_fundamental_db:
    case kind_full_db:
    case kind_select_db: {
      // Summed bins hold a tone's power times the window's noise bandwidth
      // over its peak bin, on which full scale is calibrated.
      const bool single = k == kind_primary_db || k == kind_secondary_db ||
                          (k == kind_fundamental_db && measure_settings.fundamental_rule == 3);
      // Summed kinds add log2_noise_bandwidth to full scale. The mouse exact rule (3) reads one
      // bin, so its fundamental dB counts as single.
      const double full_scale =
          db_calibration.full_scale_level + (single ? 0.0f : level_calibration.log2_noise_bandwidth);
      const float l2 = running_average_log2(a, &inf);
      const float v = static_cast<float>(level_of(l2, inf, (l2 - full_scale) * db_per_log2));
      if (changed_float(w, row, v)) set_text(w, row, (level_form(v, 1, 11, p, " dB ", b), b));
      break;
    }
    case kind_delta_db:
    case kind_snr:
    case kind_sinad:
    case kind_sfdr:
    case kind_spl:
    case kind_select_noise_ratio: {
      // Ratios need no calibration: l2 times db_per_log2 is their dB.
      const float l2 = running_average_log2(a, &inf);
      const float v = static_cast<float>(level_of(l2, inf, l2 * db_per_log2));
      if (changed_float(w, row, v)) set_text(w, row, (level_form(v, 1, 11, p, " dB ", b), b));
      break;
    }
    case kind_thd: {
      if (measure_settings.thd_units == 0) {
        const float l2 = running_average_log2(a, &inf);
        const float v = static_cast<float>(level_of(l2, inf, l2 * db_per_log2));
        if (changed_float(w, row, v)) set_text(w, row, (level_form(v, 1, 11, p, " dB ", b), b));
      } else {
        const double r = running_average_value(a);
        const float v = static_cast<float>(r);
        if (changed_float(w, row, v)) {
          // Ratios above 1e7, or not finite, print as infinity signed by r. Others print as
          // percent with precision + 2 decimals, so r = 0.01 reads 1 %.
          char* e = r > 1e7 || !std::isfinite(r) ? infinity_to_str(r > 0 ? 9e21 : -9e21, 12, p + 2, b)
                                                 : double_to_fixed_str(r * 100.0, 0, 0, 12, p + 2, b);
          string_copy(e, " % ");
          set_text(w, row, b);
        }
      }
      break;
    }
    case kind_enob: {
      const float l2 = running_average_log2(a, &inf);
      // ENOB comes from the SINAD ratio's log2: a ratio of 2^20 gives 20 / 2 - 0.2925 = 9.71 bits.
      // The infinity sentinels pass through level_of.
      const float v = static_cast<float>(inf ? level_of(l2, inf, 0.0) : l2 / 2.0 - 0.29248125042741796);
      if (changed_float(w, row, v)) set_text(w, row, (level_form(v, 1, 10, p, " bits", b), b));
      break;
    }
    case kind_primary_psd:
    case kind_secondary_psd:
    case kind_fundamental_psd:
    case kind_full_psd:
    case kind_select_psd:
    case kind_delta_psd: {
      format_psd_row(w, row, a);
      break;
    }
    case kind_drift_rate: {
      format_drift_row(w, row, a, mapping);
      break;
    }
    case kind_chromatic: {
      const double f = std::fabs(frequency_of(running_average_value(a)));
      // The tracked value is the log2 ratio to the calibration. The two sentinels differ, so a
      // change between the zero Hz text and the dashes text still reformats the row.
      const float l = f > 0.0 && measure_settings.calibration_hz > 0.0f
                          ? static_cast<float>(std::log2(f / measure_settings.calibration_hz))
                          : (f > 0.0 ? -1233.0f : -1232.0f);
      if (changed_float(w, row, l)) {
        chromatic_text(f, b);
        set_text(w, row, b);
      }
      break;
    }
    case kind_periodicity: {
      const double f = frequency_of(running_average_value(a));
      // A zero frequency counts as an infinite period; otherwise, for example, 48000 / 1000 Hz
      // gives 48 samples.
      const double v = f == 0.0 ? measure_infinite_ratio : sample_rate / f;
      if (changed_double(w, row, v)) {
        char* e = v >= measure_infinite_ratio || !std::isfinite(v) ? infinity_to_str(9e21, 7, p, b)
                                                                   : double_to_fixed_str(v, 0, 0, 7, p, b);
        string_copy(e, " samples");
        set_text(w, row, b);
      }
      break;
    }
    case kind_rpm: {
      const double v = frequency_of(running_average_value(a)) * measure_settings.rpm_factor;
      if (changed_double(w, row, v)) {
        // RPM shows one decimal fewer than the precision, but never fewer than 0.
        char* e = double_to_fixed_str(v, 0, 0, 11, std::max(p - 1, 0), b);
        string_copy(e, " RPM");
        set_text(w, row, b);
      }
      break;
    }
    default: break;
  }
}

// The rows read the spectrum source's line under the cursor; where that
// row shows no data, so do they.
bool line_without_data() {
  const measure_settings_record& m = measure_settings;
  return m.line_without_data && m.slice_source == 0 && !recording;
}

void format_kinds(int first, int last) {
  // This is decided once per call. A row whose channel is out of range or has no average is
  // skipped and keeps its old text.
  const bool dashes = line_without_data();
  for (int k = first; k <= last; ++k) {
    measure_window_record& w = measure_windows[k];
    if (!w.shown) continue;
    for (int row = 0; row < w.rows; ++row) {
      const int c = w.row_channel[row];
      if (c < 0 || c >= measure_channel_count || !w.averages[c]) continue;
      if (dashes)
        show_dashes(w, row);
      else
        format_row(w, row, *w.averages[c], c);
    }
  }
}

void draw(int kind) {
  measure_window_record& w = measure_windows[kind];
  // Only a dirtied window is handed to the hook, and only when one is set.
  if (w.dirty && measure_draw_hook) measure_draw_hook(kind);
}

}  // namespace

char* infinity_to_str(double value, int width, int decimals, char* b) {
  // The padding makes the text fill width: width 11 with 4 decimals gives 2 spaces and +inf.0000.
  // When the width is too small the decimals shrink first, so width 7 with 4 decimals gives
  // +inf.00 with no padding.
  int pad = decimals > 0 ? width - decimals - 1 - 4 : width - 4;
  if (pad < 0 && decimals > 0) {
    decimals = std::max(0, decimals + pad);
    pad = 0;
  }
  pad = std::max(pad, 0);
  char* e = b;
  for (int i = 0; i < pad; ++i) *e++ = ' ';
  // The sign follows the level sentinel 200, so callers pass 9e21 for +inf and -9e21 or -90000 for
  // -inf.
  e = string_copy(e, value >= 200.0 ? "+inf" : "-inf");
  if (decimals > 0) {
    *e++ = '.';
    for (int i = 0; i < decimals; ++i) *e++ = '0';
    *e = '\0';
  }
  return e;
}

char* chromatic_text(double hz, char* b) {
  const double f = std::fabs(hz);
  if (f == 0.0 || !std::isfinite(f)) return string_copy(b, "    zero Hz    ");
  const double calibration = measure_settings.calibration_hz;
  if (!(calibration > 0.0)) return string_copy(b, "     ----      ");
  const double l = std::log2(f / calibration);
  // Trace for 830 Hz at a calibration of 880: l = -0.0844 truncates to o = 0; s = -1.013 then
  // moves to 10.987 with o = -1; n rounds to 11 and the cents to -1.
  int o = static_cast<int>(l);  // towards zero
  double s = (l - o) * 12.0;
  if (s < 0.0) {
    s += 12.0;
    o -= 1;
  }
  int n = static_cast<int>(std::rint(s));
  // A fraction that rounds up to 12 belongs to note 0 of the next octave. s drops by 12 too, so
  // the cents come out small and negative.
  if (n > 11) {
    n -= 12;
    s -= 12.0;
    o += 1;
  }
  const int cents = static_cast<int>(std::rint((s - n) * 100.0));
  // The octave number steps at n = 3, the C of note_names, not at the calibration note: the trace
  // above gives octave -1 + 3 = 2, note G#, -1 cents.
  const int octave = o + (n <= 2 ? 2 : 3);
  char* e = b;
  // Octaves outside -9 .. 99 show a two-character mark, so the text keeps its width.
  if (octave < -9)
    e = string_copy(e, "-v");
  else if (octave > 99)
    e = string_copy(e, "^^");
  else
    e = padded_int_to_str(octave, 0, 0, 2, e);
  e = string_copy(e, note_names[n]);
  e = padded_int_to_str(cents, 1, 1, 3, e);
  return string_copy(e, " cents");
}

void measure_set_row_text(int kind, int row, const char* text) {
  if (kind < 0 || kind >= measure_kind_count || row < 0 || row >= measure_channel_count) return;
  measure_window_record& w = measure_windows[kind];
  // An unchanged text leaves the window clean, so no redraw is asked for.
  if (std::strcmp(w.text[row], text) == 0 && w.length[row] == string_length(text)) return;
  set_text(w, row, text);
}

void measure_format_all() {
  const measure_settings_record& m = measure_settings;
  // The kind ranges match measure_needs' groups: 0 .. 2 primary, 3 .. 8 secondary and delta, 9 ..
  // 15 fundamental and its derived rows, 16 .. 20 distortion, and 21 .. 26 power.
  if (m.need_spectral) {
    format_kinds(0, 2);
    if (m.need_secdelta) format_kinds(3, 8);
  }
  if (m.need_fundist) {
    format_kinds(9, 15);
    if (m.need_distortion) format_kinds(16, 20);
  }
  if (m.need_power) format_kinds(21, 26);
  if (measure_windows[kind_clips].shown) show_clip_counts();
}

void show_clip_counts() {
  measure_window_record& w = measure_windows[kind_clips];
  if (!w.shown) return;
  for (int row = 0; row < w.rows; ++row) {
    const unsigned n = w.clips[row];
    // A row at nothing shown always formats, even for a count of 0; after that only a changed
    // count formats.
    if (w.value[row].d != measure_nothing_shown && w.value[row].u == n) continue;
    w.value[row].d = 0.0;
    w.value[row].u = n;
    char b[40];
    string_copy(padded_uint_to_str(n, 0, 12, b), " # ");
    set_text(w, row, b);
  }
  draw(kind_clips);
}

void clear_clip_counts() {
  measure_window_record& w = measure_windows[kind_clips];
  // Setting the counts to 0 reformats only the rows that showed a nonzero count.
  for (unsigned& c : w.clips) c = 0;
  show_clip_counts();
}

// ---- "delta selected" ----

void show_delta_seconds(double s) {
  measure_window_record& w = measure_windows[kind_delta_selected];
  if (!w.shown) return;
  // The mode and values are kept so that measure_reformat_delta_and_range can rebuild the texts.
  w.delta_mode = 1;
  w.delta_a = s;
  char b[64];
  // A negative time shows dashes and zero shows an infinite frequency; otherwise, for example,
  // 0.002 s gives 500 Hz.
  if (s < 0.0)
    string_copy(b, "   --.------ s  ");
  else
    string_copy(double_to_fixed_str(s, 0, 0, 11, precision(), b), " s  ");
  measure_set_row_text(kind_delta_selected, 0, b);
  if (s > 0.0) {
    hz_form(1.0 / s, b);
  } else {
    string_copy(infinity_to_str(9e21, 11, precision(), b), " Hz ");
  }
  measure_set_row_text(kind_delta_selected, 1, b);
  draw(kind_delta_selected);
}

void show_delta_samples(double n) {
  // Counts of zero or less are ignored; 480 samples at 1/48 ms each give 10 ms, that is 0.01 s.
  if (n > 0) show_delta_seconds(n * ms_per_sample / 1000.0);
}

void show_delta_frequency_level(double hz, double level) {
  measure_window_record& w = measure_windows[kind_delta_selected];
  if (!w.shown) return;
  w.delta_mode = 3;
  w.delta_a = hz;
  w.delta_b = level;
  char b[64];
  hz_form(hz, b);
  measure_set_row_text(kind_delta_selected, 0, b);
  // PSD units show one decimal more than dB, as format_psd_row does.
  if (geometry.psd_units)
    level_form(level, 0, 11, precision() + 1, " PSD", b);
  else
    level_form(level, 0, 11, precision(), " dB ", b);
  measure_set_row_text(kind_delta_selected, 1, b);
  draw(kind_delta_selected);
}

void show_delta_frequency_time(double hz) {
  measure_window_record& w = measure_windows[kind_delta_selected];
  if (!w.shown) return;
  w.delta_mode = 2;
  w.delta_a = hz;
  char b[64];
  hz_form(hz, b);
  measure_set_row_text(kind_delta_selected, 0, b);
  // The period uses |hz|, so -250 Hz gives 0.004 s, and 0 Hz gives an infinite period.
  if (hz == 0.0)
    string_copy(infinity_to_str(9e21, 11, precision(), b), " s  ");
  else
    string_copy(double_to_fixed_str(1.0 / std::fabs(hz), 0, 0, 11, precision(), b), " s  ");
  measure_set_row_text(kind_delta_selected, 1, b);
  draw(kind_delta_selected);
}

void measure_delta_dashes() {
  measure_window_record& w = measure_windows[kind_delta_selected];
  w.delta_mode = 0;
  measure_set_row_text(kind_delta_selected, 0, "       ------  ");
  measure_set_row_text(kind_delta_selected, 1, "       ------  ");
  draw(kind_delta_selected);
}

// ---- "frequency range" ----

namespace {
void show_range_rows() {
  measure_window_record& w = measure_windows[kind_frequency_range];
  if (!w.shown) return;
  const measure_settings_record& m = measure_settings;
  char b[64];
  const double lo = frequency_of(m.bin_start), hi = frequency_of(m.bin_end);
  hz_form(lo, b);
  measure_set_row_text(kind_frequency_range, 0, b);
  hz_form(hi, b);
  measure_set_row_text(kind_frequency_range, 1, b);
  if (m.ratio_row) {
    // The ratio is hi / lo, or lo / hi when inverted, and is marked by a slash or a backslash. A
    // zero denominator prints infinity; 100 .. 400 Hz gives 4.
    const double num = m.ratio_inverted ? lo : hi, den = m.ratio_inverted ? hi : lo;
    char* e = den == 0.0 ? infinity_to_str(9e21, 12, precision(), b)
                         : double_to_fixed_str(num / den, 0, 0, 12, precision(), b);
    string_copy(e, m.ratio_inverted ? " \\ " : " / ");
    measure_set_row_text(kind_frequency_range, 2, b);
  }
  draw(kind_frequency_range);
}
}  // namespace

void show_frequency_range(int a, int b, int offset, int scale, int remeasure) {
  const int bins = std::max(1, geometry.transform_bins);
  // The ends are shifted by offset, scaled into bins, clamped to the transform and put in order.
  // For example, a = 10, b = 4, offset 2 and scale 3 give 36 and 18, stored as 18 .. 36.
  int lo = std::clamp((a + offset) * scale, 0, bins - 1);
  int hi = std::clamp((b + offset) * scale, 0, bins - 1);
  if (hi < lo) std::swap(lo, hi);
  measure_settings.bin_start = lo;
  measure_settings.bin_end = hi;
  show_range_rows();
  // Only the power kinds read the band, so only they are measured again, from the stored spectra.
  if (remeasure && measure_settings.need_power) measure_stored_spectra(geometry.transform_bins, 0, 1);
}

void update_frequency_range(float ratio) {
  measure_settings_record& m = measure_settings;
  // A ratio of 1, or one not above 0, keeps the bins. A ratio of 2 moves 100 .. 200 to 200 .. 400,
  // clamped to the transform's bins.
  if (ratio != 1.0f && ratio > 0.0f) {
    const int bins = std::max(1, geometry.transform_bins);
    m.bin_start = std::clamp(static_cast<int>(std::lround(m.bin_start * static_cast<double>(ratio))), 0, bins - 1);
    m.bin_end = std::clamp(static_cast<int>(std::lround(m.bin_end * static_cast<double>(ratio))), 0, bins - 1);
    if (m.bin_end < m.bin_start) std::swap(m.bin_start, m.bin_end);
  }
  show_range_rows();
}

// ---- re-format ----

void measure_reformat_delta_and_range() {
  measure_window_record& d = measure_windows[kind_delta_selected];
  if (d.shown) {
    for (int i = 0; i < 2; ++i) {
      // The texts are emptied first so that measure_set_row_text cannot skip them as unchanged;
      // they are then rebuilt from the saved mode and values.
      d.text[i][0] = '\0';
      d.length[i] = 0;
    }
    if (d.delta_mode == 1) show_delta_seconds(d.delta_a);
    else if (d.delta_mode == 2) show_delta_frequency_time(d.delta_a);
    else if (d.delta_mode == 3) show_delta_frequency_level(d.delta_a, d.delta_b);
    else measure_delta_dashes();
  }
  measure_window_record& r = measure_windows[kind_frequency_range];
  if (r.shown) {
    for (int i = 0; i < 3; ++i) {
      r.text[i][0] = '\0';
      r.length[i] = 0;
    }
    // A ratio of 1 keeps the bins and only rebuilds the rows.
    update_frequency_range(1.0f);
  }
}

void measure_reformat_all() {
  for (measure_window_record& w : measure_windows) {
    // Classes 0 .. 2 are the spectral kinds. Their values go to nothing shown so the next format
    // rewrites every row; the delta and range windows are rebuilt by the call below.
    if (!w.created || w.window_class > 2) continue;
    for (int i = 0; i < measure_channel_count; ++i) w.value[i].d = measure_nothing_shown;
  }
  mark_changed(view_state::measurement_data);
  measure_reformat_delta_and_range();
}
