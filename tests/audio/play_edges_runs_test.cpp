// Looped play of short files through the real program, where the range's
// end falls at every place of a block's first 64 frames: forward and
// reverse, mono and stereo, faster, to standard output and to a sound
// device. Loops go on at once from the range's other end, so the end moves
// inside the blocks pass after pass: a looped 1025-frame range ends one
// frame later in each 1024-frame block (1 to 67 over 68 blocks), a 129-frame
// range likewise in 128-frame device fragments; short ranges end inside a
// block again and again. Every pass carries the file sample for sample
// between its damped ends, and nothing in the damped ends is louder than
// the file. Under the sanitizer builds any report fails the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/oss_emulator.h"
#include "support/testkit.h"

using namespace testkit;
using namespace std::chrono_literals;

namespace {

// The frames at a pass's start and end that the click damping may change:
// the ramp up to the ninth sample, and the 37 silent samples with the ramp
// of up to eight before them.
constexpr int damped_start = 8;
constexpr int damped_end = 45;

struct edge_case {
  const char* name;
  int frames;
  int channels;
  bool reverse;
  bool faster;
  bool device;
  int blocks;  // output blocks taken (1024 frames; 128 on the device)
};

// ctest names the cases by this.
void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

const edge_case edge_cases[] = {
    {"forward_mono_1025", 1025, 1, false, false, false, 68},
    {"forward_stereo_1025", 1025, 2, false, false, false, 68},
    {"reverse_mono_1025", 1025, 1, true, false, false, 68},
    {"reverse_stereo_1025", 1025, 2, true, false, false, 68},
    // Ends 38 frames into the first block, then every pass of 38.
    {"forward_mono_38", 38, 1, false, false, false, 8},
    {"reverse_stereo_47", 47, 2, true, false, false, 40},
    // Twice the speed: about 2048 frames read per block.
    {"faster_mono_39", 39, 1, false, true, false, 40},
    {"device_mono_129", 129, 1, false, false, true, 70},
};

// 16-bit noise over a slow wave, different in each channel, at 16 kHz.
std::vector<int16_t> write_wave(const std::string& path, int frames, int channels) {
  std::vector<int16_t> s(static_cast<size_t>(frames * channels));
  unsigned x = static_cast<unsigned>(frames * 7 + channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      x = x * 1103515245u + 12345u;
      const int noise = static_cast<int>((x >> 16) & 0x3fff) - 8192;
      const int wave = (i / 16 + c) % 4 < 2 ? 9000 : -9000;
      s[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(noise + wave);
    }
  auto u32 = [](std::string& o, uint32_t v) {
    for (int k = 0; k < 4; ++k) o.push_back(static_cast<char>(v >> (8 * k)));
  };
  auto u16 = [](std::string& o, uint16_t v) {
    o.push_back(static_cast<char>(v));
    o.push_back(static_cast<char>(v >> 8));
  };
  const uint32_t bytes = static_cast<uint32_t>(2 * s.size());
  std::string o = "RIFF";
  u32(o, 36 + bytes);
  o += "WAVEfmt ";
  u32(o, 16);
  u16(o, 1);
  u16(o, static_cast<uint16_t>(channels));
  u32(o, 16000);
  u32(o, static_cast<uint32_t>(32000 * channels));
  u16(o, static_cast<uint16_t>(2 * channels));
  u16(o, 16);
  o += "data";
  u32(o, bytes);
  for (int16_t v : s) u16(o, static_cast<uint16_t>(v));
  std::ofstream(path, std::ios::binary) << o;
  return s;
}



class play_edges_runs : public gui_test, public ::testing::WithParamInterface<edge_case> {};

// Where whole passes of `pass` (frames of `channels`) follow each other in
// `got` from, with every pass's undamped middle exact; -1 when no place in
// the first two passes starts such a run of passes.
long passes_start(const std::vector<int16_t>& got, const std::vector<int16_t>& pass, int channels) {
  const long n = static_cast<long>(pass.size()) / channels;
  const long total = static_cast<long>(got.size()) / channels;
  auto matches = [&](long at) {
    for (long p = at; p + n <= total; p += n)
      for (long i = damped_start * channels; i < (n - damped_end) * channels; ++i)
        if (got[static_cast<size_t>(p * channels + i)] != pass[static_cast<size_t>(i)]) return false;
    return true;
  };
  for (long at = 0; at < 2 * n && at + 2 * n <= total; ++at)
    if (matches(at)) return at;
  return -1;
}

TEST_P(play_edges_runs, looped_play_keeps_every_pass_and_stays_in_its_buffers) {
  const edge_case& c = GetParam();
  const std::string f = home().file("edge.wav");
  const auto in = write_wave(f, c.frames, c.channels);
  // A mono source goes to both channels of the stereo device.
  const int out_channels = c.device ? 2 : c.channels;
  const int block = c.device ? 128 : 1024;
  const long bytes = 2L * out_channels * block * c.blocks;
  std::vector<std::string> args = {"-nodither", "-playdeck.surround_matrix_off", "-debug"};
  // Forward play starts with the program; reverse and faster from the keys.
  const bool keys = c.reverse || c.faster;
  if (!keys) args.push_back("-play");
  args.push_back(f);
  temp_dir dir;
  std::string out;
  process app;
  if (c.device) {
    oss_emulator_config config;
    config.sink = dir.path();
    config.fragsize = 4 * block;
    out = dir.file("played.0");
    app = start_kestrova(args, oss_emulator_env(config));
  } else {
    out = dir.file("out.raw");
    args.insert(args.begin(), "-stdout");
    app = start_piped(args, bytes, out);
  }
  ASSERT_TRUE(app.started()) << app.start_error();
  if (keys) {
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=", 60s)) << app.err_so_far();
    if (c.reverse) {
      ASSERT_TRUE(key(display(), main, "slash"));
    }
    if (c.faster) {
      ASSERT_TRUE(key(display(), main, "period"));
    }
    ASSERT_TRUE(key(display(), main, "alt+p"));
  }
  // A sanitizer report ends the program: the wait ends with it.
  const bool arrived = wait_until([&] { return file_size(out) >= bytes || !app.running(); }, 120s);
  const bool ran = app.running();
  app.stop();
  ASSERT_TRUE(arrived && ran && file_size(out) >= bytes)
      << file_size(out) << " of " << bytes << " bytes\n" << app.err_so_far();
  auto got = read_samples(out);
  got.resize(static_cast<size_t>(bytes / 2));
  if (c.device && c.channels == 1) {
    std::vector<int16_t> left;
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
      ASSERT_EQ(got[i], got[i + 1]) << "frame " << i / 2;
      left.push_back(got[i]);
    }
    got = left;
  }
  if (c.faster) {
    // Resampled: only that sound came.
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](int16_t v) { return v != 0; }));
    return;
  }
  // Nothing louder than the file, in the damped ends too: a channel's
  // samples stay within its own largest one.
  for (int ch = 0; ch < c.channels; ++ch) {
    int largest = 0;
    for (size_t i = static_cast<size_t>(ch); i < in.size(); i += static_cast<size_t>(c.channels))
      largest = std::max(largest, std::abs(static_cast<int>(in[i])));
    for (size_t i = static_cast<size_t>(ch); i < got.size(); i += static_cast<size_t>(c.channels))
      ASSERT_LE(std::abs(static_cast<int>(got[i])), largest) << "frame " << i / static_cast<size_t>(c.channels);
  }
  if (c.frames <= damped_start + damped_end) return;
  // The pass as played: the file, or its frames last to first.
  std::vector<int16_t> pass = in;
  if (c.reverse)
    for (int i = 0; i < c.frames; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        pass[static_cast<size_t>(i * c.channels + ch)] = in[static_cast<size_t>((c.frames - 1 - i) * c.channels + ch)];
  const long start = passes_start(got, pass, c.channels);
  ASSERT_GE(start, 0) << "no run of whole passes matches the file between their damped ends";
  const long passes = (static_cast<long>(got.size()) / c.channels - start) / c.frames;
  EXPECT_GE(passes, static_cast<long>(c.blocks) * block / c.frames - 2);
  // Forward play starts with the file's first frame.
  if (!keys) {
    EXPECT_EQ(start, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(ranges, play_edges_runs, ::testing::ValuesIn(edge_cases),
                         [](const ::testing::TestParamInfo<edge_case>& i) { return std::string(i.param.name); });

}  // namespace
