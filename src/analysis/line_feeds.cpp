/*
 * Routes each line the engine computes into the analysis models by filling line_consumers with
 * small functions and lambdas. The helpers in the unnamed namespace write lines into the
 * destination average bank or into a mapping's drift beam. The lambdas answer the engine's
 * questions, such as whether to collect, which gains apply and which channels are measured. They
 * also notify the average, histogram, waveform and measurement views. Every lambda reads the
 * global settings when it is called, not when it is installed, so a changed setting takes effect
 * on the next line.
 */
#include "analysis/line_feeds.h"

#include <algorithm>

#include "analysis/average.h"
#include "analysis/deferred_drift.h"
#include "analysis/drift_integrator.h"
#include "analysis/drift_paste.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "core/run_mode.h"
#include "core/views.h"
#include "dsp/vector_ops.h"
#include "engine/line_consumers.h"
#include "engine/pipeline.h"

namespace {

// The configured bank is clamped into 0 .. average_bank_count - 1: with 4 banks, a setting of 7
// writes bank 3 and -1 writes bank 0.
average_bank& destination_bank() {
  return average_banks[std::clamp(average_destination.bank, 0, average_bank_count - 1)];
}

void collect_power(const pipeline_job& job, const float* line, int bins, int equalize) {
  average_bank& bank = destination_bank();
  bank.curve_points = -1;
  // curve_points is reset to -1 even when the bank has no sum buffer, and such a bank takes
  // nothing. The line is cut to accumulator_entries, so a transform wider than the accumulator
  // never writes past it.
  if (bank.accumulator.sum)
    accumulate_slice(line, std::min(bins, accumulator_entries), bank.accumulator, equalize, job.blend_factor);
}

// The non-magnitude builders' lines: added, or blended while decaying.
void collect_values(const pipeline_job& job, const float* line, int n) {
  average_bank& bank = destination_bank();
  bank.curve_points = -1;
  average_accumulator& acc = bank.accumulator;
  if (!acc.sum) return;
  n = std::min(n, accumulator_entries);
  // Pasting, or decay off, adds the line and raises the count; otherwise vec_blend mixes it into
  // the sum with the job's blend_factor and leaves the count as it is.
  if (average_destination.paste || !average_destination.decay) {
    vector_ops.vec_add_floats(acc.sum, line, n);
    bump_accumulator_count(acc);
  } else {
    vector_ops.vec_blend(acc.sum, line, n, job.blend_factor);
  }
}

int beam_power(pipeline_job& job, float* line, int first, int end, int equalize, int* gains) {
  *gains = 0;
  // A mapping outside the drift beams leaves the line as it is, *gains at 0 and equalize as passed
  // in.
  if (job.mapping < 0 || job.mapping >= drift_mapping_count) return equalize;
  average_accumulator& acc = drift_beams[job.mapping].accumulator;
  // The window first .. end - 1 goes into the beam before the read, so when the job draws, the
  // deferred read writes the beam's result over those same bins of the line.
  accumulate_slice_window(line, first, end, acc, job.mapping, equalize);
  // A beam that holds no slice yet has nothing to show: the line stays.
  if (job.draw && acc.sum && acc.count > 0)
    read_accumulator_deferred(acc, end - first, drift_settings.inverse_width, line + first, job.mapping);
  // Equalize comes back 0 unless the beam's accumulator has no_drift set; *gains carries its
  // equalized value to the caller.
  if (!acc.no_drift) equalize = 0;
  *gains = acc.equalized;
  return equalize;
}

void beam_values(pipeline_job& job, float* line, int first, int end) {
  if (job.mapping < 0 || job.mapping >= drift_mapping_count) return;
  average_accumulator& acc = drift_beams[job.mapping].accumulator;
  accumulate_slice_window_nodrift(line, first, end, acc, job.mapping);
  // The beam sums hold the line's bins first .. end - 1.
  if (job.draw && acc.sum && acc.count > 0) read_accumulator(acc, end - first, drift_settings.inverse_width, line + first);
}

}  // namespace

void install_line_consumers() {
  line_consumers_record& c = line_consumers;
  // The path count is 0 while auto drift is off.
  c.beam = [] {
    return line_beam{drift_settings.beam_width, drift_settings.drift_slide_size,
                     drift_settings.auto_drift ? drift_settings.beam_path_count : 0};
  };
  c.reset_beam = reset_beam;
  c.set_drift_origin = set_drift_origin;
  // The average collects while its window is shown, or for Auto Collect;
  // never the lines browsed in pause (the picture drawn again after a
  // change would add to what a paste put in the bank).
  c.collecting = [] {
    return (recording || playing) && (average_window_shown() || equalization_window.auto_collect) ? 1 : 0;
  };
  c.collect_channel = [] { return average_destination.collect_channel; };
  c.blend_weight = [] { return average_destination.decay_weight; };
  c.measured = [](int m) {
    // The index is checked before measure_channels is read; with per_line off no channel counts as
    // measured.
    return measure_requests.per_line && m >= 0 && m < measure_channel_count && measure_channels[m].measured ? 1 : 0;
  };
  c.take_measure_sequence = measure_take_sequence;
  c.measure_lines_unordered = measure_lines_unordered;
  c.waveform_columns = [] { return std::clamp(waveform_state.width, 0, waveform_width_max); };

  // nullptr while curve_type is 0: no equalization gains are offered then.
  c.equalization_gains = [] {
    return equalization_state.curve_type != 0 ? static_cast<const float*>(equalization_state.equalization_gain_table)
                                              : nullptr;
  };
  c.equalize_db = equalize_db_clamped;
  // The bin count is cut to accumulator_entries as in collect_power. The job's own lock and ticket
  // decide its turn, and the bool result becomes 1 or 0.
  c.add_in_turn = [](pipeline_job& job, const float* line, int bins, int equalize) {
    return average_add_in_turn(*job.averaging_lock, job.averaging_ticket, line, std::min(bins, accumulator_entries),
                               equalize, job.blend_factor)
               ? 1
               : 0;
  };
  c.collect_power = collect_power;
  c.collect_values = collect_values;
  c.beam_power = beam_power;
  c.beam_values = beam_values;
  // Lines are measured at scale 1.0f; the sequence and in_order pass straight to the posted path.
  c.measure_line = [](const float* line, int bins, int mapping, int equalize, long long sequence, int in_order) {
    measure_posted_spectrum(line, bins, mapping, 1.0f, equalize, sequence, in_order);
  };
  c.end_turn = average_end_turn;
  c.job_finalized = poll_deferred_drift;

  // The live slide's operated samples: histogram first, then the clip count.
  c.wants_samples = [] { return histogram_window_state.shown || measure_requests.clip_counting ? 1 : 0; };
  // Each flag is tested on its own, so a slide may feed the histogram, the clip count, both or
  // neither.
  c.take_samples = [](const float* samples, int n, int mapping) {
    if (histogram_window_state.shown) histogram_accumulate(samples, n, mapping, 1);
    if (measure_requests.clip_counting) count_clips_float(samples, n, mapping, 1);
  };
  c.live_line = [] {
    if (average_window_shown()) average_tick();
  };

  c.slide_changed = [] {
    average_timer_transforms();
    waveform_state.redraw = 1;
    waveform_state.last_position = -1;
  };
  c.transform_changed = [](int reconfigure) {
    // The antialiasing runs on every transform change. Only a reconfigure request rebuilds the
    // integrator, freeing its cache and auto state.
    antialias_zoom_slices(0);
    if (reconfigure) reconfigure_drift_integrator({.set_beam_scale = true, .free_cache = true, .free_auto = true});
  };
  c.rate_changed = average_rate_changed;
  c.buffers_replaced = [] { reconfigure_drift_integrator({.set_beam_scale = true, .free_cache = true}); };
  c.mapping_changed = [](int mapping) {
    // The average's channel is synced for every mapping, negative ones included. Only a valid
    // mapping goes on: the integrator is reconfigured only while beam_width is above 1, and the
    // histogram is notified only when not paused.
    average_sync_channel({});
    if (mapping < 0) return;
    if (drift_settings.beam_width > 1) reconfigure_drift_integrator({});
    if (!paused) histogram_mapping_changed();
  };
  // Plot height times dB zoom: a 300-pixel plot at zoom 0.5 gives 150.
  c.average_plot_gain = [] {
    return static_cast<float>(average_window_state.plot_height) * average_window_state.db_zoom;
  };

  // New lines reach the views in the step's order: average, histogram and
  // waveform; after the selection length, the measurements (which may read
  // what the average rendered for them).
  c.lines_drawn = [] {
    if (average_window_shown()) announce_average_new_data();
    if (histogram_window_state.shown) histogram_new_data();
    if (waveform_state.visible) mark_changed(view_state::waveform_data);
  };
  c.lines_drawn_late = [] {
    if (measure_requests.update_all) mark_changed(view_state::measurement_data);
  };
}
