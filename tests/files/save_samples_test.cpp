// Saving the analysed samples as a 16-bit WAVE file, read back: the header,
// the block walk, whole-data ranges, the rate rounding, byte-exact samples
// without dither, and saves that end early (Stop, a failed write) leaving a
// valid file; refused targets and ranges.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/progress.h"
#include "app/startup.h"
#include "views/spectrogram/selection.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"
#include "files/audio_file.h"
#include "files/file_fixtures.h"
#include "files/save_samples.h"
#include "core/machine.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "engine/current_file.h"

using namespace fixtures;

namespace {

std::vector<long long> steps;
std::vector<int> bar_active;
int stop_after_blocks = 0;
// Presses the progress bar's Stop after the given number of blocks.
int record_step(long long frames) {
  steps.push_back(frames);
  bar_active.push_back(progress_state.active);
  if (stop_after_blocks > 0 && static_cast<int>(steps.size()) >= stop_after_blocks) progress_state.stop_requested = 1;
  return 0;
}

long long le32_at(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 | static_cast<long long>(static_cast<unsigned char>(s[at + 3])) << 24;
}
int le16_at(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

class save_samples : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_memory = physical_memory;
    saved_mappings = input_mapping_count;
    physical_memory = 1024;
    input_mapping_count = 9;
    // Loading and saving reach the rest of the program as in the program.
    install_file_hooks();
    vector_ops_init();
    disable_dither();
    set_save_step_hook(record_step);
    steps.clear();
    bar_active.clear();
    stop_after_blocks = 0;
  }
  void TearDown() override {
    physical_memory = saved_memory;
    input_mapping_count = saved_mappings;
    set_current_file_path(nullptr);
    set_save_step_hook(nullptr);
    noise_init();
  }
  // Loads interleaved 16-bit samples of the given channels as a WAVE file.
  bool load(const std::vector<int16_t>& v, int channels, long long rate) {
    const std::string path = dir.file("in.wav");
    if (!testkit::write_binary(path, riff(fmt_chunk(1, channels, rate, 16) + chunk("data", samples16(v))))) return false;
    static char command[decoder_command_size];
    audio_file f;
    error_log log;
    set_current_file_path(path.c_str());
    if (prepare_audio_file_load(command, f) != 1) return false;
    read_audio_samples(f);
    for (int m = 0; m < input_mapping_max; ++m) input_mappings[m].enabled = m < channels;
    return log.texts.empty();
  }
  // The whole data as the save dialogs give it.
  void whole(int* older, int* newer) {
    int start, end;
    get_data_range(&start, &end);
    *newer = start + sample_rings.load_fft_size;
    *older = end;
  }
  testkit::temp_dir dir;
  int saved_memory = 0, saved_mappings = 0;
};

TEST_F(save_samples, whole_stereo_data_reads_back_byte_exact_in_blocks) {
  const int frames = 100000;
  const std::vector<int16_t> v = tone16(2, frames);
  ASSERT_TRUE(load(v, 2, 8000));
  int older, newer;
  whole(&older, &newer);
  ASSERT_EQ(older - newer, frames);
  const std::string out = dir.file("out.wav");
  error_log log;
  ASSERT_EQ(save_sample_range(out.c_str(), older, newer), 1);
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(steps, (std::vector<long long>{65536, frames}));
  const std::string s = testkit::read_file(out);
  ASSERT_EQ(s.size(), 44u + frames * 4);
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(le32_at(s, 4), 36 + frames * 4);
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32_at(s, 16), 16);
  EXPECT_EQ(le16_at(s, 20), 1);
  EXPECT_EQ(le16_at(s, 22), 2);
  EXPECT_EQ(le32_at(s, 24), 8000);
  EXPECT_EQ(le32_at(s, 28), 4 * 8000);
  EXPECT_EQ(le16_at(s, 32), 4);
  EXPECT_EQ(le16_at(s, 34), 16);
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(le32_at(s, 40), frames * 4);
  EXPECT_TRUE(s.substr(44) == samples16(v));
  // Either order of the ends; a part of the data.
  ASSERT_EQ(save_sample_range(out.c_str(), newer + 10, older - 20), 1);
  EXPECT_TRUE(testkit::read_file(out).substr(44) == samples16(v).substr(20 * 4, (frames - 30) * 4));
}

TEST_F(save_samples, rate_is_rounded_through_single_precision) {
  ASSERT_TRUE(load(tone16(1, 1000), 1, 22050));
  struct row {
    double rate;
    long long written;
  } rows[] = {{22050.4, 22050}, {22050.5, 22051}, {44100.0, 44100}, {8000.49, 8000}};
  for (const auto& r : rows) {
    sample_rate = r.rate;
    int older, newer;
    whole(&older, &newer);
    const std::string out = dir.file("rate.wav");
    ASSERT_EQ(save_sample_range(out.c_str(), older, newer), 1);
    const std::string s = testkit::read_file(out);
    EXPECT_EQ(le32_at(s, 24), r.written) << r.rate;
    EXPECT_EQ(le32_at(s, 28), 2 * r.written) << r.rate;
  }
}

TEST_F(save_samples, a_save_ended_early_leaves_a_valid_file_of_what_was_written) {
  const int frames = 150000;
  const std::vector<int16_t> v = tone16(1, frames);
  ASSERT_TRUE(load(v, 1, 8000));
  int older, newer;
  whole(&older, &newer);
  // Stop after the first block: the bar was up while the blocks were
  // written and is closed after.
  stop_after_blocks = 1;
  const std::string stopped = dir.file("stopped.wav");
  EXPECT_EQ(save_sample_range(stopped.c_str(), older, newer), 1);
  EXPECT_EQ(steps, std::vector<long long>{65536});
  EXPECT_EQ(bar_active, std::vector<int>{1});
  EXPECT_EQ(progress_state.active, 0);
  std::string s = testkit::read_file(stopped);
  ASSERT_EQ(s.size(), 44u + 65536 * 2);
  EXPECT_EQ(le32_at(s, 4), 36 + 65536 * 2);
  EXPECT_EQ(le32_at(s, 40), 65536 * 2);
  decoded d = decode_file(stopped);
  EXPECT_EQ(d.frames, 65536);
  // Stopped over an existing file: the old file stays byte for byte, the
  // partial one goes with its temporary, and the user is told.
  {
    const std::string before = testkit::read_file(stopped);
    error_log log;
    EXPECT_EQ(save_sample_range(stopped.c_str(), older, newer), -1);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], "The save was stopped; the file is unchanged: " + stopped);
    EXPECT_TRUE(testkit::read_file(stopped) == before);
  }
  // A write that fails part way (the file size limit here; a full disk
  // alike): the system's text and the path, -1, and no partial file; over
  // an existing file, the old one stays byte for byte. No temporary is left.
  stop_after_blocks = 0;
  const std::string limited = dir.file("limited.wav");
  const std::string kept = dir.file("kept.wav");
  const std::string old_content = testkit::read_file(stopped);
  ASSERT_TRUE(testkit::write_binary(kept, old_content));
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 44 + 65536 * 2 + 1000;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  for (const std::string& target : {limited, kept}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    error_log log;
    const int rc = save_sample_range(target.c_str(), older, newer);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(rc, -1);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], "File too large " + target);
  }
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(dir.exists("limited.wav"));
  EXPECT_TRUE(testkit::read_file(kept) == old_content);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(save_samples, refused_targets_and_ranges) {
  ASSERT_TRUE(load(tone16(1, 1000), 1, 8000));
  int older, newer;
  whole(&older, &newer);
  ASSERT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.file("dir.wav").c_str(), 0755), 0);
  struct row {
    std::string path;
    int one, other;
    std::string message;  // "": refused silently
  } rows[] = {
      {dir.file("fifo.wav"), older, newer, "not a regular file: " + dir.file("fifo.wav")},
      {dir.file("dir.wav"), older, newer, "Is a directory " + dir.file("dir.wav")},
      {dir.file("missing/x.wav"), older, newer, "No such file or directory " + dir.file("missing/x.wav")},
      {dir.file("a.wav"), -1, newer, ""},
      {dir.file("a.wav"), older, older, ""},
      {dir.file("huge.wav"), 0x7fffffff, 0, "The range is too long for a WAVE file: " + dir.file("huge.wav")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    error_log log;
    EXPECT_EQ(save_sample_range(r.path.c_str(), r.one, r.other), -1);
    if (r.message.empty()) {
      EXPECT_TRUE(log.texts.empty());
    } else {
      ASSERT_EQ(log.texts.size(), 1u);
      EXPECT_EQ(log.texts[0], r.message);
    }
  }
  EXPECT_FALSE(dir.exists("a.wav"));
  EXPECT_FALSE(dir.exists("huge.wav"));
  // Names the shell would read: saved under the name, nothing run.
  for (const std::string name : {"it's \"q\".wav", "$(touch pwned).wav", "`touch pwned`.wav", "back\\slash.wav",
                                 "new\nline.wav"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(save_sample_range(dir.file(name).c_str(), older, newer), 1);
    EXPECT_EQ(testkit::read_file(dir.file(name)).size(), 44u + 1000 * 2);
  }
  EXPECT_FALSE(dir.exists("pwned"));
}

}  // namespace
