// Input mappings: the routing of each input kind's sources to the nine
// mappings (plain, balanced groups, quadrature pairs, flip, difference and
// magnitude companions), the labels, the transform needs and the single
// mapping changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/input_routing.h"
#include "audio/jack_client.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "app/apply_options.h"
#include "app/config.h"
#include "app/startup.h"
#include "views/spectrogram/color_maps.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "dsp/vector_ops.h"
#include "engine/operations.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "core/applied_options.h"

namespace {

struct routing : ::testing::Test {
  // The colours come from the display, as in the program.
  void SetUp() override {
    // The engine hooks are installed before clean, since clean validates the default colours,
    // which come through the display.
    install_engine_hooks();
    clean();
  }
  void TearDown() override { clean(); }

  static void clean() {
    // Each mapping's analysis buffer is freed before input_mapping_init sets the mappings up
    // again.
    for (input_mapping& m : input_mappings) std::free(m.analysis_buffer);
    vector_ops_init();
    reset_shared_state();
    reset_engine_geometry();
    input_mapping_init();
    options_applied = applied_options{};
    validate_default_colors();
    // Every record and play device is turned off and every record channel mask cleared. The mixer
    // and device counts go to zero, so only what a test routes is present.
    for (int d = 0; d < audio_device_max; ++d) {
      record_devices[d].enabled = 0;
      set_record_channel_mask(d, 0);
      play_devices[d].enabled = 0;
    }
    record_device_count = 0;
    record_devices[0].mixer = -1;
    mixer_devices[0] = mixer_device{};
    mixer_device_count = 0;
    stdin_stream.channels = 1;
    stdin_stream.enabled = 0;
    jack_input.enabled = 0;
    jack_output.enabled = 0;
    tone_input_on = 0;
    input_config.decimate_by = 1;
    sample_rate = 48000.0;
    // spectrum_rate starts at -1, so the values the quadrature tests read are ones routing set.
    spectrum_rate = -1.0;
  }

  // A file (or standard input) stream of n channels routed with p mappings
  // per group.
  static void route_stream(int kind, int channels, int per_group) {
    geometry.mappings_per_group = per_group;
    input_mapping_count = 3 * per_group;
    // Group of mapping i is i / p. With p = 3 the indices fall in groups 0,0,0,1,1,1,2,2,2; with p
    // = 1 only the first three mappings exist, one per group.
    for (int i = 0; i < input_mapping_max; ++i) input_mappings[i].channel_group = i / per_group;
    stdin_stream.channels = channels;
    // At least nine input channels are kept, whatever the stream's channel count.
    sample_rings.input_channel_count = channels > 9 ? channels : 9;
    set_input_kind(kind);
  }

  // One record device with a channel mask, input channels 0 and 1. False
  // when this build keeps the mask where a test cannot set it.
  static bool route_device(int mask) {
    // The channel mask belongs to the record source of the device's mixer.
    mixer_device_count = 1;
    // One mixer with one source, and one enabled record device on input channels 0 and 1.
    mixer_devices[0] = mixer_device{};
    mixer_devices[0].source_count = 1;
    record_device_count = 1;
    record_devices[0].mixer = 0;
    record_devices[0].enabled = 1;
    record_devices[0].left_input_channel = 0;
    record_devices[0].right_input_channel = 1;
    set_record_channel_mask(0, mask);
    // The mask is read back. A mask that did not stick returns false, which the tests turn into a
    // skip.
    if (record_channel_mask(0) != mask) return false;
    sample_rings.input_channel_count = 9;
    set_input_kind(input_kind_devices);
    return true;
  }

  static std::string enabled_positions() {
    // This gives the position labels of the enabled mappings in index order, joined by commas,
    // e.g. "A1,A2,B1".
    std::string s;
    for (int i = 0; i < input_mapping_count; ++i)
      if (input_mappings[i].enabled) {
        if (!s.empty()) s += ",";
        s += mapping_position_label(i);
      }
    return s;
  }
};

TEST_F(routing, stream_sources_fill_the_groups_with_balanced_rows) {
  struct stream_case {
    int channels, per_group;
    const char* expected;
  };
  // Sources spread over the groups as evenly as the case rows show: 7 channels give 3, 2 and 2.
  // With one mapping per group, only three mappings exist, so a fourth source is dropped.
  const stream_case cases[] = {
      {1, 3, "A1"},
      {2, 3, "A1,A2"},
      {3, 3, "A1,A2,A3"},
      {4, 3, "A1,A2,B1,B2"},  // the last group gets two rather than one
      {5, 3, "A1,A2,A3,B1,B2"},
      {7, 3, "A1,A2,A3,B1,B2,C1,C2"},
      {9, 3, "A1,A2,A3,B1,B2,B3,C1,C2,C3"},
      {12, 3, "A1,A2,A3,B1,B2,B3,C1,C2,C3"},  // sources beyond the mappings stay off
      {2, 1, "A1,B1"},
      {4, 1, "A1,B1,C1"},
      {4, 2, "A1,A2,B1,B2"},
  };
  for (const stream_case& c : cases) {
    clean();
    route_stream(input_kind_file, c.channels, c.per_group);
    EXPECT_EQ(enabled_positions(), c.expected) << c.channels << " channels, " << c.per_group;
    // Each enabled mapping reads its own channel, in order.
    int expected_channel = 0;
    for (int i = 0; i < input_mapping_count; ++i) {
      if (!input_mappings[i].enabled) continue;
      EXPECT_EQ(input_mappings[i].x_channel, expected_channel++) << mapping_position_label(i);
      EXPECT_EQ(input_mappings[i].active, 1);
      EXPECT_NE(input_mappings[i].analysis_buffer, nullptr);
    }
    // The expected channel count is the smaller of sources and mappings: 12 channels give 9, and 4
    // channels at one per group give 3. Input channels past that count must be off.
    const int routed = c.channels < input_mapping_count ? c.channels : input_mapping_count;
    for (int ch = 0; ch < input_channel_max; ++ch)
      EXPECT_EQ(input_channels[ch].enabled, ch < routed ? 1 : 0) << ch;
  }
}

TEST_F(routing, labels_name_the_source_of_each_kind) {
  route_stream(input_kind_file, 2, 3);
  // Three labels: "OFF" at 0, then one per file channel. Indices past the count and negative
  // indices both read as "OFF".
  EXPECT_EQ(source_label_count, 3);
  EXPECT_STREQ(source_label_text(0), "OFF");
  EXPECT_STREQ(source_label_text(1), "file 1             ");
  EXPECT_STREQ(source_label_text(2), "file 2             ");
  EXPECT_STREQ(source_label_text(7), "OFF");
  EXPECT_STREQ(source_label_text(-3), "OFF");
  // Channel 1 carries label 2. Channel 5 is not routed and has label 0.
  EXPECT_EQ(label_of_channel(1), 2);
  EXPECT_EQ(label_of_channel(5), 0);
  int device = 9, channel = 9;
  // A file label has no device, so the device comes back as -1 and the channel as 1. Label 0
  // returns 0 with channel -1.
  EXPECT_EQ(source_of_label(2, &device, &channel), 5);
  EXPECT_EQ(device, -1);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(source_of_label(0, &device, &channel), 0);
  EXPECT_EQ(channel, -1);

  clean();
  route_stream(input_kind_stdin, 1, 3);
  EXPECT_STREQ(source_label_text(1), "stdin 1           ");
  // One stdin channel is a single source. Two jack ports are not, and each gets a mapping.
  EXPECT_EQ(single_input_source(), 1);
  clean();
  jack_input.port_count = 2;
  sample_rings.input_channel_count = 9;
  set_input_kind(input_kind_jack);
  EXPECT_STREQ(source_label_text(2), "jack 2             ");
  EXPECT_EQ(single_input_source(), 0);
  EXPECT_EQ(enabled_positions(), "A1,A2");
}

TEST_F(routing, record_devices_route_by_channel_mask) {
  struct device_case {
    int mask;
    const char* positions;
    int first_channel, left_used, right_used;
    const char* first_suffix;
  };
  // Mask 0 is mono: one mapping reads input channel 1 and only the right input is used. Masks 1
  // and 2 take the left or the right alone, and mask 3 takes both.
  const device_case cases[] = {
      {0, "A1", 1, 0, 1, " C "},  // mono reads the right input
      {3, "A1,A2", 0, 1, 1, " L "}, {1, "A1", 0, 1, 0, " L "}, {2, "A1", 1, 0, 1, " R "},
  };
  for (const device_case& c : cases) {
    clean();
    if (!route_device(c.mask)) GTEST_SKIP() << "no settable channel mask";
    EXPECT_EQ(enabled_positions(), c.positions) << c.mask;
    EXPECT_EQ(input_mappings[0].x_channel, c.first_channel) << c.mask;
    EXPECT_EQ(record_devices[0].left_used, c.left_used) << c.mask;
    EXPECT_EQ(record_devices[0].right_used, c.right_used) << c.mask;
    const std::string text = source_label_text(1);
    ASSERT_GE(text.size(), 3u);
    // Only the last three characters are compared, since the label text before them is not checked
    // here.
    EXPECT_EQ(text.substr(text.size() - 3), c.first_suffix) << c.mask;  // device 0: one more blank
  }
  // Stereo: the second label is the right channel.
  clean();
  if (!route_device(3)) GTEST_SKIP() << "no settable channel mask";
  const std::string right = source_label_text(2);
  EXPECT_EQ(right.substr(right.size() - 3), " R ");
  EXPECT_EQ(input_mappings[1].x_channel, 1);
  // Each mapping's y defaults to the first other enabled channel.
  EXPECT_EQ(input_mappings[0].y_channel, 1);
  EXPECT_EQ(input_mappings[1].y_channel, 0);
  EXPECT_EQ(input_mappings[1].second_channel, 0);
}

TEST_F(routing, quadrature_pairs_take_a_complex_transform_and_a_silent_partner) {
  // The check runs once without flip and once with it. Flip swaps which channel is x and which is
  // y on A1.
  for (int flip = 0; flip < 2; ++flip) {
    clean();
    options_applied.quadrature_on = 1;
    options_applied.flip_complex_on = flip;
    options_applied.transform_index = transform_fourier;
    route_stream(input_kind_file, 2, 3);
    const input_mapping& a1 = input_mappings[0];
    const input_mapping& a2 = input_mappings[1];
    EXPECT_EQ(a1.enabled, 1);
    EXPECT_EQ(a1.active, 1);
    EXPECT_EQ(a1.x_channel, flip ? 1 : 0) << flip;
    EXPECT_EQ(a1.y_channel, flip ? 0 : 1) << flip;
    EXPECT_EQ(a1.second_channel, a1.y_channel);
    // The pair is computed as one complex Fourier transform on A1, with y as its second input.
    EXPECT_EQ(a1.transform, transform_complex_fourier);
    EXPECT_EQ(a1.second_input, 1);
    EXPECT_EQ(a2.enabled, 1);
    // A2 stays enabled with transform off, so it holds its channel but draws no line.
    EXPECT_EQ(a2.active, 0);
    EXPECT_EQ(a2.transform, transform_off);
    EXPECT_EQ(a2.x_channel, flip ? 0 : 1);
    EXPECT_EQ(input_channels[0].source, flip ? 1 : 0);
    EXPECT_EQ(input_channels[1].source, flip ? 1 : 0);
    // Every active mapping is complex: the spectrum rate doubles.
    EXPECT_EQ(geometry.complex_spectrum, 1);
    // Every active mapping is complex, so the spectrum rate doubles to 2 x 48000 = 96000.
    EXPECT_DOUBLE_EQ(spectrum_rate, 2.0 * sample_rate);
  }
  // "Autocorrelation" pairs become "Crosscorrelation".
  clean();
  options_applied.quadrature_on = 1;
  options_applied.transform_index = transform_autocorrelation;
  options_applied.space_index = space_agc_linear;
  route_stream(input_kind_file, 2, 3);
  // A correlation of the pair becomes a crosscorrelation. That is not a complex spectrum, so the
  // spectrum rate stays at the sample rate.
  EXPECT_EQ(input_mappings[0].transform, transform_crosscorrelation);
  EXPECT_EQ(geometry.complex_spectrum, 0);
  EXPECT_DOUBLE_EQ(spectrum_rate, sample_rate);
}

TEST_F(routing, quadrature_with_decimation_adds_the_down_mixer_channel) {
  options_applied.quadrature_on = 1;
  input_config.decimate_by = 4;
  // One mono source is an odd count for quadrature pairs. With decimation, routing adds a Q
  // channel as a third label.
  if (!route_device(0)) GTEST_SKIP() << "no settable channel mask";  // one mono source: an odd count
  EXPECT_EQ(extra_q_label, 1);
  EXPECT_EQ(source_label_count, 3);
  const std::string q = source_label_text(2);
  EXPECT_EQ(q.substr(q.size() - 5), " Q   ");
  // A1 pairs input channel 1 as x with the Q channel 2 as y. Channel 2 is enabled with source -1,
  // and channel 1 takes source 2.
  EXPECT_EQ(input_mappings[0].x_channel, 1);
  EXPECT_EQ(input_mappings[0].y_channel, 2);
  EXPECT_EQ(input_channels[1].source, 2);
  EXPECT_EQ(input_channels[2].source, -1);
  EXPECT_EQ(input_channels[2].enabled, 1);
  EXPECT_EQ(single_input_source(), 1);
}

TEST_F(routing, monet_adds_a_difference_and_kestrova_a_magnitude_companion) {
  options_applied.monet_on = 1;
  route_stream(input_kind_stdin, 2, 3);
  // Two stdin sources plus A3, which computes operation 18 from channels 0 and 1 and carries
  // source label 1.
  EXPECT_EQ(enabled_positions(), "A1,A2,A3");
  EXPECT_EQ(input_mappings[2].x_channel, 0);
  EXPECT_EQ(input_mappings[2].y_channel, 1);
  EXPECT_EQ(input_mappings[2].takes_y, 1);
  EXPECT_EQ(input_mappings[2].operation, 18);  // "x - y"
  EXPECT_EQ(input_mappings[2].x_label, 1);

  clean();
  options_applied.kestrova_mode = 1;
  route_stream(input_kind_file, 2, 3);
  // Two sources, doubled: four rows, balanced as A1, A2, B1, B2.
  EXPECT_EQ(enabled_positions(), "A1,A2,B1,B2");
  // Each source gets a plain row and a companion with operation 2 on the same channel. Source 0
  // fills A1 and A2, and source 1 fills B1 and B2, which are mappings 3 and 4.
  EXPECT_EQ(input_mappings[0].operation, 0);
  EXPECT_EQ(input_mappings[1].operation, 2);  // "| x |"
  EXPECT_EQ(input_mappings[1].x_channel, 0);
  EXPECT_EQ(input_mappings[3].x_channel, 1);
  EXPECT_EQ(input_mappings[4].operation, 2);
}

TEST_F(routing, a_tone_generator_input_is_one_more_source) {
  tone_input_on = 1;
  stdin_stream.channels = 2;
  // Two stdin channels plus the tone on channel 2 give four labels: "OFF", two stdin and the tone.
  // A3 reads the tone, and the input still counts as a single source.
  sample_rings.input_channel_count = 3;
  set_input_kind(input_kind_stdin);
  EXPECT_EQ(tone_input_channel, 2);
  EXPECT_EQ(source_label_count, 4);
  EXPECT_STREQ(source_label_text(3), "tone generator");
  EXPECT_EQ(input_mappings[2].x_channel, 2);
  EXPECT_EQ(input_mappings[2].enabled, 1);
  EXPECT_EQ(single_input_source(), 1);
  tone_input_on = 0;
}

TEST_F(routing, with_every_transform_off_no_mapping_asks_for_a_line) {
  options_applied.transform_index = transform_off;
  route_stream(input_kind_file, 3, 3);
  EXPECT_EQ(enabled_positions(), "A1,A2,A3");
  // With every transform off, the mappings are enabled but inactive. No mapping asks for a line
  // and no group is active.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(input_mappings[i].active, 0) << i;
  EXPECT_EQ(count_line_mappings(), 0);
  EXPECT_EQ(count_active_groups(), 0);
  // Turning one on makes it draw, with the transform's default space.
  change_mapping_transform(1, transform_histogram);
  EXPECT_EQ(input_mappings[1].active, 1);
  EXPECT_EQ(input_mappings[1].space, space_agc_linear);
  EXPECT_EQ(count_line_mappings(), 1);
  change_mapping_transform(1, transform_off);
  EXPECT_EQ(count_line_mappings(), 0);
}

TEST_F(routing, channel_transform_and_space_changes) {
  route_stream(input_kind_file, 2, 3);
  // "OFF" as the channel disables the mapping; a channel again enables it.
  change_mapping_channel(1, 0);
  EXPECT_EQ(input_mappings[1].enabled, 0);
  EXPECT_EQ(input_mappings[1].active, 0);
  change_mapping_channel(1, 1);
  EXPECT_EQ(input_mappings[1].enabled, 1);
  EXPECT_EQ(input_mappings[1].active, 1);
  EXPECT_EQ(input_mappings[1].x_channel, 0);
  // Label 99 is past the label count and turns the mapping off. Mapping index 42 is out of range
  // and changes nothing.
  change_mapping_channel(1, 99);  // no such label: off
  EXPECT_EQ(input_mappings[1].enabled, 0);
  change_mapping_channel(42, 1);  // no such mapping: nothing
  // A2 goes back to label 2 before the transform cases.
  change_mapping_channel(1, 2);

  struct transform_case {
    int transform, space, second_input;
  };
  // Each transform sets its default space and whether it needs a second input. The space starts
  // from space_im each time, so every change is visible. The default must lie within the
  // transform's range of spaces.
  const transform_case cases[] = {
      {transform_fourier, space_magnitude, 0},       {transform_complex_fourier, space_magnitude, 1},
      {transform_fourier_ratio, space_magnitude, 1}, {transform_autocorrelation, space_agc_linear, 0},
      {transform_crosscorrelation, space_agc_linear, 1}, {transform_bit_raster, space_linear, 0},
      {transform_sample_raster, space_linear, 0},    {transform_histogram, space_agc_linear, 0},
  };
  for (const transform_case& c : cases) {
    input_mappings[0].space = space_im;
    change_mapping_transform(0, c.transform);
    EXPECT_EQ(input_mappings[0].transform, c.transform);
    EXPECT_EQ(input_mappings[0].space, c.space) << transform_names[c.transform];
    EXPECT_EQ(input_mappings[0].second_input, c.second_input) << transform_names[c.transform];
    EXPECT_LE(first_space_of_transform(c.transform), c.space);
    EXPECT_GE(last_space_of_transform(c.transform), c.space);
  }
  // "OFF" keeps the space.
  input_mappings[0].space = space_agc_log;
  // Turning the transform off keeps the space. Index 9 is past the last transform and leaves it
  // off.
  change_mapping_transform(0, transform_off);
  EXPECT_EQ(input_mappings[0].space, space_agc_log);
  change_mapping_transform(0, 9);  // out of range: nothing
  EXPECT_EQ(input_mappings[0].transform, transform_off);

  change_mapping_space(1, space_phase);
  EXPECT_EQ(input_mappings[1].space, space_phase);
  // Space 13 is past the last space and leaves space_phase in place.
  change_mapping_space(1, 13);
  EXPECT_EQ(input_mappings[1].space, space_phase);

  // Operation 17 takes a y input. 25 is out of range and keeps 17.
  change_mapping_operation(1, 17);
  EXPECT_EQ(input_mappings[1].takes_y, 1);
  change_mapping_operation(1, 25);
  EXPECT_EQ(input_mappings[1].operation, 17);
  // Label 1 maps to channel 0, and second_channel follows the new y.
  change_mapping_y_channel(1, 1);
  EXPECT_EQ(input_mappings[1].y_channel, 0);
  EXPECT_EQ(input_mappings[1].second_channel, 0);
}

TEST_F(routing, each_group_gets_a_combination_of_colours_that_mixes) {
  const int counts[] = {1, 2, 3, 5, 9};
  for (int channels : counts) {
    clean();
    route_stream(input_kind_file, channels, 3);
    // The colour keys of each group's enabled mappings must form a valid combination. A group with
    // no enabled mapping is skipped.
    for (int g = 0; g < 3; ++g) {
      int keys[3];
      int n = 0;
      for (int i = 3 * g; i < 3 * g + 3; ++i)
        if (input_mappings[i].enabled) keys[n++] = input_mappings[i].color_key;
      if (n == 0) continue;
      EXPECT_EQ(valid_color_combination(n, keys), 1) << channels << " channels, group " << g;
    }
    // The count of transform mappings is the smaller of the channel count and 9.
    EXPECT_EQ(transform_mapping_count, channels < 9 ? channels : 9);
  }
}

TEST_F(routing, mappings_with_the_same_input_and_transform_share_one_master) {
  route_stream(input_kind_file, 3, 3);
  EXPECT_EQ(count_nonredundant_mappings(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(input_mappings[i].master, -1) << i;
  // A3 onto A1's channel: A1 computes, A3 reuses its transform.
  change_mapping_channel(2, 1);
  EXPECT_EQ(input_mappings[0].master, 0);
  EXPECT_EQ(input_mappings[2].master, 0);
  EXPECT_EQ(input_mappings[1].master, -1);
  EXPECT_EQ(count_nonredundant_mappings(), 2);
  // Another space still shares the transform; another transform does not.
  change_mapping_space(2, space_phase);
  EXPECT_EQ(input_mappings[2].master, 0);
  // A different transform breaks the sharing, and both go back to -1.
  change_mapping_transform(2, transform_histogram);
  EXPECT_EQ(input_mappings[0].master, -1);
  EXPECT_EQ(input_mappings[2].master, -1);
  EXPECT_EQ(count_nonredundant_mappings(), 3);
  // A mapping that stops computing is nobody's follower.
  change_mapping_transform(2, transform_fourier);
  // After A3 rejoins Fourier, A1 is turned off. A3 becomes its own computing mapping, and two
  // transforms remain: A2 and A3.
  change_mapping_transform(0, transform_off);
  EXPECT_EQ(input_mappings[2].master, -1);
  EXPECT_EQ(count_nonredundant_mappings(), 2);
}

TEST_F(routing, tables_and_position_labels) {
  // Both name tables end with a null: transforms after index 8, spaces after index 12.
  EXPECT_STREQ(transform_names[0], "OFF");
  EXPECT_STREQ(transform_names[8], "Histogram");
  EXPECT_EQ(transform_names[9], nullptr);
  EXPECT_STREQ(space_names[0], "magnitude");
  EXPECT_STREQ(space_names[3], "magnitude'''");
  EXPECT_STREQ(space_names[12], "AGC log");
  EXPECT_EQ(space_names[13], nullptr);
  const char* three[] = {"A1", "A2", "A3", "B1", "B2", "B3", "C1", "C2", "C3"};
  geometry.mappings_per_group = 3;
  // The letter is the group (i / per group) and the digit the place in it plus one. At one per
  // group index 1 is B1, and at two per group index 3 is B2.
  for (int i = 0; i < 9; ++i) EXPECT_STREQ(mapping_position_label(i), three[i]);
  geometry.mappings_per_group = 1;
  EXPECT_STREQ(mapping_position_label(1), "B1");
  EXPECT_STREQ(mapping_position_label(2), "C1");
  geometry.mappings_per_group = 2;
  EXPECT_STREQ(mapping_position_label(3), "B2");
}

TEST_F(routing, monitoring_routes_give_each_output_position_a_mapping) {
  route_stream(input_kind_file, 3, 3);
  play_device_count = 2;
  play_devices[0].enabled = 1;
  play_devices[0].left_position = 0;
  play_devices[0].right_position = 1;
  play_devices[1].enabled = 1;
  play_devices[1].left_position = 2;
  play_devices[1].right_position = 3;
  // Positions 0 to 3 belong to two enabled devices, and positions 0, 1 and 2 take mappings 0, 1
  // and 2.
  route_outputs_from_mapping();
  EXPECT_EQ(virtual_positions[0].used, 1);
  EXPECT_EQ(virtual_positions[0].input_mapping, 0);
  EXPECT_EQ(virtual_positions[1].input_mapping, 1);
  EXPECT_EQ(virtual_positions[2].input_mapping, 2);
  // The list is exhausted: the right side repeats the left.
  EXPECT_EQ(virtual_positions[3].input_mapping, 2);
  EXPECT_EQ(virtual_positions[4].used, 0);
  // The play devices are turned off again.
  play_devices[0].enabled = play_devices[1].enabled = 0;
  play_device_count = 0;
}

}  // namespace
