#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/MainW.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>
#include <X11/cursorfont.h>

#include <Xm/ToggleBG.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/waveform.h"
#include "views/common/window_links.h"
#include "core/capture.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/program.h"
#include "core/views.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/input_mapping_window.h"
#include "core/display_settings.h"
#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "views/spectrogram/popup_menu.h"
#include "views/spectrogram/quit.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/selection.h"
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/color_ramp.h"
#include "views/spectrogram/spectro_rulers.h"
#include "views/spectrogram/spectro_views.h"
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "engine/line_requests.h"
#include "views/spectrogram/transport.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/sample_fetch.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "engine/current_file.h"
#include "views/common/self_resize.h"
#include "core/debug.h"


namespace {

// Fonts and cursors every window uses; made with the main window.
struct spectro_resources {
  XFontStruct* small_font = nullptr;   // "5x7"
  XFontStruct* label_font = nullptr;   // "6x13"
  XFontStruct* notice_font = nullptr;  // "7x13"
  Cursor busy = 0, crosshair = 0, divider = 0, invisible = 0;
} resources;

constexpr int ruler_width = 23;

int active_group_count() {
  int n = count_active_groups();
  return n > 0 ? n : 1;
}

// GCs exist once the program colours are made; the font follows them.
void set_gc_font(GC gc, const XFontStruct* font) {
  if (gc != nullptr && font != nullptr) XSetFont(the_display, gc, font->fid);
}

Cursor make_invisible_cursor() {
  if (resources.notice_font == nullptr) return 0;
  XColor black;
  black.pixel = BlackPixel(the_display, screen_number);
  black.red = black.green = black.blue = 0;
  black.flags = DoRed | DoGreen | DoBlue;
  return XCreateGlyphCursor(the_display, resources.notice_font->fid, resources.notice_font->fid,
                            32, 32, &black, &black);
}

// The icon's curve: heights above the grid, one per column from x 6.
constexpr unsigned char icon_curve[36] = {30, 29, 27, 24, 20, 17, 15, 14, 15, 17, 20, 23,
                                          25, 26, 25, 22, 18, 13, 9,  7,  8,  11, 15, 19,
                                          22, 24, 25, 24, 22, 20, 19, 19, 20, 22, 25, 28};

}  // namespace

void draw_spectro_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  Display* d = the_display;
  // Frame: light top-left, dark bottom-right.
  XPoint light[3] = {{4, 43}, {4, 4}, {43, 4}};
  XPoint dark[3] = {{5, 43}, {43, 43}, {43, 5}};
  XDrawLines(d, pixmap, icon_gcs[0], light, 3, CoordModeOrigin);
  XDrawLines(d, pixmap, icon_gcs[1], dark, 3, CoordModeOrigin);
  // The panel: two filled triangles, a divider at x 24.
  XPoint left[3] = {{6, 6}, {24, 6}, {6, 30}};
  XPoint right[3] = {{24, 30}, {42, 6}, {42, 30}};
  XFillPolygon(d, pixmap, icon_gcs[2], left, 3, Convex, CoordModeOrigin);
  XFillPolygon(d, pixmap, icon_gcs[3], right, 3, Convex, CoordModeOrigin);
  XDrawLine(d, pixmap, icon_gcs[1], 24, 6, 24, 30);
  // The grid below it.
  for (int x = 9; x <= 39; x += 6) XDrawLine(d, pixmap, icon_gcs[3], x, 32, x, 41);
  for (int y = 34; y <= 40; y += 4) XDrawLine(d, pixmap, icon_gcs[3], 6, y, 41, y);
  XDrawPoint(d, pixmap, icon_gcs[0], 12, 9);
  XDrawPoint(d, pixmap, icon_gcs[0], 36, 12);
  XDrawPoint(d, pixmap, icon_gcs[0], 30, 26);
  // The curve, one point per column.
  XPoint curve[36];
  for (int i = 0; i < 36; ++i) {
    curve[i].x = static_cast<short>(6 + i);
    curve[i].y = static_cast<short>(icon_curve[i] + 11);
  }
  XDrawLines(d, pixmap, icon_gcs[0], curve, 36, CoordModeOrigin);
}

void set_spectro_window_attributes(Display* display, Window window) {
  if (display == nullptr || window == 0) return;
  XSetWindowAttributes a;
  a.background_pixel = BlackPixel(display, DefaultScreen(display));
  a.border_pixel = a.background_pixel;
  a.bit_gravity = StaticGravity;
  a.backing_store = backing_store;
  XChangeWindowAttributes(display, window, CWBackPixel | CWBorderPixel | CWBitGravity | CWBackingStore,
                          &a);
}

int spectro_visible_bins() {
  const int hz = spectro.hz_scale > 1 ? spectro.hz_scale : 1;
  return geometry.transform_bins / hz;
}

int spectro_full_panel_size(int cap) {
  int groups = active_group_count();
  int per_group = spectro_visible_bins();
  if (per_group < 1) per_group = 1;
  long long full = static_cast<long long>(groups) * per_group + 2LL * (groups - 1);
  if (cap) {
    if (full > 2048) full = 2048;
    if (screen_width > 0 && full > screen_width) full = screen_width;
  }
  return static_cast<int>(full);
}

int spectro_drawing_width() {
  if (spectro_window.width > 0) return spectro_window.width;
  return spectro.placement.width > 0 ? spectro.placement.width : spectro_full_panel_size(1);
}

int spectro_drawing_height() {
  if (spectro_window.height > 0) return spectro_window.height;
  return spectro.placement.height > 0 ? spectro.placement.height : 256;
}

// A line holds only the columns the window shows (never more than 2048),
// so the full panel's length, past X's widest pixmap (32767) at 32768 bins
// and 1X, is cut to that: every Hz factor then has its history.
int spectro_history_line_pixels() {
  if (root_window_mode) return spectro.placement.width;
  return std::min(spectro_full_panel_size(0), history_width_max);
}

int spectro_history_rows() {
  spectro_layout_inputs in;
  in.width = spectro_drawing_width();
  in.height = spectro_drawing_height();
  in.spectrogram_shown = spectro.spectrogram_on;
  in.panel_shown = spectro_panel_shown();
  in.panel_height = spectro.panel_height;
  spectro_geometry_state g;
  compute_spectro_layout(in, g);
  return g.spectrogram_rows;
}

void ensure_scratch_pixmaps() { size_scratch_pixmaps(spectro_drawing_width(), spectro_drawing_height()); }

void spectro_set_backing_store(int on) { spectro_window.backing_store_on = on ? 1 : 0; }

char* format_spectro_title(char* out, int groups, int fft, int recording_now, double rate,
                           int hz, const char* file, const char* suffix) {
  char hz_text[24];
  char* p = int_to_str(hz, 0, hz_text);
  string_copy(p, "X");
  char tz_text[24];
  format_time_zoom(spectro.time_zoom == 0 ? 1 : spectro.time_zoom, tz_text);
  char sel[16];
  format_selection_indicator(sel, recording_now);
  if (suffix == nullptr) suffix = "";
  if (file == nullptr) file = "";
  long long w = static_cast<long long>(groups) * fft;
  char short_name[3] = {program_name[0], ' ', 0};
  char* e = out;
  if (w == 64 || w == 128) {
    e = string_copy(e, short_name);
    e = string_append(e, sel);
    e = string_append(e, suffix);
  } else if (w == 256 && !recording_now) {
    e = string_copy(e, short_name);
    e = string_append(e, sel);
    e = string_append(e, " ");
    e = string_append(e, hz_text);
    e = string_append(e, " ");
    e = string_append(e, tz_text);
    e = string_append(e, suffix);
  } else if (w == 256) {
    e = string_copy(e, program_name);
    e = string_append(e, " ");
    e = string_append(e, sel);
    e = string_append(e, " ");
    e = string_append(e, hz_text);
    e = string_append(e, suffix);
  } else if (w == 512) {
    e = string_copy(e, program_name);
    e = string_append(e, "  ");
    e = string_append(e, sel);
    e = string_append(e, " Hz=");
    e = string_append(e, hz_text);
    if (!recording_now) {
      e = string_append(e, " timebase=");
      e = string_append(e, tz_text);
    }
    e = string_append(e, suffix);
  } else {
    char rate_text[number_text_max + 8];
    char* r = double_to_fixed_str(rate, 0, 0, 0, 4, rate_text);
    trim_trailing_zeros(rate_text, r, 1, 1);
    e = string_copy(e, program_name);
    e = string_append(e, "  ");
    e = string_append(e, sel);
    e = string_append(e, " FFT=");
    e = int_to_str(fft, 0, e);
    e = string_append(e, " sample_rate=");
    e = string_append(e, rate_text);
    e = string_append(e, " Hz=");
    e = string_append(e, hz_text);
    if (!recording_now) {
      e = string_append(e, " timebase=");
      e = string_append(e, tz_text);
    }
    e = string_append(e, suffix);
    e = string_append(e, "  ");
    e = string_append(e, file);
  }
  return e;
}

void update_spectro_title() {
  if (app_shell == nullptr || root_window_mode) return;
  char suffix[300];
  suffix[0] = 0;
  append_title_suffix(suffix, 0, suffix + sizeof suffix);
  // The file name is outside text: cut it so the whole title fits.
  char file[file_path_size];
  string_copy_n(file, current_file_name, static_cast<int>(sizeof file));
  static char title[2 * file_path_size];
  format_spectro_title(title, active_group_count(), geometry.transform_size, recording,
                       sample_rate, spectro.hz_scale, file, suffix);
  XtVaSetValues(app_shell, XmNtitle, title, nullptr);
  window_links.update_play_deck_title();
}

run_mode_widgets_record run_mode_widgets;

void update_mode_labels() {
  update_popup_mode_labels();
  // The zoom scales and the waveform's timebase follow the popup's
  // "timebase scaling"; the overlap cannot change while playing.
  const Boolean zoomable = (paused || playing) ? True : False;
  for (Widget w : {run_mode_widgets.waveform_timebase, run_mode_widgets.zoom_spectrogram_scale,
                   run_mode_widgets.zoom_waveform_scale})
    if (w != nullptr) XtSetSensitive(w, zoomable);
  if (run_mode_widgets.scroll_overlap_scale != nullptr)
    XtSetSensitive(run_mode_widgets.scroll_overlap_scale, playing ? False : True);
  window_links.update_play_deck_mode();
  window_links.update_average_buttons();
  window_links.histogram_paste_sensitivity();
  window_links.measure_paste_sensitivity();
  window_links.update_grab_average_sensitivity();
  window_links.zoom_control_sensitivity();
  window_links.scroll_control_sensitivity();
}

namespace {

// The frame's place now, to put it back after a width change.
bool frame_position(int* x, int* y) {
  if (spectro_window.frame_window == 0 || the_display == nullptr) return false;
  Window root = 0;
  unsigned w = 0, h = 0, b = 0, d = 0;
  return XGetGeometry(the_display, spectro_window.frame_window, &root, x, y, &w, &h, &b, &d) != 0;
}

// The widest panel the shell may show: the full panel, and no wider than the
// history's lines once they exist.
int capped_panel_size() {
  int full = spectro_full_panel_size(1);
  if (history_line_pixels > 0 && history_line_pixels < full) full = history_line_pixels;
  return std::max(full, 1);
}

int screen_room() { return screen_width > 0 ? screen_width - wm_border_width : 0; }

// The shell and the drawing area to a drawing width, with the maximum
// first so that a wider panel may grow the shell.
void set_shell_width(int drawing, int border, int full) {
  if (drawing < 1) drawing = 1;
  const int guard_was_set = self_resize;
  self_resize = 1;
  XtVaSetValues(app_shell, XmNmaxWidth, full + border, nullptr);
  if (spectro_window.drawing_area != nullptr)
    XtVaSetValues(spectro_window.drawing_area, XmNwidth, static_cast<Dimension>(drawing), nullptr);
  XtVaSetValues(app_shell, XmNwidth, static_cast<Dimension>(drawing + border), nullptr);
  self_resize = guard_was_set;
  spectro_window.width = drawing;
  spectro.placement.width = drawing;
  // The resize this made was not seen (self_resize): no later resize tells
  // the width taken here.
  tell_spectro_area_size();
}

}  // namespace

int screen_fit_width() {
  const int border = plot_border_thickness(time_scrollbar_shown(), spectro.rulers_shown);
  return screen_fit_width_for(spectro_drawing_width(), border, screen_room() - border);
}

void apply_width_limits(int scroll_bar, int ruler) {
  if (app_shell == nullptr || root_window_mode) return;
  const int border = plot_border_thickness(scroll_bar, ruler);
  set_shell_width(limited_drawing_width(spectro_drawing_width(), border, screen_room()), border, capped_panel_size());
}

void refit_window_width(int scroll_bar, int ruler, int old_border) {
  if (app_shell == nullptr || root_window_mode) return;
  int x = 0, y = 0;
  const bool placed = frame_position(&x, &y);
  const int border = plot_border_thickness(scroll_bar, ruler);
  const int full = capped_panel_size();
  // A window that filled the screen with the old border fills it with the
  // new one.
  const int drawing = refit_drawing_width(spectro_drawing_width(), border, old_border, screen_room(), full);
  set_shell_width(drawing, border, full);
  if (placed) correct_window_position(x, y, drawing + border);
}

void spectro_keep_start_width(int shell_width) {
  if (spectro.scroll_axis != 38) return;
  // The toolkit's "-geometry" asked for its width (on the screen) even
  // where a small transform size narrowed the window below it: later
  // transform sizes, and the next start, give it back.
  const int border = plot_border_thickness(time_scrollbar_shown(), spectro_rulers.shown);
  if (shell_width > border) {
    spectro.requested_width = limited_drawing_width(shell_width - border, border, screen_room());
    return;
  }
  // A start narrower than the panel (the screen) was asked for too.
  const int w = spectro_window.width;
  if (w > 0 && w < spectro_full_panel_size(1)) spectro.requested_width = w;
}

void spectro_fit_window(int force, int reallocate) {
  if (spectro_window.drawing_area == nullptr) return;
  if (force) frame_position(&spectro_window.frame_x, &spectro_window.frame_y);
  const int full = spectro_full_panel_size(1);
  // Only what is on screen beside the drawing area counts: the time scroll
  // bar when managed and the rulers when shown.
  const int border = plot_border_thickness(time_scrollbar_shown(), spectro_rulers.shown);
  // The area's own width: the shell may have taken a size (a "-geometry"
  // request, a resize not yet applied) since the record was last set.
  if (XtIsRealized(spectro_window.drawing_area)) spectro_measure_window();
  int drawing = spectro_drawing_width();
  // Forced (a new transform size): the width a start with that size takes.
  if (force) drawing = spectro.requested_width > 0 ? spectro.requested_width : full;
  if (drawing > full) drawing = full;
  drawing = limited_drawing_width(drawing, border, screen_room());
  set_shell_width(drawing, border, full);
  if (force) {
    // A wider window keeps its right edge on the screen: it moves left
    // rather than off the edge.
    int x = spectro_window.frame_x;
    const int room = screen_room();
    if (room > 0 && x + drawing + border > room) x = std::max(room - drawing - border, 0);
    correct_window_position(x, spectro_window.frame_y, drawing + border);
  }
  layout_spectro_panels(1, 0);
  spectro_layout_panes(0, 0, 1);
  // The Hz scroll bar may have come or gone with the new width: the history
  // is fitted to the rows the area has now.
  if (reallocate && XtIsRealized(spectro_window.drawing_area)) {
    const int rows_before = spectro_window.height;
    spectro_measure_window();
    if (spectro_window.height != rows_before) layout_spectro_panels(1, 0);
  }
  draw_spectro_separators();
  if (!reallocate) return;
  if (playing) pause_if_running();
  // The history was made for the old line width: size it again and
  // recompute what the window shows.
  redraw_spectrogram({.reset_lines = true, .resize_history = true, .keep_ring = true, .clear_drawn = true});
  // The new history may hold fewer lines than the zoom shows on the rows:
  // the zoom steps in until it fits, as after a load.
  const int zoom_before = spectro.time_zoom;
  if (paused) update_history_span(0);
  fit_zoom(zoom_axis_spectrogram);
  fit_zoom(zoom_axis_waveform);
  if (spectro.time_zoom != zoom_before)
    window_links.zoom_sync_sliders({.spectrogram_leads = true, .spectrogram = true});
  if (paused) {
    mark_full_redraw();
    // A loaded file's end, not the zeros after it.
    manage_scrolling_display(spectro_file_end_offset(), scroll_axis::spectrogram, scroll_reason::scroll_to);
  } else if (recording &&
             allocate_buffers(ring_action::keep, history_mode::budget, 1) == -1) {
    pause_if_running();
  }
}

void correct_window_position(int x, int y, int width) {
  if (app_shell == nullptr) return;
  Dimension now = 0;
  XtVaGetValues(app_shell, XmNwidth, &now, nullptr);
  if (static_cast<int>(now) != width && width > 0) {
    const int widest = screen_width - wm_border_width - 1;
    if (widest > 0 && width >= widest)
      XtVaSetValues(app_shell, XmNwidth, static_cast<Dimension>(widest), nullptr);
    XtVaSetValues(app_shell, XmNwidth, static_cast<Dimension>(width), nullptr);
  }
  Window frame = spectro_window.frame_window;
  if (frame == 0 || the_display == nullptr) return;
  Window root = 0;
  int fx = 0, fy = 0;
  unsigned w = 0, h = 0, b = 0, d = 0;
  if (!XGetGeometry(the_display, frame, &root, &fx, &fy, &w, &h, &b, &d)) return;
  if (fx == x && fy == y) return;
  if (spectro_debug()) std::fprintf(stderr, "position jumped %d,%d --> %d,%d)\n", x, y, fx, fy);
  // Whatever the window manager did, the frame ends up where it was.
  XMoveWindow(the_display, frame, x, y);
  XSync(the_display, False);
  frame = top_level_ancestor(the_display, XtWindow(app_shell));
  spectro_window.frame_window = frame;
  if (frame == 0 || !XGetGeometry(the_display, frame, &root, &fx, &fy, &w, &h, &b, &d)) return;
  if (fx == x && fy == y) return;
  if (spectro_debug()) std::fprintf(stderr, "correction overshoot %d,%d != %d,%d)\n", fx, fy, x, y);
  // Once more to the wanted place (not by the difference), and no further:
  // a window manager that keeps moving the frame must not make this loop.
  XMoveWindow(the_display, frame, x, y);
  XSync(the_display, False);
}

namespace {
// The ramp stands on the corner box (or the form's bottom) with its own
// height, and the time scroll bar ends that many rows higher: both hang from
// the form's bottom edge, never from each other, so the form has one answer.
void pin_color_ramp_rows(int rows) {
  spectro_window_state& s = spectro_window;
  unsigned char bottom = XmATTACH_NONE;
  Dimension h = 0, corner = 0;
  int offset = 0;
  XtVaGetValues(s.color_ramp, XmNbottomAttachment, &bottom, XmNheight, &h, nullptr);
  XtVaGetValues(s.corner_box, XmNheight, &corner, nullptr);
  XtVaGetValues(s.vertical_scroll_bar, XmNbottomOffset, &offset, nullptr);
  const int below = bottom == XmATTACH_WIDGET ? corner : 0;
  if (h == rows && offset == rows + below) return;
  XtVaSetValues(s.color_ramp, XmNtopAttachment, XmATTACH_NONE, XmNheight, static_cast<Dimension>(rows), nullptr);
  XtVaSetValues(s.vertical_scroll_bar, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, rows + below, nullptr);
}
}  // namespace

void layout_spectro_panels(int ruler, int zoom) {
  spectro_geom.spectro_width = spectro_window.width;
  spectro_geom.spectro_height = spectro_window.height;
  layout_spectro_geometry(ruler);
  // The rows above the divider are the spectrogram's, for the line requests,
  // the row copies, the selection and the readouts alike, and for the zoom
  // fit below: it must fit the rows the spectrogram has now.
  history_view.rows = spectro.spectrogram_on ? spectro_geom.spectrogram_rows : 0;
  // The zoom control's scales span the zooms these rows allow before the fit
  // moves the zoom, so that they show it within them.
  window_links.zoom_update_limits();
  if (zoom) {
    fit_zoom(zoom_axis_spectrogram);
    fit_zoom(zoom_axis_waveform);
  }
  // The colour ramp stands beside the panel rows.
  Widget ramp = spectro_window.color_ramp;
  if (ramp != nullptr && XtIsManaged(ramp) && spectro.spectrogram_on && spectro_geom.panel_rows > 1)
    pin_color_ramp_rows(spectro_geom.panel_rows);
  if (ruler) refresh_spectro_rulers(spectro_rulers.shown);
  // The scroll bars and the colour ramp follow the new layout.
  mark_changed(view_state::layout);
}

void update_time_ruler() {
  update_time_ruler_values();
  redraw_time_ruler();
}

void fetch_latest_samples() {
  // A waveform wider than the transform reads its own, longer block; the
  // engine's windows keep theirs.
  const int n = geometry.transform_size;
  if (waveform_state.shown && waveform_state.width > n)
    fetch_all_channels(sample_rings.ring_write_pos, std::min(waveform_state.width, fetch_max_samples),
                       {.prime = true, .second_window = true});
  else
    fetch_all_channels(sample_rings.ring_write_pos, n, {.prime = true});
}

void refresh_psd_layout() {
  if (!geometry.psd_units) return;
  layout_spectro_panels(1, 0);
  const spectro_geometry_state& g = spectro_geom;
  if (!spectro_rulers.shown || g.level_kind == level_segment_kind::none) return;
  ruler& v = spectro_rulers.vertical;
  const int n = g.time_segment >= 0 ? 1 : 0;
  if (n < v.segment_count) ruler_redraw_segment(v, n);
}

void attach_spectro_panels() {
  spectro_window_state& s = spectro_window;
  if (s.form == nullptr || s.drawing_form == nullptr) return;
  // Every attachment names a managed widget or the form: the form gives up
  // its layout (and warns) when an edge hangs on an unmanaged child. Edges
  // are let go before the widgets they named are unmanaged.
  const bool time_bar = s.time_scrollbar_wanted != 0;
  const bool hz_bar = spectro.hz_scrollbar_shown != 0;
  XtVaSetValues(s.drawing_form, XmNrightAttachment, XmATTACH_NONE, XmNbottomAttachment, XmATTACH_NONE,
                nullptr);
  // The colour ramp sits under the time scroll bar beside the spectrum
  // panel (or the whole area when the spectrogram is hidden).
  const bool ramp = time_bar && (spectro.spectrum_on || spectro.peak_smoothing || !spectro.spectrogram_on);
  XtVaSetValues(s.vertical_scroll_bar, XmNbottomAttachment, XmATTACH_NONE, XmNbottomOffset, 0, nullptr);
  XtVaSetValues(s.color_ramp, XmNtopAttachment, XmATTACH_NONE, XmNbottomAttachment, XmATTACH_NONE, nullptr);
  // The Hz scroll bar's right edge may hang on the corner box.
  XtVaSetValues(s.horizontal_scroll_bar, XmNrightAttachment, XmATTACH_NONE, nullptr);
  if (!time_bar) XtUnmanageChild(s.vertical_scroll_bar);
  if (!hz_bar) XtUnmanageChild(s.horizontal_scroll_bar);
  if (!ramp) XtUnmanageChild(s.color_ramp);
  if (!(time_bar && hz_bar)) XtUnmanageChild(s.corner_box);
  if (ramp) {
    const int rows = spectro.spectrogram_on ? spectro_geom.panel_rows : spectro_window.height;
    if (hz_bar) {
      XtManageChild(s.corner_box);
      XtVaSetValues(s.color_ramp, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, s.corner_box, nullptr);
    } else {
      XtVaSetValues(s.color_ramp, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    }
    // Before the first layout the panel is one row: the ramp keeps its
    // created size until the layout gives it the panel's rows.
    Dimension created = 0;
    XtVaGetValues(s.color_ramp, XmNheight, &created, nullptr);
    pin_color_ramp_rows(rows > 1 ? rows : std::max<int>(created, 1));
    XtManageChild(s.color_ramp);
    XtManageChild(s.vertical_scroll_bar);
    XtVaSetValues(s.drawing_form, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget,
                  s.vertical_scroll_bar, nullptr);
    copy_ramp_corner();
  } else if (time_bar) {
    if (hz_bar) {
      XtManageChild(s.corner_box);
      XtVaSetValues(s.vertical_scroll_bar, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                    s.corner_box, nullptr);
    } else {
      XtVaSetValues(s.vertical_scroll_bar, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    }
    XtManageChild(s.vertical_scroll_bar);
    XtVaSetValues(s.drawing_form, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget,
                  s.vertical_scroll_bar, nullptr);
  } else {
    XtVaSetValues(s.drawing_form, XmNrightAttachment, XmATTACH_FORM, nullptr);
  }
  if (hz_bar) {
    if (time_bar)
      XtVaSetValues(s.horizontal_scroll_bar, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget,
                    s.corner_box, nullptr);
    else
      XtVaSetValues(s.horizontal_scroll_bar, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(s.horizontal_scroll_bar);
    XtVaSetValues(s.drawing_form, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                  s.horizontal_scroll_bar, nullptr);
  } else {
    XtVaSetValues(s.drawing_form, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  }
}

void spectro_attach_root_window() {
  spectro_window.spectro_drawable = static_cast<long>(RootWindow(the_display, screen_number));
  set_spectro_window_attributes(the_display, static_cast<Window>(spectro_window.spectro_drawable));
  assign_mapping_colors();
}

int spectro_create_main_window(Widget top) {
  Pixel black = BlackPixel(the_display, screen_number);
  Widget form = XtVaCreateManagedWidget("form w", xmFormWidgetClass, top, nullptr);
  spectro_window.form = form;
  spectro_window.color_ramp = XtVaCreateWidget(
      "color_ramp", xmDrawingAreaWidgetClass, form, XmNbackground, black, XmNmarginWidth, 0,
      XmNmarginHeight, 0, XmNwidth, 15, XmNheight, spectro.panel_height > 0 ? spectro.panel_height : 1,
      XmNresizePolicy, XmRESIZE_ANY, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment,
      XmATTACH_FORM, nullptr);
  spectro_window.horizontal_scroll_bar = XtVaCreateWidget(
      "spectro_horizontal_scroll_bar", xmScrollBarWidgetClass, form, XmNheight, 17, XmNminimum, 0,
      XmNorientation, XmHORIZONTAL, XmNrepeatDelay, 15, XmNtroughColor, black,
      XmNhighlightThickness, 0, XmNborderWidth, 0, XmNvalue, 0, XmNbottomAttachment,
      XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  spectro_window.vertical_scroll_bar = XtVaCreateWidget(
      "spectro_vertical_scroll_bar", xmScrollBarWidgetClass, form, XmNwidth, 17, XmNminimum, 0,
      XmNmaximum, 32766, XmNorientation, XmVERTICAL, XmNprocessingDirection, XmMAX_ON_TOP,
      XmNrepeatDelay, 15, XmNtroughColor, black, XmNhighlightThickness, 0, XmNborderWidth, 0,
      XmNvalue, 0, XmNtopAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Pixel top_background = 0;
  XtVaGetValues(top, XmNbackground, &top_background, nullptr);
  spectro_window.corner_box = XtVaCreateWidget(
      "bottom_corner_box", xmDrawingAreaWidgetClass, form, XmNbackground, top_background,
      XmNwidth, 17, XmNheight, 17, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNresizePolicy,
      XmRESIZE_ANY, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      nullptr);
  spectro_window.drawing_form = XtVaCreateManagedWidget(
      "da form", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
      XmATTACH_FORM, nullptr);

  int width = spectro_drawing_width();
  int height = spectro_drawing_height();
  spectro_window.drawing_area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, spectro_window.drawing_form, XmNbackground, black,
      XmNmarginWidth, 0, XmNmarginHeight, 0, XmNwidth, static_cast<Dimension>(width), XmNheight,
      static_cast<Dimension>(height), XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment,
      XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, nullptr);
  create_spectro_rulers(spectro_window.drawing_form, spectro_window.drawing_area, width, height);
  spectro_window.width = width;
  spectro_window.height = height;
  spectro_window.size_measured = false;
  // A start in pause (a file, "-pause") shows the time scroll bar from the
  // first map, so the shell is sized with it.
  spectro_window.time_scrollbar_wanted = spectro.time_scrollbar_shown;
  attach_spectro_panels();

  make_window_icon(app_shell, 1, draw_spectro_icon);
  // The title is right from the first map, not just after the session starts.
  update_spectro_title();
  // Keys and button 3 are selected before the window is mapped: a press that
  // arrives between the map and a later XSelectInput would be lost.
  install_spectro_event_handlers();
  XtAddEventHandler(spectro_window.drawing_area, KeyPressMask, False, capture_key_handler,
                    const_cast<char*>("spectro"));
  color_maps_changed_hook = color_maps_changed;
  spectro_window.quit_item = spectro_build_popup_menu(spectro_window.drawing_area);
  spectro_window.popup = spectro_popup_items.menu;
  spectro_window.transport_item = spectro_popup_items.transport;
  XtRealizeWidget(app_shell);
  spectro_rulers_realized(spectro_ruler_key);
  register_spectro_views();
  register_position_spectrum_view();
  set_desktop_property(app_shell, spectro.placement.desktop);
  Window w = XtWindow(spectro_window.drawing_area);
  spectro_window.spectro_drawable = static_cast<long>(w);
  XtAddCallback(spectro_window.drawing_area, XmNexposeCallback, spectro_expose_cb, nullptr);
  XtAddCallback(spectro_window.drawing_area, XmNresizeCallback, spectro_resize_cb, nullptr);
  XtAddCallback(spectro_window.color_ramp, XmNexposeCallback, ramp_expose_cb, nullptr);
  XtAddCallback(spectro_window.color_ramp, XmNresizeCallback, ramp_resize_cb, nullptr);

  set_spectro_window_attributes(the_display, w);
  // With backing store the window keeps its rows: scrolling and zoom steps
  // move them instead of drawing them again.
  history_view.window_copy = backing_store != 0 || spectro.copy_optimisation ? 1 : 0;
  assign_mapping_colors();

  // A missing font stops the build here; the window stays usable.
  resources.small_font = load_query_font("5x7", 1);
  if (resources.small_font == nullptr) return -1;
  resources.label_font = load_query_font("6x13", 1);
  if (resources.label_font == nullptr) return -1;
  resources.notice_font = load_query_font("7x13", 1);
  if (resources.notice_font == nullptr) return -1;
  set_gc_font(program_colors.ui_foreground_gc, resources.small_font);
  for (GC gc : {program_colors.ui_label_gc, program_colors.color_text_gc, program_colors.xor_tint_gc,
                program_colors.xor_full_gc})
    set_gc_font(gc, resources.label_font);
  set_gc_font(program_colors.foreground_gc, resources.notice_font);
  resources.busy = XCreateFontCursor(the_display, XC_watch);
  resources.crosshair = XCreateFontCursor(the_display, XC_crosshair);
  resources.divider = XCreateFontCursor(the_display, XC_sb_v_double_arrow);
  resources.invisible = make_invisible_cursor();
  set_busy_cursor_shape(resources.busy);
  spectro_window.busy_cursor = resources.busy;
  spectro_window.crosshair_cursor = resources.crosshair;
  spectro_window.divider_cursor = resources.divider;
  spectro_window.invisible_cursor = resources.invisible;

  set_wm_close_handler(XtParent(top), quit_cb, nullptr);

  spectro_window.frame_window = top_level_ancestor(the_display, XtWindow(app_shell));
  update_mode_labels();
  return 1;
}
