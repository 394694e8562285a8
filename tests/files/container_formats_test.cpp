// The container readers beyond WAVE over real files (made by sox, lame,
// twolame, oggenc, flac, ffmpeg, wavtopvf and pvftormd when they are
// installed, and by small writers where no tool makes the form): the header
// facts, the texts and the decoded samples, and each reader's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/file_comments.h"
#include "files/container_readers.h"
#include "files/file_fixtures.h"

using namespace fixtures;

namespace {

// Builds audio files in many container formats and checks what decode_file and open_audio_file
// report for them: channels, rate, bits, container and encoding texts, data length, comment lines
// and decoded samples. The files come from external encoders started through run() or from the
// byte writers here (be16, le24, voc, aiff, snd, hand_avi and the Ogg helpers), which compose
// headers field by field with the fixtures' le16/le32/be32. Each test works in the fixture's
// temporary directory; SetUp first writes a stereo and a mono 16-bit tone of tone_frames frames as
// WAVE files for sox to convert. check_rows drives the table tests and compares samples exactly,
// after a scale, or against sox_decode; check_refusals expects a failed open with one logged
// message.
constexpr int tone_frames = 1000;

// Two bytes of v, high byte first; only the low 16 bits count, so be16(-1) gives two 0xff bytes.
std::string be16(int v) { return std::string{static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)}; }
// The first three bytes of the 32-bit little-endian form, which is the width of a VOC block's
// length field; 0x010203 gives 03 02 01.
std::string le24(long long v) { return le32(v).substr(0, 3); }

// Joins every line of file_comment_lines with '|' so that one find() can tell whether a text
// appears in any line, without two adjacent lines running together into a match neither holds.
std::string comments() {
  std::string s;
  for (auto& line : file_comment_lines) s += std::string(line) + "|";
  return s;
}

// A Creative Voice file: the 26-byte header, then blocks.
std::string voc(const std::string& blocks, int version = 0x010a) {
  // Twenty bytes of magic ending in 0x1a, the header length 26, the version and one more 16-bit
  // field, then the blocks; the trailing zero byte is a block of type 0, which ends the block
  // list.
  return std::string("Creative Voice File\x1a", 20) + le16(26) + le16(version) + le16(0x1234) + blocks + '\0';
}
std::string voc_block(int type, const std::string& body) {
  // A block is its type byte, its body length as 24 bits little endian, then the body; a type-1
  // block with a 4-byte body starts 01 04 00 00.
  return std::string(1, static_cast<char>(type)) + le24(static_cast<long long>(body.size())) + body;
}

// An AIFF "COMM" + "SSND" file (AIFC when a compression type is given),
// with chunks after the sound data; the sound data chunk declares `declared`
// bytes of samples when given (else all of data).
std::string aiff(int channels, int bits, const std::string& data, const std::string& type = "",
                 const std::string& after = "", long long declared = -1, double rate = 8000) {
  // COMM holds channels, the frame count, bits and the 80-bit rate, then the compression type for
  // AIFC. The frame count divides the data by channels and by whole bytes per sample: 4000 bytes
  // of stereo 16-bit give 1000, 12 bits count as 2 bytes; zero channels or bits write 0 rather
  // than divide by zero.
  std::string comm = be16(channels) + be32(channels > 0 && bits > 0 ? static_cast<long long>(data.size()) / channels / ((bits + 7) / 8) : 0) +
                     be16(bits) + extended80(rate) + type;
  // The SSND length also covers its 4-byte offset and 4-byte block size fields, hence the 8 added;
  // declared -1 uses the data's own size, any other value lets the header disagree with the bytes
  // that follow.
  const long long length = (declared >= 0 ? declared : static_cast<long long>(data.size())) + 8;
  // An odd amount of data gets one pad byte before the chunks in `after`, so those chunks begin on
  // an even offset.
  std::string body = (type.empty() ? "AIFF" : "AIFC") + std::string("COMM") + be32(comm.size()) + comm + "SSND" +
                     be32(length) + be32(0) + be32(0) + data + (data.size() & 1 ? std::string(1, '\0') : "") + after;
  // The FORM size counts everything after its own field, including the "AIFF" or "AIFC" type.
  return "FORM" + be32(body.size()) + body;
}
std::string aiff_chunk(const std::string& id, const std::string& data) { return id + be32(data.size()) + data; }

// A .snd header: magic, header length, data length, encoding code, rate and channels (six 32-bit
// big-endian fields, 24 bytes), then the annotation and the samples; a length of -2 stands for the
// data's own size, any other value is written as given.
std::string snd(int code, int rate, int channels, const std::string& data, long long length = -2,
                const std::string& note = "note") {
  // The annotation is padded with zeros until the header length is a multiple of 8: 24 + 4 bytes
  // of "note" grows to 32.
  std::string n = note;
  while ((24 + n.size()) % 8) n += '\0';
  return ".snd" + be32(24 + n.size()) + be32(length == -2 ? static_cast<long long>(data.size()) : length) +
         be32(code) + be32(rate) + be32(channels) + n + data;
}

// Each test gets a fresh temporary directory and the two reference tones, ref (stereo) and mono,
// that most sample checks compare against.
class containers : public ::testing::Test {
 protected:
  // Writes both tones as 8000 Hz 16-bit PCM WAVE files, tone.wav and mono.wav, for sox to convert;
  // a fatal failure here stops the test before its body runs.
  void SetUp() override {
    ref = tone16(2, tone_frames);
    mono = tone16(1, tone_frames);
    ASSERT_TRUE(testkit::write_binary(dir.file("tone.wav"),
                                      riff(fmt_chunk(1, 2, 8000, 16) + chunk("data", samples16(ref)))));
    ASSERT_TRUE(testkit::write_binary(dir.file("mono.wav"),
                                      riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", samples16(mono)))));
  }
  // Runs sox with the options placed between input and output, so they describe the output; the
  // output's extension picks the container. -D turns sox's dither off, which the exact sample
  // checks need.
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

// How a row's samples are checked: bit for bit against the tone, against sox_decode's output,
// against the tone multiplied to the reader's scale, or not at all.
enum compare { exact, against_sox, scaled, none };

// One file's expected outcome for check_rows; bits of 0 or less skip the bits check.
struct format_row {
  std::string name;
  int channels;
  double rate;
  int bits;
  const char* container;
  const char* codec;
  compare how;
  // Largest sample difference allowed for scaled and against_sox rows; exact rows need 0 whatever
  // this holds.
  int tolerance;
  long long data_bytes;    // -1: not checked
  const char* in_comments; // "": not checked
};

// Decodes each row's file in the directory and checks it; rows of two channels compare with the
// stereo tone, any other count with the mono one.
void check_rows(const testkit::temp_dir& dir, const std::vector<format_row>& rows, const std::vector<int16_t>& ref,
                const std::vector<int16_t>& mono) {
  // A scaled row is compared with the tone multiplied by this factor, about 5.46, within the row's
  // tolerance.
  const double peak_scale = 32766.5 / 6000.0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh error_log per row, so the empty-log check and the message shown on failure belong to
    // this file alone.
    error_log log;
    decoded d = decode_file(dir.file(r.name));
    // ASSERT returns from check_rows, so the rows after a file that fails to open go unchecked;
    // the first logged message, if any, tells why.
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
    // An empty in_comments skips the search.
    if (r.in_comments[0] != '\0') {
      EXPECT_NE(comments().find(r.in_comments), std::string::npos) << comments();
    }
    EXPECT_EQ(d.close_status, 0);
    // Any row whose channel count is not 2 uses the mono tone.
    const std::vector<int16_t>& own = r.channels == 2 ? ref : mono;
    if (r.how == exact) {
      // Exact rows need every one of the 1000 frames and no difference at all.
      EXPECT_EQ(d.frames, tone_frames);
      EXPECT_EQ(max_difference(d, own), 0);
    } else if (r.how == scaled) {
      EXPECT_EQ(d.frames, tone_frames);
      EXPECT_LE(max_difference(d, own, peak_scale), r.tolerance);
    } else if (r.how == against_sox) {
      // sox's sample count bounds ours from both sides: 4000 samples from sox allow 3600 to 4000
      // of ours (frames times channels).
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

// Every refused file must give an open result of -1, leave neither a descriptor nor a child
// process, and log exactly one message: the row's message, a blank, then its detail or, when
// detail is empty, the full path, the whole cut to error_text_max characters.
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
  // sox picks each container from the extension and the encoding from -e and -b; .aifc with signed
  // integers gives an uncompressed AIFC.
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
  std::string ref_be;
  // Big-endian 16-bit copies of the stereo tone, the sample layout of 16-bit AIFF and of .snd code
  // 3: 4000 bytes.
  for (int16_t x : ref) ref_be += be16(x);
  // A data length of 0xFFFFFFFF, the .snd value for an unknown size, so the reader has to take the
  // samples to the end of the file; the row expects all 4000 bytes and exact samples.
  ASSERT_TRUE(write("whole.snd", snd(3, 8000, 2, ref_be, 0xFFFFFFFFLL)));
  // Chunks after the sound data, which declares its length: a marker, an
  // instrument, an application's text, a name; and a declared length too
  // short, with samples after it.
  ASSERT_TRUE(write("mark.aiff", aiff(2, 16, ref_be, "", aiff_chunk("MARK", be16(1) + be16(1) + be32(100) + "\x03one"))));
  ASSERT_TRUE(write("inst.aiff", aiff(2, 16, ref_be, "", aiff_chunk("INST", std::string(20, '\x01')))));
  ASSERT_TRUE(write("appl.aiff", aiff(2, 16, ref_be, "", aiff_chunk("APPL", "pdosprogram text"))));
  ASSERT_TRUE(write("name.aiff", aiff(2, 16, ref_be, "", aiff_chunk("NAME", "Tone title"))));
  // The SSND header declares 3000 bytes while 4000 follow; the row still expects 4000 data bytes
  // and every sample.
  ASSERT_TRUE(write("short.aiff", aiff(2, 16, ref_be, "", "", 3000)));
  // 999 bytes as mono 8-bit: the odd length makes aiff() add a pad byte before MARK, and the row
  // expects 999 data bytes, so the pad is not counted as sound.
  ASSERT_TRUE(write("odd_mark.aiff", aiff(1, 8, ref_be.substr(0, 999), "",
                                          aiff_chunk("MARK", be16(1) + be16(1) + be32(100) + "\x03one"))));
  std::string random_codes;
  // 4000 bytes of a fixed pattern used as ADPCM codes; at 4 bits per code the G.721 file holds
  // 8000 samples, which the row checks as 16000 data bytes.
  for (int i = 0; i < 4000; ++i) random_codes += static_cast<char>((i * 7919 + 13) & 0xff);
  ASSERT_TRUE(write("g721.snd", snd(23, 8000, 1, random_codes)));
  ASSERT_TRUE(write("g723_3.snd", snd(25, 8000, 1, random_codes)));
  ASSERT_TRUE(write("g723_5.snd", snd(26, 8000, 1, random_codes)));
  {
    std::string d12;
    // Clearing the low four bits leaves only values a 12-bit sample can hold; the check after
    // check_rows expects these words back unchanged.
    for (int16_t x : mono) d12 += be16(x & ~0xf);
    ASSERT_TRUE(write("twelve.aiff", aiff(1, 12, d12)));
  }
  std::string u8;
  // Unsigned bytes: the tone's high byte plus 128.
  for (int16_t x : mono) u8 += static_cast<char>((x >> 8) + 128);
  // A type-8 block whose fields the row reads as two channels at 22049.5 Hz, then a type-1 sound
  // block whose two bytes before the samples are 0x83 and 0; its 1000 sample bytes become 500
  // stereo frames.
  ASSERT_TRUE(write("example.voc", voc(voc_block(8, le16(59731) + std::string("\0\1", 2)) +
                                       voc_block(1, std::string("\x83\0", 2) + u8))));
  // 1000 bytes of 0x7f, which the ulaw9.voc check expects to decode to 0.
  std::string ulaw_bytes(1000, '\x7f');
  // A type-5 text block, then a type-9 block: rate 11025, 8 bits, one channel and format 7, which
  // the row names u-law. Version 0x0114 shows in the container text as "VOC 0x114", while the
  // default version adds nothing there.
  ASSERT_TRUE(write("ulaw9.voc", voc(voc_block(5, "made by hand") +
                                     voc_block(9, le32(11025) + std::string("\x08\x01", 2) + le16(7) + le32(0) +
                                                      ulaw_bytes),
                                     0x0114)));
  // The same block with format 6, which the row names A-law.
  ASSERT_TRUE(write("alaw9.voc",
                    voc(voc_block(9, le32(11025) + std::string("\x08\x01", 2) + le16(6) + le32(0) + ulaw_bytes))));

  // data_bytes -1 and an empty comment text skip those checks; the trailing blanks of the VOC
  // container texts are part of what the reader reports.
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
      {"mark.aiff", 2, 8000, 16, "AIFF", "16 bit linear (big endian)", exact, 0, 4000, ""},
      {"inst.aiff", 2, 8000, 16, "AIFF", "16 bit linear (big endian)", exact, 0, 4000, ""},
      {"appl.aiff", 2, 8000, 16, "AIFF", "16 bit linear (big endian)", exact, 0, 4000, "pdosprogram text"},
      {"name.aiff", 2, 8000, 16, "AIFF", "16 bit linear (big endian)", exact, 0, 4000, "Tone title"},
      {"short.aiff", 2, 8000, 16, "AIFF", "16 bit linear (big endian)", exact, 0, 4000, ""},
      {"odd_mark.aiff", 1, 8000, 8, "AIFF", "8 bit linear (signed)", none, 0, 999, ""},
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
  // 12-bit AIFF is loaded as 16-bit words, so each sample is the stored word, the tone with its
  // low four bits cleared.
  ASSERT_EQ(twelve.frames, tone_frames);
  for (int i = 0; i < tone_frames; ++i) ASSERT_EQ(twelve.channels[0][i], mono[i] & ~0xf) << i;
  // The example's unsigned bytes, two channels.
  decoded example = decode_file(dir.file("example.voc"));
  // Two channels share the 1000 bytes, so 500 frames.
  ASSERT_EQ(example.frames, tone_frames / 2);
  // Frame i of channel 1 is byte 2i+1; removing the 128 and multiplying by 256 gives the tone's
  // high byte times 256, the tone's low byte being lost.
  for (int i = 0; i < tone_frames / 2; ++i) ASSERT_EQ(example.channels[1][i], ((mono[2 * i + 1] >> 8)) * 256) << i;
  decoded ulaw9 = decode_file(dir.file("ulaw9.voc"));
  ASSERT_EQ(ulaw9.frames, 1000);
  // Every byte of ulaw9.voc is 0x7f; only the first decoded sample is checked.
  EXPECT_EQ(ulaw9.channels[0][0], 0);
}

TEST_F(containers, snd_aiff_and_voice_refusals) {
  // 400 zero bytes serve as the samples of every refused file.
  const std::string data(400, '\0');
  // Code 9 is no encoding the .snd reader loads; its detail names the type.
  ASSERT_TRUE(write("code9.snd", snd(9, 8000, 1, data)));
  ASSERT_TRUE(write("rate0.snd", snd(3, 0, 1, data)));
  ASSERT_TRUE(write("channels0.snd", snd(3, 8000, 0, data)));
  // A header length of 8, below the 24 bytes the fixed fields take.
  ASSERT_TRUE(write("short_header.snd", ".snd" + be32(8) + be32(400) + be32(3) + be32(8000) + be32(1) + data));
  // Only the magic and the header length: 8 bytes in all.
  ASSERT_TRUE(write("truncated.snd", ".snd" + be32(24)));
  // AIFC with compression type "sowt", which the reader refuses by name.
  ASSERT_TRUE(write("sowt.aifc", aiff(2, 16, data, "sowt")));
  // 40 bits are 5 bytes per sample, 80 frames of the 400 bytes; refused as an unsupported bit
  // count rather than as bad data.
  ASSERT_TRUE(write("bits40.aiff", aiff(1, 40, data)));
  ASSERT_TRUE(write("bits0.aiff", aiff(1, 0, data)));
  ASSERT_TRUE(write("channels0.aiff", aiff(0, 16, data)));
  // Keeps the 12-byte FORM header, COMM's 8-byte header and its 18-byte body, so no SSND chunk
  // follows though the FORM size claims one.
  ASSERT_TRUE(write("nossnd.aiff", aiff(1, 16, data).substr(0, 12 + 8 + 18)));
  // An SSND chunk with no COMM: the FORM size of 420 counts "AIFF", SSND's 16 bytes of header,
  // offset and block size, and the 400 bytes; SSND's 408 counts offset, block size and data.
  ASSERT_TRUE(write("nocomm.aiff", "FORM" + be32(4 + 16 + 400) + "AIFF" + "SSND" + be32(408) + be32(0) + be32(0) + data));
  {
    std::string longer = aiff(1, 16, data);
    // Bytes 16 to 19 are COMM's length, after "FORM", its size, "AIFF" and "COMM".
    longer.replace(16, 4, be32(0x7ffffff0));  // COMM longer than the form
    ASSERT_TRUE(write("long_chunk.aiff", longer));
  }
  // A type-1 block whose second byte is 1; the detail reports it as compression=1.
  ASSERT_TRUE(write("packed.voc", voc(voc_block(1, std::string("\x83\x01", 2) + data))));
  // A type-8 block whose second 16-bit field is 2, then a plain sound block; the detail carries
  // the type-8 container text and compression=2.
  ASSERT_TRUE(write("packed8.voc", voc(voc_block(8, le16(59731) + std::string("\x02\x00", 2)) +
                                       voc_block(1, std::string("\x83\0", 2) + data))));
  // A type-9 block of 4 bits, 1 channel and format 2, refused by its format.
  ASSERT_TRUE(write("format2.voc",
                    voc(voc_block(9, le32(8000) + std::string("\x04\x01", 2) + le16(2) + le32(0) + data))));
  // A type-9 block of 16 bits and zero channels.
  ASSERT_TRUE(write("channels0.voc",
                    voc(voc_block(9, le32(8000) + std::string("\x10\x00", 2) + le16(4) + le32(0) + data))));
  // A text block, then a terminator written here and another from voc(): no sound block at all.
  ASSERT_TRUE(write("terminator.voc", voc(voc_block(5, "text") + std::string(1, '\0'))));
  // A 26-byte header whose magic text differs, and no blocks.
  ASSERT_TRUE(write("badmagic.voc", std::string("Creative Noise File\x1a", 20) + le16(26) + le16(0x10a) + le16(0)));
  // The first 30 bytes: the 26-byte header and the type-9 block's 4 bytes of type and length, none
  // of its body.
  ASSERT_TRUE(write("cut.voc", voc(voc_block(9, le32(8000))).substr(0, 30)));
  // Details name the container text and the field that is not supported; an empty detail means the
  // message ends with the path.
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


// The decoder's own output for a file fed on standard input, as 16-bit
// samples.
std::vector<int16_t> decoder_output(std::vector<std::string> argv, const std::string& path) {
  // The whole file is fed to argv on standard input and its standard output read back as 16-bit
  // samples in the machine's byte order.
  testkit::process_options o;
  o.stdin_text = testkit::read_file(path);
  auto r = testkit::run_process(std::move(argv), o);
  // An odd trailing byte of output is dropped.
  std::vector<int16_t> v(r.out.size() / 2);
  std::memcpy(v.data(), r.out.data(), v.size() * 2);
  return v;
}

// An ID3v2.3 tag with a title frame, then padding.
std::string id3v2_tag(const std::string& title, int padding = 20) {
  // A TIT2 frame: id, a 32-bit size counting an encoding byte and the title, two flag bytes, then
  // the encoding byte 0 (the third zero) and the title.
  std::string frame = "TIT2" + be32(title.size() + 1) + std::string("\0\0\0", 3) + title;
  std::string body = frame + std::string(padding, '\0');
  const long long n = static_cast<long long>(body.size());
  // The tag size as four 7-bit groups, high first, as ID3v2 requires; for "Tagged" the frame is 17
  // bytes, with 20 of padding 37, so the bytes are 0, 0, 0, 37.
  std::string size = {static_cast<char>((n >> 21) & 0x7f), static_cast<char>((n >> 14) & 0x7f),
                      static_cast<char>((n >> 7) & 0x7f), static_cast<char>(n & 0x7f)};
  // "ID3", version 3.0, no flags, the size, then the frame and padding.
  return std::string("ID3\x03\x00\x00", 6) + size + body;
}

// Length in bytes of the first MPEG frame of a file, as the reader measures
// it: it reads the frame and the next header.
long long first_frame_length(const std::string& bytes, long long at) {
  // A memory-backed audio_file over the bytes; the read position is set just past the 4-byte
  // header at `at`, and the header itself is passed separately.
  audio_file f;
  f.path = "frame";
  f.source.kind = source_kind::memory;
  f.source.bytes = std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  f.file_size = static_cast<long long>(bytes.size());
  f.bytes_per_sample = 2;
  f.source.position = at + 4;
  const unsigned char* h = f.source.bytes.data() + at;
  // The four header bytes as one 32-bit value, first byte highest.
  const unsigned long header = static_cast<unsigned long>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
  if (parse_mpeg_frame(f, header, at) != 1) return -1;
  // After the parse the position sits past the next frame's 4-byte header, so the frame length is
  // the position minus those 4 bytes minus `at`; -1 whenever the parse does not return 1.
  return f.source.position - 4 - at;
}

TEST_F(containers, mpeg_ogg_and_tagged_files_load_through_their_decoders) {
  // One second of two sines at 44100 Hz in stereo, and one of a single sine in mono for mono.mp3;
  // every lame file is made from t.wav unless given another input.
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.file("t.wav"), "synth", "1", "sine",
                   "1000", "sine", "440"}));
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir.file("m.wav"), "synth", "1", "sine",
                   "1000"}));
  const std::string t = dir.file("t.wav");
  auto lame = [&](std::vector<std::string> options, const std::string& out, const std::string& in = "t.wav") {
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file(in));
    argv.push_back(dir.file(out));
    return run(argv);
  };
  ASSERT_TRUE(lame({"-b", "128", "--id3v1-only", "--tt", "Song", "--ta", "Someone"}, "v1.mp3"));
  ASSERT_TRUE(lame({"--id3v2-only", "--id3v2-latin1", "--tt", "Song", "--ta", "Someone"}, "v2.mp3"));
  ASSERT_TRUE(lame({"-s", "22.05"}, "mpeg2.mp3"));
  ASSERT_TRUE(lame({"--resample", "8"}, "mpeg25.mp3"));
  ASSERT_TRUE(lame({"-V", "2"}, "vbr.mp3"));
  ASSERT_TRUE(lame({"-b", "64"}, "mono.mp3", "m.wav"));
  ASSERT_TRUE(run({"twolame", "--quiet", t, dir.file("layer2.mp2")}));
  ASSERT_TRUE(run({"oggenc", "-Q", "-c", "ARTIST=Someone", "-c", "TITLE=Song", "-o", dir.file("tone.ogg"), t}));
  ASSERT_TRUE(run({"flac", "-s", "-o", dir.file("tone.flac"), t}));
  // ffmpeg writes MP3 audio inside a WAVE container, which the row expects the reader to report as
  // RIFF WAVE with an MPEG encoding.
  ASSERT_TRUE(run({"ffmpeg", "-loglevel", "error", "-i", t, "-c:a", "libmp3lame", "-f", "wav", dir.file("mp3in.wav")}));
  // Hand-made: layer I frames (no encoder makes them) and tags in front of
  // Ogg and FLAC.
  {
    std::string frames;
    for (int i = 0; i < 50; ++i) frames += std::string("\xff\xff\x40\xc0", 4) + std::string(132, '\0');
    ASSERT_TRUE(write("layer1.mp2", frames));
  }
  // The same tag ahead of the Ogg and the FLAC file; the rows expect the tag's version in the
  // container text before the inner container.
  ASSERT_TRUE(write("tagged.ogg", id3v2_tag("Tagged") + testkit::read_file(dir.file("tone.ogg"))));
  ASSERT_TRUE(write("tagged.flac", id3v2_tag("Tagged") + testkit::read_file(dir.file("tone.flac"))));
  // 700 bytes of 'x' ahead of the MP3, so the first frame header must be found past them; the row
  // expects container "headerless" and the ID3v1 title.
  ASSERT_TRUE(write("prefixed.mp3", std::string(700, 'x') + testkit::read_file(dir.file("v1.mp3"))));

  // Reference decoders reading the file from standard input ("-") and writing raw samples to
  // standard output.
  const std::vector<std::string> mpg123 = {"mpg123", "-s", "-q", "-y", "-"};
  const std::vector<std::string> ogg123 = {"ogg123", "-q", "-d", "raw", "-f", "-", "-"};
  const long long ogg_size = static_cast<long long>(testkit::read_file(dir.file("tone.ogg")).size());
  // tone.ogg holds one second, so its size times 8 over 1000 is its average rate in kbps (the
  // 44100 / 44100 factor is 1); a 20000-byte file gives 160.
  const long long kbps = std::llrint(ogg_size * 8.0 * 44100 / 44100 / 1000);
  struct row {
    std::string name;
    int channels;
    double rate;
    std::string container;
    std::string codec;
    long long data_bytes;  // -1: not checked
    std::string in_comments;
    std::vector<std::string> reference;  // empty: the 16-bit WAVE t.wav
  } rows[] = {
      {"v1.mp3", 2, 44100, "MPEG", "MPEG Version 1 Layer III 128 kbps", -1, "Someone", mpg123},
      {"v2.mp3", 2, 44100, "ID3v2.3.0 MPEG", "MPEG Version 1 Layer III 128 kbps", -1, "Someone", mpg123},
      {"mpeg2.mp3", 2, 22050, "MPEG", "MPEG Version 2 Layer III 64 kbps", -1, "", mpg123},
      {"mpeg25.mp3", 2, 8000, "MPEG", "MPEG Version 2.5 Layer III 24 kbps", -1, "", mpg123},
      {"mono.mp3", 1, 44100, "MPEG", "MPEG Version 1 Layer III 64 kbps", -1, "",
       {"mpg123", "-s", "-q", "-y", "-m", "-"}},
      {"layer2.mp2", 2, 44100, "MPEG", "MPEG Version 1 Layer II 192 kbps", -1, "", mpg123},
      // 50 frames of 384 samples.
      {"layer1.mp2", 1, 44100, "MPEG", "MPEG Version 1 Layer I 128 kbps", 50 * 384 * 2,
       "", {"mpg123", "-s", "-q", "-y", "-m", "-"}},
      {"prefixed.mp3", 2, 44100, "headerless", "MPEG Version 1 Layer III 128 kbps", -1, "Song", mpg123},
      {"mp3in.wav", 2, 44100, "RIFF WAVE", "MPEG Version 1 Layer III 128 kbps", -1, "", mpg123},
      {"tone.ogg", 2, 44100, "Ogg", "Vorbis " + std::to_string(kbps) + " kbps", 44100LL * 2 * 2, "Someone", ogg123},
      {"tagged.ogg", 2, 44100, "ID3v2.3.0 Ogg", "", 44100LL * 2 * 2, "Song", ogg123},
      {"tagged.flac", 2, 44100, "ID3v2.3.0 fLaC RIFF WAVE", "16 bit linear (little endian)", 44100LL * 4, "Tagged", {}},
  };
  // t.wav's own decode, the reference for rows without an external decoder.
  const decoded original = decode_file(t);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    error_log log;
    decoded d = decode_file(dir.file(r.name));
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(d.file.channels, r.channels);
    EXPECT_DOUBLE_EQ(d.file.rate, r.rate);
    // Every row here is expected to report 16 bits, whatever the codec.
    EXPECT_EQ(d.file.bits, 16);
    EXPECT_EQ(d.file.container_text, r.container);
    if (!r.codec.empty()) {
      EXPECT_EQ(d.file.encoding_text, r.codec);
    }
    if (r.data_bytes >= 0) {
      EXPECT_EQ(d.file.data_bytes, r.data_bytes);
    }
    if (!r.in_comments.empty()) {
      EXPECT_NE(comments().find(r.in_comments), std::string::npos) << comments();
    }
    EXPECT_EQ(d.close_status, 0);
    if (r.reference.empty()) {
      ASSERT_EQ(d.frames, original.frames);
      EXPECT_EQ(d.channels, original.channels);
    } else {
      const std::vector<int16_t> theirs = decoder_output(r.reference, dir.file(r.name));
      ASSERT_GT(theirs.size(), 0u);
      // At least 90% of the external decoder's samples, and no difference in what both give.
      EXPECT_GE(d.frames * r.channels, static_cast<long long>(theirs.size()) * 9 / 10);
      EXPECT_EQ(max_difference(d, theirs), 0);
      // The length promised at the open, from the frames: what the decoder
      // gives, and up to four frames more (the encoder's delay and padding,
      // a tag frame), never less.
      if (r.codec.rfind("MPEG", 0) == 0 && r.container != "RIFF WAVE") {
        const long long given = static_cast<long long>(theirs.size()) * 2;
        EXPECT_GE(d.file.data_bytes, given);
        // Four frames of 1152 samples of 2 bytes per channel: 18432 bytes of slack for stereo,
        // 9216 for mono.
        EXPECT_LE(d.file.data_bytes, given + 4LL * 1152 * 2 * r.channels);
      }
    }
  }
  // Vorbis comments: the values, not the keys.
  decode_file(dir.file("tone.ogg"));
  // Decoding tone.ogg again leaves its comments in file_comment_lines for these two checks.
  EXPECT_NE(comments().find("Song"), std::string::npos);
  EXPECT_EQ(comments().find("ARTIST"), std::string::npos);

  // Frame lengths: 128 kbit/s at 44100 Hz is 417 or 418 bytes; MPEG 2 frames
  // are half as long as MPEG 1 frames of the same bit rate and rate.
  const std::string v1 = testkit::read_file(dir.file("v1.mp3"));
  const long long first = first_frame_length(v1, 0);
  // 144 × 128000 / 44100 is 417.96, so a frame is 417 bytes, or 418 with its padding byte.
  EXPECT_TRUE(first == 417 || first == 418) << first;
  const std::string mpeg2 = testkit::read_file(dir.file("mpeg2.mp3"));
  const long long half = first_frame_length(mpeg2, 0);
  // 64 × 144000 / 22050 is 417 in integer division, and half of it 208, so 208 bytes, or 209 with
  // padding.
  EXPECT_TRUE(half == 64 * 144000 / 22050 / 2 || half == 64 * 144000 / 22050 / 2 + 1) << half;
  // A second frame of another bit rate marks the file as variable.
  decoded vbr = decode_file(dir.file("vbr.mp3"));
  ASSERT_EQ(vbr.opened, 1);
  const std::string vbr_text = vbr.file.encoding_text;
  // The encoding text must end with " VBR".
  EXPECT_EQ(vbr_text.substr(vbr_text.size() - 4), " VBR") << vbr_text;
}

TEST_F(containers, mpeg_and_ogg_refusals) {
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.file("t.wav"), "synth", "1", "sine",
                   "1000"}));
  ASSERT_TRUE(run({"oggenc", "-Q", "-o", dir.file("tone.ogg"), dir.file("t.wav")}));
  ASSERT_TRUE(run({"lame", "--quiet", dir.file("t.wav"), dir.file("tone.mp3")}));
  const std::string ogg = testkit::read_file(dir.file("tone.ogg"));
  // The identification packet: channels at byte 39, rate at 40.
  std::string channels0 = ogg, rate0 = ogg;
  // Byte 39: the page's 27 header bytes and one lacing value, then the packet's type byte,
  // "vorbis" and the 4-byte version; the rate's four bytes follow at 40.
  channels0[39] = 0;
  rate0.replace(40, 4, std::string(4, '\0'));
  ASSERT_TRUE(write("channels0.ogg", channels0));
  ASSERT_TRUE(write("rate0.ogg", rate0));
  // 40 bytes stop right after the channel count, before the rate.
  ASSERT_TRUE(write("cut.ogg", ogg.substr(0, 40)));
  ASSERT_TRUE(write("zeros.mp3", std::string(20000, '\0')));
  // A valid tag followed by nothing but zeros, so no MPEG frame sync follows it.
  ASSERT_TRUE(write("tag_zeros", id3v2_tag("Nothing") + std::string(18000, '\0')));
  // A tag header whose first size byte has its top bit set, which a synchsafe ID3v2 size byte
  // never has.
  ASSERT_TRUE(write("bad_tag", std::string("ID3\x03\x00\x00\x80\x00\x00\x00", 10) + std::string(100, '\0')));
  std::string cut = testkit::read_file(dir.file("tone.mp3"));
  // An empty tone.mp3.gz, then gzip -f -k replaces it with the compressed MP3 and keeps tone.mp3;
  // the table expects that compressed MPEG to be refused with a detail naming gzip and MPEG.
  ASSERT_TRUE(write("tone.mp3.gz", ""));
  ASSERT_TRUE(run({"gzip", "-f", "-k", dir.file("tone.mp3")}));
  check_refusals(dir, {
                          {"channels0.ogg", "bad header data in", ""},
                          {"rate0.ogg", "bad header data in", ""},
                          {"cut.ogg", "bad header data in", ""},
                          {"zeros.mp3", "bad mpeg header data in", ""},
                          {"tag_zeros", "can't find data sync after ID3 in", ""},
                          {"bad_tag", "bad header data in", ""},
                          {"tone.mp3.gz", "unsupported audio codec,", "gzip MPEG MPEG audio"},
                      });
  // A decoder that is not installed: its command is named.
  const char* old_path = std::getenv("PATH");
  // With PATH pointing at the temporary directory, which holds only test files, mpg123 and ogg123
  // cannot be found; the old value is saved to be set again after the loop.
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", dir.path().c_str(), 1);
  // decode_file is not asserted to fail; only that no child remains and that one message names the
  // command.
  for (const char* name : {"tone.mp3", "tone.ogg"}) {
    SCOPED_TRACE(name);
    error_log log;
    decoded d = decode_file(dir.file(name));
    EXPECT_EQ(d.file.child, -1);
    // The command cannot be started: named once, as it would have run.
    ASSERT_EQ(log.texts.size(), 1u);
    // Index 5 is the letter after "tone.": 'm' for tone.mp3, which needs mpg123, 'o' for tone.ogg,
    // which needs ogg123; the message must begin with the popen text and that command.
    EXPECT_EQ(log.texts[0].rfind("popen error doing " + std::string(name[5] == 'm' ? "mpg123" : "ogg123"), 0), 0u)
        << log.texts[0];
  }
  ::setenv("PATH", saved.c_str(), 1);
}


// The checksum of an Ogg page (polynomial 0x04c11db7, not reflected), its
// own checksum field counted as zeros.
uint32_t ogg_checksum(std::string page) {
  // Bytes 22 to 25 hold the page's checksum field, so they count as zeros while it is computed.
  page.replace(22, 4, std::string(4, '\0'));
  // Start value 0 and no final inversion: each byte enters the top 8 bits and is shifted out most
  // significant bit first.
  uint32_t crc = 0;
  for (unsigned char c : page) {
    crc ^= static_cast<uint32_t>(c) << 24;
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// An Ogg page header: continuation flag, granule position, sequence number
// and lacing values (the checksum left zero).
std::string ogg_page_header(bool continued, long long granule, int sequence, const std::string& lacing) {
  // 27 bytes plus the lacing values: capture pattern and version 0, flag 1 for a continued packet,
  // the 64-bit granule as two 32-bit halves (the high half 0), stream serial 1, sequence, a zero
  // checksum, the segment count, then the lacing values.
  return std::string("OggS\0", 5) + std::string(1, continued ? '\1' : '\0') + le32(granule) + le32(0) + le32(1) +
         le32(sequence) + le32(0) + std::string(1, static_cast<char>(lacing.size())) + lacing;
}

// A 24-bit BMP image of random pixels, and the FLAC picture block that a
// METADATA_BLOCK_PICTURE comment carries (base64) for a front cover.
std::string random_bmp(int width, int height) {
  // Three bytes per pixel; 256 pixels make 768-byte rows, a multiple of 4, so the rows need no
  // padding.
  std::string pixels(static_cast<size_t>(width) * height * 3, '\0');
  unsigned seed = 7;
  // A linear congruential generator from seed 7; its bits from 23 up, cut to a byte, fill the
  // pixels the same way on every run.
  for (char& c : pixels) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
  // A 14-byte file header and a 40-byte info header put the pixels at byte 54; one plane, 24 bits,
  // no compression, and the image size.
  return "BM" + le32(54 + static_cast<long long>(pixels.size())) + le32(0) + le32(54) + le32(40) + le32(width) +
         le32(height) + le16(1) + le16(24) + le32(0) + le32(static_cast<long long>(pixels.size())) + le32(2835) +
         le32(2835) + le32(0) + le32(0) + pixels;
}
std::string picture_block(const std::string& image, int width, int height) {
  // Picture type 3, MIME length and type, description length and text, width, height, depth 24, 0
  // colors, data length and data. For 256 × 260: a 199734-byte BMP and 46 bytes of fields make the
  // 199780 asserted below.
  return be32(3) + be32(9) + "image/bmp" + be32(5) + "cover" + be32(width) + be32(height) + be32(24) + be32(0) +
         be32(static_cast<long long>(image.size())) + image;
}

// Vorbis comment packets of any length, across as many pages as they run
// on (a comment that a tagger wrote, a million bytes of text, a cover
// picture): the samples are the untagged file's, bit for bit; the comment
// lines hold the vendor, then the value's start, and the fifth ends with the
// value's end. A rate of 10^9 Hz loads as well.
TEST_F(containers, vorbis_header_packets_run_across_pages) {
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", dir.file("base.wav"), "synth", "1", "sine",
                   "440"}));
  ASSERT_TRUE(run({"oggenc", "-Q", "-o", dir.file("plain.ogg"), dir.file("base.wav")}));
  const std::vector<std::string> ogg123 = {"ogg123", "-q", "-d", "raw", "-f", "-", "-"};
  // 8000 samples, one per frame of the one-second mono file; every row's samples must equal these.
  const std::vector<int16_t> untagged = decoder_output(ogg123, dir.file("plain.ogg"));
  ASSERT_EQ(untagged.size(), 8000u);
  const decoded plain = decode_file(dir.file("plain.ogg"));
  ASSERT_EQ(plain.opened, 1);
  // The vendor's lines; a comment's value starts on the next.
  std::vector<std::string> vendor;
  // The vendor text is all that the untagged file puts into the comment lines; the non-empty lines
  // are kept.
  for (const auto& line : file_comment_lines)
    if (line[0] != '\0') vendor.emplace_back(line);
  ASSERT_TRUE(vendor.size() == 1 || vendor.size() == 2) << comments();
  // Letters and digits in a cycle that no line's length divides.
  auto text = [](size_t n) {
    // 65 characters; i × 7 reaches all of them since 7 and 65 share no factor, and i / 65 shifts
    // each lap by one.
    const std::string cycle = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/_";
    std::string t;
    for (size_t i = 0; i < n; ++i) t += cycle[(i * 7 + i / 65) % cycle.size()];
    return t;
  };
  const std::string block = picture_block(random_bmp(256, 260), 256, 260);
  ASSERT_EQ(block.size(), 199780u);
  testkit::process_options to_base64;
  to_base64.stdin_text = block;
  // base64 with -w0 gives the encoded picture on one line, as one comment value.
  const std::string picture = testkit::run_process({"base64", "-w0"}, to_base64).out;
  // The identification packet with another rate, its page's checksum
  // written again.
  std::string rate_1e9 = testkit::read_file(dir.file("plain.ogg"));
  // The identification packet's rate, bytes 40 to 43.
  rate_1e9.replace(40, 4, le32(1000000000));
  // The first page carries one segment, so it is 27 header bytes, one lacing value (byte 27) and
  // the packet that value measures.
  const size_t first_page = 28 + static_cast<unsigned char>(rate_1e9[27]);
  // The first page's checksum is computed again over the edited page and written back.
  rate_1e9.replace(22, 4, le32(ogg_checksum(rate_1e9.substr(0, first_page))));
  ASSERT_TRUE(write("rate_1e9.ogg", rate_1e9));

  enum maker { by_oggenc, by_vorbiscomment, made };
  const struct {
    const char* name;
    maker how;
    std::string comment;  // KEY=value
    double rate;
  } rows[] = {
      {"comment_66000.ogg", by_oggenc, "comment=" + text(66000), 8000},
      {"comment_1000000.ogg", by_vorbiscomment, "comment=" + text(1000000), 8000},
      {"picture.ogg", by_vorbiscomment, "METADATA_BLOCK_PICTURE=" + picture, 8000},
      {"rate_1e9.ogg", made, "", 1e9},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(r.name);
    // oggenc writes the comment while encoding; vorbiscomment -w writes the comments listed in
    // comments.txt into a copy of plain.ogg.
    if (r.how == by_oggenc) {
      ASSERT_TRUE(run({"oggenc", "-Q", "-c", r.comment, "-o", path, dir.file("base.wav")}));
    } else if (r.how == by_vorbiscomment) {
      ASSERT_TRUE(write("comments.txt", r.comment + "\n"));
      ASSERT_TRUE(run({"vorbiscomment", "-w", "-c", dir.file("comments.txt"), dir.file("plain.ogg"), path}));
    }
    error_log log;
    const decoded d = decode_file(path);
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(d.file.channels, 1);
    EXPECT_DOUBLE_EQ(d.file.rate, r.rate);
    // Tags and rate change nothing of the data length the open reports.
    EXPECT_EQ(d.file.data_bytes, plain.file.data_bytes);
    EXPECT_EQ(d.close_status, 0);
    ASSERT_EQ(d.frames, static_cast<long long>(untagged.size()));
    EXPECT_EQ(max_difference(d, untagged), 0);
    // The value after the first '='. For rate_1e9.ogg the comment is empty, find gives npos, npos
    // + 1 wraps to 0, and the value is the empty string.
    const std::vector<std::string> expected = comment_rows(vendor, r.comment.substr(r.comment.find('=') + 1));
    for (int line = 0; line < 5; ++line) EXPECT_EQ(file_comment_lines[line], expected[line]) << line;
  }

  // A comment packet past any real file's (64 MiB and more of it, across
  // 1033 full pages, the file sparse between the page headers), well formed
  // otherwise, is refused.
  {
    const std::string path = dir.file("endless.ogg");
    // The packet: its head, vendor length, count, the comment's length, the
    // comment, the framing byte.
    const long long packet = 1033 * 65025LL + 10;
    std::ofstream out(path, std::ios::binary);
    // The first page with the 10^9 Hz rate, whose checksum was written again.
    const std::string ident = rate_1e9.substr(0, first_page);
    out << ident;
    long long at = static_cast<long long>(ident.size());
    const std::string full(255, '\xff');
    // Pages 1 to 1034 by sequence; each header is written at its page's start and seekp skips over
    // the page's data, leaving the file sparse there.
    for (int page = 0; page <= 1033; ++page) {
      const bool last = page == 1033;
      out.seekp(at);
      // Only the last page carries a granule, 8000, and a single lacing value of 10.
      out << ogg_page_header(page > 0, last ? 8000 : 0, page + 1, last ? std::string(1, '\x0a') : full);
      // On the first data page only, the packet's head: type 3 and "vorbis" (7 bytes), vendor
      // length 0, one comment, the comment's length, then its text "c="; that length is the packet
      // minus 20, the 19 bytes of head fields and the final framing byte.
      if (page == 0) out << std::string("\3vorbis", 7) + le32(0) + le32(1) + le32(packet - 20) + "c=";
      // A full page spans 27 header bytes, 255 lacing values and 65025 data bytes; the last one 27
      // + 1 + 10.
      at += 27 + (last ? 1 + 10 : 255 + 255LL * 255);
    }
    // Writing the last byte of the last page makes the file reach its full length, the skipped
    // data reading as zeros.
    out.seekp(at - 1);
    out << '\0';
    out.close();
    ASSERT_GT(std::ifstream(path, std::ios::binary | std::ios::ate).tellg(), 64 << 20);
  }
  check_refusals(dir, {{"endless.ogg", "bad header data in", ""}});
}

// An AVI of a 10 fps 64x48 motion-JPEG video and 1 s of audio (by ffmpeg).
bool make_avi(const testkit::temp_dir& dir, const std::string& codec, const std::string& out,
              bool audio_first = false, bool video_only = false) {
  std::vector<std::string> argv = {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "testsrc=size=64x48:rate=10"};
  // t.wav is the second input, so its audio is input 1 in the -map options.
  if (!video_only) argv.insert(argv.end(), {"-i", dir.file("t.wav")});
  argv.insert(argv.end(), {"-t", "1"});
  if (video_only) {
    argv.insert(argv.end(), {"-an"});
  } else if (audio_first) {
    // The order of -map options sets the stream order in the file: audio before video when
    // audio_first.
    argv.insert(argv.end(), {"-map", "1:a", "-map", "0:v"});
  } else {
    argv.insert(argv.end(), {"-map", "0:v", "-map", "1:a"});
  }
  argv.insert(argv.end(), {"-c:v", "mjpeg"});
  if (!video_only) argv.insert(argv.end(), {"-c:a", codec});
  argv.push_back(dir.file(out));
  return run(argv);
}

// The audio strf chunk's fields of an AVI file.
size_t audio_strf(const std::string& avi) {
  // The second "strf" is the audio stream's when video is mapped first; 8 skips its id and size,
  // landing on the format tag, with channels at +2, rate at +4, byte rate at +8, block align at
  // +12 and bits at +14.
  const size_t first = avi.find("strf");
  return first == std::string::npos ? first : avi.find("strf", first + 4) + 8;
}

TEST_F(containers, avi_audio_streams_load_every_audio_chunk) {
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.file("t.wav"), "synth", "1", "sine",
                   "1000", "sine", "440"}));
  const struct {
    const char* codec;
    const char* name;
    int bits;
    const char* text;
  } codecs[] = {
      {"pcm_s16le", "s16.avi", 16, "16 bit linear (little endian)"},
      {"pcm_u8", "u8.avi", 8, "8 bit linear (unsigned)"},
      {"pcm_mulaw", "ulaw.avi", 8, "u-law companding"},
      {"pcm_alaw", "alaw.avi", 8, "A-law companding"},
  };
  const decoded original = decode_file(dir.file("t.wav"));
  for (const auto& c : codecs) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make_avi(dir, c.codec, c.name));
    error_log log;
    decoded d = decode_file(dir.file(c.name));
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(d.file.channels, 2);
    EXPECT_DOUBLE_EQ(d.file.rate, 44100);
    EXPECT_EQ(d.file.bits, c.bits);
    EXPECT_STREQ(d.file.container_text, "RIFF AVI");
    EXPECT_STREQ(d.file.encoding_text, c.text);
    // One second: 44100 frames of two channels of bits / 8 bytes each.
    EXPECT_EQ(d.file.data_bytes, 44100LL * 2 * (c.bits / 8));
    // The video stream is described in the comment lines.
    EXPECT_NE(comments().find("(2 streams) 10fps MJPG 64x48 "), std::string::npos) << comments();
    ASSERT_EQ(d.frames, 44100);
    if (c.bits == 16) {
      EXPECT_EQ(d.channels, original.channels);
    } else {
      // ffmpeg's own decoding of the audio stream.
      auto r = testkit::run_process({"ffmpeg", "-loglevel", "error", "-i", dir.file(c.name), "-map", "0:a", "-f",
                                     "s16le", "-"});
      std::vector<int16_t> theirs(r.out.size() / 2);
      std::memcpy(theirs.data(), r.out.data(), theirs.size() * 2);
      EXPECT_EQ(max_difference(d, theirs), 0);
    }
  }
  // A load with room for fewer frames than a chunk holds stops there.
  decoded part = decode_file(dir.file("s16.avi"), 1000);
  ASSERT_EQ(part.frames, 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(part.channels[1][i], original.channels[1][i]) << i;
}

// A small AVI written by hand: a video stream without frames, then the
// audio stream with the given chunks in its "movi" list.
std::string hand_avi(int channels, int tag, int bits, long long frames,
                     const std::vector<std::pair<std::string, std::string>>& chunks, long long rate = 44100) {
  // A LIST's size counts its 4-byte type and the body.
  auto list = [](const std::string& type, const std::string& body) {
    return "LIST" + le32(static_cast<long long>(4 + body.size())) + type + body;
  };
  std::string avih(56, '\0');
  // The main header: 100000 microseconds per frame at offset 0, that is 10 fps, and a stream count
  // of 2 at offset 24.
  avih.replace(0, 4, le32(100000));
  avih.replace(24, 4, le32(2));
  std::string vstrh(56, '\0');
  // Stream type "vids" and handler "MJPG".
  vstrh.replace(0, 8, "vidsMJPG");
  std::string vstrf(40, '\0');
  // A 40-byte bitmap header of 64 × 48; the bit count 24 sits at offset 14.
  vstrf.replace(0, 4, le32(40));
  vstrf.replace(4, 8, le32(64) + le32(48));
  vstrf.replace(14, 2, le16(24));
  std::string astrh(56, '\0');
  astrh.replace(0, 4, "auds");
  // The audio stream's length in frames, at offset 32 of its header.
  astrh.replace(32, 4, le32(frames));
  // Block align is one frame's bytes, stereo 16-bit giving 4; the byte rate is rate × align, 4 ×
  // 10^9 at 10^9 Hz stereo 16-bit, written through le32.
  const int align = channels * ((bits + 7) / 8);
  // Format tag, channels, rate, byte rate, block align, bits and an extra size of 0: 18 bytes.
  const std::string astrf = le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) +
                            le16(bits) + le16(0);
  std::string movi;
  // The chunks go into the movi list in the order given.
  for (const auto& c : chunks) movi += chunk(c.first, c.second);
  const std::string hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", vstrh) + chunk("strf", vstrf)) +
                                            list("strl", chunk("strh", astrh) + chunk("strf", astrf)));
  const std::string body = "AVI " + hdrl + list("movi", movi);
  return "RIFF" + le32(static_cast<long long>(body.size())) + body;
}

// The frames of the audio chunks an AVI holds up to its end, as the chunk
// walk counts them (whole frames of each chunk; a chunk cut by the end of
// the file gives its whole frames and ends the walk).
long long avi_frames(const std::string& avi, int frame_bytes) {
  // The walk starts after the first "movi" in the file.
  size_t at = avi.find("movi");
  if (at == std::string::npos) return 0;
  at += 4;
  long long frames = 0;
  while (at + 8 <= avi.size()) {
    const unsigned char* h = reinterpret_cast<const unsigned char*>(avi.data() + at);
    // The chunk length, little endian, in bytes 4 to 7 of its 8-byte header.
    const long long length = h[4] | h[5] << 8 | h[6] << 16 | static_cast<long long>(h[7]) << 24;
    at += 8;
    const long long held = std::min<long long>(length, static_cast<long long>(avi.size() - at));
    // Ids whose third and fourth characters are "wb" count as audio, whatever the stream number;
    // "00dc" video chunks are skipped.
    if (h[2] == 'w' && h[3] == 'b') frames += held / frame_bytes;
    if (held < length) break;
    // Odd lengths are followed by a pad byte: a 4001-byte chunk takes 4002 bytes before the next
    // header.
    at += static_cast<size_t>(length + (length & 1));
  }
  return frames;
}

// Files of several times the walk's read-ahead: chunk headers and samples
// straddle its refills, odd chunks carry a pad byte, one chunk is larger
// than the read-ahead, the file may end anywhere; read from the file, from
// memory and through a decompressor, the samples are those the chunks hold.
TEST_F(containers, long_avi_chunk_walks_read_every_chunk_across_their_blocks) {
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.file("long.wav"), "synth", "20",
                   "sine", "1000", "sine", "440"}));
  ASSERT_TRUE(run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-i",
                   dir.file("long.wav"), "-t", "20", "-map", "0:v", "-map", "1:a", "-c:v", "mjpeg", "-c:a",
                   "pcm_s16le", dir.file("long.avi")}));
  const decoded original = decode_file(dir.file("long.wav"));
  ASSERT_EQ(original.frames, 20 * 44100);
  const std::string made = testkit::read_file(dir.file("long.avi"));
  // The ffmpeg file must exceed 3 MiB.
  ASSERT_GT(made.size(), 3u << 20);

  // Hand-made: 8-bit mono chunks of odd lengths between video chunks, then
  // one chunk of 3 MB.
  std::string mono;
  std::vector<std::pair<std::string, std::string>> chunks;
  unsigned seed = 3;
  // The same generator as random_bmp's, from seed 3, shared by all calls so every chunk differs.
  auto bytes = [&](size_t n) {
    std::string b(n, '\0');
    for (char& c : b) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 23);
    }
    return b;
  };
  // 300 rounds of a video chunk of 777 to 781 bytes and an audio chunk of 4001 + 2k bytes, always
  // odd, so every audio chunk carries a pad byte; mono collects the audio bytes in order.
  for (int k = 0; k < 300; ++k) {
    chunks.push_back({"00dc", bytes(static_cast<size_t>(777 + k % 5))});
    const std::string audio = bytes(static_cast<size_t>(4001 + 2 * k));
    chunks.push_back({"01wb", audio});
    mono += audio;
  }
  // A last audio chunk of 3 MiB.
  const std::string big = bytes(3u << 20);
  chunks.push_back({"01wb", big});
  mono += big;
  // Mono 8-bit with format tag 1; the stream length is the total of audio bytes.
  const std::string hand = hand_avi(1, 1, 8, static_cast<long long>(mono.size()), chunks);
  ASSERT_TRUE(write("hand.avi", hand));

  // Each row cuts a file at a chosen byte: 3 bytes into the third MiB, 70001 bytes before the end,
  // 1000001 bytes before the end (inside the big chunk), or at a chunk id past byte 600000.
  struct row {
    const char* name;
    const std::string* avi;
    size_t cut;  // bytes kept (0: all)
    int channels, frame_bytes;
  } rows[] = {
      {"ffmpeg_whole", &made, 0, 2, 4},
      {"ffmpeg_cut_in_a_header", &made, (2u << 20) + 3, 2, 4},
      {"ffmpeg_cut_near_the_end", &made, made.size() - 70001, 2, 4},
      {"hand_whole", &hand, 0, 1, 1},
      {"hand_cut_in_the_big_chunk", &hand, hand.size() - 1000001, 1, 1},
      {"hand_cut_after_a_pad", &hand, hand.find("01wb", 600000), 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes_held = r.cut > 0 ? r.avi->substr(0, r.cut) : *r.avi;
    const std::string name = std::string(r.name) + ".avi";
    ASSERT_TRUE(write(name, bytes_held));
    // gzip -1 with -k keeps the file and adds name.gz, which decode_file reads through a
    // decompressor.
    ASSERT_TRUE(run({"gzip", "-k", "-1", dir.file(name)}));
    // The walk's count is the expected frame count, for whole and cut files alike.
    const long long expected = avi_frames(bytes_held, r.frame_bytes);
    ASSERT_GT(expected, 0);
    // Room for 2^24 frames, more than any file here holds (882000 and 4435728 frames).
    const decoded from_file = decode_file(dir.file(name), 1 << 24);
    // The same bytes handed over in memory.
    const decoded from_memory = decode_file(dir.file(name), 1 << 24, &bytes_held);
    const decoded from_pipe = decode_file(dir.file(name + ".gz"), 1 << 24);
    for (const decoded* d : {&from_file, &from_memory, &from_pipe}) {
      ASSERT_EQ(d->opened, 1);
      EXPECT_EQ(d->frames, expected);
      ASSERT_EQ(static_cast<int>(d->channels.size()), r.channels);
    }
    // The three ways of reading must give the same samples.
    EXPECT_TRUE(from_memory.channels == from_file.channels);
    EXPECT_TRUE(from_pipe.channels == from_file.channels);
    if (r.avi == &made) {
      for (int c = 0; c < 2; ++c)
        for (long long k = 0; k < expected; ++k)
          ASSERT_EQ(from_file.channels[c][k], original.channels[c][k]) << c << " " << k;
    } else {
      for (long long k = 0; k < expected; ++k)
        ASSERT_EQ(from_file.channels[0][k], static_cast<int16_t>((static_cast<unsigned char>(mono[k]) - 128) * 256))
            << k;
    }
  }
  // Room for fewer frames than the big chunk holds: the walk stops there.
  const long long small_room = static_cast<long long>(mono.size()) - 12345;
  const decoded part = decode_file(dir.file("hand.avi"), small_room);
  EXPECT_EQ(part.frames, small_room);
}

TEST_F(containers, avi_refusals) {
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", dir.file("t.wav"), "synth", "1", "sine",
                   "1000"}));
  ASSERT_TRUE(make_avi(dir, "", "video.avi", false, true));
  ASSERT_TRUE(make_avi(dir, "pcm_s16le", "audio_first.avi", true));
  ASSERT_TRUE(make_avi(dir, "pcm_s16le", "plain.avi"));
  const std::string avi = testkit::read_file(dir.file("plain.avi"));
  const size_t at = audio_strf(avi);
  ASSERT_NE(at, std::string::npos);
  std::string patched = avi;
  // Format tag 85 in place of 1; the detail reports the type and the 16 bits.
  patched.replace(at, 2, le16(85));
  ASSERT_TRUE(write("mpeg.avi", patched));
  patched = avi;
  // Zero channels.
  patched.replace(at + 2, 2, le16(0));
  ASSERT_TRUE(write("channels0.avi", patched));
  patched = avi;
  // Rate 0.
  patched.replace(at + 4, 4, le32(0));
  ASSERT_TRUE(write("rate0.avi", patched));
  patched = avi;
  // 24 bits with the tag still 1, refused as unsupported.
  patched.replace(at + 14, 2, le16(24));
  ASSERT_TRUE(write("bits24.avi", patched));
  // The file ends 4 bytes into the audio format, after the tag and channel count.
  ASSERT_TRUE(write("cut.avi", avi.substr(0, at + 4)));
  check_refusals(dir, {
                          {"video.avi", "video only, there is no audio stream in", ""},
                          {"audio_first.avi", "bad header data in", ""},
                          {"mpeg.avi", "unsupported audio codec,", "RIFF AVI type=85 bits=16"},
                          {"bits24.avi", "unsupported audio codec,", "RIFF AVI type=1 bits=24"},
                          {"channels0.avi", "bad header data in", ""},
                          {"rate0.avi", "bad header data in", ""},
                          {"cut.avi", "bad header data in", ""},
                      });
}


// Every rate from 1 Hz to 10^9 Hz, in every container whose header can
// state it: the samples are those written, whatever the header's byte rate
// (4 x 10^9 for stereo 16-bit at 10^9 Hz, past 2^31).
TEST_F(containers, every_container_carries_rates_from_1_hz_to_1e9) {
  std::string ref_be, mono_be, ref32, mono32;
  for (int16_t x : ref) ref_be += be16(x);
  for (int16_t x : mono) mono_be += be16(x);
  // 32-bit samples with the tone in the high 16 bits: x × 65536 as unsigned, the low 16 bits zero.
  for (int16_t x : ref) ref32 += le32(static_cast<long long>(static_cast<uint32_t>(x) << 16));
  for (int16_t x : mono) mono32 += le32(static_cast<long long>(static_cast<uint32_t>(x) << 16));
  std::vector<format_row> rows;
  // 1 Hz, 6 × 10^8 Hz and 10^9 Hz; each file is written at all three.
  for (const long long rate : {1LL, 600000000LL, 1000000000LL}) {
    const std::string r = std::to_string(rate);
    const double hz = static_cast<double>(rate);
    const struct {
      std::string name, bytes;
      format_row row;
    } files[] = {
        {"stereo16.wav", riff(fmt_chunk(1, 2, rate, 16) + chunk("data", samples16(ref))),
         {"", 2, hz, 16, "RIFF WAVE", "16 bit linear (little endian)", exact, 0, 4000, ""}},
        {"mono16.wav", riff(fmt_chunk(1, 1, rate, 16) + chunk("data", samples16(mono))),
         {"", 1, hz, 16, "RIFF WAVE", "16 bit linear (little endian)", exact, 0, 2000, ""}},
        {"mono32.wav", riff(fmt_chunk(1, 1, rate, 32) + chunk("data", mono32)),
         {"", 1, hz, 32, "RIFF WAVE", "32 bit linear (little endian)", none, 0, 4000, ""}},
        // Its byte rate (8 x 10^9 at 10^9 Hz) past what the field holds.
        {"stereo32.wav", riff(fmt_chunk(1, 2, rate, 32) + chunk("data", ref32)),
         {"", 2, hz, 32, "RIFF WAVE", "32 bit linear (little endian)", scaled, 1, 8000, ""}},
        {"extensible.wav", riff(extensible_chunk(2, rate, 16, 16, 1) + chunk("data", samples16(ref))),
         {"", 2, hz, 16, "RIFF WAVE", "16 bit linear (little endian)", exact, 0, 4000, ""}},
        {"stereo16.aiff", aiff(2, 16, ref_be, "", "", -1, hz),
         {"", 2, hz, 16, "AIFF", "16 bit linear (big endian)", exact, 0, 4000, ""}},
        {"stereo16.aifc", aiff(2, 16, ref_be, "NONE", "", -1, hz),
         {"", 2, hz, 16, "AIFC", "16 bit linear (big endian)", exact, 0, 4000, ""}},
        {"stereo16.au", snd(3, static_cast<int>(rate), 2, ref_be),
         {"", 2, hz, 16, "SND", "16 bit linear (big endian)", exact, 0, 4000, ""}},
        {"mono16.voc", voc(voc_block(9, le32(rate) + std::string("\x10\x01", 2) + le16(4) + le32(0) + samples16(mono))),
         {"", 1, hz, 16, "VOC extended 16 ", "16 bit linear (little endian)", exact, 0, 2000, ""}},
        {"stereo16.avi", hand_avi(2, 1, 16, tone_frames, {{"01wb", samples16(ref)}}, rate),
         {"", 2, hz, 16, "RIFF AVI", "16 bit linear (little endian)", exact, 0, 4000, ""}},
        {"mono16.pvf", "PVF1\n1 " + r + " 16\n" + mono_be,
         {"", 1, hz, 16, "PVF1", "16 bit linear (big endian)", exact, 0, 2000, ""}},
    };
    for (const auto& f : files) {
      rows.push_back(f.row);
      // The rate ahead of each name keeps the three rates' files apart.
      rows.back().name = r + "_" + f.name;
      ASSERT_TRUE(write(rows.back().name, f.bytes));
    }
  }
  check_rows(dir, rows, ref, mono);
}

// The 16-bit big-endian samples after a PVF1 header line.
std::vector<int16_t> pvf1_samples(const std::string& bytes) {
  // The search starts at 5, past "PVF1\n", so it finds the end of the second line, where the
  // samples begin.
  const size_t body = bytes.find('\n', 5) + 1;
  std::vector<int16_t> v;
  // Pairs of bytes, high byte first; an odd last byte is dropped.
  for (size_t i = body; i + 1 < bytes.size(); i += 2)
    v.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1])));
  return v;
}

TEST_F(containers, modem_voice_and_gsm_files) {
  // Half a second at 8000 Hz: 4000 samples.
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", dir.file("v.wav"), "synth", "0.5", "sine",
                   "1000"}));
  for (const char* form : {"-16", "-32", "-8", "-a"}) {
    // form + 1 drops the '-', so the outputs are v16, v32, v8 and va.
    const std::string out = dir.file(std::string("v") + (form + 1) + ".pvf");
    ASSERT_TRUE(run({"wavtopvf", form, dir.file("v.wav"), out}));
  }
  struct modem {
    const char* type;
    const char* code;
  } modems[] = {{"V253modem", "6"}, {"ZyXEL_2864", "4"}, {"US_Robotics", "1"}, {"Digi", "4"}};
  // Each modem type with its compression code, converted from the 16-bit PVF.
  for (const auto& m : modems)
    ASSERT_TRUE(run({"pvftormd", m.type, m.code, dir.file("v16.pvf"), dir.file(std::string(m.type) + ".rmd")}));
  // 160000 samples of GSM: 1000 frames of 33 bytes.
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", dir.file("long.wav"), "synth", "20",
                   "sine", "440"}));
  ASSERT_TRUE(run({"sox", "-D", dir.file("long.wav"), dir.file("long.gsm")}));
  // 20 s × 8000 is 160000 samples; at 160 samples per GSM frame that is 1000 frames of 33 bytes.
  ASSERT_EQ(testkit::read_file(dir.file("long.gsm")).size(), 33000u);
  auto size_of = [&](const std::string& name) {
    return static_cast<long long>(testkit::read_file(dir.file(name)).size());
  };
  // The bytes after a PVF header's two lines.
  auto body = [&](const std::string& name) {
    const std::string bytes = testkit::read_file(dir.file(name));
    // Bytes after the second line's newline, as in pvf1_samples.
    return static_cast<long long>(bytes.size() - (bytes.find('\n', 5) + 1));
  };
  // An RMD header is 32 bytes (4 of magic, 16 of modem name, compression, rate and 8 more, as
  // modem_voice_refusals writes it). One u-law byte gives one 2-byte sample, one 4-bit ZyXEL byte
  // two, hence the factors 2 and 4 in the rows.
  const long long v253 = size_of("V253modem.rmd") - 32, zyxel = size_of("ZyXEL_2864.rmd") - 32;
  struct row {
    std::string name;
    std::string container;
    std::string codec;
    int bits;
    long long data_bytes;  // -1 not checked
    long long frames;      // -1 not checked
  } rows[] = {
      {"v16.pvf", "PVF1", "16 bit linear (big endian)", 16, body("v16.pvf"), body("v16.pvf") / 2},
      {"v32.pvf", "PVF1", "32 bit linear (big endian)", 32, body("v32.pvf"), body("v32.pvf") / 4},
      {"v8.pvf", "PVF1", "8 bit linear (signed)", 8, body("v8.pvf"), body("v8.pvf")},
      {"va.pvf", "PVF2", "ASCII decimal", 8, body("v8.pvf"), body("v8.pvf")},
      {"V253modem.rmd", "RMD PVF1", "u-law companding", 8, v253 * 2, -1},
      {"ZyXEL_2864.rmd", "RMD PVF1", "ZyXEL ADPCM 4 bit", 4, zyxel * 4, -1},
      {"US_Robotics.rmd", "RMD PVF1", "GSM 6.10", 1, -1, -1},
      {"Digi.rmd", "RMD PVF1", "u-law companding", 8, -1, -1},
      {"long.gsm", "headerless", "GSM 6.10", 16, 320000, 160000},
  };
  // The 16-bit PVF's samples, which v16.pvf must load unchanged.
  const std::vector<int16_t> pvf = pvf1_samples(testkit::read_file(dir.file("v16.pvf")));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    error_log log;
    decoded d = decode_file(dir.file(r.name));
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(d.file.channels, 1);
    EXPECT_DOUBLE_EQ(d.file.rate, 8000);
    EXPECT_EQ(d.file.container_text, r.container);
    EXPECT_EQ(d.file.encoding_text, r.codec);
    EXPECT_EQ(d.file.bits, r.bits);
    if (r.data_bytes >= 0) {
      EXPECT_EQ(d.file.data_bytes, r.data_bytes);
    }
    if (r.frames >= 0) {
      EXPECT_EQ(d.frames, r.frames);
    }
    EXPECT_EQ(d.close_status, 0);
    EXPECT_GT(d.frames, 0);
    if (r.name == "v16.pvf") {
      for (long long i = 0; i < d.frames; ++i) ASSERT_EQ(d.channels[0][i], pvf[i]) << i;
    } else if (r.name == "va.pvf") {
      // Scaled so that the largest magnitude becomes 32766.5 (then dithered).
      int peak = 0;
      // Only the largest magnitude is checked; it must reach 32766.
      for (int16_t v : d.channels[0]) peak = std::max(peak, std::abs(static_cast<int>(v)));
      EXPECT_GE(peak, 32766);
    } else if (r.container == "RMD PVF1") {
      testkit::process_options o;
      o.stdin_text = testkit::read_file(dir.file(r.name));
      // rmdtopvf's conversion of the same file to 16-bit PVF is the reference; it must hold at
      // least as many samples as the load.
      auto theirs = testkit::run_process({"rmdtopvf", "-b", "-16"}, o);
      const std::vector<int16_t> expected = pvf1_samples(theirs.out);
      ASSERT_GE(expected.size(), static_cast<size_t>(d.frames));
      for (long long i = 0; i < d.frames; ++i) ASSERT_EQ(d.channels[0][i], expected[i]) << i;
    }
  }

  // The open modes that force a decoder read the file whatever its name.
  ASSERT_TRUE(write("forced.bin", testkit::read_file(dir.file("long.gsm"))));
  ASSERT_TRUE(run({"lame", "--quiet", dir.file("v.wav"), dir.file("tone.mp3")}));
  ASSERT_TRUE(write("forced.dat", testkit::read_file(dir.file("tone.mp3"))));
  struct forced {
    const char* name;
    file_open_mode mode;
    const char* codec;
  } modes[] = {{"forced.bin", file_open_mode::gsm_forced, "GSM 6.10"},
               {"forced.dat", file_open_mode::mpeg_forced, "MPEG Version 2 Layer III 8 kbps"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    // f.command points at this buffer of decoder_command_size characters.
    static char command[decoder_command_size];
    const std::string path = dir.file(m.name);
    audio_file f;
    f.path = path.c_str();
    f.command = command;
    f.open_mode = m.mode;
    error_log log;
    ASSERT_EQ(open_audio_file(f), 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_STREQ(f.container_text, "user specified");
    // Only the first 12 characters are compared: "MPEG Version" exactly, leaving version, layer
    // and rate unchecked; "GSM 6.10" is shorter and is compared whole.
    EXPECT_EQ(std::string(f.encoding_text).rfind(std::string(m.codec).substr(0, 12), 0), 0u) << f.encoding_text;
    EXPECT_EQ(close_audio_file(f), 0);
  }
}

TEST_F(containers, modem_voice_refusals) {
  // "RMD1" and a 16-byte modem name field, 20 bytes; then compression and rate as 16-bit
  // big-endian values and 8 bytes more, 32 in all.
  const std::string header = std::string("RMD1") + std::string("V253modem\0\0\0\0\0\0\0", 16);
  ASSERT_TRUE(write("code0.rmd", header + be16(0) + be16(8000) + std::string(8, '\0') + std::string(400, 'x')));
  ASSERT_TRUE(write("rate0.rmd", header + be16(6) + be16(0) + std::string(8, '\0') + std::string(400, 'x')));
  ASSERT_TRUE(write("code0x.rmd", std::string("RMD1") + std::string("Unknown\0\0\0\0\0\0\0\0\0", 16) + be16(0) +
                                      be16(8000) + std::string(8, '\0') + std::string(400, 'x')));
  // 12 bytes, short of the modem name's end.
  ASSERT_TRUE(write("short.rmd", header.substr(0, 12)));
  ASSERT_TRUE(write("bits12.pvf", "PVF1\n1 8000 12\n" + std::string(400, '\0')));
  ASSERT_TRUE(write("rate0.pvf", "PVF1\n1 0 16\n" + std::string(400, '\0')));
  // The header values without the line breaks.
  ASSERT_TRUE(write("noline.pvf", "PVF1 1 8000 16" + std::string(400, '\0')));
  // PVF2 declaring 0 channels, followed by two sample lines.
  ASSERT_TRUE(write("channels0.pvf", "PVF2\n0 8000 16\n1\n2\n"));
  // A PVF2 header with no sample lines, refused as empty rather than as bad.
  ASSERT_TRUE(write("empty2.pvf", "PVF2\n1 8000 16\n"));
  check_refusals(dir, {
                          {"code0x.rmd", "unsupported audio codec,", "RMD unknown"},
                          {"rate0.rmd", "bad header data in", ""},
                          {"short.rmd", "bad header data in", ""},
                          {"bits12.pvf", "bad header data in", ""},
                          {"rate0.pvf", "bad header data in", ""},
                          {"noline.pvf", "bad header data in", ""},
                          {"channels0.pvf", "bad header data in", ""},
                          {"empty2.pvf", "empty, no data in", ""},
                      });
  // Compression 0 of a V.253 modem is 8-bit unsigned: it loads.
  error_log log;
  // Compression 0 with the V.253 name loads, while the unknown modem's compression 0 is refused.
  decoded d = decode_file(dir.file("code0.rmd"));
  EXPECT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
  EXPECT_STREQ(d.file.encoding_text, "8 bit linear (unsigned)");
}


// A work unit: its header, then data lines of 64 characters.
std::string workunit(long long samples, const std::string& data, bool rate = true, bool marker = true) {
  // Header lines of a work unit; the sample rate line and the end marker can be left out to test
  // the refusals.
  std::string h = "type=workunit\nsubband_base=1420195313\n";
  if (rate) h += "subband_sample_rate=9765.625\n";
  h += "nsamples=" + std::to_string(samples) + "\nstart_ra=12.25\nend_ra=12.5\nstart_dec=-3.5\nend_dec=-3.25\n";
  h += "time_recorded= 2452084.46 (Sat Jun 16 2001)\nreceiver=ao1420\n";
  if (marker) h += "end_seti_header\n";
  return h + data;
}

TEST_F(containers, work_units_and_fasta_text) {
  // 33, 32, 32, 32: the bytes 1, 0, 0; pairs swapped, bits least first.
  std::string line = std::string("!   ") + std::string(60, ' ') + "\n";
  // 192 two-channel frames from one 64-character line: each character carries 6 bits (4 characters
  // give 3 bytes), so 64 give 384 bits, one per sample.
  ASSERT_TRUE(write("unit.wu", workunit(192, line)));
  // The last description is 120 characters long.
  const std::string described = std::string(50, 'D') + std::string(50, 'E') + std::string(20, 'F');
  ASSERT_TRUE(write("genes.fa", ">first gene\nACGT\nu,n,a\n>second\n  tgcN\n> " + described + "\n"));
  ASSERT_TRUE(write("genes.fna", ">only\nACGTACGT\n"));

  error_log log;
  decoded unit = decode_file(dir.file("unit.wu"));
  ASSERT_EQ(unit.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
  EXPECT_STREQ(unit.file.container_text, "seti@home");
  EXPECT_STREQ(unit.file.encoding_text, "1 bit quadrature");
  EXPECT_EQ(unit.file.channels, 2);
  EXPECT_DOUBLE_EQ(unit.file.rate, 9765.625);
  // 384 bytes: 192 frames of two channels.
  EXPECT_EQ(unit.file.data_bytes, 384);
  EXPECT_EQ(file_quadrature, 1);
  ASSERT_EQ(unit.frames, 192);
  // Byte 0 first (8 samples of -16384 over the two channels), then byte 1.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(unit.channels[0][i], -16384) << i;
    EXPECT_EQ(unit.channels[1][i], -16384) << i;
  }
  // Byte 1 is 1, least significant bit first: the first sample of its run, channel 0 of frame 4,
  // is +16384, and channel 1 of the same frame -16384.
  EXPECT_EQ(unit.channels[0][4], 16384);
  EXPECT_EQ(unit.channels[1][4], -16384);
  // The comment lines are built from the header values: date, base frequency in GHz, ascension and
  // declination ranges.
  EXPECT_STREQ(file_comment_lines[0], "Source                 Arecibo Radio Observatory");
  EXPECT_STREQ(file_comment_lines[1], "Date Recorded      2452084.46 ");
  EXPECT_STREQ(file_comment_lines[2], "Base Frequency    1.420195313 GHz");
  EXPECT_STREQ(file_comment_lines[3], "Right Ascension    12.250 ... 12.500");
  EXPECT_STREQ(file_comment_lines[4], "Declination           -3.500 ... -3.250");

  // A claim of 2^31 samples sizes nothing beyond what the text holds.
  ASSERT_TRUE(write("claims.wu", workunit(1LL << 31, line)));
  // 2^31 claimed samples against one 64-character line of data.
  decoded claims = decode_file(dir.file("claims.wu"));
  ASSERT_EQ(claims.opened, 1);
  // At most 7680 bytes, 20 times the 384 that one line of text holds.
  EXPECT_LE(claims.file.data_bytes, 2 * 192 * 20);
  // Characters below the blank count as 0, never negative.
  ASSERT_TRUE(write("control.wu", workunit(192, std::string(64, '\x01') + "\n")));
  decoded control = decode_file(dir.file("control.wu"));
  ASSERT_EQ(control.opened, 1);
  // Every character of control.wu counts as 0, so every sample is -16384.
  for (int16_t v : control.channels[0]) ASSERT_EQ(v, -16384);

  // FASTA in RGB (three mappings per group): A, C, G, T, U, A, T, G, C.
  const int rows[4][3] = {{0, 0, 10000}, {2440, 9110, -3330}, {-8170, -4710, -4710}, {9110, -2440, -3330}};
  // ACGT from the first gene, then u and a (U counted as T), then t, g and c from "  tgcN": case
  // does not matter, and blanks, commas, n and N give no frame.
  const int order[] = {0, 1, 2, 3, 3, 0, 3, 2, 1};
  decoded rgb = decode_file(dir.file("genes.fa"));
  ASSERT_EQ(rgb.opened, 1);
  EXPECT_STREQ(rgb.file.container_text, "FASTA");
  EXPECT_STREQ(rgb.file.encoding_text, "nucleotide RGB");
  EXPECT_EQ(rgb.file.channels, 3);
  // FASTA loads at 1000 frames per second.
  EXPECT_DOUBLE_EQ(rgb.file.rate, 1000);
  ASSERT_EQ(rgb.frames, 9);
  for (int i = 0; i < 9; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb.channels[c][i], rows[order[i]][c]) << i << " " << c;
  // Descriptions lose their '>'; the one after "> " also loses the blank, as the wrapped lines
  // below show.
  EXPECT_STREQ(file_comment_lines[0], "first gene");
  EXPECT_STREQ(file_comment_lines[1], "second");
  // Whole, wrapped: 49, 49 and 22 characters.
  EXPECT_EQ(file_comment_lines[2], described.substr(0, 49));
  // 120 characters wrap into lines of 49, 49 and 22.
  EXPECT_EQ(file_comment_lines[3], described.substr(49, 49));
  EXPECT_EQ(file_comment_lines[4], described.substr(98));
}

TEST_F(containers, work_unit_refusals) {
  const std::string line = std::string(64, ' ') + "\n";
  // No subband_sample_rate line.
  ASSERT_TRUE(write("norate.wu", workunit(192, line, false)));
  // No end_seti_header line.
  ASSERT_TRUE(write("nomarker.wu", workunit(192, line, true, false)));
  // nsamples=0.
  ASSERT_TRUE(write("nosamples.wu", workunit(0, line)));
  // A FASTA file whose sequence line has no base letters, refused as empty.
  ASSERT_TRUE(write("nobases.fa", ">nothing here\nxyz\n"));
  check_refusals(dir, {
                          {"norate.wu", "bad header data in", ""},
                          {"nomarker.wu", "bad header data in", ""},
                          {"nosamples.wu", "bad header data in", ""},
                          {"nobases.fa", "empty, no data in", ""},
                      });
}


TEST_F(containers, quicktime_sound_tracks_load_side_by_side) {
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.file("t.wav"), "synth", "1", "sine",
                   "1000", "sine", "440"}));
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir.file("a.wav"), "synth", "1", "sine",
                   "300"}));
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir.file("b.wav"), "synth", "1", "sine",
                   "700"}));
  // A third track at 22050 Hz, which the three-track load leaves out.
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "22050", "-c", "1", "-b", "16", dir.file("c.wav"), "synth", "1", "sine",
                   "900"}));
  const struct {
    const char* codec;
    const char* name;
    int bits;
    const char* text;
  } codecs[] = {
      {"pcm_s16be", "twos.mov", 16, "16 bit linear (big endian)"},
      {"pcm_s16le", "sowt.mov", 16, "16 bit linear (little endian)"},
      {"pcm_mulaw", "ulaw.mov", 16, "u-law companding"},
      {"pcm_alaw", "alaw.mov", 16, "A-law companding"},
      {"pcm_u8", "raw.mov", 8, "8 bit linear (unsigned)"},
  };
  // ffmpeg's decode of the first audio stream, as 16-bit samples.
  auto ffmpeg_audio = [&](const std::string& path) {
    auto r = testkit::run_process({"ffmpeg", "-loglevel", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"});
    std::vector<int16_t> v(r.out.size() / 2);
    std::memcpy(v.data(), r.out.data(), v.size() * 2);
    return v;
  };
  for (const auto& c : codecs) {
    SCOPED_TRACE(c.name);
    const std::string made = dir.file(std::string("made_") + c.name);
    ASSERT_TRUE(run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-i",
                     dir.file("t.wav"), "-t", "1", "-map", "0:v", "-map", "1:a", "-c:v", "mjpeg", "-c:a", c.codec,
                     made}));
    ASSERT_TRUE(write(c.name, mdat_first(testkit::read_file(made))));
    error_log log;
    decoded d = decode_file(dir.file(c.name));
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(d.file.channels, 2);
    EXPECT_DOUBLE_EQ(d.file.rate, 44100);
    EXPECT_STREQ(d.file.container_text, "QuickTime");
    EXPECT_STREQ(d.file.encoding_text, c.text);
    // The video track is described in the comment lines.
    EXPECT_NE(comments().find(" 64x48 24bpp"), std::string::npos) << comments();
    ASSERT_EQ(d.frames, 44100);
    // Compared with ffmpeg's decode of the file ffmpeg made, before mdat_first.
    EXPECT_EQ(max_difference(d, ffmpeg_audio(made)), 0);
  }
  // Three mono tracks: two at 44100 Hz side by side, the 22050 Hz one left out.
  const std::string made = dir.file("made_tracks.mov");
  // Three mono 16-bit big-endian tracks; two share 44100 Hz and load side by side as channels 0
  // and 1.
  ASSERT_TRUE(run({"ffmpeg", "-y", "-loglevel", "error", "-i", dir.file("a.wav"), "-i", dir.file("b.wav"), "-i",
                   dir.file("c.wav"), "-map", "0:a", "-map", "1:a", "-map", "2:a", "-c:a", "pcm_s16be", made}));
  ASSERT_TRUE(write("tracks.mov", mdat_first(testkit::read_file(made))));
  decoded tracks = decode_file(dir.file("tracks.mov"));
  ASSERT_EQ(tracks.opened, 1);
  EXPECT_EQ(tracks.file.channels, 2);
  ASSERT_EQ(tracks.frames, 44100);
  const decoded a = decode_file(dir.file("a.wav")), b = decode_file(dir.file("b.wav"));
  EXPECT_EQ(tracks.channels[0], a.channels[0]);
  EXPECT_EQ(tracks.channels[1], b.channels[0]);
  // From a decompressor's pipe: the decoder runs again to reach the chunks.
  ASSERT_TRUE(run({"gzip", "-k", dir.file("twos.mov")}));
  // Read through gzip, the container text gains the "gzip" prefix and the samples equal those of
  // the plain file.
  decoded piped = decode_file(dir.file("twos.mov.gz"));
  ASSERT_EQ(piped.opened, 1);
  EXPECT_STREQ(piped.file.container_text, "gzip QuickTime");
  const decoded plain = decode_file(dir.file("twos.mov"));
  EXPECT_EQ(piped.channels, plain.channels);
}

TEST_F(containers, quicktime_chunk_map_and_refusals) {
  // A hand-made movie: one mono 8-bit "raw " track of 4 chunks whose map
  // gives (1, 1024) and (3, 512): 1024, 1024, 512 and 512 frames.
  std::string data;
  // 3072 bytes of i % 251, so the position of any sample is visible in its value.
  for (int i = 0; i < 3072; ++i) data += static_cast<char>(i % 251);
  // An atom is a 32-bit size, counting the 8-byte header, then the type and the body.
  auto atom = [](const std::string& type, const std::string& body) { return be32(8 + body.size()) + type + body; };
  auto movie = [&](const std::string& format, int channels, const std::string& stsc, const std::string& stco) {
    // One 36-byte sample description: format, 8 bytes of reserved and reference index, version and
    // vendor, channels, 8 bits, two zero fields, then the rate 8000 as 16.16 fixed point.
    const std::string stsd = atom("stsd", be32(0) + be32(1) + be32(36) + format + std::string(8, '\0') + be32(0) +
                                              be32(0) + be16(channels) + be16(8) + be32(0) + be16(8000) + be16(0));
    const std::string stbl = atom("stbl", stsd + atom("stsc", stsc) + atom("stco", stco));
    // trak, mdia and minf holding smhd, the sound media header, and the sample table.
    const std::string trak = atom("trak", atom("mdia", atom("minf", atom("smhd", be32(0) + be32(0)) + stbl)));
    // mdat comes first, at offset 0, so its data starts at byte 8.
    return atom("mdat", data) + atom("moov", trak);
  };
  // Version, 2 entries: from chunk 1, 1024 frames per chunk, description 1; from chunk 3, 512
  // frames; chunks 1 and 2 hold 1024, chunks 3 and 4 hold 512, 3072 in all.
  const std::string map = be32(0) + be32(2) + be32(1) + be32(1024) + be32(1) + be32(3) + be32(512) + be32(1);
  // Version, 4 offsets: 8, 1032, 2056 and 2568, the chunks back to back after mdat's header.
  const std::string offsets = be32(0) + be32(4) + be32(8) + be32(8 + 1024) + be32(8 + 2048) + be32(8 + 2560);
  ASSERT_TRUE(write("map.mov", movie("raw ", 1, map, offsets)));
  decoded d = decode_file(dir.file("map.mov"));
  ASSERT_EQ(d.opened, 1);
  EXPECT_EQ(d.file.data_bytes, 3072);
  ASSERT_EQ(d.frames, 3072);
  // Unsigned 8-bit: (byte - 128) × 256.
  for (int i = 0; i < 3072; ++i) ASSERT_EQ(d.channels[0][i], ((i % 251) - 128) * 256) << i;

  // A track of twelve channels: the first nine are loaded.
  ASSERT_TRUE(write("wide.mov", movie("raw ", 12, map, offsets)));
  decoded wide = decode_file(dir.file("wide.mov"));
  ASSERT_EQ(wide.opened, 1);
  EXPECT_EQ(wide.file.channels, 12);
  EXPECT_GT(wide.frames, 0);
  // Channel 9, past the nine loaded, is expected to hold 0x5555 in every frame.
  for (long long i = 0; i < wide.frames; ++i) ASSERT_EQ(wide.channels[9][i], 0x5555) << i;

  // A map whose entries go from chunk 3 back to chunk 1.
  ASSERT_TRUE(write("backwards.mov", movie("raw ", 1, be32(0) + be32(2) + be32(3) + be32(1) + be32(1) + be32(1) +
                                                          be32(1) + be32(1), offsets)));
  // One entry whose first chunk is 0.
  ASSERT_TRUE(write("zero_chunk.mov", movie("raw ", 1, be32(0) + be32(1) + be32(0) + be32(1) + be32(1), offsets)));
  // 0x40000000 offsets claimed, with only one present.
  ASSERT_TRUE(write("count.mov", movie("raw ", 1, map, be32(0) + be32(0x40000000) + be32(8))));
  // An "mp4a" description, refused with its type and bits.
  ASSERT_TRUE(write("mp4a.mov", movie("mp4a", 1, map, offsets)));
  // A track with a video media header and no sound track.
  ASSERT_TRUE(write("nosound.mov", atom("moov", atom("trak", atom("mdia", atom("minf", atom("vmhd", be32(0))))))));
  // Sound data with no moov atom.
  ASSERT_TRUE(write("nomoov.mov", atom("mdat", data) + atom("free", "")));
  std::string short_atom = movie("raw ", 1, map, offsets);
  // The trak atom's size, 4 bytes before its type, set to 4, less than its own 8-byte header.
  short_atom.replace(short_atom.find("trak") - 4, 4, be32(4));
  ASSERT_TRUE(write("short_atom.mov", short_atom));
  std::string deep = atom("stbl", "");
  // 40 trak atoms nested inside moov.
  for (int i = 0; i < 40; ++i) deep = atom("trak", deep);
  ASSERT_TRUE(write("deep.mov", atom("moov", deep)));
  // An ftyp atom of type "qt  " ahead of the movie that loads as map.mov; the table expects this
  // file refused too.
  ASSERT_TRUE(write("typed.mov", atom("ftyp", "qt  ") + movie("raw ", 1, map, offsets)));
  check_refusals(dir, {
                          {"backwards.mov", "bad header data in", ""},
                          {"zero_chunk.mov", "bad header data in", ""},
                          {"count.mov", "bad header data in", ""},
                          {"mp4a.mov", "unsupported audio codec,", "QuickTime type mp4a bits=8"},
                          {"nosound.mov", "bad header data in", ""},
                          {"nomoov.mov", "bad header data in", ""},
                          {"short_atom.mov", "bad header data in", ""},
                          {"deep.mov", "bad header data in", ""},
                          {"typed.mov", "bad header data in", ""},
                      });
}

}  // namespace
