// Reading text a program drew in a fixed-width core font ("6x13"): every
// character cell of a row is compared with the font's own glyphs, drawn on
// the test's server. Ink is any pixel brighter than a dark ground, so text
// of any colour reads.
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break gtest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The printable ASCII glyphs of a fixed-width font; no glyphs when the
// server has no such font.
inline glyph_font load_glyph_font(Display* d, const std::string& name) {
  glyph_font f;
  XFontStruct* font = XLoadQueryFont(d, name.c_str());
  if (font == nullptr) return f;
  f.width = font->max_bounds.width;
  f.ascent = font->ascent;
  f.height = font->ascent + font->descent;
  const int screen = DefaultScreen(d);
  Pixmap p = XCreatePixmap(d, RootWindow(d, screen), static_cast<unsigned>(f.width), static_cast<unsigned>(f.height),
                           static_cast<unsigned>(DefaultDepth(d, screen)));
  XGCValues v;
  v.foreground = WhitePixel(d, screen);
  v.background = BlackPixel(d, screen);
  v.font = font->fid;
  GC gc = XCreateGC(d, p, GCForeground | GCBackground | GCFont, &v);
  for (char c = ' '; c <= '~'; ++c) {
    XDrawImageString(d, p, gc, 0, f.ascent, &c, 1);
    XImage* img = XGetImage(d, p, 0, 0, static_cast<unsigned>(f.width), static_cast<unsigned>(f.height), AllPlanes,
                            ZPixmap);
    if (img == nullptr) continue;
    std::vector<bool> mask;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) mask.push_back(XGetPixel(img, x, y) != v.background);
    XDestroyImage(img);
    f.glyphs.emplace_back(c, std::move(mask));
  }
  XFreeGC(d, gc);
  XFreePixmap(d, p);
  XFreeFont(d, font);
  return f;
}

// The character whose glyph fills the cell at (left, top) exactly; '?' when
// none does or the cell leaves the picture.
inline char read_cell(const window_image& img, const glyph_font& f, int left, int top) {
  if (left < 0 || top < 0 || left + f.width > img.width || top + f.height > img.height) return '?';
  for (const auto& [c, mask] : f.glyphs) {
    bool match = true;
    for (int y = 0; y < f.height && match; ++y)
      for (int x = 0; x < f.width && match; ++x) match = lit(img.at(left + x, top + y)) == mask[y * f.width + x];
    if (match) return c;
  }
  return '?';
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
