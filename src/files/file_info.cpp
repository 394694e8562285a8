#include "files/file_info.h"

#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/state.h"

void clear_file_info() {}

int open_file_info_window() { return 0; }

void draw_info_dot(Drawable drawable, int x, int y) {
  if (!the_display || !drawable || !icon_gcs[0] || !icon_gcs[1]) return;
  XPoint corners[8] = {
      {static_cast<short>(x - 1), static_cast<short>(y - 2)}, {static_cast<short>(x - 2), static_cast<short>(y - 1)},
      {static_cast<short>(x + 3), static_cast<short>(y - 2)}, {static_cast<short>(x + 4), static_cast<short>(y - 1)},
      {static_cast<short>(x - 1), static_cast<short>(y + 4)}, {static_cast<short>(x - 2), static_cast<short>(y + 3)},
      {static_cast<short>(x + 3), static_cast<short>(y + 4)}, {static_cast<short>(x + 4), static_cast<short>(y + 3)},
  };
  XDrawPoints(the_display, drawable, icon_gcs[1], corners, 8, CoordModeOrigin);
  XFillArc(the_display, drawable, icon_gcs[0], x, y, 2, 2, 0, 360 * 64);
}
