// The "bit view" window: the raster of a file's bits with its scroll bar,
// the hex dump under the raster's cursor bar, the byte histogram and the
// plot of each byte against the one before. The file is read by an idle
// work procedure while the transport is paused.
#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "views/common/window_frame.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/pixmaps.h"
#include "core/progress.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "views/spectrogram/color_maps.h"
#include "files/audio_file.h"
#include "files/bit_view.h"
#include "views/files/bit_view_window.h"
#include "core/run_mode.h"
#include "engine/current_file.h"
#include "core/debug.h"

namespace {

// Indexes view.areas and is the client data of each area's expose and mouse handlers; area_count
// tags the scroll bar's mouse handler, which is neither kind.
enum area_kind : int { area_raster = 0, area_hex, area_histogram, area_poincare, area_count };

struct bit_view_window_state {
  Widget shell = nullptr;
  Widget areas[area_count] = {};
  Widget raster_label = nullptr;
  Widget scroll_bar = nullptr;
  // Off-screen copies that the windows are refreshed from: the raster at full width by the rows
  // shown, and the histogram and poincare plots at 256 by 256.
  Pixmap raster_pixmap = 0, histogram_pixmap = 0, poincare_pixmap = 0;
  GC text_gc = nullptr;
  // Id of the idle reading procedure; 0 while nothing is being read.
  XtWorkProcId work = 0;
  int shown = 0;
  // Sum of debug_timer_us readings since the last redraw during reading.
  long elapsed = 0;
  int button = 0;  // the mouse button whose stripes are shown
  // The file being read; start_reading moves it in, and the end of reading closes it.
  audio_file source;
};
bit_view_window_state view;

bit_view_data& model() { return bit_view_model; }

Display* dpy() { return the_display; }
Window area_window(area_kind k) { return view.areas[k] != nullptr ? XtWindow(view.areas[k]) : 0; }
GC clear_gc() { return program_colors.background_gc; }
GC data_gc() { return program_colors.white_gc; }
GC xor_gc() { return program_colors.xor_band_gc; }
// Drawing, even into the pixmaps, happens only while the window is shown and the display and both
// colour GCs exist.
bool drawable() { return dpy() != nullptr && view.shell != nullptr && view.shown && clear_gc() && data_gc(); }

// ---- drawing ----

void draw_stripes_raster(Window w) {
  // The stripes value is the pressed mouse button, 1 to 3; anything else, such as -1, draws none.
  // Bars are 8, 16 or 32 pixels wide, each followed by a gap of the same width.
  const int k = model().stripes;
  if (k < 1 || k > 3 || xor_gc() == nullptr) return;
  const int bar = 8 << (k - 1);
  for (int x = 0; x < bit_view_full_width; x += 2 * bar)
    XFillRectangle(dpy(), w, xor_gc(), x, 0, static_cast<unsigned>(bar), bit_view_rows_shown);
}

// With rebuild, rows from up to to are cleared and replotted into the pixmap from the model.
// Either way the whole pixmap is copied to the window and the cursor bar and stripes are XORed
// over the fresh copy, so repeated calls never double them.
void draw_raster(bool rebuild, int from, int to) {
  if (!drawable()) return;
  bit_view_data& v = model();
  if (rebuild && view.raster_pixmap != 0) {
    XFillRectangle(dpy(), view.raster_pixmap, clear_gc(), 0, from, bit_view_full_width, static_cast<unsigned>(to - from));
    // Sized for one point per pixel of the raster, the room raster_points is given; static keeps
    // these large arrays off the stack.
    static int16_t xy[2 * bit_view_full_width * bit_view_rows_shown];
    static XPoint points[bit_view_full_width * bit_view_rows_shown];
    const int n = raster_points(v, from, to, xy, bit_view_full_width * bit_view_rows_shown);
    for (int i = 0; i < n; ++i) points[i] = XPoint{xy[2 * i], xy[2 * i + 1]};
    if (n > 0) XDrawPoints(dpy(), view.raster_pixmap, data_gc(), points, n, CoordModeOrigin);
    // Becomes 1 once more bytes have been read than the view's last byte; while it is set,
    // bit_view_work stops rebuilding the raster on later batches.
    v.complete = v.first_row * bit_view_row_bytes + bit_view_view_bytes < v.length ? 1 : 0;
  }
  const Window w = area_window(area_raster);
  if (w == 0 || view.raster_pixmap == 0) return;
  XCopyArea(dpy(), view.raster_pixmap, w, clear_gc(), 0, 0, bit_view_full_width, bit_view_rows_shown, 0, 0);
  if (xor_gc() != nullptr) XFillRectangle(dpy(), w, xor_gc(), 0, v.cursor_row, bit_view_full_width, 6);
  draw_stripes_raster(w);
}

// The dump starts at the row under the cursor bar: first_row 10 with cursor_row 5 starts it at row
// 15's first byte. Each following line is 16 bytes further on and drawn 13 pixels lower.
void draw_hex_dump() {
  if (!drawable() || view.text_gc == nullptr) return;
  const Window w = area_window(area_hex);
  if (w == 0) return;
  bit_view_data& v = model();
  XFillRectangle(dpy(), w, clear_gc(), 0, 0, 401, 256);
  const long long start = (v.first_row + v.cursor_row) * bit_view_row_bytes;
  for (int line = 0; line < hex_dump_lines; ++line) {
    char text[hex_dump_line_length + 1];
    hex_dump_line(v, start + 16LL * line, text);
    XDrawImageString(dpy(), w, view.text_gc, 22, 20 + 13 * line, text, hex_dump_line_length);
  }
  const int k = v.stripes;
  if (k >= 1 && k <= 3 && xor_gc() != nullptr) {
    // Indexed by the stripes value 1 to 3; entry 0 is unused.
    static constexpr int widths[4] = {0, 12, 24, 54}, periods[4] = {0, 30, 60, 120};
    for (int x = 22; x < 22 + 354; x += periods[k])
      XFillRectangle(dpy(), w, xor_gc(), x, 9, static_cast<unsigned>(widths[k]), 234);
  }
}

// A histogram_x below 0 means no cursor. Both plots get a vertical XOR line at the byte value; the
// poincare plot also gets a horizontal one, and the histogram gets a label with the value and its
// count.
void draw_histogram_cursor(area_kind k) {
  bit_view_data& v = model();
  const Window w = area_window(k);
  if (v.histogram_x < 0 || w == 0 || xor_gc() == nullptr) return;
  const int x = std::clamp(v.histogram_x, 0, 255), y = std::clamp(v.histogram_y, 0, 255);
  XDrawLine(dpy(), w, xor_gc(), x, 0, x, 255);
  if (k == area_poincare) {
    XDrawLine(dpy(), w, xor_gc(), 0, y, 255, y);
    return;
  }
  char hex[8], count[24];
  std::snprintf(hex, sizeof hex, "0x%02x", x);
  std::snprintf(count, sizeof count, "#%u", v.histogram[x]);
  const int chars = static_cast<int>(std::max(std::strlen(hex), std::strlen(count)));
  const int width = std::max(6 * chars, 24);
  // The label flips to the line's left when it would pass the right edge: at x 240 with a
  // 5-character count the width is 30, and 240 + 5 + 30 exceeds 255, so the label starts at 207.
  const int tx = x + 5 + width > 255 ? x - width - 3 : x + 5;
  // The baseline sits 14 pixels above the pointer, but never higher than 9.
  const int base = std::max(y - 14, 9);
  XDrawString(dpy(), w, xor_gc(), tx, base, hex, static_cast<int>(std::strlen(hex)));
  XDrawString(dpy(), w, xor_gc(), tx, base + 13, count, static_cast<int>(std::strlen(count)));
}

// With rebuild, each byte value gets a bar scaled against the largest count by histogram_top; a
// top of 256 or more draws no bar.
void draw_histogram(bool rebuild) {
  if (!drawable() || view.histogram_pixmap == 0) return;
  bit_view_data& v = model();
  if (rebuild) {
    XFillRectangle(dpy(), view.histogram_pixmap, clear_gc(), 0, 0, 256, 256);
    const uint32_t largest = *std::max_element(std::begin(v.histogram), std::end(v.histogram));
    for (int i = 0; i < 256; ++i) {
      const int top = histogram_top(v.histogram[i], largest);
      if (top < 256) XDrawLine(dpy(), view.histogram_pixmap, data_gc(), i, top, i, 255);
    }
  }
  const Window w = area_window(area_histogram);
  if (w == 0) return;
  XCopyArea(dpy(), view.histogram_pixmap, w, clear_gc(), 0, 0, 256, 256, 0, 0);
  draw_histogram_cursor(area_histogram);
}

// The poincare pixmap is filled point by point while reading, so here it is only copied out with
// the cursor.
void draw_poincare() {
  const Window w = area_window(area_poincare);
  if (!drawable() || w == 0 || view.poincare_pixmap == 0) return;
  XCopyArea(dpy(), view.poincare_pixmap, w, clear_gc(), 0, 0, 256, 256, 0, 0);
  draw_histogram_cursor(area_poincare);
}

void set_scroll_maximum() {
  if (view.scroll_bar == nullptr) return;
  const bit_view_data& v = model();
  // The row count is capped at 1 << 30 to fit the int resource. The value is kept at or below the
  // maximum minus the rows shown and not below 0, so with fewer rows than are shown it is 0.
  const int maximum = static_cast<int>(std::min<long long>(v.rows, 1 << 30));
  const int value = static_cast<int>(std::min<long long>(v.first_row, maximum - bit_view_rows_shown));
  XtVaSetValues(view.scroll_bar, XmNmaximum, maximum, XmNvalue, std::max(value, 0), nullptr);
}

// ---- reading ----

struct point_batch {
  // Holds one read step's poincare points; add_point drops any beyond this capacity.
  XPoint points[bit_view_read_step];
  int count = 0;
};
point_batch batch;

void add_point(int x, int y, void*) {
  if (batch.count < bit_view_read_step) batch.points[batch.count++] = XPoint{static_cast<short>(x), static_cast<short>(y)};
}

// Called before every new read and on close; it removes the work procedure if one is queued and
// closes the source.
void stop_reading() {
  if (view.work != 0) XtRemoveWorkProc(view.work);
  view.work = 0;
  close_audio_file(view.source);
}

// A pipe that yields nothing is reported as a decompression problem, and a file as empty.
void report_nothing_read() {
  if (view.source.is_pipe)
    error("auto magic decompression problems", "");
  else
    report_empty_file(current_file_path);
}

// An Xt work procedure: returning False keeps it queued for the next idle moment, and True removes
// it. It waits while a progress display is active, then reads one step into the model's room and
// plots that step's poincare points at once.
Boolean bit_view_work(XtPointer) {
  if (progress_active()) return False;
  bit_view_data& v = model();
  long long count = 0;
  unsigned char* room = bit_view_room(&count);
  const long long before = v.length;
  long long n = room != nullptr && count > 0 ? read_full_bytes(view.source.fd, room, count) : 0;
  // A read error counts as end of data, which ends reading.
  if (n < 0) n = 0;
  batch.count = 0;
  bit_view_take(n, add_point, nullptr);
  if (batch.count > 0 && view.poincare_pixmap != 0 && drawable())
    XDrawPoints(dpy(), view.poincare_pixmap, data_gc(), batch.points, batch.count, CoordModeOrigin);
  view.elapsed += debug_timer_us(0);
  // Reading ends when the data ends or the transport leaves pause; what was
  // read is then drawn whole.
  const bool ending = n == 0 || !paused;
  // Redraws happen once the elapsed sum passes 40000, while the data read before this step had not
  // yet filled the view (so the first screen appears at once), and at the end.
  if (view.elapsed > 40000 || before < bit_view_view_bytes + 1 || ending) {
    view.elapsed = 0;
    // The raster is rebuilt only while it is not complete, and only once the bytes reach the
    // view's end or reading stops.
    if (!v.complete && (ending || v.length >= v.first_row * bit_view_row_bytes + bit_view_view_bytes)) {
      draw_raster(true, 0, bit_view_rows_shown);
      draw_hex_dump();
    }
    draw_histogram(true);
    draw_poincare();
    // Rows and scroll range are recomputed at the end, or earlier once the model's size reaches
    // bit_view_size_cap.
    if (ending || v.size == bit_view_size_cap) {
      bit_view_rows_from_length();
      set_scroll_maximum();
    }
    if (dpy() != nullptr) XFlush(dpy());
  }
  if (!ending) return False;
  // Done: the data ended, or recording or playing started. What was read
  // stays shown.
  if (v.length == 0) report_nothing_read();
  if (spectro_debug()) std::fprintf(stderr, "bit_view read %lld bytes%s\n", v.length, n == 0 ? "" : " (stopped)");
  // Cleared here because returning True makes Xt remove the procedure itself, so a later
  // stop_reading must not remove it again.
  view.work = 0;
  close_audio_file(view.source);
  return True;
}

void start_reading(audio_file& file) {
  // The previous read is stopped and the model ended before the new file is taken; the caller's
  // audio_file is moved from.
  stop_reading();
  bit_view_end();
  view.source = std::move(file);
  // Without a descriptor nothing is read; if bit_view_begin fails, the source is closed and
  // nothing is read either.
  if (view.source.fd < 0) return;
  if (view.poincare_pixmap != 0 && drawable())
    XFillRectangle(dpy(), view.poincare_pixmap, clear_gc(), 0, 0, 256, 256);
  // Pipes pass -1 for the size they cannot know.
  if (bit_view_begin(view.source.is_pipe ? -1 : view.source.file_size) != 1) {
    close_audio_file(view.source);
    return;
  }
  set_scroll_maximum();
  if (view.raster_pixmap != 0 && drawable())
    XFillRectangle(dpy(), view.raster_pixmap, clear_gc(), 0, 0, bit_view_full_width, bit_view_rows_shown);
  view.elapsed = 0;
  debug_timer_us(1);
  view.work = XtAppAddWorkProc(app_context, bit_view_work, nullptr);
}

// ---- scrolling and width ----

void scroll_raster(long long n, bool relative) {
  // With relative, n is added to first_row; otherwise n is the new first row. clamp_first_row
  // bounds the result, and the cursor row is recomputed for it.
  bit_view_data& v = model();
  const long long old = v.first_row;
  const long long target = clamp_first_row(relative ? old + n : n, v.rows);
  v.first_row = target;
  v.cursor_row = cursor_row_for(target, v.rows);
  const long long shift = target - old;
  // The pixmap is scrolled in place only at full width and for a shift smaller than the rows
  // shown: a shift of 10 moves rows 10 onward up to 0 and rebuilds just the last 10 rows.
  if (v.width == bit_view_full_width && shift != 0 && std::llabs(shift) < bit_view_rows_shown &&
      view.raster_pixmap != 0 && drawable()) {
    // Move what stays in view and rebuild only the rows that came in.
    const int s = static_cast<int>(std::llabs(shift));
    const int keep = bit_view_rows_shown - s;
    if (shift > 0) {
      XCopyArea(dpy(), view.raster_pixmap, view.raster_pixmap, data_gc(), 0, s, bit_view_full_width, keep, 0, 0);
      draw_raster(true, keep, bit_view_rows_shown);
    } else {
      XCopyArea(dpy(), view.raster_pixmap, view.raster_pixmap, data_gc(), 0, 0, bit_view_full_width, keep, 0, s);
      draw_raster(true, 0, s);
    }
  } else {
    draw_raster(true, 0, bit_view_rows_shown);
  }
  // Only relative scrolls move the slider; absolute ones come from the scroll bar itself or from
  // Home and End, which move it themselves.
  if (relative && view.scroll_bar != nullptr) move_scroll_bar_slider(view.scroll_bar, static_cast<int>(target));
  draw_hex_dump();
}

// delta goes to next_raster_width. If the width does not change, nothing is redrawn; otherwise the
// raster is rebuilt and its frame title becomes "raster" followed by the width.
void set_raster_width(int delta) {
  bit_view_data& v = model();
  const int w = next_raster_width(v.width, delta);
  if (w == v.width) return;
  v.width = w;
  draw_raster(true, 0, bit_view_rows_shown);
  char title[24];
  std::snprintf(title, sizeof title, "raster %d", w);
  if (view.raster_label != nullptr) set_label(view.raster_label, title);
  if (spectro_debug()) std::fprintf(stderr, "bit_view title %s\n", title);
}

void scroll_bar_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmScrollBarCallbackStruct*>(call);
  // Value-changed and drag both land here; a value equal to the current first row redraws nothing.
  if (cbs != nullptr && cbs->value != model().first_row) scroll_raster(cbs->value, false);
}

// ---- keys and mouse ----

void close_cb(Widget, XtPointer, XtPointer) { close_bit_view(); }

// One key of the table: rows (relative) or width, by the modifier class.
bool handle_view_key(KeySym key, int mods) {
  // {none, Shift, modifier, modifier + Shift}: positive rows, negative... see below.
  struct action {
    bool width;
    int amount;
  };
  // The modifier class picks the action. Up and Down move 1 row, change the width by 1, move 256
  // rows or change the width by 16, one per class. Left and Right do the other of rows or width in
  // each class. Page keys move 256 rows, or with Shift change the width by 16.
  const bool shift = mods == 1 || mods == 3;
  action a{};
  switch (key) {
    case XK_Up: a = mods == 0 ? action{false, -1} : mods == 1 ? action{true, -1} : mods == 2 ? action{false, -256} : action{true, -16}; break;
    case XK_Down: a = mods == 0 ? action{false, 1} : mods == 1 ? action{true, 1} : mods == 2 ? action{false, 256} : action{true, 16}; break;
    case XK_Left: a = mods == 0 ? action{true, -1} : mods == 1 ? action{false, -1} : mods == 2 ? action{true, -16} : action{false, -256}; break;
    case XK_Right: a = mods == 0 ? action{true, 1} : mods == 1 ? action{false, 1} : mods == 2 ? action{true, 16} : action{false, 256}; break;
    case XK_Page_Up: case XK_KP_Page_Up: a = shift ? action{true, -16} : action{false, -256}; break;
    case XK_Page_Down: case XK_KP_Page_Down: a = shift ? action{true, 16} : action{false, 256}; break;
    case XK_Home: case XK_KP_Home:
      // Home passes the delta from the current width to 1, or scrolls to the top; End goes to full
      // width, or to the last rows. Both move the slider themselves, since absolute scrolls do
      // not.
      if (shift) set_raster_width(1 - model().width);
      else scroll_raster(0, false), move_scroll_bar_slider(view.scroll_bar, 0);
      return true;
    case XK_End: case XK_KP_End:
      if (shift) set_raster_width(bit_view_full_width - model().width);
      else scroll_raster(model().rows, false), move_scroll_bar_slider(view.scroll_bar, static_cast<int>(model().first_row));
      return true;
    default: return false;
  }
  if (a.width)
    set_raster_width(a.amount);
  else
    scroll_raster(a.amount, true);
  return true;
}

// Key presses the view does not handle, or whose modifier class is below 0, go on to the shared
// shortcut handler with close_cb as the close action; releases always go there.
void key_cb(Widget w, XtPointer, XEvent* event, Boolean* cont) {
  if (event->type == KeyPress) {
    const KeySym key = XLookupKeysym(&event->xkey, 0);
    const int mods = classify_modifiers(event->xkey.state);
    if (mods >= 0 && handle_view_key(key, mods)) return;
  }
  shortcut_key_handler(w, reinterpret_cast<XtPointer>(close_cb), event, cont);
}

void follow_pointer(int y) {
  // Clamped to 0..250; the bar drawn there is 6 rows tall. Only the window is refreshed, and the
  // pixmap stays as it is.
  model().cursor_row = std::clamp(y, 0, 250);
  draw_raster(false, 0, 0);
  draw_hex_dump();
}

void set_stripes(int kind) {
  // -1 turns stripes off, since both draw functions act only on 1 to 3.
  model().stripes = kind;
  draw_raster(false, 0, 0);
  draw_hex_dump();
}

void wheel(unsigned int button, unsigned int state) {
  // Button4 scrolls up and Button5 down; by modifier class the step is 16 rows, width 1, 256 rows
  // or width 16.
  const int sign = button == Button4 ? -1 : 1;
  switch (classify_modifiers(state)) {
    case 0: scroll_raster(16 * sign, true); break;
    case 1: set_raster_width(sign); break;
    case 2: scroll_raster(256 * sign, true); break;
    case 3: set_raster_width(16 * sign); break;
    default: break;
  }
}

void mouse_cb(Widget w, XtPointer client, XEvent* event, Boolean*) {
  const auto k = static_cast<area_kind>(data_int(client));
  bit_view_data& v = model();
  // Wheel buttons act only on release; their presses stop at the button range check below.
  if (event->type == ButtonRelease && (event->xbutton.button == Button4 || event->xbutton.button == Button5)) {
    wheel(event->xbutton.button, event->xbutton.state);
    return;
  }
  const bool stripes_area = k == area_raster || k == area_hex;
  const bool cursor_area = k == area_histogram || k == area_poincare;
  switch (event->type) {
    case ButtonPress: {
      const unsigned b = event->xbutton.button;
      if (b < 1 || b > 3) return;
      // The stripes follow the first button pressed; other buttons are ignored until that same
      // button is released.
      if (stripes_area && view.button == 0) {
        view.button = static_cast<int>(b);
        set_stripes(static_cast<int>(b));
      } else if (cursor_area) {
        if (v.histogram_x >= 0) {
          draw_histogram(false);
          draw_poincare();
        }
        // Buttons 1 to 3 in either plot place the shared cursor at the pointer, and both plots are
        // redrawn because they show the same cursor.
        v.histogram_x = event->xbutton.x;
        v.histogram_y = event->xbutton.y;
        draw_histogram(false);
        draw_poincare();
      }
      break;
    }
    case ButtonRelease: {
      const unsigned b = event->xbutton.button;
      if (stripes_area && view.button == static_cast<int>(b)) {
        view.button = 0;
        set_stripes(-1);
      } else if (cursor_area && b >= 1 && b <= 3) {
        // -1 hides the cursor in both plots.
        v.histogram_x = v.histogram_y = -1;
        draw_histogram(false);
        draw_poincare();
      }
      break;
    }
    case MotionNotify: {
      // Only buttons 1 to 3 count as held.
      const unsigned int held = event->xmotion.state & (Button1Mask | Button2Mask | Button3Mask);
      if (k == area_raster) {
        follow_pointer(event->xmotion.y);
      } else if (w == view.scroll_bar) {
        // Over the scroll bar, the raster cursor follows the pointer unless exactly button 1 or
        // button 2 is held.
        if (held != Button1Mask && held != Button2Mask) follow_pointer(event->xmotion.y);
      } else if (cursor_area && held != 0) {
        v.histogram_x = event->xmotion.x;
        v.histogram_y = event->xmotion.y;
        draw_histogram(false);
        draw_poincare();
      }
      break;
    }
    default: break;
  }
}

void expose_cb(Widget, XtPointer client, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last event of an exposure series redraws, since each area is redrawn whole.
  if (cbs != nullptr && cbs->event != nullptr && cbs->event->type == Expose && cbs->event->xexpose.count > 0) return;
  switch (static_cast<area_kind>(data_int(client))) {
    case area_raster: draw_raster(false, 0, 0); break;
    case area_hex: draw_hex_dump(); break;
    case area_histogram: draw_histogram(false); break;
    case area_poincare: draw_poincare(); break;
    default: break;
  }
}

// ---- building ----

Widget framed_area(Widget form, const char* title, int x, int y, int width, int height, area_kind k,
                   Widget* label) {
  // Builds a titled etched frame around a fixed-size drawing area; label, when given, receives the
  // title label so set_raster_width can change its text later.
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNshadowType, XmSHADOW_ETCHED_IN,
                                         XmNmarginWidth, 0, XmNmarginHeight, 0, XmNx, x, XmNy, y, nullptr);
  Widget l = XtVaCreateManagedWidget("label_bold", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD,
                                     nullptr);
  set_label(l, title);
  if (label != nullptr) *label = l;
  // XmRESIZE_NONE keeps the area at the size of its fixed pixmap.
  Widget area = XtVaCreateManagedWidget("bit_view_area", xmDrawingAreaWidgetClass, frame, XmNwidth, width, XmNheight,
                                        height, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNresizePolicy,
                                        XmRESIZE_NONE, XmNbackground, program_colors.plot_background, nullptr);
  const XtPointer data = int_data(k);
  XtAddCallback(area, XmNexposeCallback, expose_cb, data);
  XtAddEventHandler(area, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, False, mouse_cb, data);
  return area;
}

// Every widget of the window takes the view's keys; the rest go on to the
// shared shortcuts.
void add_view_keys(Widget w) {
  // Gadgets are skipped; composites pass the handler on to every child.
  if (w == nullptr || !XtIsWidget(w)) return;
  XtAddEventHandler(w, KeyPressMask | KeyReleaseMask, False, key_cb, nullptr);
  if (!XtIsComposite(w)) return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i) add_view_keys(children[i]);
}

}  // namespace

// Binary digits, 1101 over 1011.
void draw_bit_view_icon(Drawable pixmap, Drawable) {
  // Each 1 of the table is drawn as a vertical stroke and each 0 as an ellipse, with a dot in each
  // 0 when a second GC exists; icon_gcs[0] is left at line width 5.
  if (dpy() == nullptr || icon_gcs[0] == nullptr) return;
  static constexpr int rows[2][4] = {{1, 1, 0, 1}, {1, 0, 1, 1}};
  set_gc_line_width(icon_gcs[0], 3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) {
      const int x = 9 + 9 * c, y = 8 + 18 * r;
      if (rows[r][c])
        XDrawLine(dpy(), pixmap, icon_gcs[0], x + 3, y, x + 3, y + 13);
      else
        XDrawArc(dpy(), pixmap, icon_gcs[0], x, y + 1, 6, 10, 0, 360 * 64);
    }
  if (icon_gcs[2] != nullptr)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c)
        if (!rows[r][c]) XDrawPoint(dpy(), pixmap, icon_gcs[2], 9 + 9 * c + 2, 8 + 18 * r + 3);
  set_gc_line_width(icon_gcs[0], 5);
}

// Returns null, so the frame adds no OK row, and the column is managed here instead. The scroll
// bar's maximum of 1000 holds only until set_scroll_maximum sets it from the file. Keys go on
// last, after every widget exists.
Widget build_bit_view_window(Widget shell) {
  view.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL,
                                   XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  Widget form = create_form("form", column, 694, 562);
  view.areas[area_raster] = framed_area(form, "raster", 8, 1, 384, 256, area_raster, &view.raster_label);
  view.scroll_bar = XtVaCreateManagedWidget(
      "raster_scroll_bar", xmScrollBarWidgetClass, form, XmNorientation, XmVERTICAL, XmNx, 396, XmNy, 14, XmNwidth,
      17, XmNheight, 262, XmNminimum, 0, XmNmaximum, 1000, XmNsliderSize, 256, XmNincrement, 1, XmNpageIncrement,
      256, XmNprocessingDirection, XmMAX_ON_BOTTOM, XmNshowArrows, XmEACH_SIDE, XmNrepeatDelay, 15,
      XmNhighlightThickness, 0, XmNborderWidth, 0, nullptr);
  XtAddCallback(view.scroll_bar, XmNvalueChangedCallback, scroll_bar_cb, nullptr);
  XtAddCallback(view.scroll_bar, XmNdragCallback, scroll_bar_cb, nullptr);
  // Client data area_count marks the scroll bar in mouse_cb.
  XtAddEventHandler(view.scroll_bar, PointerMotionMask | ButtonReleaseMask, False, mouse_cb,
                    int_data(area_count));
  view.areas[area_hex] = framed_area(form, "hex dump", 8, 279, 401, 256, area_hex, nullptr);
  view.areas[area_histogram] = framed_area(form, "histogram", 426, 1, 256, 256, area_histogram, nullptr);
  view.areas[area_poincare] = framed_area(form, "poincare", 426, 279, 256, 256, area_poincare, nullptr);
  XtManageChild(form);
  XtManageChild(column);
  add_view_keys(shell);
  return nullptr;
}

void bit_view_realized(Widget) {
  // Done here because the pixmaps and the GC need the realized windows. The text GC draws white on
  // the plot background in the 6x13 font, or else the fixed font, or else the GC's default font.
  view.raster_pixmap = create_pixmap(bit_view_full_width, bit_view_rows_shown);
  view.histogram_pixmap = create_pixmap(256, 256);
  view.poincare_pixmap = create_pixmap(256, 256);
  XFontStruct* font = load_query_font("6x13", 1);
  if (font == nullptr) font = load_query_font("fixed", 1);
  XGCValues values;
  values.foreground = WhitePixel(dpy(), DefaultScreen(dpy()));
  values.background = program_colors.plot_background;
  values.graphics_exposures = False;
  unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
  if (font != nullptr) {
    values.font = font->fid;
    mask |= GCFont;
  }
  view.text_gc = XCreateGC(dpy(), XtWindow(view.areas[area_hex]), mask, &values);
}

// window_shell builds the frame on first use, and a null frame leaves the window closed. The
// raster and histogram pixmaps are cleared before reading starts, and the shell is raised last.
void open_bit_view(audio_file& file) {
  if (dpy() == nullptr || app_shell == nullptr) return;
  if (window_shell(window_bit_view) == nullptr) return;
  view.shown = 1;
  XtPopup(view.shell, XtGrabNone);
  if (clear_gc() != nullptr) {
    if (view.raster_pixmap) XFillRectangle(dpy(), view.raster_pixmap, clear_gc(), 0, 0, bit_view_full_width, 256);
    if (view.histogram_pixmap) XFillRectangle(dpy(), view.histogram_pixmap, clear_gc(), 0, 0, 256, 256);
  }
  start_reading(file);
  raise_shell(view.shell);
}

// Returns 1 when it raised the window and 0 when the window is not shown.
int raise_bit_view_if_shown() {
  if (!view.shown || view.shell == nullptr) return 0;
  raise_shell(view.shell);
  return 1;
}

// Returns the shown flag it had, which is 0 when the window is already closed; reading stops
// before the shell is popped down.
int close_bit_view() {
  const int was = view.shown;
  if (!was) return 0;
  stop_reading();
  view.shown = 0;
  if (view.shell != nullptr) XtPopdown(view.shell);
  return was;
}

int bit_view_shown() { return view.shown; }
