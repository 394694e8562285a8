// Axis rulers: 23-pixel strips along the top and left of a plot window, each
// cut into up to four segments of one axis quantity, with a triangular XOR
// marker at the pointer's position. A ruler pair adds the corner box where
// the two strips meet and forwards pointer and key events to the plot.
#pragma once

#include <X11/Intrinsic.h>

#include "views/common/ruler_segments.h"

inline constexpr int ruler_thickness = 23;
inline constexpr int ruler_max_segments = 4;

struct ruler {
  Widget widget = nullptr;
  Window window = 0;
  Drawable target = 0;                  // where the current redraw paints
  XtEventHandler client_callback = nullptr;
  ruler_axis orientation = ruler_axis::horizontal;
  int width = 0, height = 0;
  int marker = -1;                      // marker position along the strip, -1 none
  int segment_count = 0;
  ruler_segment segments[ruler_max_segments];
  const segment_context* context = nullptr;  // the owner's scales (null: defaults)
};

struct ruler_corner {
  Widget widget = nullptr;
  Window window = 0;
  XtEventHandler client_callback = nullptr;
  int width = ruler_thickness, height = ruler_thickness;
};

struct ruler_pair {
  int shown = 0;
  ruler_corner corner;
  ruler horizontal;
  ruler vertical;
};

// Corner box and both strips in the form `parent` around `plot`; attached
// (shown) or detached by the flag.
void ruler_pair_create(ruler_pair& pair, Widget parent, Widget plot, XtEventHandler client, int width, int height,
                       int shown);
// After realization: windows, expose and resize callbacks, event forwarding.
void ruler_pair_add_callbacks(ruler_pair& pair);
// A ruler standing alone on a realized strip widget of the given size: its
// window and the expose callback (the owner handles the strip's events).
void ruler_init_strip(ruler& r, Widget strip, ruler_axis axis, int width, int height);
void ruler_pair_attach(ruler_pair& pair, Widget plot);
void ruler_pair_detach(ruler_pair& pair, Widget plot);
void ruler_pair_redraw(ruler_pair& pair);
// Shows or hides the pair around plot and sets toggle (a menu's ruler entry,
// may be null) to match without calling it. False when the pair is not built
// or already so.
bool ruler_pair_show(ruler_pair& pair, Widget plot, Widget toggle, int shown);
// After the plot changed, when the pair is shown: both strips after a new
// layout, else only the strips whose scale changed.
void ruler_pair_refresh(ruler_pair& pair, bool layout, bool horizontal, bool vertical);
// Markers to x on the horizontal and y on the vertical strip.
void ruler_pair_set_markers(ruler_pair& pair, int x, int y);

void ruler_reset(ruler& r);
void ruler_set_segment(ruler& r, int n, int pane, int type, double from, double to, int start, int length);
void ruler_set_range(ruler& r, int n, double from, double to);
void ruler_set_length(ruler& r, int pixels);
void ruler_redraw(ruler& r, int first, int end);
void ruler_redraw_segment(ruler& r, int n);
// Moves the marker (-1 hides it); returns the previous position.
int ruler_draw_cursor_marker(ruler& r, int position);
// Takes the strip's size; sizes of 0 or above 2048 and unchanged ones are
// ignored. With redraw, repaints every segment.
void ruler_resize(ruler& r, int redraw);
// Draws one segment into the ruler's current target.
void draw_segment(ruler& r, int n, int a, int b, int c);

// Event forwarding of the strips and the corner box (button 1 presses are
// swallowed, the coordinate across the strip becomes -1). Returns 0 when the
// event was swallowed; otherwise fills `out`.
int ruler_forward_event(ruler_axis axis, int corner, const XEvent& in, XEvent& out);
