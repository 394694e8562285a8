// The RIFF WAVE reader against headers that lie: declared lengths that are
// too long, zero, too short, chunks that never end, and header text that is
// far larger than anything shown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/file_comments.h"
#include "files/file_fixtures.h"

using namespace fixtures;

namespace {

using testkit::write_binary;

// Builds a LIST chunk of form INFO holding one INAM item, its text ended by a NUL byte; the rows
// below expect that text to appear in the first comment line.
std::string info_list(const std::string& text) {
  return chunk("LIST", "INFO" + chunk("INAM", text + std::string(1, '\0')));
}

// Whatever length the data chunk declares (2 GB, 4 GB or 0), the expected data_bytes is what the
// file holds: 1000 bytes for 500 mono 16-bit samples.
TEST(wave_reader, declared_data_lengths_are_bounded_by_the_file) {
  testkit::temp_dir dir;
  const std::vector<int16_t> v = tone16(1, 500);
  const std::string fmt = fmt_chunk(1, 1, 8000, 16);
  const std::string data = samples16(v);
  struct row {
    const char* name;
    std::string bytes;
    long long data_bytes;
    // The expected first comment line, "" when the file has no INFO text.
    const char* comment;  // first comment line
  } rows[] = {
      {"exact", riff(fmt + chunk("data", data)), 1000, ""},
      {"declares_2GB", riff(fmt + chunk("data", data, 0x7ffffff0LL)), 1000, ""},
      {"declares_4GB", riff(fmt + chunk("data", data, 0xfffffff0LL)), 1000, ""},
      {"declares_0", riff(fmt + chunk("data", data, 0)), 1000, ""},
      {"short_then_info", riff(fmt + chunk("data", data.substr(0, 600)) + info_list("Title of the tone")), 600,
       "Title of the tone."},
      {"short_then_junk", riff(fmt + chunk("data", data, 600)), 1000, ""},
      {"info_before_data", riff(fmt + info_list("Before") + chunk("data", data)), 1000, "Before.."},
      {"odd_short_then_info",
       riff(fmt + chunk("data", data.substr(0, 601)) + info_list("Odd")), 601, "Odd."},
      {"info_item_claims_1GB",
       riff(fmt + chunk("LIST", "INFO" + std::string("INAM") + le32(1 << 30) + "abc") + chunk("data", data)), 1000,
       "abc."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(std::string(r.name) + ".wav");
    ASSERT_TRUE(write_binary(path, r.bytes));
    decoded d = decode_file(path);
    ASSERT_EQ(d.opened, 1);
    EXPECT_EQ(d.file.data_bytes, r.data_bytes);
    ASSERT_EQ(d.channels.size(), 1u);
    // Only the first 300 frames, or fewer if fewer were decoded, are compared with the tone.
    for (long long i = 0; i < d.frames && i < 300; ++i) ASSERT_EQ(d.channels[0][i], v[i]) << i;
    EXPECT_STREQ(file_comment_lines[0], r.comment);
  }
}

// The chunk walk has to stop both after too many chunks and at a chunk claiming more than the file
// holds. Each "junk" chunk is taken as 10 bytes, so the substr keeps 136 of them; with fmt that
// gives 137 chunks before data and the file opens, while 140 junk chunks before fmt are refused.
TEST(wave_reader, chunk_walks_end) {
  testkit::temp_dir dir;
  std::string many;
  for (int i = 0; i < 140; ++i) many += chunk("junk", "xy");
  const std::string data = chunk("data", samples16(tone16(1, 10)));
  struct row {
    const char* name;
    std::string bytes;
    int opened;
  } rows[] = {
      {"137_chunks", riff(many.substr(0, 136 * 10) + fmt_chunk(1, 1, 8000, 16) + data), 1},
      {"140_chunks", riff(many + fmt_chunk(1, 1, 8000, 16) + data), -1},
      {"chunk_past_the_end", riff(chunk("junk", "", 0x7fffffff) + fmt_chunk(1, 1, 8000, 16) + data), -1},
      {"fmt_too_short", riff(chunk("fmt ", "\x01\x00\x01\x00") + data), -1},
      {"no_data_chunk", riff(fmt_chunk(1, 1, 8000, 16)), -1},
      {"not_wave", "RIFF" + le32(100) + "ABCD" + fmt_chunk(1, 1, 8000, 16) + data, -1},
      {"avi", "RIFF" + le32(100) + "AVI " + chunk("junk", "12345678"), -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    error_log log;
    const std::string path = dir.file(std::string(r.name) + ".wav");
    ASSERT_TRUE(write_binary(path, r.bytes));
    decoded d = decode_file(path);
    EXPECT_EQ(d.opened, r.opened);
    // A refused file logs exactly one message and an opened one logs none.
    EXPECT_EQ(log.texts.size(), r.opened == 1 ? 0u : 1u);
  }
}

TEST(wave_reader, extensible_and_wide_formats) {
  testkit::temp_dir dir;
  std::string f32;
  const float values[] = {0.25f, -0.5f, 0.125f, 0.0f};
  for (float x : values) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    f32 += le32(u);
  }
  std::string s24;
  // Each value becomes three little-endian bytes of a 24-bit sample.
  for (int x : {0x100000, -0x200000, 0x080000, 0}) s24 += std::string{char(x & 0xff), char((x >> 8) & 0xff), char((x >> 16) & 0xff)};
  std::string s24_in_32;
  for (int x : {0x100000, -0x200000, 0x080000, 0}) s24_in_32 += le32(static_cast<long long>(static_cast<uint32_t>(x) << 8));
  struct row {
    const char* name;
    std::string bytes;
    const char* codec;
    const char* comment;
    // The expected values fit scaling by the largest magnitude present: 0.25 / 0.5 × 32767 ≈
    // 16383, and 1048576 / 2097152 × 32767 gives the same for the 24-bit rows.
    std::vector<int16_t> samples;  // with the dither's rounding, within 1
  } rows[] = {
      {"lying_block_align",
       riff(chunk("fmt ", le16(1) + le16(1) + le32(8000) + le32(16000) + le16(6) + le16(16)) +
            chunk("data", samples16({1, -2, 3, -4}))),
       "16 bit linear (little endian)", "", {1, -2, 3, -4}},
      {"ext_float", riff(extensible_chunk(1, 8000, 32, 32, 3) + chunk("data", f32)), "32 bit float (little endian)",
       "sample range  -0.500000 ... 0.250000", {16383, -32766, 8192, 0}},
      {"ext_pcm16", riff(extensible_chunk(1, 8000, 16, 16, 1) + chunk("data", samples16({1, -2, 3, -4}))),
       "16 bit linear (little endian)", "", {1, -2, 3, -4}},
      {"ext_valid_20_of_24", riff(extensible_chunk(1, 8000, 24, 20, 1) + chunk("data", s24)),
       "20 bit linear (little endian)", "sample range  -2097152 ... 1048576", {16383, -32766, 8192, 0}},
      {"pcm24", riff(fmt_chunk(1, 1, 8000, 24) + chunk("data", s24)), "24 bit linear (little endian)",
       "sample range  -2097152 ... 1048576", {16383, -32766, 8192, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(std::string(r.name) + ".wav");
    ASSERT_TRUE(write_binary(path, r.bytes));
    decoded d = decode_file(path);
    ASSERT_EQ(d.opened, 1);
    EXPECT_STREQ(d.file.encoding_text, r.codec);
    EXPECT_STREQ(file_comment_lines[0], r.comment);
    ASSERT_EQ(d.frames, static_cast<long long>(r.samples.size()));
    // Each sample may differ by 1, because of the dither's rounding.
    for (size_t i = 0; i < r.samples.size(); ++i) EXPECT_NEAR(d.channels[0][i], r.samples[i], 1) << i;
  }
}

// The codecs sox decodes: real files at every usual rate and channel count
// open as sox reads them; a header whose rate and byte rate give a sample a
// width the codec cannot have (rate 10^9 with a byte rate of 1 made it
// 8 x 10^9 bits, past an int) is bad header data, and a width field the
// codec does not have is a codec this reader does not know.
TEST(wave_reader, adpcm_and_gsm_widths_are_those_their_codecs_have) {
  testkit::temp_dir dir;
  struct made {
    const char* name;
    const char* rate;
    const char* channels;
    const char* encoding;
    const char* codec;
  } files[] = {
      {"ima_8000_1", "8000", "1", "ima-adpcm", "IMA ADPCM 4 bit"},
      {"ima_11025_2", "11025", "2", "ima-adpcm", "IMA ADPCM 4 bit"},
      {"ima_44100_2", "44100", "2", "ima-adpcm", "IMA ADPCM 4 bit"},
      {"ms_8000_1", "8000", "1", "ms-adpcm", "MS ADPCM 4 bit"},
      {"ms_22050_2", "22050", "2", "ms-adpcm", "MS ADPCM 4 bit"},
      {"ms_48000_1", "48000", "1", "ms-adpcm", "MS ADPCM 4 bit"},
      {"gsm_8000", "8000", "1", "gsm-full-rate", "GSM 6.10"},
      {"gsm_11025", "11025", "1", "gsm-full-rate", "GSM 6.10"},
      {"gsm_44100", "44100", "1", "gsm-full-rate", "GSM 6.10"},
  };
  for (const made& m : files) {
    SCOPED_TRACE(m.name);
    const std::string path = dir.file(std::string(m.name) + ".wav");
    // sox writes 0.25 s of a 1000 Hz sine in the given codec, rate and channel count.
    ASSERT_TRUE(run({"sox", "-D", "-n", "-r", m.rate, "-c", m.channels, "-e", m.encoding, path, "synth", "0.25", "sine",
                     "1000"}));
    error_log log;
    decoded d = decode_file(path);
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_STREQ(d.file.encoding_text, m.codec);
    EXPECT_EQ(d.file.channels, std::atoi(m.channels));
    const std::vector<int16_t> theirs = sox_decode(path);
    // At least 90% of a quarter second of frames: for 8000 Hz, 8000 / 4 × 9 / 10 = 1800.
    EXPECT_GE(d.frames, std::atoi(m.rate) / 4 * 9 / 10);
    // No more samples over all channels than sox itself decodes, and the ones decoded must match
    // sox exactly.
    EXPECT_LE(d.frames * d.file.channels, static_cast<long long>(theirs.size()));
    EXPECT_EQ(max_difference(d, theirs), 0);
  }
  // The data bytes are never decoded, since every header below is refused first.
  const std::string data = chunk("data", std::string(10, '\x55'));
  struct row {
    const char* name;
    std::string bytes;
    // A null codec means the reader must call the header bad rather than name an unknown codec.
    const char* codec;  // what the user is told: the codec, or without one bad header data
  } rows[] = {
      {"ima_rate_1e9", riff(fmt_chunk(17, 1, 1000000000, 0, 1) + data), nullptr},
      {"ms_rate_1e9", riff(fmt_chunk(2, 1, 1000000000, 0, 1) + data), nullptr},
      {"gsm_rate_1e9", riff(fmt_chunk(49, 1, 1000000000, 0, 1) + data), nullptr},
      // A ratio of 2^28 and, below it, one that asked for a buffer of 300 GB.
      {"ima_ratio_2e28", riff(fmt_chunk(17, 1, 268435456, 0, 1) + data), nullptr},
      {"ima_rate_1e8", riff(fmt_chunk(17, 1, 100000000, 0, 1) + data), nullptr},
      // GSM at a little over 1 bit a sample, IMA at 1.9 bits.
      {"gsm_too_few_bytes", riff(fmt_chunk(49, 1, 8000, 0, 1400) + data), nullptr},
      {"ima_too_few_bytes", riff(fmt_chunk(17, 2, 8000, 0, 3800) + data), nullptr},
      // More than 32 bits a sample: a block holds at least one sample.
      {"ms_too_many_bytes", riff(fmt_chunk(2, 1, 8000, 0, 32001) + data), nullptr},
      {"ms_7_bit", riff(fmt_chunk(2, 1, 8000, 7, 4096) + data), "type=2 bits=7"},
      {"ima_6_bit", riff(fmt_chunk(17, 1, 8000, 6, 4096) + data), "type=17 bits=6"},
      {"gsm_16_bit", riff(fmt_chunk(49, 1, 8000, 16, 1625) + data), "type=49 bits=16"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(std::string(r.name) + ".wav");
    ASSERT_TRUE(write_binary(path, r.bytes));
    error_log log;
    decoded d = decode_file(path);
    EXPECT_EQ(d.opened, -1);
    // An unknown width names the format type and the bit count; any other refusal names the path.
    const std::string told =
        r.codec ? std::string("unsupported audio codec, RIFF WAVE ") + r.codec : "bad header data in " + path;
    // Exactly one message, and it must be this one.
    EXPECT_EQ(log.texts, std::vector<std::string>{told});
  }
}

// The file holds a 44-byte header and declares 0xfffffff0 data bytes, but it is only 2^31 + 4096 =
// 2147487744 bytes long, so data_bytes must come out as 2147487744 − 44 = 2147487700.
TEST(wave_reader, files_of_more_than_2GiB_are_read_not_called_empty) {
  testkit::temp_dir dir;
  const std::string path = dir.file("big.wav");
  ASSERT_TRUE(write_binary(path, riff(fmt_chunk(1, 1, 8000, 16)) + "data" + le32(0xfffffff0LL)));
  const long long size = (1LL << 31) + 4096;
  // truncate extends the file without writing, so the samples past the header read as zeros.
  ASSERT_EQ(::truncate(path.c_str(), size), 0);  // sparse: nothing is written
  // Only 1000 frames are decoded, so the test needs no 2 GiB read.
  decoded d = decode_file(path, 1000);
  ASSERT_EQ(d.opened, 1);
  EXPECT_EQ(d.file.file_size, size);
  EXPECT_EQ(d.file.data_bytes, size - 44);
  EXPECT_EQ(d.frames, 1000);
}

}  // namespace
