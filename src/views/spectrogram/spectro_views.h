// The main window's views of the shared state: the rulers, the scroll bars,
// the colour ramp, the spectrum panel's peak hold and the title. Each is
// registered once (core/views.h) and refreshed by the main loop after a
// setter marked what it shows; no caller has to remember them.
#pragma once

// Registers the main window's views (after the window is realized).
void register_spectro_views();

// The time scroll bar drives the next position change itself: its slider is
// where the user put it and is left alone (a drag or a release of the bar).
void time_scroll_bar_drives();
