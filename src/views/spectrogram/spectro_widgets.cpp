/*
 * Defines the main window's shared widget state and popup entries, and clears drawables to black
 * through one graphics context kept in spectro_window.background. The first clear after the
 * display opens builds that context, and the whole and partial clears and the pixel check then
 * share it; before the display opens every clear does nothing.
 */
#include "views/spectrogram/spectro_widgets.h"

#include "core/display_handles.h"
#include "core/screen.h"

spectro_window_state spectro_window;
spectro_popup_items_record spectro_popup_items;

namespace {

GC background_gc_for(Drawable drawable) {
  // Made once, from whichever drawable comes first, then reused for every later drawable.
  if (spectro_window.background == nullptr && the_display != nullptr) {
    XGCValues values;
    values.foreground = BlackPixel(the_display, screen_number);
    values.graphics_exposures = False;
    spectro_window.background =
        XCreateGC(the_display, drawable, GCForeground | GCGraphicsExposures, &values);
  }
  return spectro_window.background;
}

}  // namespace

void spectro_clear_pixmap(Drawable drawable, int width, int height) {
  if (the_display == nullptr || drawable == 0) return;
  GC gc = background_gc_for(drawable);
  if (gc) XFillRectangle(the_display, drawable, gc, 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height));
}

void spectro_clear_pixmap_rows(Drawable drawable, int width, int first, int count) {
  if (the_display == nullptr || drawable == 0 || width <= 0 || count <= 0) return;
  GC gc = background_gc_for(drawable);
  if (gc) XFillRectangle(the_display, drawable, gc, 0, first, static_cast<unsigned>(width),
                         static_cast<unsigned>(count));
}

bool spectro_clear_pixel_is_zero(Drawable drawable) {
  GC gc = the_display != nullptr && drawable != 0 ? background_gc_for(drawable) : nullptr;
  XGCValues v{};
  // True only when the fill copies pixel 0 through the low 24 planes, so zeroed memory already
  // looks cleared.
  return gc != nullptr && XGetGCValues(the_display, gc, GCForeground | GCFunction | GCPlaneMask, &v) &&
         v.foreground == 0 && v.function == GXcopy && (v.plane_mask & 0xffffffu) == 0xffffffu;
}

void spectro_clear_root(int width, int height) {
  spectro_clear_pixmap(static_cast<Drawable>(spectro_window.spectro_drawable), width, height);
  if (the_display) XFlush(the_display);
}

