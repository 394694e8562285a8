// The container readers beyond WAVE over real files (made by sox, lame,
// twolame, oggenc, flac, ffmpeg, wavtopvf and pvftormd when they are
// installed, and by small writers where no tool makes the form): the header
// facts, the texts and the decoded samples, and each reader's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/file_comments.h"
#include "files/file_fixtures.h"

using namespace fixtures;

namespace {

constexpr int tone_frames = 1000;

std::string be16(int v) { return std::string{static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }
std::string be32(long long v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}
std::string le24(long long v) { return le32(v).substr(0, 3); }

// sox's own decoding of a file to 16-bit samples, without dither.
std::vector<int16_t> sox_decode(const std::string& path) {
  auto r = testkit::run_process({"sox", "-D", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
  std::vector<int16_t> v(r.out.size() / 2);
  std::memcpy(v.data(), r.out.data(), v.size() * 2);
  return v;
}

int max_difference(const decoded& d, const std::vector<int16_t>& interleaved, double factor = 1.0) {
  int worst = 0;
  const int ch = static_cast<int>(d.channels.size());
  for (long long i = 0; i < d.frames; ++i)
    for (int c = 0; c < ch; ++c) {
      size_t k = static_cast<size_t>(i) * ch + c;
      if (k >= interleaved.size()) return 1 << 20;
      int diff = std::abs(d.channels[c][i] - static_cast<int>(std::lrint(interleaved[k] * factor)));
      worst = std::max(worst, diff);
    }
  return worst;
}

std::string comments() {
  std::string s;
  for (auto& line : file_comment_lines) s += std::string(line) + "|";
  return s;
}

// A Creative Voice file: the 26-byte header, then blocks.
std::string voc(const std::string& blocks, int version = 0x010a) {
  return std::string("Creative Voice File\x1a", 20) + le16(26) + le16(version) + le16(0x1234) + blocks + '\0';
}
std::string voc_block(int type, const std::string& body) {
  return std::string(1, static_cast<char>(type)) + le24(static_cast<long long>(body.size())) + body;
}

// An AIFF "COMM" + "SSND" file (AIFC when a compression type is given).
std::string aiff(int channels, int bits, const std::string& data, const std::string& type = "") {
  std::string comm = be16(channels) + be32(channels > 0 && bits > 0 ? static_cast<long long>(data.size()) / channels / ((bits + 7) / 8) : 0) +
                     be16(bits) + std::string("\x40\x0b\xfa\x00\x00\x00\x00\x00\x00\x00", 10) + type;
  std::string body = (type.empty() ? "AIFF" : "AIFC") + std::string("COMM") + be32(comm.size()) + comm + "SSND" +
                     be32(data.size() + 8) + be32(0) + be32(0) + data;
  return "FORM" + be32(body.size()) + body;
}

std::string snd(int code, int rate, int channels, const std::string& data, long long length = -2,
                const std::string& note = "note") {
  std::string n = note;
  while ((24 + n.size()) % 8) n += '\0';
  return ".snd" + be32(24 + n.size()) + be32(length == -2 ? static_cast<long long>(data.size()) : length) +
         be32(code) + be32(rate) + be32(channels) + n + data;
}

class containers : public ::testing::Test {
 protected:
  void SetUp() override {
    ref = tone16(2, tone_frames);
    mono = tone16(1, tone_frames);
    ASSERT_TRUE(testkit::write_binary(dir.file("tone.wav"),
                                      riff(fmt_chunk(1, 2, 8000, 16) + chunk("data", samples16(ref)))));
    ASSERT_TRUE(testkit::write_binary(dir.file("mono.wav"),
                                      riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", samples16(mono)))));
  }
  bool sox(const std::string& in, std::vector<std::string> options, const std::string& out) {
    std::vector<std::string> argv = {"sox", "-D", dir.file(in)};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file(out));
    return run(argv);
  }
  bool write(const std::string& name, const std::string& bytes) { return testkit::write_binary(dir.file(name), bytes); }
  testkit::temp_dir dir;
  std::vector<int16_t> ref, mono;
};

enum compare { exact, against_sox, scaled, none };

struct format_row {
  std::string name;
  int channels;
  double rate;
  int bits;
  const char* container;
  const char* codec;
  compare how;
  int tolerance;
  long long data_bytes;    // -1: not checked
  const char* in_comments; // "": not checked
};

void check_rows(const testkit::temp_dir& dir, const std::vector<format_row>& rows, const std::vector<int16_t>& ref,
                const std::vector<int16_t>& mono) {
  const double peak_scale = 32766.5 / 6000.0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    error_log log;
    decoded d = decode_file(dir.file(r.name));
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_TRUE(log.texts.empty()) << log.texts[0];
    EXPECT_EQ(d.file.channels, r.channels);
    EXPECT_DOUBLE_EQ(d.file.rate, r.rate);
    if (r.bits > 0) {
      EXPECT_EQ(d.file.bits, r.bits);
    }
    EXPECT_STREQ(d.file.container_text, r.container);
    EXPECT_STREQ(d.file.encoding_text, r.codec);
    if (r.data_bytes >= 0) {
      EXPECT_EQ(d.file.data_bytes, r.data_bytes);
    }
    if (r.in_comments[0] != '\0') {
      EXPECT_NE(comments().find(r.in_comments), std::string::npos) << comments();
    }
    EXPECT_EQ(d.close_status, 0);
    const std::vector<int16_t>& own = r.channels == 2 ? ref : mono;
    if (r.how == exact) {
      EXPECT_EQ(d.frames, tone_frames);
      EXPECT_EQ(max_difference(d, own), 0);
    } else if (r.how == scaled) {
      EXPECT_EQ(d.frames, tone_frames);
      EXPECT_LE(max_difference(d, own, peak_scale), r.tolerance);
    } else if (r.how == against_sox) {
      std::vector<int16_t> theirs = sox_decode(dir.file(r.name));
      EXPECT_GE(d.frames * r.channels, static_cast<long long>(theirs.size()) * 9 / 10);
      EXPECT_LE(d.frames * r.channels, static_cast<long long>(theirs.size()));
      EXPECT_LE(max_difference(d, theirs), r.tolerance);
    }
  }
}

struct refusal {
  std::string name;
  std::string message;
  std::string detail;  // "": the path
};

void check_refusals(const testkit::temp_dir& dir, const std::vector<refusal>& rows) {
  for (const auto& r : rows) {
    const std::string path = dir.file(r.name);
    SCOPED_TRACE(r.name);
    error_log log;
    decoded d = decode_file(path);
    EXPECT_EQ(d.opened, -1);
    EXPECT_EQ(d.file.fd, -1);
    EXPECT_EQ(d.file.child, -1);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], (r.message + " " + (r.detail.empty() ? path : r.detail)).substr(0, error_text_max));
  }
}

TEST_F(containers, snd_aiff_and_voice_files_load_what_their_headers_say) {
  ASSERT_TRUE(sox("tone.wav", {}, "tone.aiff"));
  ASSERT_TRUE(sox("tone.wav", {"-e", "signed-integer"}, "none.aifc"));
  ASSERT_TRUE(sox("tone.wav", {"-e", "floating-point", "-b", "32"}, "f32.aifc"));
  ASSERT_TRUE(sox("tone.wav", {"-b", "8", "-e", "signed-integer"}, "s8.au"));
  ASSERT_TRUE(sox("tone.wav", {}, "s16.au"));
  ASSERT_TRUE(sox("tone.wav", {"-b", "24"}, "s24.au"));
  ASSERT_TRUE(sox("tone.wav", {"-e", "floating-point", "-b", "32"}, "f32.au"));
  ASSERT_TRUE(sox("tone.wav", {"-e", "u-law"}, "ulaw.au"));
  ASSERT_TRUE(sox("tone.wav", {"-e", "a-law"}, "alaw.au"));
  ASSERT_TRUE(sox("mono.wav", {"-b", "8", "-e", "unsigned-integer"}, "m8.voc"));
  ASSERT_TRUE(sox("mono.wav", {"-b", "16"}, "m16.voc"));
  ASSERT_TRUE(sox("tone.wav", {"-b", "8", "-e", "unsigned-integer"}, "s8.voc"));
  // Hand-made: forms no tool writes.
  ASSERT_TRUE(write("whole.snd", snd(3, 8000, 2, [&] {
                      std::string s;
                      for (int16_t x : ref) s += be16(x);
                      return s;
                    }(), 0xFFFFFFFFLL)));
  std::string random_codes;
  for (int i = 0; i < 4000; ++i) random_codes += static_cast<char>((i * 7919 + 13) & 0xff);
  ASSERT_TRUE(write("g721.snd", snd(23, 8000, 1, random_codes)));
  ASSERT_TRUE(write("g723_3.snd", snd(25, 8000, 1, random_codes)));
  ASSERT_TRUE(write("g723_5.snd", snd(26, 8000, 1, random_codes)));
  {
    std::string d12;
    for (int16_t x : mono) d12 += be16(x & ~0xf);
    ASSERT_TRUE(write("twelve.aiff", aiff(1, 12, d12)));
  }
  std::string u8;
  for (int16_t x : mono) u8 += static_cast<char>((x >> 8) + 128);
  ASSERT_TRUE(write("example.voc", voc(voc_block(8, le16(59731) + std::string("\0\1", 2)) +
                                       voc_block(1, std::string("\x83\0", 2) + u8))));
  std::string ulaw_bytes(1000, '\x7f');
  ASSERT_TRUE(write("ulaw9.voc", voc(voc_block(5, "made by hand") +
                                     voc_block(9, le32(11025) + std::string("\x08\x01", 2) + le16(7) + le32(0) +
                                                      ulaw_bytes),
                                     0x0114)));
  ASSERT_TRUE(write("alaw9.voc",
                    voc(voc_block(9, le32(11025) + std::string("\x08\x01", 2) + le16(6) + le32(0) + ulaw_bytes))));

  std::vector<format_row> rows = {
      {"tone.aiff", 2, 8000, 16, "AIFF", "16 bit linear (big endian)", exact, 0, 4000, ""},
      {"none.aifc", 2, 8000, 16, "AIFC", "16 bit linear (big endian)", exact, 0, 4000, ""},
      {"f32.aifc", 2, 8000, 32, "AIFC", "32 bit float (big endian)", scaled, 1, 8000, ""},
      {"twelve.aiff", 1, 8000, 12, "AIFF", "12 bit linear (big endian)", none, 0, 2000, ""},
      {"s8.au", 2, 8000, 8, "SND", "8 bit linear (signed)", against_sox, 0, 2000, ""},
      {"s16.au", 2, 8000, 16, "SND", "16 bit linear (big endian)", exact, 0, 4000, ""},
      {"s24.au", 2, 8000, 24, "SND", "24 bit linear (big endian)", scaled, 1, 6000, ""},
      {"f32.au", 2, 8000, 32, "SND", "32 bit float (big endian)", scaled, 1, 8000, ""},
      {"ulaw.au", 2, 8000, 8, "SND", "u-law companding", against_sox, 0, 2000, ""},
      {"alaw.au", 2, 8000, 8, "SND", "A-law companding", against_sox, 0, 2000, ""},
      {"whole.snd", 2, 8000, 16, "SND", "16 bit linear (big endian)", exact, 0, 4000, "note"},
      {"g721.snd", 1, 8000, 4, "SND", "G.721 ADPCM 4 bit", against_sox, 0, 16000, ""},
      {"g723_3.snd", 1, 8000, 3, "SND", "G.723 ADPCM 3 bit", against_sox, 0, -1, ""},
      {"g723_5.snd", 1, 8000, 5, "SND", "G.723 ADPCM 5 bit", against_sox, 0, -1, ""},
      {"m8.voc", 1, 8000, 8, "VOC ", "8 bit linear (unsigned)", against_sox, 0, 1000, ""},
      {"m16.voc", 1, 8000, 16, "VOC extended 16 ", "16 bit linear (little endian)", exact, 0, -1, ""},
      {"s8.voc", 2, 8000, 8, "VOC extended 8 ", "8 bit linear (unsigned)", against_sox, 0, 2000, ""},
      {"example.voc", 2, 22049.5, 8, "VOC extended 8 ", "8 bit linear (unsigned)", none, 0, 1000, ""},
      {"ulaw9.voc", 1, 11025, 8, "VOC 0x114 extended 16 ", "u-law companding", none, 0, 1000, "made by hand"},
      {"alaw9.voc", 1, 11025, 8, "VOC extended 16 ", "A-law companding", none, 0, 1000, ""},
  };
  check_rows(dir, rows, ref, mono);

  // The 12-bit samples are read as 16-bit big endian words.
  decoded twelve = decode_file(dir.file("twelve.aiff"));
  ASSERT_EQ(twelve.frames, tone_frames);
  for (int i = 0; i < tone_frames; ++i) ASSERT_EQ(twelve.channels[0][i], mono[i] & ~0xf) << i;
  // The example's unsigned bytes, two channels.
  decoded example = decode_file(dir.file("example.voc"));
  ASSERT_EQ(example.frames, tone_frames / 2);
  for (int i = 0; i < tone_frames / 2; ++i) ASSERT_EQ(example.channels[1][i], ((mono[2 * i + 1] >> 8)) * 256) << i;
  decoded ulaw9 = decode_file(dir.file("ulaw9.voc"));
  ASSERT_EQ(ulaw9.frames, 1000);
  EXPECT_EQ(ulaw9.channels[0][0], 0);
}

TEST_F(containers, snd_aiff_and_voice_refusals) {
  const std::string data(400, '\0');
  ASSERT_TRUE(write("code9.snd", snd(9, 8000, 1, data)));
  ASSERT_TRUE(write("rate0.snd", snd(3, 0, 1, data)));
  ASSERT_TRUE(write("channels0.snd", snd(3, 8000, 0, data)));
  ASSERT_TRUE(write("short_header.snd", ".snd" + be32(8) + be32(400) + be32(3) + be32(8000) + be32(1) + data));
  ASSERT_TRUE(write("truncated.snd", ".snd" + be32(24)));
  ASSERT_TRUE(write("sowt.aifc", aiff(2, 16, data, "sowt")));
  ASSERT_TRUE(write("bits40.aiff", aiff(1, 40, data)));
  ASSERT_TRUE(write("bits0.aiff", aiff(1, 0, data)));
  ASSERT_TRUE(write("channels0.aiff", aiff(0, 16, data)));
  ASSERT_TRUE(write("nossnd.aiff", aiff(1, 16, data).substr(0, 12 + 8 + 18)));
  ASSERT_TRUE(write("nocomm.aiff", "FORM" + be32(4 + 16 + 400) + "AIFF" + "SSND" + be32(408) + be32(0) + be32(0) + data));
  {
    std::string longer = aiff(1, 16, data);
    longer.replace(16, 4, be32(0x7ffffff0));  // COMM longer than the form
    ASSERT_TRUE(write("long_chunk.aiff", longer));
  }
  ASSERT_TRUE(write("packed.voc", voc(voc_block(1, std::string("\x83\x01", 2) + data))));
  ASSERT_TRUE(write("packed8.voc", voc(voc_block(8, le16(59731) + std::string("\x02\x00", 2)) +
                                       voc_block(1, std::string("\x83\0", 2) + data))));
  ASSERT_TRUE(write("format2.voc",
                    voc(voc_block(9, le32(8000) + std::string("\x04\x01", 2) + le16(2) + le32(0) + data))));
  ASSERT_TRUE(write("channels0.voc",
                    voc(voc_block(9, le32(8000) + std::string("\x10\x00", 2) + le16(4) + le32(0) + data))));
  ASSERT_TRUE(write("terminator.voc", voc(voc_block(5, "text") + std::string(1, '\0'))));
  ASSERT_TRUE(write("badmagic.voc", std::string("Creative Noise File\x1a", 20) + le16(26) + le16(0x10a) + le16(0)));
  ASSERT_TRUE(write("cut.voc", voc(voc_block(9, le32(8000))).substr(0, 30)));
  check_refusals(dir, {
                          {"code9.snd", "unsupported audio codec,", "SND type=9"},
                          {"rate0.snd", "bad header data in", ""},
                          {"channels0.snd", "bad header data in", ""},
                          {"short_header.snd", "bad header data in", ""},
                          {"truncated.snd", "bad header data in", ""},
                          {"sowt.aifc", "unsupported audio codec,", "AIFC type sowt"},
                          {"bits40.aiff", "unsupported audio codec,", "AIFF linear bits=40"},
                          {"bits0.aiff", "bad header data in", ""},
                          {"channels0.aiff", "bad header data in", ""},
                          {"nossnd.aiff", "bad header data in", ""},
                          {"nocomm.aiff", "bad header data in", ""},
                          {"long_chunk.aiff", "bad header data in", ""},
                          {"packed.voc", "unsupported audio codec,", "VOC  compression=1"},
                          {"packed8.voc", "unsupported audio codec,", "VOC extended 8  compression=2"},
                          {"format2.voc", "unsupported audio codec,", "VOC extended 16  format=2"},
                          {"channels0.voc", "bad header data in", ""},
                          {"terminator.voc", "bad header data in", ""},
                          {"badmagic.voc", "bad header data in", ""},
                          {"cut.voc", "bad header data in", ""},
                      });
}

}  // namespace
