// Sample-file fixtures for the file tests: small RIFF writers, external
// tools run from an argument vector, and a decoder of a whole file into
// per-channel vectors through the program's own readers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/error_dialog.h"
#include "engine/stream_settings.h"
#include "files/audio_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fixtures {

struct error_log {
  std::vector<std::string> texts;
  static void record(const char* text, void* data) { static_cast<error_log*>(data)->texts.emplace_back(text); }
  error_log() { set_error_hook(record, this); }
  ~error_log() { set_error_hook(nullptr, nullptr); }
};

inline std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
inline std::string le32(long long v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}
// An 80-bit extended float (AIFF's rate): sign, 15-bit exponent (bias
// 16383), 64-bit mantissa with its explicit leading one.
inline std::string extended80(double v) {
  unsigned char x[10] = {};
  if (std::isnan(v)) {
    x[0] = 0x7f, x[1] = 0xff, x[2] = 0xc0;
  } else if (std::isinf(v)) {
    x[0] = v < 0 ? 0xff : 0x7f, x[1] = 0xff, x[2] = 0x80;
  } else if (v != 0.0) {
    int e = 0;
    const double m = std::frexp(std::fabs(v), &e);  // m in [0.5, 1)
    const int exponent = e - 1 + 16383;
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
    x[0] = static_cast<unsigned char>((v < 0 ? 0x80 : 0) | (exponent >> 8));
    x[1] = static_cast<unsigned char>(exponent & 0xff);
    for (int i = 0; i < 8; ++i) x[2 + i] = static_cast<unsigned char>(mantissa >> (56 - 8 * i));
  }
  return std::string(reinterpret_cast<const char*>(x), 10);
}
inline std::string chunk(const std::string& id, const std::string& data, long long declared = -1) {
  std::string s = id + le32(declared >= 0 ? declared : static_cast<long long>(data.size())) + data;
  if (data.size() & 1) s += '\0';
  return s;
}
inline std::string fmt_chunk(int tag, int channels, long long rate, int bits, long long byte_rate = -1) {
  int align = channels * ((bits + 7) / 8);
  if (byte_rate < 0) byte_rate = rate * align;
  return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(byte_rate) + le16(align) + le16(bits));
}
inline std::string extensible_chunk(int channels, long long rate, int bits, int valid, int subformat) {
  int align = channels * ((bits + 7) / 8);
  std::string d = le16(0xFFFE) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits) +
                  le16(22) + le16(valid) + le32(0) + le16(subformat) +
                  std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
  return chunk("fmt ", d);
}
inline std::string be32(long long v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}
inline long long be32_at(const std::string& s, long long at) {
  long long v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[static_cast<size_t>(at + i)]);
  return v;
}
// ffmpeg's MOV starts with "ftyp" and "wide": the first 8 bytes become one
// "mdat" atom spanning both and the real "mdat" (chunk offsets stay valid).
inline std::string mdat_first(std::string mov) {
  const long long ftyp = be32_at(mov, 0);
  const long long wide = be32_at(mov, ftyp);
  const long long mdat = be32_at(mov, ftyp + wide);
  mov.replace(0, 8, be32(ftyp + wide + mdat) + "mdat");
  return mov;
}
inline std::string riff(const std::string& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks; }
inline std::string samples16(const std::vector<int16_t>& v) {
  std::string s;
  for (int16_t x : v) s += le16(x);
  return s;
}
// A 16-bit interleaved tone: channel c gets amplitude (c + 1) * 3000.
inline std::vector<int16_t> tone16(int channels, int frames) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) v.push_back(static_cast<int16_t>((c + 1) * 3000 * ((i % 16) - 8) / 8));
  return v;
}

// The five comment lines that a text shows after the lines `before` (whole
// lines already filled): 49 characters a line; once the fifth is full the
// text goes on over it from its start, so that it ends with the text's end.
inline std::vector<std::string> comment_rows(const std::vector<std::string>& before, const std::string& text) {
  std::vector<std::string> rows(before);
  rows.resize(5);
  const size_t start = before.size(), head = 49 * (4 - start);
  for (size_t line = start; line < 4; ++line)
    if (49 * (line - start) < text.size()) rows[line] = text.substr(49 * (line - start), 49);
  if (text.size() > head) {
    const size_t rest = text.size() - head;
    rows[4] = text.substr(text.size() - (rest % 49 == 0 ? 49 : rest % 49));
  }
  return rows;
}

inline bool run(std::vector<std::string> argv, const std::string& dir = "") {
  testkit::process_options o;
  o.working_directory = dir;
  auto r = testkit::run_process(std::move(argv), o);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  return r.exited && r.exit_code == 0;
}

struct decoded {
  int opened = -1;
  audio_file file;
  std::vector<std::vector<int16_t>> channels;
  long long frames = 0;
  int close_status = 0;
};

// Opens path (or, given bytes, those bytes in memory named by path) and
// decodes every frame it declares into vectors (at most max_frames), as the
// loader would, without the rings.
inline decoded decode_file(const std::string& path, long long max_frames = 1 << 22,
                           const std::string* bytes = nullptr) {
  static char command[decoder_command_size];
  decoded d;
  d.file.path = path.c_str();
  d.file.command = command;
  d.opened = bytes == nullptr
                 ? open_audio_file(d.file)
                 : open_audio_bytes(d.file, std::span<const unsigned char>(
                                                reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
  if (d.opened != 1) return d;
  audio_file& f = d.file;
  // As the loader does.
  if (f.encoding == encoding_alaw) build_alaw_table(companding_table);
  if (f.encoding == encoding_ulaw) build_ulaw_table(companding_table);
  int ch = f.channels > 17 ? 17 : f.channels;
  f.channels_loaded = ch;
  long long frames = f.data_bytes / (static_cast<long long>(f.channels) * f.bytes_per_sample);
  if (frames > max_frames) frames = max_frames;
  f.frames = frames;
  d.channels.assign(ch, std::vector<int16_t>(frames + 8, 0x5555));
  std::vector<int16_t*> out;
  for (auto& c : d.channels) out.push_back(c.data());
  d.frames = decode_samples(f, out.data(), frames, 0);
  d.close_status = close_audio_file(f);
  for (auto& c : d.channels) c.resize(d.frames);
  d.file.path = nullptr;
  return d;
}

// sox's own decoding of a file to 16-bit little-endian samples, without
// dither; raw_ulaw reads the file as headerless 8 kHz mono u-law.
inline std::vector<int16_t> sox_decode(const std::string& path, bool raw_ulaw = false) {
  std::vector<std::string> argv = {"sox", "-D"};
  if (raw_ulaw) argv.insert(argv.end(), {"-t", "ul", "-r", "8000", "-c", "1"});
  argv.insert(argv.end(), {path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
  auto r = testkit::run_process(argv);
  std::vector<int16_t> v(r.out.size() / 2);
  std::memcpy(v.data(), r.out.data(), v.size() * 2);
  return v;
}

// Largest difference between the decoded channels and interleaved samples
// scaled by factor; 1 << 20 when the samples run out first.
inline int max_difference(const decoded& d, const std::vector<int16_t>& interleaved, double factor = 1.0) {
  int worst = 0;
  const int ch = static_cast<int>(d.channels.size());
  for (long long i = 0; i < d.frames; ++i)
    for (int c = 0; c < ch; ++c) {
      const size_t k = static_cast<size_t>(i) * ch + c;
      if (k >= interleaved.size()) return 1 << 20;
      const int diff = std::abs(d.channels[c][i] - static_cast<int>(std::lrint(interleaved[k] * factor)));
      if (diff > worst) worst = diff;
    }
  return worst;
}

}  // namespace fixtures
