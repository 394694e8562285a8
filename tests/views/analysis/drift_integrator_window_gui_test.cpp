// The "drift integrator" window in the real program: opened by its option
// and from the popup, its options written back in order, bad option values,
// the beam width scale's mapping to slices (read from the "-debug" lines of
// the memory manager) and the arrows, insensitive with auto drift.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class drift_window_gui : public gui_test {
 protected:
  std::string settings_file() { return home().read(".kestrova/kestrova_rc"); }

  Window wait_drift_window(process& app) {
    Window w = 0;
    wait_until([&] {
      auto found = find_windows(x(), {"^drift integrator$", "", true});
      if (!found.empty()) w = found[0];
      return w != 0;
    });
    EXPECT_NE(w, 0u) << app.err_so_far();
    return w;
  }

  // Quits through the close key on the main window (the settings are saved).
  void quit(process& app, Window main) {
    xdotool(display(), {"mousemove", "--window", window_id_text(main), "200", "200"});
    for (int attempt = 0; attempt < 20 && app.running(); ++attempt) {
      key(display(), main, "alt+w");
      wait_until([&] { return !app.running(); }, std::chrono::milliseconds(500));
    }
    const auto& result = app.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }

  // Leaf windows of a size, ordered top to bottom, then left to right.
  std::vector<Window> leaves(Window top, int width, int height) {
    std::vector<std::pair<std::pair<int, int>, Window>> found;
    std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
      if (n.children.empty() && n.geom.width == width && n.geom.height == height)
        found.push_back({{n.geom.y, n.geom.x}, n.id});
      for (const auto& c : n.children) walk(c);
    };
    walk(window_tree(x(), top));
    std::sort(found.begin(), found.end());
    std::vector<Window> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }

  // The last "-debug" line of the memory manager after a change.
  std::string last_manage_line(process& app) {
    const std::string err = app.err_so_far();
    const std::size_t at = err.rfind("manage_drift_integrator_(");
    if (at == std::string::npos) return {};
    return err.substr(at, err.find('\n', at) - at);
  }
};

// Given options come back in the settings file in their order; a bad value
// prints its ERROR line and keeps the default.
TEST_F(drift_window_gui, options_open_the_window_and_are_written_back_in_order) {
  auto app = start_kestrova({"-pause", "-driftintegrator", "-driftintegrator.limiter", "500",
                             "-driftintegrator.increment", "2000", "-driftintegrator.paste_algorithm", "2",
                             "-driftintegrator.auto_drift_quality", "3", "-driftintegrator.optimumoverlap", "2",
                             "-driftintegrator.transformcache", "-driftintegrator.autoaveragepaste",
                             "-driftintegrator.coherent_integration", "-driftintegrator.driftrate", "150",
                             "-driftintegrator.auto_drift", "-driftintegrator.anti_alias"});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_NE(wait_drift_window(app), 0u);
  quit(app, main);
  const std::string rc = settings_file();
  std::size_t at = rc.find("driftintegrator\n");
  ASSERT_NE(at, std::string::npos) << rc;
  // The transform cache needs a beam: the width became 2.
  for (const char* line :
       {"driftintegrator.beamslices 2\n", "driftintegrator.driftrate 150\n", "driftintegrator.increment 2000\n",
        "driftintegrator.optimumoverlap 2\n", "driftintegrator.limiter 500\n", "driftintegrator.transformcache\n",
        "driftintegrator.coherent_integration\n", "driftintegrator.auto_drift\n",
        "driftintegrator.paste_algorithm 2\n", "driftintegrator.auto_drift_quality 3\n",
        "driftintegrator.autoaveragepaste\n", "driftintegrator.anti_alias\n"}) {
    const std::size_t next = rc.find(line, at);
    EXPECT_NE(next, std::string::npos) << line << rc;
    if (next != std::string::npos) at = next;
  }

  // A fresh settings file: the rejected values leave the defaults.
  std::remove(home().file(".kestrova/kestrova_rc").c_str());
  auto bad = start_kestrova({"-pause", "-driftintegrator.limiter", "5000", "-driftintegrator.paste_algorithm",
                             "7", "-driftintegrator.auto_drift_quality", "0", "-driftintegrator.driftrate",
                             "999999999"});
  main = wait_for_main_window();
  ASSERT_NE(main, 0u) << bad.err_so_far();
  const std::string err = bad.err_so_far();
  quit(bad, main);
  for (const char* line : {"ERROR, -driftintegrator.limiter 5000 is out of bounds {1 ... 1000}\n",
                           "ERROR, -driftintegrator.paste_algorithm 7 is out of bounds {0 ... 3}\n",
                           "ERROR, -driftintegrator.auto_drift_quality 0 is out of bounds {1 ... 10}\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  const std::string rc2 = settings_file();
  for (const char* line : {"driftintegrator.limiter 1000\n", "driftintegrator.paste_algorithm 0\n",
                           "driftintegrator.auto_drift_quality 1\n"})
    EXPECT_NE(rc2.find(line), std::string::npos) << line << rc2;
  // A rate beyond the largest one is clamped to it.
  const std::size_t rate_at = rc2.find("driftintegrator.driftrate ");
  ASSERT_NE(rate_at, std::string::npos) << rc2;
  const long saved = std::stol(rc2.substr(rate_at + 26));
  EXPECT_GT(saved, 0);
  EXPECT_LT(saved, 999999999L);
}

// The popup's "process" cascade opens the window.
TEST_F(drift_window_gui, popup_opens_the_window) {
  auto app = start_kestrova({"-pause"});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window popup = post_popup(main, 300, 200);
  ASSERT_NE(popup, 0u) << "no popup";
  // Record, input, output, process, displays, measure, stats, about, Quit;
  // in process: drift integrator, equalization, transform size, windowing.
  Window process = open_menu_entry(popup, 3, 9);
  ASSERT_NE(process, 0u) << "no process menu";
  open_menu_entry(process, 0, 4);
  const bool opened =
      wait_until([&] { return !find_windows(x(), {"^drift integrator$", "", true}).empty(); });
  EXPECT_TRUE(opened) << app.err_so_far();
  quit(app, main);
}

// The beam width scale maps 1 of 600 to 2 slices and 600 to every usable
// slice; the right arrow adds the increment to the rate, and does nothing
// with auto drift on (scale and arrows insensitive).
TEST_F(drift_window_gui, beam_scale_and_arrows) {
  struct run {
    bool auto_drift;
    const char* saved_rate;
  } runs[] = {{false, "driftintegrator.driftrate 1000\n"}, {true, "driftintegrator.driftrate 0\n"}};
  for (const run& r : runs) {
    SCOPED_TRACE(r.auto_drift ? "auto drift" : "fixed drift");
    std::remove(home().file(".kestrova/kestrova_rc").c_str());
    std::vector<std::string> args = {"-pause", "-debug", "-driftintegrator"};
    if (r.auto_drift) args.push_back("-driftintegrator.auto_drift");
    auto app = start_kestrova(args);
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    Window w = wait_drift_window(app);
    ASSERT_NE(w, 0u);
    std::vector<Window> scales;
    ASSERT_TRUE(wait_until([&] {
      scales = leaves(w, 150, 15);
      return scales.size() == 2;
    }));
    if (!r.auto_drift) {
      const Window beam = scales[0];
      xdotool(display(), {"mousemove", "--window", window_id_text(w), "100", "16"});
      const struct {
        const char* keys;
        std::string want_beam;  // "max" for every usable slice
      } steps[] = {{"ctrl+Home", "0"}, {"Right", "2"}, {"ctrl+End", "max"}};
      for (const auto& s : steps) {
        ASSERT_TRUE(key(display(), beam, s.keys));
        std::string line;
        EXPECT_TRUE(wait_until([&] {
          line = last_manage_line(app);
          const std::size_t open = line.find("slices=(");
          if (open == std::string::npos) return false;
          const std::size_t comma = line.find(',', open);
          const std::string width = line.substr(open + 8, comma - open - 8);
          const std::string max = line.substr(comma + 1, line.find(')', comma) - comma - 1);
          return width == (s.want_beam == "max" ? max : s.want_beam);
        })) << s.keys << ": " << line;
      }
    }
    std::vector<Window> arrows;
    ASSERT_TRUE(wait_until([&] {
      arrows = leaves(w, 26, 26);
      return arrows.size() >= 2;
    }));
    ASSERT_TRUE(click(display(), arrows.back(), 13, 13));
    quit(app, main);
    EXPECT_NE(settings_file().find(r.saved_rate), std::string::npos) << settings_file();
  }
}

// A sox sweep rising 10 Hz/s (1000 to 1200 Hz in 20 s), loaded with auto
// drift on and pasted into the average with each search: modifier + d over
// the plot column holding the tone takes the winning rate of its strongest
// bin as the drift rate, which the settings file then holds (x 100000).
TEST_F(drift_window_gui, sweep_paste_finds_the_drift_rate) {
  temp_dir dir("drift-sweep");
  const std::string wav = dir.file("sweep.wav");
  const auto made = run_process({"sox", "-n", "-r", "44100", "-b", "16", wav, "synth", "20", "sine", "1000-1200"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (int algorithm = 0; algorithm < 4; ++algorithm) {
    SCOPED_TRACE(algorithm);
    std::remove(home().file(".kestrova/kestrova_rc").c_str());
    auto app = start_kestrova({"-debug", "-average", "-average.zoom", "64x1+0+0", "-driftintegrator.auto_drift",
                               "-driftintegrator.paste_algorithm", std::to_string(algorithm), wav});
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    Window average = wait_for_window(x(), {"^average", "", true});
    ASSERT_NE(average, 0u) << app.err_so_far();
    // The plot: 1024 bins at 64 per column.
    Window plot = 0;
    ASSERT_TRUE(wait_until([&] {
      for (Window w : leaves(average, 16, 410)) plot = w;
      return plot != 0;
    }));
    // The file drawn ("-debug" says when the browse work is done) and the
    // empty plot still.
    ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                           std::chrono::seconds(60)))
        << app.err_so_far();
    std::optional<window_image> before;
    ASSERT_TRUE(wait_until([&] {
      auto now = capture(x(), plot);
      const bool settled = now && before && now->pixels == before->pixels;
      before = now;
      return settled;
    }));
    ASSERT_TRUE(click(display(), plot, 1, 200, 2));  // button 2 pastes while paused
    // The paste's progress window comes and goes (a short paste can come
    // and go between two looks, leaving only the new plot); then the plot
    // shows the curve and stays still.
    Window progress = 0;
    ASSERT_TRUE(wait_until(
        [&] {
          const auto shown = find_windows(x(), {"^paste average$", "", true});
          if (!shown.empty()) progress = shown.front();
          const auto now = progress ? std::nullopt : capture(x(), plot);
          return progress != 0 || (now && now->pixels != before->pixels);
        },
        std::chrono::seconds(30)))
        << app.err_so_far();
    if (progress) { ASSERT_TRUE(wait_for_window_gone(x(), progress, std::chrono::seconds(120))) << app.err_so_far(); }
    std::optional<window_image> last;
    ASSERT_TRUE(wait_until(
        [&] {
          auto now = capture(x(), plot);
          const bool settled = now && last && now->pixels == last->pixels && now->pixels != before->pixels;
          last = now;
          return settled;
        },
        std::chrono::seconds(60)))
        << app.err_so_far();
    // The pointer over the first column (bins 0 .. 63), then the key.
    xdotool(display(), {"mousemove", "--window", window_id_text(plot), "1", "200"});
    ASSERT_TRUE(xdotool(display(), {"key", "alt+d"}));
    // One rate step: the largest rate over the slices of the file.
    const std::string line = last_manage_line(app);
    const std::size_t ss = line.find("ss=");
    ASSERT_NE(ss, std::string::npos) << app.err_so_far();
    const double slide = std::stod(line.substr(ss + 3));
    const double max_rate = 44100.0 * 44100.0 / (slide * 2048.0);
    const double slices = 20.0 * 44100.0 / slide;
    const double step = max_rate / (slices - 1);
    quit(app, main);
    const std::string rc = settings_file();
    const std::size_t at = rc.find("driftintegrator.driftrate ");
    ASSERT_NE(at, std::string::npos) << rc;
    const double rate = std::stod(rc.substr(at + 26)) / 100000.0;
    EXPECT_NEAR(rate, 10.0, step * 1.01) << "step " << step;
  }
}

// Every straight path through the slices of a file, as the paste takes them
// (frames of N points one slide apart, from the data's end back, the
// Blackman window, power spectra), by the bin it ends at in the latest
// slice: prints the best path's end bin, its rate (bins per slice), its sum
// and the slice count.
const char* const brute_force_paths = R"(
import sys, wave
import numpy as np
path, n, slide = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with wave.open(path) as f:
    x = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(float)
padded = np.concatenate([np.zeros(n), x])
ends = np.arange(len(x), 0, -slide)[::-1]
i = np.arange(n)
w = 0.42 - 0.5 * np.cos(2 * np.pi * i / (n - 1)) + 0.08 * np.cos(4 * np.pi * i / (n - 1))
frames = np.stack([padded[e:e + n] for e in ends]) * w
p = (np.abs(np.fft.rfft(frames, axis=1)) ** 2)[:, : n // 2]
S, B = p.shape
# Zeros beside the bins: a path leaving the spectrum adds nothing there.
wide = np.concatenate([np.zeros((S, S)), p, np.zeros((S, S))], axis=1).ravel()
base = (np.arange(S) * (B + 2 * S) + S)[None, :] + np.arange(B)[:, None]
best, end, rate = -1.0, 0, 0.0
# Rates 0.001 bins a slice apart: over S slices, about one path apart.
for m in np.linspace(-1, 1, 2001):
    v = wide[base - np.rint(m * (S - 1 - np.arange(S))).astype(int)[None, :]].sum(axis=1)
    j = int(np.argmax(v))
    if v[j] > best:
        best, end, rate = v[j], j, m
print(end, rate, best, S)
)";

// A linear chirp from 2000 Hz rising 200 Hz/s for 8 s, 16-bit at 8000 Hz,
// amplitude 0.5 (sox's sweeps are not linear).
const char* const linear_chirp = R"(
import sys, wave
import numpy as np
t = np.arange(8 * 8000) / 8000
x = np.rint(16384 * np.sin(2 * np.pi * (2000 * t + 100 * t * t))).astype("<i2")
with wave.open(sys.argv[1], "wb") as f:
    f.setnchannels(1)
    f.setsampwidth(2)
    f.setframerate(8000)
    f.writeframes(x.tobytes())
)";

// A chirp rising 200 Hz/s (2000 to 3600 Hz in 8 s at 8000 Hz), loaded with
// auto drift on; each paste search is chosen in the window's "Average Paste
// Algorithm" menu as a user does, the file pasted into the average (button
// 2), the bank saved through the collect menu and modifier + d pressed over
// the saved bank's peak, which sets the drift rate (kept in the settings
// file at quit). Peak and rate must be those of a brute-force search over
// every straight path through the same slices: where the chirp ends, at the
// chirp's rate.
TEST_F(drift_window_gui, chirp_paste_matches_a_brute_force_search) {
  temp_dir dir("drift-chirp");
  const std::string wav = dir.file("chirp.wav");
  const auto made = run_process({"/usr/bin/python3", "-c", linear_chirp, wav});
  ASSERT_EQ(made.exit_code, 0) << "the chirp needs python3-numpy: " << made.err;
  constexpr double rate = 8000.0, hz_per_bin = rate / 512;
  const char* const names[] = {"folding", "double stuff", "running sum", "O(n^2)"};
  std::optional<process_result> reference;
  int slide = 0;
  for (int algorithm = 0; algorithm < 4; ++algorithm) {
    SCOPED_TRACE(algorithm);
    std::remove(home().file(".kestrova/kestrova_rc").c_str());
    const std::string saved = dir.file("bank" + std::to_string(algorithm) + ".txt");
    auto app = start_kestrova({"-debug", "-average", "-driftintegrator", "-driftintegrator.auto_drift",
                               "-windowing.type", "5", "-fftsize", "512", wav});
    Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    Window drift = wait_drift_window(app);
    ASSERT_NE(drift, 0u);
    // Apart from the other windows (no window manager places them).
    ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(drift), "700", "300"}));
    // The options panel's arrow (the lower of the two small buttons), then
    // the algorithm menu: of the option menus, the one above the quality's.
    std::vector<Window> small;
    ASSERT_TRUE(wait_until([&] { return (small = leaves(drift, 11, 11)).size() == 2; }));
    ASSERT_TRUE(click(display(), small.back(), 5, 5));
    std::vector<Window> menus;
    ASSERT_TRUE(wait_until([&] {
      menus.clear();
      std::vector<std::pair<int, Window>> found;
      std::function<void(const tree_node&)> walk = [&](const tree_node& n) {
        if (n.children.empty() && n.geom.viewable && n.geom.height == 26 && n.geom.width > 26 && n.geom.width < 200)
          found.push_back({n.geom.y, n.id});
        for (const auto& c : n.children) walk(c);
      };
      walk(window_tree(x(), drift));
      std::sort(found.begin(), found.end());
      for (const auto& f : found) menus.push_back(f.second);
      return menus.size() == 4;  // increment, overlap, algorithm, quality
    })) << menus.size();
    // Pressed, dragged to the entry and released there. A release where
    // the press was (the entry shown) leaves the menu posted, as a click
    // does: a click on the entry then chooses it.
    std::vector<Window> before = find_windows(x(), {"", "", true});
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(menus[2]), "20", "13"}));
    ASSERT_TRUE(xdotool(display(), {"mousedown", "1"}));
    Window pulldown = wait_for_new_menu(before);
    ASSERT_NE(pulldown, 0u) << app.err_so_far();
    const std::vector<int> entries = settled_menu_rows(pulldown, 4);
    ASSERT_EQ(entries.size(), 4u);
    const int entry = entries[static_cast<size_t>(algorithm)];
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(pulldown), "30", std::to_string(entry)}));
    ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
    if (!wait_until([&] { return !window_viewable(x(), pulldown); }, std::chrono::seconds(1))) {
      ASSERT_TRUE(click(display(), pulldown, 30, entry, 1));
    }
    ASSERT_TRUE(wait_until([&] { return !window_viewable(x(), pulldown); }));

    // The slices as the paste takes them: one optimum slide apart.
    const std::string line = last_manage_line(app);
    const std::size_t ss = line.find("ss=");
    ASSERT_NE(ss, std::string::npos) << app.err_so_far();
    if (!reference) {
      slide = std::stoi(line.substr(ss + 3));
      reference = run_process({"/usr/bin/python3", "-c", brute_force_paths, wav, "512", std::to_string(slide)}, {},
                              std::chrono::seconds(300));
      ASSERT_EQ(reference->exit_code, 0) << "the reference needs python3-numpy: " << reference->err;
    }
    ASSERT_EQ(std::stoi(line.substr(ss + 3)), slide) << line;
    int want_end = 0, slices = 0;
    double want_rate = 0, want_sum = 0;
    ASSERT_EQ(std::sscanf(reference->out.c_str(), "%d %lf %lf %d", &want_end, &want_rate, &want_sum, &slices), 4)
        << reference->out;
    const double to_hz_per_second = hz_per_bin * rate / slide;

    Window average = wait_for_window(x(), {"^average", "", true});
    ASSERT_NE(average, 0u) << app.err_so_far();
    Window plot = tone_picture::drawing_area_of(x(), average);
    ASSERT_NE(plot, 0u);
    ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(average)}));
    ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                           std::chrono::seconds(60)))
        << app.err_so_far();
    std::optional<window_image> empty;
    ASSERT_TRUE(wait_until([&] {
      auto now = capture(x(), plot);
      const bool settled = now && empty && now->pixels == empty->pixels;
      empty = now;
      return settled;
    }));
    ASSERT_TRUE(click(display(), plot, 100, 200, 2));  // button 2 pastes while paused
    std::optional<window_image> last;
    ASSERT_TRUE(wait_until(
        [&] {
          auto now = capture(x(), plot);
          const bool settled = now && last && now->pixels == last->pixels && now->pixels != empty->pixels &&
                               find_windows(x(), {"^paste average$", "", true}).empty();
          last = now;
          return settled;
        },
        std::chrono::seconds(120)))
        << app.err_so_far();

    // Popup > Collect > "save file as ...", the path and Return.
    Window popup = post_popup(plot, 200, 200);
    ASSERT_NE(popup, 0u);
    std::vector<int> rows;
    ASSERT_TRUE(wait_until([&] { return (rows = menu_entry_rows(x(), popup)).size() >= 9; })) << rows.size();
    before = find_windows(x(), {"", "", true});
    ASSERT_TRUE(click(display(), popup, 30, rows[0], 1));
    Window collect = wait_for_new_menu(before);
    ASSERT_NE(collect, 0u);
    ASSERT_TRUE(wait_until([&] { return (rows = menu_entry_rows(x(), collect)).size() == 8; })) << rows.size();
    ASSERT_TRUE(click(display(), collect, 30, rows[6], 1));
    Window dialog = wait_for_window(x(), {"^save average spectrum as \\.\\.\\.$", "", true});
    ASSERT_NE(dialog, 0u) << app.err_so_far();
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, saved));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    std::string text;
    ASSERT_TRUE(wait_until([&] {
      text = read_file(saved);
      return std::count(text.begin(), text.end(), '\n') == 256;
    })) << text.size() << app.err_so_far();
    int peak = -1;
    double peak_hz = 0, peak_db = -1e9;
    {
      std::istringstream in(text);
      double hz = 0, db = 0;
      for (int bin = 0; in >> hz >> db; ++bin)
        if (db > peak_db) {
          peak_db = db;
          peak = bin;
          peak_hz = hz;
        }
    }
    EXPECT_NEAR(peak, want_end, 1) << peak_hz << " Hz";

    // Modifier + d over the peak's column (one bin a column).
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(plot), std::to_string(peak), "200"}));
    ASSERT_TRUE(xdotool(display(), {"key", "alt+d"}));
    ASSERT_TRUE(send_wm_delete(x(), main));
    const auto& result = app.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string rc = settings_file();
    if (algorithm != 0) {
      EXPECT_NE(rc.find("driftintegrator.paste_algorithm " + std::to_string(algorithm) + "\n"), std::string::npos) << rc;
    }
    const std::size_t at = rc.find("driftintegrator.driftrate ");
    ASSERT_NE(at, std::string::npos) << rc;
    const double got = std::stod(rc.substr(at + 26)) / 100000.0;
    // Each search steps its rates its own way, about one path apart.
    const double step = 2.0 / (slices - 1) * to_hz_per_second;
    EXPECT_NEAR(got, want_rate * to_hz_per_second, step) << "brute force " << reference->out;
    std::printf("%s: bank peak %.1f Hz (bin %d), brute force's end bin %d (%.1f Hz); drift %+.2f Hz/s, brute force "
                "%+.2f Hz/s\n",
                names[algorithm], peak_hz, peak, want_end, want_end * hz_per_bin, got,
                want_rate * to_hz_per_second);
  }
}

}  // namespace
