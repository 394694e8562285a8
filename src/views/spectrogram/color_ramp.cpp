/*
 * Keeps the colour ramp as an offscreen pixmap the size of the ramp widget and copies parts of it
 * into the ramp window. The resize and expose callbacks record the ramp window once it is
 * realized. redraw_color_ramp makes a new pixmap only when the size changes and paints it through
 * draw_color_ramp_into, which gives each distinct colour map of the active mappings an equal share
 * of the width. copy_color_ramp puts a region on screen and adds the corner lines when the Hz
 * scrollbar is shown. The file-local ramp record is shared by all of these until
 * release_color_ramp resets it.
 */
#include "views/spectrogram/color_ramp.h"

#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <algorithm>

#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/input_mapping.h"
#include "core/run_mode.h"
#include "core/screen.h"

namespace {

// The pixmap and the size it was made at; a pixmap of 0 means none yet, and refresh and copy then
// do nothing.
struct ramp_state {
  Pixmap pixmap = 0;
  int width = 0, height = 0;
} ramp;

}  // namespace

// With -136 dB at the full height h: for h 136, upper -20 and lower -100, u is 20, l is 100 and s
// is 80, so row 60 gives (60 - 20) * 128 / 80 = 64.
int ramp_color_index(int y, int h, int upper_db, int lower_db) {
  // An empty ramp gives the last index rather than dividing by a zero span.
  if (h <= 0) return 127;
  const int u = h * upper_db / -136;
  const int l = h * lower_db / -136;
  // At least 1, so the division below never divides by zero when the two limits are equal.
  const int s = std::max((upper_db - lower_db) * h / 136, 1);
  if (y <= u) return 0;
  if (y >= l) return 127;
  // The min keeps rows just above l from rounding to 128, past the last index.
  return std::min((y - u) * 128 / s, 127);
}

// Scans the mappings in order and keeps the first occurrence of each colour key. Once capacity is
// reached, further keys are dropped but the scan still runs.
int ramp_color_maps(int* maps, int capacity) {
  int n = 0;
  for (int i = 0; i < input_mapping_count && i < input_mapping_max; ++i) {
    const input_mapping& m = input_mappings[i];
    if (!m.active) continue;
    bool seen = false;
    for (int k = 0; k < n; ++k) seen = seen || maps[k] == m.color_key;
    if (!seen && n < capacity) maps[n++] = m.color_key;
  }
  return n;
}

void draw_color_ramp_into(Drawable target, int width, int height) {
  // Nothing is drawn without a display, a target or a positive size.
  if (the_display == nullptr || target == 0 || width <= 0 || height <= 0) return;
  const program_color_set& c = program_colors;
  if (c.background_gc != nullptr)
    XFillRectangle(the_display, target, c.background_gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
  if (c.foreground_gc != nullptr) XDrawLine(the_display, target, c.foreground_gc, 0, 0, width - 1, 0);
  int maps[input_mapping_max];
  const int n = ramp_color_maps(maps, input_mapping_max);
  // No active mapping: background and the top line only.
  if (n <= 0) return;
  // The remainder goes one pixel at a time to the first bands: width 84 with 5 bands gives four
  // bands of 17 and one of 16.
  const int share = width / n, extra = width % n;
  int x = 0;
  for (int b = 0; b < n; ++b) {
    const int w = share + (b < extra ? 1 : 0);
    const int map = maps[b];
    // A band with no width, which happens when there are more maps than pixels, or with an
    // out-of-range map is left as background, but x still advances past it.
    if (w > 0 && map >= 0 && map < color_map_max) {
      // Starts at row 1 because row 0 holds the foreground top line.
      for (int y = 1; y < height; ++y) {
        const int index = ramp_color_index(y, height, colors.aperture_upper_db, colors.aperture_lower_db);
        GC gc = color_maps[map].gcs[index];
        if (gc != nullptr) XDrawLine(the_display, target, gc, x, y, x + w - 1, y);
      }
    }
    x += w;
  }
}

void refresh_color_ramp() {
  // Only a ramp that has already been drawn once is repainted, at the size it already has.
  if (ramp.pixmap == 0) return;
  redraw_color_ramp(ramp.width, ramp.height, 1);
}

void redraw_color_ramp(int width, int height, int copy) {
  // Sizes above 2048 in either direction are refused, and the old pixmap and its size are kept.
  if (the_display == nullptr || width <= 0 || height <= 0 || width > 2048 || height > 2048) return;
  if (ramp.pixmap == 0 || ramp.width != width || ramp.height != height) {
    if (ramp.pixmap != 0) XFreePixmap(the_display, ramp.pixmap);
    // Created on the root window at the program's depth, because XCopyArea into the ramp window
    // needs a matching depth and screen.
    ramp.pixmap = XCreatePixmap(the_display, root_window, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), static_cast<unsigned>(app_depth));
    ramp.width = width;
    ramp.height = height;
  }
  draw_color_ramp_into(ramp.pixmap, width, height);
  if (copy) copy_color_ramp(0, 0, width, height);
}

void copy_color_ramp(int x, int y, int width, int height) {
  // Nothing is copied while recording or before the ramp window is known.
  if (ramp.pixmap == 0 || recording || spectro_window.ramp_window == 0) return;
  // With the spectrogram on and neither the spectrum nor peak smoothing, the copy is skipped.
  if (!spectro.spectrum_on && !spectro.peak_smoothing && spectro.spectrogram_on) return;
  GC gc = program_colors.background_gc;
  if (gc == nullptr) return;
  XCopyArea(the_display, ramp.pixmap, spectro_window.ramp_window, gc, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), x, y);
  // The corner lines are redrawn only when the copied area reaches the last two rows, because the
  // copy would cover them.
  if (spectro.hz_scrollbar_shown && y + height >= ramp.height - 1) copy_ramp_corner();
}

void copy_ramp_corner() {
  GC gc = program_colors.ui_top_shadow_gc;
  if (gc == nullptr || spectro_window.ramp_window == 0 || ramp.height < 2) return;
  // Two top-shadow lines along the bottom two rows, the upper one a pixel shorter.
  XDrawLine(the_display, spectro_window.ramp_window, gc, 0, ramp.height - 2, ramp.width - 2, ramp.height - 2);
  XDrawLine(the_display, spectro_window.ramp_window, gc, 0, ramp.height - 1, ramp.width - 1, ramp.height - 1);
}

void ramp_resize_cb(Widget w, XtPointer, XtPointer) {
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  // The window is taken from the widget the first time it is seen realized, here or at exposure.
  if (spectro_window.ramp_window == 0 && XtIsRealized(w)) spectro_window.ramp_window = XtWindow(w);
  // Repaints the pixmap only and leaves the on-screen copy to exposure.
  redraw_color_ramp(width, height, 0);
}

void ramp_expose_cb(Widget w, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  if (spectro_window.ramp_window == 0 && XtIsRealized(w)) spectro_window.ramp_window = XtWindow(w);
  if (cb != nullptr && cb->event != nullptr && cb->event->type == Expose) {
    const XExposeEvent& e = cb->event->xexpose;
    // An exposure before any resize builds the pixmap at the widget's present size first.
    if (ramp.pixmap == 0) {
      Dimension width = 0, height = 0;
      XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
      redraw_color_ramp(width, height, 0);
    }
    // Only the exposed rectangle is copied.
    copy_color_ramp(e.x, e.y, e.width, e.height);
  }
}

void release_color_ramp() {
  if (ramp.pixmap != 0 && the_display != nullptr) XFreePixmap(the_display, ramp.pixmap);
  // Resetting to defaults leaves pixmap 0, so a later refresh or copy does nothing.
  ramp = {};
}
