// Pixmaps, bitmaps, core fonts, GC line widths, window icons and the one
// shared 40 ms one-shot timer.
#pragma once

#include <X11/Intrinsic.h>

// A pixmap of app_depth (or a bitmap of depth 1) on the root window; 0 when
// the server refuses it.
Pixmap create_pixmap(int width, int height);
Pixmap create_bitmap(int width, int height);

// Loads and queries a core font; null when it cannot, printing
// "could not open %s font\n" on standard error when report is set.
XFontStruct* load_query_font(const char* name, int report);

void set_gc_line_width(GC gc, int width);

// GC for drawable: function copy, line width 5, foreground pixel.
GC create_icon_gc(Drawable drawable, unsigned long pixel);

// Eight 1-pixel segments marking the four corners; the GC's line width is
// restored to line_width afterwards.
void draw_corner_marks(Drawable drawable, GC gc, int width, int height, int line_width);

// ---- window icons -----------------------------------------------------------

inline constexpr int icon_size = 48;

// 0 primary, 1 dark primary, 2 secondary, 3 dark secondary.
extern GC icon_gcs[4];

struct icon_color {
  unsigned short red, green, blue;
};
struct icon_scheme {
  icon_color primary, secondary;
};

// -1 for the default colours, else 0..9 from the session name's first
// character (above 127 counts as 0).
int icon_scheme_number(const char* session_name, bool color_icons);
icon_scheme icon_scheme_colors(int scheme);
// Each component shifted right by one bit.
icon_color dark_shade(icon_color c);

// Draws a window's own picture into the icon pixmap (and may touch the mask).
using icon_glyph_fn = void (*)(Drawable pixmap, Drawable mask);

// Style 0 plain, 1 bevelled, 2 notched square, 3 round. With a shell, sets its
// iconPixmap and iconMask; without, folds the mask into the pixmap through
// the white GC. Returns 0 when a pixmap cannot be made (the window works on).
Pixmap make_window_icon(Widget shell, int style, icon_glyph_fn glyph);
// The rounded dot of the "i" and "!" icon glyphs at (x, y) with icon_gcs.
void draw_info_dot(Drawable drawable, int x, int y);

// Frees the icon GCs, masks and templates (at quit).
void free_icon_resources();

// ---- the shared timeout -----------------------------------------------------

// Starts a 40 ms one-shot timer when none is pending; otherwise drops the
// request. Returns the pending id. Every callback calls forget_shared_timeout
// first.
XtIntervalId add_shared_timeout(XtTimerCallbackProc callback, XtPointer data);
void forget_shared_timeout();
void remove_shared_timeout();

// Walks up the window tree from window to the child of the root window.
Window top_level_ancestor(Display* display, Window window);
// Writes "frequency_big_text" and "0" or "1" (big font missing) at buffer.
char* probe_big_font(char* buffer);
