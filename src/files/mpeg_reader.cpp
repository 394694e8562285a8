// MPEG audio (layers I to III of MPEG 1, 2 and 2.5) and ID3 tags: the frame
// headers name the codec, estimate the decoded length and prove that the
// data is MPEG before "mpg123" decodes it; ID3v1 and ID3v2 text goes to the
// comment lines; data behind an ID3v2 tag is found by its sync bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/debug.h"
#include "core/error_dialog.h"
#include "files/byte_order.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

constexpr int sync_search_max = 138;
constexpr long long sync_window = 18000;

// kbit/s by row and index: MPEG 1 layers I, II, III; MPEG 2/2.5 layer I;
// MPEG 2/2.5 layers II and III. Index 0 (free format) is 0, 15 is -1.
constexpr int bit_rates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
};
// Hz by version code (0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1).
constexpr int sample_rates[4][4] = {
    {11025, 12000, 8000, -1},
    {11025, 12000, 8000, -1},
    {22050, 24000, 16000, -1},
    {44100, 48000, 32000, -1},
};
constexpr const char* version_names[4] = {"2.5", "reserved", "2", "1"};
constexpr const char* layer_names[4] = {"reserved", "III", "II", "I"};

int bit_rate_row(unsigned version, unsigned layer) {
  if (version == 3) return layer == 3 ? 0 : layer == 2 ? 1 : 2;
  return layer == 3 ? 3 : 4;
}

void append(char (&text)[audio_file_text_size], const char* more) {
  const size_t n = std::strlen(text);
  if (n + 1 < sizeof text) std::snprintf(text + n, sizeof text - n, "%s", more);
}

unsigned char scratch[65536];

// Reads up to min(window, file size - 4) bytes from the current position;
// the count read (at least 4 to be of use), or -1.
long long read_window(audio_file& f) {
  long long want = sync_window;
  if (f.file_size >= 0 && f.file_size - 4 < want) want = f.file_size - 4;
  if (want < 4) return -1;
  const long long got = audio_file_read(f, scratch, want);
  return got >= 4 ? got : -1;
}

// Bytes in the frame that starts with this header, or 0 when it is no
// frame of the stream that the first header began (same version, layer
// and rate; free format is not walked).
long long frame_bytes_of(unsigned long header, unsigned long first) {
  if ((header >> 21) != 0x7ff || ((header >> 17) & 0xf) != ((first >> 17) & 0xf) ||
      ((header >> 10) & 3) != ((first >> 10) & 3))
    return 0;
  const unsigned version = (header >> 19) & 3, layer = (header >> 17) & 3;
  if (layer == 0 || version == 1) return 0;
  const int kbps = bit_rates[bit_rate_row(version, layer)][(header >> 12) & 15];
  const int rate = sample_rates[version][(header >> 10) & 3];
  if (kbps < 1 || rate <= 0) return 0;
  const long long padding = (header >> 9) & 1;
  const long long g = layer == 1 && version != 3 ? 2LL * rate : rate;
  return layer == 3 ? (padding + kbps * 12000LL / g) * 4 : padding + kbps * 144000LL / g;
}

int samples_per_frame(unsigned long header) {
  const unsigned version = (header >> 19) & 3, layer = (header >> 17) & 3;
  if (layer == 3) return 384;
  return layer == 1 && version != 3 ? 576 : 1152;
}

}  // namespace

long long count_mpeg_samples(audio_file& f, unsigned long first, long long from, long long to) {
  audio_file second;
  if (f.is_pipe || open_second_handle(f, second) != 1) return -1;
  long long frames = 0, at = from, skipped = 0, frame_bytes = 0;
  // Bytes from `at` on, refilled as the walk passes them; a lost sync is
  // looked for again byte by byte, as the decoder does.
  static unsigned char window[65536];
  long long window_start = -1, window_bytes = 0;
  while (at + 4 <= to) {
    if (window_start < 0 || at < window_start || at + 4 > window_start + window_bytes) {
      if (seek_audio_file(second, at) != 1) break;
      const long long want = std::min<long long>(sizeof window, to - at);
      window_bytes = audio_file_read(second, window, want);
      window_start = at;
      if (window_bytes < 4) break;
    }
    const unsigned char* h = window + (at - window_start);
    const unsigned long header = static_cast<unsigned long>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    const long long length = frame_bytes_of(header, first);
    if (length < 4) {
      ++at;
      ++skipped;
      continue;
    }
    ++frames;
    frame_bytes += length;
    at += length;
  }
  close_audio_file(second);
  if (frames <= 0) return -1;
  // Bytes that hold no frame are damaged frames: they promise what frames
  // of the average size would hold, so that a decoder skipping them is
  // seen to deliver less.
  const long long counted = frames * samples_per_frame(first);
  return counted + static_cast<long long>(static_cast<double>(skipped) / static_cast<double>(frame_bytes) *
                                          static_cast<double>(counted));
}

long long read_id3v1(audio_file& f, long long file_size) {
  if (file_size < 128 || f.is_pipe) return 0;
  audio_file second;
  if (open_second_handle(f, second) != 1) return 0;
  unsigned char tag[128];
  long long result = 0;
  if (seek_audio_file(second, file_size - 128) == 1 && audio_file_read(second, tag, 128) == 128 &&
      std::memcmp(tag, "TAG", 3) == 0) {
    for (int i = 3; i < 128; ++i) comment_putc(tag[i]);
    result = 128;
  }
  close_audio_file(second);
  return result;
}

int parse_mpeg_frame(audio_file& f, unsigned long header, long long position) {
  const unsigned version = (header >> 19) & 3, layer = (header >> 17) & 3;
  const int row = bit_rate_row(version, layer);
  const int kbps = bit_rates[row][(header >> 12) & 15];
  const int rate = sample_rates[version][(header >> 10) & 3];
  const int padding = (header >> 9) & 1;
  const int channels = ((header >> 6) & 3) == 3 ? 1 : 2;
  f.rate = rate;
  f.channels = channels;
  if ((header >> 21) != 0x7ff || kbps < 1 || rate <= 0) return -1;
  const long long g = layer == 1 && version != 3 ? 2LL * rate : rate;
  const long long length = layer == 3 ? (padding + kbps * 12000LL / g) * 4 : padding + kbps * 144000LL / g;
  if (length < 1 || length > 65536) return -1;
  if (length > 4 && audio_file_read(f, scratch, length - 4) < length - 4) return -1;
  unsigned char next[4];
  if (audio_file_read(f, next, 4) < 4) return -1;
  const unsigned long second = be32u(next);
  if ((second >> 17) != (header >> 17)) return -1;
  const int kbps2 = bit_rates[row][(second >> 12) & 15];
  const long long audio_bytes = f.file_size - position - read_id3v1(f, f.file_size);
  if (audio_bytes <= 0) {
    f.data_bytes = audio_bytes;
    return -1;
  }
  // A variable bit rate makes the first frame's rate a poor guide: the
  // frames themselves say how many samples they hold.
  const long long counted = count_mpeg_samples(f, header, position, position + audio_bytes);
  f.samples_promised = counted;
  f.data_bytes = counted > 0 ? counted * f.bytes_per_sample * channels
                             : static_cast<long long>(std::rint(static_cast<double>(audio_bytes) * 8.0 /
                                                                (kbps * 1000.0) * rate * f.bytes_per_sample * channels));
  if (spectro_debug())
    std::fprintf(stderr,
                 "mpeg 0x%lx,0x%lx kbps=(%d,%d) frame_length=%lld ch=%d sample_rate=%f file_size=%lld samples=%lld\n",
                 header, second, kbps, kbps2, length, channels, f.rate, f.file_size,
                 f.data_bytes / (2LL * channels));
  std::snprintf(f.encoding_text, sizeof f.encoding_text, "MPEG Version %s Layer %s %d kbps%s", version_names[version],
                layer_names[layer], kbps, kbps2 != kbps ? " VBR" : "");
  return 1;
}

long long find_mpeg_sync(audio_file& f, unsigned char (&header)[4]) {
  const long long n = read_window(f);
  for (long long i = 0; i + 4 <= n; ++i) {
    if (scratch[i] == 0xff && scratch[i + 1] >= 0xe0) {
      std::memcpy(header, scratch + i, 4);
      if (spectro_debug())
        std::fprintf(stderr, "mpeg sync 0x%02x%02x%02x%02x found at offset 0x%llx\n", header[0], header[1], header[2],
                     header[3], i);
      return i + 4;
    }
  }
  return -1;
}

int read_mpeg_header(audio_file& f, const unsigned char* first, long long position) {
  f.encoding = encoding_le16;
  f.bits = 16;
  f.bytes_per_sample = 2;
  // mpg123 reads the file itself: never behind a decompressor.
  if (f.is_pipe || f.stream != nullptr || f.file_size < 0) {
    std::snprintf(f.encoding_text, sizeof f.encoding_text, "MPEG audio");
    return -1;
  }
  unsigned char h[4];
  if (first != nullptr) {
    std::memcpy(h, first, 4);
  } else if (audio_file_read(f, h, 4) < 4) {
    return -1;
  }
  int searches = 0;
  while (parse_mpeg_frame(f, be32u(h), position) != 1) {
    f.encoding_text[0] = '\0';
    long long found = -1;
    if (++searches <= sync_search_max && seek_audio_file(f, position + 1) == 1) found = find_mpeg_sync(f, h);
    if (found < 0) {
      if (f.report_errors) error("bad mpeg header data in", f.path);
      f.report_errors = 0;
      return -1;
    }
    position = position + 1 + found - 4;
    if (seek_audio_file(f, position + 4) != 1) return -1;
  }
  f.decoder_mono = f.channels == 1;
  return start_decoder_command(f, "", decoder_mpg123) == 1 ? 1 : -1;
}

int read_mpeg_container(audio_file& f) {
  if (!f.is_pipe && f.stream == nullptr && seek_audio_file(f, f.data_offset) != 1) return -1;
  if (f.is_pipe || f.stream != nullptr) return read_mpeg_header(f, nullptr, 0);
  return read_mpeg_header(f, nullptr, f.data_offset);
}

long long read_synchsafe(audio_file& f) {
  unsigned char b[4];
  if (audio_file_read(f, b, 4) < 4) return -1;
  long long n = 0;
  for (unsigned char c : b) {
    if (c & 0x80) return -1;
    n = n << 7 | c;
  }
  return n;
}

int find_data_after_id3(audio_file& f, unsigned char (&bytes)[4]) {
  // The scan starts where the tag's frames end.
  const long long start = f.data_offset;
  const long long n = read_window(f);
  for (long long i = 0; i + 4 <= n; ++i) {
    const unsigned char* p = scratch + i;
    const bool mpeg = p[0] == 0xff && p[1] >= 0xe0;
    const bool ogg = std::memcmp(p, "OggS", 4) == 0;
    if (mpeg || ogg) {
      std::memcpy(bytes, p, 4);
      f.data_offset = start + i;
      if (spectro_debug()) {
        if (mpeg)
          std::fprintf(stderr, "mpeg sync 0x%02x%02x%02x%02x found at offset 0x%llx\n", p[0], p[1], p[2], p[3],
                       f.data_offset);
        else
          std::fprintf(stderr, "OggS sync found at offset 0x%llx\n", f.data_offset);
      }
      seek_audio_file(f, f.data_offset + 4);
      return -1;
    }
    if (std::memcmp(p, "fLaC", 4) == 0) {
      std::memcpy(bytes, p, 4);
      if (spectro_debug()) std::fprintf(stderr, "fLaC sync found at offset 0x%llx\n", start + i);
      return start_flac_decoder(f);
    }
  }
  append(f.encoding_text, "unknown");
  if (f.report_errors) error("can't find data sync after ID3 in", f.path);
  f.report_errors = 0;
  return -1;
}

int read_id3v2(audio_file& f, unsigned char (&bytes)[4]) {
  const int major = bytes[3];
  unsigned char rf[2];
  if (audio_file_read(f, rf, 2) < 2) return -1;
  const int flags = rf[1];
  const long long tag_length = read_synchsafe(f);
  if (tag_length < 0) return -1;
  char version[24];
  std::snprintf(version, sizeof version, "ID3v2.%d.%d ", major, rf[0]);
  append(f.container_text, version);
  if (flags & 0x80) comment_add_line("unsynchronisation scheme not supported");
  long long left = tag_length;
  if (flags & 0x40) {
    unsigned char e[4];
    if (audio_file_read(f, e, 4) < 4) return -1;
    long long skip = static_cast<long long>(be32u(e));
    if (skip > left) skip = left;
    skip_forward(f, skip);
    left -= skip;
  }
  if (spectro_debug()) std::fprintf(stderr, "%s flags=0x%x tag_size=%lld\n", version, flags, tag_length);
  while (left > 10) {
    unsigned char frame[10];
    if (audio_file_read(f, frame, 10) < 10) return -1;
    left -= 10;
    long long length = static_cast<long long>(be32u(frame + 4));
    if ((length & 0x80000000LL) || length > left) length = left;
    if (frame[0] == 'T' && (frame[9] & 0xc0) == 0)
      read_comment_bytes(f, length);
    else
      skip_forward(f, length);
    left -= length;
  }
  f.data_offset = 10 + tag_length - left;
  return find_data_after_id3(f, bytes);
}
