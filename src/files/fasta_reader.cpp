// FASTA nucleotide text: every base (A, C, G, T or U, either case) becomes
// a level, one channel (mono) or three (RGB); description lines go to the
// comment lines.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/geometry.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

char line[65536];

// The level row of a base: 0 A, 1 C, 2 G, 3 T/U; -1 not a base.
int base_of(int c) {
  switch (c) {
    case 'A': case 'a': return 0;
    case 'C': case 'c': return 1;
    case 'G': case 'g': return 2;
    case 'T': case 't': case 'U': case 'u': return 3;
    default: return -1;
  }
}

constexpr int16_t mono_levels[4] = {10000, 5000, -5000, -10000};
constexpr int16_t rgb_levels[4][3] = {{0, 0, 10000}, {2440, 9110, -3330}, {-8170, -4710, -4710}, {9110, -2440, -3330}};

// The text after leading blanks and commas, or null for a description line
// (whose text goes to the comments when describe is set).
const char* sequence_text(const char* text, bool describe) {
  const char* p = skip_blank_and_commas(text);
  if (p == nullptr) return nullptr;
  if (*p != '>') return p;
  if (describe) {
    // The whole description, up to the line's end: the comment lines wrap
    // it and keep its end.
    const char* d = skip_blank_and_commas(p + 1);
    if (d == nullptr) d = "";
    comment_add_line(std::string(d, std::strcspn(d, "\r\n")).c_str());
  }
  return nullptr;
}

bool skip_characters(audio_file& f, long long n) {
  for (long long i = 0; i < n; ++i)
    if (std::fgetc(f.stream) == EOF) return false;
  return true;
}

}  // namespace

int count_nucleotides(audio_file& f, int kind, long long skip) {
  if (kind < 0) {
    kind = geometry.mappings_per_group < 3 ? encoding_nucleotide_mono : encoding_nucleotide_rgb;
    f.rate = 1000;
    f.channels = kind == encoding_nucleotide_rgb ? 3 : 1;
    const size_t n = std::strlen(f.container_text);
    std::snprintf(f.container_text + n, sizeof f.container_text - n, "FASTA");
  }
  if (kind == encoding_nucleotide_rgb) f.channels = 3;
  f.encoding = kind;
  set_sample_encoding(f, kind, 1);
  if (reopen_audio_file(f, 1) != 1) return -1;
  skip_characters(f, skip);
  long long bases = 0;
  while (std::fgets(line, sizeof line, f.stream) != nullptr) {
    const char* p = sequence_text(line, true);
    for (; p != nullptr && *p != '\0'; ++p)
      if (base_of(static_cast<unsigned char>(*p)) >= 0) ++bases;
  }
  f.data_bytes = kind == encoding_nucleotide_rgb ? 3 * bases : bases;
  if (reopen_audio_file(f, 1) != 1) return -1;
  skip_characters(f, skip);
  return 1;
}

long long decode_nucleotides_mono(audio_file& f, int16_t** out, long long end, long long frame) {
  if (f.stream == nullptr) return frame;
  const int channels = f.channels > 0 ? f.channels : 1;
  const int loaded = f.channels_loaded < channels ? f.channels_loaded : channels;
  int c = 0;
  while (frame < end && std::fgets(line, sizeof line, f.stream) != nullptr) {
    for (const char* p = sequence_text(line, false); p != nullptr && *p != '\0' && frame < end; ++p) {
      const int b = base_of(static_cast<unsigned char>(*p));
      if (b < 0) continue;
      if (c < loaded) *out[c]++ = mono_levels[b];
      if (++c == channels) {
        c = 0;
        ++frame;
      }
    }
    check_line_requests_hook(frame);
  }
  return frame;
}

long long decode_nucleotides_rgb(audio_file& f, int16_t** out, long long end, long long frame) {
  if (f.stream == nullptr) return frame;
  const int loaded = f.channels_loaded < 3 ? f.channels_loaded : 3;
  while (frame < end && std::fgets(line, sizeof line, f.stream) != nullptr) {
    for (const char* p = sequence_text(line, false); p != nullptr && *p != '\0' && frame < end; ++p) {
      const int b = base_of(static_cast<unsigned char>(*p));
      if (b < 0) continue;
      for (int c = 0; c < loaded; ++c) *out[c]++ = rgb_levels[b][c];
      ++frame;
    }
    check_line_requests_hook(frame);
  }
  return frame;
}
