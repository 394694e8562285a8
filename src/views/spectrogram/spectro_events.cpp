/*
 * Handles X input on the spectrogram drawing area, its two scroll bars and its colour ramp: keys,
 * buttons, wheel and pointer motion. Each pointer event sets the cursor position first, then goes
 * to the divider drag, to the mouse modes kept in spectro_mouse (1 and 2 a point or band in the
 * panel, 3 harmonic marks, 4 periodicity bars) and, while paused, to the selection through
 * manage_scrolling_display. Overlays are XOR drawings: overlay_drawn records whether they are on
 * screen, and each change takes them off, moves the marks and puts them back, mirroring them to
 * the average and piano windows. Row copies redraw the band, tag and overlay on the copied row,
 * and install_spectro_event_handlers connects it all.
 */
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/overlays.h"
#include "views/common/readout_tags.h"

#include <Xm/ScrollBar.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "views/common/window_frame.h"
#include "analysis/average.h"
#include "views/common/window_links.h"
#include "analysis/measurements.h"
#include "audio/tone_generator.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/display_settings.h"
#include "core/buffers.h"
#include "core/options.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/window_kinds.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/quit.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/selection.h"
#include "views/spectrogram/selection_display.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_rulers.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/spectro_views.h"
#include "views/spectrogram/spectrum_panel.h"
#include "views/spectrogram/hz_zoom.h"
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "audio/play_engine.h"


namespace {

void erase_spectro_readout_tag_keep();
void redraw_spectro_readout_tag();
void redraw_mode_overlay_row(int row);

Display* dpy() { return the_display; }

// A picture of at least two lines on screen: below that there is nothing to
// select, scroll or zoom.
bool selectable() {
  int near_end = 0, far_end = 0;
  get_data_range(&near_end, &far_end);
  // Needs more than one history line, a non-empty data range and no notice over the picture.
  return history_span_lines > 1 && far_end > near_end && !spectro_window.notice_shown;
}

Drawable area() {
  return spectro_window.spectro_drawable > 0 ? static_cast<Drawable>(spectro_window.spectro_drawable) : 0;
}

// Falls back to the band GC when there is no white XOR GC; xor_segments draws nothing when both
// are null.
GC xor_gc() { return program_colors.xor_white_gc != nullptr ? program_colors.xor_white_gc : program_colors.xor_band_gc; }

bool shift_held(unsigned state) { return (state & ShiftMask) != 0; }
bool accelerator_held(unsigned state) { return (state & static_cast<unsigned>(modifier_mask)) != 0; }

void set_area_cursor(Cursor c) {
  // Before the area is realized it has no window, so nothing is set; a cursor of 0 undefines it so
  // the parent's cursor shows.
  if (spectro_window.drawing_area == nullptr || !XtIsRealized(spectro_window.drawing_area)) return;
  if (c == 0)
    XUndefineCursor(dpy(), XtWindow(spectro_window.drawing_area));
  else
    XDefineCursor(dpy(), XtWindow(spectro_window.drawing_area), c);
}

// The channel group under column x: the last active one starting at or left
// of it (group A when none does).
int group_at(int x) {
  // Example: active groups starting at columns 0, 300 and 600 and x = 450 give group 1; if no
  // active group starts at or left of x, the first active one, and with none active, group 0.
  int found = -1;
  for (int g = 0; g < 3; ++g)
    if (channel_groups[g].active && channel_groups[g].window_start <= x) found = g;
  if (found < 0)
    for (int g = 0; g < 3; ++g)
      if (channel_groups[g].active) return g;
  return found < 0 ? 0 : found;
}

// ---- mode overlays: XOR lines, drawn twice to erase ----

void xor_segments(XSegment* s, int n) {
  // With no display, drawable or GC, or no segments, nothing is drawn.
  if (dpy() == nullptr || area() == 0 || xor_gc() == nullptr || n <= 0) return;
  XDrawSegments(dpy(), area(), xor_gc(), s, n);
}

void group_span(int x, int* left, int* right) {
  const channel_group& g = channel_groups[group_at(x)];
  *left = g.window_start;
  *right = g.width > 0 ? g.window_start + g.width - 1 : spectro_drawing_width() - 1;
}

void overlay_off() {
  // overlay_drawn keeps the XOR pair balanced: the overlay is taken off only when drawn and put on
  // only when off and a mode runs.
  if (spectro_mouse.overlay_drawn) spectro_overlay(0);
  spectro_mouse.overlay_drawn = 0;
}

void overlay_on() {
  if (!spectro_mouse.overlay_drawn && spectro_mouse.mode != 0) {
    spectro_overlay(1);
    spectro_mouse.overlay_drawn = 1;
  }
}

void divider_line(int row) {
  // A full-width XOR line; a second call at the same row erases it.
  XSegment s = {0, static_cast<short>(row), static_cast<short>(spectro_drawing_width() - 1), static_cast<short>(row)};
  xor_segments(&s, 1);
}

int cursor_column() { return spectro_time.cursor_x; }
int cursor_row() { return spectro_time.cursor_y; }

void selection_event_to_manager(int type, unsigned state) {
  if (!selectable()) return;
  // Shift extends the selection; the event type itself is the value handed to
  // manage_scrolling_display.
  const scroll_reason r = shift_held(state) ? scroll_reason::select_extend : scroll_reason::select_press;
  manage_scrolling_display(type, scroll_axis::spectrogram, r);
}

void zoom_key(KeySym keysym) {
  if (!selectable()) return;
  // Up and Down step the time zoom, Left and Right the frequency zoom.
  switch (keysym) {
    case XK_Up:
    case XK_Down: {
      // The zoom may redraw and pump events: it runs when nothing else does.
      static unsigned long pending = 0;
      // The key lives in a static so the pointer given to run_when_not_busy stays valid after
      // zoom_key returns; a later key overwrites it.
      pending = keysym;
      run_when_not_busy([](void* key) { step_zoom(-1, *static_cast<unsigned long*>(key), 0, zoom_axis_spectrogram); },
                        &pending);
      break;
    }
    case XK_Left:
    case XK_Right: step_hz_zoom(keysym); break;
    default: break;
  }
}

void mirror_marks_to_average(int x, int y, float fraction);
void place_periodicity_bars();

// The marks' spacing moved by the arrow keys in modes 3 and 4: one pixel
// more or less at the farthest mark that fits.
void refine_marks(KeySym keysym) {
  spectro_mouse_state& m = spectro_mouse;
  overlay_off();
  // mark_steps counts the arrow presses since the marks were placed; the spacing is worked out
  // from scratch each time.
  m.mark_steps += arrow_key_direction(keysym);
  int spacing = 0, room = 0;
  if (m.mode == 3) {
    int left = 0, right = 0;
    group_span(m.anchor_column, &left, &right);
    // Mode 3: the fundamental spans from the group's left edge to the anchor column inclusive, and
    // the room is the group width plus the frequency scroll offset.
    spacing = m.anchor_column - left + 1;
    room = right - left + 1 + hz_scroll_offset();
  } else {
    // Mode 4: the period is the row distance between mark and anchor; the room is the larger
    // distance from the anchor to the top or bottom row.
    spacing = std::abs(m.mark_row - m.anchor_row);
    const int rows = spectro_rows_above_panel();
    room = std::max(m.anchor_row, rows - 1 - m.anchor_row);
  }
  if (spacing > 0) {
    // Example: room 400 and spacing 50 give 8 marks; with 2 steps the spacing becomes (8*50+2)/8 =
    // 50.25, a change of 0.25, so the eighth mark moves by 2 pixels.
    const int fit = room / spacing;
    const float change = refined_mark_spacing(spacing, m.mark_steps, fit) - static_cast<float>(spacing);
    // The period grows away from the anchor, on whichever side the mark lies.
    m.mark_fraction = m.mode == 4 && m.mark_row < m.anchor_row ? -change : change;
  }
  if (m.mode == 4) {
    place_periodicity_bars();
    return;
  }
  overlay_on();
  // The cursor (and the rulers' markers) follow the refined fundamental.
  set_cursor_position(m.anchor_column + static_cast<int>(std::lrint(m.mark_fraction)), cursor_row());
  mirror_marks_to_average(m.anchor_column, cursor_row(), m.mark_fraction);
}

// The average window marks what the pointer marks here; only what was set
// from here is taken away here.
int average_marked = 0;

// Rows at or above the divider read as the panel's first row (0 dB).
double level_under(int y) {
  const int row = spectro.spectrogram_on && y < panel_first_row() ? panel_first_row() : y;
  return pixel_to_level(row, 1);
}

// The piano keys light the key of the pointer's frequency; only a key lit
// from here is put out here.
int piano_marked = 0;

bool piano_window_open() {
  Widget shell = shell_table[shell_piano_keys];
  // The piano keys window counts as open only when its shell is realized and viewable; a failed
  // attribute query counts as closed.
  if (shell == nullptr || the_display == nullptr || !XtIsRealized(shell)) return false;
  XWindowAttributes a;
  return XGetWindowAttributes(the_display, XtWindow(shell), &a) && a.map_state == IsViewable;
}

void mirror_point_to_average(int x, int y) {
  int first = 0, last = 0;
  const int column = cursor_group_offset(x, &first, &last);
  // Example: column 20, frequency offset 10 and hz_scale 4 give bin (20+10)*4 = 120; hz_scale is
  // kept within 1..64.
  const int bin = (column + hz_scroll_offset()) * std::clamp(spectro.hz_scale, 1, 64);
  if (piano_window_open()) {
    piano_show_frequency(bin, 1);
    piano_marked = 1;
  }
  if (!average_window_shown()) return;
  window_links.average_set_cursor(bin, static_cast<float>(level_under(y)), 1);
  average_marked = 1;
}

void mirror_marks_to_average(int x, int y, float fraction) {
  int first = 0, last = 0;
  const int column = cursor_group_offset(x, &first, &last);
  // The fraction counts once at the zoomed and once at the unzoomed scale.
  const float bins = static_cast<float>(std::clamp(spectro.hz_scale, 1, 64)) * (static_cast<float>(column + harmonic_mark_origin()) + fraction) + fraction;
  // The fundamental and its period in the "delta selected" measurement.
  show_delta_frequency_time(bins * hz_per_bin);
  if (!average_window_shown()) return;
  window_links.average_set_harmonic_bars(bins, static_cast<float>(level_under(y)), 1, 1);
  average_marked = 1;
}

void unmark_average(int mode) {
  // Modes 1 and 2 put out the piano key and erase the average's cursor, mode 3 erases its harmonic
  // bars; for other modes only average_marked is cleared.
  if (piano_marked && (mode == 1 || mode == 2)) {
    piano_marked = 0;
    piano_show_frequency(-1, 0);
  }
  if (!average_marked) return;
  average_marked = 0;
  if (!average_window_shown()) return;
  if (mode == 3) window_links.average_erase_harmonic_bars(1);
  else if (mode == 1 || mode == 2) window_links.average_erase_cursor();
}

// Periodicity bars at the current points. The time cursor goes to the
// reference row; paused outside LOCK the selection manager moves the
// cursor line and the spectrum panel there as the pointer would.
void place_periodicity_bars() {
  spectro_mouse_state& m = spectro_mouse;
  overlay_on();
  // Outside mode 4, or with the spectrogram off, only the overlay is shown.
  if (m.mode != 4 || !spectro.spectrogram_on) return;
  const int rows = spectro_rows_above_panel();
  const double q = static_cast<double>(m.mark_row) + m.mark_fraction;
  // Example: mark row 40 and fraction -0.6 give 39.4, rounded to row 39, then kept within
  // 0..rows-1.
  const int r = static_cast<int>(std::clamp(std::rint(q), 0.0, static_cast<double>(std::max(rows - 1, 0))));
  // An unchanged row moves nothing, so no selection event is sent.
  if (r == cursor_row()) return;
  set_cursor_position(cursor_column(), r);
  // The motion is sent with modifier state 0, so it never extends the selection.
  if (paused && selection_model.state != selection_locked) selection_event_to_manager(MotionNotify, 0);
}

}  // namespace

// Left and Up step by -1, every other key by +1.
int arrow_key_direction(KeySym keysym) { return keysym == XK_Left || keysym == XK_Up ? -1 : 1; }

void set_cursor_position(int x, int y) {
  // Only a row the pointer gave carries the time-cursor line.
  selection_display.pointer_seen = 1;
  // Both coordinates are kept within 0..width and 0..height inclusive; a negative size counts as
  // 0.
  spectro_time.cursor_x = std::clamp(x, 0, std::max(spectro_drawing_width(), 0));
  spectro_time.cursor_y = std::clamp(y, 0, std::max(spectro_drawing_height(), 0));
  spectro_ruler_markers(spectro_time.cursor_x, spectro_time.cursor_y);
}

bool spectro_pointer_names_row(int y) {
  const bool panel_mark = spectro_mouse.mode == 1 || spectro_mouse.mode == 2;
  // Rows below the divider, and any row while a panel point or band (modes 1, 2) runs, name no
  // spectrogram row.
  return y < spectro_rows_above_panel() && !panel_mark;
}

float refined_mark_spacing(int spacing, int steps, int marks_that_fit) {
  // A fundamental or period wider than the area fits no mark: count one.
  const int n = std::max(marks_that_fit, 1);
  // The steps are spread over the marks that fit: spacing + steps / n, with n at least 1.
  return (static_cast<float>(n) * static_cast<float>(spacing) + static_cast<float>(steps)) / static_cast<float>(n);
}


void end_cursor(bool notify) {
  overlay_off();
  // The average and piano marks are taken away only when notify is set.
  if (notify) unmark_average(spectro_mouse.mode);
}

void spectro_erase_cursor() {
  spectro_mouse_state& m = spectro_mouse;
  // Only mode 1 takes its overlay off before the mode is cleared.
  if (m.mode == 1) overlay_off();
  m.mode = 0;
  m.overlay_active = 0;
}

void move_cursor_rows_into_panel() {
  spectro_mouse_state& m = spectro_mouse;
  // With the spectrogram on, an anchor at or above the divider row moves to the panel's first row;
  // both points take that row.
  const int row = spectro.spectrogram_on && m.anchor_row <= spectro_rows_above_panel() ? panel_first_row() : m.anchor_row;
  m.anchor_row = m.mark_row = row;
}

void move_delta_cursor(int x, int y) {
  spectro_mouse_state& m = spectro_mouse;
  // In mode 1 both points follow the pointer; mark_row goes through overlay_point_row while
  // anchor_row keeps the raw y.
  if (m.mode == 2) {
    // Only the strips between the old and the new second point change.
    move_band_point(x, y);
  } else {
    overlay_off();
    m.mark_column = m.anchor_column = x;
    m.mark_row = overlay_point_row(y, 1);
    m.anchor_row = y;
    overlay_on();
  }
  mirror_point_to_average(x, y);
}

void move_harmonic_cursor(int x, int y) {
  spectro_mouse_state& m = spectro_mouse;
  overlay_off();
  // A new fundamental starts its refinement afresh.
  if (x != m.anchor_column) m.mark_steps = 0, m.mark_fraction = 0;
  m.anchor_column = m.mark_column = x;
  m.mark_row = overlay_point_row(y, 3);
  overlay_on();
  mirror_marks_to_average(m.anchor_column, m.mark_row, m.mark_fraction);
}

void spectro_cancel_selection(int flag) {
  spectro_mouse_state& m = spectro_mouse;
  // Without a mode there is nothing to end; otherwise the marks go, and the area's pointer cursor
  // is restored.
  if (m.mode == 0) return;
  end_cursor(flag != 0);
  if (m.mode == 2) {
    // The measurements go back from the band to the bin under the pointer.
    readout_reset_request();
    spectro_cursor_readout(0);
  }
  m.mode = 0;
  m.overlay_active = 0;
  set_area_cursor(0);
}

void spectro_mouse_mode_event(int type, unsigned state, int x, int y, int readout) {
  spectro_mouse_state& m = spectro_mouse;
  const int rows = spectro_rows_above_panel();
  // A point counts as in the panel two or more rows below the divider, or anywhere when the
  // spectrogram is off.
  const bool in_panel = spectro_panel_shown() && (y >= rows + 2 || !spectro.spectrogram_on);
  switch (m.mode) {
    case 0:
      // A press starts mode 1 only while recording or in the panel; with Shift it becomes mode 2
      // at once.
      if (type == ButtonPress && (recording || in_panel)) {
        m.mode = 1;
        m.overlay_active = 1;
        set_area_cursor(spectro_window.invisible_cursor);
        m.mark_column = m.anchor_column = x;
        m.mark_row = m.anchor_row = overlay_point_row(y, 1);
        if (shift_held(state)) m.mode = 2;
        overlay_on();
        mirror_point_to_average(x, y);
      } else if (type == MotionNotify && readout) {
        // Without a mode, motion only updates the readout when asked.
        spectro_cursor_readout(1);
      }
      break;
    case 1:
    case 2:
      if (type == MotionNotify) {
        move_delta_cursor(x, y);
        if (readout) spectro_cursor_readout(1);
      } else if (type == ButtonRelease) {
        spectro_cancel_selection(1);
      }
      break;
    case 3:
    case 4:
      if (type == MotionNotify && m.mode == 3) {
        move_harmonic_cursor(x, y);
      } else if (type == MotionNotify) {
        overlay_off();
        // A new period starts its refinement afresh.
        if (y != m.mark_row) m.mark_steps = 0, m.mark_fraction = 0;
        m.mark_row = y;
        m.mark_column = x;
        place_periodicity_bars();
      } else if (type == ButtonRelease) {
        // On release in mode 3 the marks are redrawn and both flags cleared, so end_cursor's
        // unmark leaves the average's harmonic bars in place.
        if (m.mode == 3 && m.overlay_drawn) {
          redraw_cursor_marks(1);
          m.overlay_drawn = 0;
          average_marked = 0;
        }
        end_cursor(true);
        m.mode = 0;
        m.overlay_active = 0;
      }
      break;
    default: break;
  }
}

// Shift pressed or released while a mode runs.
static void mode_shift_key() {
  spectro_mouse_state& m = spectro_mouse;
  const int x = cursor_column(), y = cursor_row();
  switch (m.mode) {
    case 1:
      overlay_off();
      m.mode = 2;
      m.anchor_column = m.mark_column = x;
      // A band lives in the panel: both points go below the divider.
      m.anchor_row = y;
      move_cursor_rows_into_panel();
      overlay_on();
      break;
    case 3:
      overlay_off();
      unmark_average(3);
      m.mark_steps = 0;
      m.mark_fraction = 0;
      m.mode = 4;
      m.anchor_column = x;
      // The anchor stays above the divider: at most the last row before it.
      m.anchor_row = m.mark_row = std::min(y, spectro_rows_above_panel() - 1);
      overlay_on();
      break;
    case 4:
      overlay_off();
      m.mark_steps = 0;
      m.mark_fraction = 0;
      m.mode = 3;
      m.anchor_column = m.mark_column = x;
      m.anchor_row = m.mark_row = overlay_point_row(y, 3);
      overlay_on();
      mirror_marks_to_average(x, m.mark_row, 0.0f);
      break;
    default: break;
  }
}

// Returns 1 when the event belongs to the divider; with the spectrogram off or no panel the hover
// state is cleared and every event passes on.
int spectro_divider_drag(XEvent* e, int, int y) {
  spectro_mouse_state& m = spectro_mouse;
  if (!spectro.spectrogram_on || !spectro_panel_shown()) {
    if (m.on_divider) set_area_cursor(0);
    m.on_divider = 0;
    return 0;
  }
  const int rows = spectro_rows_above_panel();
  const int height = spectro_drawing_height();
  switch (e->type) {
    case MotionNotify:
      if (m.divider_dragging) {
        // The line stays within rows 2..height-3; the old line is erased by drawing it again
        // before the new one.
        const int row = std::clamp(y, 2, height - 3);
        if (m.divider_line_drawn) divider_line(m.divider_row);
        m.divider_row = row;
        divider_line(row);
        m.divider_line_drawn = 1;
        return 1;
      }
      // Within 2 rows of the divider, and when no overlay mode runs, the pointer shows the divider
      // cursor.
      if (std::abs(y - rows) <= 2 && !m.overlay_active) {
        if (!m.on_divider) set_area_cursor(spectro_window.divider_cursor);
        m.on_divider = 1;
      } else if (m.on_divider) {
        set_area_cursor(0);
        m.on_divider = 0;
      }
      return 0;
    case ButtonPress:
      if (!m.on_divider || e->xbutton.button != Button1) return 0;
      // While playing, the selection band is redrawn before the drag begins.
      if (playing) refresh_spectro_selection_band(0, 0);
      m.divider_dragging = 1;
      m.overlay_active = 1;
      m.divider_row = rows;
      divider_line(rows);
      m.divider_line_drawn = 1;
      return 1;
    case ButtonRelease: {
      if (!m.divider_dragging || e->xbutton.button != Button1) return 0;
      if (m.divider_line_drawn) divider_line(m.divider_row);
      m.divider_line_drawn = 0;
      m.divider_dragging = 0;
      m.overlay_active = 0;
      m.on_divider = 0;
      const int row = std::clamp(y, 2, height - 3);
      // Example: height 400 and a drop at row 300 give a panel of 100 rows; the row clamp keeps at
      // least 3.
      spectro.panel_height = std::clamp(height - row, 3, height);
      // The area below the new divider is cleared before the full refresh redraws the layout.
      if (area() != 0 && program_colors.background_gc != nullptr)
        XFillRectangle(dpy(), area(), program_colors.background_gc, 0, row, static_cast<unsigned>(spectro_drawing_width()),
                       static_cast<unsigned>(height - row));
      spectro_refresh({.separators = true, .lines = true, .panel = true, .relayout = true, .peak_reset = true});
      set_area_cursor(0);
      if (settings_resources.debug && dpy() != nullptr) {
        XSync(dpy(), False);  // told once the server has drawn the new layout
        std::fprintf(stderr, "divider dropped: panel %d rows\n", spectro.panel_height);
      }
      return 1;
    }
    default: return 0;
  }
}

void spectro_button_release(XEvent* e) {
  const unsigned state = e->xbutton.state;
  const unsigned button = e->xbutton.button;
  // The wheel acts on release: Button4 up, Button5 down. Modifier class 0 scrolls time by 3 steps,
  // 1 frequency by 3, 2 zooms time, 3 zooms frequency.
  if (button == Button4 || button == Button5) {
    const bool up = button == Button4;
    switch (classify_modifiers(state)) {
      case 0: spectro_arrow_key(up ? XK_Up : XK_Down, 3); break;
      case 1: spectro_arrow_key(up ? XK_Left : XK_Right, 3); break;
      case 2: zoom_key(up ? XK_Up : XK_Down); break;
      case 3: zoom_key(up ? XK_Left : XK_Right); break;
      default: break;
    }
    return;
  }
  if (button == Button1) {
    if (spectro.spectrogram_on) {
      // Paused with the button held, the release ends the selection; while playing it goes to the
      // needle through the scroll manager.
      if (paused && selection_model.button_held)
        selection_event_to_manager(ButtonRelease, state);
      else if (playing) {
        refresh_spectro_selection_band(0, 0);
        manage_scrolling_display(ButtonRelease, scroll_axis::spectrogram, scroll_reason::select_press);
      }
    }
    // Every Button1 release reaches the mode machine; a Button2 release only in modes 3 and 4.
    spectro_mouse_mode_event(ButtonRelease, state, e->xbutton.x, e->xbutton.y, 1);
  } else if (button == Button2 && (spectro_mouse.mode == 3 || spectro_mouse.mode == 4)) {
    spectro_mouse_mode_event(ButtonRelease, state, e->xbutton.x, e->xbutton.y, 1);
  }
}

void spectro_key_press(XEvent* e) {
  // Index 0 gives the unshifted keysym, so Shift does not turn Home, End or the arrows into other
  // keys.
  const KeySym keysym = XLookupKeysym(&e->xkey, 0);
  const unsigned state = e->xkey.state;
  const bool accel = accelerator_held(state);
  const int mode = spectro_mouse.mode;
  if (accel && keysym == XK_w) {
    request_quit();
    return;
  }
  switch (keysym) {
    case XK_r:
      if (accel && spectro_popup_items.ruler != nullptr) {
        XmToggleButtonSetState(spectro_popup_items.ruler, !XmToggleButtonGetState(spectro_popup_items.ruler), True);
        return;
      }
      break;
    case XK_Left:
    case XK_Right:
      // Both modifiers together name no step.
      if (accel && classify_modifiers(state) != 2) return;
      if (accel)
        zoom_key(keysym);
      else
        spectro_arrow_key(keysym, 1);
      return;
    case XK_Up:
    case XK_Down:
      if (accel && classify_modifiers(state) != 2) return;
      if (accel)
        zoom_key(keysym);
      else if (mode == 3 || mode == 4)
        refine_marks(keysym);
      else if (selectable())
        scroll_by_key(e, 1, keysym, 1);
      return;
    case XK_Home:
    case XK_Prior:
    case XK_Next:
    case XK_End:
      // With the accelerator these keys fall through to the shortcut handler.
      if (accel) break;
      if (!selectable())
        return;
      // Shift moves the frequency axis instead of the time axis.
      if (shift_held(state))
        hz_scroll_key(keysym, 1);
      else
        scroll_by_key(e, 1, keysym, 1);
      return;
    case XK_Escape:
      if (accel) break;
      redraw_spectro_rulers_and_bar();
      if (settings_resources.debug && paused) draw_icon_gallery();
      return;
    case XK_Shift_L:
    case XK_Shift_R:
      if (accel) break;
      mode_shift_key();
      return;
    case XK_Delete:
      if (accel) break;
      clear_peak_hold();
      return;
    default: break;
  }
  // Every key not handled above, including accelerated ones that broke out, goes to the shortcut
  // handler; the last two arguments are 1 only without the accelerator.
  handle_shortcut_key(state, keysym, accel ? 0 : 1, accel ? 0 : 1);
}

void draw_icon_gallery() {
  const Drawable to = spectro_window.spectro_drawable > 0 ? static_cast<Drawable>(spectro_window.spectro_drawable) : 0;
  if (the_display == nullptr || to == 0 || program_colors.background_gc == nullptr) return;
  // A refresh waiting on its timer would redraw the rows over the icons; the
  // band and cursor line come off so that no later XOR lands on the icons.
  run_pending_spectro_redraws();
  spectro_selection_off();
  spectro_clear_pixmap(to, spectro_window.width, spectro_rows_above_panel());
  struct gallery_icon {
    int style;
    icon_glyph_fn glyph;
  };
  const gallery_icon icons[] = {
      {1, draw_spectro_icon},
      {1, window_row_of(window_average).icon},
      {1, window_row_of(window_histogram).icon},
      {1, window_row_of(window_waveform).icon},
      {0, window_row_of(window_play_deck).icon},
      {3, [](Drawable, Drawable) {}},  // the rpm frame, bare
  };
  // Without a shell each icon comes with its mask folded in.
  int i = 0;
  for (const gallery_icon& icon : icons) {
    const Pixmap pixmap = make_window_icon(nullptr, icon.style, icon.glyph);
    if (pixmap != 0) {
      // Icons 48 pixels square are laid out from x 10 every 58 pixels, a 10-pixel gap; the sixth
      // starts at x 300.
      XCopyArea(the_display, pixmap, to, program_colors.background_gc, 0, 0, 48, 48, 10 + 58 * i, 10);
      XFreePixmap(the_display, pixmap);
    }
    ++i;
  }
  XFlush(the_display);
}

void mousing_around(Widget, XtPointer client, XEvent* e, Boolean*) {
  // from is the client data given at install: 0 the drawing area, 38 the vertical bar, 39 the
  // horizontal bar.
  const int from = data_int(client);
  switch (e->type) {
    case KeyPress: spectro_key_press(e); return;
    case KeyRelease:
      if (from == 0) {
        const KeySym k = XLookupKeysym(&e->xkey, 0);
        if ((k == XK_Shift_L || k == XK_Shift_R) && (spectro_mouse.mode == 2)) {
          // Releasing Shift keeps the band: only a press switches.
        }
      }
      handle_key_release(e);
      return;
    case ButtonPress: {
      if (from != 0) return;  // presses on the bars are the bars' own
      const int x = e->xbutton.x, y = e->xbutton.y;
      // Each press moves the cursor first; while an overlay mode is active no further press is
      // taken.
      set_cursor_position(x, y);
      if (spectro_mouse.overlay_active) return;
      if (e->xbutton.button == Button1) {
        // The divider takes Button1 first, then the mode machine; a selection starts only when no
        // mode began, not recording, and more than 2 rows above the divider.
        if (spectro_divider_drag(e, x, y)) return;
        spectro_mouse_mode_event(ButtonPress, e->xbutton.state, x, y, 1);
        if (spectro_mouse.mode == 0 && !recording && spectro.spectrogram_on && y < spectro_rows_above_panel() - 2)
          selection_event_to_manager(ButtonPress, e->xbutton.state);
      } else if (e->xbutton.button == Button2) {
        // Button2 ends any running mode and starts harmonic marks (3), or with Shift periodicity
        // bars (4), with the refinement reset.
        spectro_cancel_selection(1);
        spectro_mouse_state& m = spectro_mouse;
        m.mark_steps = 0;
        m.mark_fraction = 0;
        m.overlay_active = 1;
        m.anchor_column = m.mark_column = x;
        m.mode = shift_held(e->xbutton.state) ? 4 : 3;
        m.anchor_row = m.mark_row =
            m.mode == 3 ? overlay_point_row(y, 3) : std::min(y, std::max(spectro_rows_above_panel() - 1, 0));
        overlay_on();
        if (m.mode == 3) mirror_marks_to_average(x, m.mark_row, 0.0f);
      }
      return;
    }
    case ButtonRelease: {
      if (from != 0) {
        // On a scroll bar, scroll_bar_event_to_area returning nonzero means the event was used
        // there.
        if (scroll_bar_event_to_area(from, e, spectro_drawing_width(), spectro_drawing_height(), 0) != 0) return;
      }
      set_cursor_position(e->xbutton.x, e->xbutton.y);
      spectro_button_release(e);
      // The divider sees the release after the selection and modes have.
      if (e->xbutton.button == Button1) spectro_divider_drag(e, e->xbutton.x, e->xbutton.y);
      return;
    }
    case MotionNotify: {
      if (from != 0) {
        if (scroll_bar_event_to_area(from, e, spectro_drawing_width(), spectro_drawing_height(), 0) != 0) return;
      }
      const int x = e->xmotion.x, y = e->xmotion.y;
      const unsigned state = e->xmotion.state;
      set_cursor_position(x, y);
      const int rows = spectro_rows_above_panel();
      if (paused) {
        if (selection_model.state == selection_dragging) {
          // During a drag, leaving below the rows scrolls down, at or above the top scrolls up,
          // and anywhere between stops the repeat.
          if (y >= rows)
            start_scroll_repeat(XK_Down);
          else if (y <= 0)
            start_scroll_repeat(XK_Up);
          else
            stop_scroll_repeat();
        }
        // At or below the divider the pointer names no row: the position
        // and the row the views show stay, unless a drag goes on. The
        // panel's own cursor and band (modes 1 and 2) move no position
        // wherever they go.
        const bool over_rows = spectro_pointer_names_row(y) || selection_model.state == selection_dragging;
        if (selection_model.state != selection_locked && spectro.spectrogram_on && !spectro_mouse.divider_dragging) {
          if (over_rows)
            selection_event_to_manager(MotionNotify, state);
          else if (spectro_panel_shown())
            spectro_cursor_readout(1);  // the panel's readout follows the pointer still
        }
      } else if (playing && play_needle.on) {
        manage_scrolling_display(MotionNotify, scroll_axis::spectrogram, scroll_reason::select_press);
      }
      // The readout follows the pointer only while paused or when the display rate is below 20,
      // and never during a divider drag.
      const bool readout = (paused || display_rate_below(20)) && !spectro_mouse.divider_dragging;
      spectro_mouse_mode_event(MotionNotify, state, x, y, readout ? 1 : 0);
      // The divider handles motion last, for its hover cursor and the line while dragging.
      spectro_divider_drag(e, x, y);
      return;
    }
    default: std::fprintf(stderr, "mousing_around default %d\n", e->type); return;
  }
}

void color_ramp_events(Widget, XtPointer, XEvent* e, Boolean*) {
  if (!spectro_panel_shown()) return;
  switch (e->type) {
    case KeyPress: spectro_key_press(e); return;
    case KeyRelease: handle_key_release(e); return;
    case ButtonRelease:
      // Ramp events are moved into the area's coordinates: x at the area's right edge, y shifted
      // by panel_first_row so ramp row 0 lines up with the panel's first row.
      e->xbutton.x = spectro_drawing_width();
      e->xbutton.y += panel_first_row();
      spectro_button_release(e);
      return;
    case MotionNotify:
      set_cursor_position(spectro_drawing_width(), e->xmotion.y + panel_first_row());
      spectro_cursor_readout(1);
      return;
    default: return;
  }
}

void spectro_scroll_value_cb(Widget, XtPointer client, XtPointer call) {
  auto* cb = static_cast<XmScrollBarCallbackStruct*>(call);
  if (cb == nullptr) return;
  // Reason 1 is a value change, 2 a drag, cast to scroll_reason for the time axis.
  spectro_scroll_bar_moved(cb->value, data_int(client), 1);
}

void spectro_scroll_drag_cb(Widget, XtPointer client, XtPointer call) {
  auto* cb = static_cast<XmScrollBarCallbackStruct*>(call);
  if (cb == nullptr) return;
  spectro_scroll_bar_moved(cb->value, data_int(client), 2);
}

void spectro_scroll_bar_moved(int value, int client, int reason) {
  // Client 38 is the time axis through the scroll manager, 39 the frequency axis.
  if (client == 38) {
    manage_scrolling_display(value, scroll_axis::spectrogram, static_cast<scroll_reason>(reason));
    time_scroll_bar_drives();
  } else if (client == 39) {
    set_hz_scroll_offset(value);
  }
}

void set_hz_scroll_offset(int offset) {
  const int old = hz_scroll_offset();
  // An unchanged offset redraws nothing.
  if (offset == old) return;
  // Lines computed for the old columns are shown before the columns move.
  if (spectro.spectrogram_on) {
    flush_live_lines();
    spectro_toggle_overlays();
  }
  // The rulers, the frequency bar and the peak hold follow the mark.
  set_hz_scroll_offset_value(offset);
  redraw_spectrogram({.reset_lines = true, .clear_drawn = true});
  if (spectro.spectrogram_on) {
    // The groups' columns shift by old minus new: from 100 to 130 gives -30.
    shift_group_columns(old - hz_scroll_offset());
    // Paused, the rows on the screen are computed again at once for the
    // new columns, before the rest of the history.
    if (paused) spectro_refresh({.separators = true, .lines = true, .panel = true});
    spectro_toggle_overlays();
  }
  readout_reset_request();
  // The measurement at the cursor is redone only when not recording and the panel is hidden.
  if (!recording && !spectro_panel_shown()) measure_at_cursor();
}

void hz_scroll_key(KeySym keysym, int step) {
  const int extent = frequency_extent();
  const int widest = std::max(widest_group_width(), 1);
  long long o = hz_scroll_offset();
  // Home and End move by the whole extent and Page keys by the widest group, arrows by 10 columns
  // per step.
  switch (keysym) {
    case XK_Home: o -= extent; break;
    case XK_Right:
    case XK_Down: o += 10LL * step; break;
    case XK_Prior: o -= widest; break;
    case XK_Next: o += widest; break;
    case XK_End: o += extent; break;
    case XK_Left:
    case XK_Up: o -= 10LL * step; break;
    default: return;
  }
  // Example: extent 1024 and widest group 300 allow 0..724; at 700, Next gives 1000, kept at 724.
  o = std::clamp<long long>(o, 0, std::max(extent - widest, 0));
  if (o == hz_scroll_offset()) return;
  // The slider moves first so the bar and the offset agree.
  if (spectro_window.horizontal_scroll_bar != nullptr) move_scroll_bar_slider(spectro_window.horizontal_scroll_bar, static_cast<int>(o));
  set_hz_scroll_offset(static_cast<int>(o));
}

void spectro_arrow_key(KeySym keysym, int step) {
  if (!selectable()) return;
  if (spectro_mouse.mode == 3 || spectro_mouse.mode == 4) {
    refine_marks(keysym);
    return;
  }
  // Left and Right scroll frequency; Up and Down scroll time through scroll_by_key with no event.
  if (keysym == XK_Left || keysym == XK_Right)
    hz_scroll_key(keysym, step);
  else
    scroll_by_key(nullptr, 1, keysym, step);
}

void spectro_set_cursor(int bin, int level, int redraw) {
  spectro_mouse_state& m = spectro_mouse;
  overlay_off();
  m.mode = 1;
  m.overlay_active = 1;
  const int hz = std::max(spectro.hz_scale, 1);
  // A bin becomes a column by dividing by hz_scale (at least 1) and subtracting the frequency
  // offset.
  const int column = bin / hz - hz_scroll_offset();
  const int rows = std::max(panel_row_count() - 1, 0);
  // Example: 101 panel rows give 100 steps; level 68 of 136 gives row panel_first_row + 50; levels
  // outside 0..136 are clamped.
  const int row = panel_first_row() + static_cast<int>(std::lround(rows * std::clamp(level, 0, 136) / 136.0));
  m.anchor_column = m.mark_column = column;
  m.anchor_row = m.mark_row = row;
  if (redraw) set_cursor_position(column, row);
  overlay_on();
}

void refresh_periodicity_bars(int) {
  // The tag is erased every time; drawn bars in mode 4 are taken off and put back where they are.
  erase_spectro_readout_tag();
  if (spectro_mouse.mode == 4 && spectro_mouse.overlay_drawn) {
    overlay_off();
    overlay_on();
  }
}

void spectro_show_time_cursor(int position, int period) {
  spectro_mouse_state& m = spectro_mouse;
  overlay_off();
  m.mode = 4;
  m.overlay_active = 1;
  m.anchor_column = -1;
  const int slide = std::max(geometry.slide_size, 1);
  // Position and period are in samples; z > 0 shows z lines per row, z < 0 spreads a line over -z
  // rows, and z 0 counts as 1.
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const double lines = static_cast<double>(position) / slide;
  const double rows = z > 0 ? lines / z : lines * -z;
  // Example: slide 256, z 2, position 5120 give 20 lines, 10 rows, so the anchor lies 10 rows
  // above the divider.
  m.anchor_row = spectro_rows_above_panel() - static_cast<int>(std::lround(rows));
  const double period_rows = (z > 0 ? static_cast<double>(period) / slide / z : static_cast<double>(period) / slide * -z);
  m.mark_row = m.anchor_row + static_cast<int>(std::lround(period_rows));
  // The rounding remainder is kept: period 1000, slide 256, z 1 give 3.906 rows, a mark 4 rows
  // below and a fraction of -0.094.
  m.mark_fraction = static_cast<float>(period_rows - std::lround(period_rows));
  overlay_on();
}

void spectro_hide_time_cursor() {
  overlay_off();
  spectro_mouse.mode = 0;
  spectro_mouse.overlay_active = 0;
}

void spectro_blit_row(int width, int source_row, int destination_row, Drawable source) {
  if (dpy() == nullptr || area() == 0 || source == 0 || program_colors.background_gc == nullptr) return;
  const spectro_mouse_state& m = spectro_mouse;
  // A destination row from 13 above to 1 below the tag's row may hit the tag, so it is erased
  // before the copy and drawn after.
  const bool near_tag = m.tag_y >= 0 && destination_row >= m.tag_y - 13 && destination_row <= m.tag_y + 1;
  if (near_tag) erase_spectro_readout_tag_keep();
  XCopyArea(dpy(), source, area(), program_colors.background_gc, 0, source_row, static_cast<unsigned>(width), 1, 0,
            destination_row);
  // A copied row gets its band or line inversion back when spectro_row_highlighted asks for it.
  if (spectro_row_highlighted(destination_row)) draw_cursor_row_line(destination_row, 0);
  if (near_tag) redraw_spectro_readout_tag();
  if (m.overlay_active && m.overlay_drawn) redraw_mode_overlay_row(destination_row);
}

void spectro_erase_overlays(int erase_band) {
  spectro_mouse_state& m = spectro_mouse;
  if (m.divider_line_drawn) divider_line(m.divider_row);
  // The divider line always comes off; a mode 2 band stays unless erase_band is set.
  if (m.mode == 2 && !erase_band) return;
  overlay_off();
}

void spectro_redraw_overlays(int, int) {
  spectro_mouse_state& m = spectro_mouse;
  if (m.divider_line_drawn) divider_line(m.divider_row);
  overlay_on();
}

void spectro_toggle_overlays() {
  spectro_mouse_state& m = spectro_mouse;
  if (m.overlay_active) {
    // Each call flips the divider line by XOR without changing divider_line_drawn or
    // overlay_drawn.
    if (m.divider_line_drawn) divider_line(m.divider_row);
    if (m.overlay_drawn) spectro_overlay(-1);
  }
}

// ---- the selection-length tag ----

int place_spectro_readout_tag(const char* text, int x, int y, int leftwards) {
  // The tag is kept within the group's columns and above the divider, its bottom limit at least
  // row 13; its place is copied into spectro_mouse for the row copies.
  spectro_mouse_state& m = spectro_mouse;
  erase_spectro_readout_tag();
  if (area() == 0) return 0;
  readout_tag& tag = spectro_period_tag;
  if (tag.drawable != area() || tag.gc == nullptr) init_readout_tag(tag, area(), program_colors.xor_full_gc);
  set_readout_tag_text(tag, text);
  // Within the columns of the group under the cursor, above the divider.
  int first = 0, last = 0;
  cursor_group_offset(x, &first, &last);
  const int below = leftwards ? 0 : 1;
  place_readout_tag(tag, leftwards ? 0 : 1, below, x, y, first, last, 0, std::max(spectro_rows_above_panel() - 3, 13));
  m.tag_x = tag.x;
  m.tag_y = tag.y;
  // At most 28 characters of the tag's text are kept.
  std::snprintf(m.tag_text, sizeof m.tag_text, "%.28s", tag.text);
  return 1;
}

void erase_spectro_readout_tag() {
  erase_readout_tag(spectro_period_tag, 1);
  // A tag row of -1 tells spectro_blit_row that no tag is shown.
  spectro_mouse.tag_x = spectro_mouse.tag_y = -1;
}

namespace {
// Unlike erase_spectro_readout_tag, leaves the tag's position in spectro_mouse as it is.
void erase_spectro_readout_tag_keep() { erase_readout_tag(spectro_period_tag, 0); }
void redraw_spectro_readout_tag() { erase_readout_tag(spectro_period_tag, 0); }

void redraw_mode_overlay_row(int row) {
  // Only the part of the overlay on the row is drawn again: a clip to it.
  if (dpy() == nullptr) return;
  // A clip of one row on both overlay GCs, so only that row's part of the overlay is drawn.
  XRectangle r = {0, static_cast<short>(row), static_cast<unsigned short>(spectro_drawing_width()), 1};
  GC gcs[2] = {program_colors.xor_band_gc, program_colors.xor_dim_gc};
  for (GC gc : gcs)
    if (gc != nullptr) XSetClipRectangles(dpy(), gc, 0, 0, &r, 1, Unsorted);
  spectro_overlay(-2);
  // The clip is taken off again so later drawing with these GCs covers the whole area.
  for (GC gc : gcs)
    if (gc != nullptr) XSetClipMask(dpy(), gc, None);
}
}  // namespace

// ---- pacing and installation ----

void install_spectro_event_handlers() {
  Widget a = spectro_window.drawing_area;
  if (a == nullptr) return;
  const EventMask mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
  XtAddEventHandler(a, mask, False, mousing_around, int_data(0));
  // The bars report releases and button 1 or 2 drags to mousing_around with client data 38 or 39.
  const EventMask bar_mask = ButtonReleaseMask | Button1MotionMask | Button2MotionMask;
  if (spectro_window.vertical_scroll_bar != nullptr) {
    XtAddEventHandler(spectro_window.vertical_scroll_bar, bar_mask, False, mousing_around, int_data(38));
    XtAddCallback(spectro_window.vertical_scroll_bar, XmNvalueChangedCallback, spectro_scroll_value_cb, int_data(38));
    XtAddCallback(spectro_window.vertical_scroll_bar, XmNdragCallback, spectro_scroll_drag_cb, int_data(38));
  }
  if (spectro_window.horizontal_scroll_bar != nullptr) {
    XtAddEventHandler(spectro_window.horizontal_scroll_bar, bar_mask, False, mousing_around, int_data(39));
    XtAddCallback(spectro_window.horizontal_scroll_bar, XmNvalueChangedCallback, spectro_scroll_value_cb, int_data(39));
    XtAddCallback(spectro_window.horizontal_scroll_bar, XmNdragCallback, spectro_scroll_drag_cb, int_data(39));
  }
  // The shared keys reach the selection memories and "select all" here.
  shortcut_action_table.selection_slot_key = selection_slot_key;
  shortcut_action_table.use_selection_slot = use_selection_slot;
  // The current slot is reported as slot + 1.
  shortcut_action_table.current_selection_slot = [] { return selection_model.slot + 1; };
  shortcut_action_table.select_all = select_all;
  // The colour ramp gets keys, releases and motion only; it sends no presses.
  if (spectro_window.color_ramp != nullptr)
    XtAddEventHandler(spectro_window.color_ramp, ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask, False,
                      color_ramp_events, nullptr);
}
