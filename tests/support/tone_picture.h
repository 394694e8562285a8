// Reading a tone's column off the spectrogram: the drawing area of the main
// window and the rows where one column is bright and the rest stays dark.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "support/process.h"
#include "support/wait.h"
#include "support/x_windows.h"

namespace tone_picture {

// The drawing area: the largest window without children under node. While
// the toolkit still lays the window out, a leaf can be unmapped or reach past
// the main window; such leaves are not the drawing area yet.
inline bool inside(const testkit::window_geometry& g, const testkit::window_geometry& outer) {
  return g.viewable && g.x >= outer.x && g.y >= outer.y && g.x + g.width <= outer.x + outer.width &&
         g.y + g.height <= outer.y + outer.height;
}

inline Window drawing_window(const testkit::tree_node& node, long* best_area, const testkit::window_geometry* outer) {
  Window best = 0;
  if (node.children.empty()) {
    const long area = static_cast<long>(node.geom.width) * node.geom.height;
    if (area > *best_area && (outer == nullptr || inside(node.geom, *outer))) {
      *best_area = area;
      best = node.id;
    }
    return best;
  }
  for (const testkit::tree_node& child : node.children) {
    Window w = drawing_window(child, best_area, outer);
    if (w != 0) best = w;
  }
  return best;
}

// The drawing area under the tree's top window, laid out inside it.
inline Window drawing_window(const testkit::tree_node& node, long* best_area) {
  return drawing_window(node, best_area, &node.geom);
}

// The drawing area of the main window main.
inline Window drawing_area_of(Display* d, Window main) {
  long area = 0;
  return drawing_window(testkit::window_tree(d, main), &area);
}

// The program (started with "-debug") has laid its drawing out at the area's
// present size: the last size it reported is the window's. Until then a
// pending resize may still redraw the picture and end a selection.
inline bool layout_settled(Display* d, Window area, const std::string& err) {
  const auto g = testkit::geometry(d, area);
  if (!g) return false;
  size_t at = std::string::npos, length = 0;
  for (const char* said : {"spectro area ", "spectro resize "}) {
    const size_t found = err.rfind(said);
    if (found != std::string::npos && (at == std::string::npos || found > at)) {
      at = found;
      length = std::char_traits<char>::length(said);
    }
  }
  if (at == std::string::npos) return false;
  const std::string size = std::to_string(g->width) + "x" + std::to_string(g->height);
  return err.compare(at + length, size.size(), size) == 0 &&
         (err.size() == at + length + size.size() || err[at + length + size.size()] == ' ' ||
          err[at + length + size.size()] == '\n');
}

// Whether the program's error output err says the line work after the load
// that printed `loaded` is done.
inline bool line_work_done_after(const std::string& err, const std::string& loaded) {
  const size_t at = err.find(loaded);
  return at != std::string::npos && err.find("line work done", at) != std::string::npos;
}

// The left part of the spectrum panel whose first row is origin in area,
// away from the cursor readout at its right.
inline std::optional<testkit::window_image> panel_left_part(Display* d, Window area, int origin) {
  auto img = testkit::capture(d, area);
  if (!img) return img;
  return testkit::crop(*img, 0, origin, 600, img->height - origin);
}

// Once the line work after the load that printed `loaded` is done and the
// program has laid its drawing out: the drawing area of main, or 0. The area
// is looked for again on each try: while the layout changes, another window
// can be the largest leaf for a moment.
inline Window settled_area_after_load(Display* d, Window main, const testkit::process& app,
                                      const std::string& loaded) {
  const bool done = testkit::wait_until([&] { return line_work_done_after(app.err_so_far(), loaded); });
  Window area = 0;
  const bool settled = done && testkit::wait_until([&] {
    area = drawing_area_of(d, main);
    return area != 0 && layout_settled(d, area, app.err_so_far());
  });
  return settled ? area : 0;
}

inline int level(testkit::rgb c) { return std::max({c.r, c.g, c.b}); }

// Rows whose brightest pixel is at column (within one) and bright.
inline int rows_bright_at(const testkit::window_image& img, int column) {
  int rows = 0;
  for (int y = 0; y < img.height; ++y) {
    int brightest = 0;
    for (int x = 0; x < img.width; ++x)
      if (level(img.at(x, y)) > level(img.at(brightest, y))) brightest = x;
    if (level(img.at(brightest, y)) >= 200 && std::abs(brightest - column) <= 1) ++rows;
  }
  return rows;
}

// Rows where the tone's column is bright and every pixel beyond the window
// function's skirt (24 bins) is quiet(its level, the tone's level).
template <class Quiet>
int rows_standing_out(const testkit::window_image& img, int column, Quiet quiet) {
  int rows = 0;
  for (int y = 0; y < img.height; ++y) {
    const int tone = level(img.at(column, y));
    if (tone < 200) continue;
    bool stands_out = true;
    for (int x = 0; x < img.width && stands_out; ++x)
      if (std::abs(x - column) > 24 && !quiet(level(img.at(x, y)), tone)) stands_out = false;
    if (stands_out) ++rows;
  }
  return rows;
}

// Clean rows: beyond the skirt at most half as bright.
inline int clean_tone_rows(const testkit::window_image& img, int column) {
  return rows_standing_out(img, column, [](int other, int tone) { return other * 2 <= tone; });
}

// Rows where the tone's column stands out of a codec's noise floor:
// everything beyond the skirt below three quarters of it.
inline int tone_rows(const testkit::window_image& img, int column) {
  return rows_standing_out(img, column, [](int other, int tone) { return other * 4 < tone * 3; });
}

// Rows 0 .. rows - 1 where noise stands: most of the row a bright colour of
// the palette (silence shows a dark floor; a grey cursor line is no noise).
inline bool noise_row(const testkit::window_image& img, int y) {
  int bright = 0;
  for (int x = 0; x < img.width; ++x) {
    const testkit::rgb c = img.at(x, y);
    bright += c.g >= 150 && c.r < 60 ? 1 : 0;
  }
  return bright * 2 > img.width;
}

// The first and the last noise row among rows 0 .. rows - 1; -1 when none.
inline std::pair<int, int> noise_extent(const testkit::window_image& img, int rows) {
  int first = -1, last = -1;
  for (int y = 0; y < rows && y < img.height; ++y)
    if (noise_row(img, y)) {
      if (first < 0) first = y;
      last = y;
    }
  return {first, last};
}

}  // namespace tone_picture
