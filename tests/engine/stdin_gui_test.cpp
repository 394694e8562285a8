// Standard input as a live source in the real program under Xvfb: the raw
// stream passed on to standard output, a tone drawn at its frequency column,
// and the Pause key anchoring the time axis and bringing the scroll bar back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/oss_emulator.h"
#include "support/testkit.h"
#include "support/tone_stream.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class stdin_gui_test : public gui_test {};

TEST_F(stdin_gui_test, raw_stream_passes_to_stdout_byte_exact) {
  // A whole number of slides for every slide the rate can give.
  const std::string in = tone_stream(108 * 1000, 440.0, 8000.0, 12000.0);
  auto app = start_kestrova({"-stdin", "-stdout", "-samplerate", "8000"}, {}, in);
  ASSERT_TRUE(app.started()) << app.start_error();
  const bool all = wait_until([&] { return app.out_so_far().size() >= in.size(); });
  const std::string out = app.out_so_far();
  ASSERT_TRUE(all) << "got " << out.size() << " of " << in.size() << " bytes\n" << app.err_so_far();
  EXPECT_EQ(out.size(), in.size());
  EXPECT_TRUE(out == in) << "first difference at byte "
                         << std::mismatch(in.begin(), in.end(), out.begin(), out.end()).first - in.begin();
  app.stop();
}

struct column_profile {
  int brightest = -1;
  long lit = 0;
};

// The column with the most bright pixels among the upper rows.
column_profile brightest_column(const window_image& image, int rows) {
  column_profile p;
  long best = 0;
  for (int x = 0; x < image.width; ++x) {
    long n = 0;
    for (int y = 0; y < rows && y < image.height; ++y) {
      const rgb c = image.at(x, y);
      if (c.r + c.g + c.b > 300) ++n;
    }
    p.lit += n;
    if (n > best) {
      best = n;
      p.brightest = x;
    }
  }
  return p;
}

TEST_F(stdin_gui_test, tone_draws_a_bright_column_at_its_frequency) {
  // 8000 Hz and a 2048-point transform: 1 kHz is bin 256.
  const std::string in = tone_stream(8000 * 6, 1000.0, 8000.0, 20000.0);
  auto app = start_kestrova({"-stdin", "-samplerate", "8000", "-fftsize", "2048"}, {}, in);
  ASSERT_TRUE(app.started()) << app.start_error();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  column_profile p;
  const bool drawn = wait_until(
      [&] {
        auto image = capture(x(), tone_picture::drawing_area_of(x(), w));
        if (!image) return false;
        const int rows = image->height / 2;
        p = brightest_column(*image, rows);
        // A tone lights a narrow band; a window lit all over is no picture
        // of lines (nothing drawn into the history yet).
        return p.lit > 200 && p.lit < static_cast<long>(image->width) * rows / 5;
      });
  ASSERT_TRUE(drawn) << "lit " << p.lit << "\n" << app.err_so_far();
  EXPECT_NEAR(p.brightest, 256, 2);
  app.stop();
}

TEST_F(stdin_gui_test, pause_key_anchors_the_time_axis_and_shows_the_scroll_bar) {
  const std::string in = tone_stream(8000 * 2, 1000.0, 8000.0, 20000.0);
  auto app = start_kestrova({"-stdin", "-samplerate", "8000", "-debug", "-debugfragments", "-debugcadence"}, {}, in);
  ASSERT_TRUE(app.started()) << app.start_error();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // Each read of the stream is traced as its byte count and leftover; at
  // the end of the stream the reads come back empty.
  ASSERT_TRUE(app.wait_for_err("   0 0\n")) << app.err_so_far();
  EXPECT_TRUE(std::regex_search(app.err_so_far(), std::regex("(^|\n)[ 0-9]{3}[0-9] 0\n"))) << app.err_so_far();
  // The stream's lines ended in a display update with its pacing line.
  EXPECT_TRUE(std::regex_search(app.err_so_far(), std::regex("(^|\n) *[0-9]+ js +[0-9]+ xpc +[0-9]+ cadence\n")))
      << app.err_so_far();
  auto title = [&] { return window_name(x(), w).value_or(""); };
  EXPECT_EQ(title().find("timebase="), std::string::npos) << "recording: " << title();
  const auto before = geometry(x(), w);
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(key(display(), w, "Pause"));
  ASSERT_TRUE(wait_until([&] { return title().find("timebase=") != std::string::npos; }))
      << "title stays " << title() << "\n" << app.err_so_far();
  // The time scroll bar is back beside the drawing: the window is 17 wider.
  EXPECT_TRUE(wait_until([&] {
    auto g = geometry(x(), w);
    return g && g->width == before->width + 17;
  })) << "width " << geometry(x(), w)->width << " was " << before->width;
  // The epoch is anchored in UTC at the stop; a stream adds no zeros.
  ASSERT_TRUE(app.wait_for_err("zero_add=")) << app.err_so_far();
  const std::regex line(R"(re_epoch_record_stop \d{4}:\d\d:\d\d-\d\d:\d\d:\d\d\.\d{6} zero_add=0\n)");
  EXPECT_TRUE(std::regex_search(app.err_so_far(), line)) << app.err_so_far();
  // A second press records again: the scroll bar goes, the title loses its
  // paused form.
  ASSERT_TRUE(key(display(), w, "Pause"));
  EXPECT_TRUE(wait_until([&] { return title().find("timebase=") == std::string::npos; })) << title();
  EXPECT_TRUE(wait_until([&] {
    auto g = geometry(x(), w);
    return g && g->width == before->width;
  }));
  app.stop();
}

TEST_F(stdin_gui_test, device_fragments_reach_the_rings_and_stdout_without_a_gap) {
  // The emulated device counts frames; every fragment read, split and moved
  // through the rings must come out on standard output in order.
  oss_emulator_config device;
  device.signal = "ramp";
  device.paced = true;
  auto app = start_kestrova({"-debug", "-stdout"}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const bool enough = wait_until([&] { return app.out_so_far().size() >= 2 * 16000; });
  const std::string out = app.out_so_far();
  ASSERT_TRUE(enough) << out.size() << " bytes\n" << app.err_so_far();
  const size_t n = out.size() / 2;
  auto sample = [&](size_t i) {
    return static_cast<uint16_t>(static_cast<unsigned char>(out[2 * i]) |
                                 static_cast<unsigned char>(out[2 * i + 1]) << 8);
  };
  // The device's first frame comes first, unless the first read found the
  // buffer filling up (the program's start took that long, as on a loaded
  // machine): that start-up surge is dropped whole, and said. From there on
  // not a frame is missing.
  const uint16_t first = sample(0);
  if (first != 0) {
    EXPECT_NE(app.err_so_far().find("startup surge prevented"), std::string::npos)
        << "standard output starts at frame " << first << "\n" << app.err_so_far();
  }
  int gaps = 0;
  for (size_t i = 0; i < n; ++i)
    if (sample(i) != static_cast<uint16_t>(first + i)) ++gaps;
  EXPECT_EQ(gaps, 0) << "of " << n << " samples from frame " << first;
  app.stop();
}

}  // namespace

namespace {

class stdin_end_gui_test : public gui_test {};

// The slide at 44100 Hz and 2048 points is 298 samples: none of these
// lengths is a whole number of slides, and the last is shorter than one.
TEST_F(stdin_end_gui_test, stdout_carries_every_sample_up_to_the_end_of_the_stream) {
  for (int samples : {2 * 44100 + 178, 44100 * 3 + 1, 297, 1}) {
    SCOPED_TRACE(samples);
    const std::string in = tone_stream(samples, 1000.0, 44100.0, 12000.0);
    auto app = start_kestrova({"-stdin", "-stdout", "-format", "le16", "-samplerate", "44100", "-fftsize", "2048"}, {}, in);
    ASSERT_TRUE(app.started()) << app.start_error();
    const bool all = wait_until([&] { return app.out_so_far().size() >= in.size(); });
    EXPECT_TRUE(all) << "got " << app.out_so_far().size() << " of " << in.size() << " bytes\n" << app.err_so_far();
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait();
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.err;
    EXPECT_EQ(result.out.size(), in.size());
    EXPECT_TRUE(result.out == in);
  }
}

// Decimated, standard output carries the decimated stream: one frame for
// every started block of "-decimateby" input frames, the last one included,
// and a trailing partial frame is dropped. The tone runs on to the last
// frame passed on (no zeros copied).
TEST_F(stdin_end_gui_test, a_decimated_stream_passes_on_its_last_block) {
  struct row {
    int by, channels, frames, trailing;
  } rows[] = {{2, 1, 2 * 44100 + 179, 1}, {4, 2, 44100 + 1, 3}};
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "-decimateby " << r.by << ", " << r.channels << " channels");
    const std::string mono = tone_stream(r.frames, 1000.0, 44100.0, 12000.0);
    std::string in;
    for (int i = 0; i < r.frames; ++i)
      for (int c = 0; c < r.channels; ++c) in.append(mono, 2 * static_cast<size_t>(i), 2);
    in.append(static_cast<size_t>(r.trailing), '\x7f');
    auto app = start_kestrova({"-stdin", "-stdout", "-format", "le16", "-samplerate", "44100", "-decimateby",
                               std::to_string(r.by), "-inchannels", std::to_string(r.channels)},
                              {}, in);
    ASSERT_TRUE(app.started()) << app.start_error();
    const size_t want = static_cast<size_t>((r.frames + r.by - 1) / r.by) * r.channels * 2;
    const bool all = wait_until([&] { return app.out_so_far().size() >= want; });
    EXPECT_TRUE(all) << "got " << app.out_so_far().size() << " of " << want << " bytes\n" << app.err_so_far();
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait();
    EXPECT_TRUE(result.exited && result.exit_code == 0) << result.err;
    ASSERT_EQ(result.out.size(), want);
    // The newest 64 frames of every channel: the tone at its level.
    for (int c = 0; c < r.channels; ++c) {
      double sum = 0;
      const size_t frames = want / (2 * r.channels);
      for (size_t i = frames - 64; i < frames; ++i) {
        const size_t at = (i * r.channels + c) * 2;
        const int v = static_cast<int16_t>(static_cast<uint8_t>(result.out[at]) | static_cast<uint8_t>(result.out[at + 1]) << 8);
        sum += double(v) * v;
      }
      EXPECT_NEAR(std::sqrt(sum / 64), 12000.0 / std::sqrt(2.0), 1000.0) << "channel " << c;
    }
  }
}

// A linear chirp fed as fast as the pipe takes it: once the stream has
// ended, the newest rows at the bottom show its last frequencies.
TEST_F(stdin_end_gui_test, the_last_seconds_of_a_fast_stream_are_drawn) {
  const double rate = 44100.0, seconds = 20.0, f0 = 200.0, f1 = 15000.0;
  const int samples = static_cast<int>(rate * seconds) + 123;
  std::string in(static_cast<size_t>(samples) * 2, '\0');
  for (int i = 0; i < samples; ++i) {
    const double t = i / rate;
    const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
    const int v = static_cast<int>(std::lround(16000.0 * std::sin(phase)));
    in[2 * i] = static_cast<char>(v & 255);
    in[2 * i + 1] = static_cast<char>((v >> 8) & 255);
  }
  // The picture takes the whole area: no spectrum panel under it.
  auto app = start_kestrova({"-stdin", "-format", "le16", "-samplerate", "44100", "-fftsize", "2048", "-debug",
                             "-spectrum_off"}, {}, in);
  ASSERT_TRUE(app.started()) << app.start_error();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // The frequency at the end of the stream, and the column one slide of
  // 298 samples earlier shows: both within a few columns.
  const double end_frequency = f0 + (f1 - f0) * samples / rate / seconds;
  const int end_column = static_cast<int>(end_frequency * 2048 / rate);
  int bottom = -1, column = -1;
  const bool drawn = wait_until(
      [&] {
        auto image = capture(x(), tone_picture::drawing_area_of(x(), w));
        if (!image) return false;
        // The lowest row with anything drawn is the newest line.
        for (int y = image->height - 1; y >= 0; --y) {
          int best = 0, best_x = -1;
          for (int x0 = 0; x0 < std::min(image->width, 1024); ++x0) {
            const rgb c = image->at(x0, y);
            if (c.r + c.g + c.b > best) {
              best = c.r + c.g + c.b;
              best_x = x0;
            }
          }
          if (best > 300) {
            bottom = y;
            column = best_x;
            break;
          }
        }
        return column >= end_column - 4 && column <= end_column + 1;
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(drawn) << "newest row " << bottom << " peaks at column " << column << ", the stream ends at column "
                     << end_column << "\n" << app.err_so_far().substr(0, 2000);
  ASSERT_TRUE(send_wm_delete(x(), w));
  app.wait();
}

}  // namespace
