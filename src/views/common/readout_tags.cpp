/*
 * Draws readout tags, each a three-stroke arrow with its text beside it, for the spectrogram's
 * period, frequency and level readouts. A tag keeps its drawable, GC, text and last place, and x
 * and y of -1 mark it as unplaced. Placing computes a clamped spot and paints, and erasing paints
 * the same strokes again at the stored place.
 */
#include "views/common/readout_tags.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"

readout_tag spectro_period_tag, spectro_frequency_tag, spectro_level_tag;

namespace {

void paint(const readout_tag& tag, Drawable d, int x, int y) {
  if (the_display == nullptr || d == 0 || tag.gc == nullptr) return;
  // Three strokes from (x, y - 1): right 6, back 3 and up 6, back 3 and down 6.
  XPoint arrow[4] = {{static_cast<short>(x), static_cast<short>(y - 1)},
                     {static_cast<short>(x + 6), static_cast<short>(y - 1)},
                     {static_cast<short>(x + 3), static_cast<short>(y - 7)},
                     {static_cast<short>(x), static_cast<short>(y - 1)}};
  XDrawLines(the_display, d, tag.gc, arrow, 4, CoordModeOrigin);
  if (tag.length > 0) XDrawString(the_display, d, tag.gc, x + 10, y, tag.text, tag.length);
}

}  // namespace

void init_readout_tag(readout_tag& tag, Drawable drawable, GC gc) {
  tag.drawable = drawable;
  tag.gc = gc;
  tag.text[0] = '\0';
  tag.length = 0;
  tag.x = tag.y = -1;
}

void set_readout_tag_text(readout_tag& tag, const char* text) {
  // Text longer than the buffer is cut, and a null text leaves the tag empty; length counts what
  // was kept.
  std::snprintf(tag.text, sizeof tag.text, "%s", text != nullptr ? text : "");
  tag.length = static_cast<int>(std::strlen(tag.text));
}

void draw_readout_tag(readout_tag& tag) {
  if (tag.x < 0 && tag.y < 0) return;
  paint(tag, tag.drawable, tag.x, tag.y);
}

void erase_readout_tag(readout_tag& tag, int forget) {
  if (tag.x == -1 && tag.y == -1) return;
  paint(tag, tag.drawable, tag.x, tag.y);
  // With forget set, the tag is marked unplaced, so later draws and erases skip it.
  if (forget) tag.x = tag.y = -1;
}

void draw_readout_tag_shifted(readout_tag& tag, int n) {
  if ((tag.x == -1 && tag.y == -1) || scratch_pixmaps.pixmap == 0) return;
  // Paints into the scratch pixmap, n pixels higher than the stored place.
  paint(tag, scratch_pixmaps.pixmap, tag.x, tag.y - n);
}

void readout_tag_position(int left, int below, int px, int py, int length, int min_x, int max_x, int min_y,
                          int max_y, int* x, int* y) {
  int ty = below ? py + 12 : py - 4;
  // Example: left, px 100 and length 5 give tx = 100 - 30 - 15 = 55. The max_x clamp runs last, so
  // it wins when the range is too narrow.
  int tx = left ? px - 6 * length - 15 : px + 4;
  tx = std::max(tx, min_x);
  tx = std::min(tx, max_x - readout_tag_width(length));
  ty = std::max(ty, min_y + 13);
  ty = std::min(ty, max_y);
  *x = tx;
  *y = ty;
}

void place_readout_tag(readout_tag& tag, int left, int below, int px, int py, int min_x, int max_x, int min_y,
                       int max_y) {
  readout_tag_position(left, below, px, py, tag.length, min_x, max_x, min_y, max_y, &tag.x, &tag.y);
  draw_readout_tag(tag);
}
