/*
 * Switches the input among record devices, a file, standard input and JACK, and derives the sample
 * rate, spectrum rate and frequency offset from the device rate. switch_input_kind sets the ring
 * channel count for the kind and keeps or restores the slide size and the live inputs around a
 * file. set_input_kind then reroutes the mappings, and the offset is computed afresh. The rate
 * chain is split into pure helpers (nominal_rate_for, frequency_offset_for) and steps that store
 * into the shared rate globals and mark the views changed.
 */
#include "audio/input_kind.h"

#include <cmath>
#include <cstdio>

#include "analysis/average.h"
#include "analysis/measurements.h"
#include "audio/audio_config.h"
#include "audio/audio_hooks.h"
#include "audio/input_routing.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "core/applied_options.h"
#include "core/debug.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "core/views.h"
#include "engine/geometry.h"
#include "engine/stream_settings.h"
#include "engine/window_functions.h"
#include "files/audio_file.h"
#include "files/file_info.h"

namespace {

// Runs before set_input_kind changes input_kind, so it acts only when leaving a file: the slide
// size saved on entering the file comes back.
void restore_live_slide_size() {
  if (input_kind == input_kind_file && live_slide_size > 0) set_slide_size(live_slide_size);
}

}  // namespace

// A decimation below 1 gives rate 0 rather than a division by zero; 48000 Hz decimated by 4 gives
// 12000 Hz.
double nominal_rate_for(double device_rate, int decimate) {
  return decimate < 1 ? 0.0 : device_rate / decimate;
}

double frequency_offset_for(int kind, double device_rate, double calibration, int downmix,
                            int decimate, int complex_on, int quadrature_single, double rate,
                            float base) {
  double offset = 0.0;
  if (kind == input_kind_file) {
    // A complex file's axis moves down by half its rate, e.g. -22050 Hz at 44100 Hz; a real file
    // starts at 0 Hz.
    offset = complex_on ? -rate / 2 : 0.0;
  } else {
    // The calibrated device rate; the down mixer's -8192..8192 maps to -g/2..g/2, so 48000 Hz with
    // downmix 4096 gives 12000 Hz.
    double g = device_rate * calibration;
    offset = downmix * g / 16384.0;
    // A complex spectrum centres on 0 Hz, so half the decimated rate is taken off: with decimation
    // 4, 12000 - 6000 = 6000 Hz.
    if (complex_on && decimate >= 1) offset -= (g / decimate) / 2;
    // One real source made an I/Q pair by the down mixer: its oscillator
    // also turns a quarter of the input rate per sample, so the band it
    // brings to 0 Hz lies that much higher.
    if (complex_on && quadrature_single) offset += g / 4;
  }
  // The base frequency is added for every kind.
  return offset + base;
}

double compute_frequency_offset(int kind, int apply) {
  const input_settings& a = input_config;
  // Only a single input channel, with quadrature on and decimation above 1, is made an I/Q pair by
  // the down mixer.
  int quadrature_single =
      options_applied.quadrature_on && a.decimate_by > 1 && count_input_channels() == 1;
  double offset = frequency_offset_for(kind, a.device_sample_rate, rate_calibration, a.downmix,
                                       a.decimate_by, geometry.complex_spectrum, quadrature_single,
                                       sample_rate, base_frequency);
  if (apply) set_frequency_offset(offset, 0);
  return offset;
}

void set_frequency_offset(double offset, int /*ruler_argument*/) {
  // Compared before storing; the digits are updated even when the offset stays the same, but views
  // and axes redraw only on a change.
  bool changed = offset != frequency_offset;
  frequency_offset_zero = offset == 0.0;
  frequency_offset = offset;
  update_frequency_digits();
  if (!changed) return;
  // The frequency ruler and what else shows frequencies follow the mark.
  mark_changed(view_state::frequency_offset);
  if (average_window_shown()) audio_hooks.average_hz_axis_moved();
  update_frequency_range(1.0f);
}

void apply_rate_calibration() {
  double nominal = nominal_rate_for(input_config.device_sample_rate, input_config.decimate_by);
  // The calibration ratio multiplies the nominal rate: 12000 Hz with a ratio of 1.0001 gives
  // 12001.2 Hz.
  sample_rate = nominal * rate_calibration;
  // A complex spectrum spans twice the sample rate.
  spectrum_rate = geometry.complex_spectrum ? 2 * sample_rate : sample_rate;
  update_bin_width();
  update_ms_per_sample();
  mark_changed(view_state::sample_rate);
  // Bin width, ms per sample and scaling come from the new rate before the offset, which also
  // reads sample_rate.
  compute_spectrum_scaling();
  compute_frequency_offset(input_kind, 1);
  if (spectro_debug())
    std::fprintf(stderr, "sample rate %.6f %+.9f ppm = %.6f\n", nominal,
                 (rate_calibration - 1) * 1e6, sample_rate);
}

void derive_sample_rate() {
  // The output runs at the rounded device rate, not the decimated one; the fade steps and
  // update_output_rate get the uncalibrated nominal rate, while sample_rate gets the calibrated
  // one.
  output_settings.output_sample_rate = std::rint(input_config.device_sample_rate);
  output_settings.output_rate_index = input_config.rate_index;
  double nominal = nominal_rate_for(input_config.device_sample_rate, input_config.decimate_by);
  update_output_rate(nominal, 0);
  set_fade_rate(static_cast<float>(nominal));
  sample_rate = nominal * rate_calibration;
  mark_changed(view_state::sample_rate);
}

namespace {

// Snapshot of the live inputs, taken on entering the file kind; only inputs_to_save reads it,
// while a file is shown.
live_input_choice live_inputs_kept;

live_input_choice current_live_inputs() {
  live_input_choice c;
  // The snapshot's array must match the record device table in size.
  static_assert(sizeof c.record_enabled / sizeof c.record_enabled[0] == audio_device_max);
  for (int n = 0; n < audio_device_max; ++n) c.record_enabled[n] = record_devices[n].enabled;
  c.jack_input = jack_input.enabled;
  c.stdin_input = stdin_on;
  c.tone_input = tone_input_on;
  return c;
}

}  // namespace

void switch_input_kind(int kind) {
  if (kind < input_kind_devices || kind > input_kind_jack) return;
  switch (kind) {
    case input_kind_devices:
      // Two ring channels per record device plus one more, which set_input_kind makes the tone
      // channel: 3 devices give 7 channels, with the tone on channel 6.
      sample_rings.input_channel_count = 2 * record_device_count + 1;
      restore_live_slide_size();
      derive_sample_rate();
      clear_file_info();
      break;
    case input_kind_file:
      // Taken only when coming from another kind, and before the inputs below are switched off, so
      // loading a second file keeps the first snapshot rather than an all-off one.
      if (input_kind != input_kind_file) live_inputs_kept = current_live_inputs();
      sample_rings.input_channel_count = stdin_stream.channels;
      jack_input.enabled = 0;
      stdin_stream.enabled = 0;
      stdin_on = 0;
      tone_input_on = 0;
      disable_all_record_devices();
      audio_hooks.sync_input_device_toggles();
      // Saved only on entering a file; restore_live_slide_size brings it back on leaving.
      if (input_kind != input_kind_file) live_slide_size = geometry.slide_size;
      break;
    case input_kind_stdin:
      stdin_stream.channels = in_channels;
      // An odd stream with "-quadrature" and decimation is paired with the
      // down mixer's quadrature channel after its last one.
      sample_rings.input_channel_count =
          in_channels + (options_applied.quadrature_on && input_config.decimate_by > 1 && in_channels % 2 == 1);
      stdin_stream.fd = 0;
      restore_live_slide_size();
      // Encodings 4 and 5 get the A-law and µ-law decoding tables.
      if (stdin_stream.encoding == 4) build_alaw_table(companding_table);
      if (stdin_stream.encoding == 5) build_ulaw_table(companding_table);
      derive_sample_rate();
      clear_file_info();
      break;
    case input_kind_jack:
      // One ring channel per JACK port plus the last one for the tone.
      sample_rings.input_channel_count = jack_input.port_count + 1;
      restore_live_slide_size();
      derive_sample_rate();
      clear_file_info();
      break;
  }
  // Clamped to 0..input_channel_max before set_input_kind derives the tone channel and routes from
  // it.
  if (sample_rings.input_channel_count > input_channel_max)
    sample_rings.input_channel_count = input_channel_max;
  if (sample_rings.input_channel_count < 0) sample_rings.input_channel_count = 0;
  // Routing uses the new kind before the offset is computed, since the offset's quadrature check
  // counts that kind's channels.
  set_input_kind(kind);
  compute_frequency_offset(kind, 1);
  audio_hooks.refresh_filter_labels();
}

void reapply_input_kind() {
  // Never picks the file kind: standard input wins over JACK, and record devices are the fallback.
  if (stdin_on)
    switch_input_kind(input_kind_stdin);
  else if (jack_input.enabled)
    switch_input_kind(input_kind_jack);
  else
    switch_input_kind(input_kind_devices);
}

// While a file is shown, its all-off inputs are not saved; the snapshot from before the file is
// saved instead.
live_input_choice inputs_to_save() {
  return input_kind == input_kind_file ? live_inputs_kept : current_live_inputs();
}

void disable_all_record_devices() {
  // Clears every entry of the table, not only the first record_device_count.
  for (record_device& d : record_devices) d.enabled = 0;
}
