// Voice-modem files: RMD1 (the modem's codec, decoded by "rmdtopvf" into
// PVF1), PVF1 (binary big-endian samples) and PVF2 (ASCII decimal), each
// behind a one-line text header.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/rate_bounds.h"
#include "files/byte_order.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

// An empty prefix matches any type.
bool starts(const char* type, const char* prefix) { return std::strncmp(type, prefix, std::strlen(prefix)) == 0; }

// The header line after the magic: channels, rate and bits. Its length in
// characters, or -1.
int read_header_line(audio_file& f, int* channels, double* rate, int* bits) {
  // Reads one byte at a time up to the newline, leaving the stream at the first data byte. It
  // fails on a line longer than 255 characters or an end before the newline. The newline is not
  // counted in the length.
  char line[256];
  int n = 0;
  for (;;) {
    unsigned char c;
    if (audio_file_read(f, &c, 1) < 1) return -1;
    if (c == '\n') break;
    if (n >= 255) return -1;
    line[n++] = static_cast<char>(c);
  }
  line[n] = '\0';
  // All three numbers must parse; anything after them on the line is ignored.
  if (std::sscanf(line, "%d %lf %d", channels, rate, bits) != 3) return -1;
  return n;
}

}  // namespace

// Reads a 16-byte type text and 12 more header bytes, then picks the codec from the compression
// code and the type's prefix. The type text goes to the file comments. The data is sized as 16-bit
// decoded output and passed to the rmdtopvf decoder.
int read_rmd1_header(audio_file& f) {
  unsigned char h[28];
  if (audio_file_read(f, h, 16) < 16) return -1;
  char type[17];
  std::memcpy(type, h, 16);
  type[16] = '\0';
  // comment_putc shows each byte outside 32..126 as a dot.
  for (const char* c = type; *c != '\0'; ++c) comment_putc(static_cast<unsigned char>(*c));
  if (audio_file_read(f, h + 16, 12) < 12) return -1;
  // Bytes 16 and 17 hold the code and bytes 18 and 19 the rate, both big-endian. The rate is read
  // signed, so a value with its top bit set is refused as not positive.
  const int code = be16(h + 16);
  const int rate = be16s(h + 18);
  // The 32 header bytes are not counted as data, and a shorter file is refused.
  if (code >= 0x8000 || rate <= 0 || f.file_size < 32) return -1;
  double x = static_cast<double>(f.file_size - 32);
  if (code == 1) {
    unsigned char framing[2];
    // Two 0xfe bytes mark the framed form of code 1; each form scales the data size by its own
    // factor.
    const bool framed = audio_file_read(f, framing, 2) == 2 && framing[0] == 0xfe && framing[1] == 0xfe;
    x *= framed ? 0.5263157894736843 : 0.6060606060606061;
  }
  int text_code = -1;
  int bits = code;
  // bits starts as the code itself. For code 1 it becomes 1, because the size was already scaled
  // above.
  if (code == 1) {
    text_code = encoding_gsm;
    bits = 1;
  } else if (code >= 2 && code <= 4) {
    // For codes 2 to 4 the codec follows the type prefix. An unmatched prefix leaves text_code at
    // -1.
    if (starts(type, "Elsa") || starts(type, "Rockw")) text_code = 27;
    else if (starts(type, "ISDN4")) text_code = 28;
    else if (starts(type, "ZyXEL")) text_code = std::strncmp(type + 6, "Omni", 4) == 0 ? 29 : 28;
    else if (starts(type, "Multi")) text_code = encoding_ima_adpcm;
    else if (starts(type, "UMC") || starts(type, "US Ro")) text_code = 26;
  } else if (code == 8) {
    text_code = encoding_u8;
    bits = 8;
  }
  // Under this prefix bits becomes 8 for any code, but the codec changes only for codes 4 and 5.
  if (starts(type, "Digi")) {
    if (code == 4) text_code = encoding_ulaw;
    if (code == 5) text_code = encoding_alaw;
    bits = 8;
  }
  // Under this prefix the codes have their own meanings. An unlisted code keeps what was chosen
  // above.
  if (starts(type, "V253")) {
    switch (code) {
      case 0: case 1: case 8: text_code = encoding_u8; bits = 8; break;
      case 2: case 4: text_code = 27; break;
      case 5: text_code = encoding_ima_adpcm; bits = 4; break;
      case 6: case 10: text_code = encoding_ulaw; bits = 8; break;
      case 7: case 11: text_code = encoding_alaw; bits = 8; break;
      case 9: text_code = encoding_s8; bits = 8; break;
      default: break;
    }
  }
  f.bits = bits;
  set_sample_encoding(f, text_code, 1);
  // No bits to size the output by: the codec is unknown.
  if (bits <= 0) {
    std::snprintf(f.encoding_text, sizeof f.encoding_text, "unknown");
    return -1;
  }
  // Stored bits divided by bits per stored sample, times 2 output bytes. For example, 8000 stored
  // bytes at 4 bits give 8000·8·2/4 = 32000.
  f.data_bytes = static_cast<long long>(std::rint(x * 8.0 * 2.0 / bits));
  f.rate = rate;
  f.channels = 1;
  return start_decoder_command(f, "RMD", decoder_rmdtopvf) == 1 ? 1 : -1;
}

int refuse_rmd1(audio_file&) { return -1; }

int read_pvf1_header(audio_file& f) {
  unsigned char c;
  if (audio_file_read(f, &c, 1) < 1 || c != '\n') return -1;
  int channels = 0, bits = 0;
  double rate = 0;
  const int n = read_header_line(f, &channels, &rate, &bits);
  if (n < 0 || channels <= 0 || !sound_rate(rate)) return -1;
  // The header length is 4 magic bytes, the two newlines and the line itself: a 12-character line
  // gives 18.
  const long long header_length = n + 6;
  f.channels = channels;
  f.rate = rate;
  // A data size above 1 that is already set (such as one sized from an RMD1 header) is kept.
  // Otherwise the size is the file size, counted when unknown, less the header.
  if (f.data_bytes <= 1) {
    if (f.file_size < 0) f.file_size = count_file_bytes(f);
    if (f.file_size < 0) return -1;
    f.data_bytes = f.file_size - header_length;
  }
  // A modem codec's name (from the RMD1 header) stays the file's codec text.
  int encoding;
  if (bits == 8) encoding = encoding_s8;
  else if (bits == 16) encoding = encoding_be16;
  else if (bits == 32) encoding = encoding_be32;
  else return -1;
  // These are taken before set_sample_encoding, so an earlier codec's bit count survives.
  // bytes_per_sample always follows the PVF width.
  const bool named = f.encoding_text[0] != '\0';
  const int label_bits = f.bits;
  f.encoding = encoding;
  set_sample_encoding(f, encoding, 1);
  f.bytes_per_sample = bits / 8;
  f.bits = named ? label_bits : bits;
  if (encoding == encoding_be32) return measure_32bit(f, header_length, 0, 0);
  return 1;
}

int read_pvf2_header(audio_file& f) {
  // The magic line is read again with fgets, so the reopened stream starts at the file's start.
  if (reopen_audio_file(f, 1) != 1) return -1;
  char line[260];
  if (std::fgets(line, sizeof line, f.stream) == nullptr || std::strcmp(line, "PVF2\n") != 0) return -1;
  if (std::fgets(line, sizeof line, f.stream) == nullptr) return -1;
  const size_t n = std::strlen(line);
  // A line without its newline, whether too long for the buffer or cut by the file's end, is
  // refused.
  if (n == 0 || line[n - 1] != '\n') return -1;
  int channels = 0, bits = 0;
  double rate = 0;
  if (std::sscanf(line, "%d %lf %d", &channels, &rate, &bits) != 3 || channels < 1 || !sound_rate(rate))
    return -1;
  f.channels = channels;
  f.rate = rate;
  f.encoding = encoding_ascii;
  f.normalization = -1;
  f.scale_known = 1;
  // The data starts after "PVF2\n" and the header line with its newline: "1 8000 16\n" gives 5 +
  // 10 = 15.
  if (measure_ascii(f, static_cast<long long>(5 + n)) != 1) return -1;
  set_sample_encoding(f, encoding_ascii, 1);
  return 1;
}

// The untoast decoder's output is described as 8000 Hz mono 16-bit little-endian, while the codec
// text names GSM.
int start_gsm_decoder(audio_file& f) {
  f.channels = 1;
  f.rate = 8000;
  f.encoding = encoding_le16;
  f.bits = 16;
  f.bytes_per_sample = 2;
  set_sample_encoding(f, encoding_gsm, 0);
  // Output size is the file size scaled by 8000/1650 samples, at 2 bytes each: 1650 bytes give
  // 8000 samples, or 16000 bytes.
  f.data_bytes = std::llrint(static_cast<double>(f.file_size) * 8000.0 / 1650.0) * 2;
  return start_decoder_command(f, "", decoder_untoast) == 1 ? 1 : -1;
}
