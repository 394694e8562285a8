/*
 * Brings input samples into each channel's 16-bit FIFO. read_input_stream reads interleaved frames
 * from standard input, decode_stream_channel turns one channel of them into 16-bit samples, and
 * push_channel_samples stores them as they are or, when decimating, through a float FIFO that
 * decimate_channel drains in whole blocks through the channel's cascade, optionally down-mixed,
 * into the 16-bit FIFO. The decimators and down mixers are set up on first use by
 * reset_channel_decimators and share scratch buffers. At the end of the stream
 * flush_channel_decimators pads with zeros so the filters give up what they hold. reader_counters
 * keeps the dropped samples and frames read.
 */
#include "engine/input_readers.h"
#include "engine/channel_decimators.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "core/applied_options.h"
#include "core/options.h"
#include "core/shortcuts.h"
#include "core/stream_counters.h"
#include "dsp/fifo.h"
#include "engine/live_loop.h"
#include "engine/stream_settings.h"
#include "dsp/noise.h"
#include "core/input_channels.h"

input_reader_counters reader_counters;
static_assert(input_channel_max == 17);

namespace {

bool decimators_ready = false;
// One table shared by every channel's down mixer, built once through channel 0's mixer.
float downmix_table[downmix_table_steps / 4 + 1];

// Scratch of the decimation path: what is taken from a float FIFO, the
// quadrature half, the filter work area and the decimated output.
float taken_a[channel_float_fifo_capacity];
float taken_b[channel_float_fifo_capacity];
float work[2 * decimator_block_floats];
float decimated[channel_float_fifo_capacity];

// Standard input: the stream buffer when nobody gave one, and the decoded
// samples of one channel.
unsigned char own_stream_buffer[stdin_stream_buffer_bytes];
int16_t decoded[stdin_stream_buffer_bytes];

// Lazy set-up, so the first push or decimation needs no earlier call.
void ensure_decimators() {
  if (decimators_ready) return;
  reset_channel_decimators();
}

// The four bytes are assembled into a 32-bit word in the requested byte order and then copied bit
// for bit into a float.
float load_float(const unsigned char* p, bool big) {
  uint32_t w = big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                   : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Appends decimated floats to a channel's 16-bit FIFO; what does not fit is
// counted as dropped.
int append_decimated(const float* values, int n, int channel) {
  // Returns 1 when any sample was refused; decimate_block folds this into last_refusal.
  if (n <= 0) return 0;
  short_fifo& fifo = input_channels[channel].short_fifo_in;
  const int added = input_config.decimate_gain_on
                        ? add_fifo_short_g_partial(values, n, input_config.decimate_gain, fifo)
                        : add_fifo_short_partial(values, n, fifo);
  if (added < n) {
    reader_counters.dropped_samples += n - added;
    return 1;
  }
  return 0;
}

// Cleared by push_channel_samples before each decimation and set by decimate_block when its output
// did not fit, so a push learns whether its own samples were dropped.
int last_refusal = 0;

// Channels whose decimator took samples since it was last flushed.
bool decimator_fed[input_channel_max] = {};

bool valid_channel(int c) { return c >= 0 && c < input_channel_max; }

// The end of standard input: the whole frames short of a read block are
// decoded and pushed, a trailing partial frame is dropped, the decimators
// give up what they hold, and the loop runs what is left.
void end_of_stream(const unsigned char* buffer, int channels, int frame_bytes) {
  // Only whole frames are decoded: 10 leftover bytes of 4-byte frames give 2 frames and the last 2
  // bytes are dropped. An encoding with no sample size decodes nothing.
  const int leftover = std::clamp(stdin_stream.leftover, 0, stdin_stream_buffer_bytes);
  stdin_stream.leftover = 0;
  const int frames = stream_bytes_per_sample(stdin_stream.encoding) > 0 && frame_bytes > 0 ? leftover / frame_bytes : 0;
  for (int q = 0; q < channels && frames > 0; ++q) {
    decode_stream_channel(buffer, frames, channels, q, stdin_stream.encoding, decoded);
    push_channel_samples(decoded, frames, q);
  }
  reader_counters.stream_frames += frames;
  // The output samples that padding produced go to finish_stream_input.
  finish_stream_input(flush_channel_decimators(channels));
}

}  // namespace

void reset_channel_decimators() {
  static bool tables = false;
  // The table is built once through mixer 0; every reset after that only sets each mixer up again
  // on the existing table.
  if (!tables) {
    downmix_init(channel_down_mixers[0], downmix_table, downmix_table_steps, 1, downmix_amplitude);
    tables = true;
  }
  for (int c = 0; c < input_channel_max; ++c) {
    select_decimation_stages(channel_decimators[c]);
    reset_decimation_stages(channel_decimators[c], decimation_level_count);
    downmix_init(channel_down_mixers[c], downmix_table, downmix_table_steps, 0, downmix_amplitude);
  }
  set_down_mixer_steps(input_config.downmix, input_config.decimate_by, options_applied.quadrature_on);
  decimators_ready = true;
  // Nothing has been fed since this reset, so a flush now does nothing.
  std::fill(std::begin(decimator_fed), std::end(decimator_fed), false);
}

void set_down_mixer_steps(int m, int decimate_by, int quadrature) {
  down_mixer& first = channel_down_mixers[0];
  // n == 0 means no table yet: reset_channel_decimators has not run.
  if (first.n == 0) return;  // no table yet: reset_channel_decimators comes first
  if (quadrature)
    downmix_set_frequency(first, m, downmix_table_steps, 1, 4);
  else
    downmix_set_frequency(first, 1, 4 * std::max(decimate_by, 1), m, downmix_table_steps);
  // Every other mixer copies mixer 0's steps and phases, so all channels turn at the same
  // frequency and phase.
  for (int c = 1; c < input_channel_max; ++c) {
    down_mixer& other = channel_down_mixers[c];
    other.step_a = first.step_a;
    other.phase_a = first.phase_a;
    other.phase_a2 = first.phase_a2;
    other.step_b = first.step_b;
    other.phase_b = first.phase_b;
    other.phase_b2 = first.phase_b2;
  }
}

int flush_channel_decimators(int channels) {
  channels = std::clamp(channels, 0, input_channel_max);
  // Without decimation or with no channel fed since the last flush there is nothing held; exchange
  // clears the fed flags as it reads them.
  if (input_config.decimate_by < 2) return 0;
  bool fed = false;
  for (int q = 0; q < channels; ++q) fed |= std::exchange(decimator_fed[q], false);
  if (!fed) return 0;
  ensure_decimators();
  const int d = std::clamp(input_config.decimate_log2, 0, decimation_log2_max);
  const bool mix = input_config.down_mixer_on != 0;
  const long long unit = 1LL << d;
  // Down-mixed blocks are four times the decimation factor, as in decimate_channel, so totals are
  // rounded to that.
  const long long granule = 1LL << (mix ? d + 2 : d);
  auto round_up = [&](long long v) { return (v + granule - 1) / granule * granule; };
  long long held = 0;
  long long room = 1LL << 40;
  for (int q = 0; q < channels; ++q) {
    held = std::max<long long>(held, input_channels[q].float_fifo_in.fill);
    room = std::min<long long>(room, fifo_room(input_channels[q].short_fifo_in));
  }
  // Each channel's remainder is completed to whole blocks and followed by
  // the filters' lag in zeros, as far as the 16-bit FIFOs have room for
  // what comes out; the output of the lag stands for no input.
  const long long real = (held + unit - 1) / unit;
  long long total = round_up(held + decimation_delay(channel_decimators[0], d, input_config.antialias_filter != 0, mix));
  // With d 3 and no mixing, unit and granule are 8; 13 held samples give real 2. A delay of 20
  // would give 33, rounded to 40; with room for 100 outputs (800 inputs) total stays 40, and 40/8
  // - 2 = 3 outputs come from padding. total is never less than the held samples rounded up.
  total = std::max(round_up(held), std::min(total, room * unit / granule * granule));
  static const int16_t zeros[4096] = {};
  long long missing[input_channel_max] = {};
  for (int q = 0; q < channels; ++q) missing[q] = std::max<long long>(0, total - input_channels[q].float_fifo_in.fill);
  // In rounds, so that channels decimated as a pair drain together.
  for (bool more = true; more;) {
    more = false;
    for (int q = 0; q < channels; ++q) {
      if (missing[q] <= 0) continue;
      input_channel& ch = input_channels[q];
      const int k = static_cast<int>(std::min<long long>(missing[q], 4096));
      const int added = add_fifo_float_from_short_partial(zeros, k, ch.float_fifo_in);
      missing[q] = added > 0 ? missing[q] - added : 0;
      more |= missing[q] > 0;
      decimate_channel(q, ch.source);
    }
  }
  return static_cast<int>(std::max(0LL, total / unit - real));
}

// Bytes per sample of each encoding code handled below; 0 for any other code, which makes the
// decoders skip.
int stream_bytes_per_sample(int encoding) {
  switch (encoding) {
    case 4: case 5: case 8: case 9: return 1;
    case 10: case 15: return 2;
    case 13: case 18: return 4;
    default: return 0;
  }
}

int decode_stream_channel(const unsigned char* bytes, int frames, int channels, int q, int encoding,
                          int16_t* out) {
  const int b = stream_bytes_per_sample(encoding);
  if (b == 0 || channels <= 0 || q < 0 || q >= channels || frames <= 0) return 0;
  // p starts at channel q's sample in the first frame and moves a whole frame each step: 2
  // channels of 2 bytes with q 1 start at byte 2 and step 4.
  const std::size_t step = static_cast<std::size_t>(channels) * b;
  const unsigned char* p = bytes + static_cast<std::size_t>(q) * b;
  switch (encoding) {
    case 4:
    case 5:
      // Codes 4 and 5 look each byte up in companding_table; 8 scales a signed byte by 256; 9
      // removes an offset of 128 first; 10 reads 16 bits low byte first and 15 high byte first.
      for (int i = 0; i < frames; ++i, p += step) out[i] = companding_table[*p];
      break;
    case 8:
      for (int i = 0; i < frames; ++i, p += step) out[i] = static_cast<int16_t>(static_cast<int8_t>(*p) * 256);
      break;
    case 9:
      for (int i = 0; i < frames; ++i, p += step) out[i] = static_cast<int16_t>((*p - 128) * 256);
      break;
    case 10:
      for (int i = 0; i < frames; ++i, p += step) out[i] = static_cast<int16_t>(p[0] | p[1] << 8);
      break;
    case 15:
      for (int i = 0; i < frames; ++i, p += step) out[i] = static_cast<int16_t>(p[0] << 8 | p[1]);
      break;
    case 13:
    // 32-bit floats, big-endian for code 18, scaled unless scale_factor is unity and dithered to
    // 16 bits.
    case 18: {
      const bool big = encoding == 18;
      const bool unity = scale_factor.unity != 0;
      const float factor = scale_factor.factor;
      for (int i = 0; i < frames; ++i, p += step) {
        float v = load_float(p, big);
        if (!unity) v *= factor;
        out[i] = dither_to_16(v);
      }
      break;
    }
  }
  return frames;
}

int push_channel_samples(const int16_t* samples, int n, int channel) {
  if (!valid_channel(channel) || n <= 0) return 0;
  input_channel& ch = input_channels[channel];
  int refused = 0;
  // Without decimation samples go straight to the 16-bit FIFO, and any that do not fit are counted
  // as dropped.
  if (input_config.decimate_by < 2) {
    const int added = add_fifo_short_raw_partial(samples, n, ch.short_fifo_in);
    if (added < n) {
      reader_counters.dropped_samples += n - added;
      refused = 1;
    }
    return refused;
  }
  ensure_decimators();
  // Marks the channel for flush_channel_decimators at the end of the stream.
  decimator_fed[channel] = true;
  // The float FIFO is drained through the decimator as it fills, so a push
  // longer than its room goes in pieces.
  int done = 0;
  while (done < n) {
    const int added = add_fifo_float_from_short_partial(samples + done, n - done, ch.float_fifo_in);
    done += added;
    last_refusal = 0;
    decimate_channel(channel, ch.source);
    refused |= last_refusal;
    // Nothing fitted even after the FIFO was drained, so the rest of the push is counted as
    // dropped.
    if (added == 0) {
      reader_counters.dropped_samples += n - done;
      return 1;
    }
  }
  return refused;
}

void decimate_channel(int a, int b) {
  if (!valid_channel(a)) return;
  const int d = std::clamp(input_config.decimate_log2, 0, decimation_log2_max);
  const bool mix = input_config.down_mixer_on != 0;
  float_fifo& fa = input_channels[a].float_fifo_in;
  if (!valid_channel(b)) {
    // Mixing alone works on blocks four times the decimation factor, d 3 giving 32 samples; only
    // whole blocks are taken and the remainder waits in the FIFO.
    const int block = 1 << (mix ? d + 2 : d);
    const int n = fa.fill - fa.fill % block;
    if (n <= 0) return;
    float* in = take_fifo_float(fa, n, taken_a);
    if (mix)
      decimate_block_downmixed(in, n, a, d);
    else
      decimate_block(in, n, a, d);
    return;
  }
  const int bp = input_channels[b].source;
  if (!valid_channel(bp)) {
    const int block = 1 << d;
    const int n = fa.fill - fa.fill % block;
    if (n <= 0) return;
    const float* in = take_fifo_float(fa, n, taken_a);
    // take_fifo_float may return a pointer other than the scratch buffer, so the samples are
    // copied into taken_a before being changed in place.
    if (in != taken_a) std::memcpy(taken_a, in, sizeof(float) * static_cast<std::size_t>(n));
    downmix_to_iq(channel_down_mixers[a], taken_a, n, taken_a, taken_b);
    decimate_block(taken_a, n, a, d);
    decimate_block(taken_b, n, b, d);
    return;
  }
  if (mix) {
    // A channel paired with itself is not decimated.
    if (a == b) return;
    float_fifo& fb = input_channels[b].float_fifo_in;
    const int block = 1 << d;
    // Both channels take the same whole-block length, the smaller fill, so the pair stays aligned.
    const int least = std::min(fa.fill, fb.fill);
    const int n = least - least % block;
    if (n <= 0) return;
    const float* ia = take_fifo_float(fa, n, taken_a);
    if (ia != taken_a) std::memcpy(taken_a, ia, sizeof(float) * static_cast<std::size_t>(n));
    const float* ib = take_fifo_float(fb, n, taken_b);
    if (ib != taken_b) std::memcpy(taken_b, ib, sizeof(float) * static_cast<std::size_t>(n));
    // b is the pair's x channel: the pair x + jy turns by the oscillator,
    // which moves the band the display shows (that of y + jx) down to the
    // down mixer's frequency, as the frequency axis is labelled.
    downmix_rotate(channel_down_mixers[a], taken_b, taken_a, n);
    decimate_block(taken_b, n, b, d);
    decimate_block(taken_a, n, a, d);
    return;
  }
  const int block = 1 << d;
  const int n = fa.fill - fa.fill % block;
  if (n <= 0) return;
  float* in = take_fifo_float(fa, n, taken_a);
  decimate_block(in, n, a, d);
}

void decimate_block(float* block, int length, int channel, int d) {
  if (!valid_channel(channel) || length <= 0) return;
  ensure_decimators();
  const int taken = decimate_cascade(channel_decimators[channel], d, input_config.antialias_filter != 0, block,
                                     length, decimated, std::span<float>(work, decimator_block_floats));
  if (taken <= 0) return;
  // The cascade reports the inputs it took; outputs are that count shifted right by d, 64 inputs
  // at d 3 giving 8.
  last_refusal |= append_decimated(decimated, taken >> d, channel);
}

void decimate_block_downmixed(float* block, int length, int channel, int d) {
  if (!valid_channel(channel) || length <= 0) return;
  ensure_decimators();
  const int taken = decimate_cascade_downmixed(channel_decimators[channel], channel_down_mixers[channel], d,
                                               input_config.antialias_filter != 0, block, length, decimated,
                                               std::span<float>(work, 2 * decimator_block_floats));
  if (taken <= 0) return;
  last_refusal |= append_decimated(decimated, taken >> d, channel);
}

void read_input_stream() {
  unsigned char* buffer = stdin_stream.buffer ? stdin_stream.buffer : own_stream_buffer;
  const int channels = std::clamp(stdin_stream.channels, 1, input_channel_max);
  const int bytes_per_sample = stream_bytes_per_sample(stdin_stream.encoding);
  const int decimate = std::max(1, input_config.decimate_by);
  int block = stdin_stream.read_block;
  if (block <= 0) block = channels * decimate * std::max(1, bytes_per_sample);
  int leftover = std::clamp(stdin_stream.leftover, 0, stdin_stream_buffer_bytes);
  // Read no more than every channel's FIFOs can take now: the rest waits in
  // the pipe instead of being dropped.
  long room_frames = stdin_stream_buffer_bytes;
  for (int q = 0; q < channels; ++q) {
    const input_channel& ch = input_channels[q];
    long room = static_cast<long>(fifo_room(ch.short_fifo_in)) * decimate;
    if (decimate > 1) room = std::min<long>(room, fifo_room(ch.float_fifo_in));
    room_frames = std::min(room_frames, room);
  }
  const long frame_bytes = static_cast<long>(channels) * std::max(1, bytes_per_sample);
  // At most the buffer space after the leftover bytes, and no more than the frames every channel
  // can take.
  long want = std::min<long>(stdin_stream_buffer_bytes - leftover, room_frames * frame_bytes - leftover);
  long got = 0;
  bool ended = false;
  if (want > 0) {
    got = ::read(stdin_stream.fd, buffer + leftover, static_cast<std::size_t>(want));
    ended = got == 0;
    // An interrupted read counts as nothing read; any other failure also takes the no-data path
    // below.
    if (got < 0 && errno == EINTR) got = 0;
  }
  if (settings_resources.debugfragments) std::fprintf(stderr, "%4ld %d\n", got, leftover);
  if (got <= 0) {
    // At the end of the stream the last partial slide is analysed and
    // passed on, and the lines not yet shown are drawn, before idling.
    if (ended) end_of_stream(buffer, channels, static_cast<int>(frame_bytes));
    // Events are handled when the pipe gave nothing, or when get_slip_data returns 0 after a read
    // that was skipped for lack of room.
    if (want > 0 || get_slip_data(-1, 1) == 0) process_pending_events(1);
    return;
  }
  const int total = leftover + static_cast<int>(got);
  // Only whole read blocks are decoded; the default block is channels * decimation * bytes, so 2
  // channels decimated by 4 at 2 bytes give 16 bytes, 4 frames to each channel.
  const int usable = bytes_per_sample > 0 ? total - total % block : 0;
  const int frames = bytes_per_sample > 0 ? usable / static_cast<int>(frame_bytes) : 0;
  for (int q = 0; q < channels && frames > 0; ++q) {
    decode_stream_channel(buffer, frames, channels, q, stdin_stream.encoding, decoded);
    push_channel_samples(decoded, frames, q);
  }
  reader_counters.stream_frames += frames;
  stats_add_input_fragment(0, frames, frames);
  get_slip_data(-1, 1);
  const int rest = bytes_per_sample > 0 ? total - usable : 0;
  // The bytes short of a block move to the buffer's start and count as leftover before the next
  // read.
  if (rest > 0 && usable > 0) std::memmove(buffer, buffer + usable, static_cast<std::size_t>(rest));
  stdin_stream.leftover = rest;
}
