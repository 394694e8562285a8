// The windows of the program, one kind each, in the order their settings are
// written. A kind is also the window's slot in shell_table. No X here: the
// engine and the models may name windows.
#pragma once

enum window_kind : int {
  window_main = 0,  // the session shell's main window ("-spectro")
  window_average,
  window_histogram,
  window_waveform,
  window_bit_view,
  window_color_aperture,
  window_color_picker,
  window_drift_integrator,
  window_file_info,
  window_equalization,
  window_input_devices,
  window_input_mapping,
  window_measurement,  // 32 windows, one per measurement kind, with their own shells
  window_output_devices,
  window_piano_keys,
  window_play_deck,
  window_raw_parameters,
  window_scroll_control,
  window_stats,
  window_tone_generator,
  window_windowing,
  window_zoom_control,
  window_about,
  window_error_dialog,
  window_progress_bar,
  window_file_open,  // the four file dialogs keep their own widgets
  window_file_save,
  window_file_average,
  window_file_equalization,
  window_kind_count
};

// How a window is being opened, for its opened hook: the first time (its
// content was just built), and from its popup entry rather than at start-up.
struct window_opening {
  bool first;
  bool from_entry;
};

// shell_table is indexed by window kind.
using shell_slot = window_kind;
inline constexpr int shell_slot_count = window_kind_count;
inline constexpr shell_slot shell_top_window = window_main;
inline constexpr shell_slot shell_about_box = window_about;
inline constexpr shell_slot shell_average = window_average;
inline constexpr shell_slot shell_bit_view = window_bit_view;
inline constexpr shell_slot shell_color_aperture = window_color_aperture;
inline constexpr shell_slot shell_color_picker = window_color_picker;
inline constexpr shell_slot shell_drift_integrator = window_drift_integrator;
inline constexpr shell_slot shell_error_dialog = window_error_dialog;
inline constexpr shell_slot shell_file_info = window_file_info;
inline constexpr shell_slot shell_equalization = window_equalization;
inline constexpr shell_slot shell_histogram = window_histogram;
inline constexpr shell_slot shell_input_devices = window_input_devices;
inline constexpr shell_slot shell_input_mapping = window_input_mapping;
inline constexpr shell_slot shell_output_devices = window_output_devices;
inline constexpr shell_slot shell_piano_keys = window_piano_keys;
inline constexpr shell_slot shell_play_deck = window_play_deck;
inline constexpr shell_slot shell_progress_bar = window_progress_bar;
inline constexpr shell_slot shell_raw_parameters = window_raw_parameters;
inline constexpr shell_slot shell_scroll_control = window_scroll_control;
inline constexpr shell_slot shell_stats = window_stats;
inline constexpr shell_slot shell_tone_generator = window_tone_generator;
inline constexpr shell_slot shell_waveform = window_waveform;
inline constexpr shell_slot shell_windowing = window_windowing;
inline constexpr shell_slot shell_zoom_control = window_zoom_control;

// Whether the window of a slot has been built (its shell_table slot is set).
bool window_built(shell_slot slot);
