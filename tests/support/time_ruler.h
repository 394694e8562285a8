// Reading a time ruler strip as the user reads it: its labels (5x7 image
// strings), the straight line through them, and where the spectrogram's
// strip passes from its time segment to the next.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/glyph_text.h"
#include "support/x_windows.h"

namespace testkit {

// A label of a time ruler: its value in ms and the pixel of its tick along
// the ruler.
struct time_label {
  double ms;
  int pixel;
};

// The labels of a time ruler strip in order along it, and the first pixel
// along it of its unit ("ms" or "s", which says the labels' unit). Labels
// are black image strings of 5x7 on the strip's face, zeros drawn as "O";
// along a horizontal strip a label starts 4 pixels past its tick on the
// baseline 10, down a vertical one its characters stand 8 pixels apart from
// the baseline 9 below its tick.
struct ruler_reading {
  std::vector<time_label> labels;
  int unit_at = -1;
};

inline ruler_reading read_time_ruler(const glyph_font& font, const window_image& img, bool horizontal) {
  auto ink = [](rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; };
  // Every cell holding a glyph, by its corner.
  std::map<std::pair<int, int>, char> cells;
  for (int y = 0; y + font.height <= img.height; ++y)
    for (int x = 0; x + font.width <= img.width; ++x)
      if (char c = read_cell(img, font, x, y, ink); c != '?') cells[{x, y}] = c;
  ruler_reading r;
  std::vector<std::pair<std::string, std::pair<int, int>>> words;
  auto taken = std::map<std::pair<int, int>, bool>{};
  for (const auto& [at, c] : cells) {
    if (taken[at]) continue;
    // A word runs on across (5 pixels a character) or down (8).
    const bool down = !horizontal && std::isdigit(static_cast<unsigned char>(c == 'O' ? '0' : c));
    std::string word;
    std::pair<int, int> p = at;
    while (cells.count(p) && !taken[p]) {
      word += cells[p];
      taken[p] = true;
      if (down)
        p.second += 8;
      else
        p.first += font.width;
    }
    words.push_back({word, at});
  }
  for (const auto& [word, at] : words) {
    if (word == "ms" || word == "s") {
      const int along = horizontal ? at.first : at.second;
      if (r.unit_at < 0 || along < r.unit_at) r.unit_at = along;
    }
  }
  const bool seconds = [&] {
    for (const auto& [word, at] : words)
      if (word == "s") return true;
    return false;
  }();
  for (const auto& [word, at] : words) {
    std::string digits;
    for (char c : word) digits += c == 'O' ? '0' : c;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const double value = std::atof(digits.c_str()) * (seconds ? 1000.0 : 1.0);
    const int tick = horizontal ? at.first - 4 : at.second + font.ascent - 9;
    r.labels.push_back({value, tick});
  }
  std::sort(r.labels.begin(), r.labels.end(),
            [](const time_label& a, const time_label& b) { return a.pixel < b.pixel; });
  return r;
}

// The straight line through the labels (least squares): ms at a pixel.
struct time_axis {
  double at0 = 0.0, per_pixel = 0.0;
  bool valid = false;
  double ms(double pixel) const { return at0 + per_pixel * pixel; }
};

inline time_axis fit(const std::vector<time_label>& labels) {
  time_axis a;
  const double n = static_cast<double>(labels.size());
  if (labels.size() < 2) return a;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const time_label& l : labels) {
    sx += l.pixel;
    sy += l.ms;
    sxx += static_cast<double>(l.pixel) * l.pixel;
    sxy += l.pixel * l.ms;
  }
  const double d = n * sxx - sx * sx;
  if (d == 0) return a;
  a.per_pixel = (n * sxy - sx * sy) / d;
  a.at0 = (sy - a.per_pixel * sx) / n;
  a.valid = true;
  return a;
}

// The rows of the time segment of a vertical ruler strip with a segment
// under it: the spectrogram's rows above the spectrum panel and its divider.
// The lower segment's top edge is a line of the strip's face colour across
// it (as row 0 is), one row below the divider. -1 when there is no lower
// segment.
inline int time_segment_rows(const window_image& ruler) {
  for (int y = 1; y < ruler.height; ++y) {
    bool edge = true;
    for (int x = 0; edge && x < ruler.width - 1; ++x) edge = ruler.at(x, y) == ruler.at(0, 0);
    if (edge) return y - 1;
  }
  return -1;
}

}  // namespace testkit
