/*
 * Draws a pair of ruler strips around a plot in a Motif form: a horizontal ruler along the top, a
 * vertical one down the left, and a corner square where they meet. Each strip is split into
 * segments drawn with bevels, hatching, ticks and labels, and an XOR triangle marks the cursor.
 * ruler_pair_create makes and attaches the widgets. After realization, ruler_pair_add_callbacks
 * reads their X windows and installs the expose, resize and event-forwarding handlers. Callers
 * fill segments with ruler_set_segment and then call ruler_redraw. That draws into the shared
 * scratch pixmap when double buffering fits and copies the result; otherwise it draws straight
 * into the window around a removed marker. r.marker must always match what is on screen, because
 * every triangle draw toggles pixels.
 */
#include "views/spectrogram/rulers.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"
#include "views/common/self_resize.h"
#include "views/spectrogram/color_maps.h"

namespace {

// The largest strip length accepted, and the starting value for the minimum of a run's bounds.
constexpr int max_strip = 2048;
// Used by draw_segment when a ruler has no context of its own.
const segment_context default_context{};

Display* display_of(const ruler& r) {
  return r.widget != nullptr ? XtDisplay(r.widget) : the_display;
}

bool horizontal(const ruler& r) { return r.orientation == ruler_axis::horizontal; }

int length_of(const ruler& r) { return horizontal(r) ? r.width : r.height; }

// XOR drawing: the same p drawn twice leaves the strip unchanged, which is how the marker is
// erased. The tip sits at pixel 20 across the strip, and the base at 15. Negative positions mean
// "no marker" and draw nothing.
void triangle(const ruler& r, int p) {
  GC gc = program_colors.xor_band_gc;
  if (r.window == 0 || gc == nullptr || p < 0) return;
  XPoint pts[3];
  if (horizontal(r)) {
    pts[0] = {static_cast<short>(p), 20};
    pts[1] = {static_cast<short>(p - 4), 15};
    pts[2] = {static_cast<short>(p + 5), 15};
  } else {
    pts[0] = {20, static_cast<short>(p)};
    pts[1] = {15, static_cast<short>(p - 5)};
    pts[2] = {15, static_cast<short>(p + 5)};
  }
  XFillPolygon(display_of(r), r.window, gc, pts, 3, Convex, CoordModeOrigin);
}

void line(Display* d, Drawable t, GC gc, int x1, int y1, int x2, int y2) {
  if (gc != nullptr) XDrawLine(d, t, gc, x1, y1, x2, y2);
}

void point(Display* d, Drawable t, GC gc, int x, int y) {
  if (gc != nullptr) XDrawPoint(d, t, gc, x, y);
}

// Raised box (x1, y1)-(x2, y2); the gap to a previous segment is closed in
// the face colour.
void bevel(Display* d, Drawable t, ruler_axis axis, int x1, int y1, int x2, int y2) {
  const program_color_set& c = program_colors;
  // Horizontal segments not at x 0 paint column x1 − 1 in the face colour. Vertical ones paint row
  // y1 − 1. This removes the previous segment's dark right or bottom edge at the join.
  if (axis == ruler_axis::horizontal && x1 > 0) line(d, t, c.ui_background_gc, x1 - 1, y1, x1 - 1, y2);
  if (axis == ruler_axis::vertical && y1 > 0) line(d, t, c.ui_background_gc, x1, y1 - 1, x2, y1 - 1);
  point(d, t, c.ui_background_gc, x2 - 1, y1 + 1);
  point(d, t, c.ui_background_gc, x1 + 1, y2 - 1);
  if (c.ui_top_shadow_gc != nullptr) {
    XPoint top[3] = {{static_cast<short>(x1), static_cast<short>(y2)},
                     {static_cast<short>(x1), static_cast<short>(y1)},
                     {static_cast<short>(x2), static_cast<short>(y1)}};
    XDrawLines(d, t, c.ui_top_shadow_gc, top, 3, CoordModeOrigin);
  }
  if (c.background_gc != nullptr) {
    XPoint bottom[3] = {{static_cast<short>(x2), static_cast<short>(y1)},
                        {static_cast<short>(x2), static_cast<short>(y2)},
                        {static_cast<short>(x1), static_cast<short>(y2)}};
    XDrawLines(d, t, c.background_gc, bottom, 3, CoordModeOrigin);
  }
  if (c.ui_bottom_shadow_gc != nullptr) {
    XPoint inner[3] = {{static_cast<short>(x2 - 1), static_cast<short>(y1 + 2)},
                       {static_cast<short>(x2 - 1), static_cast<short>(y2 - 1)},
                       {static_cast<short>(x1 + 2), static_cast<short>(y2 - 1)}};
    XDrawLines(d, t, c.ui_bottom_shadow_gc, inner, 3, CoordModeOrigin);
  }
}

// 45-degree lines every 4 pixels inside the box, clipped to it.
void hatch(Display* d, Drawable t, GC gc, const segment_box& b, int offset) {
  if (gc == nullptr || b.width <= 0 || b.height <= 0) return;
  XRectangle clip = {static_cast<short>(b.x), static_cast<short>(b.y), static_cast<unsigned short>(b.width),
                     static_cast<unsigned short>(b.height)};
  XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
  // k starts at offset − height so that lines starting left of the box still cross its lower-left
  // part. For example, height 10 and offset 1 begin at k = −9. Callers use offsets 1 and 2 in two
  // GCs to get paired light and dark lines.
  for (int k = offset - b.height; k < b.width + b.height; k += 4)
    XDrawLine(d, t, gc, b.x + k, b.y + b.height, b.x + k + b.height, b.y);
  // The clip is removed so the shared GC is not left clipped for its other users.
  XSetClipMask(d, gc, None);
}

bool double_buffered_target(const ruler& r, Drawable& target) {
  const scratch_pixmap_state& s = scratch_pixmaps;
  if (!s.double_buffering) return false;
  if (horizontal(r)) {
    // The horizontal ruler needs the whole scratch pixmap to be at least its size. The vertical
    // ruler uses the narrower strip pixmap, and only when it is no thicker than ruler_thickness.
    if (s.pixmap == 0 || s.width < r.width || s.height < r.height) return false;
    target = s.pixmap;
  } else {
    if (s.strip == 0 || s.strip_height < r.height || r.width > ruler_thickness) return false;
    target = s.strip;
  }
  return true;
}

void paint_plain(ruler& r) {
  Display* d = display_of(r);
  // Removes the marker first, so r.marker is −1 before the fill would wipe its pixels.
  ruler_draw_cursor_marker(r, -1);
  if (program_colors.ui_background_gc != nullptr)
    XFillRectangle(d, r.window, program_colors.ui_background_gc, 0, 0, static_cast<unsigned>(r.width),
                   static_cast<unsigned>(r.height));
  bevel(d, r.window, r.orientation, 0, 0, r.width - 1, r.height - 1);
}

void corner_expose_cb(Widget, XtPointer client, XtPointer call) {
  auto* pair = static_cast<ruler_pair*>(client);
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last Expose of a series (count 0) repaints.
  if (cb != nullptr && cb->event != nullptr && cb->event->xexpose.count != 0) return;
  // A window given new X windows (its own were destroyed) shows them first.
  if (XtIsRealized(pair->corner.widget)) pair->corner.window = XtWindow(pair->corner.widget);
  if (pair->corner.window == 0 || the_display == nullptr) return;
  if (program_colors.ui_background_gc != nullptr)
    XFillRectangle(the_display, pair->corner.window, program_colors.ui_background_gc, 0, 0, ruler_thickness,
                   ruler_thickness);
  bevel(the_display, pair->corner.window, ruler_axis::horizontal, 0, 0, ruler_thickness - 1,
        ruler_thickness - 1);
}

void ruler_expose_cb(Widget, XtPointer client, XtPointer call) {
  auto* r = static_cast<ruler*>(client);
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  if (cb != nullptr && cb->event != nullptr && cb->event->xexpose.count != 0) return;
  if (XtIsRealized(r->widget)) r->window = XtWindow(r->widget);
  // The exposed strip lost its marker with its pixels.
  const int m = r->marker;
  r->marker = -1;
  ruler_redraw(*r, 0, r->segment_count);
  if (r->segment_count > 0 && m >= 0 && r->marker < 0) ruler_draw_cursor_marker(*r, m);
}

void ruler_resize_cb(Widget, XtPointer client, XtPointer) {
  // A strip resized while the program resizes its own windows keeps its new
  // size (under a window manager the last size of a zoom step may come then);
  // only the repaint waits for the owner's layout.
  ruler_resize(*static_cast<ruler*>(client), self_resize ? 0 : 1);
}

// callback points at the ruler's client_callback field, so a later change to that field takes
// effect without adding the handler again.
struct forward_target {
  ruler_axis axis;
  int corner;
  XtEventHandler* callback;
};

// Twelve slots. ruler_pair_add_callbacks takes three per pair, so four pairs fit; after that
// add_forwarding does nothing.
forward_target forward_targets[3 * 4];
int forward_target_count = 0;

void forward_event_cb(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch) {
  auto* t = static_cast<forward_target*>(client);
  XEvent out;
  if (event == nullptr || !ruler_forward_event(t->axis, t->corner, *event, out)) return;
  if (*t->callback != nullptr) (*t->callback)(w, nullptr, &out, continue_dispatch);
}

void add_forwarding(Widget w, ruler_axis axis, int corner, XtEventHandler* callback) {
  if (w == nullptr || forward_target_count >= static_cast<int>(std::size(forward_targets))) return;
  forward_target* t = &forward_targets[forward_target_count++];
  *t = {axis, corner, callback};
  XtAddEventHandler(w,
                    KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                        ButtonMotionMask,
                    False, forward_event_cb, t);
}

Widget make_strip(const char* name, Widget parent, Pixel background, int width, int height) {
  // Keyboard traversal is off, and zero or negative sizes are raised to 1 pixel, since Motif
  // widgets cannot be zero-sized.
  return XtVaCreateWidget(name, xmDrawingAreaWidgetClass, parent, XmNmarginWidth, 0, XmNmarginHeight, 0,
                          XmNbackground, background, XmNwidth, static_cast<Dimension>(std::max(width, 1)),
                          XmNheight, static_cast<Dimension>(std::max(height, 1)), XmNresizePolicy, XmRESIZE_NONE,
                          XmNtraversalOn, False, nullptr);
}

}  // namespace

int ruler_forward_event(ruler_axis axis, int corner, const XEvent& in, XEvent& out) {
  out = in;
  switch (in.type) {
    case ButtonPress:
      // A Button1 press is not passed on; other buttons, all releases, motion and keys are.
      if (in.xbutton.button == Button1) return 0;
      [[fallthrough]];
    case ButtonRelease:
      // The coordinate along the other axis becomes −1: y on the horizontal ruler, x on the
      // vertical one, and both on the corner. For example, a Button2 press at (50, 12) on the
      // horizontal ruler arrives as (50, −1).
      if (corner || axis == ruler_axis::horizontal) out.xbutton.y = -1;
      if (corner || axis == ruler_axis::vertical) out.xbutton.x = -1;
      return 1;
    case MotionNotify:
      if (corner || axis == ruler_axis::horizontal) out.xmotion.y = -1;
      if (corner || axis == ruler_axis::vertical) out.xmotion.x = -1;
      return 1;
    case KeyPress:
    case KeyRelease: return 1;
    default: return 0;
  }
}

void ruler_pair_create(ruler_pair& pair, Widget parent, Widget plot, XtEventHandler client, int width, int height,
                       int shown) {
  Pixel background = 0;
  XtVaGetValues(XtParent(parent) != nullptr ? XtParent(parent) : parent, XmNbackground, &background, nullptr);
  // top_window's background, when there is one, overrides the one read from the parent.
  if (top_window != nullptr) XtVaGetValues(top_window, XmNbackground, &background, nullptr);
  pair.corner = {};
  pair.corner.client_callback = client;
  pair.corner.widget = make_strip("corner", parent, background, ruler_thickness, ruler_thickness);
  XtVaSetValues(pair.corner.widget, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);

  pair.horizontal = {};
  pair.horizontal.orientation = ruler_axis::horizontal;
  pair.horizontal.client_callback = client;
  pair.horizontal.width = width;
  pair.horizontal.height = ruler_thickness;
  pair.horizontal.widget = make_strip("horizontal ruler", parent, background, width, ruler_thickness);
  // The horizontal ruler runs from the corner's right edge to the form's right edge. The vertical
  // ruler below runs from under the corner to the form's bottom.
  XtVaSetValues(pair.horizontal.widget, XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, pair.corner.widget, XmNrightAttachment,
                XmATTACH_FORM, nullptr);

  pair.vertical = {};
  pair.vertical.orientation = ruler_axis::vertical;
  pair.vertical.client_callback = client;
  pair.vertical.width = ruler_thickness;
  pair.vertical.height = height;
  pair.vertical.widget = make_strip("vertical ruler", parent, background, ruler_thickness, height);
  XtVaSetValues(pair.vertical.widget, XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment, XmATTACH_WIDGET,
                XmNtopWidget, pair.corner.widget, XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment,
                XmATTACH_FORM, nullptr);
  if (shown)
    ruler_pair_attach(pair, plot);
  else
    ruler_pair_detach(pair, plot);
}

void ruler_pair_add_callbacks(ruler_pair& pair) {
  // Must follow realization: XtWindow is 0 before it, and every drawing function skips a 0 window.
  pair.corner.window = XtWindow(pair.corner.widget);
  pair.horizontal.window = XtWindow(pair.horizontal.widget);
  pair.vertical.window = XtWindow(pair.vertical.widget);
  XtAddCallback(pair.corner.widget, XmNexposeCallback, corner_expose_cb, &pair);
  for (ruler* r : {&pair.horizontal, &pair.vertical}) {
    XtAddCallback(r->widget, XmNexposeCallback, ruler_expose_cb, r);
    XtAddCallback(r->widget, XmNresizeCallback, ruler_resize_cb, r);
  }
  add_forwarding(pair.corner.widget, ruler_axis::horizontal, 1, &pair.corner.client_callback);
  add_forwarding(pair.horizontal.widget, ruler_axis::horizontal, 0, &pair.horizontal.client_callback);
  add_forwarding(pair.vertical.widget, ruler_axis::vertical, 0, &pair.vertical.client_callback);
}

void ruler_init_strip(ruler& r, Widget strip, ruler_axis axis, int width, int height) {
  r.widget = strip;
  r.orientation = axis;
  r.width = width;
  r.height = height;
  r.window = strip != nullptr ? XtWindow(strip) : 0;
  r.target = r.window;
  r.marker = -1;
  // A single strip outside a pair gets only the expose handler; resizing and forwarding are not
  // set up here.
  if (strip != nullptr) XtAddCallback(strip, XmNexposeCallback, ruler_expose_cb, &r);
}

void ruler_pair_attach(ruler_pair& pair, Widget plot) {
  pair.shown = 1;
  // With the rulers shown, the plot's left and top edges attach to the rulers. Detaching puts them
  // back on the form.
  if (plot != nullptr)
    XtVaSetValues(plot, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, pair.vertical.widget,
                  XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, pair.horizontal.widget, nullptr);
  Widget kids[3] = {pair.corner.widget, pair.horizontal.widget, pair.vertical.widget};
  XtManageChildren(kids, 3);
}

void ruler_pair_detach(ruler_pair& pair, Widget plot) {
  pair.shown = 0;
  if (plot != nullptr)
    XtVaSetValues(plot, XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
  Widget kids[3] = {pair.corner.widget, pair.horizontal.widget, pair.vertical.widget};
  XtUnmanageChildren(kids, 3);
}

void ruler_pair_redraw(ruler_pair& pair) {
  if (!pair.shown) return;
  ruler_redraw(pair.horizontal, 0, pair.horizontal.segment_count);
  ruler_redraw(pair.vertical, 0, pair.vertical.segment_count);
}

bool ruler_pair_show(ruler_pair& pair, Widget plot, Widget toggle, int shown) {
  // Returns false, and changes nothing, when the pair has no widgets or already has the requested
  // state. The toggle is set without notifying, so its callback does not run again.
  if (!pair.corner.widget || (shown != 0) == (pair.shown != 0)) return false;
  if (shown)
    ruler_pair_attach(pair, plot);
  else
    ruler_pair_detach(pair, plot);
  if (toggle) XmToggleButtonSetState(toggle, shown ? True : False, False);
  return true;
}

void ruler_pair_refresh(ruler_pair& pair, bool layout, bool horizontal, bool vertical) {
  if (!pair.shown) return;
  if (layout) {
    // A layout change redraws both rulers whatever the two flags say.
    ruler_pair_redraw(pair);
    return;
  }
  if (horizontal) ruler_redraw(pair.horizontal, 0, pair.horizontal.segment_count);
  if (vertical) ruler_redraw(pair.vertical, 0, pair.vertical.segment_count);
}

void ruler_pair_set_markers(ruler_pair& pair, int x, int y) {
  auto first_type = [](const ruler& r) { return r.segment_count > 0 ? r.segments[0].type : -1; };
  const int h = first_type(pair.horizontal);
  const int v = first_type(pair.vertical);
  // The spectrogram's column x shows bin x of its group, the average's
  // column x bin x - 1.
  if (x > 0 && (h == segment_average_frequency || h == segment_histogram_log || h == segment_histogram_linear))
    --x;
  // The type of the first segment decides the shift, and position 0 is never moved to −1.
  if (y > 0 && (v == segment_blank || v == segment_waveform_log || v == segment_waveform_linear)) --y;
  ruler_draw_cursor_marker(pair.horizontal, x);
  ruler_draw_cursor_marker(pair.vertical, y);
}

void ruler_reset(ruler& r) {
  r.segment_count = 0;
  // Only the segments are dropped; the marker is removed while there is a window to draw it on.
  if (r.window != 0) ruler_draw_cursor_marker(r, -1);
}

void ruler_set_segment(ruler& r, int n, int pane, int type, double from, double to, int start, int length) {
  if (n < 0 || n >= ruler_max_segments) return;
  // last is stored as length − 1, so start 10 with length 50 covers pixels 10–59. The count
  // becomes n + 1, which drops any later segments.
  r.segments[n] = {pane, type, from, to, start, length - 1};
  r.segment_count = n + 1;
}

void ruler_set_range(ruler& r, int n, double from, double to) {
  if (n < 0 || n >= ruler_max_segments) return;
  r.segments[n].from = from;
  r.segments[n].to = to;
}

void ruler_set_length(ruler& r, int pixels) {
  // Lengths outside 1…max_strip are ignored and the old length stays.
  if (pixels <= 0 || pixels > max_strip) return;
  if (horizontal(r))
    r.width = pixels;
  else
    r.height = pixels;
}

void ruler_redraw_segment(ruler& r, int n) { ruler_redraw(r, n, n + 1); }

void ruler_redraw(ruler& r, int first, int end) {
  // Nothing is drawn while the program resizes its own windows; the caller redraws once its layout
  // is done.
  if (self_resize || r.window == 0 || the_display == nullptr) return;
  if (r.width <= 0 || r.height <= 0) return;
  Display* d = display_of(r);
  if (r.segment_count == 0) {
    paint_plain(r);
    return;
  }
  first = std::max(first, 0);
  end = std::min(end, r.segment_count);
  if (first >= end) return;
  Drawable target = 0;
  const bool buffered = double_buffered_target(r, target);
  const int marker = r.marker;
  if (!buffered) {
    target = r.window;
    ruler_draw_cursor_marker(r, -1);
  }
  r.target = target;
  const bool h = horizontal(r);
  // c is the strip's thickness less 3, the room left inside the bevel.
  const int c = (h ? r.height : r.width) - 3;
  int run_from = max_strip, run_to = -1;
  if (buffered && program_colors.ui_background_gc != nullptr) {
    // The scratch strip is shared: rows between the segments hold whatever
    // was drawn there last and would be copied with them.
    int from = max_strip, to = -1;
    for (int n = first; n < end; ++n) {
      from = std::min(from, r.segments[n].start);
      to = std::max(to, r.segments[n].start + r.segments[n].last);
    }
    if (to >= from) {
      if (h)
        XFillRectangle(d, target, program_colors.ui_background_gc, from, 0, static_cast<unsigned>(to - from + 1),
                       static_cast<unsigned>(r.height));
      else
        XFillRectangle(d, target, program_colors.ui_background_gc, 0, from, static_cast<unsigned>(r.width),
                       static_cast<unsigned>(to - from + 1));
    }
  }
  for (int n = first; n < end; ++n) {
    const ruler_segment& s = r.segments[n];
    const int a = s.start, e = s.start + s.last;
    // The interior fill leaves one pixel at each end for the bevel. Segments shorter than three
    // pixels get no fill.
    if (s.last >= 2 && program_colors.ui_background_gc != nullptr) {
      if (h)
        XFillRectangle(d, target, program_colors.ui_background_gc, a + 1, 1, static_cast<unsigned>(s.last - 2),
                       static_cast<unsigned>(std::max(r.height - 3, 1)));
      else
        XFillRectangle(d, target, program_colors.ui_background_gc, 1, a + 1,
                       static_cast<unsigned>(std::max(r.width - 3, 1)), static_cast<unsigned>(s.last - 2));
    }
    draw_segment(r, n, a, e, c);
    if (h)
      bevel(d, target, r.orientation, a, 0, e, r.height - 1);
    else
      bevel(d, target, r.orientation, 0, a, r.width - 1, e);
    run_from = std::min(run_from, a);
    run_to = std::max(run_to, e);
  }
  // The next segment's separating line may lie on this run's last pixel:
  // drawn again, so a redraw of some segments gives a full redraw's picture.
  const int separator = end < r.segment_count ? r.segments[end].start - 1 : -1;
  if (separator > 0 && separator >= run_from && separator <= run_to) {
    if (h)
      line(d, target, program_colors.ui_background_gc, separator, 0, separator, r.height - 1);
    else
      line(d, target, program_colors.ui_background_gc, 0, separator, r.width - 1, separator);
  }
  if (buffered && run_to >= run_from) {
    // triangle draws on the window. Erasing the marker before the copy, then drawing it after,
    // keeps one XOR triangle whether or not the marker lies inside the copied run.
    if (marker >= 0) triangle(r, marker);  // the copy replaces the pixels under it
    GC gc = program_colors.ui_background_gc;
    const int from = std::max(run_from, 0);
    // The run is clamped to the strip's length, since the scratch pixmap can be larger than the
    // strip.
    const int to = std::min(run_to, length_of(r) - 1);
    if (gc != nullptr && to >= from) {
      if (h)
        XCopyArea(d, target, r.window, gc, from, 0, static_cast<unsigned>(to - from + 1),
                  static_cast<unsigned>(r.height), from, 0);
      else
        XCopyArea(d, target, r.window, gc, 0, from, static_cast<unsigned>(r.width),
                  static_cast<unsigned>(to - from + 1), 0, from);
    }
    if (marker >= 0) triangle(r, marker);
  }
  // Later marker and segment drawing goes to the window again.
  r.target = r.window;
  if (!buffered) ruler_draw_cursor_marker(r, marker);
}

int ruler_draw_cursor_marker(ruler& r, int position) {
  const int previous = r.marker;
  // Returns the previous position. With no window only r.marker changes, because nothing is drawn.
  if (position == previous) return previous;
  if (r.window != 0) {
    if (previous >= 0) triangle(r, previous);
    if (position >= 0) triangle(r, position);
  }
  r.marker = position;
  return previous;
}

void ruler_resize(ruler& r, int redraw) {
  if (r.widget == nullptr) return;
  Dimension w = 0, h = 0;
  XtVaGetValues(r.widget, XmNwidth, &w, XmNheight, &h, nullptr);
  // Zero sizes, sizes over max_strip and unchanged sizes are ignored.
  if (w == 0 || h == 0 || w > max_strip || h > max_strip) return;
  if (w == r.width && h == r.height) return;
  r.width = w;
  r.height = h;
  if (redraw) ruler_redraw(r, 0, r.segment_count);
}

void draw_segment(ruler& r, int n, int a, int b, int c) {
  if (n < 0 || n >= r.segment_count) return;
  // The picture and the XSegment array are static and reused on every call.
  static segment_picture picture;
  const segment_context& ctx = r.context != nullptr ? *r.context : default_context;
  draw_segment_picture(picture, r.orientation, r.segments[n], a, b, c, ctx);
  Display* d = display_of(r);
  const program_color_set& colors = program_colors;
  for (int i = 0; i < picture.hatched_count; ++i) {
    hatch(d, r.target, colors.ui_top_shadow_gc, picture.hatched[i], 1);
    hatch(d, r.target, colors.ui_bottom_shadow_gc, picture.hatched[i], 2);
  }
  GC gc = colors.ui_foreground_gc;
  if (gc == nullptr) return;
  if (picture.tick_count > 0) {
    static XSegment segments[max_segment_ticks];
    for (int i = 0; i < picture.tick_count; ++i)
      segments[i] = {picture.ticks[i].x1, picture.ticks[i].y1, picture.ticks[i].x2, picture.ticks[i].y2};
    XDrawSegments(d, r.target, gc, segments, picture.tick_count);
  }
  for (int i = 0; i < picture.label_count; ++i) {
    const segment_label& l = picture.labels[i];
    // XDrawImageString also fills each label's text box with the GC's background colour.
    XDrawImageString(d, r.target, gc, l.x, l.y, l.text, static_cast<int>(std::strlen(l.text)));
  }
}
