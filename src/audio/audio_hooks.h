// The calls the audio models make upwards: into the views that show play,
// the device levels, the tone generator and the JACK connections. The
// program installs them once at start-up (install_audio_hooks); tests put
// their own in. Every hook starts as a no-op of the model's own, never as a
// call upwards, so the audio models run headless. Steps that need no order
// go through the view registry (core/views.h) instead.
#pragma once

struct audio_hooks_record {
  // ---- play: the views follow in the order play needs them ----
  // The spectrogram's selection band drawn again (unlock: leave LOCK first;
  // forget: the band drawn afresh rather than by its changed rows).
  void (*refresh_selection_band)(int unlock, int forget) = [](int, int) {};
  // The remembered band follows a scroll of the picture by n rows.
  void (*shift_selection_band)(int forget, int n) = [](int, int) {};
  // The whole data range selected, as the select-all key does.
  void (*select_all)() = [] {};
  // After play ends: idle, or selected when a selection exists.
  void (*resync_selection_state)() = [] {};
  // The views scroll to show a play position.
  void (*follow_position)(int position) = [](int) {};
  // Play stopped: the views forget what they drew while following play and
  // are drawn again from their own scroll position.
  void (*play_stopped)() = [] {};
  // The transport's mode labels ("PLAY", "PAUSE", ...).
  void (*update_mode_labels)() = [] {};
  // The stream rates: measured now (force: before the period is over, the
  // last figures of a run) and measured afresh from now (log_header: the
  // "-debug" header line; highlight: the rates show marked until measured).
  void (*measure_rates)(int force) = [](int) {};
  void (*restart_rate_measurement)(int log_header, int highlight) = [](int, int) {};
  // After a fade: the band, the spectrum panel, the waveform and the
  // measurements drawn again at the new position.
  void (*redraw_after_fade)() = [] {};
  // The deck's clip light: count clipped samples in the last blocks.
  void (*show_clip)(int count) = [](int) {};
  // The output window's rate menu shows the output rate.
  void (*output_rate_changed)() = [] {};
  // The phono needle back to the start of the range (pause outputs).
  void (*reset_play_needle)() = [] {};

  // ---- device levels (the mixer poll and set_mixer_level) ----
  // 1 while a window shows record (input) or play (output) levels.
  int (*record_levels_shown)() = [] { return 0; };
  int (*play_levels_shown)() = [] { return 0; };
  // A record device's level on the input window (gain -1 without a gain
  // control); the level shown (0..100).
  int (*show_input_level)(int record, int source_left, int source_right, int gain_left, int gain_right) =
      [](int, int, int, int, int) { return 0; };
  // A play device's level on the output window and on the tone window.
  void (*show_output_level)(int play, int left, int right) = [](int, int, int) {};
  void (*show_tone_mix_level)(int play, int left, int right) = [](int, int, int) {};
  // A device's level on the play deck's gain slider.
  void (*show_gain_level)(int device, int left, int right, int is_record) = [](int, int, int, int) {};

  // ---- the tone generator window ----
  // The lower, upper and main frequency texts and the slider (each a no-op
  // while the window does not exist).
  void (*tone_frequencies_changed)() = [] {};
  void (*tone_main_shown)(double frequency) = [](double) {};
  // The rows of a modulation kind shown and the modulation menu's state.
  void (*tone_modulation_changed)(int kind) = [](int) {};
  void (*tone_wave_changed)() = [] {};
  // 1 while the tone window exists.
  int (*tone_window_exists)() = [] { return 0; };

  // ---- the routing and the input kind ----
  // The pan pad's layout for n routed input mappings, and the deck with it.
  void (*set_pan_layout)(int n) = [](int) {};
  // The input window's device toggles follow the record devices' states.
  void (*sync_input_device_toggles)() = [] {};
  // The play deck's filter labels follow the rates.
  void (*refresh_filter_labels)() = [] {};
  // The average window's frequency axis follows a new frequency offset
  // (while the window shows).
  void (*average_hz_axis_moved)() = [] {};

  // ---- JACK ----
  // The server's rate became the input rate (restart: recording restarts).
  void (*jack_input_rate)(float rate, int restart) = [](float, int) {};
  // The connect menu of a side (1 input, 0 output) after a connection that
  // found `result` ports (-1: the stored result).
  void (*jack_connect_menu)(int side, int result) = [](int, int) {};
};
extern audio_hooks_record audio_hooks;
