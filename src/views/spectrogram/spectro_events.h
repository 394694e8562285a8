// The main window's pointer and key dispatch: selection presses, the mouse
// modes (cross-hair, band, harmonic marks, periodicity bars), the divider
// drag, keys, the wheel, the scroll-bar callbacks, the overlays around row
// copies and scrolls, and the display pacing marker. Main thread only.
#pragma once

#include <X11/Intrinsic.h>


// Event handler of the drawing area (client 0) and both scroll bars (38 the
// time bar, 39 the frequency bar).
void mousing_around(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);
void color_ramp_events(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);
void spectro_key_press(XEvent* event);
void spectro_button_release(XEvent* event);
void spectro_mouse_mode_event(int type, unsigned state, int x, int y, int readout);
int spectro_divider_drag(XEvent* event, int x, int y);
// Ends the current mouse mode (nothing in mode 0).
void spectro_cancel_selection(int flag);
// Takes the overlay away, a band with its tags; with notify also the cursor
// mirrored into the average window and the lit piano key.
void end_cursor(bool notify);
// A cross-hair another window set here is taken away; mode 0.
void spectro_erase_cursor();
// Both points of the band on the panel's first row when the first lies on
// the spectrogram, else on the first point's row.
void move_cursor_rows_into_panel();
// The cross-hair, or the band's second point, to the pointer at (x, y).
void move_delta_cursor(int x, int y);
// The harmonic marks to the frequency of column x (row y).
void move_harmonic_cursor(int x, int y);

void spectro_scroll_value_cb(Widget w, XtPointer client, XtPointer call);
void spectro_scroll_drag_cb(Widget w, XtPointer client, XtPointer call);
void spectro_scroll_bar_moved(int value, int client, int reason);
void set_hz_scroll_offset(int offset);
void hz_scroll_key(KeySym keysym, int step);
void spectro_arrow_key(KeySym keysym, int step);
// -1 for Left and Up, +1 for every other key.
int arrow_key_direction(KeySym keysym);
// The spectro cursor (clamped to the drawing area); the rulers' markers
// follow it.
void set_cursor_position(int x, int y);
// Whether the pointer's row y places the views' position: a row of the
// spectrogram, while neither the panel's cross-hair nor its band runs.
bool spectro_pointer_names_row(int y);
// The spacing after arrow-key refinement: n marks that fit (at least 1).
float refined_mark_spacing(int spacing, int steps, int marks_that_fit);

void spectro_set_cursor(int bin, int level, int redraw);
void refresh_periodicity_bars(int flag);
void spectro_show_time_cursor(int position, int period);
void spectro_hide_time_cursor();
void spectro_blit_row(int width, int source_row, int destination_row, Drawable source);
void spectro_erase_overlays(int erase_band);
void spectro_redraw_overlays(int first_row, int last_row);
void spectro_toggle_overlays();

// The selection-length tag: XOR text beside the pointer; 1 when drawn.
int place_spectro_readout_tag(const char* text, int x, int y, int leftwards);
void erase_spectro_readout_tag();

// Installs the handlers on the drawing area and the scroll bars.
void install_spectro_event_handlers();
// "-debug", paused, Escape: the six window icons side by side over the
// spectrogram.
void draw_icon_gallery();
