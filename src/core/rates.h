// The rates and the frequency axis (Hz). Set on the main thread; worker
// threads only read them while a job runs.
#pragma once

extern double sample_rate;       // effective input rate
extern double spectrum_rate;     // sample_rate, doubled in complex mode; -1 until derived
extern double rate_calibration;  // 1 + ppm * 1e-6
extern double ms_per_sample;     // 1000 / sample_rate, 0 while the rate is not positive
extern double hz_per_bin;        // spectrum_rate / transform_size
extern double bins_per_hz;       // 1 / hz_per_bin, 0 while hz_per_bin is not positive
extern double frequency_offset;  // added to every bin frequency on every axis
extern float base_frequency;     // "-basefrequency", part of frequency_offset
extern int frequency_offset_zero;  // 1 while frequency_offset is exactly 0
extern int frequency_digits;       // 0..5 decimals shown for frequencies

void update_ms_per_sample();
void update_frequency_digits();
// The decimals rule alone: h = half the spectrum rate, f = the offset.
int frequency_digits_for(double half_spectrum_rate, double offset);
