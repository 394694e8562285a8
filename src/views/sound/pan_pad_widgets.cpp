// The play deck's surround pan pad: one or two dots that place the played
// channels for the surround matrix (x left -1 .. right +1, y surround -1 ..
// front +1), the "L", "C", "R", "S" buttons, pointer drags and keys.
#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Frame.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>

#include "audio/jack_client.h"
#include "views/sound/play_deck_widgets.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "engine/geometry.h"
#include "audio/play_engine.h"

namespace {

// Draws and drives the play deck's pan pad, where one or two dots set channel placement in
// play_effects and each move recomputes the surround matrix. Pointer presses and drags, the four
// buttons and the keys all funnel into set_pan_dot, which clamps the position, updates
// play_effects under jack_lock and redraws the pad if the deck is shown. set_pan_layout sets how
// many dots exist and resets them to their home spots; next_pan_dot picks which dot later buttons
// and drags move. Drawing converts pad units to pixels with pan_pixel_x and pan_pixel_y, and each
// dot remembers where it was last drawn so it can be erased.
Widget pad = nullptr;
Widget buttons[4] = {};
// Set when a press grabs a dot and cleared on release; motion moves the current dot only while it
// is set.
int dragging = 0;

// Rounds by the current rounding mode, which is to-nearest-even by default, so 2.5 gives 2.
int nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

// Returns 0 before the pad exists or is realized; draw_pan_pad then draws nothing.
Window pad_window() { return pad && XtIsRealized(pad) ? XtWindow(pad) : 0; }

void pan_button_cb(Widget, XtPointer client, XtPointer) {
  pan_button(data_int(client));
}

void expose_cb(Widget, XtPointer, XtPointer) { draw_pan_pad(0, 1); }

// The dot whose 15 x 15 box the pointer's x falls in (edges included) with
// the pointer at or below the dot's top.
bool dot_hit(int i, int px, int py) {
  const int left = pan_pixel_x(play_effects.pan_x[i]);
  const int top = pan_pixel_y(play_effects.pan_y[i]);
  return px >= left && px <= left + pan_dot_size && py >= top;
}

void pad_events(Widget w, XtPointer, XEvent* event, Boolean*) {
  play_deck_record& deck = play_deck_state;
  switch (event->type) {
    case ButtonPress: {
      if (!deck.pad_enabled || deck.pan_dots <= 0) return;
      const int px = event->xbutton.x, py = event->xbutton.y;
      if (event->xbutton.button == Button1) {
        const bool first = dot_hit(0, px, py);
        const bool second = deck.pan_dots > 1 && dot_hit(1, px, py);
        // When both dots are under the pointer, each click moves on to the next dot, so
        // overlapping dots can still be told apart.
        if (first) {
          dragging = 1;
          if (second) next_pan_dot();
          else deck.pan_current = 0;
        } else if (second) {
          dragging = 1;
          deck.pan_current = 1;
        }
      } else if (event->xbutton.button == Button2) {
        // The middle button always grabs the next dot, wherever the pointer is.
        dragging = 1;
        next_pan_dot();
      }
      // The grabbed dot jumps to the pointer right away instead of waiting for motion.
      if (dragging) pan_dot_to_pointer(px, py);
      break;
    }
    case ButtonRelease: dragging = 0; break;
    case MotionNotify:
      if (dragging && deck.pad_enabled) pan_dot_to_pointer(event->xmotion.x, event->xmotion.y);
      break;
    case KeyPress: {
      char text[8];
      KeySym sym = NoSymbol;
      XLookupString(&event->xkey, text, sizeof text, &sym, nullptr);
      // Any key with the modifier goes to the shortcuts, except w, which closes the deck.
      if (event->xkey.state & static_cast<unsigned>(modifier_mask)) {
        if (sym == XK_w || sym == XK_W) {
          close_play_deck();
          return;
        }
        handle_shortcut_key(event->xkey.state, sym, 1, 0);
        return;
      }
      if (deck.pad_enabled) {
        switch (sym) {
          // Plain l, c, r and s match the four buttons; the arrows move the current dot 0.05 per
          // press.
          case XK_l: pan_button(1); return;
          case XK_c: pan_button(2); return;
          case XK_r: pan_button(3); return;
          case XK_s: pan_button(4); return;
          case XK_Left: nudge_pan_dot(-1, 0); return;
          case XK_Right: nudge_pan_dot(1, 0); return;
          case XK_Up: nudge_pan_dot(0, 1); return;
          case XK_Down: nudge_pan_dot(0, -1); return;
          default: break;
        }
      }
      handle_shortcut_key(event->xkey.state, sym, 1, 1);
      break;
    }
    case KeyRelease: handle_key_release(event); break;
    default: break;
  }
  (void)w;
}

// At 8 bits pure green and blue; deeper, the text colours of the maps the
// channels of a pair (or a single channel) are drawn in.
GC dot_gc(int i, int dots) {
  const program_color_set& p = program_colors;
  // Dot 0 falls back to primary colour 1 and dot 1 to primary colour 2.
  GC fallback = p.primary_gcs[i == 0 ? 1 : 2];
  if (color_maps_target.depth <= 8) return fallback;
  auto text_gc = [](int role) -> GC {
    const int map = get_default_color(role);
    return map >= 0 && map < color_map_max ? color_maps[map].text_gc : nullptr;
  };
  GC single = text_gc(0);
  GC gc = nullptr;
  if (dots <= 1) gc = single;
  else if (i == 0) gc = geometry.complex_spectrum ? single : text_gc(1);
  else gc = text_gc(2);
  if (i == 0 && gc == nullptr) gc = single;
  return gc ? gc : fallback;
}

}  // namespace

// Maps -1..1 to 0..2 * pan_half_width; x = 0 gives pan_half_width. The result is the dot's left
// edge, not its centre.
int pan_pixel_x(double x) { return nearest(pan_half_width + pan_half_width * x); }
// y runs the other way: +1, front, gives 0 at the top and -1 gives 2 * pan_half_height.
int pan_pixel_y(double y) { return nearest(pan_half_height - pan_half_height * y); }

void set_pan_layout(int n) {
  play_deck_record& deck = play_deck_state;
  jack_lock();
  // Layouts outside 0..2 become 0; with mono mix-down at most one dot is shown.
  play_effects.pan_layout = n >= 0 && n < 3 ? n : 0;
  deck.pan_dots = play_effects.pan_layout;
  if (play_effects.mono_mix_down && deck.pan_dots > 1) deck.pan_dots = 1;
  if (deck.pan_dots <= 1) {
    // One dot starts centre front; two start front left and front right.
    play_effects.pan_x[0] = 0.0f;
    play_effects.pan_y[0] = 1.0f;
  } else {
    play_effects.pan_x[0] = -1.0f;
    play_effects.pan_y[0] = 1.0f;
    play_effects.pan_x[1] = 1.0f;
    play_effects.pan_y[1] = 1.0f;
  }
  // If the current dot no longer exists, dot 0 becomes current.
  if (deck.pan_current >= std::max(deck.pan_dots, 1)) deck.pan_current = 0;
  compute_matrix_coefficients(0);
  jack_unlock();
  // Called after jack_unlock, so the deck update runs without the lock.
  update_play_deck_mode();
}

void set_pan_dot(int i, double x, double y, int apply, int redraw) {
  if (i < 0 || i > 1) return;
  x = std::clamp(x, -1.0, 1.0);
  y = std::clamp(y, -1.0, 1.0);
  jack_lock();
  // Moves over 0.8 on either axis count as jumps, for example the L button taking a dot from (1,
  // 1) to (-1, 1); 0.05 nudges never do.
  const bool jump = std::fabs(x - play_effects.pan_x[i]) > 0.8 || std::fabs(y - play_effects.pan_y[i]) > 0.8;
  play_effects.pan_x[i] = static_cast<float>(x);
  play_effects.pan_y[i] = static_cast<float>(y);
  if (apply) compute_matrix_coefficients(jump ? 1 : 0);
  jack_unlock();
  // Off-screen decks only keep the values; redraw = 1 repaints the whole pad.
  if (play_deck_state.shown) draw_pan_pad(0, redraw);
}

void nudge_pan_dot(int dx, int dy) {
  const int i = play_deck_state.pan_current;
  // 40 presses cross from one edge to the other.
  set_pan_dot(i, play_effects.pan_x[i] + 0.05 * dx, play_effects.pan_y[i] + 0.05 * dy, 1, 0);
}

void pan_dot_to_pointer(int px, int py) {
  // Reverses pan_pixel_x and pan_pixel_y with the 7.5 pixel half dot removed, so the dot's centre
  // lands on the pointer; px = pan_half_width + 7.5 gives x = 0.
  const double x = (px - 7.5 - pan_half_width) / pan_half_width;
  const double y = -(py - 7.5 - pan_half_height) / pan_half_height;
  set_pan_dot(play_deck_state.pan_current, x, y, 1, 0);
}

int next_pan_dot() {
  play_deck_record& deck = play_deck_state;
  int n = deck.pan_current + 1;
  // Wraps at the layout's dot count, so two dots go 0, 1, 0; one dot or mono mix-down always gives
  // 0.
  if (n >= play_effects.pan_layout || play_effects.mono_mix_down) n = 0;
  deck.pan_current = n;
  return n;
}

void pan_button(int kind) {
  static constexpr double places[4][2] = {{-1.0, 1.0}, {0.0, 1.0}, {1.0, 1.0}, {0.0, -1.0}};
  if (kind < 1 || kind > 4) return;
  // Buttons move the next dot, not the current one, so with two dots successive presses alternate
  // between them.
  const int i = next_pan_dot();
  set_pan_dot(i, places[kind - 1][0], places[kind - 1][1], 1, 1);
}

void draw_pan_pad(Drawable drawable, int full) {
  Display* d = the_display;
  const Window w = drawable ? drawable : pad_window();
  const program_color_set& p = program_colors;
  if (!d || !w || !p.background_gc) return;
  play_deck_record& deck = play_deck_state;
  // A partial redraw only erases each dot's last box; a full one, or a pad with no dots, clears it
  // all.
  if (full || deck.pan_dots <= 0) XFillRectangle(d, w, p.background_gc, 0, 0, pan_pad_width, pan_pad_height);
  for (int i = 0; i < deck.pan_dots && i < 2; ++i) {
    pan_dot& dot = deck.dots[i];
    // drawn_x below 0 means the dot has never been drawn, so there is nothing to erase.
    if (!full && dot.drawn_x >= 0)
      XFillRectangle(d, w, p.background_gc, dot.drawn_x, dot.drawn_y, pan_dot_size, pan_dot_size);
    dot.drawn_x = pan_pixel_x(play_effects.pan_x[i]);
    dot.drawn_y = pan_pixel_y(play_effects.pan_y[i]);
    // The background disc is drawn first, so the coloured fill is not mixed with what lay beneath.
    XFillArc(d, w, p.background_gc, dot.drawn_x, dot.drawn_y, pan_dot_size, pan_dot_size, 0, 360 * 64);
    GC gc = dot_gc(i, deck.pan_dots);
    if (gc) XFillArc(d, w, gc, dot.drawn_x, dot.drawn_y, pan_dot_size, pan_dot_size, 0, 360 * 64);
  }
  if (!deck.pad_enabled) {
    // The stipple GCs are made on first use; a disabled pad is drawn with a stipple over
    // everything.
    if (!later_colors.stipple_gc) init_stipple_gcs();
    if (later_colors.stipple_gc) XFillRectangle(d, w, later_colors.stipple_gc, 0, 0, pan_pad_width, pan_pad_height);
  }
}

void create_pan_pad(Widget form) {
  static const char* names[4] = {"L", "C", "R", "S"};
  static const int at[4][2] = {{246, 1}, {269, 1}, {294, 1}, {270, 80}};
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNshadowType, XmSHADOW_IN, XmNx, 246,
                                         XmNy, 19, nullptr);
  pad = XtVaCreateManagedWidget("drawing_area", xmDrawingAreaWidgetClass, frame, XmNwidth, pan_pad_width, XmNheight,
                                pan_pad_height, XmNbackground, program_colors.plot_background, XmNresizePolicy,
                                XmRESIZE_NONE, nullptr);
  XtAddCallback(pad, XmNexposeCallback, expose_cb, nullptr);
  XtAddEventHandler(pad,
                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask | KeyPressMask |
                        KeyReleaseMask,
                    False, pad_events, nullptr);
  for (int k = 0; k < 4; ++k) {
    buttons[k] = XtVaCreateManagedWidget(names[k], xmPushButtonWidgetClass, form, XmNx, at[k][0], XmNy, at[k][1],
                                         XmNmarginWidth, 2, XmNmarginHeight, 0, XmNhighlightThickness, 0, nullptr);
    // Button k calls pan_button with k + 1, so L, C, R and S are kinds 1 to 4.
    XtAddCallback(buttons[k], XmNactivateCallback, pan_button_cb, int_data(k + 1));
  }
}

void enable_pan_pad(int on) {
  play_deck_state.pad_enabled = on ? 1 : 0;
  // The pad itself stays sensitive: its keys still close the deck.
  for (Widget b : buttons)
    if (b) XtSetSensitive(b, on ? True : False);
}

Widget pan_pad_widget() { return pad; }
