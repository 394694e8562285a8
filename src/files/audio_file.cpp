#include "files/audio_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error_dialog.h"
#include "core/state.h"

int16_t companding_table[256];
int file_quadrature = 0;

namespace {

struct encoding_row {
  int bits;
  int bytes;
  const char* text;
  const char* suffix;  // appended on request; null: none
};

// Codes 1..19 (index = code - 1); 20.. are computed.
constexpr encoding_row fixed_encodings[19] = {
    {8, 1, "ASCII decimal", nullptr},
    {2, 1, "nucleotide mono", nullptr},
    {2, 1, "nucleotide RGB", nullptr},
    {8, 1, "A-law companding", nullptr},
    {8, 1, "u-law companding", nullptr},
    {1, 1, "1 bit binary (msb)", nullptr},
    {1, 1, "1 bit binary (lsb)", nullptr},
    {8, 1, "8 bit linear (signed)", nullptr},
    {8, 1, "8 bit linear (unsigned)", nullptr},
    {16, 2, "16 bit linear", " (little endian)"},
    {24, 3, "24 bit linear", " (little endian)"},
    {32, 4, "32 bit linear", " (little endian)"},
    {32, 4, "32 bit float", " (little endian)"},
    {64, 8, "64 bit double", " (little endian)"},
    {16, 2, "16 bit linear", " (big endian)"},
    {24, 3, "24 bit linear", " (big endian)"},
    {32, 4, "32 bit linear", " (big endian)"},
    {32, 4, "32 bit float", " (big endian)"},
    {64, 8, "64 bit double", " (big endian)"},
};

void put_text(audio_file& f, const char* text, const char* suffix) {
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "%s%s", text, suffix ? suffix : "");
}

// Codes 20 and 21: an integer of any width, stored in the next whole byte count.
void set_any_width(audio_file& f, bool little, int add_endianness) {
  const int b = f.bits;
  int code;
  if (b <= 8) code = little ? encoding_u8 : encoding_s8;
  else if (b <= 16) code = little ? encoding_le16 : encoding_be16;
  else if (b <= 24) code = little ? 11 : 16;
  else code = little ? 12 : 17;
  f.encoding = code;
  f.bytes_per_sample = b <= 8 ? 1 : b <= 16 ? 2 : b <= 24 ? 3 : 4;
  const char* tail = "";
  if (b <= 8) tail = little ? " (unsigned)" : " (signed)";
  else if (add_endianness) tail = little ? " (little endian)" : " (big endian)";
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "%d bit linear%s", b, tail);
}

int16_t alaw_to_linear(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0f) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= segment - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t ulaw_to_linear(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int t = ((u & 0x0f) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

}  // namespace

void set_sample_encoding(audio_file& f, int code, int add_endianness) {
  if (f.encoding_text[0] != '\0') return;
  if (code >= 1 && code <= 19) {
    const encoding_row& r = fixed_encodings[code - 1];
    f.bits = r.bits;
    f.bytes_per_sample = r.bytes;
    put_text(f, r.text, add_endianness ? r.suffix : nullptr);
    return;
  }
  char text[audio_file_text_size];
  switch (code) {
    case encoding_le_any: set_any_width(f, true, add_endianness); return;
    case encoding_be_any: set_any_width(f, false, add_endianness); return;
    case 23: put_text(f, "GSM 6.10", nullptr); return;
    case 24: put_text(f, "MS ADPCM 4 bit", nullptr); return;
    case 25: put_text(f, "IMA ADPCM 4 bit", nullptr); return;
    case 26:
      if (f.bits == 3) put_text(f, "G.723 ADPCM 3 bit", nullptr);
      else if (f.bits == 4) put_text(f, "G.721 ADPCM 4 bit", nullptr);
      else if (f.bits == 5) put_text(f, "G.723 ADPCM 5 bit", nullptr);
      return;
    case 27:
    case 28:
    case 29: {
      static constexpr const char* names[] = {"Rockwell", "ZyXEL", "Digispeech"};
      std::snprintf(text, sizeof text, "%s ADPCM %d bit", names[code - 27], f.bits);
      put_text(f, text, nullptr);
      return;
    }
    default: put_text(f, "unknown", nullptr); return;
  }
}

void build_alaw_table(int16_t (&table)[256]) {
  for (int i = 0; i < 256; ++i) table[i] = alaw_to_linear(static_cast<uint8_t>(i));
}

void build_ulaw_table(int16_t (&table)[256]) {
  for (int i = 0; i < 256; ++i) table[i] = ulaw_to_linear(static_cast<uint8_t>(i));
}

int prepare_audio_file_load(char* command, audio_file& file) {
  if (command) command[0] = '\0';
  file.path = current_file_path;
  file_quadrature = 0;
  // Decoding is not available yet: say why the file is not shown, naming
  // the system's reason when the file cannot even be opened.
  int fd = ::open(current_file_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error(std::strerror(errno), current_file_path);
  } else {
    ::close(fd);
    error("cannot read sample files in this build:", current_file_path);
  }
  file.fd = -1;
  return -1;
}

int read_audio_samples(audio_file& file) {
  if (file.fd >= 0) {
    ::close(file.fd);
    file.fd = -1;
  }
  error("empty, no data in", file.path ? file.path : current_file_path);
  return -1;
}

const char* skip_blank_and_commas(const char* text) {
  if (!text) return nullptr;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    // Signed chars make bytes 128..255 negative, i.e. "below the blank".
    const signed char c = static_cast<signed char>(*p);
    if (c != ',' && c > ' ') return reinterpret_cast<const char*>(p);
  }
  return nullptr;
}

int paste_selection_to_stdout() { return 0; }
