// Turning the applied settings into one coherent configuration: rates,
// channel counts, mapping groups and window sizes.
#pragma once

// Output rate and sample_rate from the device rate and decimation.
void derive_sample_rate();
// Once after the options, in a fixed order (see config.cpp).
void derive_configuration(int tone_generator_request);
// Clamps the stored window sizes to the screen less the decorations.
void limit_window_sizes(int width, int height);

// Pure parts of the rate chain, for a device rate, decimation, calibration
// ratio and down-mixer setting (-8192..8192).
double nominal_rate_for(double device_rate, int decimate);
double frequency_offset_for(int kind, double device_rate, double calibration, int downmix,
                            int decimate, int complex_on, int quadrature_single, double rate,
                            float base);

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
void disable_all_record_devices();

// The live inputs chosen by the user. Showing a file turns them all off;
// the settings file saves the choice from before the file, not that.
struct live_input_choice {
  int record_enabled[8] = {};
  int jack_input = 0;
  int stdin_input = 0;
  int tone_input = 0;
};
// The inputs to save: the current ones, or those kept while a file is shown.
live_input_choice inputs_to_save();
