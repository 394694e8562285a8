// Stored samples to 16 bits: conversion with dither and clipping, the raw
// forms (text, single bits, byte orders, widths) and channel dropping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp/noise.h"
#include "engine/stream_settings.h"
#include "files/audio_file.h"
#include "files/container_readers.h"
#include "files/file_fixtures.h"

using namespace fixtures;

namespace {

using testkit::write_binary;

// convert_to_16 scales, dithers by at most one step and clips to 16 bits. NaN gives 0, and
// infinities and 3e9 hit the ends. 0.5 × 65533 = 32766.5 lands on 32766 or 32767, and 100 lands
// anywhere from 99 to 101.
TEST(sample_conversion, clips_in_floating_point_and_zeroes_nan) {
  noise_init();
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    double value, scale;
    int lo, hi;
  } rows[] = {
      {std::nan(""), 1.0, 0, 0},
      {inf, 1.0, 32767, 32767},
      {-inf, 1.0, -32768, -32768},
      {1e30, 1.0, 32767, 32767},
      {-1e30, 1.0, -32768, -32768},
      {3e9, 1.0, 32767, 32767},
      {0.5, 65533.0, 32766, 32767},
      {-0.5, 65533.0, -32767, -32766},
      {100.0, 1.0, 99, 101},
      {0.0, 0.0, 0, 0},
  };
  for (const auto& r : rows) {
    // Fifty draws per row, since dither changes the result from call to call and every draw must
    // stay inside the bounds.
    for (int k = 0; k < 50; ++k) {
      int v = convert_to_16(r.value, r.scale);
      ASSERT_GE(v, r.lo) << r.value;
      ASSERT_LE(v, r.hi) << r.value;
    }
  }
  // The scale is 32766.5 over the larger magnitude of the two ends, and plain 32766.5 when both
  // are zero: (-0.5, 0.25) gives 32766.5/0.5 = 65533.
  EXPECT_DOUBLE_EQ(scale_from_range(0, 0), 32766.5);
  EXPECT_DOUBLE_EQ(scale_from_range(-0.5, 0.25), 65533.0);
  EXPECT_DOUBLE_EQ(scale_from_range(-100, 200), 32766.5 / 200);
}

// Whole blocks of the 8- and 16-bit forms, at any length, alignment and
// channel layout, land as the sample-by-sample rule puts them: sample k to
// channel k modulo the channels, unloaded channels dropped, each channel
// pointer advanced by what it received and nothing written past it.
TEST(sample_decoding, block_conversion_follows_the_per_sample_rule) {
  // The companded forms get no table argument, so the matching table is copied into
  // companding_table before those forms are converted.
  int16_t alaw[256], ulaw[256];
  build_alaw_table(alaw);
  build_ulaw_table(ulaw);
  struct form {
    const char* name;
    int encoding, width;
  } forms[] = {
      {"le16", encoding_le16, 2}, {"be16", encoding_be16, 2}, {"s8", encoding_s8, 1},
      {"u8", encoding_u8, 1},     {"alaw", encoding_alaw, 1}, {"ulaw", encoding_ulaw, 1},
  };
  // 4104 bytes cover the longest case, 2048 two-byte samples from offset 3, with slack. The fixed
  // seed makes every run see the same bytes.
  std::vector<unsigned char> bytes(4096 + 8);
  unsigned seed = 11;
  for (unsigned char& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<unsigned char>(seed >> 23);
  }
  // Slots beyond what a channel should receive keep this value, so any write past the end shows up
  // as a changed guard.
  const int16_t guard = 0x5a5a;
  for (const form& fm : forms) {
    SCOPED_TRACE(fm.name);
    if (fm.encoding == encoding_alaw) std::copy(alaw, alaw + 256, companding_table);
    if (fm.encoding == encoding_ulaw) std::copy(ulaw, ulaw + 256, companding_table);
    // Reference rule for one sample: 16-bit words in either byte order, signed 8-bit times 256,
    // unsigned minus 128 times 256 (0x00 gives -32768), and companded codes through their table.
    auto expected_of = [&](const unsigned char* p) -> int16_t {
      switch (fm.encoding) {
        case encoding_le16: return static_cast<int16_t>(p[0] | p[1] << 8);
        case encoding_be16: return static_cast<int16_t>(p[1] | p[0] << 8);
        case encoding_s8: return static_cast<int16_t>(static_cast<signed char>(p[0]) * 256);
        case encoding_u8: return static_cast<int16_t>((p[0] - 128) * 256);
        case encoding_alaw: return alaw[p[0]];
        default: return ulaw[p[0]];
      }
    };
    for (int channels = 1; channels <= 3; ++channels)
      for (int loaded = 1; loaded <= channels; ++loaded)
        for (long long samples : {0LL, 1LL, 2LL, 7LL, 15LL, 16LL, 17LL, 31LL, 33LL, 64LL, 1001LL, 2048LL})
          for (int offset : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << loaded << " loaded, " << samples
                                            << " samples, offset " << offset);
            // Offsets 1 and 3 put 16-bit samples at odd addresses.
            const unsigned char* p = bytes.data() + offset;
            std::vector<std::vector<int16_t>> rings(static_cast<size_t>(loaded),
                                                    std::vector<int16_t>(static_cast<size_t>(samples) + 4, guard));
            std::vector<int16_t*> out;
            for (auto& r : rings) out.push_back(r.data());
            // The converter advances each pointer in out by what its channel received, and that
            // advance is measured below.
            ASSERT_EQ(convert_stored_block(fm.encoding, p, samples, channels, loaded, out.data()), 1);
            for (int c = 0; c < loaded; ++c) {
              // Sample k goes to channel k mod channels, so 7 samples over 3 channels give 3, 2
              // and 2. Channels at or past loaded get nothing.
              const long long received = samples / channels + (c < samples % channels ? 1 : 0);
              ASSERT_EQ(out[c] - rings[c].data(), received) << c;
              for (long long k = 0; k < received; ++k)
                ASSERT_EQ(rings[c][k], expected_of(p + (k * channels + c) * fm.width)) << c << " " << k;
              for (size_t k = static_cast<size_t>(received); k < rings[c].size(); ++k) ASSERT_EQ(rings[c][k], guard);
            }
          }
  }
  // Unsupported forms return 0 and leave the output untouched, even for zero samples.
  int16_t one = guard;
  int16_t* out[1] = {&one};
  EXPECT_EQ(convert_stored_block(encoding_le24, bytes.data(), 3, 1, 1, out), 0);
  EXPECT_EQ(convert_stored_block(encoding_be32f, bytes.data(), 0, 1, 1, out), 0);
  EXPECT_EQ(one, guard);
}

// Raw files decoded with parameters given by the caller.
TEST(sample_decoding, raw_forms) {
  testkit::temp_dir dir;
  // For example, be16 bytes 01 00 give 256, s8 0x80 gives -32768 and u8 0xff gives 32512. The
  // 1-bit forms map a set bit to 16384 and a clear one to -16384. With msb, 0xa0 gives +, -, +, -
  // and then minus. With lsb, 0x05 interleaved over two channels gives channel 0 its two set bits
  // and channel 1 none.
  struct row {
    const char* name;
    std::string bytes;
    int encoding, channels, bits;
    long long skip;
    // The first vector's length is also the frame count expected back.
    std::vector<std::vector<int16_t>> expected;  // per loaded channel
    int loaded;
  } rows[] = {
      {"le16", le16(1) + le16(-2) + le16(300), encoding_le16, 1, 16, 0, {{1, -2, 300}}, 1},
      {"be16", std::string("\x01\x00\xff\xfe", 4), encoding_be16, 1, 16, 0, {{256, -2}}, 1},
      {"le12_as_16", le16(0x7ff0) + le16(-16), encoding_le_any, 1, 12, 0, {{0x7ff0, -16}}, 1},
      {"s8", std::string("\x01\xff\x80\x7f", 4), encoding_s8, 1, 8, 0, {{256, -256, -32768, 32512}}, 1},
      {"u8", std::string("\x80\xff\x00\x7f", 4), encoding_u8, 1, 8, 0, {{0, 32512, -32768, -256}}, 1},
      {"stereo_into_one", le16(1) + le16(2) + le16(3) + le16(4), encoding_le16, 2, 16, 0, {{1, 3}}, 1},
      {"skip_two", std::string("xx") + le16(7) + le16(8), encoding_le16, 1, 16, 2, {{7, 8}}, 1},
      {"bits_msb", std::string("\xa0\x00\x00\x00", 4), encoding_1bit_msb, 1, 1, 0,
       {{16384, -16384, 16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384,
         -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384,
         -16384, -16384, -16384, -16384, -16384, -16384}},
       1},
      {"bits_lsb_stereo", std::string("\x05\x00\x00\x00", 4), encoding_1bit_lsb, 2, 1, 0,
       {{16384, 16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384, -16384,
         -16384, -16384},
        std::vector<int16_t>(16, -16384)},
       2},
      {"ascii", "1,2 3\n4 x 5\n\n-6\n", encoding_ascii, 1, 8, 0, {{1, 2, 3, 4, -6}}, 1},
      {"ascii_stereo", "10, 20\n30 40\n", encoding_ascii, 2, 8, 0, {{10, 30}, {20, 40}}, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(std::string(r.name) + ".raw");
    ASSERT_TRUE(write_binary(path, r.bytes));
    char command[decoder_command_size];
    audio_file f;
    f.path = path.c_str();
    f.command = command;
    f.open_mode = file_open_mode::raw;
    f.encoding = r.encoding;
    f.channels = r.channels;
    f.rate = 8000;
    f.bits = r.bits;
    f.skip_bytes = r.skip;
    // ASCII gets -2 and the rest -1, the two normalizations that give scale 1.0 in the raw record.
    f.normalization = r.encoding == encoding_ascii ? -2 : -1;
    f.scale = 1.0;
    ASSERT_EQ(open_audio_file(f), 1);
    // Scale is forced back to 1.0 after opening, so ASCII values come out as written (10 stays
    // 10).
    if (r.encoding == encoding_ascii) f.scale = 1.0;
    f.channels_loaded = r.loaded;
    // Frames are the data bytes over the frame size: the 6 bytes of le16 over 1 × 2 give 3.
    const long long frames = f.data_bytes / (f.channels * f.bytes_per_sample);
    std::vector<std::vector<int16_t>> got(r.loaded, std::vector<int16_t>(frames + 4, 0x5555));
    std::vector<int16_t*> out;
    for (auto& c : got) out.push_back(c.data());
    // Decoding runs from position 100 to 100 + frames and returns the position reached, so reached
    // - 100 is the count decoded. That count is checked before the buffers are trimmed.
    const long long reached = decode_samples(f, out.data(), 100 + frames, 100);
    close_audio_file(f);
    ASSERT_EQ(reached - 100, static_cast<long long>(r.expected[0].size()));
    for (int c = 0; c < r.loaded; ++c) {
      got[c].resize(reached - 100);
      EXPECT_EQ(got[c], r.expected[c]) << "channel " << c;
    }
  }
}

// The hook gets the frames reached and returns a frame or -1. With a 65536 step over 200000 frames
// it answers -1 on its second call. After that the hook is not called again, yet every frame still
// decodes.
TEST(sample_decoding, line_requests_follow_the_frames_that_arrived) {
  testkit::temp_dir dir;
  const int frames = 200000;
  ASSERT_TRUE(write_binary(dir.file("long.wav"),
                           riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", std::string(frames * 2, '\0')))));
  // Static so the capture-less lambda can reach it.
  static std::vector<long long> calls;
  calls.clear();
  set_line_request_hook([](long long frame) -> long long {
    calls.push_back(frame);
    return calls.size() < 2 ? frame + 65536 : -1;
  }, 65536);
  decoded d = decode_file(dir.file("long.wav"));
  set_line_request_hook(nullptr, -1);
  ASSERT_EQ(d.frames, frames);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_GE(calls[0], 65536);
  EXPECT_LT(calls[0], 65536 * 2);
  EXPECT_GE(calls[1], calls[0] + 65536);
}

}  // namespace

namespace {

// Decodes `frames` frames of path (a decoder's pipe sized by the header
// rather than by the loader's estimate), or of bytes in memory.
decoded decode_frames(const std::string& path, long long frames, const std::string* bytes = nullptr) {
  // Static because the returned record keeps a pointer to it in file.command.
  static char command[decoder_command_size];
  decoded d;
  d.file.path = path.c_str();
  d.file.command = command;
  // Opens from disk through open_audio_file, or from the caller's bytes through open_audio_bytes.
  d.opened = bytes == nullptr ? open_audio_file(d.file)
                              : open_audio_bytes(d.file, std::span<const unsigned char>(
                                                             reinterpret_cast<const unsigned char*>(bytes->data()),
                                                             bytes->size()));
  // After a failed open the record holds only the open result and no channels.
  if (d.opened != 1) return d;
  audio_file& f = d.file;
  // Every channel is loaded, and the frame count is the caller's, which can exceed what is stored
  // when the header over-declares.
  f.channels_loaded = f.channels;
  f.frames = frames;
  // Eight slots of slack filled with 0x5555, trimmed to the decoded count after closing.
  d.channels.assign(static_cast<size_t>(f.channels), std::vector<int16_t>(static_cast<size_t>(frames) + 8, 0x5555));
  std::vector<int16_t*> out;
  for (auto& c : d.channels) out.push_back(c.data());
  d.frames = decode_samples(f, out.data(), frames, 0);
  d.close_status = close_audio_file(f);
  for (auto& c : d.channels) c.resize(static_cast<size_t>(d.frames));
  // Cleared because path's storage may not outlive the returned record.
  d.file.path = nullptr;
  return d;
}

// Whole files of several megabytes are read and converted on a thread of
// their own while the lines are requested: the samples, the frames reached
// and the line requests are those of the plain loop (the same bytes from
// memory), for files and for a decoder's pipe that ends early.
TEST(sample_decoding, large_files_decode_alike_on_the_reading_thread) {
  testkit::temp_dir dir;
  struct row {
    const char* name;
    int channels, bits;
    long long frames;    // stored
    long long declared;  // in the header (more than stored: the pipe ends early)
    bool gzip;
  } rows[] = {
      {"mono_16", 1, 16, 3000000, 3000000, false},
      {"stereo_16", 2, 16, 1500001, 1500001, false},
      {"three_8", 3, 8, 2000003, 2000003, false},
      {"stereo_16_gzip_pipe", 2, 16, 1500000, 1500000, true},
      {"mono_16_gzip_ends_early", 1, 16, 2500000, 3000000, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const int width = r.bits / 8;
    // For example, mono_16 stores 3000000 × 1 × 2 = 6000000 bytes.
    std::string data(static_cast<size_t>(r.frames * r.channels * width), '\0');
    unsigned seed = 7;
    for (char& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<char>(seed >> 23);
    }
    // One byte of a partial frame after the last whole one.
    if (r.declared > r.frames) data += '\x11';
    // chunk writes the declared size into its header: for mono_16_gzip_ends_early the header
    // claims 6000000 bytes while 5000001 are stored.
    const std::string bytes = riff(fmt_chunk(1, r.channels, 44100, r.bits) +
                                   chunk("data", data, r.declared * r.channels * width));
    std::string path = dir.file(std::string(r.name) + ".wav");
    ASSERT_TRUE(write_binary(path, bytes));
    // gzip -1 replaces the file with path plus ".gz", and that file is the one opened.
    if (r.gzip) {
      ASSERT_EQ(testkit::run_process({"gzip", "-1", path}).exit_code, 0);
      path += ".gz";
    }
    // Static so the capture-less hook can reach it. It is cleared before each pass.
    static std::vector<long long> calls;
    auto hook = [](long long frame) -> long long {
      calls.push_back(frame);
      return frame + 65536;
    };
    calls.clear();
    set_line_request_hook(hook, 65536);
    decoded threaded = decode_frames(path, r.declared);
    set_line_request_hook(nullptr, -1);
    const std::vector<long long> threaded_calls = calls;
    ASSERT_EQ(threaded.opened, 1);
    EXPECT_EQ(threaded.close_status, 0);
    // A file that ends early ends where the plain loop ends (checked below).
    EXPECT_GE(threaded.frames, r.frames);
    // One frame beyond what is stored is allowed only when the header declares more, which covers
    // the trailing partial byte.
    EXPECT_LE(threaded.frames, r.frames + (r.declared > r.frames ? 1 : 0));
    ASSERT_FALSE(threaded_calls.empty());
    // Requests are at least a step apart, and the last one falls within the final step of the
    // frames reached: with 3000000 frames it lies in (2934464, 3000000].
    for (size_t i = 1; i < threaded_calls.size(); ++i) ASSERT_GE(threaded_calls[i], threaded_calls[i - 1] + 65536);
    EXPECT_LE(threaded_calls.back(), threaded.frames);
    EXPECT_GT(threaded_calls.back(), threaded.frames - 65536);

    // The same bytes from memory. The .mem.wav name is handed to the opener, but no such file is
    // written.
    const std::string plain_bytes = bytes;
    calls.clear();
    set_line_request_hook(hook, 65536);
    decoded plain = decode_frames(dir.file(std::string(r.name) + ".mem.wav"), r.declared, &plain_bytes);
    set_line_request_hook(nullptr, -1);
    ASSERT_EQ(plain.opened, 1);
    // The frame count and every sample must match between the two passes.
    EXPECT_EQ(plain.frames, threaded.frames);
    ASSERT_EQ(threaded.channels.size(), plain.channels.size());
    for (size_t c = 0; c < plain.channels.size(); ++c) EXPECT_TRUE(threaded.channels[c] == plain.channels[c]) << c;
    // Sample k of channel c straight from the bytes.
    for (long long k : {0LL, 1LL, r.frames / 2, r.frames - 1})
      for (int c = 0; c < r.channels; ++c) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + (k * r.channels + c) * width;
        const int expected = width == 1 ? (p[0] - 128) * 256 : static_cast<int16_t>(p[0] | p[1] << 8);
        EXPECT_EQ(threaded.channels[c][k], expected) << k << " " << c;
      }
  }
}

}  // namespace
