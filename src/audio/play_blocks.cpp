// The block path: reading the operated samples of an output's mappings out
// of the rings, direction, click damping, speed, effects, fade, gain and
// mixing, conversion to 16 bits and the writes.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/oss_io.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/controls.h"
#include "core/stream_counters.h"
#include "core/error_dialog.h"
#include "dsp/noise.h"
#include "dsp/resampler.h"
#include "engine/stdout_queue.h"
#include "engine/stream_settings.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/live_loop.h"
#include "engine/sample_fetch.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "audio/output_fades.h"
#include "analysis/measurements.h"

play_counters play_stats;

namespace {

struct block_read {
  int in_wanted = 0;
  int out_frames = 0;
  int end_index = 0;
  int count = 0;
  int total = 0;
  int at_edge = 0;
};

// Scratch of one rendering pass: resampler output and fade gains. Rendering
// runs on the main thread, or on the JACK thread holding the JACK mutex.
float resample_scratch[8192 + resample_carry_floats];
float gain_scratch[play_block_frames_max];

// The standard-output copy of one handler pass.
constexpr int stdout_copy_bytes = 262144;
unsigned char stdout_copy[stdout_copy_bytes];
int16_t block_samples[play_block_frames_max * play_source_max];

int wrap_index(int index) {
  if (index < 0 && sample_rings.ring_wrap_end > 0) index += sample_rings.ring_wrap_end;
  return index < 0 ? 0 : index;
}

// The read of `fetch` samples at position p: forward play takes them from
// ring index write_pos - p on, reverse play the ones before it; both stop
// at the range edge. Returns the position after them.
int plan_span(int p, int fetch, block_read& r) {
  const int wp = sample_rings.ring_write_pos;
  r.at_edge = 0;
  r.total = fetch;
  if (play_reverse) {
    const int left = play_engine.range_end - p;
    r.count = fetch;
    if (left <= fetch) {
      r.count = left > 0 ? left : 0;
      r.at_edge = 1;
    }
    r.end_index = wrap_index(wp - p);
    return p + fetch;
  }
  const int left = p - play_engine.range_start;
  r.count = fetch;
  if (left <= fetch) {
    r.count = left > 0 ? left : 0;
    r.at_edge = 1;
  }
  r.end_index = wrap_index(wp - p + r.count);
  return p - fetch;
}

// The read of the next block at position p: what the resampler still
// holds is not fetched again.
int plan_block_read(int p, int mapping, block_read& r) {
  int fetch = r.in_wanted;
  if (play_engine.resampling_on && mapping_play_states[mapping]) {
    const mapping_play_state& s = *mapping_play_states[mapping];
    fetch = r.in_wanted - s.pending;
    if (s.carry_count < play_engine.resample_slack) fetch += 1;
    if (fetch < 0) fetch = 0;
  }
  return plan_span(p, fetch, r);
}

void resample_into(mapping_play_state& s, float* buffer, const block_read& r) {
  float* out = resample_scratch;
  const int carried = std::min(s.carry_count, resample_carry_floats);
  std::memcpy(out, s.carry, static_cast<size_t>(carried) * sizeof(float));
  int made = carried;
  const int room = static_cast<int>(sizeof resample_scratch / sizeof(float)) - carried;
  int n = r.total;
  if (resampler_max_outputs(n) > room) n = 0;  // cannot happen within the buffer sizes
  if (n > 0)
    made += resample_polyphase(buffer, n, s.history, &s.history_index, &s.pending, &s.phase, out + carried);
  const int frames = r.out_frames;
  const int copied = std::min(made, frames);
  std::memcpy(buffer, out, static_cast<size_t>(copied) * sizeof(float));
  const float last = made > 0 ? out[copied - 1] : 0.0f;
  for (int i = copied; i < frames; ++i) buffer[i] = last;
  s.carry_count = std::min(made - copied, resample_carry_floats);
  if (s.carry_count > 0) std::memmove(s.carry, out + copied, static_cast<size_t>(s.carry_count) * sizeof(float));
}

// One read's samples of a mapping into buffer, click damped where play
// jumped to them (`restart`) and where they meet the range's edge; zeros
// after them up to the read's total. `before`: the samples of the block
// already in the buffer ahead of them.
void fetch_play_span(int mapping, float* buffer, const block_read& r, bool restart, int before = 0) {
  int got = 0;
  if (r.count > 0)
    got = fetch_mapping_staged(mapping, r.end_index, r.count, buffer, play_fetch_staging[0], play_fetch_staging[1]);
  for (int i = got; i < r.total; ++i) buffer[i] = 0.0f;
  if (play_reverse) std::reverse(buffer, buffer + got);
  if (!play_effects.click_damping || !mapping_play_states[mapping]) return;
  if (restart) declick_edge(buffer, got, 0, 1, before);
  if (r.at_edge) declick_edge(buffer, got, got, 0, before);
}

// The mapping's pending restart, taken.
bool take_restart(int mapping) {
  mapping_play_state* s = mapping_play_states[mapping];
  if (!s) return false;
  const bool restart = s->restart != 0;
  s->restart = 0;
  return restart;
}

bool valid_mapping(int mapping) { return mapping >= 0 && mapping < play_source_max; }

// One read of a mapping, resampled when play runs at another speed.
void read_play_source(int mapping, float* buffer, const block_read& r) {
  if (!valid_mapping(mapping)) return;
  fetch_play_span(mapping, buffer, r, take_restart(mapping));
  if (play_engine.resampling_on && mapping_play_states[mapping])
    resample_into(*mapping_play_states[mapping], buffer, r);
}

// With loop on, a block whose read met the range's edge is filled on from
// the range's other end at once (over and over for a range shorter than
// the block), so the passes follow each other with no silence between
// them. Returns the position after the block.
int loop_block_rest(play_output& o, const block_read& first, int next) {
  int filled = first.count;
  int left = first.total - first.count;
  int at_edge = first.at_edge;
  while (at_edge && left > 0) {
    block_read part;
    next = plan_span(play_reverse ? play_engine.range_start : play_engine.range_end, left, part);
    if (part.count <= 0) break;
    for (int k = 0; k < o.source_count; ++k)
      if (o.sources[k].buffer && valid_mapping(o.sources[k].mapping))
        fetch_play_span(o.sources[k].mapping, o.sources[k].buffer + filled, part, true, filled);
    filled += part.count;
    left -= part.count;
    at_edge = part.at_edge;
    play_engine.cursor_clamp = 0;
    play_engine.report.update = 1;
  }
  return next;
}

// Every source's samples of the block at position p; returns the position
// after it.
int read_block_sources(play_output& o, int p, int frames) {
  block_read r;
  r.in_wanted = play_engine.resampling_on ? play_engine.in_frames : frames;
  r.out_frames = frames;
  int next = plan_block_read(p, o.sources[0].mapping, r);
  for (int k = 0; k < o.source_count; ++k)
    if (o.sources[k].buffer && valid_mapping(o.sources[k].mapping))
      fetch_play_span(o.sources[k].mapping, o.sources[k].buffer, r, take_restart(o.sources[k].mapping));
  // The spectral effects give out a range's last samples a lag after they
  // were read: their loop waits for those (the range test).
  if (play_effects.loop && !play_engine.spectral_on) next = loop_block_rest(o, r, next);
  if (play_engine.resampling_on)
    for (int k = 0; k < o.source_count; ++k) {
      const int m = o.sources[k].mapping;
      if (o.sources[k].buffer && valid_mapping(m) && mapping_play_states[m])
        resample_into(*mapping_play_states[m], o.sources[k].buffer, r);
    }
  return next;
}

int sign_kept(float v, float x) { return x > 0.0f ? v > 0.0f : v < 0.0f; }
int opposite(float v, float x) { return x > 0.0f ? v < 0.0f : x < 0.0f ? v > 0.0f : 0; }

void count_gain(float* b, int n, int* clips) {
  const float g = play_effects.gain_factor;
  if (g != 1.0f)
    for (int i = 0; i < n; ++i) b[i] *= g;
  for (int i = 0; i < n; ++i)
    if (b[i] > 32767.0f || b[i] < -32768.0f) ++*clips;
}

void smooth_block_start(float* b, int frames, int16_t last) {
  if (frames < 3) return;
  const float l = last;
  int count = 1;
  if (l > b[0]) count = l > b[1] ? 2 : 1;
  else count = b[1] > l ? 2 : 1;
  const int target = static_cast<int>(b[count]);
  const int step = (target - static_cast<int>(l)) / (count + 1);
  for (int i = 0; i < count; ++i) b[i] = static_cast<float>(last + (i + 1) * step);
}

}  // namespace

void declick_edge(float* b, int length, int at, int start, int before) {
  if (length <= 0) return;
  // The edge sees the span and the block's samples played just before it;
  // past them lie samples not read yet, an older block or memory that is
  // not the buffer's: they read as silence, and only the span is written.
  before = std::max(before, 0);
  auto sample = [&](int i) { return i >= -before && i < length ? b[i] : 0.0f; };
  if (start) {
    if (at < 0 || at >= length) return;
    const float x = b[at];
    int j = at + 1;
    while (j < at + 8 && sign_kept(sample(j), x)) ++j;
    const float v = sample(j);
    const int stop = std::min(j, length);
    if (opposite(v, x)) {
      for (int i = at; i < stop; ++i) b[i] = 0.0f;
      return;
    }
    const int n = j - at;
    const float step = v / static_cast<float>(std::max(n, 2));
    for (int k = 1; k <= n; ++k)
      if (j - k < length) b[j - k] = v - static_cast<float>(k) * step;
    return;
  }
  at = std::min(at, length);
  if (at <= 37) return;
  for (int i = at - 37; i < at; ++i) b[i] = 0.0f;
  const float x = b[at - 38];
  const int stop = std::max(at - 46, 0);
  // At 38 x is the span's first sample: the ramp starts from the sample
  // played before it in the block, else from silence.
  int j = at - 39;
  while (j > stop && sign_kept(sample(j), x)) --j;
  const float v = sample(j);
  if (opposite(v, x)) {
    for (int i = std::max(j + 1, 0); i <= at - 38; ++i) b[i] = 0.0f;
    return;
  }
  const int n = at - 38 - j;
  const float step = v / static_cast<float>(std::max(n, 2));
  for (int k = 1; k <= n; ++k)
    if (j + k >= 0) b[j + k] = v - static_cast<float>(k) * step;
}

namespace {

// The play needle follower: the needle's target moves with the mouse; the
// read position chases it with a smoothed velocity, so dragging plays the
// signal at the dragging speed.
struct needle_follower_state {
  int count = 1;
  int mode = 1;  // 1 jumped, 2 starting, 3 stopped, 4 moving
  int last = 0, pos = 0, velocity = 0;
  float avg[27] = {};
  float avg_sum = 0.0f;
  int avg_index = 0;
};
needle_follower_state needle_follower;

struct needle_read {
  int mode = 1;
  int start = 0;
  int span = 0;
};
needle_read needle_request;

constexpr int needle_fetch_max = 32768;
float needle_scratch[needle_fetch_max + 1];

int round_half_even(double v) { return static_cast<int>(std::nearbyint(v)); }

void follow_needle(needle_read& r) {
  needle_follower_state& f = needle_follower;
  const int target = play_needle.target;
  const int delta = target - play_needle.start;
  if (delta == 0) {
    if (f.count > 35 || play_needle.jump) {
      play_needle.jump = 0;
      f.count = 36;
      f.pos = target;
      f.velocity = 0;
      f.mode = 1;
    } else {
      ++f.count;
      f.mode = f.count > 35 ? 3 : 4;
    }
  } else {
    play_needle.start = target;
    const float v = static_cast<float>(delta) / static_cast<float>(f.count);
    if (f.count > 35 || (delta > 0 && f.velocity < 0) || (delta < 0 && f.velocity > 0)) {
      for (float& a : f.avg) a = v;
      f.velocity = round_half_even(v);
      f.avg_sum = 27.0f * static_cast<float>(f.velocity);
      if (f.count > 35) {
        f.mode = 2;
        clear_matrix_history();
      } else {
        f.mode = 4;
      }
    } else {
      // The oldest entry gives way to the newest.
      f.avg_sum += v - f.avg[f.avg_index];
      f.avg[f.avg_index] = v;
      f.avg_index = (f.avg_index + 1) % 27;
      const int m = round_half_even(f.avg_sum) / 27;
      f.velocity = m + (target - (f.pos + m)) / 12;
      f.mode = 4;
    }
    f.count = 1;
  }
  f.last = f.pos;
  f.pos += f.velocity;
  const int per_row = geometry.slide_size > 0 ? geometry.slide_size : 1;
  if (f.count > 3 && std::abs(target - f.pos) > 5 * per_row) {
    f.velocity = 2 * f.velocity / 3;
    if (f.velocity >= -1 && f.velocity <= 1) {
      f.count = 36;
      f.mode = 3;
    }
  }
  r.mode = f.mode;
  r.span = f.last - f.pos;
  r.start = r.span > 0 ? f.pos : f.last;
}

}  // namespace

void stretch_block_linear(const float* v, int b, float* out, int n) {
  if (n <= 0) return;
  if (b <= 0) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  const double r = static_cast<double>(b) / n;
  if (b < n) {
    // v holds b + 1 samples: the last serves the final interpolation.
    for (int i = 0; i < n; ++i) {
      const double x = i * r;
      const int k = std::min(round_half_even(x), b - 1);
      out[i] = static_cast<float>(v[k] + (x - k) * (v[k + 1] - v[k]));
    }
    return;
  }
  int from = 0;
  for (int i = 0; i < n; ++i) {
    const int to = std::min(round_half_even((i + 1) * r), b);
    if (to <= from) {
      out[i] = 0.0f;
      continue;
    }
    double sum = 0.0;
    for (int k = from; k < to; ++k) sum += v[k];
    out[i] = static_cast<float>(sum / (to - from));
    from = to;
  }
}

int needle_follower_mode() { return needle_follower.mode; }

void reset_needle_follower() { needle_follower = needle_follower_state{}; }

namespace {

void read_needle_source(int mapping, float* buffer, const needle_read& r, int frames) {
  const int b = std::min(std::abs(r.span), needle_fetch_max);
  const int c = std::min(b + 1, needle_fetch_max);
  const bool reads = r.mode != 1 && b > 0 && !(playing && !play_effects.phono_needle);
  if (!reads || mapping < 0 || mapping >= play_source_max) {
    std::fill(buffer, buffer + frames, 0.0f);
    return;
  }
  int end = std::min(sample_rings.ring_fill - c - 1, sample_rings.ring_write_pos - r.start);
  if (r.span < 0 && b != c) --end;
  end = wrap_index(end);
  const int got = fetch_mapping_staged(mapping, end, c, needle_scratch, play_fetch_staging[0], play_fetch_staging[1]);
  for (int i = got; i < c; ++i) needle_scratch[i] = 0.0f;
  if (r.span < 0) std::reverse(needle_scratch, needle_scratch + c);
  stretch_block_linear(needle_scratch, std::min(b, c - 1), buffer, frames);
  if (r.mode == 2) declick_edge(buffer, frames, 0, 1);
  if (r.mode == 3) declick_edge(buffer, frames, frames, 0);
}

}  // namespace

int render_play_block(int output, int frames) {
  if (output < 0 || output >= play_output_max) return 0;
  play_output& o = play_outputs[output];
  int p = o.position;
  play_engine.report.clip_count = 0;
  const int channels = std::max(o.out_channels, o.source_count);
  const bool needle_down = play_needle.on != 0;
  if (play_engine.pause_outputs && !playing && !needle_down) {
    // The outputs that run in pause for the needle: silence while it is
    // lifted, so the device is kept fed rather than left to run dry.
    for (int k = 0; k < channels; ++k)
      if (o.sources[k].buffer) std::fill(o.sources[k].buffer, o.sources[k].buffer + frames, 0.0f);
    return 0;
  }
  // In pause the needle's outputs run on an empty range. The spectral
  // stage gives out the range's last samples its lag after they were read:
  // the range is over once they are out.
  const int tail = play_engine.spectral_on ? spectral_lag_input(frames) : 0;
  const bool over = !(needle_down && !playing) &&
                    (play_reverse ? p >= play_engine.range_end + tail : p <= play_engine.range_start - tail);
  if (over) {
    for (int k = 0; k < channels; ++k)
      if (o.sources[k].buffer) std::fill(o.sources[k].buffer, o.sources[k].buffer + frames, 0.0f);
    if (play_effects.loop || play_engine.flush_blocks_left <= 0) return 1;
    o.position = play_reverse ? p + frames : p - frames;
    --play_engine.flush_blocks_left;
    return 0;
  }
  int fade = fade_on;
  if (needle_down) {
    // The primary output follows the needle; the others reuse its read. The
    // fade counts as on.
    const int primary = play_engine.primary_output >= 0 ? play_engine.primary_output : 0;
    if (output == primary) follow_needle(needle_request);
    for (int k = 0; k < o.source_count; ++k)
      if (o.sources[k].buffer) read_needle_source(o.sources[k].mapping, o.sources[k].buffer, needle_request, frames);
  } else {
    if (fade_gains(output, &fade, gain_scratch, frames)) play_engine.report.refresh = 1;
    if (fade == fade_off) {
      for (int k = 0; k < channels; ++k)
        if (o.sources[k].buffer) std::fill(o.sources[k].buffer, o.sources[k].buffer + frames, 0.0f);
    } else if (o.source_count > 0) {
      p = read_block_sources(o, p, frames);
    }
  }
  int clips = 0;
  for (int k = 0; k < o.source_count; ++k) {
    float* b = o.sources[k].buffer;
    if (!b) continue;
    if (play_engine.spectral_on) spectral_effects(o.sources[k].mapping, b, frames);
    apply_fade_gains(b, fade, gain_scratch, frames);
    if (play_effects.mono_mix_down || play_effects.digital_gain) count_gain(b, frames, &clips);
    if (output_settings.output_noise_on) add_output_noise(b, frames);
    const int m = o.sources[k].mapping;
    if (m >= 0 && m < play_source_max) play_engine.report.mapping_clips[m] += clipped_floats(b, frames);
  }
  mix_play_channels(output, o.source_count, frames);
  for (int k = 0; k < o.out_channels; ++k) {
    float* b = o.sources[k].buffer;
    if (!b) continue;
    if (o.smooth_restart) smooth_block_start(b, frames, o.sources[k].last_sample);
    const float last = std::clamp(b[frames - 1], -32768.0f, 32767.0f);
    o.sources[k].last_sample = static_cast<int16_t>(last);
  }
  o.smooth_restart = 0;
  o.position = p;
  play_engine.report.clip_count = clips;
  ++play_stats.blocks;
  return 0;
}

int play_block_to_int16(int output, int frames, int16_t* dst) {
  if (output < 0 || output >= play_output_max) return 0;
  const play_output& o = play_outputs[output];
  const int channels = o.out_channels;
  if (channels <= 0) return 0;
  auto convert = [](float v) { return dither_to_16(v); };
  if (channels == 1) {
    const float* b = o.sources[0].buffer;
    if (!b) return 0;
    if (play_channel_mode == 1 && output_settings.output_mode >= 0) {
      for (int i = 0; i < frames; ++i) dst[2 * i] = dst[2 * i + 1] = convert(b[i]);
      return 2 * frames;
    }
    for (int i = 0; i < frames; ++i) dst[i] = convert(b[i]);
    return frames;
  }
  for (int i = 0; i < frames; ++i)
    for (int k = 0; k < channels; ++k) {
      const float* b = o.sources[k].buffer;
      dst[i * channels + k] = b ? convert(b[i]) : 0;
    }
  return frames * channels;
}

namespace {

// Puts what the block holds into standard output's queue; -1 with errno
// after a failed write (a block given up on Stop or quit is counted lost
// by the queue, not a failure).
long write_out(const void* data, size_t bytes) {
  if (stdout_queue_put_waiting(data, bytes) != stdout_put::failed) return static_cast<long>(bytes);
  errno = stdout_queue.error != 0 ? stdout_queue.error : EIO;
  return -1;
}

// True when the descriptor polls as failed (its reader gone, the device
// removed); errno then says so for the report.
bool output_failed(int fd) {
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) return false;
  errno = (p.revents & POLLNVAL) ? EBADF : EIO;
  return true;
}

void report_write_error(const char* what) {
  ++play_stats.write_errors;
  error(what, std::strerror(errno));
}

}  // namespace

int write_play_blocks(int output, int fd, int* end, int* free_found) {
  *end = 0;
  if (free_found) *free_found = 0;
  const int frames = std::min(play_engine.block_frames, play_block_frames_max);
  if (frames <= 0 || fd < 0) return -1;
  if (output < 0) {
    if (render_play_block(0, frames)) {
      *end = 1;
      return 0;
    }
    const int n = play_block_to_int16(0, frames, block_samples);
    if (n > 0 && write_out(block_samples, static_cast<size_t>(n) * 2) < 0) return -2;
    stdout_stream.frames_written += frames;
    return 1;
  }
  if (output >= play_device_count) return -1;
  int blocks = play_fragments_free(fd, output);
  if (free_found) *free_found = blocks > 0 ? blocks : 0;
  if (blocks <= 0) return output_failed(fd) ? -2 : -1;
  const int copy = stdout_stream.enabled && play_engine.primary_output == output && output_settings.output_mode >= 0;
  int copied = 0;
  int written = 0;
  const size_t bytes = static_cast<size_t>(play_engine.block_bytes);
  for (int b = 0; b < blocks; ++b) {
    if (render_play_block(output, frames)) {
      *end = 1;
      break;
    }
    int n = play_block_to_int16(output, frames, block_samples);
    if (n <= 0) {
      std::memset(block_samples, 0, bytes);
      n = static_cast<int>(bytes / 2);
    }
    if (write_full(fd, block_samples, bytes) < 0) return -2;
    ++written;
    if (copy && copied + bytes <= sizeof stdout_copy) {
      std::memcpy(stdout_copy + copied, block_samples, bytes);
      copied += static_cast<int>(bytes);
    }
    if (copy && copied + bytes > sizeof stdout_copy) break;  // the next pass goes on
  }
  if (written > 0) stats_add_output_fragment(output, written, blocks);
  if (written < blocks && !*end) note_unwritten_fragments(fd, blocks - written);
  if (copied > 0 && write_out(stdout_copy, static_cast<size_t>(copied)) >= 0)
    stdout_stream.frames_written += copied / 4;
  return written;
}

void loop_play_range() {
  play_engine.cursor_clamp = 0;
  play_engine.report.update = 1;
  rewind_play_position(1);
  // Every pass starts as the first: the effects filled ahead, no delay.
  prefill_play_effects();
}

void play_write_cb(void* client, int* fd, unsigned long*) {
  const int output = data_int(client);
  int end = 0;
  int free_found = 0;
  const int n = write_play_blocks(output, *fd, &end, &free_found);
  if (n == -2) {
    // The output went away (closed reader, device error): stop it and pause.
    const int saved = errno;
    stop_audio_io({});
    // Not restarted for the needle: the output that failed would fail again
    // at once, over and over.
    const int needle = output_settings.phono_needle_on;
    output_settings.phono_needle_on = 0;
    stop_play(play_engine.range_start);
    output_settings.phono_needle_on = needle;
    errno = saved;
    report_write_error(output < 0 ? "play: standard output write error" : "play: device write error");
    return;
  }
  // Nearly every fragment free: the device had run (almost) dry.
  if (output >= 0 && output < play_device_count) {
    const int threshold = play_devices[output].drop_threshold;
    if (threshold > 0 && free_found >= threshold) engine_hooks.note_potential_drop();
  }
  if (output >= 0 && output != play_engine.primary_output) return;
  if (end) {
    if (play_effects.loop) loop_play_range();
    else play_engine.report.end = 1;
  } else if (n > 0) {
    play_engine.report.update = 1;
  }
  handle_block_report();
}

void prefill_play_effects() {
  clear_matrix_history();
  if (play_engine.resampling_on) reset_all_play_resamplers(1);
  if (!play_engine.spectral_on || play_needle.on != 0) return;
  const int b = effect_frame_floats - play_engine.block_frames;
  if (b <= 0) return;
  for (int i = 0; i < play_output_count; ++i) {
    play_output& o = play_outputs[i];
    if (o.source_count <= 0) continue;
    // Start 512 samples (in play order) before the first played sample.
    const int lead = 512;
    int p = play_reverse ? o.position - lead : o.position + lead;
    block_read r;
    r.in_wanted = play_engine.resampling_on ? static_cast<int>(b * play_engine.speed_ratio) : b;
    r.out_frames = b;
    const int keep_start = play_engine.range_start, keep_end = play_engine.range_end;
    play_engine.range_start = std::min(keep_start, p - r.in_wanted);
    play_engine.range_end = std::max(keep_end, p + r.in_wanted);
    const int next = plan_block_read(p, o.sources[0].mapping, r);
    play_engine.range_start = keep_start;
    play_engine.range_end = keep_end;
    for (int k = 0; k < o.source_count; ++k) {
      const int m = o.sources[k].mapping;
      if (!o.sources[k].buffer || m < 0 || !mapping_play_states[m]) continue;
      read_play_source(m, o.sources[k].buffer, r);
      mapping_play_state& s = *mapping_play_states[m];
      std::memcpy(s.ring, o.sources[k].buffer, static_cast<size_t>(b) * sizeof(float));
      s.write_index = s.fill = b;
    }
    o.position = next;
  }
}

namespace {

// The end of the range reached by output 0 while rendering for JACK: loop,
// or report the end for the main thread.
void jack_range_end() {
  if (play_effects.loop) loop_play_range();
  else play_engine.report.end = 1;
}

void copy_to_ports(float** ports, int channels, int offset, int frames) {
  const play_output& o = play_outputs[0];
  for (int k = 0; k < channels; ++k)
    if (ports[k] && o.sources[k].buffer)
      std::memcpy(ports[k] + offset, o.sources[k].buffer, static_cast<size_t>(frames) * sizeof(float));
}

}  // namespace

namespace {

// Blocks rendered ahead for the JACK thread. The main thread renders and
// publishes them under the JACK lock; the process thread takes them
// without the lock, so a period that finds the lock busy still plays what
// was rendered for it. A flush (seek, stop, new range, new effects) moves
// the generation on: blocks of an older one are passed over.
constexpr unsigned jack_queue_slots = 8;
struct queued_block {
  float samples[play_source_max][play_block_frames_max];
  int channels = 0, frames = 0;
  int start_position = 0;  // output 0's position before the block was rendered
  unsigned generation = 0;
};
queued_block jack_queue[jack_queue_slots];
std::atomic<unsigned> queue_head{0};  // next slot the main thread fills
std::atomic<unsigned> queue_tail{0};  // next slot the process thread takes
std::atomic<unsigned> queue_generation{0};
std::atomic<unsigned> played_end{0};  // one past the last block copied to the ports
std::atomic<int> taking{0};           // the process thread is in a lock-free take
unsigned flushed_at = 0;               // queue_head at the last flush (main thread)

// Blocks of the current generation not yet taken.
int queued_fresh() {
  const unsigned h = queue_head.load(std::memory_order_relaxed);
  const unsigned t = queue_tail.load(std::memory_order_acquire);
  const unsigned from = static_cast<int>(t - flushed_at) > 0 ? t : flushed_at;
  return static_cast<int>(h - from);
}

// Output 0's just rendered block, which began at `start_position`, into
// the queue; 0 when it is full.
int publish_block(int frames, int start_position) {
  const unsigned h = queue_head.load(std::memory_order_relaxed);
  if (h - queue_tail.load(std::memory_order_acquire) >= jack_queue_slots) return 0;
  const play_output& o = play_outputs[0];
  queued_block& q = jack_queue[h % jack_queue_slots];
  q.channels = std::clamp(o.out_channels, 0, play_source_max);
  q.frames = std::clamp(frames, 0, play_block_frames_max);
  for (int k = 0; k < q.channels; ++k) {
    if (o.sources[k].buffer) std::memcpy(q.samples[k], o.sources[k].buffer, static_cast<size_t>(q.frames) * sizeof(float));
    else std::fill(q.samples[k], q.samples[k] + q.frames, 0.0f);
  }
  q.start_position = start_position;
  q.generation = queue_generation.load(std::memory_order_relaxed);
  queue_head.store(h + 1, std::memory_order_release);
  return 1;
}

// Blocks ready for the next periods: two periods' worth, within the queue.
int queue_target() {
  const int bf = std::max(play_engine.block_frames, 1);
  const int period = jack_output.block_frames > 0 ? jack_output.block_frames : bf;
  const int per_period = std::max((period + bf - 1) / bf, 1);
  return std::min(2 * per_period, static_cast<int>(jack_queue_slots) - 1);
}

}  // namespace

void flush_jack_blocks() {
  queue_generation.fetch_add(1, std::memory_order_release);
  flushed_at = queue_head.load(std::memory_order_relaxed);
}

int drop_jack_blocks(int* position) {
  const unsigned old_generation = queue_generation.fetch_add(1, std::memory_order_seq_cst);
  const unsigned head = queue_head.load(std::memory_order_relaxed);
  flushed_at = head;
  // A take that began before the flush may still copy blocks of the old
  // generation: once it is over, what it copied is counted as played.
  while (taking.load(std::memory_order_seq_cst)) std::this_thread::yield();
  unsigned from = played_end.load(std::memory_order_acquire);
  // Slots before head - slots have been filled again since.
  if (static_cast<int>(head - jack_queue_slots - from) > 0) from = head - jack_queue_slots;
  for (unsigned i = from; i != head; ++i) {
    const queued_block& q = jack_queue[i % jack_queue_slots];
    if (q.generation != old_generation) continue;
    *position = q.start_position;
    return 1;
  }
  return 0;
}

int jack_blocks_queued() { return queued_fresh(); }

int take_jack_blocks(float** ports, int port_count, int frames, int* channels) {
  taking.store(1, std::memory_order_seq_cst);
  const unsigned generation = queue_generation.load(std::memory_order_seq_cst);
  int offset = 0, filled = 0;
  while (offset < frames) {
    const unsigned t = queue_tail.load(std::memory_order_relaxed);
    if (t == queue_head.load(std::memory_order_acquire)) break;
    const queued_block& q = jack_queue[t % jack_queue_slots];
    if (q.generation == generation) {
      if (q.frames <= 0 || offset + q.frames > frames) break;  // left for the locked path
      const int c = std::min(q.channels, port_count);
      // A channel that appears later is silent before it.
      for (int k = filled; k < c; ++k)
        if (ports[k]) std::fill(ports[k], ports[k] + offset, 0.0f);
      filled = std::max(filled, c);
      for (int k = 0; k < filled; ++k) {
        if (!ports[k]) continue;
        if (k < c) std::memcpy(ports[k] + offset, q.samples[k], static_cast<size_t>(q.frames) * sizeof(float));
        else std::fill(ports[k] + offset, ports[k] + offset + q.frames, 0.0f);
      }
      offset += q.frames;
      played_end.store(t + 1, std::memory_order_release);
    }
    queue_tail.store(t + 1, std::memory_order_release);
  }
  taking.store(0, std::memory_order_seq_cst);
  // The port buffers hold whatever the server left there: frames the blocks
  // did not cover are silent, not an older period's samples.
  for (int k = 0; k < filled; ++k)
    if (ports[k]) std::fill(ports[k] + offset, ports[k] + frames, 0.0f);
  *channels = filled;
  return offset;
}

int play_next_block_float(int frames, float** ports, int port_count) {
  const play_output& o = play_outputs[0];
  const int bf = play_engine.block_frames;
  if (bf <= 0 || play_output_count < 1 || frames <= 0) return 0;
  if (!ports) {
    if (frames != bf || bf > play_block_frames_max) return 0;
    int made = 0;
    int ends = 0;
    while (queued_fresh() < queue_target()) {
      const int start = o.position;
      if (render_play_block(0, bf)) {
        jack_range_end();
        // A loop goes on from the range's first sample at once; a range
        // that ends again before a block is made has nothing to play.
        if (!play_effects.loop || ++ends > 1) break;
        continue;
      }
      ends = 0;
      if (!publish_block(bf, start)) break;
      ++made;
    }
    if (made) play_engine.report.update = 1;
    return made ? o.out_channels : 0;
  }
  if (frames % bf != 0) return 0;
  const int channels = std::min(o.out_channels, port_count);
  // What was rendered ahead, then (late, or a period of several blocks) the
  // rest rendered here.
  int taken_channels = 0;
  int offset = take_jack_blocks(ports, port_count, frames, &taken_channels);
  if (offset > 0)
    for (int k = taken_channels; k < channels; ++k)
      if (ports[k]) std::fill(ports[k], ports[k] + offset, 0.0f);
  if (offset < frames) jack_stats.late.fetch_add(1, std::memory_order_relaxed);
  int ends = 0;
  while (offset < frames) {
    if (render_play_block(0, bf)) {
      jack_range_end();
      // Looping: the period goes on with the range's first samples.
      if (play_effects.loop && ++ends <= 1) continue;
      for (int k = 0; k < channels; ++k)
        if (ports[k]) std::fill(ports[k] + offset, ports[k] + frames, 0.0f);
      break;
    }
    ends = 0;
    copy_to_ports(ports, channels, offset, bf);
    offset += bf;
  }
  play_engine.report.update = 1;
  return std::max(channels, taken_channels);
}

void jack_play_refill() {
  jack_lock();
  play_next_block_float(play_engine.block_frames, nullptr, 0);
  const block_report r = play_engine.report;
  play_engine.report = block_report{};
  jack_unlock();
  handle_block_report(r);
}
