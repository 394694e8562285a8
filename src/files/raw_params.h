// The "raw parameters" dialog: how a headerless file is described (byte
// offset, rate, channels, encoding, byte order, scaling) before it is loaded.
// The settings and their rules are X-free here; the dialog is
// raw_params_window.cpp. Main thread only.
#pragma once

struct audio_file;

// What the dialog describes. The values take their start values when the
// dialog is first built and then keep what the user chose.
struct raw_params_settings {
  int made = 0;            // 1 once the start values were taken
  int decompression = 1;   // 1 decompress by magic number, 0 off
  int offset = 0;          // bytes to skip, 0..7
  float rate = 16000.0f;   // Hz; -1: take the custom field
  double custom_rate = 0.0;  // the value last read from the custom field, as typed
  int channels = 1;        // 1..9
  int format = 10;         // encoding code 1..14
  int endian = 0;          // 0 little, 1 big
  int normalization = -1;  // -1 measure, -2 keep the current scale, 0..31 maximum 2^k
};
extern raw_params_settings raw_settings;

// The 18 rates of the rate menu, ascending.
inline constexpr int raw_rate_count = 18;
extern const int raw_rates[raw_rate_count];

void raw_params_init();
void raw_params_set_position(int x, int y);
void raw_params_get_position(int* x, int* y);
// 1 while the dialog is shown.
int raw_params_shown();
void set_raw_params_shown(int shown);

// Start values from the input settings and the options ("-format",
// "-samplerate", "-scaleby", "-psd", the input's custom rate): the input
// device's rate and the standard input's sample encoding ("-format") are
// the caller's.
void raw_params_defaults(double device_rate, int input_encoding);
// The custom rate field's text: an empty text counts as 0. Stores the value
// as the custom rate; 1 when it is a rate the program holds
// (core/rate_bounds.h), else -1 after the error message naming that range.
int raw_params_check_custom_rate(const char* text);
// The record a raw load needs, from the settings, at rate.
void raw_params_fill_record(audio_file& file, double rate);
// Which controls are sensitive for the current settings.
struct raw_params_sensitivity {
  bool custom_rate, quadrature, endian, normalization, channels;
};
raw_params_sensitivity raw_params_sensitive();
// The text of the rate-menu entry of a custom input rate (4 decimals,
// trailing zeros and point removed) and of the current-scale entry (32767 /
// scale factor, 9 significant digits, trailing zeros and point removed).
void raw_rate_text(double rate, char (&out)[32]);
void raw_scale_text(double scale_factor, char (&out)[32]);

// ---- the dialog (raw_params_window.cpp) ----

// Builds the dialog on first use, otherwise shows it; refills the file rows
// from current_file_path and raises it.
void open_raw_params_dialog();
// Raises the dialog when shown: 1, else 0.
int raise_raw_params_if_shown();
// Pops the dialog down and closes the bit view.
void raw_params_close();
void raw_params_close_if_shown();
// Loads the current file raw with the settings (validate: check the custom
// rate first). 1 when the load started.
int raw_params_apply(int validate);
// Shows the current file's bytes in the bit view.
void raw_params_bit_view();
