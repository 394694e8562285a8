// The "equalization" window of the real program on a private Xvfb: the A
// weighting's correction drawn pixel for pixel, "Grab Average" without the
// average window, Auto Collect on a paused file, and the custom curve read
// from and written to the settings directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/testkit.h"
#include "support/tone_stream.h"

using namespace testkit;

namespace {

constexpr int area_width = 512, area_height = 152;

void collect_leaves(const tree_node& node, std::vector<tree_node>& out) {
  if (node.children.empty()) {
    out.push_back(node);
    return;
  }
  for (const auto& c : node.children) collect_leaves(c, out);
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

int darkness(rgb c) { return std::max({c.r, c.g, c.b}); }

// The curve area and the buttons of the bottom row, left to right.
struct equalization_parts {
  Window area = 0;
  std::vector<Window> buttons;
  std::vector<Window> menus;  // the curve menu, then the level menu
};

equalization_parts find_parts(Display* d, Window shell) {
  equalization_parts p;
  std::vector<tree_node> leaves;
  collect_leaves(window_tree(d, shell), leaves);
  int lowest = 0;
  for (const auto& l : leaves) {
    if (l.geom.width == area_width && l.geom.height == area_height) p.area = l.id;
    lowest = std::max(lowest, l.geom.y);
  }
  std::vector<tree_node> row;
  for (const auto& l : leaves)
    if (l.geom.y == lowest) row.push_back(l);
  std::sort(row.begin(), row.end(), [](const tree_node& a, const tree_node& b) { return a.geom.x < b.geom.x; });
  for (const auto& l : row) p.buttons.push_back(l.id);
  // The option menus: the 26-pixel-high leaves above the buttons, top first.
  std::vector<tree_node> menus;
  for (const auto& l : leaves)
    if (l.geom.height == 26 && l.geom.y < lowest) menus.push_back(l);
  std::sort(menus.begin(), menus.end(), [](const tree_node& a, const tree_node& b) { return a.geom.y < b.geom.y; });
  for (const auto& l : menus) p.menus.push_back(l.id);
  return p;
}

class equalization_gui : public gui_test {
 protected:
  std::string rc() { return home().path() + "/.kestrova/kestrova_rc"; }
  std::string curve_file() { return home().path() + "/.kestrova/equalization/kestrova_rc"; }
  Window wait_for_equalization() { return wait_for_window(x(), {"^equalization$", "", true}); }

  std::optional<window_image> grab(Window w) {
    sync(x());
    return capture(x(), w);
  }
  // The row of the topmost curve pixel in each column, -1 where none.
  static std::vector<int> topmost(const window_image& img, rgb background) {
    std::vector<int> rows(img.width, -1);
    for (int x = 0; x < img.width; ++x)
      for (int y = 0; y < img.height; ++y)
        if (img.at(x, y) != background) {
          rows[x] = y;
          break;
        }
    return rows;
  }
  // Waits until the curve's top rows satisfy want; returns the last rows.
  std::vector<int> wait_for_curve(Window area, const std::function<bool(const std::vector<int>&)>& want) {
    std::vector<int> rows;
    wait_until([&] {
      auto img = grab(area);
      if (!img || img->width != area_width) return false;
      // The curve never reaches the middle of the picture's right half
      // and its bottom row between the ends at the same time: the
      // background is the colour under the area's middle unless the
      // curve passes there, then the bottom-middle colour.
      rgb background = img->at(300, 100);
      if (img->at(300, 0) == background) background = img->at(300, area_height - 1);
      rows = topmost(*img, background);
      return want(rows);
    });
    return rows;
  }
  // Pixels of black text: none on a greyed control.
  long dark_pixels(Window w) {
    auto img = grab(w);
    long n = 0;
    if (img)
      for (const rgb& c : img->pixels) n += darkness(c) < 40;
    return n;
  }
  process_result quit(process& app) {
    const Window main = wait_for_main_window();
    EXPECT_NE(main, 0u);
    if (main == 0) return app.stop();
    EXPECT_TRUE(send_wm_delete(x(), main));
    return app.wait();
  }
  // popup > process > equalization.
  void open_from_popup(Window main) {
    Window popup = post_popup(main);
    ASSERT_NE(popup, 0u) << "no popup";
    // record, input, output, process, displays, measure, stats, about, Quit.
    Window process = open_menu_entry(popup, 3, 9);
    ASSERT_NE(process, 0u) << "no process menu";
    // drift integrator, equalization, transform size, windowing; a plain
    // entry posts no menu, so the wait for one is cut short.
    open_menu_entry(process, 1, 4, std::chrono::milliseconds(1500));
  }
  // 1024 "%f %f" bins of a 2048-point transform at rate.
  static std::string curve_text(double rate, double (*value)(int)) {
    std::string text;
    char line[64];
    for (int i = 0; i < 1024; ++i) {
      std::snprintf(line, sizeof line, "%f %f\n", i * rate / 2048.0, value(i));
      text += line;
    }
    return text;
  }
};

TEST_F(equalization_gui, AWeightingIsDrawnAsItsCorrection) {
  process app = start_kestrova(
      {"-pause", "-samplerate", "44100", "-fftsize", "2048", "-equalization", "-equalization.type", "2"});
  const Window shell = wait_for_equalization();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  EXPECT_TRUE(supports_wm_delete(x(), shell));
  const equalization_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.area, 0u);
  ASSERT_EQ(parts.buttons.size(), 5u);

  // Correction = 1.2713 dB (the weighting's peak) minus the weighting,
  // two bins to a column, 1.117647 pixels per dB from the top.
  struct point {
    int column, row;
  } points[] = {{28, 1}, {200, 3}, {400, 10}, {500, 13}};
  const std::vector<int> rows = wait_for_curve(parts.area, [&](const std::vector<int>& r) {
    for (const point& p : points)
      if (r[p.column] != p.row) return false;
    return true;
  });
  ASSERT_EQ(rows.size(), static_cast<size_t>(area_width));
  for (const point& p : points) EXPECT_EQ(rows[p.column], p.row) << "column " << p.column;
  // The weighting's peak needs no correction: row 0 there.
  EXPECT_EQ(*std::min_element(rows.begin(), rows.end()), 0);

  // No average window: "Grab Average" is greyed, "OK" is not.
  EXPECT_GT(dark_pixels(parts.buttons[0]), 0) << "OK";
  EXPECT_EQ(dark_pixels(parts.buttons[2]), 0) << "Grab Average";
  EXPECT_GT(dark_pixels(parts.buttons[3]), 0) << "Open File";

  quit(app);
  const std::string text = read_file(rc());
  EXPECT_TRUE(has_line(text, "equalization")) << text;
  EXPECT_TRUE(has_line(text, "equalization.type 2")) << text;
  EXPECT_TRUE(has_line(text, "equalization.alpha 100")) << text;
  EXPECT_TRUE(has_line(text, "equalization.level 0")) << text;
  // A weighting is no custom curve: nothing is written for one.
  EXPECT_NE(access(curve_file().c_str(), F_OK), 0);
}

// Every other computed curve from its option, at 44100 Hz and 2048 points:
// the topmost rows in four columns (the correction's largest bin of each
// column at 1.117647 pixels per dB; a reference computed apart).
struct curve_case {
  const char* type;
  const char* alpha;  // hundredths
  int rows[4];        // columns 100, 250, 400, 500
};
constexpr int curve_columns[4] = {100, 250, 400, 500};
constexpr curve_case curve_cases[] = {
    {"5", "100", {1, 6, 11, 14}},    // D weighting: the C curve
    {"6", "100", {10, 26, 35, 39}},  // N-curve
    {"7", "100", {4, 9, 13, 15}},    // X-curve
    {"8", "200", {27, 30, 31, 32}},  // 1 / f ^ 2
    {"9", "100", {41, 45, 47, 48}},  // pinking
};

TEST_F(equalization_gui, EachCurveTypeFromItsOption) {
  for (const curve_case& c : curve_cases) {
    SCOPED_TRACE(c.type);
    // The settings of the run before would win over these options.
    std::remove(rc().c_str());
    process app = start_kestrova({"-pause", "-samplerate", "44100", "-fftsize", "2048", "-equalization",
                                  "-equalization.type", c.type, "-equalization.alpha", c.alpha});
    const Window shell = wait_for_equalization();
    ASSERT_NE(shell, 0u) << app.err_so_far();
    const equalization_parts parts = find_parts(x(), shell);
    ASSERT_NE(parts.area, 0u);
    auto matches = [&](const std::vector<int>& r) {
      for (int k = 0; k < 4; ++k)
        if (r[curve_columns[k]] != c.rows[k]) return false;
      return true;
    };
    const std::vector<int> rows = wait_for_curve(parts.area, matches);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rows[curve_columns[k]], c.rows[k]) << "column " << curve_columns[k];
    const process_result r = quit(app);
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_TRUE(has_line(read_file(rc()), std::string("equalization.type ") + c.type));
    EXPECT_TRUE(has_line(read_file(rc()), std::string("equalization.alpha ") + c.alpha));
  }
}

TEST_F(equalization_gui, OpensFromThePopupAndAgainAfterOK) {
  process app = start_kestrova({"-pause"});
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    open_from_popup(main);
    const Window shell = wait_for_equalization();
    ASSERT_NE(shell, 0u) << app.err_so_far();
    const equalization_parts parts = find_parts(x(), shell);
    ASSERT_EQ(parts.buttons.size(), 5u);
    // Flat by default: the line along the top.
    const std::vector<int> rows =
        wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[200] == 0; });
    EXPECT_EQ(rows[200], 0);
    ASSERT_TRUE(click(display(), parts.buttons[0], 10, 8));
    EXPECT_TRUE(wait_for_window_gone(x(), shell));
  }
  quit(app);
  // Closed with OK: not shown at the next start.
  EXPECT_FALSE(has_line(read_file(rc()), "equalization")) << read_file(rc());
}

TEST_F(equalization_gui, AutoCollectWhilePausedTakesTheFileOnce) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  // Bin 46 of 2048 points: column 23 of the curve.
  const auto made = run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", "--no-dither", path,
                                 "synth", "2", "sine", "990.52734375", "vol", "0.5"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  process app = start_kestrova({"-fftsize", "2048", "-equalization", path});
  const Window shell = wait_for_equalization();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const equalization_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.area, 0u);
  ASSERT_EQ(parts.buttons.size(), 5u);
  // Flat: the line along the top.
  const std::vector<int> flat =
      wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[23] == 0 && r[300] == 0; });
  ASSERT_EQ(flat[300], 0) << app.err_so_far();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u);
  // The file is in (its title names it) before the collect.
  ASSERT_TRUE(wait_until([&] { return window_name(x(), main).value_or("").find("tone.wav") != std::string::npos; }))
      << window_name(x(), main).value_or("");
  const auto button_before = grab(parts.buttons[1]);
  ASSERT_TRUE(button_before.has_value());

  ASSERT_TRUE(click(display(), parts.buttons[1], 20, 8));
  // The tone's column needs no correction; far from it the correction is
  // the tone's height above the rest.
  const std::vector<int> rows =
      wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[300] > 40; });
  EXPECT_GT(rows[300], 40) << app.err_so_far();
  // A column shows the larger correction of its two bins: the tone's
  // column is the least corrected one (bins 46 and 47), or its left
  // neighbour (45 and 44) where the window's skirt is symmetric.
  const long least = std::min_element(rows.begin(), rows.end()) - rows.begin();
  EXPECT_TRUE(least == 22 || least == 23) << least;
  EXPECT_LT(rows[least] + 40, rows[300]);
  // Auto Collect did not stay on: the button reads as before.
  EXPECT_TRUE(wait_until([&] {
    auto now = grab(parts.buttons[1]);
    return now && now->pixels == button_before->pixels;
  }));

  quit(app);
  // The collected curve is the custom curve, kept beside the settings.
  EXPECT_TRUE(has_line(read_file(rc()), "equalization.type 1")) << read_file(rc());
  std::istringstream in(read_file(curve_file()));
  int lines = 0;
  float f = 0, v = 0, top = -1000;
  std::string line;
  while (std::getline(in, line) && std::sscanf(line.c_str(), "%f %f", &f, &v) == 2) {
    ++lines;
    top = std::max(top, v);
  }
  EXPECT_EQ(lines, 1024);
  EXPECT_EQ(top, 0.0f);
}

// A live source for a test: the program reading standard input at 44100 Hz
// and a writer pacing the tone into it in 100 ms blocks, from a loop of
// whole periods (46 in every 2048 samples).
class paced_tone {
 public:
  paced_tone(process_options options, const std::vector<std::string>& args) {
    options.stdin_pipe = true;
    std::vector<std::string> argv = {kestrova_binary(), "-stdin", "-samplerate", "44100", "-fftsize", "2048"};
    argv.insert(argv.end(), args.begin(), args.end());
    app = process(argv, options);
    if (!app.start()) return;
    feed = std::make_unique<paced_feed>(
        app, blocks_of(tone_stream(2048L * 86, 990.52734375, 44100.0, 16384.0), 4410 * 2, true),
        std::chrono::milliseconds(100));
  }
  process app;

 private:
  std::unique_ptr<paced_feed> feed;  // declared after app: stops before app ends
};

TEST_F(equalization_gui, GrabAverageTakesTheAverageWindowsBank) {
  paced_tone source(kestrova_options(), {"-equalization", "-average"});
  process& app = source.app;
  ASSERT_TRUE(app.running()) << app.start_error();
  const Window shell = wait_for_equalization();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  ASSERT_NE(wait_for_window(x(), {"^average ", "", true}), 0u) << app.err_so_far();
  const equalization_parts parts = find_parts(x(), shell);
  ASSERT_EQ(parts.buttons.size(), 5u);
  // The average window collects: "Grab Average" is sensitive.
  ASSERT_TRUE(wait_until([&] { return dark_pixels(parts.buttons[2]) > 0; })) << "Grab Average stays greyed";
  wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[300] == 0; });
  ASSERT_TRUE(click(display(), parts.buttons[2], 20, 8));
  const std::vector<int> rows = wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[300] > 40; });
  EXPECT_GT(rows[300], 40) << app.err_so_far();
  const long least = std::min_element(rows.begin(), rows.end()) - rows.begin();
  EXPECT_TRUE(least == 22 || least == 23) << least;
  quit(app);
  EXPECT_TRUE(has_line(read_file(rc()), "equalization.type 1")) << read_file(rc());
}

TEST_F(equalization_gui, AutoCollectWhileRecordingRunsUntilStopped) {
  paced_tone source(kestrova_options(), {"-equalization"});
  process& app = source.app;
  ASSERT_TRUE(app.running()) << app.start_error();
  const Window shell = wait_for_equalization();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const equalization_parts parts = find_parts(x(), shell);
  ASSERT_NE(parts.area, 0u);
  ASSERT_EQ(parts.buttons.size(), 5u);
  wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[300] == 0; });
  const auto idle = grab(parts.buttons[1]);
  ASSERT_TRUE(idle.has_value());

  ASSERT_TRUE(click(display(), parts.buttons[1], 20, 8));
  // Collecting: the button reads otherwise and the curve follows the
  // running average, least corrected at the tone.
  EXPECT_TRUE(wait_until([&] {
    auto now = grab(parts.buttons[1]);
    return now && now->pixels != idle->pixels;
  })) << app.err_so_far();
  std::vector<int> rows = wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[300] > 40; });
  EXPECT_GT(rows[300], 40) << app.err_so_far();
  long least = std::min_element(rows.begin(), rows.end()) - rows.begin();
  EXPECT_TRUE(least == 22 || least == 23) << least;
  // Both menus are greyed while it collects.
  ASSERT_EQ(parts.menus.size(), 2u);
  for (Window m : parts.menus) EXPECT_TRUE(wait_until([&] { return dark_pixels(m) == 0; }));

  ASSERT_TRUE(click(display(), parts.buttons[1], 20, 8));
  EXPECT_TRUE(wait_until([&] {
    auto now = grab(parts.buttons[1]);
    return now && now->pixels == idle->pixels;
  })) << "still collecting";
  // Both menus come back: the collected curve is "custom" now.
  EXPECT_TRUE(wait_until([&] { return dark_pixels(parts.menus[0]) > 0; }));
  EXPECT_TRUE(wait_until([&] { return dark_pixels(parts.menus[1]) > 0; }));
  rows = wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[300] > 40; });
  least = std::min_element(rows.begin(), rows.end()) - rows.begin();
  EXPECT_TRUE(least == 22 || least == 23) << least;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  quit(app);
  EXPECT_TRUE(has_line(read_file(rc()), "equalization.type 1")) << read_file(rc());
  EXPECT_NE(read_file(curve_file()), "");
}

TEST_F(equalization_gui, OpenFileRefusesABadCurveAndTakesAGoodOne) {
  temp_dir files;
  const std::string bad = files.file("one_pair.txt");
  const std::string good = files.file("good.txt");
  ASSERT_TRUE(files.write("one_pair.txt", "1000 -3\n"));
  ASSERT_TRUE(files.write("good.txt", curve_text(44100.0, [](int i) { return i < 512 ? 0.0 : -68.0; })));
  process app = start_kestrova({"-debug", "-pause", "-samplerate", "44100", "-fftsize", "2048", "-equalization",
                                "-equalization.type", "2"});
  const Window shell = wait_for_equalization();
  ASSERT_NE(shell, 0u) << app.err_so_far();
  const equalization_parts parts = find_parts(x(), shell);
  ASSERT_EQ(parts.buttons.size(), 5u);
  auto a_weighting = [](const std::vector<int>& r) { return r[200] == 3 && r[400] == 10; };
  ASSERT_TRUE(a_weighting(wait_for_curve(parts.area, a_weighting)));

  ASSERT_TRUE(click(display(), parts.buttons[3], 20, 8));
  const Window dialog = wait_for_window(x(), {"^open equalization spectrum$", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  auto choose = [&](const std::string& path) {
    return key(display(), dialog, "End") &&
           xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                               "BackSpace"}) &&
           type_text(display(), dialog, path) && key(display(), dialog, "Return");
  };
  ASSERT_TRUE(choose(bad));
  ASSERT_TRUE(app.wait_for_err("error(empty, no data in " + bad + ")")) << app.err_so_far();
  const Window message = wait_for_window(x(), {"^error message", "", true});
  ASSERT_NE(message, 0u);
  ASSERT_TRUE(send_wm_delete(x(), message));
  ASSERT_TRUE(wait_for_window_gone(x(), message));
  EXPECT_TRUE(a_weighting(wait_for_curve(parts.area, a_weighting))) << "the curve changed";

  // The dialog stays up after the failed OK: the good file becomes the
  // custom curve.
  ASSERT_TRUE(window_viewable(x(), dialog));
  ASSERT_TRUE(choose(good));
  const std::vector<int> rows =
      wait_for_curve(parts.area, [](const std::vector<int>& r) { return r[400] == 76 && r[100] == 0; });
  EXPECT_EQ(rows[400], 76) << app.err_so_far();
  EXPECT_EQ(rows[100], 0);
  // A directory where the curve's file belongs: the settings are written,
  // the curve's failure is told on standard error, with its cause.
  ASSERT_TRUE(home().write(".kestrova/equalization/kestrova_rc/keep", ""));
  const process_result r = quit(app);
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_NE(r.err.find("ERROR, could not write the equalization curve " + curve_file() + ": it is not a regular file\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(has_line(read_file(rc()), "equalization.type 1")) << read_file(rc());
}

struct startup_case {
  const char* name;
  double rate;      // of the stored curve
  int row_at_400;   // the curve's row in column 400 at start
  int type_at_quit;
};

TEST_F(equalization_gui, StoredCustomCurveIsReadAtStartWhenItsRateMatches) {
  const startup_case cases[] = {
      {"same rate", 44100.0, 76, 1},   // 68 dB: rint(68 x 1.117647)
      {"other rate", 48000.0, 0, 0},   // refused, flat, the file kept
  };
  for (const startup_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stored = curve_text(c.rate, [](int i) { return i < 512 ? 0.0 : -68.0; });
    ASSERT_TRUE(home().write(".kestrova/equalization/kestrova_rc", stored));
    process app = start_kestrova({"-pause", "-samplerate", "44100", "-fftsize", "2048", "-equalization",
                                  "-equalization.type", "1"});
    const Window shell = wait_for_equalization();
    ASSERT_NE(shell, 0u) << app.err_so_far();
    const equalization_parts parts = find_parts(x(), shell);
    ASSERT_NE(parts.area, 0u);
    const std::vector<int> rows = wait_for_curve(
        parts.area, [&](const std::vector<int>& r) { return r[400] == c.row_at_400 && r[100] == 0; });
    EXPECT_EQ(rows[400], c.row_at_400);
    EXPECT_EQ(rows[100], 0);
    const process_result r = quit(app);
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_TRUE(has_line(read_file(rc()), "equalization.type " + std::to_string(c.type_at_quit)));
    // The refused curve is left as it was; the accepted one is written back
    // with the same values (negated corrections: 0 and -68).
    const std::string after = read_file(curve_file());
    if (c.type_at_quit == 0) {
      EXPECT_EQ(after, stored);
    } else {
      std::istringstream in(after);
      std::string line;
      int i = 0;
      float f = 0, v = 0;
      while (std::getline(in, line) && std::sscanf(line.c_str(), "%f %f", &f, &v) == 2) {
        EXPECT_NEAR(v, i < 512 ? 0.0f : -68.0f, 1e-4) << i;
        ++i;
      }
      EXPECT_EQ(i, 1024);
    }
  }
}

}  // namespace
