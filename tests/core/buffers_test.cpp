// History sizing and the sample rings: lines from the memory budget, the
// whole-file fit with the least padding, the ring kept at a new zoom, the
// truncation of very long files, and the ring allocation (room for the
// look-ahead, the old set kept when a busy loop runs).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "support/buffer_fixture.h"
#include "core/error_dialog.h"
#include "core/shortcuts.h"
#include "views/spectrogram/spectro_window.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "dsp/vector_ops.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "core/screen.h"

namespace {

bool is_zoom_multiple(int lines, int rows) {
  for (int z : history_zoom_steps)
    if (z > 0 && static_cast<long long>(z) * rows == lines) return true;
  return false;
}

struct sizing : buffer_fixture {};

TEST_F(sizing, lines_from_the_budget_charge_pixels_and_one_slide_per_ring) {
  struct budget_case {
    long long budget, line_bytes;
    int channels, slide, expected;
  };
  const budget_case cases[] = {
      {42LL << 20, 4096, 2, 108, 9726},   // 44040192 / (4096 + 432)
      {42LL << 20, 4096, 0, 108, 10752},
      {4LL << 20, 4096, 2, 108, 2048},    // never fewer than 2048
      {2047LL << 20, 16, 1, 1, 32767},    // nor more than 32767
      {42LL << 20, 0, 0, 1, 32767},
      {0, 0, 0, 0, 2048},
      {-5, 100, 1, 1, 2048},
  };
  for (const budget_case& c : cases)
    EXPECT_EQ(history_lines_for_budget(c.budget, c.line_bytes, c.channels, c.slide), c.expected)
        << c.budget << " " << c.line_bytes << " " << c.channels << " " << c.slide;
  const int clamps[][2] = {{0, 2048}, {2047, 2048}, {2048, 2048}, {32767, 32767}, {32768, 32767}, {-1, 2048}};
  for (const auto& c : clamps) EXPECT_EQ(clamp_history_lines(c[0]), c[1]);
}

TEST_F(sizing, budget_mode_sizes_the_ring_to_the_history_plus_its_margin) {
  input_channels[0].enabled = 1;
  sample_rings.input_channel_count = 2;
  geometry.slide_size = 108;
  sample_rings.ring_size = 777;
  size_history(ring_action::keep, history_mode::budget);
  EXPECT_EQ(sample_rings.ring_size, 777);  // without reallocation the ring stays
  const long long left = size_history(ring_action::reallocate, history_mode::budget);
  const long long line_bytes = static_cast<long long>(history_line_pixels) * 24 / 8;
  EXPECT_EQ(history_lines, history_lines_for_budget(42LL << 20, line_bytes, 1, 108));
  EXPECT_EQ(sample_rings.ring_size, history_lines * 108 + ring_margin_samples);
  EXPECT_EQ(sample_rings.load_padding, 0);
  EXPECT_EQ(left, (42LL << 20) - line_bytes * history_lines - 2LL * sample_rings.ring_size);

  // No ring channel and the longest slide: the ring length stays an int.
  input_channels[0].enabled = 0;
  set_transform_size(65536);
  geometry.slide_size = 65536;
  memory_megabytes = 2047;
  app_depth = 8;
  size_history(ring_action::reallocate, history_mode::budget);
  EXPECT_EQ(history_lines, 32767);
  EXPECT_GT(sample_rings.ring_size, 2000000000);
  EXPECT_LE(static_cast<long long>(sample_rings.ring_size) + ring_guard_samples, 0x7fffffffLL);
}

TEST_F(sizing, whole_file_fit_uses_a_zoom_step_of_the_rows_with_the_least_padding) {
  // 1,000,000 samples on 500 rows: 5 x 500 = 2500 lines of exactly 400.
  set_transform_size(2048);
  EXPECT_EQ(fit_history_to_file(1000000, 2048, 500), 1000000);
  EXPECT_EQ(history_lines, 2500);
  EXPECT_EQ(geometry.slide_size, 400);
  EXPECT_EQ(sample_rings.load_padding, 0);
  EXPECT_EQ(sample_rings.load_fft_size, 2048);

  // Across a table of files and windows every fit covers the file, stays
  // within 32767 lines, lands on a zoom step and pads less than one line per
  // history line.
  set_transform_size(65536);
  struct fit_case {
    int samples, target, rows;
  };
  const fit_case cases[] = {
      {1000003, 2048, 500},  {48000 * 60, 5000, 700}, {12345, 2048, 300},  {1, 2048, 400},
      {0, 2048, 400},        {99999999, 32767, 900},  {4410000, 32767, 1},  {7777777, 3000, 1024},
      {2000000, 2048, 0},
  };
  for (const fit_case& c : cases) {
    const int covered = fit_history_to_file(c.samples, c.target, c.rows);
    const std::string where = std::to_string(c.samples) + " on " + std::to_string(c.rows);
    EXPECT_GE(history_lines, 1) << where;
    EXPECT_LE(history_lines, 32767) << where;
    EXPECT_TRUE(history_lines == 32767 || is_zoom_multiple(history_lines, c.rows < 1 ? 1 : c.rows) ||
                history_lines == (c.samples + 65535) / 65536)
        << where << " lines " << history_lines;
    EXPECT_EQ(covered, c.samples + sample_rings.load_padding) << where;
    EXPECT_GE(static_cast<long long>(geometry.slide_size) * history_lines, c.samples) << where;
    EXPECT_LE(sample_rings.load_padding, history_lines) << where;

    // No candidate the fit tries does better than the one it keeps.
    history_fit first;
    try_history_fit(c.target, c.rows, c.samples, first);
    const double kept = geometry.slide_size - static_cast<double>(c.samples) / history_lines;
    EXPECT_LE(kept, first.padding + 1e-9) << where;
  }
}

TEST_F(sizing, a_fit_no_zoom_step_covers_takes_the_lines_the_longest_slide_needs) {
  // Where every zoom step of the rows would need a slide past the window
  // length, the history takes ceil(samples / N) lines (at most 32767) and
  // the least slide that covers them; what 32767 lines of N samples cannot
  // hold is left out, and nothing is padded then.
  struct cut_case {
    int size, samples, target, rows;
    int lines, slide, covered;
  };
  const cut_case cases[] = {
      // 500 x 64 = 32000 lines would need 3125 samples a line.
      {2048, 100000000, 32767, 500, 32767, 2048, 32767 * 2048},
      // 256 x 96 = 24576 lines need 1221 > 1024; 256 x 128 is past 32767.
      {1024, 30000000, 32767, 256, 29297, 1024, 29297 * 1024},
      // 1152 x 28 = 32256 lines of 931 cover it: the zoom step stays.
      {1024, 30000000, 32767, 1152, 32256, 931, 32256 * 931},
      // The 1-hour 48 kHz file at 512 points, cut to 32767 lines.
      {512, 512 * 32767, 32767, 1008, 32767, 512, 512 * 32767},
      {512, 512 * 32767, 32767, 870, 32767, 512, 512 * 32767},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.samples) + " on " + std::to_string(c.rows));
    set_transform_size(c.size);
    testing::internal::CaptureStderr();
    const int covered = fit_history_to_file(c.samples, c.target, c.rows);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(history_lines, c.lines);
    EXPECT_EQ(geometry.slide_size, c.slide);
    EXPECT_EQ(covered, c.covered);
    EXPECT_EQ(static_cast<long long>(history_lines) * geometry.slide_size, covered);
    EXPECT_EQ(sample_rings.load_padding, std::max(covered - c.samples, 0));
    EXPECT_EQ(err.find("load_padding"), std::string::npos) << err;
  }
}

TEST_F(sizing, file_mode_truncates_files_beyond_32767_transforms) {
  input_channels[0].enabled = 1;
  sample_rings.input_channel_count = 1;
  set_transform_size(1024);
  sample_rings.ring_size = 1024 * 32767 + 5000;
  testing::internal::CaptureStderr();
  size_history(ring_action::reallocate, history_mode::file);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("file too big for 100% overlap case, truncating s=33553408\n"), std::string::npos)
      << err;
  EXPECT_LE(history_lines, 32767);
  EXPECT_EQ(sample_rings.ring_size, 33553408 + sample_rings.load_padding + ring_margin_samples);
  // The history holds every sample of the ring before its margin.
  EXPECT_EQ(static_cast<long long>(history_lines) * geometry.slide_size,
            sample_rings.ring_size - ring_margin_samples);

  // The largest transform size: the ring and its margin still fit an int.
  set_transform_size(65536);
  sample_rings.ring_size = 0x7fff0000;
  testing::internal::CaptureStderr();
  size_history(ring_action::reallocate, history_mode::file);
  testing::internal::GetCapturedStderr();
  EXPECT_GT(sample_rings.ring_size, 0);
  EXPECT_LE(history_lines, 32767);
}

TEST_F(sizing, file_mode_spends_the_rest_of_the_budget_on_lines) {
  input_channels[0].enabled = 1;
  sample_rings.input_channel_count = 1;
  set_transform_size(2048);
  // Longer than the window at one line per transform.
  const int frames = 2400000;
  sample_rings.ring_size = frames + 2 * 2048;
  size_history(ring_action::reallocate, history_mode::file);
  EXPECT_GE(history_lines, 2048);
  EXPECT_LE(history_lines, 32767);
  EXPECT_EQ(sample_rings.load_fft_size, 2048);
  EXPECT_EQ(sample_rings.ring_size, frames + 2 * 2048 + sample_rings.load_padding + ring_margin_samples);
  EXPECT_GE(static_cast<long long>(history_lines) * geometry.slide_size, frames + 2 * 2048);
}

TEST_F(sizing, a_file_the_window_shows_whole_gets_the_window_as_history) {
  input_channels[0].enabled = 1;
  sample_rings.input_channel_count = 1;
  set_transform_size(2048);
  // The spectrogram's rows: the drawing area less the spectrum panel.
  const int rows = spectro_history_rows();
  ASSERT_LT(rows, spectro_drawing_height());
  // From one transform up to the window's length at one line per transform.
  for (int frames : {2048, 44100, 220500, (rows - 2) * 2048}) {
    SCOPED_TRACE(frames);
    const int samples = frames + 2 * 2048;
    sample_rings.ring_size = samples;
    size_history(ring_action::reallocate, history_mode::file);
    EXPECT_EQ(history_lines, rows);
    EXPECT_EQ(geometry.slide_size, (samples + rows - 1) / rows);
    // Less than one sample of padding per row past the file.
    EXPECT_LT(sample_rings.load_padding, rows);
    EXPECT_EQ(sample_rings.ring_size, samples + sample_rings.load_padding + ring_margin_samples);
  }
}

TEST_F(sizing, keep_ring_mode_chooses_the_slide_from_the_budget) {
  input_channels[0].enabled = 1;
  sample_rings.input_channel_count = 1;
  set_transform_size(4096);
  sample_rings.ring_size = 10000000;
  size_history(ring_action::keep, history_mode::keep_ring);
  EXPECT_EQ(sample_rings.ring_size, 10000000);
  // per = 44040192 / 1e7 - 2 = 2 bytes of history per sample
  const int line_bytes = history_line_pixels * 3;
  int expected = clamp_slide_size(line_bytes / 2);
  if (10000000 / expected > 32767) expected = clamp_slide_size((10000000 + 32766) / 32767);
  EXPECT_EQ(geometry.slide_size, expected);
  EXPECT_EQ(history_lines, clamp_history_lines(10000000 / expected));

  // A ring far longer than the budget: one byte per sample, and the history
  // still holds at most 32767 lines.
  sample_rings.ring_size = 0;
  size_history(ring_action::keep, history_mode::keep_ring);
  EXPECT_EQ(sample_rings.ring_size, 1);
  EXPECT_GE(geometry.slide_size, 1);
}

struct errors_seen {
  int count = 0;
  std::string last;
};

void record_error(const char* text, void* data) {
  auto* seen = static_cast<errors_seen*>(data);
  ++seen->count;
  seen->last = text;
}

TEST_F(sizing, rings_have_room_for_the_look_ahead_and_survive_a_refused_reallocation) {
  EXPECT_EQ(ring_bytes(1000), (1000u + ring_guard_samples) * 2);
  EXPECT_EQ(ring_bytes(-4), ring_guard_samples * 2u);

  input_channels[0].enabled = 1;
  input_channels[3].enabled = 1;
  sample_rings.input_channel_count = 4;
  geometry.slide_size = 100;
  memory_megabytes = 4;
  ASSERT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 0), 1);
  const int ring_size = sample_rings.ring_size;
  EXPECT_EQ(ring_size, history_lines * 100 + ring_margin_samples);
  ASSERT_NE(input_channels[0].ring, nullptr);
  ASSERT_NE(input_channels[3].ring, nullptr);
  EXPECT_EQ(input_channels[1].ring, nullptr);
  // The live loop's look-ahead writes up to 36 samples past the ring.
  for (int i = 0; i < ring_guard_samples; ++i) input_channels[3].ring[ring_size + i] = 7;
  EXPECT_EQ(input_channels[0].ring[ring_size - 1], 0);
  EXPECT_EQ(sample_rings.ring_write_pos, 0);

  // While a loop that pumps events runs, nothing is replaced.
  errors_seen seen;
  set_error_hook(record_error, &seen);
  sample_rings.ring_write_pos = 1234;
  int16_t* before = input_channels[0].ring;
  const int lines_before = history_lines;
  memory_megabytes = 40;
  busy_enter();
  testing::internal::CaptureStderr();
  EXPECT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 0), -1);
  testing::internal::GetCapturedStderr();
  busy_leave();
  set_error_hook(nullptr, nullptr);
  EXPECT_EQ(seen.count, 1);
  EXPECT_NE(seen.last.find("busy"), std::string::npos) << seen.last;
  EXPECT_EQ(input_channels[0].ring, before);
  EXPECT_EQ(sample_rings.ring_size, ring_size);
  EXPECT_EQ(history_lines, lines_before);
  EXPECT_EQ(sample_rings.ring_write_pos, 1234);

  // Once idle the new set replaces the old one.
  EXPECT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 0), 1);
  EXPECT_GT(sample_rings.ring_size, ring_size);
  EXPECT_EQ(sample_rings.ring_write_pos, 0);
  input_channels[0].ring[sample_rings.ring_size + ring_guard_samples - 1] = 1;

  // Without reallocation the rings and their samples stay.
  int16_t* kept = input_channels[0].ring;
  kept[5] = 99;
  sample_rings.ring_write_pos = 500;
  EXPECT_EQ(allocate_buffers(ring_action::keep, history_mode::budget, 0), 1);
  EXPECT_EQ(input_channels[0].ring, kept);
  EXPECT_EQ(kept[5], 99);
  EXPECT_EQ(current_history_line, 500 / geometry.slide_size + 1);
}

TEST_F(sizing, history_span_and_line_follow_the_ring) {
  history_lines = 2048;
  geometry.slide_size = 100;
  sample_rings.ring_size = 2048 * 100 + ring_margin_samples;
  update_history_span(0);
  EXPECT_EQ(sample_rings.ring_fill, 204800);
  EXPECT_EQ(history_span_lines, 2048);
  sample_rings.ring_size = 100000;  // shorter than the history
  update_history_span(0);
  EXPECT_EQ(sample_rings.ring_fill, 100000);
  EXPECT_EQ(history_span_lines, 1000);

  struct line_case {
    int write_pos, wrap_end, expected;
  };
  const line_case cases[] = {{0, 0, 1}, {250, 0, 3}, {250, 1000, 11}, {204700, 0, 0}, {99, 0, 1}};
  for (const line_case& c : cases) {
    sample_rings.ring_write_pos = c.write_pos;
    sample_rings.ring_wrap_end = c.wrap_end;
    update_history_line();
    EXPECT_EQ(current_history_line, c.expected) << c.write_pos << " " << c.wrap_end;
  }
}

}  // namespace

namespace {

// Pages of this process's address space (from /proc/self/statm).
[[maybe_unused]] long address_space_bytes() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

}  // namespace

TEST_F(sizing, a_ring_the_system_refuses_is_reported_and_the_old_rings_stay) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve the address space this test limits";
#else
  input_channels[0].enabled = 1;
  sample_rings.input_channel_count = 1;
  geometry.slide_size = 100;
  memory_megabytes = 4;
  ASSERT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 0), 1);
  int16_t* const before = input_channels[0].ring;
  const int lines = history_lines;
  before[10] = 5;

  // A file whose ring (2048 x 32767 samples, 134 MB) the address space has
  // no room for.
  set_transform_size(2048);
  sample_rings.ring_size = 2048 * 40000;
  errors_seen seen;
  set_error_hook(record_error, &seen);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(address_space_bytes()) + (32u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  testing::internal::CaptureStderr();
  const int result = allocate_buffers(ring_action::reallocate, history_mode::file, 0);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  testing::internal::GetCapturedStderr();
  set_error_hook(nullptr, nullptr);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(seen.count, 1);
  EXPECT_NE(seen.last.find("out of memory ERROR"), std::string::npos) << seen.last;
  EXPECT_NE(seen.last.find(") d=0"), std::string::npos) << seen.last;
  EXPECT_EQ(input_channels[0].ring, before);
  EXPECT_EQ(before[10], 5);
  // The sizing is as the caller left it.
  EXPECT_EQ(sample_rings.ring_size, 2048 * 40000);
  EXPECT_EQ(history_lines, lines);
#endif
}
