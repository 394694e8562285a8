// The drift beam through the real program: a linear sweep of 10 Hz/s made
// by sox, streamed on standard input and loaded as a file, with a 64-slice
// beam. Summed along the
// sweep's own rate the trace stays as narrow as without the beam; along the
// opposite rate it smears over many bins.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/held_decoder.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class drift_beam_gui : public gui_test {
 protected:
  // 20 s from 1000 to 1200 Hz, 44.1 kHz mono 16-bit raw.
  std::string sweep_stream(temp_dir& dir) {
    const std::string wav = dir.file("sweep.wav"), raw = dir.file("sweep.raw");
    auto r = run_process({"sox", "-n", "-r", "44100", "-b", "16", wav, "synth", "20", "sine", "1000-1200"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_process({"sox", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c", "1", raw});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(raw, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The spectrum panel below the spectrogram has grey grid lines; the
  // spectrogram's colours are never grey.
  static int spectrogram_bottom(const window_image& img) {
    for (int y = img.height / 2; y < img.height; ++y)
      for (int c = 0; c < img.width; ++c) {
        const rgb p = img.at(c, y);
        if (p.r == p.g && p.g == p.b && p.r >= 100) return y;
      }
    return img.height;
  }

  struct trace {
    int median_bright = -1;  // bright pixels per row
    int rows_lit = -1;     // rows lit
  };

  // Streams the sweep with extra options and measures the trace once the
  // whole stream is drawn (the newest row at the sweep's end and the
  // picture still).
  // With a file, the file is loaded; else the stream goes to standard input.
  trace run_sweep(const std::string& stream, const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-fftsize", "16384", "-slidesize", "2048"};
    if (file.empty()) args.insert(args.end(), {"-stdin", "-samplerate", "44100"});
    args.insert(args.end(), extra.begin(), extra.end());
    if (!file.empty()) args.push_back(file);
    auto app = file.empty() ? start_kestrova(args, {}, stream) : start_kestrova(args);
    EXPECT_TRUE(app.started()) << app.start_error();
    Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    trace t;
    if (w == 0) return t;
    Window area = tone_picture::drawing_area_of(x(), w);
    std::optional<window_image> last, now;
    int same_count = 0, bottom = 0;
    std::vector<int> lit_rows;
    const bool still = wait_until(
        [&] {
          now = capture(x(), area);
          if (!now || now->height < 400) return false;
          same_count = last && last->pixels == now->pixels ? same_count + 1 : 0;
          last = now;
          if (same_count < 3) return false;
          bottom = spectrogram_bottom(*now);
          lit_rows.clear();
          for (int y = 0; y < bottom; ++y)
            for (int c = 0; c < now->width; ++c)
              if (tone_picture::level(now->at(c, y)) >= 200) {
                lit_rows.push_back(y);
                break;
              }
          t.rows_lit = static_cast<int>(lit_rows.size());
          // The whole sweep is drawn.
          return lit_rows.size() >= 400;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(700));
    EXPECT_TRUE(still) << "rows lit " << t.rows_lit << " same " << same_count << app.err_so_far();
    if (!still) return t;
    // The last 280 rows of the trace: well after the start of a stream and
    // its click.
    std::vector<int> bright;
    for (size_t k = lit_rows.size() - 290; k < lit_rows.size() - 10; ++k) {
      const int y = lit_rows[k];
      int n = 0;
      for (int c = 0; c < now->width; ++c) n += tone_picture::level(now->at(c, y)) >= 200;
      bright.push_back(n);
    }
    std::nth_element(bright.begin(), bright.begin() + bright.size() / 2, bright.end());
    t.median_bright = bright[bright.size() / 2];
    EXPECT_TRUE(app.running()) << app.err_so_far();
    app.stop();
    return t;
  }
};

TEST_F(drift_beam_gui, sweep_stays_narrow_along_its_rate) {
  temp_dir dir;
  const std::string stream = sweep_stream(dir);
  ASSERT_GT(stream.size(), 1000000u);
  struct source {
    const char* name;
    std::string file;
    int smear;  // least extra bright pixels against the sweep
  } sources[] = {{"stdin", "", 8}, {"file", dir.file("sweep.wav"), 5}};
  for (const source& src : sources) {
    SCOPED_TRACE(src.name);
    const trace off = run_sweep(stream, src.file, {});
    const trace along =
        run_sweep(stream, src.file, {"-driftintegrator.beamslices", "64", "-driftintegrator.driftrate", "1000000"});
    const trace against =
        run_sweep(stream, src.file, {"-driftintegrator.beamslices", "64", "-driftintegrator.driftrate", "-1000000"});
    RecordProperty(std::string("bright_off_") + src.name, off.median_bright);
    RecordProperty(std::string("bright_along_") + src.name, along.median_bright);
    RecordProperty(std::string("bright_against_") + src.name, against.median_bright);
    ASSERT_GT(off.median_bright, 0);
    ASSERT_GT(along.median_bright, 0);
    EXPECT_LE(along.median_bright, off.median_bright);
    // Against the sweep the beam smears 20 Hz/s over its 64 slices.
    EXPECT_GE(against.median_bright, off.median_bright + src.smear);
  }
}

// A file decoded by flac, whose output the test holds back after its first
// half: while the rest has not come, the rows of that first half already
// show the sweep, summed along its own rate by the beam, as narrow as the
// whole file's trace drawn after the load.
TEST_F(drift_beam_gui, beam_lines_appear_while_a_file_loads) {
  if (!program_available("flac")) GTEST_SKIP() << "flac missing";
  temp_dir dir;
  sweep_stream(dir);
  const std::string flac = dir.file("sweep.flac"), go = dir.file("go");
  auto r = run_process({"flac", "-s", "-o", flac, dir.file("sweep.wav")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The real decoder. The load starts it twice, the first for the samples
  // and the second to count the output: the first run's output is held
  // after 13 x 64 KiB (about 9.7 s) until the test lets it go on.
  env_changes env;
  ASSERT_TRUE(hold_flac_output(dir, 13, env));
  auto app = start_kestrova({"-debug", "-fftsize", "16384", "-slidesize", "2048", "-driftintegrator.beamslices", "64",
                             "-driftintegrator.driftrate", "1000000", flac},
                            env);
  ASSERT_TRUE(app.started()) << app.start_error();
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // Rows lit by the sweep, and the bright pixels of each, top to bottom, once
  // the program has laid its drawing out and the picture holds still (while
  // the decoder is held, or after the load): the area is looked for on each
  // try, as another window can be the largest leaf while the layout changes.
  std::optional<window_image> last;
  int same = 0;
  auto lit = [&](std::vector<int>& bright) {
    bright.clear();
    const Window area = tone_picture::drawing_area_of(x(), w);
    if (area == 0 || !tone_picture::layout_settled(x(), area, app.err_so_far())) return false;
    auto img = capture(x(), area);
    if (!img) return false;
    same = last && last->width == img->width && last->height == img->height && last->pixels == img->pixels ? same + 1 : 0;
    last = img;
    const int bottom = spectrogram_bottom(*img);
    for (int y = 0; y < bottom; ++y) {
      int n = 0;
      for (int c = 0; c < img->width; ++c) n += tone_picture::level(img->at(c, y)) >= 200;
      if (n > 0) bright.push_back(n);
    }
    return same >= 2;
  };
  std::vector<int> during;
  ASSERT_TRUE(wait_until([&] { return lit(during) && during.size() >= 100; }, std::chrono::seconds(60),
                         std::chrono::milliseconds(300)))
      << during.size() << " rows lit\n" << app.err_so_far();
  // The load is still waiting for the rest of the file.
  EXPECT_EQ(app.err_so_far().find("lines handed"), std::string::npos) << app.err_so_far();
  dump_if_asked(last, "beam_during.ppm");
  ASSERT_TRUE(dir.write("go", ""));
  ASSERT_TRUE(app.wait_for_err("line work done", std::chrono::seconds(60))) << app.err_so_far();
  std::vector<int> after;
  last.reset();
  ASSERT_TRUE(wait_until([&] { return lit(after) && after.size() >= 400; }, std::chrono::seconds(60),
                         std::chrono::milliseconds(300)))
      << after.size() << " rows lit\n" << app.err_so_far();
  // The held decoder let through 9.7 s of the 20 s: about half the rows.
  EXPECT_LT(during.size(), after.size() * 6 / 10) << after.size() << " rows lit after the load";
  // The rows drawn during the load are as narrow as those drawn after it
  // (the rows at the start of the file, before the beam has filled, aside).
  auto median = [](std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  // The same rows once the load is done: how many rows were lit when the
  // picture was taken varies, and the sweep is wider in some stretches.
  const std::vector<int> early(during.begin() + 70, during.end());
  const std::vector<int> late(after.begin() + 70, after.begin() + static_cast<long>(during.size()));
  EXPECT_LE(median(early), median(late)) << app.err_so_far();
  app.stop();
}

}  // namespace
