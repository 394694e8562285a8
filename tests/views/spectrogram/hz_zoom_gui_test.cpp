// Hz zoom steps on the real program paused on a 1 kHz tone: Alt+Right
// halves the tone's column (46 to 23) and Alt+Left brings it back, the
// title names the factor and the frequency ruler is labelled anew.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

class hz_zoom_gui : public gui_test {};

// The brightest column over the top rows of the picture (well above the
// spectrum panel).
int tone_column(Display* d, Window area) {
  auto img = capture(d, area);
  if (!img || img->height < 60) return -1;
  int best = -1, level_best = -1;
  for (int x = 0; x < img->width; ++x) {
    int sum = 0;
    for (int y = 5; y < 50; ++y) sum += level(img->at(x, y));
    if (sum > level_best) {
      level_best = sum;
      best = x;
    }
  }
  return best;
}

// The 23-pixel strip as wide as the picture, on screen: the frequency ruler.
Window frequency_ruler(const tree_node& node, int width) {
  if (node.children.empty())
    return node.geom.viewable && node.geom.height == 23 && node.geom.width == width ? node.id : 0;
  for (const auto& c : node.children)
    if (Window w = frequency_ruler(c, width)) return w;
  return 0;
}

TEST_F(hz_zoom_gui, alt_right_and_left_compress_and_stretch_the_columns) {
  const std::string path = home().file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  // Narrow enough for 2X: 2 x width must stay within the 1024 bins.
  auto app = start_kestrova({"-geometry", "512x400", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  ASSERT_TRUE(wait_until([&] { return std::abs(tone_column(x(), area) - 46) <= 1; }))
      << tone_column(x(), area) << "\n" << app.err_so_far();
  auto title = [&] { return window_name(x(), w).value_or(""); };
  // Looked up once the picture is up: a loaded machine may still be laying
  // out the window when it first maps.
  Window ruler = 0;
  std::optional<window_image> ruler_before;
  ASSERT_TRUE(wait_until([&] {
    auto g = geometry(x(), area);
    ruler = g ? frequency_ruler(window_tree(x(), w), g->width) : 0;
    ruler_before = ruler != 0 ? steady_picture(x(), ruler) : std::nullopt;
    return ruler_before.has_value();
  })) << ruler;

  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "200", "30"}));
  ASSERT_TRUE(key(display(), area, "alt+Right"));
  ASSERT_TRUE(wait_until([&] { return title().find("Hz=2X") != std::string::npos; })) << title();
  ASSERT_TRUE(wait_until([&] { return std::abs(tone_column(x(), area) - 23) <= 1; })) << tone_column(x(), area);
  ASSERT_TRUE(wait_until([&] {
    auto now = capture(x(), ruler);
    return now && now->pixels != ruler_before->pixels;
  }));

  ASSERT_TRUE(key(display(), area, "alt+Left"));
  ASSERT_TRUE(wait_until([&] { return title().find("Hz=1X") != std::string::npos; })) << title();
  ASSERT_TRUE(wait_until([&] { return std::abs(tone_column(x(), area) - 46) <= 1; })) << tone_column(x(), area);
  EXPECT_TRUE(app.running());
}

// The popup's "Hz scaling" items step the factor as the keys do: "zoom
// out" to the next larger factor, "zoom in" back to the smaller.
TEST_F(hz_zoom_gui, the_hz_scaling_zoom_items_step_the_factor) {
  const std::string path = home().file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({"-geometry", "512x400", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  ASSERT_TRUE(wait_until([&] { return std::abs(tone_column(x(), area) - 46) <= 1; }))
      << tone_column(x(), area) << "\n" << app.err_so_far();
  auto title = [&] { return window_name(x(), w).value_or(""); };
  // popup > displays > Hz scaling > entry.
  auto choose = [&](size_t entry) {
    Window popup = post_popup(area, 200, 30);
    if (popup == 0) return false;
    // Record, input, output, process, displays, measure, stats, about, Quit.
    Window displays = open_menu_entry(popup, 4, 9);
    if (displays == 0) return false;
    // ruler, spectrogram, spectrum, peak smoothing, Hz scaling, average,
    // histogram, waveform.
    Window hz = open_menu_entry(displays, 4, 8);
    if (hz == 0) return false;
    // zoom in, zoom out, 1X .. 64X, reduction.
    const std::vector<int> rows = settled_menu_rows(hz, 10);
    return rows.size() == 10 && click(display(), hz, 30, rows[entry], 1);
  };
  ASSERT_TRUE(choose(1));
  ASSERT_TRUE(wait_until([&] { return title().find("Hz=2X") != std::string::npos; })) << title();
  ASSERT_TRUE(wait_until([&] { return std::abs(tone_column(x(), area) - 23) <= 1; })) << tone_column(x(), area);
  ASSERT_TRUE(choose(0));
  ASSERT_TRUE(wait_until([&] { return title().find("Hz=1X") != std::string::npos; })) << title();
  EXPECT_TRUE(wait_until([&] { return std::abs(tone_column(x(), area) - 46) <= 1; })) << tone_column(x(), area);
  EXPECT_TRUE(app.running());
}

}  // namespace
