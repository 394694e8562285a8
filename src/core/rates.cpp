/*
 * Defines the rate globals with their start values and derives ms_per_sample from sample_rate and
 * frequency_digits from half the spectrum rate and the offset.
 */
#include "core/rates.h"

double sample_rate = 0.0;
double spectrum_rate = -1.0;
double rate_calibration = 1.0;
double ms_per_sample = 0.0;
double hz_per_bin = 0.0;
double bins_per_hz = 0.0;
double frequency_offset = 0.0;
float base_frequency = 0.0f;
int frequency_offset_zero = 1;
int frequency_digits = 0;

// The fewest decimals of three rules wins. Example: h = 22050, f = 0 gives 2 from h and 5 from
// both offset rules, so 2.
int frequency_digits_for(double h, double f) {
  int from_h = h < 10 ? 5 : h < 100 ? 4 : h < 1000 ? 3 : h < 1e6 ? 2 : h < 1e7 ? 1 : 0;
  int from_f = 5;
  if (f < 0) from_f = f > -100 ? 5 : f > -1000 ? 4 : f > -1e4 ? 3 : f > -1e5 ? 2 : f > -1e6 ? 1 : 0;
  int from_fh = 5;
  if (f > 0) {
    double s = f + h;
    from_fh = s < 1000 ? 5 : s < 1e4 ? 4 : s < 1e5 ? 3 : s < 1e6 ? 2 : s < 1e7 ? 1 : 0;
  }
  int d = from_h;
  if (from_f < d) d = from_f;
  if (from_fh < d) d = from_fh;
  return d;
}

void update_frequency_digits() {
  frequency_digits = frequency_digits_for(spectrum_rate / 2, frequency_offset);
}

void update_ms_per_sample() { ms_per_sample = sample_rate > 0 ? 1000.0 / sample_rate : 0.0; }
