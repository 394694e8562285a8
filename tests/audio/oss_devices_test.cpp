// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "audio/oss_devices.h"

#include <cstring>
#include <string>

#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/oss_io.h"
#include "support/oss_emulator.h"

using testkit::oss_emulator_config;

namespace {

// Maps a rate to its index in a device's rates array. Slot k holds the rate of sample_rate_table
// entry k + 1, so the table's first entry has no slot. A rate outside the standard slots gives -1.
int rate_slot(int rate) {
  for (int k = 0; k < standard_rate_slots; ++k)
    if (sample_rate_table[k + 1] == rate) return k;
  return -1;
}

}  // namespace

// Run in the test process without the emulator, the probe is expected to find nothing, yet the
// per-slot defaults are still laid out for every slot.
TEST(oss_devices, probe_finds_no_devices) {
  init_audio_devices();
  EXPECT_EQ(record_device_count, 0);
  EXPECT_EQ(play_device_count, 0);
  EXPECT_EQ(mixer_device_count, 0);
  EXPECT_EQ(dsp_device_count, 0);
  EXPECT_EQ(devfs_naming, 0);
  for (int i = 0; i < audio_device_max; ++i) {
    EXPECT_EQ(record_devices[i].fd, -1);
    EXPECT_EQ(record_devices[i].input_id, no_input_id);
    // Record device i owns input channels 2i and 2i + 1, and play device i the same two positions:
    // slot 3 gets 6 and 7.
    EXPECT_EQ(record_devices[i].left_input_channel, 2 * i);
    EXPECT_EQ(record_devices[i].right_input_channel, 2 * i + 1);
    EXPECT_EQ(play_devices[i].left_position, 2 * i);
    EXPECT_EQ(play_devices[i].right_position, 2 * i + 1);
    // An unmeasured rate is -1.0, not zero.
    EXPECT_EQ(record_devices[i].measured_rate, -1.0);
    // No probed rate is "not supported", never a rate of zero.
    for (int r : record_devices[i].rates) EXPECT_EQ(r, -1);
  }
  // With no play device to match, and for a negative index, the answer is -1.
  EXPECT_EQ(record_device_of_play_device(0), -1);
  EXPECT_EQ(record_device_of_play_device(-1), -1);
  // Nothing enabled, nothing to open; stopping is safe any number of times.
  stop_audio_io({.reset_play = true});
  // The second stop uses the other flags, so both kinds of reset run with nothing open.
  stop_audio_io({.reset_input = true, .clear_device_counters = true});
  // Closing mixers must also go through when none were opened.
  close_mixers();
}

TEST(oss_devices, device_words_are_refused_without_devices) {
  init_audio_devices();
  // Every word, known or not, is refused while device 0 has no mixer, and so are a null word and
  // device indexes out of range.
  for (const char* word : {"mic", "line", "null", "left", "right", "", "nonsense"})
    EXPECT_EQ(parse_record_source_option(0, word), -1) << word;
  EXPECT_EQ(parse_record_source_option(0, nullptr), -1);
  EXPECT_EQ(parse_record_source_option(-1, "mic"), -1);
  EXPECT_EQ(parse_record_source_option(99, "mic"), -1);
  // No device means no channels: the mask is 0 for slot 0 and for a negative index alike.
  EXPECT_EQ(record_channel_mask(0), 0);
  EXPECT_EQ(record_channel_mask(-3), 0);
  // Source index -1 is named "null", the same name an unknown mixer channel gets.
  EXPECT_STREQ(record_source_name(0, -1, 0), "null");
  // Descriptor -1 reports no fragments ready, so a reader would read nothing.
  EXPECT_EQ(record_fragments_ready(-1, 0), 0);
  EXPECT_EQ(select_record_source(0, 0), -1);
  set_record_channel_mask(8, 1);  // no such slot: ignored, no overrun
  // Index -1 must not disturb slot 0, and a count recomputed from mask 0 is one channel, the mono
  // case.
  update_record_channel_count(-1);
  update_record_channel_count(0);
  EXPECT_EQ(record_devices[0].channels, 1);
}

TEST(oss_devices, device_and_mixer_labels) {
  init_audio_devices();
  // The label follows the device number, not the slot. Slot 2 holding device 3 is "/dev/audio3",
  // and device number 0 gets the bare name.
  record_devices[2].device_number = 3;
  play_devices[1].device_number = 0;
  EXPECT_STREQ(audio_device_label(2, 0), "/dev/audio3");
  // Kind 0 reads record devices and kind 1 play devices. Kind 2 gives slot 2 the same label as
  // kind 0, and kind -1 takes the index itself as the number.
  EXPECT_STREQ(audio_device_label(2, 2), "/dev/audio3");
  EXPECT_STREQ(audio_device_label(1, 1), "/dev/audio");
  EXPECT_STREQ(audio_device_label(5, -1), "/dev/audio5");
  // Indexes out of range give an empty label rather than a name.
  EXPECT_STREQ(audio_device_label(-1, 0), "");
  EXPECT_STREQ(audio_device_label(42, 0), "");
  EXPECT_STREQ(audio_device_label(0, 7), "/dev/audio");  // another kind: the bare name
  EXPECT_STREQ(audio_device_path(2, 0), "/dev/audio3");
  // Mixers follow the same rule: number 0 is bare, others append the number.
  EXPECT_STREQ(mixer_device_label(0), "/dev/mixer");
  EXPECT_STREQ(mixer_device_label(4), "/dev/mixer4");
  EXPECT_STREQ(mixer_device_label(-1), "");
  // Without a probe, no codec name has been read.
  EXPECT_STREQ(mixer_codec_name(0), "");
  // The second argument picks the spaced, readable label (1) or the underscore form (0). An
  // unknown channel is "null".
  EXPECT_STREQ(mixer_channel_label(20, 1), "phone in");
  EXPECT_STREQ(mixer_channel_label(20, 0), "phone_in");
  EXPECT_STREQ(mixer_channel_label(7, 1), "microphone");
  EXPECT_STREQ(mixer_channel_label(99, 0), "null");
}

TEST(oss_devices, current_output_without_devices) {
  init_audio_devices();
  // The probe finds no play devices here, so only the stream flags decide the output.
  reset_audio_config();
  // JACK output is switched off by hand before each check.
  jack_output.enabled = 0;
  EXPECT_EQ(current_output(), output_none);
  stdout_stream.enabled = 1;
  EXPECT_EQ(current_output(), output_stdout);
  stdout_stream.enabled = 0;
  jack_output.enabled = 1;
  // JACK output is chosen only when jack_available is set; otherwise nothing is.
  EXPECT_EQ(current_output(), jack_available ? output_jack : output_none);
  // Restored so later tests see JACK output off.
  jack_output.enabled = 0;
}

TEST(audio_config, fragment_size_rule) {
  // One case per row: rate, display refresh, "-fragsize" exponent (-1 when not given) and
  // overclock flag. Then the expected fragment bytes, frames (bytes / 4, two 16-bit channels) and
  // fragments per second (rate / frames).
  struct row {
    double rate;
    int refresh, fragsize, overclock;
    int bytes, frames;
    double per_second;
  } rows[] = {
      // The exponent is the nearest integer to log2(rate / target), plus 1.
      {44100, 60, -1, 0, 1 << 11, 512, 44100.0 / 512},  // log2(735) = 9.52: 10, + 1
      {48000, 60, -1, 0, 1 << 11, 512, 93.75},         // log2(800) = 9.64
      {48000, 60, -1, 1, 1 << 9, 128, 375},            // 200 per second: log2(240) = 7.91
      {8000, 60, -1, 0, 1 << 8, 64, 125},              // log2(133) = 7.06
      {22050, 60, -1, 0, 1 << 10, 256, 22050.0 / 256}, // log2(367.5) = 8.52
      {4000, 200, -1, 0, 1 << 5, 8, 500},              // log2(20) = 4.32: 5, clamp keeps 5
      {1000, 200, -1, 0, 1 << 5, 8, 125},              // clamped up to 5
      {192000, 1, -1, 0, 1 << 13, 2048, 93.75},        // clamped down to 13
      {44100, 0, -1, 0, 1 << 9, 128, 44100.0 / 128},   // unknown refresh: 200 per second
      {44100, 60, 12, 0, 1 << 12, 1024, 44100.0 / 1024},  // "-fragsize" wins
      {44100, 60, 20, 0, 1 << 13, 2048, 44100.0 / 2048},
      {44100, 60, 2, 0, 1 << 5, 8, 5512.5},
      {0.0, 60, -1, 0, 1 << 5, 8, 1.0},  // no rate: at least one per second
      {1e300, 60, -1, 0, 1 << 13, 2048, 1e300 / 2048},
  };
  // Worked case, the first row: 44100 / 60 = 735, and log2 = 9.52 rounds to 10, plus 1 gives
  // exponent 11. That is 2048 bytes, 512 frames and 86.13 per second. Exponents are kept within 5
  // to 13, also those given by "-fragsize".
  for (const auto& r : rows) {
    // Each row starts from defaults, so the previous row's "-fragsize" and overclock do not carry
    // over.
    reset_audio_config();
    output_settings.fragsize_exponent = r.fragsize;
    output_settings.overclock = r.overclock;
    // The choice is written into output_settings, which the checks read back.
    choose_fragment_size(r.rate, r.refresh);
    SCOPED_TRACE(testing::Message() << r.rate << " Hz, refresh " << r.refresh);
    EXPECT_EQ(output_settings.fragment_bytes, r.bytes);
    EXPECT_EQ(output_settings.fragment_frames, r.frames);
    EXPECT_DOUBLE_EQ(output_settings.interrupts_per_second, r.per_second);
  }
  // Left at defaults for the tests that follow.
  reset_audio_config();
}

TEST(audio_config, decimation_gain_and_fades) {
  reset_audio_config();
  // 20 dB is a linear gain of 10, that is 10^(20/20), and it turns the gain on.
  set_decimate_gain_db(20.0f);
  EXPECT_EQ(input_config.decimate_gain_on, 1);
  EXPECT_NEAR(input_config.decimate_gain, 10.0f, 1e-5f);
  // Zero or negative dB turn the gain off. After -6 dB the stored gain is 1, not 10^(-6/20).
  set_decimate_gain_db(0.0f);
  EXPECT_EQ(input_config.decimate_gain_on, 0);
  set_decimate_gain_db(-6.0f);
  EXPECT_EQ(input_config.decimate_gain_on, 0);
  EXPECT_EQ(input_config.decimate_gain, 1.0f);

  // The fade step is pi divided by the fade's length in samples. 10 ms at 48000 Hz is 480 samples,
  // a step of pi/480, about 0.00654; the 20 ms fade out takes half that step.
  output_settings.fade_in_ms = 10;
  output_settings.fade_out_ms = 20;
  // A positive rate is accepted with 1.
  EXPECT_EQ(set_fade_rate(48000.0f), 1);
  EXPECT_NEAR(output_settings.fade_in_step, 1000.0 * 3.14159265 / 48000.0 / 10.0, 1e-7);
  EXPECT_NEAR(output_settings.fade_out_step, 1000.0 * 3.14159265 / 48000.0 / 20.0, 1e-7);
  EXPECT_EQ(set_fade_rate(0.0f), 0);  // no division by a zero rate
  // Fade lengths and gain go back to defaults.
  reset_audio_config();
}

TEST(oss_devices, report_lists_the_device_files_when_nothing_opens) {
  init_audio_devices();
  testing::internal::CaptureStdout();
  // With no devices, the report shows zero counts of each kind and the permissions hint.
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

// The probe through the emulator: each scenario runs in its own child.
TEST(oss_devices, probe_scenarios_under_the_emulator) {
  testkit::temp_dir dir;
  // Each row names a child test below and the emulator set-up it runs under.
  struct scenario {
    const char* test;
    oss_emulator_config config;
  };
  // Device lists are comma-separated device numbers; an empty list means none of that kind.
  oss_emulator_config gap;  // devices 0 and 2, 1 missing
  gap.mixers = gap.dsps = "0,2";
  oss_emulator_config devfs;
  devfs.naming = "devfs";
  oss_emulator_config fixed_rate;
  fixed_rate.rate = 44100;
  oss_emulator_config near_rate;
  near_rate.rate_offset = -3;
  oss_emulator_config busy;
  // Device 0 is busy. The child expects it still counted as one sound device, write-only and
  // without rates.
  busy.busy = "0";
  busy.dsps = "";
  oss_emulator_config no_recmask;
  no_recmask.recmask = 1 << 1;  // only "bass": no preference channel
  // Channels 4, 6, 8 and 9 exist, and the child expects only 6, 8 and 4 to become sources.
  no_recmask.devmask = (1 << 4) | (1 << 6) | (1 << 8) | (1 << 9);
  oss_emulator_config two;
  two.mixers = two.dsps = "0,1";
  oss_emulator_config none;
  none.mixers = none.dsps = "";
  oss_emulator_config usb;
  usb.mixer_name = "USB Audio Device With A Long Name";
  oss_emulator_config two_dsp;  // three codecs that come with two sound devices each
  two_dsp.mixers = "0,1,2";
  two_dsp.dsps = "0,1,2,3";
  two_dsp.mixer_name = "Creative SBLive! Value";
  // Three mixers over four sound devices; the child expects each mixer marked as a codec with two
  // sound devices.
  two_dsp.version = 0x30802;
  const scenario scenarios[] = {
      {"oss_probe_child.codecs_with_two_sound_devices", two_dsp},
      {"oss_probe_child.devices_0_and_2", gap},
      {"oss_probe_child.devfs_names", devfs},
      {"oss_probe_child.device_answers_44100_to_everything", fixed_rate},
      {"oss_probe_child.answers_a_few_hertz_off_are_kept", near_rate},
      {"oss_probe_child.busy_device_has_no_rates", busy},
      {"oss_probe_child.sources_from_the_device_mask", no_recmask},
      {"oss_probe_child.mixer_option_moves_the_device", two},
      {"oss_probe_child.nothing_found", none},
      {"oss_probe_child.usb_codec_name", usb},
  };
  // Each scenario is a separate child run with its own emulator set-up, so every probe starts in a
  // fresh process. A failure is reported under the child's name.
  for (const auto& s : scenarios)
    EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator(s.test, s.config))) << s.test;
}

TEST(oss_probe_child, devices_0_and_2) {
  EMULATED_ONLY();
  init_audio_devices();
  // With number 1 missing, the slots stay packed: slot 1 holds mixer 2 and sound device 2.
  ASSERT_EQ(mixer_device_count, 2);
  ASSERT_EQ(dsp_device_count, 2);
  EXPECT_EQ(devfs_naming, 0);
  EXPECT_EQ(mixer_devices[0].mixer_number, 0);
  EXPECT_EQ(mixer_devices[1].mixer_number, 2);
  EXPECT_STREQ(mixer_device_label(0), "/dev/mixer");
  EXPECT_STREQ(mixer_device_label(1), "/dev/mixer2");
  EXPECT_STREQ(audio_device_label(0, -1), "/dev/audio");
  EXPECT_STREQ(audio_device_label(1, -1), "/dev/audio2");
  ASSERT_EQ(record_device_count, 2);
  ASSERT_EQ(play_device_count, 2);
  EXPECT_EQ(record_devices[1].device_number, 2);
  EXPECT_EQ(play_devices[1].device_number, 2);
  EXPECT_STREQ(audio_device_label(1, 0), "/dev/audio2");
  // Record device 1 is tied to mixer slot 1, and play device 1 maps back to record device 1.
  EXPECT_EQ(record_devices[1].mixer, 1);
  EXPECT_EQ(record_device_of_play_device(1), 1);
  // The mixers stay open, the probe's sound-device descriptors are closed.
  EXPECT_GE(mixer_devices[0].fd, 0);
  EXPECT_EQ(dsp_devices[0].probe_fd, -1);
  // The version and names are what the emulator reports by default.
  EXPECT_EQ(mixer_devices[0].oss_version, 0x030903);
  EXPECT_STREQ(mixer_codec_name(0), "Emulated Codec");
  EXPECT_STREQ(mixer_type_text(0), "EMU");
  // Default emulated mixer: line, microphone, CD recordable, in preference order.
  ASSERT_EQ(mixer_devices[0].source_count, 3);
  EXPECT_STREQ(record_source_name(0, 0, 0), "microphone");
  EXPECT_STREQ(record_source_name(0, 1, 0), "line");
  EXPECT_STREQ(record_source_name(0, 2, 0), "CD");
  // The microphone source is marked stereo kind 1, and the line source covers both channels (mask
  // 3).
  EXPECT_EQ(mixer_devices[0].sources[0].stereo_kind, 1);
  EXPECT_EQ(mixer_devices[0].sources[1].channel_mask, 3);
  EXPECT_TRUE(mixer_devices[0].gain_control.valid);
  // The recording gain is mixer channel 12.
  EXPECT_EQ(mixer_devices[0].gain_control.channel, 12);
  EXPECT_TRUE(mixer_devices[0].pcm_control.valid);
  // Device 0 probes as duplex kind 2, with trigger support and two channels.
  EXPECT_EQ(record_devices[0].duplex, 2);
  EXPECT_EQ(record_devices[0].can_trigger, 1);
  EXPECT_EQ(record_devices[0].channels_probed, 2);
  EXPECT_EQ(play_devices[0].can_trigger, 1);
  // The default emulated device takes every standard rate exactly, so each slot holds its nominal
  // rate.
  for (int k = 0; k < standard_rate_slots; ++k)
    EXPECT_EQ(record_devices[0].rates[k], sample_rate_table[k + 1]) << k;
  close_mixers();
  // Closing the mixers marks their descriptors closed.
  EXPECT_EQ(mixer_devices[0].fd, -1);
}

TEST(oss_probe_child, devfs_names) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(mixer_device_count, 1);
  EXPECT_EQ(devfs_naming, 1);
  ASSERT_EQ(record_device_count, 1);
  // Device files are opened under /dev/sound, while labels keep the classic names.
  EXPECT_STREQ(audio_device_path(0, 0), "/dev/sound/dsp");
  EXPECT_STREQ(audio_device_label(0, 0), "/dev/audio");  // labels keep the classic names
  EXPECT_STREQ(mixer_device_path(0), "/dev/sound/mixer");
  EXPECT_STREQ(mixer_device_label(0), "/dev/mixer");
  EXPECT_EQ(record_devices[0].rates[rate_slot(48000)], 48000);
  close_mixers();
}

TEST(oss_probe_child, device_answers_44100_to_everything) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(record_device_count, 1);
  // A device that answers 44100 to every request keeps only the 44100 slot; every other slot is
  // left at -1.
  for (int k = 0; k < standard_rate_slots; ++k)
    EXPECT_EQ(record_devices[0].rates[k], k == rate_slot(44100) ? 44100 : -1) << sample_rate_table[k + 1];
  close_mixers();
}

TEST(oss_probe_child, answers_a_few_hertz_off_are_kept) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(record_device_count, 1);
  // The device's own answer is stored, not the nominal rate.
  EXPECT_EQ(record_devices[0].rates[rate_slot(48000)], 47997);
  // Three hertz off holds at the low end too: 5510 is stored as 5507.
  EXPECT_EQ(record_devices[0].rates[rate_slot(5510)], 5507);
  close_mixers();
}

TEST(oss_probe_child, busy_device_has_no_rates) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(dsp_device_count, 1);
  // The busy device was never opened for probing, so its rates stay -1 and no channels or duplex
  // kind were found. It still counts as both a record and a play device.
  EXPECT_EQ(dsp_devices[0].probe_fd, -1);
  EXPECT_EQ(dsp_devices[0].write_only, 1);
  ASSERT_EQ(record_device_count, 1);
  ASSERT_EQ(play_device_count, 1);
  for (int r : record_devices[0].rates) EXPECT_EQ(r, -1);
  for (int r : play_devices[0].rates) EXPECT_EQ(r, -1);
  EXPECT_EQ(record_devices[0].channels_probed, 0);
  EXPECT_EQ(record_devices[0].duplex, 0);
  close_mixers();
}

TEST(oss_probe_child, sources_from_the_device_mask) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(mixer_device_count, 1);
  const mixer_device& m = mixer_devices[0];
  // No preference channel in the record mask: every existing one may serve.
  ASSERT_EQ(m.source_count, 3);
  EXPECT_EQ(m.sources[0].channel, 6);  // line
  EXPECT_EQ(m.sources[1].channel, 8);  // CD
  EXPECT_EQ(m.sources[2].channel, 4);  // pcm
  // None of these channels serves as a gain control.
  EXPECT_FALSE(m.gain_control.valid);
  EXPECT_EQ(m.can_record, 1);
  EXPECT_EQ(m.can_play, 1);  // pcm
  close_mixers();
}

TEST(oss_probe_child, mixer_option_moves_the_device) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(record_device_count, 2);
  EXPECT_EQ(record_devices[1].duplex, 2);
  // Moving record and play device 1 to sound device 3 forgets what the probe found for it: duplex
  // kind, channel count and every rate.
  assign_dsp_to_mixer(1, 3);
  EXPECT_EQ(record_devices[1].device_number, 3);
  EXPECT_EQ(play_devices[1].device_number, 3);
  EXPECT_EQ(record_devices[1].duplex, 0);
  EXPECT_EQ(record_devices[1].channels_probed, 0);
  for (int r : record_devices[1].rates) EXPECT_EQ(r, -1);
  for (int r : play_devices[1].rates) EXPECT_EQ(r, -1);
  EXPECT_STREQ(audio_device_label(1, 0), "/dev/audio3");
  assign_dsp_to_mixer(5, 1);  // no such mixer: nothing changes
  // Record device 0 keeps device 0.
  EXPECT_EQ(record_devices[0].device_number, 0);
  // Device 3 does not exist here: a refresh leaves the rates unknown.
  refresh_record_caps(-1);
  EXPECT_EQ(record_devices[1].duplex, 0);
  EXPECT_EQ(record_devices[1].rates[rate_slot(48000)], -1);
  // Back to device 1: the refresh probes it again.
  assign_dsp_to_mixer(1, 1);
  // Record caps refreshed for device 1 come back as the probe found them.
  refresh_record_caps(1);
  EXPECT_EQ(record_devices[1].duplex, 2);
  EXPECT_EQ(record_devices[1].rates[rate_slot(48000)], 48000);
  // "-fullduplex" pairs mixer i with device i.
  pair_audio_devices_one_to_one();
  EXPECT_EQ(record_device_count, 2);
  // After the pairing, slot 1 is back on device 1.
  EXPECT_EQ(record_devices[1].device_number, 1);
  close_mixers();
}

TEST(oss_probe_child, nothing_found) {
  EMULATED_ONLY();
  init_audio_devices();
  EXPECT_EQ(mixer_device_count, 0);
  EXPECT_EQ(record_device_count, 0);
  EXPECT_EQ(play_device_count, 0);
  EXPECT_EQ(devfs_naming, 0);
}

TEST(oss_probe_child, usb_codec_name) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(mixer_device_count, 1);
  // A USB mixer has no type text, and its long name is cut.
  EXPECT_EQ(mixer_devices[0].usb, 1);
  EXPECT_STREQ(mixer_codec_name(0), "USB Audio Device");  // cut to 16 characters
  EXPECT_STREQ(mixer_type_text(0), "");
  close_mixers();
}

TEST(oss_probe_child, codecs_with_two_sound_devices) {
  EMULATED_ONLY();
  init_audio_devices();
  ASSERT_EQ(mixer_device_count, 3);
  ASSERT_EQ(dsp_device_count, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mixer_devices[i].two_dsp_codec, 1) << i;
  // Each takes two sound devices; the last mixer gets the last device found.
  ASSERT_EQ(record_device_count, 3);
  // Mixer 0 takes devices 0 and 1, and mixer 1 takes 2 and 3. The last mixer gets device 3, the
  // last one found, as its own.
  EXPECT_EQ(record_devices[0].device_number, 0);
  EXPECT_EQ(record_devices[1].device_number, 2);
  EXPECT_EQ(record_devices[2].device_number, 3);
  EXPECT_EQ(play_devices[1].device_number, 2);
  close_mixers();
}
