// Identification and decoding of real files: made by our own writers and by
// sox, flac, gzip, bzip2, compress and zip, decoded through the program's
// readers and compared sample by sample.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/file_fixtures.h"

using namespace fixtures;

namespace {

// Every generated tone has this many frames. Exact and scaled rows expect exactly this many
// decoded frames, and rows compared against sox expect at least 9/10 of them, so at least 900.
constexpr int tone_frames = 1000;

using testkit::write_binary;

// Runs a tool whose output goes to stdout and stores that output at out_path. It is used for
// compress -c. A nonzero exit is reported through the expectation, but the returned value only
// checks that the process exited and that the write succeeded.
bool run_to_file(std::vector<std::string> argv, const std::string& out_path) {
  auto r = testkit::run_process(std::move(argv));
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  return r.exited && write_binary(out_path, r.out);
}

// SetUp writes a stereo tone.wav and a mono mono.wav, both 16-bit at 8000 Hz. ref and mono keep
// the samples that were written, and later decodes are compared against them.
class sample_files : public ::testing::Test {
 protected:
  void SetUp() override {
    ref = tone16(2, tone_frames);
    // The fmt_chunk arguments are format tag, channels, rate and bits. Tag 1 is plain linear PCM
    // in WAVE.
    ASSERT_TRUE(write_binary(dir.file("tone.wav"), riff(fmt_chunk(1, 2, 8000, 16) + chunk("data", samples16(ref)))));
    mono = tone16(1, tone_frames);
    ASSERT_TRUE(write_binary(dir.file("mono.wav"), riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", samples16(mono)))));
  }
  testkit::temp_dir dir;
  std::vector<int16_t> ref, mono;
};

// Each form is made from the two fixture files with an external tool. Each is decoded, and its
// header fields and samples are checked against its row.
TEST_F(sample_files, every_form_decodes_to_the_same_samples) {
  const std::string t = dir.file("tone.wav"), m = dir.file("mono.wav");
  // The second argument runs the tool inside the temp dir, so the output lands beside tone.wav. -k
  // keeps tone.wav for the commands that follow.
  ASSERT_TRUE(run({"gzip", "-k", "tone.wav"}, dir.path()));
  ASSERT_TRUE(run({"bzip2", "-k", "tone.wav"}, dir.path()));
  // compress -c writes to stdout, so run_to_file captures it.
  ASSERT_TRUE(run_to_file({"compress", "-c", t}, dir.file("tone.wav.Z")));
  ASSERT_TRUE(run({"flac", "-s", "-o", "tone.flac", "tone.wav"}, dir.path()));
  // sox -D turns off dithering. Without it, the converted forms would carry added noise and the
  // comparisons below could not be this tight.
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "u-law", dir.file("ulaw.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "a-law", dir.file("alaw.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-b", "8", dir.file("u8.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-b", "24", dir.file("s24.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-b", "32", dir.file("s32.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "floating-point", "-b", "32", dir.file("f32.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "floating-point", "-b", "64", dir.file("f64.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "ima-adpcm", dir.file("ima.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "ms-adpcm", dir.file("ms.wav")}));
  // GSM 6.10 is a mono 8000 Hz codec, so only the mono tone is encoded.
  ASSERT_TRUE(run({"sox", "-D", m, "-e", "gsm-full-rate", dir.file("gsm.wav")}));
  ASSERT_TRUE(run({"sox", "-D", m, dir.file("mono.gsm")}));
  // Despite the .AU name, this is raw u-law with no header, so its row expects "headerless".
  ASSERT_TRUE(run({"sox", "-D", m, "-t", "raw", "-e", "u-law", dir.file("noise.AU")}));
  // Bare 16-bit samples with no RIFF header, then gzipped. The row expects "gzip headerless" even
  // though the name ends in .wav.gz.
  ASSERT_TRUE(write_binary(dir.file("song.wav"), samples16(mono)));
  ASSERT_TRUE(run({"gzip", "song.wav"}, dir.path()));
  // zip is optional, and the tone.zip row is skipped when it is absent.
  const bool have_zip = testkit::program_available("zip");
  if (have_zip) {
    ASSERT_TRUE(run({"zip", "-q", "tone.zip", "tone.wav"}, dir.path()));
  }

  // Wide formats are scaled by their peak: the tone's peak becomes 32766.5.
  const double peak_scale = 32766.5 / 6000.0;
  // exact rows must equal the written samples. scaled rows are compared with the written samples
  // times peak_scale, within tolerance. against_sox rows are lossy or companded, so they are
  // compared with sox's own decode of the same file.
  enum compare { exact, against_sox, scaled };
  // bits of 0 means the width is not checked (see the branch on r.bits).
  struct row {
    std::string name;
    int channels;
    int bits;
    const char* container;
    const char* codec;
    compare how;
    int tolerance;
  } rows[] = {
      {"tone.wav", 2, 16, "RIFF WAVE", "16 bit linear (little endian)", exact, 0},
      {"tone.wav.gz", 2, 16, "gzip RIFF WAVE", "16 bit linear (little endian)", exact, 0},
      {"tone.wav.bz2", 2, 16, "bzip2 RIFF WAVE", "16 bit linear (little endian)", exact, 0},
      {"tone.wav.Z", 2, 16, "compress RIFF WAVE", "16 bit linear (little endian)", exact, 0},
      {"tone.zip", 2, 16, "zip RIFF WAVE", "16 bit linear (little endian)", exact, 0},
      {"tone.flac", 2, 16, "fLaC RIFF WAVE", "16 bit linear (little endian)", exact, 0},
      {"ulaw.wav", 2, 8, "RIFF WAVE", "u-law companding", against_sox, 0},
      {"alaw.wav", 2, 8, "RIFF WAVE", "A-law companding", against_sox, 0},
      {"u8.wav", 2, 8, "RIFF WAVE", "8 bit linear (unsigned)", against_sox, 0},
      {"s24.wav", 2, 24, "RIFF WAVE", "24 bit linear (little endian)", scaled, 1},
      {"s32.wav", 2, 32, "RIFF WAVE", "32 bit linear (little endian)", scaled, 1},
      {"f32.wav", 2, 32, "RIFF WAVE", "32 bit float (little endian)", scaled, 1},
      {"f64.wav", 2, 64, "RIFF WAVE", "64 bit double (little endian)", scaled, 1},
      {"ima.wav", 2, 4, "RIFF WAVE", "IMA ADPCM 4 bit", against_sox, 0},
      {"ms.wav", 2, 4, "RIFF WAVE", "MS ADPCM 4 bit", against_sox, 0},
      {"gsm.wav", 1, 0, "RIFF WAVE", "GSM 6.10", against_sox, 0},
      {"mono.gsm", 1, 16, "headerless", "GSM 6.10", against_sox, 0},
      {"noise.AU", 1, 8, "headerless", "u-law companding", against_sox, 0},
      {"song.wav.gz", 1, 16, "gzip headerless", "16 bit linear (little endian)", exact, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.name == "tone.zip" && !have_zip) continue;
    // Collects the error texts reported while this decode runs. Every row here must leave it
    // empty.
    error_log log;
    decoded d = decode_file(dir.file(r.name));
    // On failure, the first logged text is printed, or nothing if there is none.
    ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
    EXPECT_TRUE(log.texts.empty()) << log.texts[0];
    EXPECT_EQ(d.file.channels, r.channels);
    EXPECT_DOUBLE_EQ(d.file.rate, 8000.0);
    if (r.bits > 0) {
      EXPECT_EQ(d.file.bits, r.bits);
    }
    EXPECT_STREQ(d.file.container_text, r.container);
    EXPECT_STREQ(d.file.encoding_text, r.codec);
    EXPECT_EQ(d.close_status, 0);
    // The reference is picked by channel count: stereo rows use ref, mono rows use mono.
    const std::vector<int16_t>& own = r.channels == 2 ? ref : mono;
    if (r.how == exact) {
      EXPECT_EQ(d.frames, tone_frames);
      EXPECT_EQ(max_difference(d, own), 0);
    } else if (r.how == scaled) {
      EXPECT_EQ(d.frames, tone_frames);
      EXPECT_LE(max_difference(d, own, peak_scale), r.tolerance);
    } else {
      // The flag is set only for the headerless u-law file.
      std::vector<int16_t> theirs = sox_decode(dir.file(r.name), r.name == "noise.AU");
      // Decoded values are compared with sox's interleaved output. A stereo decode of 1000 frames
      // gives 2000 values, so frames times channels must not exceed theirs.size().
      EXPECT_GE(d.frames, tone_frames * 9 / 10);
      EXPECT_LE(d.frames * r.channels, static_cast<long long>(theirs.size()));
      EXPECT_LE(max_difference(d, theirs), r.tolerance);
    }
  }
}

// The same three files are copied under names holding quotes, $(), backticks, backslashes, a
// newline and a leading dash. Each copy must decode to the same frames and channels as the plain
// name. No file called pwned may appear, either in the temp dir or in the working directory.
TEST_F(sample_files, hostile_names_load_the_same_samples_and_run_nothing) {
  ASSERT_TRUE(run({"gzip", "-k", "tone.wav"}, dir.path()));
  ASSERT_TRUE(run({"sox", "-D", dir.file("tone.wav"), "-e", "ima-adpcm", dir.file("ima.wav")}));
  // Reference decodes under plain names, taken once before the loop.
  const decoded plain[3] = {decode_file(dir.file("tone.wav")), decode_file(dir.file("tone.wav.gz")),
                            decode_file(dir.file("ima.wav"))};
  const std::string sources[3] = {"tone.wav", "tone.wav.gz", "ima.wav"};
  // Each copy keeps its source's suffix, so identification by name sees the same kind of file. The
  // index k in the name keeps the three copies apart, for example "-dash.1.wav.gz".
  const std::string suffixes[3] = {".wav", ".wav.gz", ".wav"};
  const std::string stems[] = {"it's \"quoted\"", "$(touch pwned)", "`touch pwned`", "back\\slash\\",
                               "new\nline", " lead; touch pwned #", "-dash", "a$HOME\\$(id)`id`"};
  for (const auto& stem : stems) {
    for (int k = 0; k < 3; ++k) {
      const std::string name = stem + "." + std::to_string(k) + suffixes[k];
      SCOPED_TRACE(name);
      ASSERT_TRUE(write_binary(dir.file(name), testkit::read_file(dir.file(sources[k]))));
      error_log log;
      decoded d = decode_file(dir.file(name));
      ASSERT_EQ(d.opened, 1) << (log.texts.empty() ? "" : log.texts[0]);
      EXPECT_EQ(d.frames, plain[k].frames);
      EXPECT_EQ(d.channels, plain[k].channels);
      EXPECT_TRUE(log.texts.empty());
    }
  }
  EXPECT_FALSE(dir.exists("pwned"));
  EXPECT_NE(::access("pwned", F_OK), 0);
}

// Each bad input must fail with opened -1, leave no descriptor and no child process, and log
// exactly one text. That text is the row's message followed by its detail, or by the path when no
// detail is given.
TEST_F(sample_files, errors_name_the_file_once_and_leave_nothing_open) {
  const std::string bad_fmt = fmt_chunk(1, 2, 8000, 16);
  const std::string data = chunk("data", samples16(ref));
  // Builds a WAVE from the given fmt fields over the same stereo data chunk.
  auto wav_with = [&](int tag, int ch, long long rate, int bits) {
    return riff(fmt_chunk(tag, ch, rate, bits) + data);
  };
  ASSERT_TRUE(write_binary(dir.file("empty.wav"), ""));
  ASSERT_TRUE(write_binary(dir.file("three.wav"), "RIF"));
  ASSERT_TRUE(write_binary(dir.file("truncated.wav"), "RIFF" + le32(36) + "WAVEfmt "));
  ASSERT_TRUE(write_binary(dir.file("rate0.wav"), wav_with(1, 2, 0, 16)));
  ASSERT_TRUE(write_binary(dir.file("channels0.wav"), wav_with(1, 0, 8000, 16)));
  // 0xEE6B2800 is 4000000000. Read as a signed 32-bit value, it is -294967296.
  ASSERT_TRUE(write_binary(dir.file("rate_negative.wav"), wav_with(1, 1, 0xEE6B2800LL, 16)));
  ASSERT_TRUE(write_binary(dir.file("rate_absurd.wav"), wav_with(1, 1, 2000000000LL, 16)));
  // 0x1234 is 4660, which is the type shown in this row's expected detail.
  ASSERT_TRUE(write_binary(dir.file("tag.wav"), wav_with(0x1234, 2, 8000, 16)));
  ASSERT_TRUE(write_binary(dir.file("wide.wav"), wav_with(1, 2, 8000, 40)));
  // Format tag 85 is MPEG layer 3 in WAVE. The data under it is linear samples, so the MPEG reader
  // finds no valid header.
  ASSERT_TRUE(write_binary(dir.file("mpeg.wav"), riff(fmt_chunk(85, 2, 8000, 0, 16000) + data)));
  // substr(8) drops the chunk's id and size. The added le16(0) makes an 18-byte fmt body. Offset
  // 20 is 12 bytes of RIFF header plus 8 of chunk header, which is where the format tag sits, and
  // it is set to 0xFFFE (extensible) with no extension fields after it.
  ASSERT_TRUE(write_binary(dir.file("ext.wav"),
                           riff(chunk("fmt ", bad_fmt.substr(8) + le16(0)) + data).replace(20, 2, le16(0xFFFE))));
  ASSERT_TRUE(write_binary(dir.file("nodata.wav"), riff(fmt_chunk(1, 2, 8000, 16) + chunk("data", ""))));
  ASSERT_TRUE(write_binary(dir.file("notes.txt"), "hello, this is not a sample file\n"));
  ASSERT_TRUE(write_binary(dir.file("fake.wav.gz"), std::string("\x1f\x8b\x08\x00garbage, not deflate data", 30)));
  ASSERT_TRUE(write_binary(dir.file("nothing"), ""));
  // nothing.gz decompresses cleanly to zero bytes. Its row still expects the decode-problem
  // message.
  ASSERT_TRUE(run({"gzip", "-k", "nothing"}, dir.path()));
  // Decoders that fail part way: their output is not taken as samples.
  const std::vector<int16_t> noise_tone = tone16(2, 20000);
  ASSERT_TRUE(write_binary(dir.file("long.wav"), riff(fmt_chunk(1, 2, 8000, 16) + chunk("data", samples16(noise_tone)))));
  ASSERT_TRUE(run({"gzip", "-k", "long.wav"}, dir.path()));
  ASSERT_TRUE(run({"flac", "-s", "-o", "long.flac", "long.wav"}, dir.path()));
  for (const char* name : {"long.wav.gz", "long.flac"}) {
    const std::string whole = testkit::read_file(dir.file(name));
    // Keeping only the first half of the bytes makes gunzip and flac fail part way through the
    // stream.
    ASSERT_TRUE(write_binary(dir.file(std::string("cut_") + name), whole.substr(0, whole.size() / 2)));
  }
  {
    // An AIFF whose width no decoder reads, behind a decompressor.
    ASSERT_TRUE(run({"sox", dir.file("tone.wav"), dir.file("tone.aiff")}));
    std::string aiff = testkit::read_file(dir.file("tone.aiff"));
    const size_t comm = aiff.find("COMM");
    ASSERT_NE(comm, std::string::npos);
    // comm + 8 skips the chunk id and size, and +6 skips channels (2 bytes) and frame count (4
    // bytes). That reaches the big-endian sample size, which is set to 40.
    aiff[comm + 8 + 6] = 0;
    aiff[comm + 8 + 7] = 40;
    ASSERT_TRUE(write_binary(dir.file("tone.aiff"), aiff));
    ASSERT_TRUE(run({"gzip", "tone.aiff"}, dir.path()));
  }
  // Decoders are never chained behind a decompressor.
  ASSERT_TRUE(run({"sox", dir.file("tone.wav"), "-e", "ima-adpcm", dir.file("ima.wav")}));
  ASSERT_TRUE(run({"gzip", "-k", "ima.wav"}, dir.path()));
  ASSERT_TRUE(run({"sox", dir.file("mono.wav"), dir.file("mono.gsm")}));
  ASSERT_TRUE(run({"gzip", "-k", "mono.gsm"}, dir.path()));
  ASSERT_TRUE(run({"lame", "--quiet", dir.file("tone.wav"), dir.file("tone.mp3")}));
  ASSERT_TRUE(run({"gzip", "-k", "tone.mp3"}, dir.path()));
  // A 24-byte moov atom whose body is all zeros.
  ASSERT_TRUE(write_binary(dir.file("clip.mov"), le32(24) + "moov" + std::string(16, '\0')));
  ASSERT_TRUE(write_binary(dir.file("genes.fa"), ">sequence\nxyz\n"));
  // A fifo and a directory both carry a .wav name, and each must be refused as not a regular file.
  ASSERT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.file("dir.wav").c_str(), 0755), 0);
  // Over a thousand bytes long, with each part no longer than 254 bytes, under directories that do
  // not exist. The row expects the too-long message, not a missing-file one.
  const std::string long_path = dir.file(std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                                         std::string(200, 'f') + "/" + std::string(200, 'g') + "/" +
                                         std::string(250, 'h') + ".wav");

  struct row {
    std::string name;
    std::string message;  // the detail is the path unless given
    std::string detail;
  } rows[] = {
      {"missing.wav", "No such file or directory", ""},
      {"empty.wav", "empty, no data in", ""},
      {"three.wav", "empty, no data in", ""},
      {"truncated.wav", "bad header data in", ""},
      {"rate0.wav", "bad header data in", ""},
      {"channels0.wav", "bad header data in", ""},
      {"rate_negative.wav", "bad header data in", ""},
      {"rate_absurd.wav", "bad header data in", ""},
      {"notes.txt", "bad header data in", ""},
      {"nodata.wav", "empty, no data in", ""},
      {"tag.wav", "unsupported audio codec,", "RIFF WAVE type=4660 bits=16"},
      {"wide.wav", "unsupported audio codec,", "RIFF WAVE type=1 bits=40"},
      {"mpeg.wav", "bad mpeg header data in", ""},
      {"ext.wav", "unsupported audio codec,", "RIFF WAVE bad extensible WAVE header offset=18"},
      {"tone.aiff.gz", "unsupported audio codec,", "gzip AIFF linear bits=40"},
      {"ima.wav.gz", "unsupported audio codec,", "gzip RIFF WAVE IMA ADPCM 4 bit"},
      {"mono.gsm.gz", "unsupported audio codec,", "gzip  GSM 6.10"},
      {"tone.mp3.gz", "unsupported audio codec,", "gzip MPEG MPEG audio"},
      {"clip.mov", "bad header data in", ""},
      {"genes.fa", "empty, no data in", ""},
      {"fake.wav.gz", "decode problems with", "gunzip -c"},
      {"nothing.gz", "decode problems with", "gunzip -c"},
      {"cut_long.wav.gz", "decode problems with", "gunzip -c"},
      {"cut_long.flac", "decode problems with", "flac -d -s -c"},
      {"fifo.wav", "not a regular file:", ""},
      {"dir.wav", "not a regular file:", ""},
      {long_path, "File name too long", ""},
  };
  for (const auto& r : rows) {
    // long_path is already absolute, so it is used as it stands. The trace is cut to 40
    // characters.
    const std::string path = r.name[0] == '/' ? r.name : dir.file(r.name);
    SCOPED_TRACE(r.name.substr(0, 40));
    error_log log;
    decoded d = decode_file(path);
    EXPECT_EQ(d.opened, -1);
    EXPECT_EQ(d.file.fd, -1);
    EXPECT_EQ(d.file.child, -1);
    ASSERT_EQ(log.texts.size(), 1u);
    // Long texts are cut to what the dialog shows.
    EXPECT_EQ(log.texts[0], (r.message + " " + (r.detail.empty() ? path : r.detail)).substr(0, error_text_max));
  }
}

// The readers take their bytes from a file or from memory alike; from
// memory no decoder is ever started.
TEST_F(sample_files, bytes_in_memory_read_as_the_file_does_and_start_no_decoder) {
  const std::string t = dir.file("tone.wav"), m = dir.file("mono.wav");
  ASSERT_TRUE(run({"sox", "-D", t, "-b", "24", dir.file("s24.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "floating-point", "-b", "32", dir.file("f32.wav")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "a-law", dir.file("alaw.wav")}));
  ASSERT_TRUE(run({"sox", "-D", m, "-t", "raw", "-e", "u-law", dir.file("noise.AU")}));
  ASSERT_TRUE(run({"sox", "-D", t, "-e", "ima-adpcm", dir.file("ima.wav")}));
  ASSERT_TRUE(run({"sox", "-D", m, dir.file("mono.gsm")}));
  ASSERT_TRUE(run({"gzip", "-k", "tone.wav"}, dir.path()));
  ASSERT_TRUE(run({"flac", "-s", "-o", "tone.flac", "tone.wav"}, dir.path()));
  struct row {
    const char* name;
    bool in_process;  // read without a decoder
    int tolerance;    // the dither of the scaled forms
  } rows[] = {
      {"tone.wav", true, 0}, {"s24.wav", true, 1},  {"f32.wav", true, 1},   {"alaw.wav", true, 0},
      {"noise.AU", true, 0}, {"ima.wav", false, 0}, {"mono.gsm", false, 0}, {"tone.wav.gz", false, 0},
      {"tone.flac", false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(r.name);
    const std::string bytes = testkit::read_file(path);
    error_log log;
    decoded from_file = decode_file(path);
    // Passing the bytes makes the readers take their input from memory instead of opening the
    // path.
    decoded from_memory = decode_file(path, 1 << 22, &bytes);
    EXPECT_EQ(from_memory.file.fd, -1);
    EXPECT_EQ(from_memory.file.child, -1);
    // Rows that need a decoder process (ADPCM, GSM, gzip, flac) must fail from memory, still with
    // no descriptor and no child.
    if (!r.in_process) {
      EXPECT_EQ(from_memory.opened, -1);
      continue;
    }
    ASSERT_EQ(from_memory.opened, 1);
    EXPECT_STREQ(from_memory.file.container_text, from_file.file.container_text);
    EXPECT_STREQ(from_memory.file.encoding_text, from_file.file.encoding_text);
    ASSERT_EQ(from_memory.frames, from_file.frames);
    ASSERT_EQ(from_memory.channels.size(), from_file.channels.size());
    // The largest per-sample difference over every channel and frame. Only the scaled forms may
    // differ, by 1.
    int worst = 0;
    for (size_t c = 0; c < from_file.channels.size(); ++c)
      for (long long i = 0; i < from_file.frames; ++i)
        worst = std::max(worst, std::abs(from_file.channels[c][i] - from_memory.channels[c][i]));
    EXPECT_LE(worst, r.tolerance);
  }
}

// find_extensions reports two numbers per path: one for the last name part and one for the part
// inside a compression suffix. Only rows ending in .gz, .bz2 or .Z differ between the two. A dot
// in a directory name does not count: dir.wav/file gives the same values as plain. A bare ".wav"
// gives the same values as q.w.wav.
TEST(file_extensions, last_and_inner_names) {
  struct row {
    const char* path;
    int extension, inner;
  } rows[] = {
      {"song.wav.gz", 14, 3}, {"noise.AU", 1, 1},     {"dir.wav/file", 14, 14}, {"/a/b.MP3", 7, 7},
      {".wav", 3, 3},         {"x.mpeg.bz2", 14, 9}, {"plain", 14, 14},        {"a.fa.Z", 14, 10},
      {"a.b.c", 14, 14},      {"tone.", 14, 14},     {"/x.y/z.gsm", 4, 4},     {"q.w.wav", 3, 3},
  };
  for (const auto& r : rows) {
    // Both start at -1, so a value the call leaves unset fails the row.
    int e = -1, i = -1;
    find_extensions(r.path, &e, &i);
    EXPECT_EQ(e, r.extension) << r.path;
    EXPECT_EQ(i, r.inner) << r.path;
  }
}

}  // namespace
