// The "color picker" window: per palette map a row of gain sliders, a plot
// of the map's red, green and blue curves, exponent sliders and a preview of
// the colour ramp; popups on the plot (RGB mapping and toggles) and on the
// ramp (the palette). Every change goes through request_color_update.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

inline constexpr int picker_preview_size = 128;
inline constexpr int picker_ramp_width = 84;

// Opens (building on first use) and raises the window.
void open_color_picker_window();
void close_color_picker_window();
// The window's content in the frame window_shell(window_color_picker) builds,
// and what needs its realized windows.
Widget build_color_picker_window(Widget shell);
void color_picker_realized(Widget shell);
void draw_picker_icon(Drawable pixmap, Drawable mask);
void draw_palette_plot_preview(int n);
void draw_palette_ramp_preview(int n);

// Steps palette map n's RGB mapping (delta -1 or +1) or its palette through
// the menus' items, as "previous" and "next" do; nothing at either end.
void step_palette_mapping(int n, int delta);
void step_palette_choice(int n, int delta);
// What each opening fills, after the frame raised the window.
void color_picker_opened(window_opening opening);
