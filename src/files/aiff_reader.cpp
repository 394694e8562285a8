// AIFF and AIFC headers: the chunk walk (COMM, SSND and the text chunks),
// the 80-bit rate, the AIFC compression types and the linear widths.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/rate_bounds.h"
#include "files/byte_order.h"
#include "files/container_readers.h"

namespace {

constexpr int aiff_id_max = 137;

bool id_is(const unsigned char* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// The four characters in upper or in lower case.
bool type_is(const unsigned char* t, const char* upper) {
  bool up = true, low = true;
  for (int i = 0; i < 4; ++i) {
    const int u = static_cast<unsigned char>(upper[i]);
    const int l = u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
    if (t[i] != u) up = false;
    if (t[i] != l) low = false;
  }
  return up || low;
}

// A chunk identifier: four printable ASCII characters, the first not a
// blank ("(c) " is one).
bool is_chunk_id(const unsigned char* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 32 || id[i] > 126) return false;
  return id[0] != ' ';
}

}  // namespace

double extended_to_rate(const unsigned char (&x)[10]) {
  // The top 32 bits of the mantissa scaled by the whole exponent, with its
  // sign: every rate from 2 Hz up (exponent 0x40xx) reads as the low
  // exponent byte alone gives it, and a negative, tiny, huge, infinite or NaN
  // value comes out as what it is, for the reader to refuse.
  const int exponent = ((x[0] & 0x7f) << 8) | x[1];
  const double mantissa = static_cast<double>(be32(x + 2));
  const double magnitude = exponent == 0x7fff ? std::nan("") : std::ldexp(mantissa, exponent - 16383 - 31);
  return (x[0] & 0x80) != 0 ? -magnitude : magnitude;
}

long long aiff_text_chunk(audio_file& f, const unsigned char (&id)[4], long long length) {
  for (const char* text : {"APPL", "NAME", "AUTH", "ANNO", "(c) "}) {
    if (id_is(id, text)) {
      read_comment_bytes(f, length);
      return 0;
    }
  }
  return length;
}

int aiff_chunk_follows(audio_file& f, long long position) {
  if (f.is_pipe) return 0;
  audio_file second;
  if (open_second_handle(f, second) != 1) return 0;
  int result = 0;
  unsigned char h[8];
  // A chunk header whose chunk ends inside the file: the samples end where
  // it begins (a text chunk's text then lands in the comments).
  if (seek_audio_file(second, position) == 1 && audio_file_read(second, h, 8) == 8 && is_chunk_id(h)) {
    const long long length = be32(h + 4);
    if (position + 8 + length <= f.file_size) {
      unsigned char id[4];
      std::memcpy(id, h, 4);
      aiff_text_chunk(second, id, length);
      result = 1;
    }
  }
  close_audio_file(second);
  return result;
}

int read_aiff_header(audio_file& f) {
  f.encoding = -1;
  unsigned char word[4];
  if (audio_file_read(f, word, 4) < 4) return -1;
  const long long form_length = be32(word);
  long long position = 8;
  int channels = 0, bits = 0;
  long long frames = -1;
  double rate = 0;
  bool have_data = false, have_type = false;
  unsigned char type[4] = {};
  long long declared = 0;
  bool padded = false;  // the sound data chunk ends in a pad byte

  for (int count = 0; count < aiff_id_max; ++count) {
    unsigned char id[4];
    if (audio_file_read(f, id, 4) < 4) break;
    position += 4;
    if (id_is(id, "AIFF") || id_is(id, "AIFC")) {
      if (std::strlen(f.container_text) <= 45) {
        const size_t n = std::strlen(f.container_text);
        std::snprintf(f.container_text + n, sizeof f.container_text - n, "%.4s", reinterpret_cast<char*>(id));
      }
      continue;
    }
    if (audio_file_read(f, word, 4) < 4) break;
    position += 4;
    const long long length = be32(word);
    const long long n = length + (length & 1);
    if (n > form_length) return -1;
    long long rest = n;
    if (id_is(id, "COMM")) {
      unsigned char c[22];
      const long long take = n < 22 ? n : 22;
      if (take < 18 || audio_file_read(f, c, take) < take) return -1;
      channels = be16s(c);
      frames = be32s(c + 2);
      bits = be16s(c + 6);
      unsigned char x[10];
      std::memcpy(x, c + 8, 10);
      rate = extended_to_rate(x);
      if (take >= 22) {
        std::memcpy(type, c + 18, 4);
        have_type = true;
      }
      rest = n - take;
    } else if (id_is(id, "SSND")) {
      unsigned char s[8];
      if (n < 8 || audio_file_read(f, s, 8) < 8) return -1;
      const long long offset = be32(s);
      declared = length - offset - 8;
      padded = (length & 1) != 0;
      skip_forward(f, offset);
      position += 8 + offset;
      have_data = true;
      break;
    }
    skip_forward(f, aiff_text_chunk(f, id, rest));
    position += n;
  }
  if (!have_data || frames < 0 || channels <= 0 || bits <= 0 || !sound_rate(rate)) return -1;
  f.channels = channels;
  f.rate = rate;
  f.bits = bits;
  const long long data_position = position;
  f.data_bytes = declared;
  const long long declared_end = fix_data_size(f, data_position);
  if (declared_end > 0 &&
      (aiff_chunk_follows(f, declared_end) || (padded && aiff_chunk_follows(f, declared_end + 1))))
    f.data_bytes = declared;

  if (have_type && !type_is(type, "NONE")) {
    if (type_is(type, "ALAW")) {
      f.encoding = encoding_alaw;
    } else if (type_is(type, "ULAW")) {
      f.encoding = encoding_ulaw;
    } else if (type_is(type, "FL32")) {
      f.encoding = encoding_be32f;
      set_sample_encoding(f, encoding_be32f, 1);
      return measure_32bit(f, data_position, 0, 1);
    } else if (type_is(type, "FL64")) {
      f.encoding = encoding_be64f;
      set_sample_encoding(f, encoding_be64f, 1);
      return measure_64bit(f, data_position, 0);
    } else {
      char text[5];
      for (int i = 0; i < 4; ++i) text[i] = type[i] >= 32 && type[i] < 127 ? static_cast<char>(type[i]) : '.';
      text[4] = '\0';
      std::snprintf(f.encoding_text, sizeof f.encoding_text, "type %s", text);
      return -1;
    }
    set_sample_encoding(f, f.encoding, 1);
    return 1;
  }
  if (bits > 32) {
    std::snprintf(f.encoding_text, sizeof f.encoding_text, "linear bits=%d", bits);
    return -1;
  }
  set_sample_encoding(f, encoding_be_any, 1);
  f.bits = bits;
  if (bits > 24) return measure_32bit(f, data_position, 0, 0);
  if (bits > 16) return measure_24bit(f, data_position, 0);
  return 1;
}
