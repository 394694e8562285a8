// Ogg Vorbis: the header packets give channels, rate and the comment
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
// Far beyond the cover art that real files carry in their comment packet
// (base64 of a few megabytes), and a bound on what a hostile header is read
// for.
constexpr long long header_packet_max = 64LL << 20;

// The lacing values of the page being read, and the next one not yet taken
// into a packet.
struct ogg_page {
  unsigned char lacing[255];
  int count = 0;
  int next = 0;
};

bool read_lacing(audio_file& f, ogg_page& page) {
  unsigned char count;
  if (audio_file_read(f, &count, 1) < 1) return false;
  page.count = count;
  page.next = 0;
  return audio_file_read(f, page.lacing, count) == count;
}

// One packet, read as the Ogg framing defines it: it goes on while its
// lacing values are 255, past the end of a page into the next one (a page
// marked as continuing it). Never reads past the packet's end; small reads
// go through a block of the packet read at once.
struct packet_reader {
  audio_file& f;
  ogg_page& page;
  long long left = 0;      // bytes of the packet on this page not yet read
  bool continues = false;  // the packet goes on in the next page
  long long length = 0;    // bytes of the packet found so far
  unsigned char block[4096] = {};
  long long have = 0, at = 0;  // bytes in the block, bytes of it taken

  // Takes the packet's segments from the current page.
  bool take_segments() {
    long long n = 0;
    bool ended = false;
    while (page.next < page.count && !ended) {
      const int value = page.lacing[page.next++];
      n += value;
      ended = value < 255;
    }
    continues = !ended;
    left = n;
    length += n;
    return length <= header_packet_max && (f.file_size < 0 || length <= f.file_size);
  }
  bool next_page() {
    int type;
    long long granule;
    return continues && read_ogg_page_header(f, 1, &type, &granule) == 1 && (type & 1) != 0 &&
           read_lacing(f, page) && take_segments();
  }
  // Reads n bytes of the packet into out, or skips them (out null).
  bool take(unsigned char* out, long long n) {
    while (n > 0) {
      if (at == have) {
        if (left == 0 && !next_page()) return false;
        if (out == nullptr) {
          const long long piece = n < left ? n : left;
          skip_forward(f, piece);
          left -= piece;
          n -= piece;
          continue;
        }
        const long long want = left < static_cast<long long>(sizeof block) ? left : static_cast<long long>(sizeof block);
        if (audio_file_read(f, block, want) < want) return false;
        left -= want;
        have = want;
        at = 0;
      }
      const long long piece = n < have - at ? n : have - at;
      if (out != nullptr) {
        std::memcpy(out, block + at, static_cast<size_t>(piece));
        out += piece;
      }
      at += piece;
      n -= piece;
    }
    return true;
  }
  bool read(void* out, long long n) { return take(static_cast<unsigned char*>(out), n); }
  bool skip(long long n) { return take(nullptr, n); }
  // To the packet's end, through every page it continues on.
  bool skip_rest() {
    do {
      if (!skip(have - at + left)) return false;
    } while (continues && next_page());
    return !continues;
  }
  // A 32-bit length; a negative one counts as 0.
  bool word(long long* value) {
    unsigned char b[4];
    if (!read(b, 4)) return false;
    *value = le32s(b);
    if (*value < 0) *value = 0;
    return true;
  }
};

// A text of n bytes of the packet into the comment lines, whole.
bool pass_text(packet_reader& p, long long n) {
  return pass_comment_text(
      n, [&p](unsigned char* text, long long want) { return p.read(text, want) ? want : 0; },
      [&p](long long unseen) { return p.skip(unseen); });
}

// A comment of length bytes: what follows its first "=" goes to the comment
// lines; false when the packet ends first.
bool read_comment(packet_reader& p, long long length) {
  char key[256];
  while (length > 0) {
    const long long want = length < static_cast<long long>(sizeof key) ? length : static_cast<long long>(sizeof key);
    if (!p.read(key, want)) return false;
    length -= want;
    const char* equals = static_cast<const char*>(std::memchr(key, '=', static_cast<size_t>(want)));
    if (equals == nullptr) continue;
    const long long held = key + want - (equals + 1);
    for (const char* c = equals + 1; c < key + want; ++c) comment_putc(static_cast<unsigned char>(*c));
    if (!pass_text(p, length)) return false;
    comment_newline(held + length > 9 ? 10 : static_cast<int>(held + length));
    return true;
  }
  return true;
}

// The comment header: the vendor text, then of each "KEY=value" the value.
bool read_comment_packet(packet_reader& p) {
  long long vendor;
  if (!p.word(&vendor) || !pass_text(p, vendor)) return false;
  comment_newline(vendor > 9 ? 10 : static_cast<int>(vendor));
  long long count;
  if (!p.word(&count)) return false;
  for (long long k = 0; k < count; ++k) {
    long long length;
    if (!p.word(&length) || !read_comment(p, length)) return false;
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
  ogg_page page;
  if (!read_lacing(f, page)) return -1;
  // Each packet begins on this page; one that continues leaves the page
  // it ends on in `page`, with the packets after it.
  while (page.next < page.count) {
    packet_reader p{f, page};
    if (!p.take_segments()) return -1;
    unsigned char head[7];
    if (!p.read(head, 7) || strncasecmp(reinterpret_cast<char*>(head + 1), "vorbis", 6) != 0) return -1;
    switch (head[0]) {
      case 1: {
        unsigned char id[9];
        if (!p.read(id, 9)) return -1;
        f.channels = id[4];
        f.rate = static_cast<double>(le32(id + 5));
        break;
      }
      case 3:
        if (!read_comment_packet(p)) return -1;
        break;
      case 5: return 1;
      default: return -1;
    }
    if (!p.skip_rest()) return -1;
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
