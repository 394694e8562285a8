/*
 * Builds the routing from input channels to the analysis mappings and from the mappings to the
 * output positions, and names each source for the menus. route_input_channels resets every mapping
 * and source label, then walks the sources of the current input kind in order, numbering labels
 * from 1 and giving each the next mapping row. It then adds the down mixer's Q channel and the
 * tone, fills missing y channels and refreshes buffers, transforms and outputs. In quadrature mode
 * two consecutive labels share one mapping as an I/Q pair, followed by an inactive partner row.
 * route_outputs_from_mapping spreads the enabled mappings over JACK ports, play devices or
 * standard output.
 */
#include "audio/input_routing.h"

#include "audio/audio_hooks.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/applied_options.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "engine/stream_settings.h"
#include "files/audio_file.h"

namespace {

// Quadrature holds with the option, or with the file's own flag while a file is shown.
bool quadrature_mode() {
  return options_applied.quadrature_on || (file_quadrature && input_kind == input_kind_file);
}

bool valid_channel(int ch) { return ch >= 0 && ch < input_channel_max; }

// The routing's walk state.
struct routing_walk {
  // The next mapping row to fill; skip is the row advance_row passes over (-1 none); label is the
  // next source label, starting at 1 because label 0 reads OFF.
  int row = 0;
  int skip = -1;
  int label = 1;
};

// With three mappings per group and no quadrature, 4 or 7 sources (counted twice in kestrova mode)
// leave row s-2 empty: 4 skips row 2, 7 skips row 5; otherwise -1 skips none.
int balanced_skip_row() {
  if (geometry.mappings_per_group != 3 || quadrature_mode()) return -1;
  int s = count_input_channels();
  if (options_applied.kestrova_mode) s *= 2;
  if (s > 3 && s <= 8 && s % 3 == 1) return s - 2;
  return -1;
}

void enable_mapping(input_mapping& m, int label, int channel) {
  m.x_label = label;
  m.enabled = 1;
  m.x_channel = channel;
  // A mapping whose transform is "OFF" computes nothing: it must never ask
  // for a line.
  m.active = m.transform != transform_off ? 1 : 0;
}

int advance_row(int row, int skip) {
  ++row;
  // In monet mode the skipped row is filled as well.
  if (row == skip && !options_applied.monet_on) ++row;
  return row;
}

// One source into the label table and the mappings; returns the next row.
int assign_source_to_mapping(int ch, int row, int skip, int label, int kind) {
  const int used = mappings_in_use();
  // A refused source leaves the row unchanged, but the caller still uses up its label.
  if (row >= used || label >= source_label_max || !valid_channel(ch)) return row;
  source_labels[label] = {ch, kind};
  input_channels[ch].enabled = 1;
  input_channels[ch].source = -1;
  const bool quad = quadrature_mode();
  // Without quadrature every source gets its own row; with it, an odd label opens a pair and the
  // next, even label completes it below.
  if (!quad || label % 2 == 1) {
    enable_mapping(input_mappings[row], label, ch);
    // The row stays, so the even label that follows joins this mapping as its second source.
    if (quad) return row;
    row = advance_row(row, skip);
    // kestrova mode gives each source a second row on the same channel, with operation 2 and no y
    // input.
    if (options_applied.kestrova_mode && row < used) {
      input_mapping& m = input_mappings[row];
      enable_mapping(m, label, ch);
      set_mapping_operation(row, 2);
      m.takes_y = 0;
      row = advance_row(row, skip);
    }
    // monet mode adds, after each even label, a row with the source two rows back as x and this
    // one as y: labels 1 and 2 on rows 0 and 1 add row 2 = (channel of 1, channel of 2). This row
    // bypasses advance_row.
    if (options_applied.monet_on && label % 2 == 0 && row < used && row >= 2) {
      input_mapping& m = input_mappings[row];
      const input_mapping& first = input_mappings[row - 2];
      enable_mapping(m, first.x_label, first.x_channel);
      m.y_channel = ch;
      m.second_channel = ch;
      m.takes_y = 1;
      set_mapping_operation(row, 18);
      ++row;
    }
    return row;
  }
  // Second source of an I/Q pair.
  input_mapping& m = input_mappings[row];
  const int f = m.x_channel;
  const int previous_label = m.x_label;
  int partner;
  // Without flip, f stays x and the new channel becomes y, and both channels' source is f; with
  // flip the roles swap and both point at ch.
  if (!options_applied.flip_complex_on) {
    partner = ch;
    if (valid_channel(f)) input_channels[f].source = f;
    input_channels[ch].source = f;
  } else {
    m.x_label = label;
    m.x_channel = ch;
    partner = f;
    if (valid_channel(f)) input_channels[f].source = ch;
    input_channels[ch].source = ch;
  }
  m.y_channel = partner;
  m.second_channel = partner;
  // Fourier and autocorrelation become their two-input forms; other transforms are kept.
  if (options_applied.transform_index == transform_fourier) {
    m.transform = transform_complex_fourier;
    m.second_input = 1;
  } else if (options_applied.transform_index == transform_autocorrelation) {
    m.transform = transform_crosscorrelation;
    m.second_input = 1;
  }
  ++row;
  // The row after the pair shows the y partner as an enabled but inactive OFF mapping with the
  // partner's label, so a pair uses two rows and row + 2 is returned.
  if (row < used) {
    input_mapping& q = input_mappings[row];
    q.x_label = options_applied.flip_complex_on ? previous_label : label;
    q.enabled = 1;
    q.active = 0;
    q.transform = transform_off;
    q.second_input = 0;
    q.x_channel = partner;
    ++row;
  }
  return row;
}

// Used when an odd number of sources was routed: this row holds a lone real channel c, and c + 1
// becomes its quadrature partner. It needs two free rows, one for the pair and one for the partner
// row.
int add_downmix_q_row(int row, int skip, int label) {
  if (row >= mappings_in_use() - 1) return row;
  const int c = input_mappings[row].x_channel;
  if (!valid_channel(c) || !valid_channel(c + 1)) return row;
  extra_q_label = 1;
  row = assign_source_to_mapping(c + 1, row, skip, label, source_quadrature);
  // These links replace the ones assign_source_to_mapping set: c points at its Q channel, which
  // points nowhere.
  input_channels[c].source = c + 1;
  input_channels[c + 1].source = -1;
  return row;
}

// Fallback y: the first enabled ring channel other than x, else x itself, else the tone channel,
// else 0. With channels 0 and 1 enabled, x 0 gives 1 and x 1 gives 0.
int default_y_channel(int x) {
  const int count = sample_rings.input_channel_count < input_channel_max
                        ? sample_rings.input_channel_count
                        : input_channel_max;
  for (int i = 0; i < count; ++i)
    if (i != x && input_channels[i].enabled) return i;
  if (valid_channel(x) && input_channels[x].enabled) return x;
  if (tone_input_on && valid_channel(tone_input_channel)) return tone_input_channel;
  return 0;
}

// Label text pieces.
char label_buffer[96];

// Stops at 95 characters so label_buffer stays terminated; p is left on the terminator for the
// next append.
void append(char*& p, const char* text) {
  const char* end = label_buffer + sizeof label_buffer - 1;
  while (*text && p < end) *p++ = *text++;
  *p = '\0';
}

// Writes n in decimal, a negative n as 0, at most 15 digits: 42 is collected as 2, 4 and written
// reversed as "42".
void append_number(char*& p, int n) {
  char digits[16];
  int k = 0;
  unsigned v = n < 0 ? 0u : static_cast<unsigned>(n);
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && k < 15);
  char text[16];
  for (int i = 0; i < k; ++i) text[i] = digits[k - 1 - i];
  text[k] = '\0';
  append(p, text);
}

// Rows from mappings_in_use up are switched off, so rows from an earlier, larger count do not stay
// enabled.
void route_mapping_count_check() {
  for (int i = mappings_in_use(); i < input_mapping_max; ++i) {
    input_mappings[i].enabled = 0;
    input_mappings[i].active = 0;
  }
}

}  // namespace

// Returns label_buffer, which the next call overwrites. Label 0, and any label at or past the
// routed count, reads OFF.
const char* source_label_text(int label) {
  char* p = label_buffer;
  *p = '\0';
  if (label <= 0 || label >= source_label_max || label >= source_label_count) {
    append(p, "OFF");
    return label_buffer;
  }
  const source_label& s = source_labels[label];
  // Numbered from 1: ring channel 2 of a file reads "file 3" before its padding.
  const int n = s.channel + 1;
  // The down-mixer's Q channel sits just after the channel it completes.
  const int device_channel = s.kind == source_quadrature ? s.channel - 1 : s.channel;
  // Two ring channels per device, so channel 5 belongs to device 2; outside the devices kind the
  // device is -1.
  const int device = input_kind == input_kind_devices && device_channel >= 0 ? device_channel / 2 : -1;
  auto device_label = [&](const char* suffix) {
    const char* name = audio_device_label(device < 0 ? 0 : device, 0);
    append(p, name != nullptr ? name : "");
    append(p, suffix);
    // Device 0's labels get one extra trailing space.
    if (device == 0) append(p, " ");
  };
  switch (s.kind) {
    case source_device_left: device_label(" L"); break;
    case source_device_right: device_label(" R"); break;
    case source_device_mono: device_label(" C"); break;
    case source_tone: append(p, "tone generator"); break;
    case source_stream:
      if (input_kind == input_kind_file) {
        append(p, "file ");
        append_number(p, n);
        append(p, "             ");
      } else if (input_kind == input_kind_stdin) {
        append(p, "stdin ");
        append_number(p, n);
        append(p, "           ");
      } else {
        append(p, "jack ");
        append_number(p, n);
        append(p, "             ");
      }
      break;
    case source_quadrature:
      if (input_kind == input_kind_devices) device_label(" Q  ");
      else if (input_kind == input_kind_file) append(p, "file Q             ");
      else if (input_kind == input_kind_stdin) append(p, "stdin Q           ");
      else append(p, "jack Q             ");
      break;
    default: append(p, "OFF"); break;
  }
  return label_buffer;
}

// Masks 0 (mono), 1 (left) and 2 (right) use one channel and 3 (stereo) uses two; any other mask
// counts none.
int channels_of_mask(int mask) {
  switch (mask) {
    case 0:  // mono
    case 1:  // left
    case 2:  // right
      return 1;
    case 3:  // stereo
      return 2;
    default:
      return 0;
  }
}

// A file counts the stream record's channels, as standard input does.
int count_input_channels() {
  switch (input_kind) {
    case input_kind_devices: {
      int n = 0;
      for (int d = 0; d < record_device_count && d < audio_device_max; ++d)
        if (record_devices[d].enabled) n += channels_of_mask(record_channel_mask(d));
      return n + (tone_input_on ? 1 : 0);
    }
    case input_kind_file:
    case input_kind_stdin:
      return stdin_stream.channels;
    case input_kind_jack:
      return jack_input.port_count;
    default:
      return 0;
  }
}

void set_input_kind(int kind) {
  if (kind < input_kind_devices || kind > input_kind_jack) return;
  input_kind = kind;
  // The tone takes the last ring channel, so the channel count must be set before this call.
  tone_input_channel = sample_rings.input_channel_count - 1;
  route_input_channels();
  engine_hooks.input_kind_changed();
}

// Every mapping gets the applied transform, space and operation, with Fourier, space 0 and
// operation 0 when those are out of range; channels of -1 mean none until routing fills them.
void reset_input_mappings() {
  extra_q_label = 0;
  for (input_channel& c : input_channels) c.enabled = 0;
  const applied_options& a = options_applied;
  const int transform = valid_transform(a.transform_index) ? a.transform_index : transform_fourier;
  const int space = a.space_index >= 0 && a.space_index < space_count ? a.space_index : 0;
  const int operation = a.operation_index >= 0 && a.operation_index < operation_count ? a.operation_index : 0;
  for (int i = 0; i < input_mapping_max; ++i) {
    input_mapping& m = input_mappings[i];
    m.x_label = 0;
    m.enabled = 0;
    m.x_channel = -1;
    m.active = 0;
    m.transform = transform;
    m.space = space;
    m.y_channel = -1;
    m.takes_y = operation >= operation_first_with_y ? 1 : 0;
    m.second_input = transform_takes_second_input(transform);
    m.second_channel = -1;
    set_mapping_operation(i, operation);
  }
}

void route_input_channels() {
  // Counted before the reset, so the refresh can compare against the groups shown before.
  const int previous_groups = count_active_groups();
  reset_input_mappings();
  for (source_label& s : source_labels) s = source_label{};
  routing_walk w;
  w.skip = balanced_skip_row();
  // The label advances even when assign_source_to_mapping refuses the source.
  auto add = [&w](int ch, int kind) {
    w.row = assign_source_to_mapping(ch, w.row, w.skip, w.label, kind);
    ++w.label;
  };
  switch (input_kind) {
    case input_kind_devices:
      for (int d = 0; d < record_device_count && d < audio_device_max; ++d) {
        record_device& r = record_devices[d];
        if (!r.enabled) continue;
        switch (record_channel_mask(d)) {
          case 3:
            add(r.left_input_channel, source_device_left);
            add(r.right_input_channel, source_device_right);
            r.left_used = 1;
            r.right_used = 1;
            break;
          case 1:
            add(r.left_input_channel, source_device_left);
            r.left_used = 1;
            r.right_used = 0;
            break;
          case 2:
            add(r.right_input_channel, source_device_right);
            r.left_used = 0;
            r.right_used = 1;
            break;
          // Mono reads the right input channel.
          case 0:
            add(r.right_input_channel, source_device_mono);
            r.left_used = 0;
            r.right_used = 1;
            break;
          default:
            break;
        }
      }
      break;
    case input_kind_file:
    case input_kind_stdin:
      for (int c = 0; c < stdin_stream.channels && c < input_channel_max; ++c) add(c, source_stream);
      break;
    case input_kind_jack:
      for (int c = 0; c < jack_input.port_count && c < input_channel_max; ++c) add(c, source_stream);
      break;
    default:
      break;
  }
  // An even next label means an odd number of sources was routed: one mono device gives label 1,
  // so label 2 becomes the down mixer's Q. A file never gets one.
  if (input_kind != input_kind_file && options_applied.quadrature_on && w.label % 2 == 0 &&
      input_config.decimate_by > 1) {
    w.row = add_downmix_q_row(w.row, w.skip, w.label);
    ++w.label;
  }
  // The tone comes last, after any Q row.
  if (tone_input_on && valid_channel(tone_input_channel)) add(tone_input_channel, source_tone);
  tone_update_input_link();
  source_label_count = w.label < source_label_max ? w.label : source_label_max;
  route_mapping_count_check();
  // Rows the walk left without a y get default_y_channel of their x.
  for (int i = 0; i < mappings_in_use(); ++i) {
    input_mapping& m = input_mappings[i];
    if (m.y_channel != -1) continue;
    m.y_channel = default_y_channel(m.x_channel);
    m.second_channel = m.y_channel;
  }
  engine_hooks.alloc_input_buffers();
  // Transform needs are checked before the refresh, but a change is applied only after the outputs
  // are rerouted.
  const int changed = update_transform_needs();
  input_mapping_refresh({.relayout = true, .previous_groups = previous_groups});
  route_outputs_from_mapping();
  if (changed) apply_transform_change(0);
}

void route_outputs_from_mapping() {
  int n = routing_mapping_count();
  audio_hooks.set_pan_layout(n);
  for (virtual_position& v : virtual_positions) v.used = 0;
  // The pan pad gets the unclamped count, while the list holds at most virtual_position_max
  // entries.
  if (n > virtual_position_max) n = virtual_position_max;
  int list[virtual_position_max];
  int first_enabled = -1;
  for (int i = 0; i < input_mapping_max; ++i)
    if (input_mappings[i].enabled) {
      first_enabled = i;
      break;
    }
  // The list cycles through the enabled mappings in row order and wraps to the first one: enabled
  // rows 0 and 2 with n = 3 give 0, 2, 0. With none enabled, every entry is 0.
  int last = -1;
  for (int j = 0; j < n; ++j) {
    int next = -1;
    for (int i = last + 1; i < input_mapping_max; ++i)
      if (input_mappings[i].enabled) {
        next = i;
        break;
      }
    if (next == -1) next = first_enabled >= 0 ? first_enabled : 0;
    list[j] = next;
    last = next;
  }
  // JACK comes first: it takes the first n positions, with n limited to its port count.
  if (jack_output.enabled) {
    if (n > jack_output.port_count) n = jack_output.port_count;
    for (int j = 0; j < n; ++j) virtual_positions[j] = {1, list[j]};
  } else {
    int taken = 0;
    for (int d = 0; d < play_device_count && d < audio_device_max && taken < n; ++d) {
      const play_device& p = play_devices[d];
      if (!p.enabled) continue;
      // Each enabled play device takes two entries for its left and right positions; when the list
      // runs out, the right repeats the left.
      const int left = list[taken++];
      const int right = taken < n ? list[taken++] : left;
      if (p.left_position >= 0 && p.left_position < virtual_position_max)
        virtual_positions[p.left_position] = {1, left};
      if (p.right_position >= 0 && p.right_position < virtual_position_max)
        virtual_positions[p.right_position] = {1, right};
    }
    // Standard output gets the list only when no play device took an entry.
    if (taken == 0 && stdout_stream.enabled)
      for (int j = 0; j < n; ++j) virtual_positions[j] = {1, list[j]};
  }
  engine_hooks.output_positions_changed();
}

void change_mapping_channel(int mapping, int label) {
  // Mappings outside the rows in use are ignored.
  if (mapping < 0 || mapping >= mappings_in_use()) return;
  // Playback reads the mappings' channels: it stops first.
  if (playing) engine_hooks.pause_if_running();
  // The picture changes whole; lines in flight read this mapping's channel:
  // finish them first.
  engine_hooks.mark_full_redraw();
  engine_hooks.wait_and_flush_lines();
  const int previous_groups = count_active_groups();
  input_mapping& m = input_mappings[mapping];
  int device = -1, channel = -1;
  const int kind = source_of_label(label, &device, &channel);
  // A label that names no source, or an invalid channel, switches the mapping off.
  if (kind == source_none || !valid_channel(channel)) {
    m.x_label = 0;
    m.enabled = 0;
    m.active = 0;
  } else {
    enable_mapping(m, label, channel);
  }
  engine_hooks.alloc_input_buffers();
  const int changed = update_transform_needs();
  input_mapping_refresh({.mapping = mapping, .redraw = true, .relayout = true, .previous_groups = previous_groups});
  route_outputs_from_mapping();
  // The slide size is applied again and this mapping's buffers are reset once the new routing is
  // in place.
  apply_slide_size(0, 0);
  reset_mapping_buffers(mapping, 1);
  if (changed) apply_transform_change(1);
}
