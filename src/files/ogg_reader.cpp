// Ogg Vorbis: the first two pages give channels, rate and the comment
// header; the last page's granule position gives the length; "ogg123"
// decodes. FLAC is decoded by "flac", whose output is a WAVE file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/rate_bounds.h"
#include "files/byte_order.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

constexpr long long tail_window = 18000;

// A bounded reader over one packet: never reads past its end.
struct packet_reader {
  audio_file& f;
  long long left;
  bool read(void* out, long long n) {
    if (n > left) return false;
    left -= n;
    return audio_file_read(f, out, n) == n;
  }
  bool word(long long* value) {
    unsigned char b[4];
    if (!read(b, 4)) return false;
    *value = le32s((b));
    return true;
  }
};

// The comment header: the vendor text, then of each "KEY=value" the value.
bool read_comment_packet(packet_reader& p) {
  long long vendor;
  if (!p.word(&vendor)) return false;
  if (vendor < 0) vendor = 0;
  if (vendor > p.left) return false;
  p.left -= vendor;
  read_comment_bytes(p.f, vendor);
  comment_newline(static_cast<int>(vendor));
  long long count;
  if (!p.word(&count)) return false;
  for (long long k = 0; k < count; ++k) {
    long long length;
    if (!p.word(&length)) return false;
    if (length < 0) length = 0;
    if (length > p.left) return false;
    char text[256];
    const long long take = length < static_cast<long long>(sizeof text) ? length : static_cast<long long>(sizeof text);
    if (!p.read(text, take)) return false;
    skip_forward(p.f, length - take);
    p.left -= length - take;
    const char* equals = static_cast<const char*>(std::memchr(text, '=', static_cast<size_t>(take)));
    if (equals == nullptr) continue;
    int written = 0;
    for (const char* c = equals + 1; c < text + take; ++c, ++written) comment_putc(static_cast<unsigned char>(*c));
    comment_newline(written);
  }
  return true;
}

}  // namespace

int read_ogg_page_header(audio_file& f, int expect_capture, int* header_type, long long* granule) {
  unsigned char h[26];
  const int offset = expect_capture ? 0 : 4;
  if (audio_file_read(f, h + offset, 26 - offset) < 26 - offset) return -1;
  if (expect_capture && std::memcmp(h, "OggS", 4) != 0) return -1;
  if (h[4] != 0) return -1;
  *header_type = h[5];
  *granule = le32(h + 6);
  return 1;
}

int read_vorbis_packets(audio_file& f) {
  unsigned char count;
  if (audio_file_read(f, &count, 1) < 1) return -1;
  unsigned char lacing[255];
  if (audio_file_read(f, lacing, count) < count) return -1;
  int segment = 0;
  while (segment < count) {
    long long length = 0;
    while (segment < count) {
      length += lacing[segment];
      if (lacing[segment++] < 255) break;
    }
    if (f.file_size >= 0 && length > f.file_size) return -1;
    packet_reader p{f, length};
    unsigned char head[7];
    if (!p.read(head, 7) || strncasecmp(reinterpret_cast<char*>(head + 1), "vorbis", 6) != 0) return -1;
    switch (head[0]) {
      case 1: {
        unsigned char id[9];
        if (!p.read(id, 9)) return -1;
        f.channels = id[4];
        f.rate = static_cast<double>(le32s((id + 5)));
        break;
      }
      case 3:
        if (!read_comment_packet(p)) return -1;
        break;
      case 5: return 1;
      default: return -1;
    }
    skip_forward(f, p.left);
  }
  return 1;
}

int read_ogg_header(audio_file& f) {
  f.encoding = -1;
  int type;
  long long granule;
  if (read_ogg_page_header(f, 0, &type, &granule) != 1 || read_vorbis_packets(f) != 1) return -1;
  if (read_ogg_page_header(f, 1, &type, &granule) != 1 || read_vorbis_packets(f) != 1) return -1;
  // Channels or rate of 0 would divide below.
  if (f.channels <= 0 || !sound_rate(f.rate) || f.file_size < 4 || f.is_pipe) return -1;

  long long frames = -1;
  {
    audio_file second;
    if (open_second_handle(f, second) != 1) return -1;
    static unsigned char tail[tail_window];
    const long long n = f.file_size - 4 < tail_window ? f.file_size - 4 : tail_window;
    if (seek_audio_file(second, f.file_size - n) != 1 || audio_file_read(second, tail, n) < n) return -1;
    for (long long i = n - 26; i >= 0; --i) {
      if (std::memcmp(tail + i, "OggS", 4) == 0) {
        frames = le32(tail + i + 6);
        break;
      }
    }
  }
  if (frames < 0) frames = std::llrint(static_cast<double>(f.file_size) * 8.0 * f.rate / 128000.0);
  if (frames <= 0) return -1;
  f.data_bytes = static_cast<long long>(f.channels) * frames * 2;
  f.encoding = encoding_le16;
  f.bits = 16;
  f.bytes_per_sample = 2;
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "Vorbis %lld kbps",
                std::llrint(static_cast<double>(f.file_size) * 8.0 * f.rate / static_cast<double>(frames) / 1000.0));
  return start_decoder_command(f, "", decoder_ogg123) == 1 ? 1 : -1;
}

int start_flac_decoder(audio_file& f) { return start_decoder_command(f, "fLaC", decoder_flac); }
