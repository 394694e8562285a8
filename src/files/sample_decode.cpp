// Stored samples to the 16-bit rings: one decoder per storage form, each
// reading through one fixed buffer and writing straight into the rings, and
// the peak prepass that scales the formats wider than 16 bits.
#include <bit>
#include <cmath>
#include <cstdio>
#include <span>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/applied_options.h"
#include "core/sample_rings.h"
#include "core/shortcuts.h"
#include "dsp/noise.h"
#include "engine/stream_settings.h"
#include "files/byte_order.h"
#include "files/container_readers.h"
#include "files/file_comments.h"

namespace {

constexpr int decode_buffer_bytes = 131072;
alignas(8) unsigned char decode_buffer[decode_buffer_bytes];

// A decoder that brings nothing for this long has stalled: the window
// answers meanwhile, and a reading thread hands on the frames so far.
constexpr int stall_wait_ms = 100;

void (*decode_wait_hook)() = nullptr;

// Reads up to want bytes into buffer, never more than the buffer holds: the
// block sizes of the decoders are bounded here, where the buffer is filled.
// While a decoder stalls, the wait hook runs (on the main thread, which
// reads here); Quit gives the rest of the block up.
long long read_block(audio_file& f, std::span<unsigned char> buffer, long long want) {
  if (want > static_cast<long long>(buffer.size())) want = static_cast<long long>(buffer.size());
  if (want <= 0) return 0;
  if (decode_wait_hook == nullptr) return audio_file_read(f, buffer.data(), want);
  long long done = 0;
  for (;;) {
    bool stalled = false;
    const long long got = audio_file_read_or_stall(f, buffer.data() + done, want - done, stall_wait_ms, &stalled);
    if (got < 0) return done > 0 ? done : got;
    done += got;
    if (!stalled || quit_requested) return done;
    decode_wait_hook();
  }
}

// The largest multiple of unit bytes at most limit and within the buffer.
long long whole_units(long long unit, long long limit) {
  if (limit > decode_buffer_bytes) limit = decode_buffer_bytes;
  if (unit <= 0 || unit > limit) return 0;
  return limit - limit % unit;
}

line_request_fn line_request_hook = nullptr;
long long line_request_threshold = -1;
void (*frames_published_hook)(long long frame) = nullptr;

void check_line_requests(long long frame) {
  // The frames decoded on this thread are readable by every other reader.
  if (frames_published_hook != nullptr) frames_published_hook(frame);
  if (line_request_threshold != -1 && frame >= line_request_threshold) {
    line_request_threshold = line_request_hook != nullptr ? line_request_hook(frame) : -1;
  }
}

inline float as_float(uint32_t u) {
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}
inline double as_double(uint64_t u) {
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// ---- whole blocks of stored samples ----
// Stored sample k of a block goes to channel k modulo channels; channels at
// or past loaded are dropped, and every channel pointer advances by the
// samples it received (a trailing partial frame's included).

// One stored sample at a time, for any form.
template <typename Convert>
void convert_each(Convert convert, int width, const unsigned char* p, long long samples, int channels, int loaded,
                  int16_t** out) {
  if (channels == 1 && loaded == 1) {
    int16_t* o = out[0];
    for (long long k = 0; k < samples; ++k) o[k] = convert(p + k * width);
    out[0] += samples;
  } else if (channels == 2 && loaded == 2) {
    // The common stereo case without the per-sample channel walk.
    int16_t* left = out[0];
    int16_t* right = out[1];
    const long long frames = samples / 2;
    for (long long k = 0; k < frames; ++k) {
      left[k] = convert(p + 2 * k * width);
      right[k] = convert(p + (2 * k + 1) * width);
    }
    if (samples % 2 != 0) left[frames] = convert(p + 2 * frames * width);
    out[0] += frames + samples % 2;
    out[1] += frames;
  } else {
    int c = 0;
    for (long long k = 0; k < samples; ++k, p += width) {
      if (c < loaded) *out[c]++ = convert(p);
      if (++c == channels) c = 0;
    }
  }
}

#if defined(__SSE2__)
inline __m128i swap_bytes_16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
#endif

// 16-bit samples of either byte order: mono and stereo eight frames at a
// time (stereo split into its two channels by shifts within 32-bit lanes).
template <bool big_endian>
void convert_16(const unsigned char* p, long long samples, int channels, int loaded, int16_t** out) {
  auto one = [](const unsigned char* q) { return big_endian ? be16s(q) : le16s(q); };
  if (channels == 1 && loaded == 1) {
    int16_t* o = out[0];
    long long k = 0;
    if constexpr (!big_endian && std::endian::native == std::endian::little) {
      std::memcpy(o, p, static_cast<size_t>(samples) * 2);
      k = samples;
    }
#if defined(__SSE2__)
    for (; k + 8 <= samples; k += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
      if constexpr (big_endian) v = swap_bytes_16(v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), v);
    }
#endif
    for (; k < samples; ++k) o[k] = one(p + 2 * k);
    out[0] += samples;
    return;
  }
#if defined(__SSE2__)
  if (channels == 2 && loaded == 2) {
    int16_t* left = out[0];
    int16_t* right = out[1];
    const long long frames = samples / 2;
    long long k = 0;
    for (; k + 8 <= frames; k += 8) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k + 16));
      if constexpr (big_endian) {
        a = swap_bytes_16(a);
        b = swap_bytes_16(b);
      }
      // Each 32-bit lane holds one frame: left in its low half, right in
      // its high half; both sign-extended, then packed back (no value
      // saturates).
      const __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                        _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
      const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(left + k), l);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(right + k), r);
    }
    for (; k < frames; ++k) {
      left[k] = one(p + 4 * k);
      right[k] = one(p + 4 * k + 2);
    }
    if (samples % 2 != 0) left[frames] = one(p + 4 * frames);
    out[0] += frames + samples % 2;
    out[1] += frames;
    return;
  }
#endif
  convert_each(one, 2, p, samples, channels, loaded, out);
}

int16_t from_s8(const unsigned char* p) { return static_cast<int16_t>(static_cast<int8_t>(*p) * 256); }
int16_t from_u8(const unsigned char* p) { return static_cast<int16_t>((*p - 128) * 256); }
int16_t from_companded(const unsigned char* p) { return companding_table[*p]; }

// Whole-file decoding of the 8- and 16-bit forms on a thread of its own:
// it reads and converts ahead into the rings while the main thread hands
// the lines whose samples have arrived to the workers, so reading (or the
// external decoder filling its pipe) overlaps the line work, and the
// window goes on answering while a decoder holds its samples back. It
// reads exactly what the plain loop would (the same total, stopping at the
// first short read), so the descriptor ends where it would have. The wider
// forms dither from one shared sequence and stay on the main thread.
constexpr long long threaded_decode_least_bytes = 4LL << 20;
constexpr long long threaded_block_bytes = 1LL << 20;
// A short decoder output comes no faster than it decodes: blocks the size
// of the plain loop's keep the line work close behind it, as there.
constexpr long long threaded_short_pipe_block_bytes = 128LL << 10;

struct decode_progress {
  std::mutex lock;
  std::condition_variable moved;
  long long frame = 0;  // frames in the rings (under lock)
  bool done = false;
  std::atomic<bool> stop{false};  // the main thread gives the load up
};

// Reads one block of want bytes into buffer, which holds `held` bytes
// already; returns the bytes now held. A stall returns early with *stalled
// set; a short read otherwise is the end.
long long fill_block(audio_file& f, unsigned char* buffer, long long held, long long want, bool* stalled) {
  const long long got = audio_file_read_or_stall(f, buffer + held, want - held, stall_wait_ms, stalled);
  return got > 0 ? held + got : held;
}

// The main thread's side: hands the lines whose samples have arrived to
// the workers, and answers events while nothing comes.
long long follow_decode_progress(decode_progress& progress, long long seen) {
  for (;;) {
    long long now;
    bool done;
    bool moved;
    {
      std::unique_lock<std::mutex> hold(progress.lock);
      // A reader that waits on a stalled decoder must not freeze the window.
      moved = progress.moved.wait_for(hold, std::chrono::milliseconds(stall_wait_ms),
                                      [&] { return progress.done || progress.frame != seen; });
      now = progress.frame;
      done = progress.done;
    }
    if (!moved && decode_wait_hook != nullptr) {
      decode_wait_hook();
      // Rows asked for meanwhile (a scroll, a resize) whose samples are
      // already in are computed now, not when the decoder goes on.
      if (line_request_hook != nullptr) line_request_threshold = line_request_hook(now);
    }
    // Quit does not wait for a decoder that may never go on.
    if (quit_requested) progress.stop = true;
    if (now != seen) {
      seen = now;
      check_line_requests(seen);
    }
    if (done) return seen;
  }
}

// Block(p, samples, channels, loaded, out) converts one block.
template <typename Block>
long long decode_blocks_threaded(audio_file& f, int16_t** out, long long end, long long frame, int width,
                                 Block block) {
  const int channels = f.channels > 0 ? f.channels : 1;
  const int loaded = f.channels_loaded < channels ? f.channels_loaded : channels;
  const long long frame_bytes = static_cast<long long>(channels) * width;
  const bool short_pipe = f.is_pipe && (end - frame) * frame_bytes < threaded_decode_least_bytes;
  const long long block_limit = short_pipe ? threaded_short_pipe_block_bytes : threaded_block_bytes;
  const long long block_bytes = block_limit - block_limit % frame_bytes;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[static_cast<size_t>(block_bytes)]);
  if (!buffer || block_bytes <= 0) return -1;
  decode_progress progress;
  progress.frame = frame;
  std::vector<int16_t*> channel_out(out, out + loaded);
  const long long first = frame;
  auto publish = [&progress](long long reached) {
    // The converted block first, for readers that do not wait on the lock.
    if (frames_published_hook != nullptr) frames_published_hook(reached);
    {
      std::lock_guard<std::mutex> hold(progress.lock);
      progress.frame = reached;
    }
    progress.moved.notify_one();
  };
  auto work = [&, frame]() mutable {
    long long held = 0;  // bytes read into the buffer, not yet converted
    while (frame < end && !progress.stop) {
      long long want = (end - frame) * frame_bytes;
      if (want > block_bytes) want = block_bytes;
      bool stalled = false;
      held = fill_block(f, buffer.get(), held, want, &stalled);
      if (stalled) {
        // The whole frames so far go on; a partial one waits for the rest.
        const long long whole = held - held % frame_bytes;
        if (whole == 0) continue;
        block(buffer.get(), whole / width, channels, loaded, channel_out.data());
        std::memmove(buffer.get(), buffer.get() + whole, static_cast<size_t>(held - whole));
        held -= whole;
        frame += whole / frame_bytes;
        publish(frame);
        continue;
      }
      if (held > 0) block(buffer.get(), held / width, channels, loaded, channel_out.data());
      frame += held / frame_bytes;
      publish(frame);
      if (held < want) break;
      held = 0;
    }
    std::lock_guard<std::mutex> hold(progress.lock);
    progress.done = true;
    progress.moved.notify_one();
  };
  std::thread reader;
  try {
    reader = std::thread(work);
  } catch (...) {
    return -1;  // no thread to be had: the plain loop reads it all
  }
  const long long seen = follow_decode_progress(progress, first);
  reader.join();
  // The plain loop's pointers: every loaded channel advanced by the frames
  // read (a trailing partial frame's samples included, as there).
  for (int c = 0; c < loaded; ++c) out[c] = channel_out[static_cast<size_t>(c)];
  return seen;
}

// The shared loop of the binary decoders: reads whole frames into the fixed
// buffer (at most block_bytes) and converts each block with Block.
template <typename Block>
long long decode_blocks(audio_file& f, int16_t** out, long long end, long long frame, int width, long long block_bytes,
                        Block block) {
  const int channels = f.channels > 0 ? f.channels : 1;
  const int loaded = f.channels_loaded < channels ? f.channels_loaded : channels;
  const long long frame_bytes = static_cast<long long>(channels) * width;
  block_bytes = whole_units(frame_bytes, block_bytes);
  if (block_bytes == 0) return frame;
  // A decoder's pipe always: it may hold its samples back at any length.
  if (width <= 2 && !is_memory(f) && f.fd >= 0 &&
      (f.is_pipe || (end - frame) * frame_bytes >= threaded_decode_least_bytes)) {
    const long long reached = decode_blocks_threaded(f, out, end, frame, width, block);
    if (reached >= 0) return reached;
  }
  while (frame < end) {
    long long want = (end - frame) * frame_bytes;
    if (want > block_bytes) want = block_bytes;
    long long got = read_block(f, decode_buffer, want);
    if (got <= 0) break;
    block(decode_buffer, got / width, channels, loaded, out);
    frame += got / frame_bytes;
    check_line_requests(frame);
    if (got < want) break;
  }
  return frame;
}

// A per-sample conversion as a block conversion.
template <typename Convert>
auto each_sample(int width, Convert convert) {
  return [width, convert](const unsigned char* p, long long samples, int channels, int loaded, int16_t** out) {
    convert_each(convert, width, p, samples, channels, loaded, out);
  };
}

long long frames_block(int channels, int width, long long limit) {
  long long per = limit / (static_cast<long long>(channels) * width);
  if (per < 1) per = 1;
  return per * channels * width;
}

}  // namespace

void set_line_request_hook(line_request_fn hook, long long first_threshold) {
  line_request_hook = hook;
  line_request_threshold = hook != nullptr ? first_threshold : -1;
}

int16_t convert_to_16(double value, double scale) {
  const float v = static_cast<float>(value * scale);
  // A NaN takes no dither value.
  if (std::isnan(v)) return 0;
  return dither_to_16(v);
}

double scale_from_range(double minimum, double maximum) {
  double peak = -minimum > maximum ? -minimum : maximum;
  if (!(peak > 0)) return 32766.5;
  return 32766.5 / peak;
}

int convert_stored_block(int encoding, const unsigned char* p, long long samples, int channels, int loaded,
                         int16_t** out) {
  switch (encoding) {
    case encoding_le16:
    case encoding_be16:
    case encoding_s8:
    case encoding_u8:
    case encoding_alaw:
    case encoding_ulaw: break;
    default: return 0;
  }
  if (samples <= 0) return 1;
  if (channels < 1) channels = 1;
  if (loaded > channels) loaded = channels;
  switch (encoding) {
    case encoding_le16: convert_16<false>(p, samples, channels, loaded, out); return 1;
    case encoding_be16: convert_16<true>(p, samples, channels, loaded, out); return 1;
    case encoding_s8: convert_each([](const unsigned char* q) { return from_s8(q); }, 1, p, samples, channels, loaded, out); return 1;
    case encoding_u8: convert_each([](const unsigned char* q) { return from_u8(q); }, 1, p, samples, channels, loaded, out); return 1;
    case encoding_alaw:
    case encoding_ulaw: convert_each([](const unsigned char* q) { return from_companded(q); }, 1, p, samples, channels, loaded, out); return 1;
    default: return 0;
  }
}

long long decode_samples(audio_file& f, int16_t** out, long long end, long long start) {
  if (f.container_kind == container_walk::avi_chunks) return read_avi_chunks(f, out, end, start);
  if (f.container_kind == container_walk::quicktime_tables) return read_quicktime_chunks(f, out, end, start);
  return decode_encoded_samples(f, out, end, start);
}

void check_line_requests_hook(long long frame) { check_line_requests(frame); }

void set_decode_wait_hook(void (*hook)()) { decode_wait_hook = hook; }

void set_frames_published_hook(void (*hook)(long long frame)) { frames_published_hook = hook; }

void unpublish_frames_from(long long frame) {
  if (frames_published_hook != nullptr) hold_ring_samples(static_cast<int>(frame));
}

long long decode_encoded_samples(audio_file& f, int16_t** out, long long end, long long start) {
  const int ch = f.channels > 0 ? f.channels : 1;
  const double scale = f.scale;
  switch (f.encoding) {
    case encoding_ascii: {
      if (f.stream == nullptr) return start;
      static char line[65536];
      const int loaded = f.channels_loaded < ch ? f.channels_loaded : ch;
      long long frame = start;
      long long values = 0;
      const long long limit = (end - start) * ch;
      int c = 0;
      while (values < limit && std::fgets(line, sizeof line, f.stream) != nullptr) {
        const char* p = skip_blank_and_commas(line);
        while (p != nullptr && values < limit) {
          char* next = nullptr;
          double v = std::strtod(p, &next);
          if (next == p) break;
          if (c < loaded) *out[c]++ = convert_to_16(v, scale);
          ++values;
          if (++c == ch) {
            c = 0;
            ++frame;
          }
          p = skip_blank_and_commas(next);
        }
        check_line_requests(frame);
      }
      return frame;
    }
    case encoding_alaw:
    case encoding_ulaw:
    case encoding_s8:
    case encoding_u8:
    case encoding_le16:
    case encoding_be16: {
      const int width = f.encoding == encoding_le16 || f.encoding == encoding_be16 ? 2 : 1;
      return decode_blocks(f, out, end, start, width, frames_block(ch, width, 65536 * width),
                           [&f](const unsigned char* p, long long samples, int channels, int loaded, int16_t** o) {
                             convert_stored_block(f.encoding, p, samples, channels, loaded, o);
                           });
    }
    case encoding_le24:
      return decode_blocks(f, out, end, start, 3, frames_block(ch, 3, 65536),
                           each_sample(3, [scale](const unsigned char* p) { return convert_to_16(le24s(p), scale); }));
    case encoding_be24:
      return decode_blocks(f, out, end, start, 3, frames_block(ch, 3, 65536),
                           each_sample(3, [scale](const unsigned char* p) { return convert_to_16(be24s(p), scale); }));
    case encoding_le32:
      return decode_blocks(f, out, end, start, 4, frames_block(ch, 4, 65536), each_sample(4, [scale](const unsigned char* p) {
        return convert_to_16(le32s(p), scale);
      }));
    case encoding_be32:
      return decode_blocks(f, out, end, start, 4, frames_block(ch, 4, 65536), each_sample(4, [scale](const unsigned char* p) {
        return convert_to_16(be32s(p), scale);
      }));
    case encoding_le32f:
      return decode_blocks(f, out, end, start, 4, frames_block(ch, 4, 65536),
                           each_sample(4, [scale](const unsigned char* p) { return convert_to_16(as_float(le32u(p)), scale); }));
    case encoding_be32f:
      return decode_blocks(f, out, end, start, 4, frames_block(ch, 4, 65536),
                           each_sample(4, [scale](const unsigned char* p) { return convert_to_16(as_float(be32u(p)), scale); }));
    case encoding_le64f:
      return decode_blocks(f, out, end, start, 8, frames_block(ch, 8, 65536),
                           each_sample(8, [scale](const unsigned char* p) { return convert_to_16(as_double(le64u(p)), scale); }));
    case encoding_be64f:
      return decode_blocks(f, out, end, start, 8, frames_block(ch, 8, 65536),
                           each_sample(8, [scale](const unsigned char* p) { return convert_to_16(as_double(be64u(p)), scale); }));
    case encoding_1bit_msb:
    case encoding_1bit_lsb: {
      const bool msb = f.encoding == encoding_1bit_msb;
      const int loaded = f.channels_loaded < ch ? f.channels_loaded : ch;
      long long frame = start;
      int c = 0;
      while (frame < end) {
        long long wanted = (end - frame) * ch;
        long long want = (wanted + 7) / 8;
        if (want > 65536) want = 65536;
        long long got = read_block(f, decode_buffer, want);
        if (got <= 0) break;
        for (long long i = 0; i < got && frame < end; ++i) {
          const unsigned byte = decode_buffer[i];
          for (int b = 0; b < 8 && frame < end; ++b) {
            const int bit = msb ? (byte >> (7 - b)) & 1 : (byte >> b) & 1;
            if (c < loaded) *out[c]++ = bit ? 16384 : -16384;
            if (++c == ch) {
              c = 0;
              ++frame;
            }
          }
        }
        check_line_requests(frame);
        if (got < want) break;
      }
      return frame;
    }
    case encoding_quadrature: return decode_quadrature(f, out, end, start);
    case encoding_nucleotide_mono: return decode_nucleotides_mono(f, out, end, start);
    case encoding_nucleotide_rgb: return decode_nucleotides_rgb(f, out, end, start);
    default:
      return start;
  }
}

// ---- the peak prepass ----

namespace {

// Opens the second handle at the data position; reads the data in blocks of
// whole samples of sample_bytes that fit the buffer and passes each to scan.
template <typename Scan>
int scan_data(audio_file& f, long long position, int sample_bytes, Scan scan) {
  const long long block_bytes = whole_units(sample_bytes, decode_buffer_bytes);
  if (block_bytes == 0) return -1;
  audio_file second;
  if (open_second_handle(f, second) != 1) return -1;
  skip_forward(second, position);
  long long left = f.data_bytes;
  while (left > 0) {
    long long want = left < block_bytes ? left : block_bytes;
    long long got = read_block(second, decode_buffer, want);
    if (got <= 0) break;
    scan(decode_buffer, got);
    left -= got;
    if (got < want) break;
  }
  close_audio_file(second);
  return 1;
}

}  // namespace

int measure_24bit(audio_file& f, long long position, int little_endian) {
  long long lo = 0, hi = 0;
  int rc = scan_data(f, position, 3, [&](const unsigned char* p, long long n) {
    for (long long i = 0; i + 3 <= n; i += 3) {
      long long v = little_endian ? le24s(p + i) : be24s(p + i);
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  });
  if (rc != 1) return -1;
  comment_sample_range_int(lo, hi);
  f.scale = scale_from_range(static_cast<double>(lo), static_cast<double>(hi));
  return 1;
}

int measure_32bit(audio_file& f, long long position, int little_endian, int is_float) {
  double lo = 0, hi = 0;
  int rc = scan_data(f, position, 4, [&](const unsigned char* p, long long n) {
    for (long long i = 0; i + 4 <= n; i += 4) {
      uint32_t u = little_endian ? le32u(p + i) : be32u(p + i);
      double v;
      if (is_float) {
        float x = as_float(u);
        if (std::isnan(x)) continue;
        if (x < -2147483520.0f) x = -2147483520.0f;
        if (x > 2147483520.0f) x = 2147483520.0f;
        v = x;
      } else {
        v = static_cast<int32_t>(u);
      }
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  });
  if (rc != 1) return -1;
  if (is_float)
    comment_sample_range(lo, hi);
  else
    comment_sample_range_int(static_cast<long long>(lo), static_cast<long long>(hi));
  f.scale = scale_from_range(lo, hi);
  return 1;
}

int measure_64bit(audio_file& f, long long position, int little_endian) {
  double lo = 0, hi = 0;
  int rc = scan_data(f, position, 8, [&](const unsigned char* p, long long n) {
    for (long long i = 0; i + 8 <= n; i += 8) {
      double v = as_double(little_endian ? le64u(p + i) : be64u(p + i));
      if (std::isnan(v)) continue;
      if (v < -2147483647.0) v = -2147483647.0;
      if (v > 2147483647.0) v = 2147483647.0;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  });
  if (rc != 1) return -1;
  comment_sample_range(lo, hi);
  f.scale = scale_from_range(lo, hi);
  return 1;
}

int measure_ascii(audio_file& f, long long skip_characters) {
  if (reopen_audio_file(f, 1) != 1) return -1;
  for (long long i = 0; i < skip_characters; ++i)
    if (std::fgetc(f.stream) == EOF) break;
  static char line[65536];
  long long values = 0;
  double lo = 0, hi = 0;
  while (std::fgets(line, sizeof line, f.stream) != nullptr) {
    const char* p = skip_blank_and_commas(line);
    while (p != nullptr) {
      char* next = nullptr;
      double v = std::strtod(p, &next);
      if (next == p) break;
      ++values;
      if (!std::isnan(v)) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      p = skip_blank_and_commas(next);
    }
  }
  f.data_bytes = values;
  if (f.normalization == -1) {
    if (lo < -2147483647.0) lo = -2147483647.0;
    if (hi > 2147483647.0) hi = 2147483647.0;
    comment_sample_range(lo, hi);
    f.scale = scale_from_range(lo, hi);
  }
  if (reopen_audio_file(f, 1) != 1) return -1;
  for (long long i = 0; i < skip_characters; ++i)
    if (std::fgetc(f.stream) == EOF) break;
  return 1;
}

int measure_peak(audio_file& f) {
  if (f.normalization == -2) {
    // The "-scaleby" factor, not whatever factor the previous file left.
    const double option = scale_factor.option_value != 0.0f ? scale_factor.option_value : 1.0;
    f.scale = option;
    if (f.encoding == encoding_ascii) {
      int keep = f.normalization;
      int rc = measure_ascii(f, f.skip_bytes);
      f.normalization = keep;
      f.scale = option;
      return rc;
    }
    return 1;
  }
  if (f.normalization >= 0) {
    f.scale = 32767.0 / std::ldexp(1.0, f.normalization);
    return f.encoding == encoding_ascii ? measure_ascii(f, f.skip_bytes) : 1;
  }
  const long long at = f.skip_bytes;
  switch (f.encoding) {
    case encoding_ascii: return measure_ascii(f, f.skip_bytes);
    case encoding_le24: return measure_24bit(f, at, 1);
    case encoding_be24: return measure_24bit(f, at, 0);
    case encoding_le32: return measure_32bit(f, at, 1, 0);
    case encoding_be32: return measure_32bit(f, at, 0, 0);
    case encoding_le32f: return measure_32bit(f, at, 1, 1);
    case encoding_be32f: return measure_32bit(f, at, 0, 1);
    case encoding_le64f: return measure_64bit(f, at, 1);
    case encoding_be64f: return measure_64bit(f, at, 0);
    default: return 1;
  }
}
