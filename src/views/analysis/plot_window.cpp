/*
 * Hands the analysis plots an off-screen drawable to draw into: the shared scratch pixmap when it
 * already covers the request, else a pixmap kept in this file that only grows, else the caller's
 * fallback.
 */
#include "views/analysis/plot_window.h"

#include <algorithm>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"
#include "core/screen.h"
#include "core/x_errors.h"
#include "views/spectrogram/spectro_window.h"

namespace {

struct own_pixmap {
  Pixmap pixmap = 0;
  int width = 0, height = 0;
};
// The pixmap kept for these plots and its size; it is replaced only when a request outgrows it.
own_pixmap plots;

}  // namespace

Drawable plot_pixmap_for(int width, int height, Drawable fallback) {
  ensure_scratch_pixmaps();
  if (!scratch_pixmaps.double_buffering || the_display == nullptr || width <= 0 || height <= 0) return fallback;
  if (scratch_pixmaps.pixmap && scratch_pixmaps.width >= width && scratch_pixmaps.height >= height)
    return scratch_pixmaps.pixmap;
  if (plots.pixmap && plots.width >= width && plots.height >= height) return plots.pixmap;
  // The new size keeps the larger of the old and requested size in each dimension, capped at 2048:
  // a kept 800x300 asked for 600x500 becomes 800x500.
  const int w = std::clamp(std::max(width, plots.width), 1, 2048);
  const int h = std::clamp(std::max(height, plots.height), 1, 2048);
  if (plots.pixmap) XFreePixmap(the_display, plots.pixmap);
  plots = {};
  const Pixmap p = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(w),
                                         static_cast<unsigned>(h), static_cast<unsigned>(app_depth));
  if (x_id_failed(p)) return fallback;
  plots = {p, w, h};
  // A request above the cap, such as 3000 wide, still keeps the new 2048-wide pixmap but gets the
  // fallback this time.
  return w >= width && h >= height ? p : fallback;
}
