/*
 * Builds window-manager icons and the shared X resources they are drawn with. make_window_icon
 * lazily creates four colour GCs, mask GCs, and per-style template pixmaps and masks, and keeps
 * them in module state so later icons copy them instead of redrawing. The colours come from a
 * scheme picked by the first byte of the session name. free_icon_resources releases every cached
 * resource and zeroes it, so the next icon rebuilds everything. The file also holds small X
 * helpers and one shared 40 ms timer slot.
 */
#include "core/pixmaps.h"

#include <Xm/Xm.h>

#include <cstdio>
#include <initializer_list>

#include "core/display_handles.h"
#include "core/format.h"
#include "core/screen.h"
#include "core/settings_paths.h"
#include "core/x_errors.h"

// Primary, dark primary, secondary and dark secondary, in that order; created once by
// make_icon_gcs and never recoloured until free_icon_resources clears them.
GC icon_gcs[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {

// Resources cached across make_window_icon calls; a zero or null member means not yet created.
struct icon_module {
  GC mask_set_gc = nullptr;    // opaque
  GC mask_clear_gc = nullptr;  // transparent
  GC background_gc = nullptr;  // black plot background, for the templates
  GC mask_apply_gc = nullptr;  // folds a mask into a pixmap (icons without a shell)
  Pixmap bevel_template = 0;
  Pixmap square_mask = 0;
  Pixmap round_template = 0;
  Pixmap round_mask = 0;
  XtIntervalId shared_timeout = 0;
};
icon_module icons;

constexpr icon_scheme default_scheme{{0x0000, 0xebad, 0xa699}, {0xaeba, 0x0000, 0xefbe}};
// Indexed by the 0–9 result of icon_scheme_number; any other index falls back to default_scheme.
constexpr icon_scheme session_schemes[10] = {
    {{0xffff, 0xffff, 0x0000}, {0xffff, 0xa699, 0x0000}},
    {{0xff00, 0xff00, 0x6600}, {0x0000, 0x9900, 0xff00}},
    {{0xff00, 0x0000, 0xcc00}, {0xff00, 0xaa00, 0x3300}},
    {{0x3300, 0xff00, 0xff00}, {0x0000, 0x3300, 0xff00}},
    {{0x3300, 0xff00, 0x3300}, {0xff00, 0xff00, 0x0000}},
    {{0x6600, 0xcc00, 0xff00}, {0x6600, 0xff00, 0x6600}},
    {{0xee00, 0x0000, 0x3300}, {0xff00, 0xcc00, 0x6600}},
    {{0x3300, 0xcc00, 0xff00}, {0xff00, 0x0000, 0xcc00}},
    {{0xff00, 0x9900, 0x0000}, {0x6600, 0xcc00, 0x0000}},
    {{0xff00, 0x9900, 0xff00}, {0x9900, 0x3300, 0x9900}},
};

// On allocation failure the error is printed and pixel 0 is returned, so the GC is still made,
// just in that pixel.
unsigned long alloc_pixel(icon_color c) {
  XColor x{};
  x.red = c.red;
  x.green = c.green;
  x.blue = c.blue;
  x.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(the_display, app_colormap, &x)) {
    std::fprintf(stderr, "XAllocColor failure (%x,%x,%x)\n", c.red, c.green, c.blue);
    return 0;
  }
  return x.pixel;
}

// Background is always 0, which the shell-less mask fold in make_window_icon depends on.
GC make_gc(Drawable d, unsigned long pixel, int line_width, int function) {
  XGCValues v{};
  v.function = function;
  v.foreground = pixel;
  v.background = 0;
  v.line_width = line_width;
  v.graphics_exposures = False;
  return checked_create_gc(the_display, d, GCFunction | GCForeground | GCBackground | GCLineWidth |
                                               GCGraphicsExposures,
                           &v);
}

// Each GC is created only if still null, so a partial earlier failure is retried without leaking
// the ones that succeeded.
bool make_icon_gcs(Drawable pixmap) {
  int n = icon_scheme_number(session.session_name,
                             session.session_color_icons || session.session_title_name);
  icon_scheme s = icon_scheme_colors(n);
  const icon_color colors[4] = {s.primary, dark_shade(s.primary), s.secondary,
                                dark_shade(s.secondary)};
  // Drawing code that changes a width must restore it to this value, so every later user sees 5,
  // 6, 5, 6.
  const int widths[4] = {5, 6, 5, 6};
  for (int i = 0; i < 4; ++i) {
    if (icon_gcs[i] == nullptr) icon_gcs[i] = make_gc(pixmap, alloc_pixel(colors[i]), widths[i], GXcopy);
    if (icon_gcs[i] == nullptr) return false;
  }
  if (icons.background_gc == nullptr) icons.background_gc = make_gc(pixmap, alloc_pixel({0, 0, 0}), 1, GXcopy);
  return icons.background_gc != nullptr;
}

bool make_mask_gcs(Drawable mask) {
  Screen* screen = ScreenOfDisplay(the_display, screen_number);
  // On a 1-bit drawable the screen's white and black pixels are 1 and 0 on
  // every server we meet; take the low bit so a mask stays a mask.
  if (icons.mask_set_gc == nullptr) icons.mask_set_gc = make_gc(mask, WhitePixelOfScreen(screen) & 1, 5, GXcopy);
  if (icons.mask_clear_gc == nullptr) icons.mask_clear_gc = make_gc(mask, BlackPixelOfScreen(screen) & 1, 5, GXcopy);
  return icons.mask_set_gc && icons.mask_clear_gc;
}

void fill(Drawable d, GC gc) { XFillRectangle(the_display, d, gc, 0, 0, icon_size, icon_size); }

}  // namespace

// Returns 0 with no display or a non-positive size; otherwise a pixmap of the application depth on
// the root window.
Pixmap create_pixmap(int width, int height) {
  if (the_display == nullptr || width <= 0 || height <= 0) return 0;
  return checked_create_pixmap(the_display, root_window, width, height, app_depth);
}

// Same as create_pixmap but depth 1, for icon masks.
Pixmap create_bitmap(int width, int height) {
  if (the_display == nullptr || width <= 0 || height <= 0) return 0;
  return checked_create_pixmap(the_display, root_window, width, height, 1);
}

// Returns null with no display or no name; report nonzero prints why.
XFontStruct* load_query_font(const char* name, int report) {
  XFontStruct* font = (the_display && name) ? XLoadQueryFont(the_display, name) : nullptr;
  if (font == nullptr && report) {
    if (name) std::fprintf(stderr, "could not open %s font\n", name);
    else std::fputs("could not open a font: no font name was given\n", stderr);
  }
  return font;
}

// Quietly ignores a null GC or a missing display.
void set_gc_line_width(GC gc, int width) {
  if (gc == nullptr || the_display == nullptr) return;
  XGCValues v{};
  v.line_width = width;
  XChangeGC(the_display, gc, GCLineWidth, &v);
}

GC create_icon_gc(Drawable drawable, unsigned long pixel) { return make_gc(drawable, pixel, 5, GXcopy); }

// Clears a small L at each corner so a square mask gets trimmed corners; the GC is drawn at width
// 1 and then set back to line_width, which the caller must pass as the GC's normal width.
void draw_corner_marks(Drawable d, GC gc, int w, int h, int line_width) {
  if (line_width != 1) set_gc_line_width(gc, 1);
  const XSegment s[8] = {
      {0, 0, 3, 0},
      {0, 1, 0, 3},
      {0, static_cast<short>(h - 1), 3, static_cast<short>(h - 1)},
      {0, static_cast<short>(h - 3), 0, static_cast<short>(h - 1)},
      {static_cast<short>(w - 3), 0, static_cast<short>(w - 1), 0},
      {static_cast<short>(w - 1), 0, static_cast<short>(w - 1), 3},
      {static_cast<short>(w - 3), static_cast<short>(h - 1), static_cast<short>(w), static_cast<short>(h - 1)},
      {static_cast<short>(w - 1), static_cast<short>(h - 3), static_cast<short>(w - 1), static_cast<short>(h - 1)},
  };
  XDrawSegments(the_display, d, gc, const_cast<XSegment*>(s), 8);
  if (line_width != 1) set_gc_line_width(gc, line_width);
}

// Returns -1 when coloured icons are off or there is no name; otherwise the first byte mod 10, for
// example 'A' (65) gives 5, and bytes above 127 give 0.
int icon_scheme_number(const char* session_name, bool color_icons) {
  if (!color_icons || session_name == nullptr) return -1;
  unsigned c = static_cast<unsigned char>(session_name[0]);
  return c > 127 ? 0 : static_cast<int>(c % 10);
}

// Maps -1 and every other out-of-range number to default_scheme.
icon_scheme icon_scheme_colors(int scheme) {
  return (scheme >= 0 && scheme < 10) ? session_schemes[scheme] : default_scheme;
}

// Halves each channel by shifting, so 0xff00 becomes 0x7f80.
icon_color dark_shade(icon_color c) {
  return {static_cast<unsigned short>(c.red >> 1), static_cast<unsigned short>(c.green >> 1),
          static_cast<unsigned short>(c.blue >> 1)};
}

// Style 1 is a bevelled square, style 2 the same trimmed square mask without the bevel, style 3 a
// disc, anything else a fully opaque square. The mask that ends up used may be a cached one shared
// with other icons, so it must not be freed by the caller.
Pixmap make_window_icon(Widget shell, int style, icon_glyph_fn glyph) {
  if (the_display == nullptr) return 0;
  Pixmap pixmap = create_pixmap(icon_size, icon_size);
  if (pixmap == 0) return 0;
  if (!make_icon_gcs(pixmap)) {
    XFreePixmap(the_display, pixmap);
    return 0;
  }
  Pixmap mask = create_bitmap(icon_size, icon_size);
  if (mask == 0 || !make_mask_gcs(mask)) {
    if (mask) XFreePixmap(the_display, mask);
    XFreePixmap(the_display, pixmap);
    return 0;
  }
  GC bg = icons.background_gc;
  switch (style) {
    case 1:
    case 2:
      if (style == 1) {
        // The first bevelled icon paints straight into its own pixmap, turns that pixmap into the
        // template, and then makes a fresh pixmap to copy from, so every bevelled icon starts as a
        // copy.
        if (icons.bevel_template == 0) {
          fill(pixmap, bg);
          set_gc_line_width(icon_gcs[0], 4);
          XPoint top[3] = {{43, 2}, {2, 2}, {2, 48}};
          XDrawLines(the_display, pixmap, icon_gcs[0], top, 3, CoordModeOrigin);
          set_gc_line_width(icon_gcs[0], 5);
          XDrawPoint(the_display, pixmap, icon_gcs[0], 4, 4);
          XDrawPoint(the_display, pixmap, icon_gcs[1], 5, 4);
          XDrawPoint(the_display, pixmap, icon_gcs[1], 4, 5);
          set_gc_line_width(icon_gcs[2], 4);
          XPoint bottom[3] = {{5, 46}, {46, 46}, {46, 0}};
          XDrawLines(the_display, pixmap, icon_gcs[2], bottom, 3, CoordModeOrigin);
          set_gc_line_width(icon_gcs[2], 5);
          XDrawPoint(the_display, pixmap, icon_gcs[2], 43, 43);
          XDrawPoint(the_display, pixmap, icon_gcs[3], 42, 43);
          XDrawPoint(the_display, pixmap, icon_gcs[3], 43, 42);
          // From here the template belongs to icons and is freed only by free_icon_resources.
          icons.bevel_template = pixmap;
          pixmap = create_pixmap(icon_size, icon_size);
          if (pixmap == 0) {
            XFreePixmap(the_display, mask);
            return 0;
          }
        }
        XCopyArea(the_display, icons.bevel_template, pixmap, bg, 0, 0, icon_size, icon_size, 0, 0);
      }
      // The trimmed square mask is shared by styles 1 and 2; the fresh mask is dropped when a
      // cached one exists.
      if (icons.square_mask) {
        XFreePixmap(the_display, mask);
        mask = icons.square_mask;
      } else {
        fill(mask, icons.mask_set_gc);
        draw_corner_marks(mask, icons.mask_clear_gc, icon_size, icon_size, 5);
        icons.square_mask = mask;
      }
      break;
    case 3:
      // Draws a dark outer ring and a secondary ring, then restores widths 6 and 5; the disc mask
      // is built with the template and cached alongside it.
      if (icons.round_template == 0) {
        fill(pixmap, bg);
        set_gc_line_width(icon_gcs[3], 3);
        XDrawArc(the_display, pixmap, icon_gcs[3], 2, 2, 44, 44, 0, 360 * 64);
        set_gc_line_width(icon_gcs[3], 6);
        set_gc_line_width(icon_gcs[2], 4);
        XDrawArc(the_display, pixmap, icon_gcs[2], 1, 1, 46, 46, 0, 360 * 64);
        set_gc_line_width(icon_gcs[2], 5);
        fill(mask, icons.mask_clear_gc);
        XFillArc(the_display, mask, icons.mask_set_gc, 0, 0, icon_size, icon_size, 0, 360 * 64);
        icons.round_template = pixmap;
        icons.round_mask = mask;
        pixmap = create_pixmap(icon_size, icon_size);
        // The new mask is already cached as round_mask at this point, so only the pixmap is lost.
        if (pixmap == 0) return 0;
      } else {
        XFreePixmap(the_display, mask);
        mask = icons.round_mask;
      }
      XCopyArea(the_display, icons.round_template, pixmap, bg, 0, 0, icon_size, icon_size, 0, 0);
      break;
    default:  // 0, plain: the glyph paints everything
      fill(mask, icons.mask_set_gc);
      break;
  }
  if (glyph) glyph(pixmap, mask);
  // With a shell the mask travels as the icon mask; without one it is folded into the pixels
  // instead.
  if (shell) {
    XtVaSetValues(shell, XmNiconPixmap, pixmap, XmNiconMask, mask, nullptr);
  } else {
    // Blacken what the mask leaves transparent; opaque pixels keep the glyph.
    if (icons.mask_apply_gc == nullptr) icons.mask_apply_gc = make_gc(pixmap, ~0UL, 1, GXand);
    if (icons.mask_apply_gc)
      XCopyPlane(the_display, mask, pixmap, icons.mask_apply_gc, 0, 0, icon_size, icon_size, 0, 0, 1);
  }
  return pixmap;
}

// Zeroing each handle after freeing lets the lazy creators build them again, and makes a second
// call do nothing.
void free_icon_resources() {
  if (the_display == nullptr) return;
  for (Pixmap* p : {&icons.bevel_template, &icons.square_mask, &icons.round_template, &icons.round_mask})
    if (*p) XFreePixmap(the_display, *p), *p = 0;
  for (GC* g : {&icons.mask_set_gc, &icons.mask_clear_gc, &icons.background_gc, &icons.mask_apply_gc,
                &icon_gcs[0], &icon_gcs[1], &icon_gcs[2], &icon_gcs[3]})
    if (*g) XFreeGC(the_display, *g), *g = nullptr;
}

// At most one 40 ms timer is pending; a second request while one is pending returns the existing
// id and ignores the new callback and data.
XtIntervalId add_shared_timeout(XtTimerCallbackProc callback, XtPointer data) {
  if (icons.shared_timeout == 0 && app_context != nullptr)
    icons.shared_timeout = XtAppAddTimeOut(app_context, 40, callback, data);
  return icons.shared_timeout;
}

// For the timer callback: Xt timers fire once, so the slot is cleared without XtRemoveTimeOut.
void forget_shared_timeout() { icons.shared_timeout = 0; }

// Cancels a pending timer and frees the slot for add_shared_timeout.
void remove_shared_timeout() {
  if (icons.shared_timeout) XtRemoveTimeOut(icons.shared_timeout);
  icons.shared_timeout = 0;
}

// Climbs parents until the next one is the root, returning the highest non-root window, or the
// current one if XQueryTree fails.
Window top_level_ancestor(Display* display, Window window) {
  Window current = window;
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &count)) return current;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return current;
    current = parent;
  }
}

// Writes "frequency_big_text" and then, right after it, "0" if the large font loads or "1" if it
// does not; the font is freed at once, since only whether it exists matters.
char* probe_big_font(char* buffer) {
  char* end = string_copy(buffer, "frequency_big_text");
  XFontStruct* font =
      load_query_font("-bitstream-bitstream charter-medium-r-normal--40-*-*-*-*-*-*-*", 0);
  if (font != nullptr) XFreeFont(the_display, font);
  return string_copy(end, font != nullptr ? "0" : "1");
}

// Does nothing until make_icon_gcs has made the first two GCs: draws eight dark-primary points
// around a 2×2 primary dot at x, y.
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
