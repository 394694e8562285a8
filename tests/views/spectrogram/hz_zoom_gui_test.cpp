// Hz zoom steps on the real program paused on a 1 kHz tone: Alt+Right
// halves the tone's column (46 to 23) and Alt+Left brings it back, the
// title names the factor and the frequency ruler is labelled anew.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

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

// The brightest column over the middle rows of the spectrogram, where a
// short file at a long transform stands.
int middle_tone_column(Display* d, Window area) {
  auto img = capture(d, area);
  if (!img || img->height < 80) return -1;
  int best = -1, level_best = 0;
  for (int x = 0; x < img->width; ++x) {
    int sum = 0;
    for (int y = img->height / 8; y < img->height / 2; ++y) sum += level(img->at(x, y));
    if (sum > level_best) {
      level_best = sum;
      best = x;
    }
  }
  return best;
}

// A 16-bit mono WAVE file of 44100 Hz holding the sum of sines (Hz,
// amplitude): written here, as sox's synthesis loses a sine this close to
// the top of the band.
bool write_sines(const std::string& path, double seconds, const std::vector<std::pair<double, double>>& sines) {
  const int rate = 44100;
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::vector<std::int16_t> samples(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    double v = 0.0;
    for (const auto& [hz, amplitude] : sines) v += amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    samples[i] = static_cast<std::int16_t>(std::lround(v));
  }
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = frames * 2;
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
  return static_cast<bool>(out);
}

// At -fftsize 65536 (32768 bins) 1X is a zoom like any other: the program
// opens at it, every path steps down to it, and there the whole band is
// reached by scrolling, its top drawn, as a fresh start draws it.
TEST_F(hz_zoom_gui, at_32768_bins_every_path_reaches_1x_and_shows_the_top_of_the_band) {
  const std::string path = home().file("tones.wav");
  // 500 Hz at column 743 (371 at 2X); 21900 Hz in bins 32544 and 32545.
  ASSERT_TRUE(write_sines(path, 10.0, {{500.0, 8000.0}, {21900.0, 8000.0}}));
  const int low_1x = 743, low_2x = 371;
  auto app = start_kestrova({"-fftsize", "65536", "-geometry", "800x400", path});
  const auto opened = open_window("^kestrova");
  ASSERT_TRUE(opened) << opened.failure << "\n" << app.err_so_far();
  const Window w = opened.shell, area = opened.area;
  auto title = [&] { return window_name(x(), w).value_or(""); };
  auto at = [&](const char* factor, int column) {
    return wait_until([&] {
      return title().find(factor) != std::string::npos && std::abs(middle_tone_column(x(), area) - column) <= 1;
    });
  };
  EXPECT_TRUE(at("Hz=1X", low_1x)) << title() << " " << middle_tone_column(x(), area) << "\n" << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "200", "30"}));
  // Keys: one step up and down, and no step below 1X.
  ASSERT_TRUE(key(display(), area, "alt+Right"));
  EXPECT_TRUE(at("Hz=2X", low_2x)) << title() << " " << middle_tone_column(x(), area);
  ASSERT_TRUE(key(display(), area, "alt+Left"));
  EXPECT_TRUE(at("Hz=1X", low_1x)) << title() << " " << middle_tone_column(x(), area);
  ASSERT_TRUE(key(display(), area, "alt+Left"));
  EXPECT_TRUE(at("Hz=1X", low_1x)) << title() << " " << middle_tone_column(x(), area);
  // The wheel with Shift and Alt: down to 2X, up to 1X.
  for (const auto& [button, factor, column] :
       {std::tuple{"5", "Hz=2X", low_2x}, std::tuple{"4", "Hz=1X", low_1x}}) {
    ASSERT_TRUE(xdotool(display(), {"keydown", "shift+alt", "click", button, "keyup", "shift+alt"}));
    EXPECT_TRUE(at(factor, column)) << factor << " " << title() << " " << middle_tone_column(x(), area);
  }
  // The popup's "Hz scaling" entries: 2X, then 1X.
  auto choose = [&](size_t entry) {
    Window popup = post_popup(area, 200, 30);
    if (popup == 0) return false;
    Window displays = open_menu_entry(popup, 4, 9);
    if (displays == 0) return false;
    Window hz = open_menu_entry(displays, 4, 8);
    if (hz == 0) return false;
    // zoom in, zoom out, 1X .. 64X, reduction.
    const std::vector<int> rows = settled_menu_rows(hz, 10);
    return rows.size() == 10 && click(display(), hz, 30, rows[entry], 1);
  };
  ASSERT_TRUE(choose(3));
  EXPECT_TRUE(at("Hz=2X", low_2x)) << title() << " " << middle_tone_column(x(), area);
  ASSERT_TRUE(choose(2));
  EXPECT_TRUE(at("Hz=1X", low_1x)) << title() << " " << middle_tone_column(x(), area);
  // Shift+End scrolls to the top of the band: the 21900 Hz tone stands 223
  // columns from the right edge (the last column is bin 32767).
  const auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  const int high_1x = g->width - 223;
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "200", "30"}));
  ASSERT_TRUE(key(display(), area, "shift+End"));
  EXPECT_TRUE(at("Hz=1X", high_1x)) << middle_tone_column(x(), area) << " for " << high_1x;
  const std::string err = close_main_window(app, w).err;
  EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
  EXPECT_EQ(err.find("pixmap ERROR"), std::string::npos) << err;
  // The zoom and the frequency scroll written at quit come back at the next
  // start: 1X, scrolled to the top of the band as the quit left it.
  EXPECT_NE(read_file(home().path() + "/.kestrova/kestrova_rc").find("\nspectro.zoom 1x"), std::string::npos);
  auto again = start_kestrova({path});
  const auto reopened = open_window("^kestrova");
  ASSERT_TRUE(reopened) << reopened.failure << "\n" << again.err_so_far();
  const Window w2 = reopened.shell, area2 = reopened.area;
  EXPECT_TRUE(wait_until([&] {
    return window_name(x(), w2).value_or("").find("Hz=1X") != std::string::npos &&
           std::abs(middle_tone_column(x(), area2) - high_1x) <= 1;
  })) << window_name(x(), w2).value_or("") << " " << middle_tone_column(x(), area2) << " for " << high_1x << "\n"
      << again.err_so_far();
  close_main_window(again, w2);
}

}  // namespace
