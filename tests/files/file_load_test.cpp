// Loading through the two steps the callers use: messages for clamped
// memory and channels, refusal while a pumping loop runs, the error report
// of files that cannot be loaded, and the samples in the rings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "app/apply_options.h"
#include "core/buffers.h"
#include "core/shortcuts.h"
#include "app/startup.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "files/audio_file.h"
#include "files/file_fixtures.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/machine.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "engine/current_file.h"
#include "engine/stream_settings.h"
#include "core/applied_options.h"

using namespace fixtures;

namespace {

using testkit::write_binary;

struct load_result {
  int prepared = 0;
  int read = 0;
  audio_file file;
  std::vector<std::string> errors;
};

load_result load(const std::string& path) {
  static char command[decoder_command_size];
  load_result r;
  error_log log;
  set_current_file_path(path.c_str());
  r.prepared = prepare_audio_file_load(command, r.file);
  if (r.prepared == 1) r.read = read_audio_samples(r.file);
  r.errors = log.texts;
  return r;
}

class file_load : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_memory = physical_memory;
    saved_mappings = input_mapping_count;
    physical_memory = 1024;
    input_mapping_count = 9;
    // Loading reaches the rest of the program as in the program.
    install_file_hooks();
  }
  void TearDown() override {
    physical_memory = saved_memory;
    input_mapping_count = saved_mappings;
    set_current_file_path(nullptr);
  }
  testkit::temp_dir dir;
  int saved_memory = 0, saved_mappings = 0;
};

TEST_F(file_load, clamps_channels_and_memory_with_their_messages) {
  const std::vector<int16_t> eight = tone16(8, 100);
  ASSERT_TRUE(write_binary(dir.file("eight.wav"), riff(fmt_chunk(1, 8, 8000, 16) + chunk("data", samples16(eight)))));
  struct row {
    int mappings;
    int loaded;
    const char* message;
  } rows[] = {
      {9, 8, nullptr},
      {3, 3, "The file has 8 channels. This is too many. Now clamping at 3 channels."},
  };
  for (const auto& r : rows) {
    input_mapping_count = r.mappings;
    load_result l = load(dir.file("eight.wav"));
    EXPECT_EQ(l.prepared, 1);
    EXPECT_EQ(l.file.channels_loaded, r.loaded);
    EXPECT_EQ(stream_channel_count, r.loaded);
    EXPECT_EQ(l.file.frames, 100);  // the file's own channel count sizes the frames
    EXPECT_EQ(input_kind, input_kind_file);
    EXPECT_DOUBLE_EQ(sample_rate, 8000.0);
    if (r.message) {
      ASSERT_FALSE(l.errors.empty());
      EXPECT_EQ(l.errors[0], r.message);
    }
    EXPECT_EQ(audio_file_loading(), 0);
  }

  // 5 MB of samples with 4 MB of memory: cut to 4 MB.
  physical_memory = 4;
  const std::string big = dir.file("big.wav");
  ASSERT_TRUE(write_binary(big, riff(fmt_chunk(1, 1, 8000, 16)) + "data" + le32(5 << 20)));
  ASSERT_EQ(::truncate(big.c_str(), 44 + (5 << 20)), 0);
  load_result l = load(big);
  EXPECT_EQ(l.prepared, 1);
  ASSERT_FALSE(l.errors.empty());
  EXPECT_EQ(l.errors[0], "A sample buffer of 5MB is larger than physical RAM.  Now clamping at 4 MB");
  EXPECT_EQ(l.file.frames, (4 << 20) / 2);
}

// A small compressed file that holds far more than the memory: the
// decompressor's output is counted only up to the memory the load can use,
// then the decompressor is ended.
TEST_F(file_load, a_decompressor_delivers_no_more_than_the_memory_holds) {
  physical_memory = 2;
  const std::string wav = dir.file("huge.wav");
  ASSERT_TRUE(write_binary(wav, riff(fmt_chunk(1, 1, 8000, 16)) + "data" + le32(0)));
  ASSERT_EQ(::truncate(wav.c_str(), 44 + (32 << 20)), 0);
  ASSERT_TRUE(run({"gzip", "huge.wav"}, dir.path()));
  load_result l = load(dir.file("huge.wav.gz"));
  EXPECT_EQ(l.prepared, 1);
  ASSERT_FALSE(l.errors.empty());
  EXPECT_EQ(l.errors[0], "A sample buffer of 3MB is larger than physical RAM.  Now clamping at 2 MB");
  EXPECT_EQ(l.file.frames, (2 << 20) / 2);
  EXPECT_EQ(l.file.child, -1);
  EXPECT_EQ(l.file.fd, -1);
  EXPECT_LE(decoded_bytes_limit(), 3LL << 20);
}

// Levels in PSD units: a file with its own conversion factor makes it the
// scale factor and the window's calibration follows; the next file without
// one gets the "-scaleby" value again, which no file changes.
TEST_F(file_load, psd_levels_take_each_file_factor_and_keep_the_option_value) {
  set_psd_units(1);
  struct row {
    float option;
    const char* file;
    float factor;  // expected after the load
  } rows[] = {
      {0.0f, "raw", static_cast<float>(32766.5 / 0.5)},
      {0.0f, "tone.wav", 1.0f},
      {3.0f, "raw", static_cast<float>(32766.5 / 0.5)},
      {3.0f, "tone.wav", 3.0f},
  };
  std::string floats;
  for (float v : {0.5f, -0.25f, 0.125f, 0.0f}) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    floats += le32(u);
  }
  ASSERT_TRUE(write_binary(dir.file("float.raw"), floats));
  ASSERT_TRUE(write_binary(dir.file("tone.wav"), riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", samples16(tone16(1, 64))))));
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " with -scaleby " + std::to_string(r.option));
    scale_factor.option_value = r.option;
    set_scale_factor(r.option);
    static char command[decoder_command_size];
    audio_file f;
    if (std::string(r.file) == "raw") {
      f.open_mode = file_open_mode::raw;
      f.encoding = encoding_le32f;
      f.channels = 1;
      f.rate = 8000;
      f.normalization = -1;
      set_current_file_path(dir.file("float.raw").c_str());
    } else {
      set_current_file_path(dir.file(r.file).c_str());
    }
    ASSERT_EQ(prepare_audio_file_load(command, f), 1);
    read_audio_samples(f);
    EXPECT_FLOAT_EQ(scale_factor.factor, r.factor);
    EXPECT_EQ(scale_factor.option_value, r.option);
    // The window's spectrum scaling was rebuilt with the factor.
    EXPECT_FLOAT_EQ(window_inputs.scale_factor, r.factor);
  }
  scale_factor.option_value = 0.0f;
  set_scale_factor(0.0f);
  set_psd_units(0);
}

TEST_F(file_load, failures_leave_live_buffers_and_say_why_once) {
  ASSERT_TRUE(write_binary(dir.file("empty.wav"), ""));
  ASSERT_TRUE(write_binary(dir.file("bad.wav"), "RIFF" + le32(4) + "WAVEjunk"));
  struct row {
    std::string name;
    std::string text;
  } rows[] = {
      {"missing.wav", "No such file or directory " + dir.file("missing.wav")},
      {"empty.wav", "empty, no data in " + dir.file("empty.wav")},
      {"bad.wav", "bad header data in " + dir.file("bad.wav")},
  };
  for (const auto& r : rows) {
    load_result l = load(dir.file(r.name));
    EXPECT_EQ(l.prepared, -1);
    ASSERT_EQ(l.errors.size(), 1u);
    EXPECT_EQ(l.errors[0], r.text);
    EXPECT_EQ(l.file.fd, -1);
    EXPECT_EQ(audio_file_loading(), 0);
    EXPECT_STREQ(current_file_path, "");  // live input forgets the file
  }
}

TEST_F(file_load, refused_while_a_pumping_loop_runs) {
  ASSERT_TRUE(write_binary(dir.file("tone.wav"), riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", samples16(tone16(1, 10))))));
  const int size_before = sample_rings.ring_size;
  busy_enter();
  load_result l = load(dir.file("tone.wav"));
  busy_leave();
  EXPECT_EQ(l.prepared, -1);
  EXPECT_TRUE(l.errors.empty());
  EXPECT_EQ(sample_rings.ring_size, size_before);
}

// What the event pump may run while the file decodes: another load is
// refused and leaves the rings being filled alone.
TEST_F(file_load, a_load_started_from_the_pump_is_refused) {
  const int frames = 200000;
  ASSERT_TRUE(write_binary(dir.file("long.wav"),
                           riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", std::string(frames * 2, '\x01')))));
  ASSERT_TRUE(write_binary(dir.file("other.wav"),
                           riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", samples16(tone16(1, 10))))));
  static std::string other;
  static std::vector<int> results;
  static int16_t* ring_during = nullptr;
  other = dir.file("other.wav");
  results.clear();
  set_load_step_hook([](long long) {
    EXPECT_GT(busy_depth(), 0);
    EXPECT_EQ(audio_file_loading(), 1);
    ring_during = input_channels[0].ring;
    char command[decoder_command_size];
    audio_file f;
    // The caller sets the path first; the refusal must not disturb the load.
    char saved[file_path_size];
    std::strcpy(saved, current_file_path);
    set_current_file_path(other.c_str());
    results.push_back(prepare_audio_file_load(command, f));
    set_current_file_path(saved);
  });
  load_result l = load(dir.file("long.wav"));
  set_load_step_hook(nullptr);
  ASSERT_EQ(l.prepared, 1);
  ASSERT_FALSE(results.empty());
  for (int r : results) EXPECT_EQ(r, -1);
  EXPECT_EQ(input_channels[0].ring, ring_during);
  EXPECT_EQ(busy_depth(), 0);
  EXPECT_EQ(audio_file_loading(), 0);
  if (sample_rings.ring_size >= frames + 2 * geometry.transform_size + ring_margin_samples) {
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(input_channels[0].ring[geometry.transform_size + frames - 1], 0x0101);
  }
}

TEST_F(file_load, play_rate_is_the_nearest_offered_rate) {
  // Without a probed card the rates 8000 to 44100 Hz are offered.
  struct row {
    double file_rate;
    double play_rate;
  } rows[] = {{22050, 22050}, {30000, 32000}, {27999, 24000}, {4000, 8000},
              {96000, 44100}, {44100, 44100}, {11025.4, 11025}, {8000, 8000}};
  for (const auto& r : rows) {
    set_file_sample_rate(r.file_rate);
    EXPECT_DOUBLE_EQ(output_settings.output_sample_rate, r.play_rate) << r.file_rate;
    EXPECT_DOUBLE_EQ(sample_rate, r.file_rate);
  }
}

TEST_F(file_load, samples_land_after_the_preroll) {
  const std::vector<int16_t> v = tone16(2, 3000);
  ASSERT_TRUE(write_binary(dir.file("tone.wav"), riff(fmt_chunk(1, 2, 8000, 16) + chunk("data", samples16(v)))));
  load_result l = load(dir.file("tone.wav"));
  ASSERT_EQ(l.prepared, 1);
  const int t = geometry.transform_size;
  if (sample_rings.ring_size < 3000 + 2 * t + ring_margin_samples)
    GTEST_SKIP() << "whole-file history sizing not available in this build";
  EXPECT_TRUE(l.errors.empty()) << l.errors[0];
  for (int c = 0; c < 2; ++c) {
    const int16_t* ring = input_channels[c].ring;
    ASSERT_NE(ring, nullptr);
    for (int i = 0; i < t; ++i) ASSERT_EQ(ring[i], 0) << i;
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(ring[t + i], v[2 * i + c]) << i;
    for (int i = t + 3000; i < sample_rings.ring_size; ++i) ASSERT_EQ(ring[i], 0) << i;
  }
}

}  // namespace
