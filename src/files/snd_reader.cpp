// Sun/NeXT .snd headers: six big-endian words, the annotation text, and the
// encoding table (G.721/G.723 through "sox").
#include <cstdint>
#include <cstdio>

#include "core/rate_bounds.h"
#include "files/byte_order.h"
#include "files/container_readers.h"

int read_snd_header(audio_file& f) {
  f.encoding = -1;
  unsigned char h[20];
  if (audio_file_read(f, h, 20) < 20) return -1;
  const long long header_length = be32s(h);
  const long long data_length = be32s(h + 4);
  const long long code = be32s(h + 8);
  const long long rate = be32s(h + 12);
  const long long channels = be32s(h + 16);
  // The six words take 24 bytes: a shorter header would put the samples
  // inside it.
  if (header_length < 24 || !sound_rate(static_cast<double>(rate)) || channels <= 0) return -1;
  f.channels = static_cast<int>(channels);
  f.rate = static_cast<double>(rate);
  // -1 (0xFFFFFFFF) and every other non-positive length read to the end.
  f.data_bytes = data_length;
  fix_data_size(f, header_length);
  read_comment_bytes(f, header_length - 24);

  int encoding = -1;
  switch (code) {
    case 0:
    case 1: encoding = encoding_ulaw; break;
    case 2: encoding = encoding_s8; break;
    case 3: encoding = encoding_be16; break;
    case 4: encoding = encoding_be24; break;
    case 5: encoding = encoding_be32; break;
    case 6: encoding = encoding_be32f; break;
    case 7: encoding = encoding_be64f; break;
    case 27: encoding = encoding_alaw; break;
    case 23:
    case 25:
    case 26:
      f.bits = code == 23 ? 4 : code == 25 ? 3 : 5;
      set_sample_encoding(f, 26, 1);
      return start_sox_decoder(f, 0, decoder_sox_au);
    default:
      std::snprintf(f.encoding_text, sizeof f.encoding_text, "type=%lld", code);
      return -1;
  }
  f.encoding = encoding;
  set_sample_encoding(f, encoding, 1);
  switch (encoding) {
    case encoding_be24: return measure_24bit(f, header_length, 0);
    case encoding_be32: return measure_32bit(f, header_length, 0, 0);
    case encoding_be32f: return measure_32bit(f, header_length, 0, 1);
    case encoding_be64f: return measure_64bit(f, header_length, 0);
    default: return 1;
  }
}
