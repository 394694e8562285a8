// The waveform window through the real program: a tone on standard input
// drawn as an oscilloscope trace with its zero line and live edge, and the
// amplitude zoom keys. The input is long enough to be still arriving while
// the picture is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class waveform_gui : public gui_test {};

// n samples of a 16-bit little-endian sine of amplitude a at f Hz (44100 Hz).
std::string tone(int n, double f, double a) {
  std::string s(static_cast<size_t>(n) * 2, '\0');
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(std::lrint(a * std::sin(2.0 * 3.14159265358979 * f * i / 44100.0)));
    s[2 * i] = static_cast<char>(v & 0xff);
    s[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  return s;
}

bool grey(rgb c) { return c.r == c.g && c.g == c.b && c.r > 40; }
bool coloured(rgb c) { return !(c.r == c.g && c.g == c.b) && c.r + c.g + c.b > 100; }

TEST_F(waveform_gui, live_tone_trace_zero_line_and_edge) {
  auto app = start_kestrova({"-stdin", "-format", "le16", "-waveform",
                             "-waveform.geometry", "1024x180"},
                            {}, tone(44100 * 120, 1000.0, 16384.0));
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = wait_for_window(x(), {"^waveform", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "100", "600"}));
  EXPECT_TRUE(wait_until([&] {
    const std::string t = window_name(x(), w).value_or("");
    const std::string end = " amplitude=1X timebase=1X";
    return t.size() > end.size() && t.substr(t.size() - end.size()) == end;
  })) << window_name(x(), w).value_or("");
  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  int top = -1, bottom = -1, edge_rows = 0, zero_columns = 0;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img || img->width != 1024 || img->height != 180) return false;
    top = bottom = -1;
    for (int y = 0; y < img->height; ++y)
      for (int xx = 0; xx < 900; ++xx)
        if (coloured(img->at(xx, y))) {
          if (top < 0) top = y;
          bottom = y;
        }
    edge_rows = 0;
    for (int y = 0; y < img->height; ++y) edge_rows += grey(img->at(915, y)) || coloured(img->at(915, y));
    zero_columns = 0;
    for (int xx = 0; xx < 1024; ++xx) zero_columns += grey(img->at(xx, 89)) || coloured(img->at(xx, 89));
    return top == 45 && bottom == 134 && edge_rows == 180 && zero_columns == 1024;
  })) << "trace rows " << top << ".." << bottom << ", edge rows " << edge_rows << ", zero columns " << zero_columns
      << "\n" << app.err_so_far();
  // Amplitude zoom keys: in doubles, out from 1 stays at 1.
  ASSERT_TRUE(key(display(), area, "alt+Down"));
  ASSERT_TRUE(key(display(), area, "alt+Up"));
  EXPECT_TRUE(wait_until([&] {
    const std::string t = window_name(x(), w).value_or("");
    return t.find(" amplitude=2X ") != std::string::npos;
  })) << window_name(x(), w).value_or("");
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
}

}  // namespace
