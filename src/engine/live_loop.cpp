#include "engine/live_loop.h"

#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/buffers.h"
#include "core/clock.h"
#include "core/error_dialog.h"
#include "core/options.h"
#include "core/shortcuts.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_consumers.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "engine/selection_slots.h"
#include "engine/stdout_queue.h"
#include "engine/stream_settings.h"
#include "dsp/vector_ops.h"
#include "core/input_channels.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "dsp/fifo.h"

live_loop_counters live_counters;
void (*live_display_step)() = update_display_after_lines;

namespace {

bool debug_on() { return settings_resources.debug != 0; }

// What a pump inside the loop may change under it: when any of this differs
// after the pump, the loop stops and leaves the rest in the FIFOs.
struct loop_generation {
  int run_mode = 0;
  int ring_size = 0;
  int slide = 0;
  int transform_size = 0;
  int16_t* rings[input_channel_max] = {};
  int enabled[input_channel_max] = {};
  bool operator==(const loop_generation&) const = default;
};

loop_generation current_generation() {
  loop_generation g;
  g.run_mode = run_mode;
  g.ring_size = sample_rings.ring_size;
  g.slide = geometry.slide_size;
  g.transform_size = geometry.transform_size;
  for (int c = 0; c < input_channel_max; ++c) {
    g.rings[c] = input_channels[c].ring;
    g.enabled[c] = input_channels[c].enabled;
  }
  return g;
}

bool in_loop = false;

// Operated samples of one slide for the histogram and clip feed.
float operated[65536 + live_lookahead_samples];

int slide_step(bool& integrate) {
  const line_beam beam = line_consumers.beam();
  integrate = beam.width > 1;
  if (integrate && beam.slide > 0) return std::min(beam.slide, geometry.slide_size);
  return geometry.slide_size;
}

// The samples every enabled channel's FIFO holds, less the look-ahead.
int least_fifo_fill() {
  int least = -1;
  for (int c = 0; c < input_channel_max; ++c) {
    const input_channel& ch = input_channels[c];
    if (!ch.enabled) continue;
    if (ch.ring == nullptr) return 0;
    if (least < 0 || ch.short_fifo_in.fill < least) least = ch.short_fifo_in.fill;
  }
  if (least < 0) return 0;
  if (hilbert_lookahead) least -= live_lookahead_samples;
  return least;
}

int fifo_available_samples() {
  // The JACK process thread appends under this lock (it only tries it, so
  // this short hold never makes it wait).
  engine_hooks.lock_input_fifos();
  const int least = least_fifo_fill();
  engine_hooks.unlock_input_fifos();
  return least;
}

void feed_analysis(int s) {
  if (!line_consumers.wants_samples()) return;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
    const input_mapping& map = input_mappings[m];
    if (!map.enabled || map.x_channel < 0 || map.x_channel >= input_channel_max) continue;
    const input_channel& x = input_channels[map.x_channel];
    if (x.current_sample == nullptr) continue;
    operator_context& context = mapping_contexts[m];
    context.x = x.current_sample;
    if (map.takes_y && map.y_channel >= 0 && map.y_channel < input_channel_max &&
        input_channels[map.y_channel].current_sample != nullptr)
      context.y = input_channels[map.y_channel].current_sample;
    else
      context.y = x.current_sample;
    operator_function op = mapping_operators[m];
    if (op)
      op(context, s, operated);
    else
      vector_ops.vec_short_to_float(x.current_sample, operated, s);
    line_consumers.take_samples(operated, s, m);
  }
}

// Real frames still in the FIFOs after the end of a stream, -1 while the
// stream runs: slides past them were completed with zeros, which are
// analysed but never copied to standard output.
long long stream_real_frames = -1;

// Channels of one standard-output frame.
int copy_channel_count() {
  int count = 0;
  for (const input_channel& ch : input_channels)
    if (ch.enabled && ch.ring != nullptr) ++count;
  return count;
}

// The slides of a finished stream, after its padding: once every real
// sample went through (or when standard output's queue paused the intake,
// later, from resume_live_intake), the look-ahead zeros left are dropped.
int move_finishing_slides() {
  const int look = hilbert_lookahead ? live_lookahead_samples : 0;
  const int moved = get_slip_data(-1, 1);
  if (stdout_queue.intake_paused) return moved;
  if (stream_real_frames == 0)
    for (input_channel& ch : input_channels)
      if (ch.enabled && ch.ring != nullptr && ch.short_fifo_in.fill <= look)
        skip_fifo_short(ch.short_fifo_in, ch.short_fifo_in.fill);
  // What could not be completed (a full FIFO) is never copied twice.
  stream_real_frames = -1;
  return moved;
}

}  // namespace

long read_full(int fd, void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, p + done, n - done);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return done == 0 ? static_cast<long>(r) : static_cast<long>(done);
    }
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

long write_full(int fd, const void* buffer, std::size_t n) {
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::write(fd, p + done, n - done);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return done == 0 ? static_cast<long>(r) : static_cast<long>(done);
    }
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

long write_stdout_slide(int n) {
  int channels[input_channel_max];
  int count = 0;
  for (int c = 0; c < input_channel_max; ++c)
    if (input_channels[c].enabled && input_channels[c].current_sample != nullptr) channels[count++] = c;
  if (count == 0 || n <= 0) return -1;
  // A failed write is counted lost by the queue; a piece that found no
  // room, and the pieces after a failure, are counted here.
  auto put = [&](const void* data, std::size_t bytes) -> long {
    if (stdout_queue_put(data, bytes)) return static_cast<long>(bytes);
    if (!stdout_queue.failed) stdout_queue.bytes_lost += static_cast<long long>(bytes);
    return -1;
  };
  if (count == 1) {
    const std::size_t bytes = static_cast<std::size_t>(n) * 2;
    const long r = put(input_channels[channels[0]].current_sample, bytes);
    return r == static_cast<long>(bytes) ? r : -1;
  }
  // Interleave in pieces that fit the buffer, whatever the channel count.
  static int16_t frames[stdout_interleave_samples];
  const int per_piece = stdout_interleave_samples / count;
  long total = 0;
  for (int first = 0; first < n; first += per_piece) {
    const int k = std::min(per_piece, n - first);
    int16_t* out = frames;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < count; ++j) *out++ = input_channels[channels[j]].current_sample[first + i];
    const std::size_t bytes = static_cast<std::size_t>(k) * static_cast<std::size_t>(count) * 2;
    const long r = put(frames, bytes);
    if (r != static_cast<long>(bytes)) {
      stdout_queue.bytes_lost += static_cast<long long>(n - first - k) * count * 2;
      return -1;
    }
    total += r;
  }
  return total;
}

void wrap_rings(int position, int slide) {
  if (sample_rings.ring_size > 0) {
    if (debug_on()) {
      std::fprintf(stderr, "wrap wei=%d wi=%d ws=%d ss=%d\n", sample_rings.ring_wrap_end, position,
                   sample_rings.ring_size, slide);
      for (int c = 0; c < input_channel_max; ++c) {
        if (!input_channels[c].enabled) continue;
        const short_fifo& f = input_channels[c].short_fifo_in;
        std::fprintf(stderr, "%d(%04d..%04d)=%04d  ", c, f.read_index, f.write_index, f.fill);
      }
      std::fprintf(stderr, "\n");
    }
    engine_hooks.wait_and_flush_lines();
  }
  sample_rings.ring_wrap_end = position;
  ++record_epoch.ring_wraps;
  if (live_counters.lines_filled > 32766) live_counters.lines_filled = -1;
  sample_rings.ring_write_pos = 0;
  selection_ring_wrapped(position);
}

int get_slip_data(int n, int /*blocking*/) {
  if (in_loop) return 0;
  bool integrate = false;
  const int s = slide_step(integrate);
  if (s <= 0) return 0;
  int available = fifo_available_samples();
  if (available < s) return 0;
  in_loop = true;
  busy_scope busy;
  const loop_generation start = current_generation();
  const int look = hilbert_lookahead ? live_lookahead_samples : 0;
  long long consumed = 0;
  int lines = 0;
  int moved = 0;
  bool last_slide = false;
  bool failed_now = false;
  int pos = sample_rings.ring_write_pos;
  while (available >= s && !last_slide) {
    available -= s;
    if ((moved + 1) % 256 == 0) {
      if (n > 0) {
        consumed += 256LL * s;
        if (consumed > 2LL * n) last_slide = true;
      }
      sample_rings.ring_write_pos = pos;
      process_pending_events(0);
      // A pause, a transform size or a buffer change may have run inside the
      // pump: what this loop holds no longer describes the rings.
      if (!(current_generation() == start)) {
        ++live_counters.stopped_early;
        break;
      }
      pos = sample_rings.ring_write_pos;
      available = std::min(available, fifo_available_samples());
      if (available < 0) break;
    }
    // The slide's copy must fit standard output's queue before anything is
    // taken from the FIFOs; else intake pauses and the slide stays there.
    if (stdout_stream.capture && !stdout_queue.failed) {
      const long long real_next = stream_real_frames >= 0 ? std::min<long long>(s, stream_real_frames) : s;
      if (real_next > 0 &&
          stdout_queue_free() < static_cast<std::size_t>(real_next) * copy_channel_count() * 2) {
        stdout_queue_intake_blocked();
        break;
      }
    }
    for (int c = 0; c < input_channel_max; ++c) {
      input_channel& ch = input_channels[c];
      if (!ch.enabled) continue;
      ch.current_sample = ch.ring + pos;
      engine_hooks.lock_input_fifos();
      if (ch.short_fifo_in.fill < s) {
        if (debug_on())
          std::fprintf(stderr, "get_slip_data empty c=%d, tried to get %d samples\n", ch.short_fifo_in.fill, s);
        engine_hooks.unlock_input_fifos();
        continue;
      }
      read_fifo_short(ch.short_fifo_in, s, ch.ring + pos, true);
      if (look > 0) read_fifo_short(ch.short_fifo_in, std::min(look, ch.short_fifo_in.fill), ch.ring + pos + s, false);
      engine_hooks.unlock_input_fifos();
    }
    if (const int tone = engine_hooks.idle_tone_channel();
        tone >= 0 && tone < input_channel_max && input_channels[tone].ring != nullptr)
      std::memset(input_channels[tone].ring + pos, 0, static_cast<std::size_t>(s) * 2);
    bool copied = true;
    int real = s;
    if (stream_real_frames >= 0) {
      real = static_cast<int>(std::min<long long>(s, stream_real_frames));
      stream_real_frames -= real;
    }
    // A slide of zeros only adds to the padding before it.
    sample_rings.stream_padding = real == s ? 0 : s - real + (real == 0 ? sample_rings.stream_padding : 0);
    if (stdout_stream.capture && real > 0) {
      if (stdout_queue.failed) {
        // Standard output takes nothing more; what was meant for it is
        // counted, and said at quit.
        stdout_queue.bytes_lost += static_cast<long long>(real) * copy_channel_count() * 2;
      } else if (write_stdout_slide(real) >= 0) {
        stdout_stream.frames_written += real;
      } else {
        copied = false;
        ++live_counters.stdout_failures;
      }
      // Said once, also when the failure came while the queue drained
      // between slides.
      if (stdout_queue.failed && !live_counters.stdout_failure_said) {
        live_counters.stdout_failure_said = true;
        failed_now = true;
      }
    }
    if (copied) feed_analysis(s);
    bool due = true;
    if (integrate) {
      live_counters.samples_gathered += s;
      due = live_counters.samples_gathered >= geometry.slide_size;
      if (due) live_counters.samples_gathered -= geometry.slide_size;
    }
    ++moved;
    pos += s;
    if (due) {
        get_line_(pos, integrate ? 1 : 0, 1, current_history_line, -1);
      line_consumers.live_line();
      if (count_line_mappings() > 0) {
        ++lines;
        ++display_pacing.lines_pending;
        if (++current_history_line >= history_lines) current_history_line = 0;
        if (live_counters.lines_filled >= 0) ++live_counters.lines_filled;
      }
    }
    if (pos >= sample_rings.ring_size - s) {
      sample_rings.ring_write_pos = pos;
      wrap_rings(pos, s);
      pos = 0;
    }
    sample_rings.ring_write_pos = pos;
  }
  live_counters.slides += moved;
  live_counters.lines += lines;
  in_loop = false;
  // Said once, when standard output first fails, as play and paste do.
  if (failed_now) error("live: standard output write error", std::strerror(stdout_queue.error != 0 ? stdout_queue.error : EIO));
  if (lines > 0 && live_display_step) live_display_step();
  return moved;
}

int finish_stream_input(int padded) {
  if (in_loop) return 0;
  bool integrate = false;
  const int s = slide_step(integrate);
  const int look = hilbert_lookahead ? live_lookahead_samples : 0;
  int moved = 0;
  int held = 0;
  bool any = false;
  for (const input_channel& ch : input_channels) {
    if (!ch.enabled || ch.ring == nullptr) continue;
    any = true;
    held = std::max(held, ch.short_fifo_in.fill);
  }
  if (any && s > 0 && held > 0) {
    // Whole slides for every held sample, and the look-ahead behind them.
    const long long slides = (static_cast<long long>(held) + s - 1) / s;
    const long long target = slides * s + look;
    static int16_t zeros[4096];
    bool level = true;
    for (input_channel& ch : input_channels) {
      if (!ch.enabled || ch.ring == nullptr) continue;
      long long missing = target - ch.short_fifo_in.fill;
      while (missing > 0) {
        const int k = static_cast<int>(std::min<long long>(missing, 4096));
        const int took = add_fifo_short_raw_partial(zeros, k, ch.short_fifo_in);
        if (took <= 0) break;
        missing -= took;
      }
      if (missing > 0) level = false;
    }
    if (level) {
      stream_real_frames = std::max(0, held - std::max(0, padded));
      // The look-ahead left behind is zeros: the next idle call must not
      // take it for samples.
      moved = move_finishing_slides();
    } else {
      stream_real_frames = -1;
    }
  }
  if (display_pacing.lines_pending > 0 && live_display_step != nullptr) {
    display_pacing.finishing = 1;
    live_display_step();
    display_pacing.finishing = 0;
  }
  return moved;
}

void resume_live_intake() {
  if (stream_real_frames >= 0)
    move_finishing_slides();
  else
    get_slip_data(-1, 1);
  if (!stdout_queue.intake_paused) engine_hooks.hold_stdin_input(0);
}

void finish_stdout_output() {
  // Samples read but held back by a paused intake never reached the queue.
  long long backlog = 0;
  if (stdout_queue.intake_paused && stdout_stream.capture) {
    const int least = fifo_available_samples();
    const long long real = stream_real_frames >= 0 ? std::min<long long>(least, stream_real_frames) : least;
    backlog = std::max(0LL, real) * copy_channel_count();
  }
  finish_stdout_queue(1000, 2000, backlog);
}

namespace {

int add_priming_zeros() {
  const int w = geometry.transform_size;
  const int slide = geometry.slide_size;
  int before = 0;
  int after = 0;
  static int16_t zeros[65536];
  auto add_zeros = [&](short_fifo& f, int count) {
    while (count > 0) {
      const int k = std::min({count, w, 65536});
      if (add_fifo_short_raw_partial(zeros, k, f) <= 0) break;
      count -= k;
    }
  };
  bool any = false;
  for (int c = 0; c < input_channel_max; ++c) {
    input_channel& ch = input_channels[c];
    if (!ch.enabled) continue;
    any = true;
    before = std::max(before, ch.short_fifo_in.fill);
  }
  if (!any) return 0;
  for (int c = 0; c < input_channel_max; ++c) {
    input_channel& ch = input_channels[c];
    if (!ch.enabled) continue;
    add_zeros(ch.short_fifo_in, w + slide - 1);
    after = std::max(after, ch.short_fifo_in.fill);
  }
  if (sample_rings.ring_fill > 0 && after > sample_rings.ring_fill) {
    const int e = after - sample_rings.ring_fill;
    after = sample_rings.ring_fill;
    for (int c = 0; c < input_channel_max; ++c)
      if (input_channels[c].enabled) skip_fifo_short(input_channels[c].short_fifo_in, e);
  }
  for (int c = 0; c < input_channel_max; ++c) {
    input_channel& ch = input_channels[c];
    if (!ch.enabled) continue;
    if (ch.short_fifo_in.fill < after) add_zeros(ch.short_fifo_in, after - ch.short_fifo_in.fill);
    // A FIFO that could not take all the zeros: every channel ends level.
    if (ch.short_fifo_in.fill > after) skip_fifo_short(ch.short_fifo_in, ch.short_fifo_in.fill - after);
  }
  int level = after;
  for (int c = 0; c < input_channel_max; ++c)
    if (input_channels[c].enabled) level = std::min(level, input_channels[c].short_fifo_in.fill);
  if (slide > 1) level -= level % slide;
  return std::max(0, level - before);
}

}  // namespace

int prime_input_fifos() {
  // A JACK period that began before the pause may still be appending.
  engine_hooks.lock_input_fifos();
  const int added = add_priming_zeros();
  engine_hooks.unlock_input_fifos();
  return added;
}

void clear_ring_ahead() {
  const int w = geometry.transform_size;
  const int pos = sample_rings.ring_write_pos;
  const int end = sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  if (pos < 0 || end <= 0) return;
  const int first = std::clamp(end - pos, 0, w);
  const int rest = std::min(w - first, sample_rings.ring_size);
  for (int c = 0; c < input_channel_max; ++c) {
    input_channel& ch = input_channels[c];
    if (!ch.enabled || ch.ring == nullptr) continue;
    if (first > 0) std::memset(ch.ring + pos, 0, static_cast<std::size_t>(first) * 2);
    if (rest > 0) std::memset(ch.ring, 0, static_cast<std::size_t>(rest) * 2);
  }
}

float* slide_float_window(int shift, int length, float* window) {
  if (shift <= 0 || shift >= length) return window + std::max(0, length - std::max(shift, 0));
  std::memmove(window, window + shift, static_cast<std::size_t>(length - shift) * sizeof(float));
  return window + length - shift;
}
