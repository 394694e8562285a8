// AVI files: the first stream must be video (described in one comment
// line), the second is the audio stream that is loaded; the loader then
// walks the audio chunks of the "movi" list.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/error_dialog.h"
#include "core/rate_bounds.h"
#include "files/byte_order.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

long long even(long long n) { return n + (n & 1); }

// Reads a whole field of n bytes from a chunk of length bytes, skipping the
// rest; false when the chunk is shorter or the file ends.
bool read_field(audio_file& f, unsigned char* out, long long n, long long length) {
  if (length < n || audio_file_read(f, out, n) < n) return false;
  skip_forward(f, length - n);
  return true;
}

// A chunk's text as a comment line of its own (its first 49 characters,
// without the closing NULs).
void text_line(audio_file& f, long long length) {
  char text[file_comment_line_size];
  const long long take = length < file_comment_line_size - 1 ? length : file_comment_line_size - 1;
  long long got = audio_file_read(f, text, take);
  if (got < take) return;
  while (got > 0 && text[got - 1] == '\0') --got;
  for (long long i = 0; i < got; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c > 126) text[i] = '.';
  }
  text[got] = '\0';
  comment_add_line(text);
  skip_forward(f, length - take);
}

}  // namespace

long long read_list_header(audio_file& f, const char* type) {
  unsigned char h[12];
  if (audio_file_read(f, h, 12) < 12) return -1;
  if (std::memcmp(h, "LIST", 4) != 0 || std::memcmp(h + 8, type, 4) != 0) return -1;
  const long long n = even(le32(h + 4));
  return n >= 4 ? n : -1;
}

long long read_chunk_header(audio_file& f, const char* id) {
  unsigned char h[8];
  if (audio_file_read(f, h, 8) < 8) return -1;
  if (std::memcmp(h, id, 4) != 0) return -1;
  return even(le32(h + 4));
}

int read_avi_header(audio_file& f) {
  f.container_kind = container_walk::avi_chunks;
  f.encoding = -1;
  long long position = 12;
  const long long hdrl = read_list_header(f, "hdrl");
  if (hdrl < 0) return -1;
  long long hdrl_left = hdrl - 4;
  position += 12;

  unsigned char avih[28];
  long long n = read_chunk_header(f, "avih");
  if (n < 0 || !read_field(f, avih, 28, n)) return -1;
  hdrl_left -= 8 + n;
  position += 8 + n;
  const long long frame_us = le32s(avih);
  const long long streams = le32s(avih + 24);

  // The first stream: video.
  const long long strl = read_list_header(f, "strl");
  if (strl < 0) return -1;
  hdrl_left -= 8 + strl;
  position += 8 + strl;
  long long strl_left = strl - 4;
  unsigned char strh[36], strf[16];
  n = read_chunk_header(f, "strh");
  if (n < 0 || !read_field(f, strh, 8, n) || std::memcmp(strh, "vids", 4) != 0) return -1;
  strl_left -= 8 + n;
  n = read_chunk_header(f, "strf");
  if (n < 0 || !read_field(f, strf, 16, n)) return -1;
  strl_left -= 8 + n;
  skip_forward(f, strl_left);
  char handler[5];
  for (int i = 0; i < 4; ++i) handler[i] = strh[4 + i] >= 32 && strh[4 + i] < 127 ? static_cast<char>(strh[4 + i]) : '.';
  handler[4] = '\0';
  const long long width = le32s(strf + 4), height = le32s(strf + 8);
  const int bpp = le16s(strf + 14);

  // The second stream: audio.
  const long long strl2 = read_list_header(f, "strl");
  if (strl2 < 0) {
    if (f.report_errors) error("video only, there is no audio stream in", f.path);
    f.report_errors = 0;
    return -1;
  }
  hdrl_left -= 8 + strl2;
  position += 8 + strl2;
  strl_left = strl2 - 4;
  n = read_chunk_header(f, "strh");
  if (n < 0 || !read_field(f, strh, 36, n) || std::memcmp(strh, "auds", 4) != 0) return -1;
  strl_left -= 8 + n;
  n = read_chunk_header(f, "strf");
  if (n < 0 || !read_field(f, strf, 16, n)) return -1;
  strl_left -= 8 + n;
  skip_forward(f, strl_left);
  const long long stream_length = le32(strh + 32);
  const int tag = le16s(strf);
  const int channels = le16s(strf + 2);
  const long long rate = le32s(strf + 4);
  const int bits = le16s(strf + 14);

  char line[80];
  std::snprintf(line, sizeof line, "(%lld streams) %lldfps %s %lldx%lld %dbpp", streams,
                frame_us > 0 ? std::llrint(1000000.0 / static_cast<double>(frame_us)) : 0LL, handler, width, height,
                bpp);
  comment_add_line(line);

  // The rest of "hdrl": dates and the writing program.
  while (hdrl_left > 8) {
    unsigned char h[8];
    if (audio_file_read(f, h, 8) < 8) return -1;
    const long long length = even(le32(h + 4));
    hdrl_left -= 8 + length;
    position += 8 + length;
    if (std::memcmp(h, "IDIT", 4) == 0 || std::memcmp(h, "ISFT", 4) == 0)
      text_line(f, length);
    else
      skip_forward(f, length);
  }
  if (hdrl_left > 0) {
    skip_forward(f, hdrl_left);
    position += hdrl_left;
  }

  // To the list of the chunks.
  for (;;) {
    unsigned char h[12];
    if (audio_file_read(f, h, 8) < 8) return -1;
    const long long length = even(le32(h + 4));
    position += 8;
    if (std::memcmp(h, "LIST", 4) == 0 && length >= 4) {
      if (audio_file_read(f, h + 8, 4) < 4) return -1;
      position += 4;
      if (std::memcmp(h + 8, "movi", 4) == 0 || std::memcmp(h + 8, "rec ", 4) == 0) break;
      long long rest = length - 4;
      if (std::memcmp(h + 8, "INFO", 4) == 0 && rest >= 8) {
        unsigned char item[8];
        if (audio_file_read(f, item, 8) < 8) return -1;
        rest -= 8;
        if (std::memcmp(item, "ISFT", 4) == 0) {
          long long text = even(le32(item + 4));
          if (text > rest) text = rest;
          text_line(f, text);
          rest -= text;
        }
      }
      skip_forward(f, rest);
      position += length - 4;
    } else {
      skip_forward(f, length);
      position += length;
    }
    if (f.pipe_at_end) return -1;
  }

  // Channels or rate of 0 would divide the chunks into nothing.
  if (channels <= 0 || !sound_rate(static_cast<double>(rate))) return -1;
  f.channels = channels;
  f.rate = static_cast<double>(rate);
  f.bits = bits;
  int encoding = -1;
  if (tag == 6) encoding = encoding_alaw;
  else if (tag == 7) encoding = encoding_ulaw;
  else if ((tag == 0 || tag == 1) && bits == 8) encoding = encoding_u8;
  else if ((tag == 0 || tag == 1) && bits == 16) encoding = encoding_le16;
  if (encoding < 0) {
    std::snprintf(f.encoding_text, sizeof f.encoding_text, "type=%d bits=%d", tag, bits);
    return -1;
  }
  f.encoding = encoding;
  set_sample_encoding(f, encoding, 1);
  f.data_bytes = stream_length * channels * f.bytes_per_sample;
  // A stream length the file cannot hold sizes nothing beyond the file.
  if (f.file_size >= 0 && f.data_bytes > f.file_size - position) f.data_bytes = f.file_size - position;
  return 1;
}

namespace {

// The chunk walk reads the list in large blocks and takes the chunk headers
// and samples from them: an AVI interleaves small audio and video chunks,
// and a read or seek for each would cost more than the samples.
constexpr long long avi_window_bytes = 1LL << 20;

struct avi_window {
  audio_file& f;
  std::unique_ptr<unsigned char[]> data;
  long long start = 0, end = 0;  // the bytes not yet taken
  bool source_ended = false;
  long long available() const { return end - start; }
  // At least want bytes at data + start (want <= avi_window_bytes), unless
  // the source ends first; false when fewer than want are there.
  bool fill(long long want) {
    if (available() >= want) return true;
    if (source_ended) return false;
    if (start > 0) {
      std::memmove(data.get(), data.get() + start, static_cast<size_t>(available()));
      end -= start;
      start = 0;
    }
    const long long room = avi_window_bytes - end;
    const long long got = audio_file_read(f, data.get() + end, room);
    if (got > 0) end += got;
    if (got < room) source_ended = true;
    return available() >= want;
  }
  // Passes n bytes: those held first, the rest skipped in the source.
  void skip(long long n) {
    if (n <= available()) {
      start += n;
      return;
    }
    n -= available();
    start = end = 0;
    if (!source_ended) {
      skip_forward(f, n);
      if (f.pipe_at_end) source_ended = true;
    }
  }
};

// The walk over a window; -1 when no window could be had.
long long read_avi_chunks_buffered(audio_file& f, int16_t** out, long long end, long long frame) {
  const int channels = f.channels;
  const int loaded = f.channels_loaded < channels ? f.channels_loaded : channels;
  const long long frame_bytes = static_cast<long long>(channels) * f.bytes_per_sample;
  const int width = f.bytes_per_sample;
  int16_t* none[1] = {nullptr};
  const unsigned char nothing[1] = {0};
  if (convert_stored_block(f.encoding, nothing, 0, 1, 0, none) != 1) return -1;
  avi_window w{f, std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[avi_window_bytes])};
  if (!w.data) return -1;
  const long long whole_block = avi_window_bytes - avi_window_bytes % frame_bytes;
  if (whole_block <= 0) return -1;
  while (frame < end) {
    if (!w.fill(8)) break;
    const unsigned char* h = w.data.get() + w.start;
    const long long length = le32(h + 4);
    const bool audio = h[2] == 'w' && h[3] == 'b';
    w.start += 8;
    long long rest = length;
    if (audio) {
      // At most the room left: the rest of a long chunk is skipped.
      long long take = length / frame_bytes;
      if (take > end - frame) take = end - frame;
      long long left = take * frame_bytes;
      while (left > 0) {
        const long long want = left < whole_block ? left : whole_block;
        w.fill(want);
        const long long got = w.available() < want ? w.available() : want;
        if (got <= 0) break;
        // A source ending inside the chunk leaves a partial frame: its
        // samples are kept, not counted as a frame.
        convert_stored_block(f.encoding, w.data.get() + w.start, got / width, channels, loaded, out);
        w.start += got;
        frame += got / frame_bytes;
        rest -= got;
        left -= got;
        check_line_requests_hook(frame);
        if (got < want) break;
      }
      if (left > 0) break;
    }
    w.skip(rest + (length & 1));
    if (w.source_ended && w.available() == 0) break;
  }
  return frame;
}

}  // namespace

long long read_avi_chunks(audio_file& f, int16_t** out, long long end, long long frame) {
  const long long frame_bytes = static_cast<long long>(f.channels) * f.bytes_per_sample;
  if (frame_bytes <= 0) return frame;
  const long long buffered = read_avi_chunks_buffered(f, out, end, frame);
  if (buffered >= 0) return buffered;
  while (frame < end) {
    unsigned char h[8];
    if (audio_file_read(f, h, 8) < 8) break;
    const long long length = le32(h + 4);
    long long rest = length;
    if (h[2] == 'w' && h[3] == 'b') {
      // At most the room left: the rest of a long chunk is skipped.
      long long take = length / frame_bytes;
      if (take > end - frame) take = end - frame;
      if (take > 0) {
        const long long reached = decode_encoded_samples(f, out, frame + take, frame);
        rest -= (reached - frame) * frame_bytes;
        frame = reached;
        if (f.pipe_at_end) break;
      }
    }
    skip_forward(f, rest + (length & 1));
    if (f.pipe_at_end) break;
  }
  return frame;
}
