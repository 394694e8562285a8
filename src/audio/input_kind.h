// The input kind and the rate chain: switching between record devices, a
// file, standard input and JACK, and the sample rate, spectrum rate and
// frequency offset that follow from the device rate, decimation, the
// calibration and the down mixer. Main thread only.
#pragma once

// Changes the input kind (0..3) and everything that follows from it: channel
// count, slide size, rates, frequency offset. Out-of-range kinds are ignored.
void switch_input_kind(int kind);
// switch_input_kind(2) with standard input on, else 3 with JACK input, else 0.
void reapply_input_kind();

// Output rate and sample_rate from the device rate and decimation.
void derive_sample_rate();
// Full chain from the device rate: sample and spectrum rate, bin width,
// ms per sample, level calibration, frequency offset.
void apply_rate_calibration();
// Offset for input kind `kind`; with apply also set_frequency_offset(offset, 0).
double compute_frequency_offset(int kind, int apply);
// Stores the offset; redraws what shows frequencies only when it changed.
void set_frequency_offset(double offset, int ruler_argument);

// Pure parts of the rate chain, for a device rate, decimation, calibration
// ratio and down-mixer setting (-8192..8192).
double nominal_rate_for(double device_rate, int decimate);
double frequency_offset_for(int kind, double device_rate, double calibration, int downmix,
                            int decimate, int complex_on, int quadrature_single, double rate,
                            float base);

void disable_all_record_devices();

// The live inputs chosen by the user. Showing a file turns them all off;
// the settings file saves the choice from before the file, not that.
struct live_input_choice {
  int record_enabled[8] = {};
  int jack_input = 0;
  int stdin_input = 0;
  int tone_input = 0;
};
// The inputs to save: the current ones, or those kept while a file is shown.
live_input_choice inputs_to_save();
