// Playback as the core sees it: the transport entry points and the readouts
// the display updates (the play deck's settings and widgets are in
// audio/play_deck_widgets.h). Playback itself is not built yet: start_play
// reports the errors the user must see and otherwise does not start.
#pragma once

inline constexpr int virtual_position_max = 18;
struct virtual_position {
  int used = 0;
  int input_mapping = 0;  // 0..8
};
extern virtual_position virtual_positions[virtual_position_max];

// Play speed factor, 1/128..16.
extern double play_speed;
extern int play_reverse;

// Start state of the play engine. Called once by main.
void init_play_engine();

// Plays the selection (all when none): -1 while recording, for an empty
// history ("empty, no sample data to play") and without outputs ("all output
// devices are disabled").
int start_play();
// While playing: stops device I/O and goes to pause.
void stop_play_if_playing();
// Reverses the play direction (not while recording). 1 when reversed.
int toggle_play_direction();
// The play range from the selection; -1 when there is no non-empty range.
int set_play_range(int prefill);
// Moves the play position within the selection; 0 without a selection.
int seek_play_position(int position);
void restart_play_output(int flag);
void restart_fades(int state, int phase_state, int finish);

// Pan pad layout for n enabled input mappings.
void set_pan_layout(int n);

void show_play_deck_duration(int samples);
void show_play_deck_position(int position, int reason);
void show_selection_slot(int n);
int refresh_filter_labels();
void update_play_deck_mode();
void update_play_deck_title();
// Shows the output rate; with set_speed also sets the play speed.
void update_output_rate(double rate, int set_speed);
