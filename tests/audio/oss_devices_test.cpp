// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "audio/oss_devices.h"


#include "audio/audio_config.h"
#include "audio/jack_client.h"

TEST(oss_devices, probe_finds_no_devices) {
  init_audio_devices();
  EXPECT_EQ(record_device_count, 0);
  EXPECT_EQ(play_device_count, 0);
  for (int i = 0; i < audio_device_max; ++i) {
    EXPECT_EQ(record_devices[i].fd, -1);
    EXPECT_EQ(record_devices[i].input_id, no_input_id);
    EXPECT_EQ(record_devices[i].left_input_channel, 2 * i);
    EXPECT_EQ(record_devices[i].right_input_channel, 2 * i + 1);
    EXPECT_EQ(play_devices[i].left_position, 2 * i);
    EXPECT_EQ(play_devices[i].right_position, 2 * i + 1);
    EXPECT_EQ(record_devices[i].measured_rate, -1.0);
  }
  // Nothing to open: live input from devices cannot start; stopping is safe
  // any number of times.
  EXPECT_EQ(start_record_io(), -1);
  stop_audio_io(1, 0, 0);
  stop_audio_io(0, 1, 1);
  close_mixers();
}

TEST(oss_devices, device_words_are_refused_without_devices) {
  init_audio_devices();
  for (const char* word : {"mic", "line", "null", "left", "right", "", "nonsense"})
    EXPECT_EQ(parse_record_source_option(0, word), -1) << word;
  EXPECT_EQ(parse_record_source_option(0, nullptr), -1);
  EXPECT_EQ(parse_record_source_option(-1, "mic"), -1);
  EXPECT_EQ(parse_record_source_option(99, "mic"), -1);
  EXPECT_EQ(record_channel_mask(0), 0);
  EXPECT_EQ(record_channel_mask(-3), 0);
  EXPECT_STREQ(record_source_name(0, -1, 0), "null");
  EXPECT_EQ(record_fragments_ready(-1, 0), 0);
}

TEST(oss_devices, channel_mask_sets_the_channel_count) {
  init_audio_devices();
  struct row {
    int mask, channels;
  } rows[] = {{0, 1}, {1, 2}, {2, 2}, {3, 2}};
  for (const auto& r : rows) {
    set_record_channel_mask(0, r.mask);
    update_record_channel_count(0);
    EXPECT_EQ(record_devices[0].channels, r.channels) << r.mask;
  }
  set_record_channel_mask(0, 7);  // out of range: kept
  EXPECT_EQ(record_devices[0].channel_mask, 3);
  set_record_channel_mask(8, 1);  // no such slot: ignored, no overrun
  update_record_channel_count(-1);
}

TEST(oss_devices, device_labels) {
  init_audio_devices();
  record_devices[2].device_number = 3;
  play_devices[1].device_number = 0;
  EXPECT_STREQ(audio_device_label(2, 0), "/dev/audio3");
  EXPECT_STREQ(audio_device_label(2, 2), "/dev/audio3");
  EXPECT_STREQ(audio_device_label(1, 1), "/dev/audio");
  EXPECT_STREQ(audio_device_label(5, -1), "/dev/audio5");
  EXPECT_STREQ(audio_device_label(-1, 0), "");
  EXPECT_STREQ(audio_device_label(42, 0), "");
  // Another kind leaves the shared text as it was.
  EXPECT_STREQ(audio_device_label(5, -1), "/dev/audio5");
  EXPECT_STREQ(audio_device_label(0, 7), "/dev/audio5");
}

TEST(oss_devices, current_output_without_devices) {
  init_audio_devices();
  reset_audio_config();
  jack_output.enabled = 0;
  EXPECT_EQ(current_output(), output_none);
  stdout_stream.enabled = 1;
  EXPECT_EQ(current_output(), output_stdout);
  stdout_stream.enabled = 0;
  jack_output.enabled = 1;
  EXPECT_EQ(current_output(), jack_available ? output_jack : output_none);
  jack_output.enabled = 0;
}

TEST(audio_config, fragment_size_rule) {
  struct row {
    double rate;
    int refresh, fragsize, overclock;
    int bytes, frames;
    double per_second;
  } rows[] = {
      {48000, 60, -1, 0, 1 << 10, 256, 187.5},   // log2(800) = 9, + 1
      {48000, 60, -1, 1, 1 << 8, 64, 750},     // 200 per second: log2(240) = 7, + 1
      {8000, 60, -1, 0, 1 << 8, 64, 125},      // log2(133) = 7, + 1
      {4000, 200, -1, 0, 1 << 5, 8, 500},      // log2(20) = 4, + 1
      {1000, 200, -1, 0, 1 << 5, 8, 125},      // clamped up to 5
      {192000, 1, -1, 0, 1 << 13, 2048, 93.75},   // clamped down to 13
      {44100, 60, 12, 0, 1 << 12, 1024, 44100.0 / 1024},   // "-fragsize" wins
      {44100, 60, 20, 0, 1 << 13, 2048, 44100.0 / 2048},
      {44100, 60, 2, 0, 1 << 5, 8, 5512.5},
      {0.0, 60, -1, 0, 1 << 5, 8, 1.0},  // no rate: at least one per second
      {1e300, 60, -1, 0, 1 << 13, 2048, 1e300 / 2048},
  };
  for (const auto& r : rows) {
    reset_audio_config();
    output_settings.fragsize_exponent = r.fragsize;
    output_settings.overclock = r.overclock;
    choose_fragment_size(r.rate, r.refresh);
    SCOPED_TRACE(testing::Message() << r.rate << " Hz, refresh " << r.refresh);
    EXPECT_EQ(output_settings.fragment_bytes, r.bytes);
    EXPECT_EQ(output_settings.fragment_frames, r.frames);
    EXPECT_DOUBLE_EQ(output_settings.interrupts_per_second, r.per_second);
  }
  reset_audio_config();
}

TEST(audio_config, decimation_gain_and_fades) {
  reset_audio_config();
  set_decimate_gain_db(20.0f);
  EXPECT_EQ(input_config.decimate_gain_on, 1);
  EXPECT_NEAR(input_config.decimate_gain, 10.0f, 1e-5f);
  set_decimate_gain_db(0.0f);
  EXPECT_EQ(input_config.decimate_gain_on, 0);
  set_decimate_gain_db(-6.0f);
  EXPECT_EQ(input_config.decimate_gain_on, 0);
  EXPECT_EQ(input_config.decimate_gain, 1.0f);

  output_settings.fade_in_ms = 10;
  output_settings.fade_out_ms = 20;
  EXPECT_EQ(set_fade_rate(48000.0f), 1);
  EXPECT_NEAR(output_settings.fade_in_step, 1000.0 * 3.14159265 / 48000.0 / 10.0, 1e-7);
  EXPECT_NEAR(output_settings.fade_out_step, 1000.0 * 3.14159265 / 48000.0 / 20.0, 1e-7);
  EXPECT_EQ(set_fade_rate(0.0f), 0);  // no division by a zero rate
  reset_audio_config();
}

TEST(oss_devices, report_lists_the_device_files_when_nothing_opens) {
  init_audio_devices();
  testing::internal::CaptureStdout();
  print_audio_device_report(1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Probing audio devices ...\n\n/dev counts mixers=0 audio=0\n"
                     "Can't open devices, check permissions and ownerships.\n\n"),
            std::string::npos)
      << out;
  // The report never runs a shell: a device file named like a command
  // cannot do anything but be listed.
  EXPECT_EQ(out.find("sh:"), std::string::npos) << out;
}
