// The calls the spectrogram window makes into other windows: the cursor and
// harmonic bars it shares with the average window, the waveform's axis and
// title, the deck's readouts, the device windows' rate fields, the file
// dialogs, the zoom and scroll controls. The program fills them in at
// start-up (install_window_links); each starts as a no-op, so display names
// no other window's header and runs without them.
#pragma once

#include <X11/Intrinsic.h>

#include "analysis/average.h"

// Which sliders are set from their zooms, and which zoom leads under the
// dual lock.
struct zoom_slider_sync {
  bool spectrogram_leads = false;  // the waveform follows the spectrogram (else the reverse)
  bool spectrogram = false;        // the spectrogram's slider
  bool waveform = false;           // the waveform's slider
};

struct window_links_record {
  // ---- the average window ----
  void (*average_set_cursor)(int bin, float db, int with_readout) = [](int, float, int) {};
  void (*average_set_harmonic_bars)(float bins, float db, int with_readout, int with_bars) =
      [](float, float, int, int) {};
  void (*average_erase_cursor)() = [] {};
  void (*average_erase_harmonic_bars)(int redraw) = [](int) {};
  void (*average_refresh_scales)() = [] {};
  void (*average_size_changed)(int bins, int flag) = [](int, int) {};
  void (*update_average_title)() = [] {};
  void (*update_average_buttons)() = [] {};
  int (*update_average_window)(average_update u) = [](average_update) { return 0; };
  // Ends the window's cursor drag (with the cursors it set in other windows).
  void (*average_cancel_drag)(int also_external) = [](int) {};
  // The slots of the GCs and swatches the colour set makes and frees for the
  // average window's banks and grid and the waveform's highlight. Never
  // null: without the windows they are spare slots of display's own.
  GC& (*average_bank_gc)(int bank) = nullptr;
  Pixmap& (*average_bank_swatch)(int bank) = nullptr;
  GC& (*average_grid_gc)() = nullptr;
  GC& (*waveform_highlight_gc)() = nullptr;

  // ---- the waveform window ----
  void (*waveform_draw)(int flag) = [](int) {};
  void (*waveform_update_hscroll)() = [] {};
  void (*waveform_update_title)() = [] {};
  void (*waveform_update_time_ruler)() = [] {};
  void (*waveform_manage_scroll_bars)(int width, int height, int show_horizontal, int recompute) =
      [](int, int, int, int) {};
  void (*waveform_resize_now)() = [] {};
  void (*waveform_show_periodicity)(int position, double spacing, int with_cursor) = [](int, double, int) {};
  void (*waveform_end_periodicity)(int with_cursor) = [](int) {};
  // The waveform's zoom moved: its time axis, place and title follow.
  void (*waveform_zoom_changed)() = [] {};
  void (*waveform_setup_time_ruler)() = [] {};
  // Ends the cross-hair drag (the histogram's level marker told with notify).
  void (*waveform_cancel_drag)(int notify) = [](int) {};

  // ---- histogram, measurements, equalization ----
  void (*histogram_paste_sensitivity)() = [] {};
  // Ends the cross-hair drag (with the waveform's level marker).
  void (*histogram_cancel_drag)(int also_external) = [](int) {};
  void (*measure_paste_sensitivity)() = [] {};
  void (*measure_update_all)(int draw) = [](int) {};
  void (*measure_log_header)() = [] {};
  void (*reset_time_readouts)() = [] {};
  void (*update_time_readouts)(int draw) = [](int) {};
  int (*update_grab_average_sensitivity)() = [] { return 0; };
  void (*stop_auto_collect)() = [] {};

  // ---- the play deck ----
  int (*play_deck_shown)() = [] { return 0; };
  void (*show_play_deck_position)(int position, int reason) = [](int, int) {};
  void (*show_play_deck_duration)(int samples) = [](int) {};
  void (*show_selection_slot)(int n) = [](int) {};
  void (*update_play_deck_mode)() = [] {};
  void (*update_play_deck_title)() = [] {};
  XtCallbackProc start_play_cb = [](Widget, XtPointer, XtPointer) {};
  int (*change_play_speed)(Widget widget, int faster) = [](Widget, int) { return 0; };

  // ---- the device windows ----
  int (*input_devices_shown)() = [] { return 0; };
  int (*output_devices_shown)() = [] { return 0; };
  void (*sync_output_positions)() = [] {};
  // A rate field set; returns its widget (null: not built).
  Widget (*set_input_device_info)(int device, const char* text) = [](int, const char*) -> Widget { return nullptr; };
  Widget (*set_output_device_info)(int device, const char* text) = [](int, const char*) -> Widget { return nullptr; };
  Widget (*set_stdin_info)(const char* text) = [](const char*) -> Widget { return nullptr; };
  Widget (*set_jack_in_info)(const char* text) = [](const char*) -> Widget { return nullptr; };
  Widget (*set_stdout_info)(const char* text) = [](const char*) -> Widget { return nullptr; };
  Widget (*set_jack_out_info)(const char* text) = [](const char*) -> Widget { return nullptr; };

  // ---- the zoom and scroll controls ----
  // The zoom control's limits from the layout, its sliders from the zooms
  // (under the dual lock the other zoom follows), its scales' sensitivity.
  void (*zoom_update_limits)() = [] {};
  void (*zoom_sync_sliders)(zoom_slider_sync s) = [](zoom_slider_sync) {};
  void (*zoom_control_sensitivity)() = [] {};
  void (*scroll_control_sensitivity)() = [] {};
  void (*scroll_control_settle)() = [] {};
  int (*scroll_control_window_shown)() = [] { return 0; };
  void (*scroll_control_show_lag)(int lagging) = [](int) {};

  // ---- the file windows ----
  int (*open_file_open_dialog)() = [] { return 0; };
  XtCallbackProc open_file_save_dialog = [](Widget, XtPointer, XtPointer) {};
  int (*open_file_info_window)() = [] { return 0; };
  // The spectrum files' dialogs (client data: the dialog's kind) and the
  // directory the averages' dialog shows (null: none chosen).
  XtCallbackProc open_spectrum_file_dialog = [](Widget, XtPointer, XtPointer) {};
  const char* (*average_dialog_directory)() = []() -> const char* { return nullptr; };
};
extern window_links_record window_links;
