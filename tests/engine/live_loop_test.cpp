// The live loop on real rings and FIFOs: slides moved, the stop after twice
// the block, ring wraps, the interleaved standard-output copy through a real
// pipe, the pause flush levels and standard output's queue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/line_feeds.h"
#include "analysis/drift_integrator.h"
#include "audio/audio_config.h"
#include "core/buffers.h"
#include "core/clock.h"
#include "dsp/fifo.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/live_loop.h"
#include "engine/selection_slots.h"
#include "engine/stdout_queue.h"
#include "engine/stream_settings.h"
#include "dsp/vector_ops.h"
#include "support/error_log.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"

namespace {

// As start-up does: the analysis models take the engine's lines.
const bool line_consumers_installed = (install_line_consumers(), true);

struct live_loop_test : ::testing::Test {
  std::vector<std::vector<int16_t>> rings, fifos;

  void SetUp() override {
    vector_ops_init();
    reset_shared_state();
    reset_engine_geometry();
    reset_audio_config();
    live_counters = live_loop_counters{};
    record_epoch = record_epoch_state{};
    hilbert_lookahead = 0;
    drift_settings.beam_width = 0;
    reset_stdout_queue();
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    for (input_channel& c : input_channels) c = input_channel{};
  }
  // Channels 0..n-1 with rings of ring_size and FIFOs of capacity samples.
  void setup_channels(int n, int ring_size, int slide, int capacity = 1 << 16) {
    rings.assign(n, std::vector<int16_t>(ring_size + ring_guard_samples, 0));
    fifos.assign(n, std::vector<int16_t>(capacity, 0));
    for (int c = 0; c < n; ++c) {
      input_channels[c].enabled = 1;
      input_channels[c].ring = rings[c].data();
      init_short_fifo(input_channels[c].short_fifo_in, capacity, fifos[c].data());
    }
    sample_rings.ring_size = ring_size;
    sample_rings.ring_fill = ring_size;
    sample_rings.ring_write_pos = 0;
    set_slide_size(slide);
  }
  // Appends count samples counting up from first (per channel offset c * 10000).
  void feed(int channel, int first, int count) {
    std::vector<int16_t> v(count);
    for (int i = 0; i < count; ++i) v[i] = static_cast<int16_t>(first + i + channel * 10000);
    ASSERT_EQ(add_fifo_short_raw(v.data(), count, input_channels[channel].short_fifo_in), 0);
  }
};

TEST_F(live_loop_test, nothing_to_do_without_a_whole_slide) {
  EXPECT_EQ(get_slip_data(-1, 0), 0) << "no enabled channel";
  setup_channels(2, 4096, 108);
  feed(0, 0, 500);
  feed(1, 0, 107);
  EXPECT_EQ(get_slip_data(-1, 0), 0);
  EXPECT_EQ(sample_rings.ring_write_pos, 0);
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 500);
  input_channels[1].ring = nullptr;
  feed(1, 0, 400);
  EXPECT_EQ(get_slip_data(-1, 0), 0) << "an enabled channel without a ring";
}

TEST_F(live_loop_test, block_limit_and_draining) {
  struct row {
    int n, queued, slides;
  } rows[] = {
      {100, 1000, 256},   // 256 slides of 1 consumed > 2 x 100: last slide
      {-1, 1000, 1000},   // no limit: drained
      {1000, 1000, 1000}, // the limit is never reached
  };
  for (const row& r : rows) {
    setup_channels(1, 1 << 15, 1);
    feed(0, 0, r.queued);
    EXPECT_EQ(get_slip_data(r.n, 0), r.slides) << r.n;
    EXPECT_EQ(sample_rings.ring_write_pos, r.slides);
    EXPECT_EQ(input_channels[0].short_fifo_in.fill, r.queued - r.slides);
    EXPECT_EQ(rings[0][0], 0);
    EXPECT_EQ(rings[0][r.slides - 1], r.slides - 1);
  }
}

TEST_F(live_loop_test, ring_wraps_at_the_last_whole_slide) {
  setup_channels(1, 1000, 100);
  feed(0, 0, 1000);
  // After 9 slides the position is 900 = ring_size - slide: the rings wrap.
  EXPECT_EQ(get_slip_data(-1, 0), 10);
  EXPECT_EQ(sample_rings.ring_wrap_end, 900);
  EXPECT_EQ(record_epoch.ring_wraps, 1u);
  EXPECT_EQ(sample_rings.ring_write_pos, 100);
  EXPECT_EQ(rings[0][0], 900) << "the slide after the wrap is written at 0";
  EXPECT_EQ(rings[0][899], 899);
}

TEST_F(live_loop_test, hilbert_lookahead_stays_in_the_fifo_and_is_copied_past_the_slide) {
  setup_channels(1, 4096, 100);
  hilbert_lookahead = 1;
  feed(0, 0, 300);
  EXPECT_EQ(get_slip_data(-1, 0), 2);
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 100);
  EXPECT_EQ(rings[0][200 + 36], 236) << "37 samples after the slide, not consumed";
  hilbert_lookahead = 0;
}

TEST_F(live_loop_test, integrate_mode_makes_a_line_every_fourth_slide) {
  setup_channels(1, 1 << 15, 108);
  drift_settings.beam_width = 4;
  drift_settings.drift_slide_size = 27;
  feed(0, 0, 27 * 8);
  EXPECT_EQ(get_slip_data(-1, 0), 8);
  EXPECT_EQ(sample_rings.ring_write_pos, 27 * 8);
  EXPECT_EQ(live_counters.samples_gathered, 0);
  feed(0, 0, 27 * 3);
  get_slip_data(-1, 0);
  EXPECT_EQ(live_counters.samples_gathered, 81);
  drift_settings.beam_width = 0;
}

// Reads everything a pipe holds now.
std::vector<int16_t> drain_pipe(int fd) {
  std::vector<int16_t> out;
  int16_t buf[4096];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r / 2);
  }
  return out;
}

TEST_F(live_loop_test, stdout_copy_interleaves_whole_slides_in_channel_order) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  for (int channels : {1, 2, 3}) {
    setup_channels(channels, 1 << 14, 50);
    stdout_stream.fd = p[1];
    stdout_stream.capture = 1;
    stdout_stream.frames_written = 0;
    for (int c = 0; c < channels; ++c) feed(c, 0, 120);
    EXPECT_EQ(get_slip_data(-1, 1), 2);
    EXPECT_EQ(stdout_stream.frames_written, 100);
    const std::vector<int16_t> got = drain_pipe(p[0]);
    ASSERT_EQ(got.size(), 100u * channels) << channels << " channels: 2 bytes per sample";
    for (int i = 0; i < 100; ++i)
      for (int c = 0; c < channels; ++c) ASSERT_EQ(got[i * channels + c], i + c * 10000) << i << " " << c;
  }
  close(p[0]);
  close(p[1]);
}

TEST_F(live_loop_test, end_of_stream_runs_the_last_partial_slide_and_copies_only_real_samples) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  struct row {
    int channels, fed, look, slides, padded;
  } rows[] = {
      {1, 120, 0, 3, 0},   // 2 whole slides moved before, the rest of 20 completed with zeros
      {2, 120, 0, 3, 0},
      {1, 100, 0, 2, 0},   // nothing held at the end: nothing more
      {1, 1, 0, 1, 0},
      {1, 120, 1, 3, 0},   // the look-ahead held back is real too
      {1, 130, 0, 3, 20},  // a decimator's flush at the end is analysed, not copied
      {2, 120, 1, 3, 15},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fed);
    for (input_channel& c : input_channels) c = input_channel{};
    setup_channels(r.channels, 1 << 14, 50);
    hilbert_lookahead = r.look;
    stdout_stream.fd = p[1];
    stdout_stream.capture = 1;
    stdout_stream.frames_written = 0;
    live_counters = live_loop_counters{};
    for (int c = 0; c < r.channels; ++c) feed(c, 0, r.fed);
    get_slip_data(-1, 1);
    finish_stream_input(r.padded);
    const int real = r.fed - r.padded;
    EXPECT_EQ(live_counters.slides, r.slides);
    EXPECT_EQ(stdout_stream.frames_written, real);
    const std::vector<int16_t> got = drain_pipe(p[0]);
    ASSERT_EQ(got.size(), static_cast<size_t>(real) * r.channels);
    for (int i = 0; i < real; ++i)
      for (int c = 0; c < r.channels; ++c) ASSERT_EQ(got[i * r.channels + c], i + c * 10000) << i << " " << c;
    // All data is the samples read: the zeros that completed the last slide
    // lie after them, outside it.
    int near_end = -1, far_end = -1;
    get_data_range(&near_end, &far_end);
    EXPECT_EQ(far_end, r.slides * 50);
    EXPECT_EQ(far_end - near_end, real);
    // Idle calls at the end of the stream add nothing.
    finish_stream_input();
    EXPECT_EQ(live_counters.slides, r.slides);
    EXPECT_TRUE(drain_pipe(p[0]).empty());
  }
  hilbert_lookahead = 0;
  close(p[0]);
  close(p[1]);
}

// A reader that goes away: the loop goes on, the failure is said once, and
// every sample meant for the reader is either taken by it or counted as not
// delivered, also those after the failure and those the pipe took but the
// reader left in it.
TEST_F(live_loop_test, a_reader_that_went_away_stops_the_copy_not_the_loop_and_every_sample_is_counted) {
  struct row {
    const char* name;
    int frames_before;  // fed while the reader is there
    int bytes_read;     // what it takes before it goes
  };
  const row rows[] = {
      {"gone from the start", 0, 0},
      {"took everything written, then left", 300, 1200},
      {"left part of it in the pipe", 300, 500},
      {"took nothing of it", 300, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_stdout_queue();
    live_counters = live_loop_counters{};
    for (input_channel& c : input_channels) c = input_channel{};
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    setup_channels(2, 1 << 14, 100);
    stdout_stream.fd = p[1];
    stdout_stream.capture = 1;
    stdout_stream.frames_written = 0;
    testkit::error_log errors;
    feed(0, 0, r.frames_before);
    feed(1, 0, r.frames_before);
    get_slip_data(-1, 1);
    std::vector<char> taken(static_cast<std::size_t>(r.bytes_read) + 1);
    const ssize_t got = r.bytes_read > 0 ? read(p[0], taken.data(), static_cast<std::size_t>(r.bytes_read)) : 0;
    ASSERT_EQ(got, r.bytes_read);
    close(p[0]);
    feed(0, r.frames_before, 1000 - r.frames_before);
    feed(1, r.frames_before, 1000 - r.frames_before);
    get_slip_data(-1, 1);
    EXPECT_EQ(live_counters.slides, 10) << "the samples still reach the rings";
    EXPECT_EQ(live_counters.stdout_failures, 1);
    ASSERT_EQ(errors.texts.size(), 1u) << "said once";
    EXPECT_EQ(errors.texts[0], std::string("live: standard output write error ") + std::strerror(EPIPE));
    // 10 slides of 100 frames on 2 channels were meant for the reader.
    EXPECT_EQ(r.bytes_read / 2 + stdout_queue_undelivered_samples(), 10 * 100 * 2);
    close(p[1]);
  }
}

TEST_F(live_loop_test, stdout_queue_fails_on_errors_and_finishes_when_drained) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  const std::vector<char> data(1 << 20, 'x');
  // A full pipe whose reader is gone: EPIPE, never a wait without end.
  close(p[0]);
  stdout_stream.fd = p[1];
  EXPECT_EQ(stdout_queue_put_waiting(data.data(), data.size()), stdout_put::failed);
  EXPECT_TRUE(stdout_queue.failed);
  EXPECT_EQ(stdout_queue.error, EPIPE);
  EXPECT_EQ(stdout_queue_undelivered_samples(), (1 << 20) / 2);
  close(p[1]);
  reset_stdout_queue();
  stdout_stream.fd = p[1];
  EXPECT_EQ(stdout_queue_put_waiting(data.data(), 16), stdout_put::failed) << "a closed descriptor";
  // A reader that drains the pipe: all bytes arrive, more than the queue holds.
  reset_stdout_queue();
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  const long total_bytes = 3 * static_cast<long>(stdout_queue_capacity);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(p[1]);
    fcntl(p[0], F_SETFL, 0);
    char buf[65536];
    long total = 0;
    ssize_t r;
    while ((r = read(p[0], buf, sizeof buf)) > 0) total += r;
    _exit(total == total_bytes ? 0 : 1);
  }
  close(p[0]);
  stdout_stream.fd = p[1];
  for (long sent = 0; sent < total_bytes; sent += static_cast<long>(data.size()))
    ASSERT_EQ(stdout_queue_put_waiting(data.data(), data.size()), stdout_put::queued);
  EXPECT_EQ(finish_stdout_queue(5000, 600000, 0), 0);
  close(p[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A reader that takes nothing: the loop stops at the first slide whose copy
// does not fit, leaves it in the FIFOs (a stall, counted once), and moves it
// on once the queue drained; every sample arrives, in order.
TEST_F(live_loop_test, a_full_stdout_queue_pauses_intake_and_loses_nothing) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  fcntl(p[1], F_SETPIPE_SZ, 4096);
  setup_channels(1, 1 << 20, 4096);
  stdout_stream.fd = p[1];
  stdout_stream.capture = 1;
  stdout_stream.frames_written = 0;
  const int slide_bytes = 4096 * 2;
  const int fits = static_cast<int>(stdout_queue_capacity / slide_bytes);
  // More than the queue and the pipe hold, fed in turns as a reader would.
  const int total = (fits + 8) * 4096;
  int fed = 0;
  std::vector<int16_t> got;
  auto take = [&] {
    const std::vector<int16_t> some = drain_pipe(p[0]);
    got.insert(got.end(), some.begin(), some.end());
  };
  auto feed_and_move = [&] {
    while (fed < total && fifo_room(input_channels[0].short_fifo_in) >= 4096) {
      feed(0, fed, 4096);
      fed += 4096;
    }
    get_slip_data(-1, 1);
  };
  // The reader takes nothing: the queue fills and intake pauses.
  for (int round = 0; !stdout_queue.intake_paused && round < 10000; ++round) feed_and_move();
  ASSERT_TRUE(stdout_queue.intake_paused);
  EXPECT_EQ(stdout_queue.stalls, 1);
  EXPECT_EQ(get_slip_data(-1, 1), 0) << "nothing moves while the queue is full";
  EXPECT_GE(input_channels[0].short_fifo_in.fill, 4096) << "the slide stays in the FIFO";
  EXPECT_EQ(stdout_queue.stalls, 1) << "one stall per pause";
  // The reader takes a pipe's worth at a time; the watch writes the next.
  for (int round = 0; static_cast<int>(got.size()) < total && round < 100000; ++round) {
    take();
    stdout_queue_writable();
    feed_and_move();
  }
  EXPECT_EQ(stdout_stream.frames_written, total);
  ASSERT_EQ(static_cast<int>(got.size()), total);
  for (int i = 0; i < total; ++i) ASSERT_EQ(got[i], static_cast<int16_t>(i)) << i;
  EXPECT_EQ(stdout_queue_undelivered_samples(), 0);
  close(p[0]);
  close(p[1]);
}

TEST_F(live_loop_test, full_reads_and_writes_stop_at_end_of_file) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write_full(p[1], "abcdef", 6), 6);
  close(p[1]);
  char buf[16] = {};
  EXPECT_EQ(read_full(p[0], buf, 16), 6);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(read_full(p[0], buf, 16), 0);
  close(p[0]);
}

TEST_F(live_loop_test, pause_flush_levels_every_fifo_to_whole_slides) {
  setup_channels(2, 1 << 16, 100);
  set_transform_size(1024);
  feed(0, 0, 250);
  feed(1, 0, 130);
  const int zeros = prime_input_fifos();
  const int level = input_channels[0].short_fifo_in.fill;
  EXPECT_EQ(level, input_channels[1].short_fifo_in.fill);
  // 250 + 1024 + 99 = 1373 at most; every FIFO topped up to it.
  EXPECT_EQ(level, 1373);
  EXPECT_EQ(zeros, 1300 - 250) << "zeros after the real samples, whole slides";
  EXPECT_EQ(get_slip_data(-1, 0), 13);
  EXPECT_EQ(rings[1][129], 10129) << "the last real sample of the short channel";
  EXPECT_EQ(rings[1][130], 0);
  // The ring ahead of the write position is cleared up to N samples.
  std::fill(rings[0].begin(), rings[0].end(), 7);
  clear_ring_ahead();
  EXPECT_EQ(rings[0][1299], 7);
  EXPECT_EQ(rings[0][1300], 0);
  EXPECT_EQ(rings[0][1300 + 1023], 0);
  EXPECT_EQ(rings[0][1300 + 1024], 7);
}

TEST_F(live_loop_test, pause_flush_never_exceeds_the_ring_fill) {
  setup_channels(1, 1 << 16, 100);
  sample_rings.ring_fill = 600;
  feed(0, 0, 400);
  prime_input_fifos();
  EXPECT_EQ(input_channels[0].short_fifo_in.fill, 600);
}

TEST_F(live_loop_test, sliding_a_float_window) {
  float w[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  float* next = slide_float_window(3, 8, w);
  EXPECT_EQ(next, w + 5);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[4], 7);
}

}  // namespace
