// Files loading while every analysis window is open and the pointer moves
// over the spectrogram: a WAVE file over 4 MB (decoded on a thread of its
// own) and a FLAC file through its decoder's pipe, held halfway so the
// pointer surely meets rows whose samples have not come. Windows are closed
// during the load too. Under the sanitizer builds any report in the
// program's standard error fails the run (the fixture checks it).
//
// While the load waits, the rows under the pointer have no samples yet: the
// measurement readouts show dashes and the waveform draws no trace, as the
// spectrogram shows no spectrum there. Once the samples have come the same
// windows show numbers and traces.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/glyph_text.h"
#include "support/held_decoder.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

// 44.1 kHz stereo 16-bit: 26 s is 4.6 MB of samples, past the size decoded
// on a thread of its own. The held decoder lets 62 x 64 KiB (23 s) through:
// the rest, with the rows the view opens on, comes as one block of the
// decoding thread once it is let go, so a read of those rows while it
// waited is one the sanitizer can tell from a published one.
constexpr int seconds = 26;
constexpr int held_blocks = 62;
// Loads under ThreadSanitizer run many times slower.
constexpr auto load_patience = std::chrono::seconds(240);

std::string make_sweep(const temp_dir& dir, bool flac) {
  const std::string wav = dir.file("sweep.wav");
  if (!sox_make(wav, {"synth", std::to_string(seconds), "sine", "300-6000", "sine", "4000-500", "gain", "-6"},
                {.channels = 2, .rate = 44100}))
    return "";
  if (!flac) return wav;
  const std::string out = dir.file("sweep.flac");
  return run_process({"flac", "-s", "-f", "-o", out, wav}).exit_code == 0 ? out : "";
}

// Every window that reads the samples or the lines at the pointer's row.
std::vector<std::string> every_window(const std::string& path) {
  return {"-debug",
          "-geometry", "700x450+0+0",
          "-measurements.font_size", "10",
          "-waveform", "-waveform.geometry", "700x200+0+560",
          "-measurement.SINAD", "-measurement.SINAD.geometry", "+760+0",
          "-measurement.primary_dB", "-measurement.primary_dB.geometry", "+760+60",
          "-measurement.THD", "-measurement.THD.geometry", "+760+120",
          "-measurement.primary_Hz", "-measurement.primary_Hz.geometry", "+760+180",
          "-measurement.clips", "-measurement.clips.geometry", "+760+240",
          "-stats", "-average", "-histogram",
          path};
}

// The texts before each " dB" in a readout window's picture, top to bottom.
std::vector<std::string> readout_values(const window_image& img, const glyph_font& font) {
  std::vector<std::string> values;
  int from = 0;
  while (from < img.height) {
    const window_image rest = crop(img, 0, from, img.width, img.height - from);
    const auto unit = find_cells(rest, font, " dB");
    if (!unit) break;
    const int left = unit->first, top = unit->second;
    const int cells = left / font.width;
    values.push_back(read_cells(rest, font, left - cells * font.width, top, cells));
    from += top + font.height;
  }
  return values;
}

// Pixels of the waveform's plot drawn in a trace's colours (every channel
// colour has a component at full scale; the grid, the zero line and the
// window's curve have none), below the readout line at its top.
int trace_pixels(const window_image& img) {
  int n = 0;
  for (int y = 24; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const rgb c = img.at(x, y);
      const bool grey = c.r == c.g && c.g == c.b;
      n += !grey && (c.r == 255 || c.g == 255 || c.b == 255) ? 1 : 0;
    }
  return n;
}

class load_windows_runs : public gui_test {
 protected:
  // The pointer over the spectrogram's rows, one step further each call.
  void move_pointer(Window area, int step) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x(), area, &a) || a.width < 40 || a.height < 40) return;
    const int rows = a.height * 3 / 5;
    XWarpPointer(x(), None, area, 0, 0, 0, 0, 20 + (step * 37) % (a.width - 40), 10 + (step * 23) % (rows - 20));
    XSync(x(), False);
  }

  // Moves the pointer until the load has handed its lines on.
  bool move_until_loaded(process& app, Window area, int& step) {
    return wait_until(
        [&] {
          move_pointer(area, step++);
          return app.err_so_far().find("load phase lines handed") != std::string::npos || !app.running();
        },
        load_patience, std::chrono::milliseconds(30)) &&
           app.running();
  }

  // Asks the window titled title_regex to close as a window manager would
  // (the program takes it up when its load next answers events); the
  // window, or 0.
  Window ask_to_close(const std::string& title_regex) {
    const Window w = wait_for_window(x(), {title_regex, "", true});
    return w != 0 && send_wm_delete(x(), w) ? w : 0;
  }
};

TEST_F(load_windows_runs, a_file_over_four_megabytes_loads_under_the_moving_pointer_with_the_windows_open) {
  temp_dir dir;
  const std::string wav = make_sweep(dir, false);
  ASSERT_FALSE(wav.empty());
  struct start {
    const char* name;
    std::vector<std::string> args;
  };
  const start starts[] = {
      {"every window", every_window(wav)},
      {"waveform, SINAD and stats at the default size", {"-debug", "-waveform", "-measurement.SINAD", "-stats", wav}},
  };
  for (const start& s : starts) {
    SCOPED_TRACE(s.name);
    process app = start_kestrova(s.args);
    const Window main = wait_for_main_window(load_patience);
    ASSERT_NE(main, 0u) << app.err_so_far();
    const Window area = tone_picture::drawing_area_of(x(), main);
    ASSERT_NE(area, 0u);
    int step = 0;
    // Two windows closed while the samples come (or just after, where the
    // load is quick), the pointer moving all along.
    ASSERT_TRUE(wait_until(
        [&] {
          move_pointer(area, step++);
          return app.err_so_far().find("load phase first lines") != std::string::npos;
        },
        load_patience, std::chrono::milliseconds(30)))
        << app.err_so_far();
    const Window closed[] = {ask_to_close("^waveform "), ask_to_close("^SINAD$")};
    ASSERT_TRUE(move_until_loaded(app, area, step)) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("line work done", load_patience)) << app.err_so_far();
    for (Window w : closed) EXPECT_TRUE(w != 0 && wait_for_window_gone(x(), w, load_patience));
    EXPECT_EQ(close_main_window(app, main).exit_code, 0);
  }
}

TEST_F(load_windows_runs, rows_not_loaded_show_no_data_while_a_decoder_holds_the_rest) {
  if (!program_available("flac")) GTEST_SKIP() << "flac missing";
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  temp_dir dir;
  const std::string flac = make_sweep(dir, true);
  ASSERT_FALSE(flac.empty());
  env_changes held;
  ASSERT_TRUE(hold_flac_output(dir, held_blocks, held));
  process app = start_kestrova(every_window(flac), held);
  ASSERT_TRUE(app.wait_for_err("load phase first lines", load_patience)) << app.err_so_far();
  const Window main = wait_for_main_window(load_patience);
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window area = tone_picture::drawing_area_of(x(), main);
  ASSERT_NE(area, 0u);
  const Window waveform = wait_for_window(x(), {"^waveform ", "", true});
  ASSERT_NE(waveform, 0u);
  const Window plot = tone_picture::drawing_area_of(x(), waveform);
  ASSERT_NE(plot, 0u);
  std::vector<Window> readouts;
  for (const char* title : {"^SINAD$", "^primary dB$"}) {
    const Window w = wait_for_window(x(), {title, "", true});
    ASSERT_NE(w, 0u) << title;
    readouts.push_back(tone_picture::drawing_area_of(x(), w));
    ASSERT_NE(readouts.back(), 0u) << title;
  }
  // The view opens at the file's end, which has not come: wherever the
  // pointer rests on the rows, each readout row shows dashes and the
  // waveform (at the pointer's row) no trace.
  // A readout window's two rows, each as `row_ok` wants it.
  const auto dashes = [](const std::string& v) {
    return v.find("----") != std::string::npos && v.find_first_of("0123456789") == std::string::npos;
  };
  const auto numbers = [](const std::string& v) { return v.find_first_of("0123456789") != std::string::npos; };
  const auto expect_readout = [&](Window r, const std::function<bool(const std::string&)>& row_ok) {
    std::vector<std::string> values;
    EXPECT_TRUE(wait_until([&] {
      const auto img = steady_picture(x(), r);
      if (!img) return false;
      values = readout_values(*img, font);
      return values.size() == 2 && row_ok(values[0]) && row_ok(values[1]);
    })) << (values.empty() ? "no readout" : values[0] + " | " + values.back()) << "\n" << app.err_so_far();
  };
  int step = 0;
  for (int rest = 0; rest < 3; ++rest) {
    SCOPED_TRACE("pointer rest " + std::to_string(rest));
    for (int i = 0; i < 10; ++i) move_pointer(area, step++);
    for (Window r : readouts) expect_readout(r, dashes);
    int traced = -1;
    EXPECT_TRUE(wait_until([&] {
      const auto img = steady_picture(x(), plot);
      return img && (traced = trace_pixels(*img)) == 0;
    })) << traced << " trace pixels over rows not loaded";
  }
  // Windows closed while the load waits (the window answers meanwhile).
  for (const char* title : {"^THD$", "^histogram "}) {
    const Window w = ask_to_close(title);
    EXPECT_TRUE(w != 0 && wait_for_window_gone(x(), w, load_patience)) << title;
  }
  // Still waiting: nothing more has come.
  EXPECT_EQ(app.err_so_far().find("load phase lines handed"), std::string::npos) << app.err_so_far();

  ASSERT_TRUE(dir.write("go", ""));
  ASSERT_TRUE(move_until_loaded(app, area, step)) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("line work done", load_patience)) << app.err_so_far();
  // Loaded: the rows show numbers and the waveform traces them.
  move_pointer(area, step++);
  for (Window r : readouts) expect_readout(r, numbers);
  int traced = 0;
  EXPECT_TRUE(wait_until([&] {
    const auto img = steady_picture(x(), plot);
    return img && (traced = trace_pixels(*img)) > 1000;
  })) << traced << " trace pixels once loaded";
  EXPECT_EQ(close_main_window(app, main).exit_code, 0);
}

}  // namespace
