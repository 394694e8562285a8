// The toolkit side of playback: the "play deck" window with its transport,
// sliders, Options panel and surround pan pad, and the icon drawing. The
// effect settings the deck changes live in play_effects (audio/play_engine.h),
// which the engine and the JACK thread read.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

// One dot of the pan pad: its place (-1..1 each way) and where it was last
// drawn (pixels of the pad, -1 before the first drawing).
struct pan_dot {
  int drawn_x = -1, drawn_y = -1;
};

struct play_deck_record {
  int shown = 0;
  // Stored placement ("-playdeck.geometry", ".desktop").
  int desktop = -1, x = -1, y = -1;
  int duration_shown = -1;     // samples last shown in "Duration"
  int clip_lit = 0, clip_hold = -1;
  int filter_cursor_shown = 0;
  // Pan pad: dots shown (pan_layout, or 1 under mono mix-down), the dot that
  // keys and buttons move, and whether the pad takes input.
  int pan_dots = 0;
  int pan_current = 0;
  int pad_enabled = 0;
  pan_dot dots[2];
};
extern play_deck_record play_deck_state;

// The deck's views and controls; each does nothing to widgets
// before the deck is built.
void show_play_deck_duration(int samples);
// Reason 9 or 10: the deck's own position slider moved it.
void show_play_deck_position(int position, int reason);
void show_selection_slot(int n);
int refresh_filter_labels();
void update_play_deck_mode();
void update_play_deck_title();
void update_transport_toggles(int with_speed);
void show_speed(int with_toggles);
// Pitch shift and filter edges in Hz, kept as even steps of rate / 2048 Hz.
void set_pitch_shift_hz(double hz);
void show_pitch_shift();
void show_pitch_scale();
void set_filters_hz(double lpf_hz, double hpf_hz);
void set_filter_toggles(int on);
void show_gain_level(int device, int left, int right, int is_record);
// A block's clip count: lights the clip light and holds it for 35 calls.
void show_clip(int count);
void sync_output_menu(int output);
// Pan pad geometry (pixels).
inline constexpr int pan_pad_width = 58, pan_pad_height = 55;
inline constexpr double pan_half_width = 21.0, pan_half_height = 19.5;
inline constexpr int pan_dot_size = 15;

void start_play_cb(Widget widget, XtPointer client, XtPointer call);
// The "play selection" entry and the speed keys: start_play and
// step_play_speed (audio/play_engine.h) behind the toolkit's signatures.
int change_play_speed(Widget widget, int faster);

// Pan pad.
void draw_pan_pad(Drawable drawable, int full);
// Dot i to (x, y) clamped to -1..1; with apply the matrix follows (a move
// of more than 0.8 restarts the outputs smoothly); redraw when shown.
void set_pan_dot(int i, double x, double y, int apply, int redraw);
void nudge_pan_dot(int dx, int dy);
void pan_dot_to_pointer(int px, int py);
int next_pan_dot();
// 1 "L", 2 "C", 3 "R", 4 "S".
void pan_button(int kind);
// Pixel of a pad coordinate: nearest(21 + 21x), nearest(19.5 - 19.5y).
int pan_pixel_x(double x);
int pan_pixel_y(double y);
// The pad's drawing area and buttons (in the deck's form), its event handler.
void create_pan_pad(Widget form);
void enable_pan_pad(int on);
Widget pan_pad_widget();

// The 48 x 48 play-triangle glyph.
void draw_play_icon(Drawable pixmap, Drawable mask);

void open_play_deck_window(Widget widget, XtPointer data, XtPointer call);
void close_play_deck();
// The deck's content in the frame window_shell(window_play_deck) builds, and
// what needs its realized windows.
Widget build_play_deck_window(Widget shell);
void play_deck_realized(Widget shell);

// Widgets the tests read.
struct play_deck_widget_set {
  Widget shell = nullptr;
  Widget memories[12] = {};
  Widget position_text = nullptr, duration_text = nullptr;
  Widget position = nullptr;
  Widget transport[8] = {};
  Widget speed = nullptr, pitch_scale = nullptr, pitch_shift = nullptr, gain = nullptr;
  Widget speed_text = nullptr, scale_text = nullptr, shift_text = nullptr;
  Widget center = nullptr;
  Widget clip = nullptr;
  Widget options_panel = nullptr;
  Widget loop = nullptr, click_damping = nullptr, phono_needle = nullptr;
  Widget notch_50 = nullptr, notch_60 = nullptr, keep_pitch = nullptr;
  Widget lpf_toggle = nullptr, hpf_toggle = nullptr, lpf = nullptr, hpf = nullptr;
  Widget lpf_text = nullptr, hpf_text = nullptr;
  Widget mono = nullptr, surround = nullptr;
  Widget gain_menu = nullptr;
  Widget output_menu = nullptr;
  Widget output_off = nullptr, output_jack = nullptr, output_stdout = nullptr;
  Widget output_devices[8] = {};
};
const play_deck_widget_set& play_deck_widgets();
// What each opening fills, after the frame raised the window.
void play_deck_opened(window_opening opening);
