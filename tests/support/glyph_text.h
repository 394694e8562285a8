// Reading text a program drew in a fixed-width core font ("6x13"): every
// character cell of a row is compared with the font's own glyphs, drawn on
// the test's server. Ink is any pixel brighter than a dark ground, so text
// of any colour reads, unless a cell is read with an ink of its own.
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break gtest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/x_windows.h"

namespace testkit {

struct glyph_font {
  int width = 0, ascent = 0, height = 0;
  std::vector<std::pair<char, std::vector<bool>>> glyphs;  // ink masks, row-major
};

// The glyphs of chars (by default every printable ASCII one) in a
// fixed-width font; no glyphs when the server has no such font. Leave out
// the space where blank cells should read as none.
inline glyph_font load_glyph_font(Display* d, const std::string& name, std::string chars = {}) {
  glyph_font f;
  XFontStruct* font = XLoadQueryFont(d, name.c_str());
  if (font == nullptr) return f;
  f.width = font->max_bounds.width;
  f.ascent = font->ascent;
  f.height = font->ascent + font->descent;
  if (chars.empty())
    for (char c = ' '; c <= '~'; ++c) chars += c;
  for (char c : chars) {
    std::vector<bool> mask = drawn_ink(d, font, std::string(1, c), f.width);
    if (!mask.empty()) f.glyphs.emplace_back(c, std::move(mask));
  }
  XFreeFont(d, font);
  return f;
}

// The character whose glyph fills the cell at (left, top) exactly, a pixel
// being ink where ink(pixel) holds; '?' when none does or the cell leaves
// the picture.
template <class Ink>
char read_cell(const window_image& img, const glyph_font& f, int left, int top, Ink ink) {
  if (left < 0 || top < 0 || left + f.width > img.width || top + f.height > img.height) return '?';
  for (const auto& [c, mask] : f.glyphs) {
    bool match = true;
    for (int y = 0; y < f.height && match; ++y)
      for (int x = 0; x < f.width && match; ++x) match = ink(img.at(left + x, top + y)) == mask[y * f.width + x];
    if (match) return c;
  }
  return '?';
}

// The same with ink any pixel brighter than a dark ground.
inline char read_cell(const window_image& img, const glyph_font& f, int left, int top) {
  return read_cell(img, f, left, top, [](rgb c) { return lit(c); });
}

// count cells from (left, top), one font width apart.
inline std::string read_cells(const window_image& img, const glyph_font& f, int left, int top, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += read_cell(img, f, left + i * f.width, top);
  return s;
}

// The top-left corner of the first place (top to bottom, left to right)
// where text stands, cell by cell; nullopt when it is nowhere.
inline std::optional<std::pair<int, int>> find_cells(const window_image& img, const glyph_font& f,
                                                     const std::string& text) {
  if (f.glyphs.empty()) return std::nullopt;
  const int n = static_cast<int>(text.size());
  for (int top = 0; top + f.height <= img.height; ++top)
    for (int left = 0; left + n * f.width <= img.width; ++left) {
      if (read_cell(img, f, left, top) != text[0]) continue;
      if (read_cells(img, f, left, top, n) == text) return std::make_pair(left, top);
    }
  return std::nullopt;
}

}  // namespace testkit
