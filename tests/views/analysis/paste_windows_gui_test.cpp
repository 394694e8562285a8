// Pastes of all data through the real program take only the transforms
// whose windows lie on the file's samples, not the zeros the rings hold
// before and after a loaded file: the average window's paste (button 2,
// the bank saved through its collect menu) against numpy's mean of those
// windows, beside the measurement paste of the same data; a selection
// inside the file pastes what it did. And the drift integrator's automatic
// re-paste after a rate change equals a Delete and a paste at that rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

// 1 kHz + 5 kHz at -12 dBFS each, 16-bit mono, with triangular dither (a
// noise floor in every bin, whatever the rate): argv path, rate, seconds.
const char* const two_tones = R"(
import sys, wave
import numpy as np
path, rate, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
t = np.arange(int(rate * seconds)) / rate
a = 32768 * 10 ** (-12 / 20)
d = np.random.default_rng(60).uniform(-0.5, 0.5, (2, len(t))).sum(axis=0)
x = np.rint(a * np.sin(2 * np.pi * 1000 * t) + a * np.sin(2 * np.pi * 5000 * t + 0.5) + d).astype("<i2")
with wave.open(path, "wb") as f:
    f.setnchannels(1)
    f.setsampwidth(2)
    f.setframerate(rate)
    f.writeframes(x.tobytes())
)";

// The loaded file as the rings hold it (n zeros, the file, n zeros) and
// the windows of n points the spectrogram's lines take (ending at whole
// slides from the ring's start), Blackman, power spectra. argv: path, n,
// slide, a saved bank ("Hz mean-power" lines), mode.
// Mode "file": the mean of the windows that lie on the file's samples
// against the bank, both in dB over the bank's strongest bin: prints the rms
// of the difference over the spectrum, the 0 Hz values (mean, bank), and the
// mean's 0 Hz in dB under a full-scale sine's peak and the window's
// equivalent noise bandwidth in dB of bins, one side.
// Mode "run": the run of consecutive windows whose mean fits the bank best
// (searched on the first 64 bins and the strongest): prints the rms over
// the spectrum and the file-relative ends of its first and last windows.
const char* const window_means = R"(
import sys, wave
import numpy as np
path, n, slide, saved, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
with wave.open(path) as f:
    x = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(float)
L = len(x)
ring = np.concatenate([np.zeros(n), x, np.zeros(n)])
w = np.blackman(n)
ends = np.arange(slide, len(ring) + 1, slide)
ends = ends[ends >= n]
p = np.array([np.abs(np.fft.rfft(ring[e - n:e] * w)[: n // 2]) ** 2 for e in ends])
cum = np.vstack([np.zeros(n // 2), np.cumsum(p, axis=0)])
got = np.loadtxt(saved)[:, 1]
top = int(np.argmax(got))
g = 10 * np.log10(got / got[top])
def db(m):
    return 10 * np.log10(m / m[..., top : top + 1])
if mode == "file":
    on = np.flatnonzero((ends >= 2 * n) & (ends <= n + L))
    i, j = on[0], on[-1] + 1
    m = (cum[j] - cum[i]) / (j - i)
    d = db(m) - g
    full = (32768 * w.sum() / 2) ** 2
    enbw = n * np.sum(w * w) / np.sum(w) ** 2
    print(np.sqrt(np.mean(d * d)), db(m)[0], g[0], 10 * np.log10(m[0] / full), 10 * np.log10(2 * enbw))
else:
    bins = np.r_[np.arange(64), top]
    best = (1e9, 0, 0)
    for c in range(1, len(ends) + 1):
        m = (cum[c:, bins] - cum[:-c, bins]) / c
        r = np.sqrt(np.mean((10 * np.log10(m / m[:, -1:]) - g[bins]) ** 2, axis=1))
        k = int(np.argmin(r))
        if r[k] < best[0]:
            best = (r[k], k, c)
    _, k, c = best
    d = db((cum[k + c] - cum[k]) / c) - g
    print(np.sqrt(np.mean(d * d)), ends[k] - n, ends[k + c - 1] - n)
)";

// A file shorter than the transform: the one window that ends at its last
// sample (the zeros before it, then the file), Blackman as scipy makes it,
// in the average's dB scale (0 dB a full-scale sine's peak). argv: path,
// n, saved bank (one "Hz dB" line a bin). Prints the strongest bin's
// frequency of both, then for the strongest bin and its neighbours at
// -8, -3, +3, +8 and bin 0: bin, the bank's dB, numpy's dB; last the
// power of the whole spectrum in dB of a full-scale sine (its sum over the
// window's equivalent noise bandwidth).
const char* const last_window = R"(
import sys, wave
import numpy as np
from scipy.signal import get_window
path, n, saved = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with wave.open(path) as f:
    rate = f.getframerate()
    x = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(float)
w = get_window("blackman", n, fftbins=False)
seg = np.concatenate([np.zeros(n - len(x)), x])
p = np.abs(np.fft.rfft(seg * w)[: n // 2]) ** 2
full = (32768 * w.sum() / 2) ** 2
ref = 10 * np.log10(p / full)
got = np.loadtxt(saved)
k = int(np.argmax(ref))
print(got[int(np.argmax(got[:, 1])), 0], k * rate / n)
for b in [k, k - 8, k - 3, k + 3, k + 8, 0]:
    print(b, got[b, 1], ref[b])
enbw = n * np.sum(w * w) / np.sum(w) ** 2
print(10 * np.log10(p.sum() / (full * enbw)))
)";

class paste_windows_gui : public gui_test {
 protected:
  // The average window's F1 saved through popup > Collect > "save file as
  // ...": one "Hz value" line a bin.
  std::string save_bank(process& app, Window plot, const std::string& path, int bins);
  // Pastes (button 2) once the file is drawn, then waits for the plot to
  // settle on the new curve.
  void paste(process& app, Window plot);
  // The plot once it has left `before` and holds still, with no paste
  // progress window open: a paste's curve drawn whole. nullopt after a
  // minute.
  std::optional<window_image> pasted_after(Window plot, const window_image& before);
  // Button 2 in a measurement window: the values its "# paste" log line
  // shows ("-debugmeasure"), empty when none came.
  std::vector<double> measure_paste(process& app, Window window);
};

std::string paste_windows_gui::save_bank(process& app, Window plot, const std::string& path, int bins) {
  std::remove(path.c_str());
  Window popup = post_popup(plot, 200, 200);
  EXPECT_NE(popup, 0u);
  if (!popup) return {};
  std::vector<int> rows;
  EXPECT_TRUE(wait_until([&] { return (rows = menu_entry_rows(x(), popup)).size() >= 9; })) << rows.size();
  if (rows.empty()) return {};
  std::vector<Window> before = find_windows(x(), {"", "", true});
  click(display(), popup, 30, rows[0], 1);
  Window collect = wait_for_new_menu(before);
  EXPECT_NE(collect, 0u);
  if (!collect) return {};
  EXPECT_TRUE(wait_until([&] { return (rows = menu_entry_rows(x(), collect)).size() == 8; })) << rows.size();
  if (rows.size() != 8) return {};
  click(display(), collect, 30, rows[6], 1);
  Window dialog = wait_for_window(x(), {"^save average spectrum as \\.\\.\\.$", "", true});
  EXPECT_NE(dialog, 0u) << app.err_so_far();
  if (!dialog) return {};
  key(display(), dialog, "End");
  xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0", "BackSpace"});
  type_text(display(), dialog, path);
  key(display(), dialog, "Return");
  std::string text;
  EXPECT_TRUE(wait_until([&] {
    text = read_file(path);
    return std::count(text.begin(), text.end(), '\n') == bins;
  })) << text.size() << app.err_so_far();
  return text;
}

std::optional<window_image> paste_windows_gui::pasted_after(Window plot, const window_image& before) {
  std::optional<window_image> last;
  const bool settled = wait_until(
      [&] {
        auto now = capture(x(), plot);
        const bool same = now && last && now->pixels == last->pixels && now->pixels != before.pixels &&
                          find_windows(x(), {"^paste average$", "", true}).empty();
        last = now;
        return same;
      },
      std::chrono::seconds(60));
  return settled ? last : std::nullopt;
}

void paste_windows_gui::paste(process& app, Window plot) {
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << app.err_so_far();
  const auto before = steady_picture(x(), plot);
  ASSERT_TRUE(before);
  ASSERT_TRUE(click(display(), plot, 300, 200, 2));
  ASSERT_TRUE(pasted_after(plot, *before)) << app.err_so_far();
}

std::vector<double> values_of(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (double hz = 0, value = 0; in >> hz >> value;) v.push_back(value);
  return v;
}

// The reference's figures, as numbers.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (double d = 0; in >> d;) v.push_back(d);
  return v;
}

std::vector<double> paste_windows_gui::measure_paste(process& app, Window window) {
  const Window area = tone_picture::drawing_area_of(x(), window);
  if (area == 0 || !xdotool(display(), {"windowraise", window_id_text(window)})) return {};
  std::string err;
  const bool logged = wait_until([&] {
    err = app.err_so_far();
    const size_t at = err.find("# paste");
    if (at != std::string::npos && err.find('\n', at) != std::string::npos) return true;
    if (at == std::string::npos) click(display(), area, 20, 10, 2);
    return false;
  });
  if (!logged) return {};
  const size_t at = err.find("# paste") + 7;
  return numbers(err.substr(at, err.find('\n', at) - at));
}

// The last value the "-debug" lines logged after key, or -1.
int logged_after(const std::string& err, const std::string& key) {
  const size_t at = err.rfind(key);
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + key.size());
}

// Two tones in a 2 s file, 2048 points, Blackman, the paste stepping one
// slide (optimum overlap off): the average paste of all data (button 2)
// against numpy's mean of the windows on the file, at 0 Hz and over the
// spectrum, and the measurement paste's 0 Hz ("select dB" over bin 0)
// beside it. Then a selection dragged inside the file: its paste is a run
// of windows that lie on the file, as before.
TEST_F(paste_windows_gui, all_data_pastes_take_the_windows_on_the_file) {
  constexpr int n = 2048;
  struct file_case {
    int rate;
    bool select;  // also paste a selection inside the file
  } cases[] = {{44100, true}, {8000, false}};
  temp_dir dir("paste-windows");
  for (const file_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    const std::string wav = dir.file("tones" + std::to_string(c.rate) + ".wav");
    ASSERT_EQ(run_process({"/usr/bin/python3", "-c", two_tones, wav, std::to_string(c.rate), "2"}).exit_code, 0)
        << "needs python3-numpy";
    auto app = start_kestrova({"-debug", "-debugmeasure", "-fftsize", std::to_string(n), "-windowing.type", "5",
                               "-driftintegrator.optimumoverlap", "0", "-average.saveraw", "-average",
                               "-measurement.select_dB", "-measurements.bin_start", "0", "-measurements.bin_end",
                               "0", wav});
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    const Window average = wait_for_window(x(), {"^average", "", true});
    ASSERT_NE(average, 0u) << app.err_so_far();
    const Window select = wait_for_window(x(), {"^select dB$", "", true});
    ASSERT_NE(select, 0u) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(select), "900", "700"}));
    const Window plot = tone_picture::drawing_area_of(x(), average);
    ASSERT_NE(plot, 0u);
    ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(average)}));
    ASSERT_NO_FATAL_FAILURE(paste(app, plot));
    const std::string saved = dir.file("all" + std::to_string(c.rate) + ".txt");
    ASSERT_FALSE(save_bank(app, plot, saved, n / 2).empty());
    const int slide = logged_after(app.err_so_far(), "slide_size=");
    ASSERT_GT(slide, 0) << app.err_so_far();
    const auto file = run_process({"/usr/bin/python3", "-c", window_means, wav, std::to_string(n),
                                   std::to_string(slide), saved, "file"},
                                  {}, std::chrono::seconds(120));
    ASSERT_EQ(file.exit_code, 0) << file.err;
    const auto f = numbers(file.out);
    ASSERT_EQ(f.size(), 5u) << file.out;

    // The measurement paste of the same data: bin 0's power.
    const auto measured = measure_paste(app, select);
    ASSERT_FALSE(measured.empty()) << app.err_so_far();
    std::printf("%d Hz, slide %d: average paste over the spectrum %.3f dB rms from the mean of the windows on "
                "the file; 0 Hz %.2f dB (numpy %.2f) under the peak; numpy's 0 Hz %.2f dBFS, the measurement "
                "paste's %.2f\n",
                c.rate, slide, f[0], f[2], f[1], f[3], measured[0]);
    EXPECT_LT(f[0], 0.15) << "rms over the spectrum";
    EXPECT_NEAR(f[2], f[1], 0.1) << "0 Hz";
    // The measurement's band power over bin 0 takes the same windows.
    EXPECT_NEAR(measured[0], f[3] - f[4], 0.1) << "the measurement paste at 0 Hz";

    if (c.select) {
      // A drag down the spectrogram's rows, inside the file; Delete empties
      // F1 and button 2 pastes the selection.
      const auto g = geometry(x(), tone_picture::drawing_area_of(x(), main));
      ASSERT_TRUE(g);
      const std::string id = window_id_text(tone_picture::drawing_area_of(x(), main));
      XRaiseWindow(x(), main);
      sync(x());
      const int top = g->height / 5, bottom = g->height / 2;
      ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, "200", std::to_string(top), "mousedown", "1",
                                      "mousemove", "--window", id, "200", std::to_string((top + bottom) / 2),
                                      "mousemove", "--window", id, "200", std::to_string(bottom), "mouseup", "1"}));
      ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(average)}));
      ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "100", "100"}));
      ASSERT_TRUE(key(display(), plot, "Delete"));
      ASSERT_TRUE(wait_until([&] {
        const auto img = capture(x(), plot);
        return img && tone_picture::level(img->at(300, 300)) < 200;
      }));
      ASSERT_NO_FATAL_FAILURE(paste(app, plot));
      const std::string part = dir.file("selection" + std::to_string(c.rate) + ".txt");
      ASSERT_FALSE(save_bank(app, plot, part, n / 2).empty());
      const auto run = run_process({"/usr/bin/python3", "-c", window_means, wav, std::to_string(n),
                                    std::to_string(slide), part, "run"},
                                   {}, std::chrono::seconds(120));
      ASSERT_EQ(run.exit_code, 0) << run.err;
      const auto r = numbers(run.out);
      ASSERT_EQ(r.size(), 3u) << run.out;
      std::printf("selection: the windows ending at samples %.0f .. %.0f, %.3f dB rms\n", r[1], r[2], r[0]);
      EXPECT_LT(r[0], 0.15) << run.out;
      EXPECT_GT(r[1], n) << "inside the file";
      EXPECT_LT(r[2], c.rate * 2) << "inside the file";
      EXPECT_GT(r[2] - r[1], 10 * slide);
    }
    EXPECT_TRUE(app.running()) << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), main));
    app.wait();
  }
}

// A file of 1,000 samples under a transform of 2048: button 2 in the
// average pastes the one transform that ends at its last sample (the row
// the spectrogram shows), against numpy's spectrum of that window; and the
// measurement paste of the same data reads its 1 kHz.
TEST_F(paste_windows_gui, a_file_shorter_than_the_transform_pastes_its_one_window) {
  constexpr int n = 2048;
  temp_dir dir("paste-short");
  const std::string wav = dir.file("short.wav");
  const auto made = run_process({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", wav, "synth",
                                 "0.125", "sine", "1000"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // In this window the loader's slide leaves the file's last sample off
  // the drift slices' grid.
  auto app = start_kestrova({"-debug", "-debugmeasure", "-average", "-fftsize", std::to_string(n),
                             "-spectro.geometry", "700x450+0+0", "-measurement.primary_Hz", "-measurement.select_dB", "-measurements.bin_start", "0",
                             "-measurements.bin_end", std::to_string(n / 2 - 1), wav});
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window average = wait_for_window(x(), {"^average", "", true});
  ASSERT_NE(average, 0u) << app.err_so_far();
  const Window primary = wait_for_window(x(), {"^primary Hz$", "", true});
  const Window select = wait_for_window(x(), {"^select dB$", "", true});
  ASSERT_TRUE(primary != 0 && select != 0) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(primary), "900", "600"}));
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(select), "900", "750"}));
  const Window plot = tone_picture::drawing_area_of(x(), average);
  ASSERT_NE(plot, 0u);
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(average)}));
  ASSERT_NO_FATAL_FAILURE(paste(app, plot));
  const std::string saved = dir.file("short.txt");
  ASSERT_FALSE(save_bank(app, plot, saved, n / 2).empty());
  const auto ref = run_process({"/usr/bin/python3", "-c", last_window, wav, std::to_string(n), saved}, {},
                               std::chrono::seconds(120));
  ASSERT_EQ(ref.exit_code, 0) << ref.err << "needs python3-numpy and python3-scipy";
  const auto r = numbers(ref.out);
  ASSERT_EQ(r.size(), 2u + 6 * 3 + 1) << ref.out;
  std::printf("strongest bin: the average's %.2f Hz, numpy's %.2f Hz\n", r[0], r[1]);
  EXPECT_NEAR(r[0], r[1], 0.01);
  std::printf("%6s %12s %12s\n", "bin", "average dB", "numpy dB");
  for (int i = 0; i < 6; ++i) {
    const double* row = &r[2 + 3 * i];
    std::printf("%6.0f %12.4f %12.4f\n", row[0], row[1], row[2]);
    EXPECT_NEAR(row[1], row[2], 0.05) << "bin " << row[0];
  }

  // The measurement paste (button 2 in "select dB"): 1 kHz, and the power
  // of that window's whole spectrum.
  const auto measured = measure_paste(app, select);
  ASSERT_EQ(measured.size(), 2u) << app.err_so_far();
  std::printf("measurement paste: primary %.4f Hz, select dB %.4f (numpy %.4f)\n", measured[0], measured[1],
              r.back());
  EXPECT_NEAR(measured[0], 1000.0, 1.0);
  EXPECT_NEAR(measured[1], r.back(), 0.1);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), main));
  app.wait();
}

// A file shorter than the transform at a rate other than the start's: the
// power of its one window over bands of bins, as numpy gives it, in dB of
// a full-scale sine over the window's equivalent noise bandwidth (0 Hz
// counts half: one side). argv: path, n, then "first:last" bands.
const char* const band_powers = R"(
import sys, wave
import numpy as np
from scipy.signal import get_window
path, n = sys.argv[1], int(sys.argv[2])
with wave.open(path) as f:
    x = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(float)
w = get_window("blackman", n, fftbins=False)
seg = np.concatenate([np.zeros(n - len(x)), x])
p = np.abs(np.fft.rfft(seg * w)[: n // 2]) ** 2
p[0] *= 0.5
full = (32768 * w.sum() / 2) ** 2
enbw = n * np.sum(w * w) / np.sum(w) ** 2
for band in sys.argv[3:]:
    a, b = map(int, band.split(":"))
    print(10 * np.log10(p[a : b + 1].sum() / (full * enbw)))
)";

// The band named on the command line holds the bins of the file it comes
// with: "select dB" pasted over the one window of a 1,000-sample file at
// 8 kHz (the program starts at another rate) reads numpy's power of those
// bins, wherever the band lies.
TEST_F(paste_windows_gui, select_db_over_a_short_file_reads_the_bins_named_wherever_the_band_lies) {
  constexpr int n = 2048;
  temp_dir dir("paste-bands");
  const std::string wav = dir.file("short.wav");
  const auto made = run_process({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", wav, "synth",
                                 "0.125", "sine", "1000"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  struct band {
    const char* where;
    int first, last;
  } bands[] = {{"bin 0", 0, 0},       {"low", 10, 40},   {"the tone's", 250, 262},
               {"middle", 400, 520}, {"high", 700, 1000}, {"whole", 0, n / 2 - 1}};
  std::vector<std::string> args = {"-c", band_powers, wav, std::to_string(n)};
  for (const band& b : bands) args.push_back(std::to_string(b.first) + ":" + std::to_string(b.last));
  args.insert(args.begin(), "/usr/bin/python3");
  const auto ref = run_process(args, {}, std::chrono::seconds(120));
  ASSERT_EQ(ref.exit_code, 0) << ref.err << "needs python3-numpy and python3-scipy";
  const auto expected = numbers(ref.out);
  ASSERT_EQ(expected.size(), std::size(bands)) << ref.out;
  std::printf("%-10s %5s %5s %12s %12s\n", "band", "first", "last", "select dB", "numpy dB");
  for (size_t i = 0; i < std::size(bands); ++i) {
    const band& b = bands[i];
    auto app = start_kestrova({"-debug", "-debugmeasure", "-fftsize", std::to_string(n), "-measurement.select_dB",
                               "-measurements.bin_start", std::to_string(b.first), "-measurements.bin_end",
                               std::to_string(b.last), wav});
    ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
    ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; }))
        << app.err_so_far();
    const Window select = wait_for_window(x(), {"^select dB$", "", true});
    ASSERT_NE(select, 0u) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(select), "900", "700"}));
    const auto measured = measure_paste(app, select);
    ASSERT_EQ(measured.size(), 1u) << app.err_so_far();
    std::printf("%-10s %5d %5d %12.4f %12.4f\n", b.where, b.first, b.last, measured[0], expected[i]);
    EXPECT_NEAR(measured[0], expected[i], 0.1) << b.where << " band " << b.first << ".." << b.last;
    app.stop();
  }
}

// The band a Quit saves comes back with the same file: a start naming the
// tone's bins of a 1,000-sample file at 8 kHz, Quit, and a start on the
// file alone reads numpy's power of those bins again.
TEST_F(paste_windows_gui, a_band_saved_at_quit_reads_the_same_bins_of_the_same_file) {
  constexpr int n = 2048;
  temp_dir dir("paste-band-restart");
  const std::string wav = dir.file("short.wav");
  const auto made = run_process({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", wav, "synth",
                                 "0.125", "sine", "1000"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto ref = run_process({"/usr/bin/python3", "-c", band_powers, wav, std::to_string(n), "250:262"}, {},
                               std::chrono::seconds(120));
  ASSERT_EQ(ref.exit_code, 0) << ref.err << "needs python3-numpy and python3-scipy";
  const auto expected = numbers(ref.out);
  ASSERT_EQ(expected.size(), 1u) << ref.out;
  const std::vector<std::vector<std::string>> starts = {
      {"-debug", "-debugmeasure", "-fftsize", std::to_string(n), "-measurement.select_dB", "-measurements.bin_start",
       "250", "-measurements.bin_end", "262", wav},
      {"-debug", "-debugmeasure", wav}};
  for (size_t i = 0; i < starts.size(); ++i) {
    const char* what = i == 0 ? "the band named" : "after a Quit";
    auto app = start_kestrova(starts[i]);
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; }))
        << app.err_so_far();
    const Window select = wait_for_window(x(), {"^select dB$", "", true});
    ASSERT_NE(select, 0u) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(select), "900", "700"}));
    const auto measured = measure_paste(app, select);
    ASSERT_EQ(measured.size(), 1u) << app.err_so_far();
    std::printf("%s: select dB over bins 250..262 %.4f (numpy %.4f)\n", what, measured[0], expected[0]);
    EXPECT_NEAR(measured[0], expected[0], 0.1) << what;
    ASSERT_TRUE(send_wm_delete(x(), main));
    app.wait();
  }
}

// A file opened later moves the band with the rate, so that it keeps its
// frequencies: the tone's bins of a 16 kHz file, then an 8 kHz file from
// the open dialog, whose tone lies at twice the bins.
TEST_F(paste_windows_gui, a_file_opened_later_keeps_the_bands_frequencies) {
  constexpr int n = 2048;
  temp_dir dir("paste-band-open");
  const std::string first = dir.file("first.wav"), second = dir.file("second.wav");
  for (const auto& [path, rate, seconds] : {std::tuple{first, "16000", "0.0625"}, std::tuple{second, "8000", "0.125"}})
    ASSERT_EQ(run_process({"sox", "-n", "-r", rate, "-c", "1", "-b", "16", "-e", "signed", path, "synth", seconds,
                           "sine", "1000"})
                  .exit_code,
              0);
  std::vector<double> expected;
  for (const auto& [path, band] : {std::pair{first, "125:131"}, std::pair{second, "250:262"}}) {
    const auto ref = run_process({"/usr/bin/python3", "-c", band_powers, path, std::to_string(n), band}, {},
                                 std::chrono::seconds(120));
    ASSERT_EQ(ref.exit_code, 0) << ref.err << "needs python3-numpy and python3-scipy";
    const auto v = numbers(ref.out);
    ASSERT_EQ(v.size(), 1u) << ref.out;
    expected.push_back(v[0]);
  }
  auto app = start_kestrova({"-debug", "-debugmeasure", "-fftsize", std::to_string(n), "-measurement.select_dB",
                             "-measurements.bin_start", "125", "-measurements.bin_end", "131", first});
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; }))
      << app.err_so_far();
  const Window select = wait_for_window(x(), {"^select dB$", "", true});
  ASSERT_NE(select, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(select), "900", "700"}));
  // Button 2 in "select dB" until a "# paste" line comes after `from`.
  auto paste_after = [&](size_t from) {
    const Window area = tone_picture::drawing_area_of(x(), select);
    std::string err;
    size_t at = std::string::npos;
    const bool logged = wait_until([&] {
      err = app.err_so_far();
      at = err.find("# paste", from);
      if (at != std::string::npos && err.find('\n', at) != std::string::npos) return true;
      if (at == std::string::npos) click(display(), area, 20, 10, 2);
      return false;
    });
    return logged ? numbers(err.substr(at + 7, err.find('\n', at) - at - 7)) : std::vector<double>{};
  };
  const auto before = paste_after(0);
  ASSERT_EQ(before.size(), 1u) << app.err_so_far();
  const size_t said = app.err_so_far().size();
  const Window area = tone_picture::drawing_area_of(x(), main);
  ASSERT_TRUE(key(display(), area, "alt+o"));
  const Window dialog = wait_for_window(x(), {"^open file$", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  ASSERT_TRUE(key(display(), dialog, "End"));
  ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                  "BackSpace"}));
  ASSERT_TRUE(type_text(display(), dialog, second));
  ASSERT_TRUE(key(display(), dialog, "Return"));
  ASSERT_TRUE(wait_until([&] {
    const std::string err = app.err_so_far();
    const size_t read = err.find("read_audio_samples frames=1000 of 1000", said);
    return read != std::string::npos && err.find("line work done", read) != std::string::npos;
  })) << app.err_so_far();
  const auto after = paste_after(app.err_so_far().size());
  ASSERT_EQ(after.size(), 1u) << app.err_so_far();
  std::printf("16 kHz file, bins 125..131: select dB %.4f (numpy %.4f); 8 kHz file opened: %.4f (numpy over bins "
              "250..262 %.4f)\n",
              before[0], expected[0], after[0], expected[1]);
  EXPECT_NEAR(before[0], expected[0], 0.1);
  EXPECT_NEAR(after[0], expected[1], 0.1);
  ASSERT_TRUE(send_wm_delete(x(), main));
  app.wait();
}

// Leaf windows of a size under top, ordered left to right.
std::vector<Window> leaves_of(Display* d, Window top, int width, int height) {
  std::vector<std::pair<int, Window>> found;
  std::function<void(const tree_node&)> walk = [&](const tree_node& node) {
    if (node.children.empty() && node.geom.width == width && node.geom.height == height)
      found.push_back({node.geom.x, node.id});
    for (const auto& c : node.children) walk(c);
  };
  walk(window_tree(d, top));
  std::sort(found.begin(), found.end());
  std::vector<Window> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

// The highest bin within 6 dB of the strongest, in Hz: the band's top edge.
double top_edge(const std::string& text) {
  std::vector<std::pair<double, double>> lines;
  std::istringstream in(text);
  for (double hz = 0, db = 0; in >> hz >> db;) lines.push_back({hz, db});
  double peak = -1e9, edge = 0;
  for (const auto& l : lines) peak = std::max(peak, l.second);
  for (const auto& l : lines)
    if (l.second > peak - 6) edge = l.first;
  return edge;
}

// A sweep loaded with the transform cache and "auto average paste on drift
// rate change", the average pasted at 50 Hz/s (button 2); then the drift
// integrator's centre button (rate 0) and its arrows (5 Hz/s a step) paste
// the average again at each new rate. Each re-paste, saved, must equal a
// Delete and a paste at that rate, saved the same way.
TEST_F(paste_windows_gui, drift_rate_change_repastes_into_an_empty_bank) {
  temp_dir dir("drift-repaste");
  const std::string wav = dir.file("drift.wav");
  const auto made =
      run_process({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "5", "sine", "1000-1500", "vol", "0.5"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto app = start_kestrova({"-debug", "-fftsize", "1024", "-driftintegrator.driftrate", "5000000",
                             "-driftintegrator.increment", "500000", "-driftintegrator.transformcache",
                             "-driftintegrator.autoaveragepaste", "-average", "-driftintegrator", wav});
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window average = wait_for_window(x(), {"^average", "", true});
  ASSERT_NE(average, 0u) << app.err_so_far();
  const Window drift = wait_for_window(x(), {"^drift integrator$", "", true});
  ASSERT_NE(drift, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(drift), "700", "500"}));
  const Window plot = tone_picture::drawing_area_of(x(), average);
  ASSERT_NE(plot, 0u);
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(average)}));
  ASSERT_NO_FATAL_FAILURE(paste(app, plot));

  // The centre button (the upper of the two small ones) and the arrows.
  std::vector<Window> small, arrows;
  ASSERT_TRUE(wait_until([&] { return (small = leaves_of(x(), drift, 11, 11)).size() == 2; })) << small.size();
  ASSERT_TRUE(wait_until([&] { return (arrows = leaves_of(x(), drift, 26, 26)).size() == 2; })) << arrows.size();
  std::sort(small.begin(), small.end(), [&](Window a, Window b) { return geometry(x(), a)->y < geometry(x(), b)->y; });
  struct step {
    const char* name;
    Window button;
  } steps[] = {{"centre (0 Hz/s)", small[0]}, {"right (5 Hz/s)", arrows[1]}, {"right (10 Hz/s)", arrows[1]},
               {"left (5 Hz/s)", arrows[0]}};
  int k = 0;
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    const auto before = capture(x(), plot);
    ASSERT_TRUE(before);
    ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(drift)}));
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(s.button), "5", "5", "mousedown", "1"}));
    wait_until([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
    // The re-paste: the plot changes, then holds still.
    const auto last = pasted_after(plot, *before);
    ASSERT_TRUE(last) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(average)}));
    const std::string again = save_bank(app, plot, dir.file("again" + std::to_string(k) + ".txt"), 512);
    ASSERT_FALSE(again.empty());
    // Delete, then a paste at the same rate.
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), "100", "100"}));
    ASSERT_TRUE(key(display(), plot, "Delete"));
    ASSERT_TRUE(wait_until([&] {
      const auto img = capture(x(), plot);
      return img && img->pixels != last->pixels;
    }));
    ASSERT_NO_FATAL_FAILURE(paste(app, plot));
    const std::string fresh = save_bank(app, plot, dir.file("fresh" + std::to_string(k) + ".txt"), 512);
    ASSERT_FALSE(fresh.empty());
    const auto a = values_of(again), b = values_of(fresh);
    double worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    std::printf("%s: re-paste's top edge %.1f Hz, a fresh paste's %.1f Hz; at most %.2f dB apart\n", s.name,
                top_edge(again), top_edge(fresh), worst);
    EXPECT_EQ(again, fresh);
    ++k;
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), main));
  app.wait();
}

}  // namespace
