/*
 * Holds the nine mapping records, the transform and space name tables and the source labels, and
 * carries out the mapping window's changes. A menu change edits one record, update_transform_needs
 * then recomputes the spectrum rate and the complex and half-size transform needs from every
 * active mapping, and input_mapping_refresh clears the transform cache, lays out colours and panes
 * and redraws. When the spectrum rate moved, apply_transform_change follows to resize windows,
 * slide and history. input_mapping_init must run first: it fixes each record's group and colour
 * key by position and turns on A1.
 */
#include "engine/input_mapping.h"
#include "engine/line_requests.h"

#include <cstring>

#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "core/display_settings.h"
#include "core/views.h"
#include "dsp/filters.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/line_consumers.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"

input_mapping input_mappings[input_mapping_max];
// Starts at the full nine; mappings_in_use clamps it to input_mapping_max so loops bounded by it
// stay inside input_mappings.
int input_mapping_count = 9;
int transform_mapping_count = 0;
int hilbert_lookahead = 0;
input_mapping_window_state input_mapping_window;
source_label source_labels[source_label_max];
// Entry 0 is the "OFF" label, so a count of 1 means no source and label indexes above 0 name
// sources.
int source_label_count = 1;
int extra_q_label = 0;

// Indexed by the transform enum; the trailing null lets a menu builder stop without knowing
// transform_count.
const char* const transform_names[transform_count + 1] = {
    "OFF",          "Fourier",          "complex Fourier", "Fourier ratio", "Autocorrelation",
    "Crosscorrelation", "bit Raster",   "sample Raster",   "Histogram",     nullptr};

const char* const space_names[space_count + 1] = {
    "magnitude", "magnitude'", "magnitude''", "magnitude'''", "phase",      "phase delay",
    "group delay", "Re",       "Im",          "linear",       "logarithmic", "AGC linear",
    "AGC log",   nullptr};

namespace {

bool valid_channel(int ch) { return ch >= 0 && ch < input_channel_max; }

}  // namespace

bool valid_transform(int t) { return t >= 0 && t < transform_count; }

// Used as the loop bound by the counters and colour code, so a count set above nine never reads
// past the array.
int mappings_in_use() {
  return input_mapping_count < input_mapping_max ? input_mapping_count : input_mapping_max;
}

// Complex Fourier (2), Fourier ratio (3) and crosscorrelation (5) read a second input;
// change_mapping_transform stores this in second_input.
int transform_takes_second_input(int t) {
  return t == transform_complex_fourier || t == transform_fourier_ratio ||
                 t == transform_crosscorrelation
             ? 1
             : 0;
}

// -1 for "OFF" and any unknown index; change_mapping_transform only asks for a space when the
// transform is not "OFF".
int default_space_of_transform(int t) {
  switch (t) {
    case transform_fourier:
    case transform_complex_fourier:
    case transform_fourier_ratio: return space_magnitude;
    case transform_autocorrelation:
    case transform_crosscorrelation:
    case transform_histogram: return space_agc_linear;
    case transform_bit_raster:
    case transform_sample_raster: return space_linear;
    default: return -1;
  }
}

// Transforms from autocorrelation (4) on offer linear..AGC log (9..12); the Fourier kinds and
// "OFF" offer magnitude..Im (0..8).
int first_space_of_transform(int t) { return t >= transform_autocorrelation ? space_linear : space_magnitude; }
int last_space_of_transform(int t) { return t >= transform_autocorrelation ? space_agc_log : space_im; }

// The text lives in a static buffer, so each call overwrites the previous label. A group size
// outside 1..3 counts as 3. With 2 per group, mapping 3 gives 'A'+1 and '1'+1, "B2"; an index out
// of range gives "A1".
const char* mapping_position_label(int mapping) {
  static char text[3];
  const int per = geometry.mappings_per_group >= 1 && geometry.mappings_per_group <= 3
                      ? geometry.mappings_per_group
                      : 3;
  if (mapping < 0 || mapping >= 3 * per) mapping = 0;
  text[0] = static_cast<char>('A' + mapping / per);
  text[1] = static_cast<char>('1' + mapping % per);
  text[2] = '\0';
  return text;
}

void input_mapping_init() {
  input_mapping_window = input_mapping_window_state{};
  for (int i = 0; i < input_mapping_max; ++i) {
    input_mappings[i] = input_mapping{};
    input_mappings[i].channel_group = i / 3;
    input_mappings[i].color_key = i % 3;
  }
  for (source_label& s : source_labels) s = source_label{};
  source_label_count = 1;
  extra_q_label = 0;
  transform_mapping_count = 0;
  hilbert_lookahead = 0;
  // A1 shows the first input until the routing says otherwise.
  input_mappings[0].enabled = 1;
  input_mappings[0].active = 1;
  input_mappings[0].transform = transform_fourier;
  input_mappings[0].x_channel = 0;
}

// Counts across all nine records, not only those in use, the same as count_enabled_mappings.
int routing_mapping_count() {
  int n = 0;
  for (const input_mapping& m : input_mappings) n += m.enabled ? 1 : 0;
  return n;
}

int single_input_source() {
  // Leaves out the "OFF" entry and the added quadrature label: a count of 3 with extra_q_label set
  // gives one source.
  const int sources = source_label_count - 1 - (extra_q_label ? 1 : 0);
  return sources == 1 || tone_input_on ? 1 : 0;
}

// Label 0 or one out of range yields kind 0 and -1 for device and channel. A device is derived
// only for device input, two channels per device: channel 5 is device 2.
int source_of_label(int label, int* device, int* channel) {
  int d = -1, c = -1, kind = 0;
  if (label > 0 && label < source_label_count && label < source_label_max) {
    c = source_labels[label].channel;
    kind = source_labels[label].kind;
    if (input_kind == input_kind_devices && c >= 0) d = c / 2;
  }
  if (device != nullptr) *device = d;
  if (channel != nullptr) *channel = c;
  return kind;
}

// The first label carrying the channel wins; 0, the "OFF" label, when none does.
int label_of_channel(int channel) {
  for (int i = 1; i < source_label_count && i < source_label_max; ++i)
    if (source_labels[i].channel == channel) return i;
  return 0;
}

// k counts active complex Fourier mappings and o all other active ones. The spectrum is complex
// only when every active mapping is complex Fourier, and then its rate doubles: 48000 Hz input
// gives 96000. Crosscorrelation needs a plan of half the transform bins, 4096 bins giving 2048
// points, rebuilt only when that size changes and is at least fft_min_points.
int update_transform_needs() {
  const double previous = spectrum_rate;
  int k = 0, o = 0, x = 0;
  for (const input_mapping& m : input_mappings) {
    if (!m.active) continue;
    if (m.transform == transform_complex_fourier) ++k;
    else ++o;
    if (m.transform == transform_crosscorrelation) ++x;
  }
  if (k > 0) {
    geometry.complex_spectrum = o == 0 ? 1 : 0;
    spectrum_rate = o == 0 ? 2.0 * sample_rate : sample_rate;
    if (!half_window_valid) build_half_window();
  } else {
    geometry.complex_spectrum = 0;
    spectrum_rate = sample_rate;
  }
  if (x > 0) {
    const int half = geometry.transform_bins / 2;
    if (half_fft_plan.n != half && half >= fft_min_points) {
      fft_plan_use_buffer(nullptr, nullptr);
      fft_plan_init(half_fft_plan, half);
    }
    if (!half_window_valid) build_half_window();
  }
  // Every later window rebuild builds the half window again while these
  // transforms run; before the first rebuild there is no window length yet.
  window_inputs.half_window_needed = k > 0 || x > 0 ? 1 : 0;
  update_bin_width();
  compute_spectrum_scaling();
  engine_hooks.apply_frequency_offset();
  // -1 marks a spectrum rate not yet set, so the first call never reports a change.
  return previous != -1.0 && previous != spectrum_rate ? 1 : 0;
}

// Window widths, slide and history span are settled before consumers hear of the new transform,
// and the rate notice comes after any redraw.
void apply_transform_change(int reconfigure_drift) {
  compute_window_widths();
  apply_slide_size(1, 0);
  update_history_span(paused);
  line_consumers.transform_changed(reconfigure_drift);
  // Against the slide the history was drawn at, not the one on entry: a
  // caller that applied the new slide first still gets the redraw.
  if (geometry.slide_size != history_slide) {
    redraw_spectrogram({.reset_lines = true, .resize_history = true});
    if (spectro.rulers_shown) engine_hooks.update_time_ruler();
    mark_changed(view_state::time_zoom);
  }
  line_consumers.rate_changed();
  engine_hooks.relayout_and_refresh();
}

// Within each group, clipped to the mappings in use, enabled mappings are numbered in order and
// default_color gets that place with the group's enabled and active counts.
// transform_mapping_count is then recounted over the mappings in use.
void assign_mapping_colors() {
  const int per = geometry.mappings_per_group >= 1 && geometry.mappings_per_group <= 3
                      ? geometry.mappings_per_group
                      : 3;
  for (int g = 0; g < 3; ++g) {
    const int first = g * per;
    const int end = first + per < mappings_in_use() ? first + per : mappings_in_use();
    int enabled = 0, active = 0;
    for (int i = first; i < end; ++i) {
      if (input_mappings[i].enabled) ++enabled;
      if (input_mappings[i].active) ++active;
    }
    int place = 0;
    for (int i = first; i < end; ++i)
      if (input_mappings[i].enabled)
        input_mappings[i].color_key = engine_hooks.default_color(place++, enabled, active);
  }
  engine_hooks.apply_mapping_color_maps();
  transform_mapping_count = 0;
  for (int i = 0; i < mappings_in_use(); ++i)
    if (input_mappings[i].active) ++transform_mapping_count;
}

namespace {

// After a mapping change: masters first, then the picture: a change in the
// number of panes refits the window, otherwise a redraw when asked; with no
// pane left the notice replaces the data.
void mapping_change_display(int redraw, int previous_groups) {
  engine_hooks.forget_scroll_position();
  calc_redundancy(redraw);
  const int n = engine_hooks.count_active_groups(1, 0);
  const int p = previous_groups;
  // The pane count changes the window size, except from 0 to 1, where the notice is taken away; -1
  // (unknown) never refits.
  if (n > 0) {
    if (p == 0) engine_hooks.draw_disabled_notice(1);
    if (p != -1 && p != n && !(p == 0 && n == 1)) {
      engine_hooks.fit_window(0, 1);
      engine_hooks.update_title();
    } else if (redraw) {
      redraw_spectrogram({.reset_lines = true, .clear_drawn = true});
    }
    return;
  }
  // With no pane left the window is refitted only when more than one pane was shown before.
  if (p > 1) {
    engine_hooks.fit_window(0, 1);
    engine_hooks.update_title();
  }
  engine_hooks.draw_disabled_notice(0);
  engine_hooks.force_display_refresh();
}

}  // namespace

void input_mapping_refresh(mapping_refresh r) {
  // mapping -1, as change_mapping_space passes, clears no cache.
  if (r.mapping >= 0 && r.mapping < input_mapping_max) clear_transform_cache(r.mapping);
  // The views of channels and mappings (the waveform's panes, the
  // measurement rows) follow.
  mark_changed(view_state::input_config);
  if (r.relayout) {
    assign_mapping_colors();
    engine_hooks.layout_panes();
  }
  // Its result gates the consumers' mapping notice, which comes after the picture and channel
  // layout are updated.
  const int window = engine_hooks.mapping_window_refresh();
  mapping_change_display(r.redraw ? 1 : 0, r.previous_groups);
  if (r.relayout) engine_hooks.layout_channels();
  if (window) line_consumers.mapping_changed(r.mapping);
}

void change_mapping_operation(int mapping, int operation) {
  if (mapping < 0 || mapping >= mappings_in_use()) return;
  if (operation < 0 || operation >= operation_count) return;
  set_mapping_operation(mapping, operation);
  // takes_y follows the operation's index: operations from operation_first_with_y on read a y
  // channel.
  input_mappings[mapping].takes_y = operation >= operation_first_with_y ? 1 : 0;
  if (operation == operation_hilbert) reset_hilbert(mapping_contexts[mapping].hilbert);
  if (operation == 12) sync_minus_hz_parity();
  input_mapping_refresh({.mapping = mapping, .redraw = true});
}

void change_mapping_transform(int mapping, int transform) {
  if (mapping < 0 || mapping >= mappings_in_use() || !valid_transform(transform)) return;
  // Taken before the record changes, so the refresh can compare the pane count before and after.
  const int previous_groups = count_active_groups();
  input_mapping& m = input_mappings[mapping];
  m.transform = transform;
  m.second_input = transform_takes_second_input(transform);
  // "OFF" clears active; any other transform makes active follow enabled and resets the space to
  // the transform's default.
  if (transform == transform_off) {
    m.active = 0;
  } else {
    m.active = m.enabled ? 1 : 0;
    m.space = default_space_of_transform(transform);
  }
  const int changed = update_transform_needs();
  input_mapping_refresh({.mapping = mapping, .redraw = true, .relayout = true, .previous_groups = previous_groups});
  // Only a spectrum rate change, after the refresh, needs the window and history work.
  if (changed) apply_transform_change(1);
}

void change_mapping_space(int mapping, int space) {
  if (mapping < 0 || mapping >= mappings_in_use() || space < 0 || space >= space_count) return;
  input_mappings[mapping].space = space;
  input_mapping_refresh({.redraw = true});
}

void change_mapping_y_channel(int mapping, int label) {
  if (mapping < 0 || mapping >= mappings_in_use()) return;
  int channel = -1;
  // The "OFF" label or an unknown one gives channel -1, and the change is then ignored.
  source_of_label(label, nullptr, &channel);
  if (!valid_channel(channel)) return;
  input_mappings[mapping].y_channel = channel;
  // The y channel also becomes the second input's channel.
  input_mappings[mapping].second_channel = channel;
  input_mapping_refresh({.mapping = mapping, .redraw = true});
}

// Each of the three groups counts once, at its first enabled and active mapping, so the result is
// 0..3.
int count_active_groups() {
  int groups = 0;
  for (int g = 0; g < 3; ++g) {
    for (int i = 0; i < mappings_in_use(); ++i) {
      if (input_mappings[i].channel_group == g && input_mappings[i].enabled &&
          input_mappings[i].active) {
        ++groups;
        break;
      }
    }
  }
  return groups;
}

int count_line_mappings() {
  int n = 0;
  for (int i = 0; i < mappings_in_use(); ++i)
    if (input_mappings[i].enabled && input_mappings[i].active &&
        input_mappings[i].transform != transform_off)
      ++n;
  return n;
}

int count_enabled_mappings() {
  int n = 0;
  for (const input_mapping& m : input_mappings) n += m.enabled ? 1 : 0;
  return n;
}

// Over all nine records: an active mapping counts when it is its own master or has none.
int count_nonredundant_mappings() {
  int n = 0;
  for (int i = 0; i < input_mapping_max; ++i) {
    const input_mapping& m = input_mappings[i];
    if (m.active && (m.master == i || m.master == -1)) ++n;
  }
  return n;
}
