// Turning the applied settings into one coherent configuration: rates,
// channel counts, mapping groups and window sizes.
#pragma once

// Once after the options, in a fixed order (see config.cpp).
void derive_configuration(int tone_generator_request);
// Clamps the stored window sizes to the screen less the decorations.
void limit_window_sizes(int width, int height);

// The spectro drawing size for a screen, borders, rulers and full panel:
// -1 takes the limit, anything else is limited to it.
void spectro_size_for_screen(int screen_w, int screen_h, int border_w, int border_h,
                             int rulers_shown, int full_panel, int* width, int* height);

// The stored panel length (pixels across the frequency axis) limited to the
// screen extent across that axis less the border, the ruler and the time
// scroll bar as shown; -1 takes the limit.
int limit_panel_length(int length, int screen_extent, int border, int rulers_shown, int scrollbar_shown);

// First-use buffers of the input channels and mappings in use.
void alloc_input_buffers();
