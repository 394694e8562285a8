// Creative Voice headers: the signature, the version and the block walk to
// the first sound-data block (types 1 and 9), with the extended block's
// rate and channels.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/rate_bounds.h"
#include "files/byte_order.h"
#include "files/container_readers.h"

namespace {

// Appends only while there is room after the terminator; snprintf cuts off whatever does not fit.
void append(audio_file& f, const char* text) {
  const size_t n = std::strlen(f.container_text);
  if (n + 1 < sizeof f.container_text) std::snprintf(f.container_text + n, sizeof f.container_text - n, "%s", text);
}

}  // namespace

int read_voc_header(audio_file& f) {
  f.encoding = -1;
  unsigned char h[22];
  if (audio_file_read(f, h, 22) < 22) return -1;
  if (std::memcmp(h, "tive Voice File", 15) != 0 || h[15] != 0x1a) return -1;
  const int header_length = le16(h + 16);
  const int version = le16(h + 18);
  // The 26 bytes just read are the header; blocks cannot start inside it.
  if (header_length < 26) return -1;
  // A version other than 0x010a is noted, not refused. For example, 0x0114 appends "0x114 ".
  if (version != 0x010a) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x ", version);
    append(f, text);
  }
  skip_forward(f, header_length - 26);
  long long position = header_length;
  bool extended = false;
  int encoding = -1;
  // Each block is a type byte and a 24-bit little-endian length. position tracks the file offset
  // so that fix_data_size learns where the samples start. An end block (type 0) before any sound
  // data fails the read.
  for (;;) {
    unsigned char b[4];
    if (audio_file_read(f, b, 4) < 4) return -1;
    position += 4;
    const long long length = le24(b + 1);
    const int type = b[0];
    if (type == 0) return -1;
    if (type == 1) {
      unsigned char d[2];
      if (audio_file_read(f, d, 2) < 2) return -1;
      position += 2;
      // The block length counts the two-byte time-constant and compression prefix.
      f.data_bytes = length - 2;
      encoding = encoding_u8;
      // An earlier type 8 block has already set the rate and channels, so those values are kept.
      if (!extended) {
        f.channels = 1;
        // Time constant 131 gives 1000000 / 125 = 8000 Hz. A constant of 0 is read as 8000 Hz.
        f.rate = d[0] == 0 ? 8000.0 : static_cast<double>(1000000 / (256 - d[0]));
        if (d[1] != 0) {
          std::snprintf(f.encoding_text, sizeof f.encoding_text, "compression=%d", d[1]);
          return -1;
        }
      }
      break;
    }
    if (type == 9) {
      unsigned char d[12];
      if (audio_file_read(f, d, 12) < 12) return -1;
      position += 12;
      append(f, "extended 16 ");
      const long long rate = le32s(d);
      const int channels = d[5];
      const int format = le16s(d + 6);
      if (channels <= 0 || !sound_rate(static_cast<double>(rate))) return -1;
      f.channels = channels;
      f.rate = static_cast<double>(rate);
      f.data_bytes = length - 12;
      switch (format) {
        case 0: encoding = encoding_u8; break;
        case 4: encoding = encoding_le16; break;
        case 6: encoding = encoding_alaw; break;
        case 7: encoding = encoding_ulaw; break;
        default:
          std::snprintf(f.encoding_text, sizeof f.encoding_text, "format=%d", format);
          return -1;
      }
      break;
    }
    // Any other block type is skipped whole by its length.
    long long rest = length;
    if (type == 5) {
      // The text of a comment block is consumed here, so nothing is left to skip.
      read_comment_bytes(f, length);
      rest = 0;
    } else if (type == 8 && length >= 4) {
      unsigned char d[4];
      if (audio_file_read(f, d, 4) < 4) return -1;
      rest = length - 4;
      if (!extended) append(f, "extended 8 ");
      extended = true;
      const long long constant = le16(d);
      // Constant 32768 gives 256000000 / 32768 = 7812 Hz. With d[3] == 1 the file is stereo at
      // 3906 Hz a channel.
      const long long rate = constant == 0 ? 8000 : 256000000 / (65536 - constant);
      if (d[2] != 0) {
        std::snprintf(f.encoding_text, sizeof f.encoding_text, "compression=%d", d[2]);
        return -1;
      }
      f.channels = d[3] == 1 ? 2 : 1;
      f.rate = d[3] == 1 ? static_cast<double>(rate) / 2.0 : static_cast<double>(rate);
    }
    skip_forward(f, rest);
    position += length;
  }
  f.encoding = encoding;
  // position now points at the first sample byte of the sound block.
  fix_data_size(f, position);
  set_sample_encoding(f, encoding, 1);
  return 1;
}
