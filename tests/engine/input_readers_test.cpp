// The input readers on real FIFOs and real pipes: every "-format" decoding,
// the standard-input handler's leftovers and splitting, the decimation path
// and the device rules for start-up surges and short reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_config.h"
#include "audio/oss_devices.h"
#include "audio/record_reader.h"
#include "app/apply_options.h"
#include "core/buffers.h"
#include "dsp/fifo.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/input_readers.h"
#include "engine/channel_decimators.h"
#include "engine/live_loop.h"
#include "dsp/vector_ops.h"
#include "dsp/noise.h"
#include "files/audio_file.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "engine/stream_settings.h"
#include "core/applied_options.h"

namespace {

struct input_readers_test : ::testing::Test {
  std::vector<std::vector<int16_t>> shorts;
  std::vector<std::vector<float>> floats;
  std::vector<std::vector<int16_t>> rings;

  // Resets every global the readers touch, so no test sees counters, geometry or decimator
  // settings left by an earlier one. Dither is off so decoded values compare exactly. The float
  // rows of the first test expect unscaled results with the factor at 0.
  void SetUp() override {
    vector_ops_init();
    reset_shared_state();
    reset_engine_geometry();
    reset_audio_config();
    reader_counters = input_reader_counters{};
    live_counters = live_loop_counters{};
    hilbert_lookahead = 0;
    disable_dither();
    set_scale_factor(0.0f);
  }
  // Clears every channel so none keeps pointers into this fixture's vectors once they are freed.
  void TearDown() override {
    for (input_channel& c : input_channels) c = input_channel{};
  }
  // Channels with FIFOs but no ring: the live loop leaves them alone.
  void setup_channels(int n, int short_capacity = 1 << 18, int float_capacity = 81920) {
    // These vectors back the FIFOs through raw pointers, so they must not be resized while the
    // channels are in use.
    shorts.assign(n, std::vector<int16_t>(short_capacity));
    floats.assign(n, std::vector<float>(float_capacity));
    for (int c = 0; c < n; ++c) {
      input_channels[c].enabled = 1;
      input_channels[c].source = -1;
      init_short_fifo(input_channels[c].short_fifo_in, short_capacity, shorts[c].data());
      init_float_fifo(input_channels[c].float_fifo_in, float_capacity, floats[c].data());
    }
  }
  // Copies out the whole fill of channel c's short FIFO in arrival order. The tests that loop over
  // reads still call reset_short_fifo afterwards before pushing more.
  std::vector<int16_t> fifo_contents(int c) {
    short_fifo& f = input_channels[c].short_fifo_in;
    std::vector<int16_t> out(f.fill);
    read_fifo_short(f, f.fill, out.data(), false);
    return out;
  }
};

// The code is the encoding number passed as it stands. In u8, 128 is zero and each byte is offset
// then shifted by 8, so 255 gives 127 * 256 and 1 gives -127 * 256. In s8, 0xff is -1 and gives
// -256. In le16, bytes 0x34, 0x12 give 0x1234.
TEST_F(input_readers_test, every_format_decodes_as_documented) {
  // The A-law row compares against the table's own entries, so it checks the lookup by byte, not
  // the table's values.
  build_alaw_table(companding_table);
  const float f_half = 0.5f, f_big = 1e6f, f_neg = -1234.4f;
  // Takes the float's bytes in host memory order; be32 reverses them.
  auto le32 = [](float f) {
    unsigned char b[4];
    std::memcpy(b, &f, 4);
    return std::vector<unsigned char>{b[0], b[1], b[2], b[3]};
  };
  auto be32 = [&](float f) {
    auto v = le32(f);
    return std::vector<unsigned char>{v[3], v[2], v[1], v[0]};
  };
  struct row {
    const char* name;
    int code;
    std::vector<unsigned char> bytes;
    std::vector<int16_t> samples;
  } rows[] = {
      {"u8", 9, {0, 128, 255, 1}, {-32768, 0, 127 * 256, -127 * 256}},
      {"s8", 8, {0x80, 0, 0x7f, 0xff}, {-32768, 0, 127 * 256, -256}},
      {"le16", 10, {0x34, 0x12, 0x00, 0x80}, {0x1234, -32768}},
      {"be16", 15, {0x12, 0x34, 0x80, 0x00}, {0x1234, -32768}},
      {"alaw", 4, {0xd5, 0x55}, {companding_table[0xd5], companding_table[0x55]}},
  };
  for (const row& r : rows) {
    std::vector<int16_t> out(r.samples.size());
    // The arguments are bytes, frame count, channels per frame, channel index and encoding. The
    // return is the number of samples decoded.
    EXPECT_EQ(decode_stream_channel(r.bytes.data(), static_cast<int>(out.size()), 1, 0, r.code, out.data()),
              static_cast<int>(out.size()))
        << r.name;
    EXPECT_EQ(out, r.samples) << r.name;
  }
  // For both float codes, 1e6 clips to 32767, -1e6 clips to -32768 and NaN decodes to 0.
  for (int code : {13, 18}) {
    std::vector<unsigned char> bytes;
    for (float f : {f_half, f_big, f_neg, -f_big, std::nanf("")}) {
      auto b = code == 13 ? le32(f) : be32(f);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    std::vector<int16_t> out(5);
    decode_stream_channel(bytes.data(), 5, 1, 0, code, out.data());
    EXPECT_EQ(out, (std::vector<int16_t>{0, 32767, -1234, -32768, 0})) << code << ": rounded, clipped";
  }
  // The scale factor multiplies the float formats.
  set_scale_factor(100.0f);
  // 0.25 times 100 decodes to 25.
  auto b = le32(0.25f);
  int16_t one = 0;
  decode_stream_channel(b.data(), 1, 1, 0, 13, &one);
  EXPECT_EQ(one, 25);
  // Overwrites the A-law entries, so code 5 now reads the μ-law table.
  build_ulaw_table(companding_table);
  unsigned char mu[2] = {0xff, 0x00};
  int16_t mv[2];
  decode_stream_channel(mu, 2, 1, 0, 5, mv);
  EXPECT_EQ(mv[0], companding_table[0xff]);
  EXPECT_EQ(mv[1], companding_table[0x00]);
  unsigned char any[4] = {1, 2, 3, 4};
  EXPECT_EQ(decode_stream_channel(any, 2, 1, 0, 99, mv), 0) << "an unknown code decodes nothing";
}

// The frames hold three channels of two bytes each. Channel 0 takes samples 1 and 4, and channel 2
// takes 3 and 6, so channel 1's 2 and 5 are skipped.
TEST_F(input_readers_test, stereo_stream_channels_are_split_from_their_frames) {
  const unsigned char bytes[] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
  int16_t left[2], right[2];
  decode_stream_channel(bytes, 2, 3, 0, 10, left);
  decode_stream_channel(bytes, 2, 3, 2, 10, right);
  EXPECT_EQ(left[0], 1);
  EXPECT_EQ(left[1], 4);
  EXPECT_EQ(right[0], 3);
  EXPECT_EQ(right[1], 6);
}

// The pipe is non-blocking, so a read on an empty pipe returns instead of waiting. A test that
// closes the write end early sets fd[1] to -1 so the destructor does not close it twice.
struct stream_pipe {
  int fd[2] = {-1, -1};
  stream_pipe() { EXPECT_EQ(pipe2(fd, O_NONBLOCK), 0); }
  ~stream_pipe() {
    close(fd[0]);
    if (fd[1] >= 0) close(fd[1]);
  }
  void write_all(const std::vector<unsigned char>& v) {
    ASSERT_EQ(write(fd[1], v.data(), v.size()), static_cast<ssize_t>(v.size()));
  }
};

// Two channels of two bytes make 4-byte frames. 1001 bytes give 250 frames per channel and 1
// leftover byte, which is byte 1000, that is 232. The next 3 bytes complete one frame: left is
// 0xAB << 8 | 232, right is 0xEFCD.
TEST_F(input_readers_test, a_partial_frame_waits_for_the_next_read) {
  setup_channels(2);
  stdin_stream.channels = 2;
  stdin_stream.encoding = 10;
  stdin_stream.bytes_per_sample = 2;
  stdin_stream.read_block = 4;
  stdin_stream.leftover = 0;
  stream_pipe p;
  stdin_stream.fd = p.fd[0];
  std::vector<unsigned char> bytes(1001);
  for (int i = 0; i < 1001; ++i) bytes[i] = static_cast<unsigned char>(i);
  p.write_all(bytes);
  read_input_stream();
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 250);
  EXPECT_EQ(input_channels[1].short_fifo_in.fill, 250);
  EXPECT_EQ(stdin_stream.leftover, 1);
  EXPECT_EQ(reader_counters.stream_frames, 250);
  p.write_all({0xAB, 0xCD, 0xEF});
  read_input_stream();
  EXPECT_EQ(stdin_stream.leftover, 0);
  const auto left = fifo_contents(0);
  const auto right = fifo_contents(1);
  ASSERT_EQ(left.size(), 251u);
  EXPECT_EQ(static_cast<uint16_t>(left[250]), 0xAB00 | 1000 % 256) << "the leftover byte starts the frame";
  EXPECT_EQ(static_cast<uint16_t>(right[250]), 0xEFCD);
}

TEST_F(input_readers_test, reads_larger_than_the_fifo_room_wait_in_the_pipe) {
  // A FIFO of 1000 samples takes 3000 written samples over at least three rounds. Each read takes
  // only what fits and leaves the rest in the pipe, which the zero drop count confirms.
  setup_channels(1, 1000);
  stdin_stream.channels = 1;
  stdin_stream.encoding = 10;
  stdin_stream.read_block = 2;
  stdin_stream.leftover = 0;
  stream_pipe p;
  stdin_stream.fd = p.fd[0];
  std::vector<unsigned char> bytes(6000);
  for (int i = 0; i < 3000; ++i) {
    bytes[2 * i] = static_cast<unsigned char>(i & 255);
    bytes[2 * i + 1] = static_cast<unsigned char>(i >> 8);
  }
  p.write_all(bytes);
  std::vector<int16_t> got;
  for (int round = 0; round < 10 && got.size() < 3000; ++round) {
    read_input_stream();
    auto part = fifo_contents(0);
    got.insert(got.end(), part.begin(), part.end());
    reset_short_fifo(input_channels[0].short_fifo_in);
  }
  ASSERT_EQ(got.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(got[i], i);
  EXPECT_EQ(reader_counters.dropped_samples, 0);
}

// Into room for 100, a push of 150 keeps 100 and counts 50 dropped. The return is 1 here and 0
// after the lossless pushes below.
TEST_F(input_readers_test, a_full_fifo_counts_what_it_refuses) {
  setup_channels(1, 100);
  std::vector<int16_t> v(150, 5);
  EXPECT_EQ(push_channel_samples(v.data(), 150, 0), 1);
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 100);
  EXPECT_EQ(reader_counters.dropped_samples, 50);
  EXPECT_EQ(push_channel_samples(v.data(), 10, 99), 0) << "no such channel: nothing happens";
}

// Decimating by 4, 1000 samples give 250 outputs with nothing left over. A second push of 1001
// gives 250 more and leaves 1 sample in the float FIFO until the next block of 4 arrives.
TEST_F(input_readers_test, decimation_keeps_the_remainder_for_the_next_push) {
  setup_channels(1);
  input_config.decimate_by = 4;
  input_config.decimate_log2 = 2;
  input_config.antialias_filter = 1;
  reset_channel_decimators();
  std::vector<int16_t> v(1001, 1000);
  push_channel_samples(v.data(), 1000, 0);
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 250);
  EXPECT_EQ(input_channels[0].float_fifo_in.fill, 0);
  push_channel_samples(v.data(), 1001, 0);
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 500);
  EXPECT_EQ(input_channels[0].float_fifo_in.fill, 1);
  // A steady level passes the anti-alias filters at unity gain.
  EXPECT_NEAR(fifo_contents(0).back(), 1000, 2);
  // Without the filter every 4th sample is kept.
  input_config.antialias_filter = 0;
  reset_short_fifo(input_channels[0].short_fifo_in);
  reset_float_fifo(input_channels[0].float_fifo_in);
  std::vector<int16_t> ramp(16);
  for (int i = 0; i < 16; ++i) ramp[i] = static_cast<int16_t>(i * 100);
  push_channel_samples(ramp.data(), 16, 0);
  EXPECT_EQ(fifo_contents(0), (std::vector<int16_t>{0, 400, 800, 1200}));
}

// 200000 samples by 2 give 100000 outputs. The short FIFO holds 1 << 18 samples, so all of them
// fit and none are counted dropped.
TEST_F(input_readers_test, a_push_longer_than_the_decimator_block_is_split_not_dropped) {
  setup_channels(1);
  input_config.decimate_by = 2;
  input_config.decimate_log2 = 1;
  input_config.antialias_filter = 1;
  reset_channel_decimators();
  std::vector<int16_t> v(200000, 300);
  EXPECT_EQ(push_channel_samples(v.data(), 200000, 0), 0);
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 100000);
  EXPECT_EQ(reader_counters.dropped_samples, 0);
}

// The blocks are 4 × 2 = 8 samples. 1003 samples make 125 blocks, so 1000 samples give 500 outputs
// and 3 wait in the float FIFO.
TEST_F(input_readers_test, down_mixed_decimation_works_in_blocks_of_four_times_the_factor) {
  setup_channels(1);
  input_config.decimate_by = 2;
  input_config.decimate_log2 = 1;
  input_config.down_mixer_on = 1;
  input_config.antialias_filter = 1;
  reset_channel_decimators();
  std::vector<int16_t> v(1003, 100);
  push_channel_samples(v.data(), 1003, 0);
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 500);
  EXPECT_EQ(input_channels[0].float_fifo_in.fill, 3);
}

// The end of a stream read from a pipe, decimated or not: the frames short
// of a read block and the samples the filters still hold are pushed out with
// zeros and analysed; standard output carries exactly one decimated frame per
// started block of input, equal to the cascade's own output; a trailing
// partial frame is dropped.
TEST_F(input_readers_test, the_end_of_a_stream_leaves_nothing_in_the_decimators) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
  // Enlarges the output pipe so a row's whole decimated output fits before the test reads it back.
  fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
  struct row {
    // by is the decimation factor and log2 its logarithm. trailing is the number of bytes appended
    // after the last whole frame, fewer than one frame.
    int by, log2, antialias, mix, channels, frames, trailing;
  } rows[] = {
      {2, 1, 1, 0, 1, 1001, 1},   // an odd byte after an odd frame count
      {4, 2, 1, 0, 2, 1003, 3},   // a partial stereo frame
      {2, 1, 0, 0, 1, 1001, 0},   // every second sample kept, no filter lag
      {2, 1, 1, 1, 1, 1003, 1},   // down-mixed: blocks of 8
      {4096, 12, 1, 0, 1, 10000, 1},
      {1, 0, 1, 0, 2, 1001, 3},   // no decimation: only the partial frame goes
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "by " << r.by << " mix " << r.mix << " channels " << r.channels);
    for (input_channel& c : input_channels) c = input_channel{};
    reader_counters = input_reader_counters{};
    live_counters = live_loop_counters{};
    setup_channels(r.channels);
    const int ring_size = 1 << 16;
    rings.assign(r.channels, std::vector<int16_t>(ring_size + ring_guard_samples, 0));
    for (int c = 0; c < r.channels; ++c) input_channels[c].ring = rings[c].data();
    sample_rings.ring_size = ring_size;
    sample_rings.ring_fill = ring_size;
    sample_rings.ring_write_pos = 0;
    set_slide_size(64);
    input_config.decimate_by = r.by;
    input_config.decimate_log2 = r.log2;
    input_config.antialias_filter = r.antialias;
    input_config.down_mixer_on = r.mix;
    reset_channel_decimators();
    // Copies each channel's freshly reset decimator state, so the same cascade can be run offline
    // below to build the expected output.
    std::vector<decimation_stages> stages(channel_decimators, channel_decimators + r.channels);
    std::vector<down_mixer> mixers(channel_down_mixers, channel_down_mixers + r.channels);
    stdin_stream.channels = r.channels;
    stdin_stream.encoding = 10;
    stdin_stream.bytes_per_sample = 2;
    // One read block is one decimation unit of frames, for example 2 channels × 4 × 2 bytes = 16
    // bytes.
    stdin_stream.read_block = r.channels * r.by * 2;
    stdin_stream.leftover = 0;
    stdout_stream.fd = out[1];
    stdout_stream.capture = 1;
    stdout_stream.frames_written = 0;
    // A tone per channel, and a loud step in the last 40 frames.
    std::vector<std::vector<int16_t>> in(r.channels, std::vector<int16_t>(r.frames));
    std::vector<unsigned char> bytes;
    for (int i = 0; i < r.frames; ++i)
      for (int c = 0; c < r.channels; ++c) {
        const double tone = 3000.0 * std::sin(0.01 * (c + 1) * i);
        in[c][i] = static_cast<int16_t>(std::lround(i >= r.frames - 40 ? 20000.0 : tone));
        bytes.push_back(static_cast<unsigned char>(in[c][i] & 255));
        bytes.push_back(static_cast<unsigned char>((in[c][i] >> 8) & 255));
      }
    for (int k = 0; k < r.trailing; ++k) bytes.push_back(0x7f);
    {
      stream_pipe p;
      stdin_stream.fd = p.fd[0];
      p.write_all(bytes);
      // Closing the write end makes the reader see end of stream, so within the four calls it
      // flushes the decimators.
      close(p.fd[1]);
      p.fd[1] = -1;
      for (int call = 0; call < 4; ++call) read_input_stream();
    }
    const int unit = 1 << r.log2;
    // One output per started unit: 1001 frames by 2 give 501, and 10000 frames by 4096 give 3.
    const int real = (r.frames + unit - 1) / unit;
    const int delay = decimation_delay(stages[0], r.log2, r.antialias, r.mix);
    EXPECT_EQ(reader_counters.stream_frames, r.frames);
    EXPECT_EQ(reader_counters.dropped_samples, 0);
    EXPECT_EQ(stdout_stream.frames_written, real);
    // The extra slot makes any surplus output show up as a longer read.
    std::vector<int16_t> copied(static_cast<size_t>(real) * r.channels + 1);
    const ssize_t got = read(out[0], copied.data(), copied.size() * 2);
    ASSERT_EQ(got, static_cast<ssize_t>(real) * r.channels * 2);
    // Analysed: every real output and the filters' lag behind them.
    const long long analysed = live_counters.slides * 64;
    EXPECT_GE(analysed, real + delay / unit);
    for (int c = 0; c < r.channels; ++c) {
      std::vector<float> x(in[c].begin(), in[c].end());
      // Zeros pad past the filter lag plus four units, so the offline cascade pushes out
      // everything the reader's flush pushed out.
      x.resize(x.size() + delay + 4 * unit, 0.0f);
      std::vector<float> want(x.size()), work(2 * decimator_block_floats);
      if (r.by < 2)
        want = x;
      else if (r.mix)
        decimate_cascade_downmixed(stages[c], mixers[c], r.log2, r.antialias, x.data(), static_cast<int>(x.size()),
                                   want.data(), work);
      else
        decimate_cascade(stages[c], r.log2, r.antialias, x.data(), static_cast<int>(x.size()), want.data(), work);
      for (float& v : want) v = std::clamp(v, -32768.0f, 32767.0f);
      // Standard output is interleaved by channel, frame i at i * channels + c.
      for (int i = 0; i < real; ++i) ASSERT_NEAR(copied[i * r.channels + c], want[i], 1.0) << "stdout " << i;
      for (int i = 0; i < real + delay / unit; ++i) ASSERT_NEAR(rings[c][i], want[i], 1.0) << "ring " << i;
      if (r.by >= 2 && r.by <= 4 && r.antialias && !r.mix) {
        // The step at the end is out of the filters at its full level.
        int peak = 0;
        // Scans from 40 / unit outputs before the end of the real output through the filter lag,
        // the span where the final step must appear.
        for (int i = real - 40 / unit; i < real + delay / unit; ++i) peak = std::max(peak, std::abs(int{rings[c][i]}));
        EXPECT_GT(peak, 15000);
      }
    }
    // Idle calls at the end add nothing.
    const long long slides = live_counters.slides;
    // With nothing held back, a further flush returns 0 and analyses no more slides.
    EXPECT_EQ(flush_channel_decimators(r.channels), 0);
    EXPECT_EQ(live_counters.slides, slides);
  }
  stdout_stream.capture = 0;
  input_config.down_mixer_on = 0;
  close(out[0]);
  close(out[1]);
}

TEST_F(input_readers_test, startup_surge_rule) {
  struct row {
    int ready, fragments, dropped;
  } rows[] = {{12, 32, 1}, {6, 32, 0}, {8, 32, 1}, {8, 64, 0}, {15, 64, 1}, {7, 8, 0}};
  for (const row& r : rows) {
    record_devices[0].fragment_count = r.fragments;
    record_devices[0].first_read_check = 1;
    EXPECT_EQ(record_startup_surge(0, -1, r.ready), r.dropped) << r.ready << " of " << r.fragments;
    // Whatever the result, the first-read check is cleared, so the surge test runs only once per
    // device.
    EXPECT_EQ(record_devices[0].first_read_check, 0);
  }
}

TEST_F(input_readers_test, short_reads_are_counted_up_to_the_limit) {
  record_devices[0].short_reads = 0;
  // Each of 17 calls adds one short read, and none of them is counted as a stall.
  for (int i = 0; i < 17; ++i) record_read_error(0, 100, 512);
  EXPECT_EQ(record_devices[0].short_reads, 17);
  EXPECT_EQ(reader_counters.stalls, 0);
}

}  // namespace
