// RIFF WAVE headers: the chunk walk, "fmt " (with the extensible form),
// LIST INFO comments and the data chunk's length checked against the file.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/rate_bounds.h"
#include "files/byte_order.h"
#include "files/container_readers.h"
#include "files/decoder_prefetch.h"

namespace {

constexpr int chunk_walk_max = 137;

// The widths of the codecs sox decodes for this reader. A header width is
// a code of 2 to 5 bits (IMA ADPCM) or 4 (MS ADPCM); GSM 6.10 has none and
// gives 0. Without one, rate / byte rate sizes the decoder's output: the
// bytes a sample takes must lie between the codec's own (GSM: 65 bytes for
// 320 samples, 1.625 bits) and 32 bits a channel, a block that holds only
// its header's sample. A header byte rate may be rounded down by a byte.
struct codec_widths {
  int tag, text_code, lowest_code, highest_code;
  double lowest_bits;
};
constexpr codec_widths sox_codecs[] = {{2, encoding_ms_adpcm, 4, 4, 4.0},
                                       {17, encoding_ima_adpcm, 2, 5, 2.0},
                                       {49, encoding_gsm, 0, 0, 1.625}};
constexpr double most_bits_per_sample = 32.0;

const codec_widths* sox_codec(int tag) {
  for (const codec_widths& c : sox_codecs)
    if (c.tag == tag) return &c;
  return nullptr;
}

bool code_width_fits(const codec_widths& c, int bits) {
  return bits == 0 || (bits >= c.lowest_code && bits <= c.highest_code);
}

// Only a header without a width is sized by its byte rate.
bool byte_rate_fits(const codec_widths& c, int bits, long long rate, long long byte_rate, int channels) {
  if (bits > 0) return true;
  const double samples_per_second = static_cast<double>(rate) * channels;
  return (byte_rate + 1) * 8.0 >= c.lowest_bits * samples_per_second &&
         byte_rate * 8.0 <= most_bits_per_sample * samples_per_second;
}
// WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes name the format.
constexpr int extensible_tag = 0xFFFE;

// Walks the chunks until the one named `wanted`; its length (rounded up to
// even when odd, the declared one in *declared) and the position of its
// data. The chunks passed on the way go through read_info_list.
int walk_to(audio_file& f, const char* wanted, long long* position, long long* length, long long* declared) {
  long long to_skip = 0;
  for (int count = 0; count < chunk_walk_max; ++count) {
    skip_forward(f, to_skip);
    unsigned char header[8];
    if (audio_file_read(f, header, 8) < 8) return -1;
    unsigned char id[4];
    std::memcpy(id, header, 4);
    *declared = le32(header + 4);
    long long n = *declared + (*declared & 1);
    *position += 8;
    if (std::memcmp(id, wanted, 4) == 0) {
      *length = n;
      return 1;
    }
    to_skip = read_info_list(f, id, n);
    *position += n;
  }
  return -1;
}

}  // namespace

long long read_info_list(audio_file& f, const unsigned char (&id)[4], long long length) {
  const bool list = std::memcmp(id, "LIST", 4) == 0;
  if (!list && std::memcmp(id, "INFO", 4) != 0) return length;
  if (list) {
    if (length < 4) return length;
    unsigned char type[4];
    if (audio_file_read(f, type, 4) < 4) return 0;
    length -= 4;
    if (std::memcmp(type, "INFO", 4) != 0) return length > 0 ? length : 0;
  }
  while (length > 0) {
    unsigned char item[8];
    if (length < 8 || audio_file_read(f, item, 8) < 8) break;
    length -= 8;
    long long n = le32(item + 4);
    n += n & 1;
    if (n > length) n = length;
    read_comment_bytes(f, n);
    length -= n;
  }
  return length > 0 ? length : 0;
}

int wave_chunk_follows(audio_file& f, long long position) {
  if (f.is_pipe) return 0;
  audio_file second;
  if (open_second_handle(f, second) != 1) return 0;
  int found = 0;
  unsigned char header[8];
  if (seek_audio_file(second, position) == 1 && audio_file_read(second, header, 4) == 4) {
    bool letters = true;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = header[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) letters = false;
    }
    if (letters && audio_file_read(second, header + 4, 4) == 4) {
      unsigned char id[4];
      std::memcpy(id, header, 4);
      long long n = le32(header + 4);
      read_info_list(second, id, n + (n & 1));
      found = 1;
    }
  }
  close_audio_file(second);
  return found;
}

int start_sox_decoder(audio_file& f, long long byte_rate, int decoder) {
  f.encoding = encoding_le16;
  f.bytes_per_sample = 2;
  double samples;
  if (f.bits > 0) {
    samples = std::rint(static_cast<double>(f.data_bytes) * 8.0 / f.bits);
  } else {
    double per_byte = byte_rate > 0 ? f.rate / static_cast<double>(byte_rate) : 2.0;
    f.bits = static_cast<int>(std::rint(8.0 * per_byte));
    samples = std::rint(static_cast<double>(f.data_bytes) * per_byte);
  }
  f.data_bytes = static_cast<long long>(2.0 * samples);
  f.decoder_channels = f.channels;
  // On failure sniff_container names the codec as unsupported.
  return start_decoder_command(f, "", decoder) == 1 ? 1 : -1;
}

int read_riff_header(audio_file& f) {
  f.encoding = -1;
  unsigned char head[8];
  if (audio_file_read(f, head, 8) < 8) return -1;
  if (std::memcmp(head + 4, "WAVE", 4) == 0) {
    std::snprintf(f.container_text + std::strlen(f.container_text),
                  sizeof f.container_text - std::strlen(f.container_text), " WAVE");
    return read_wave_header(f);
  }
  if (std::memcmp(head + 4, "AVI ", 4) == 0) {
    std::snprintf(f.container_text + std::strlen(f.container_text),
                  sizeof f.container_text - std::strlen(f.container_text), " AVI");
    return read_avi_header(f);
  }
  return -1;
}

int read_wave_header(audio_file& f) {
  long long position = 12;
  long long length = 0, declared = 0;
  if (walk_to(f, "fmt ", &position, &length, &declared) != 1) return -1;
  // The fields need 16 bytes; the extension needs 26. Read at most 40.
  unsigned char fmt[40] = {};
  if (length < 16) return -1;
  const long long take = length < 40 ? length : 40;
  if (audio_file_read(f, fmt, take) < take) return -1;
  // Every field is unsigned, as the format defines it: a byte rate of 2^31
  // or more (stereo 16-bit past 536870911 Hz) is a real one.
  int tag = static_cast<int>(le16(fmt));
  const int channels = static_cast<int>(le16(fmt + 2));
  const long long rate = le32(fmt + 4);
  const long long byte_rate = le32(fmt + 8);
  const int block_align = static_cast<int>(le16(fmt + 12));
  int bits = static_cast<int>(le16(fmt + 14));
  // MPEG inside WAVE may leave the byte rate 0 (a variable bit rate).
  if (channels == 0 || !sound_rate(static_cast<double>(rate)) || (byte_rate == 0 && tag != 85)) return -1;
  f.channels = channels;
  f.rate = static_cast<double>(rate);
  f.bits = bits;
  // The width a sample is stored in: the block align per channel when it is
  // an integer width (1 to 4 bytes) that holds the bits, else the bits
  // rounded up to whole bytes; a lying block align changes nothing else.
  int container_bits = (bits + 7) / 8 * 8;
  if (block_align % channels == 0) {
    const int per_channel = block_align / channels;
    if (per_channel >= 1 && per_channel <= 4 && per_channel * 8 >= bits) container_bits = per_channel * 8;
  }
  if (tag == extensible_tag) {
    if (length < 26) {
      std::snprintf(f.encoding_text, sizeof f.encoding_text, "bad extensible WAVE header offset=%lld", length);
      return -1;
    }
    // The valid bits name the precision, never the storage: 24 valid bits
    // in 32-bit containers are read as 32-bit samples. 0 means "not given".
    const int valid = static_cast<int>(le16(fmt + 18));
    if (valid > 0 && valid <= container_bits) f.bits = valid;
    tag = static_cast<int>(le16(fmt + 24));
  }
  skip_forward(f, length - take);
  position += length;

  if (walk_to(f, "data", &position, &length, &declared) != 1) return -1;
  const long long data_position = position;
  f.data_bytes = declared;
  // A decoder's output is counted by running it a second time: meanwhile
  // this one's samples are read ahead rather than held up by its pipe.
  if (f.is_pipe && f.file_size < 0) start_decoder_prefetch(f, declared > 0 ? declared + (1 << 20) : 1LL << 40);
  const long long declared_end = fix_data_size(f, data_position);
  if (declared_end > 0 &&
      (wave_chunk_follows(f, declared_end) || ((declared & 1) && wave_chunk_follows(f, declared_end + 1))))
    f.data_bytes = declared;

  int rc = 1;
  switch (tag) {
    case 0:
    case 1:
      if (f.bits >= 1 && f.bits <= 32 && container_bits <= 32) {
        const int precision = f.bits;
        f.bits = container_bits;
        f.encoding = encoding_le_any;
        set_sample_encoding(f, encoding_le_any, 1);
        if (precision != container_bits) {
          f.bits = precision;
          std::snprintf(f.encoding_text, sizeof f.encoding_text, "%d bit linear%s", precision,
                        container_bits == 8 ? " (unsigned)" : " (little endian)");
        }
        // The peak prepass scales every form wider than 16 bits.
        if (container_bits > 24) rc = measure_32bit(f, data_position, 1, 0);
        else if (container_bits > 16) rc = measure_24bit(f, data_position, 1);
        return rc;
      }
      break;
    case 3:
      if (f.bits != container_bits && (container_bits == 32 || container_bits == 64)) f.bits = container_bits;
      if (f.bits == 32) {
        f.encoding = encoding_le32f;
        set_sample_encoding(f, encoding_le32f, 1);
        return measure_32bit(f, data_position, 1, 1);
      }
      if (f.bits == 64) {
        f.encoding = encoding_le64f;
        set_sample_encoding(f, encoding_le64f, 1);
        return measure_64bit(f, data_position, 1);
      }
      break;
    case 6:
      f.encoding = encoding_alaw;
      set_sample_encoding(f, encoding_alaw, 1);
      return 1;
    case 7:
      f.encoding = encoding_ulaw;
      set_sample_encoding(f, encoding_ulaw, 1);
      return 1;
    case 85:
      // MPEG audio inside WAVE: the source is at the first frame; mpg123
      // finds the frames after the header itself.
      return read_mpeg_header(f, nullptr, data_position);
    default: break;
  }
  if (const codec_widths* codec = sox_codec(tag)) {
    // A rate the codec cannot have is a header fault; a width it does not
    // have, a codec this reader does not know.
    if (!byte_rate_fits(*codec, f.bits, rate, byte_rate, channels)) return -1;
    if (code_width_fits(*codec, f.bits)) {
      set_sample_encoding(f, codec->text_code, 1);
      return start_sox_decoder(f, byte_rate);
    }
  }
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "type=%d bits=%d", tag, f.bits);
  return -1;
}
