// Where a load leaves the spectrogram: at every transform size, window
// height and file length around one line per transform, the rows it opens
// on hold the file's last transform (the line whose slide holds its last
// sample), on the bottom row unless the history ends first. The history of
// a file reaches a transform and its rounding past the file: rows at the
// newest end can hold nothing but those zeros. Whole loads through the two
// steps the callers use, with the program's own hooks; no X server, no lines
// computed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/display_settings.h"
#include "core/input_channels.h"
#include "core/machine.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/current_file.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "engine/sample_fetch.h"
#include "files/audio_file.h"
#include "files/file_fixtures.h"
#include "files/file_hooks.h"
#include "support/buffer_fixture.h"
#include "support/error_log.h"
#include "support/temp_dir.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_window.h"

using namespace fixtures;

namespace {

int rows_now = 0;

class file_end_view : public buffer_fixture {
 protected:
  void SetUp() override {
    buffer_fixture::SetUp();
    saved_memory = physical_memory;
    saved_mappings = input_mapping_count;
    physical_memory = 1024;
    input_mapping_count = 9;
    install_file_hooks();
    // The rows a file is fitted to and shown on: the window's, as the
    // program's layout sets them.
    engine_hooks.history_rows = [] { return rows_now; };
    engine_hooks.scroll_offset = spectro_scroll_offset;
    // The place is what counts, not the pictures' lines.
    saved_submit = line_request_submit;
    line_request_submit = [](int, int, int, int, int) {};
    set_run_mode_pause();
  }
  void TearDown() override {
    line_request_submit = saved_submit;
    history_view.rows = 0;
    spectro_time = spectro_time_state{};
    file_hooks = file_hooks_record{};
    physical_memory = saved_memory;
    input_mapping_count = saved_mappings;
    set_current_file_path(nullptr);
    buffer_fixture::TearDown();
  }

  // A mono 16-bit WAVE file of frames zeros at 44100 Hz (sparse).
  std::string silent_wave(long long frames) {
    const std::string path = dir.file("f" + std::to_string(frames) + ".wav");
    EXPECT_TRUE(testkit::write_binary(path, riff(fmt_chunk(1, 1, 44100, 16)) + "data" + le32(frames * 2)));
    EXPECT_EQ(::truncate(path.c_str(), 44 + frames * 2), 0);
    return path;
  }

  testkit::temp_dir dir;
  int saved_memory = 0, saved_mappings = 0;
  void (*saved_submit)(int, int, int, int, int) = nullptr;
};

struct opened {
  int lines = 0, slide = 0;
  long long end_line = 0;  // lines back from the newest to the one holding the last sample
  int offset = 0, limit = 0;
};

TEST_F(file_end_view, a_load_opens_on_the_files_last_transform_at_every_size_height_and_length) {
  // Rows of the spectrogram (window heights less rulers and panel) and file
  // lengths in transforms (n: the file and a transform of zeros each side at
  // one line per transform) against the rows: at, just past and well past
  // them; and lengths between whole transforms.
  const int sizes[] = {128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
  const int heights[] = {61, 150, 342};
  struct length {
    int rows_plus;    // n - rows, or
    double per_row;   // n / rows when rows_plus is 0
    double fraction;  // of a transform beyond the whole ones
  };
  const length lengths[] = {{-1, 0, 0.5}, {1, 0, 0.0}, {1, 0, 0.37}, {3, 0, 0.81}, {0, 1.27, 0.2}, {0, 3.3, 0.6}};
  int cases = 0, hidden_before = 0;
  std::printf("%6s %5s %10s %6s %6s %6s %7s %7s\n", "size", "rows", "frames", "lines", "slide", "end", "offset",
              "at 0");
  for (int size : sizes)
    for (int rows : heights)
      for (const length& l : lengths) {
        const double n = l.rows_plus != 0 ? rows + l.rows_plus : rows * l.per_row;
        const long long frames =
            static_cast<long long>((static_cast<long long>(n) - 2 + l.fraction) * size);
        SCOPED_TRACE(testing::Message() << "size " << size << ", rows " << rows << ", frames " << frames);
        set_transform_size(size);
        rows_now = rows;
        history_view.rows = rows;
        spectro_time = spectro_time_state{};
        spectro.time_zoom = 1;
        const std::string path = silent_wave(frames);
        error_log log;
        set_current_file_path(path.c_str());
        static char command[decoder_command_size];
        audio_file f;
        ASSERT_EQ(prepare_audio_file_load(command, f), 1) << (log.texts.empty() ? "" : log.texts[0]);
        read_audio_samples(f);
        ::unlink(path.c_str());
        ASSERT_EQ(f.frames, frames);
        ASSERT_EQ(geometry.transform_size, size);
        // The ring: a transform of zeros, the file, then zeros up to the
        // newest line's end at ring_write_pos.
        opened o;
        o.lines = history_span_lines;
        o.slide = geometry.slide_size;
        const long long last = static_cast<long long>(size) + frames - 1;
        const long long newest = sample_rings.ring_write_pos;
        ASSERT_GT(newest, last);
        // Line k back ends at newest - k slides; its slide holds the last
        // sample when newest - (k + 1) slides <= last < newest - k slides.
        o.end_line = (newest - 1 - last) / o.slide;
        ASSERT_LE(newest - (o.end_line + 1) * o.slide, last);
        ASSERT_LT(last, newest - o.end_line * o.slide);
        o.offset = spectro_time.scroll_offset;
        o.limit = std::max(o.lines - rows - 1, 0);
        ++cases;
        const bool hidden_at_0 = o.end_line >= rows;
        if (hidden_at_0) ++hidden_before;
        std::printf("%6d %5d %10lld %6d %6d %6lld %7d %7s\n", size, rows, frames, o.lines, o.slide, o.end_line,
                    o.offset, hidden_at_0 ? "none" : "file");
        // The row holding the last sample is on the screen: the bottom row,
        // or higher when the history ends before the view could go back.
        EXPECT_LE(o.offset, o.end_line);
        EXPECT_LT(o.end_line - o.offset, rows) << "no row shows the file";
        EXPECT_TRUE(o.offset == o.end_line || o.offset == o.limit)
            << "offset " << o.offset << ", last transform " << o.end_line << " lines back, limit " << o.limit;
      }
  std::printf("%d loads, %d of them with no row of the file at the newest end\n", cases, hidden_before);
  // The table holds cases where the newest rows show only the zeros.
  EXPECT_GT(hidden_before, 0);
}

}  // namespace
