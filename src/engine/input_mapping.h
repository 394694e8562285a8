// The nine input mappings A1..C3 (three channel groups of up to three) and
// the counts of input sources that start-up and the display need.
#pragma once

inline constexpr int input_mapping_max = 9;

struct input_mapping {
  int enabled = 0;
  int x_channel = -1;      // input channel feeding the mapping
  int channel_group = 0;   // 0 A, 1 B, 2 C
  int master = -1;         // redundancy master, -1 unset
  int color_key = 0;
  int operation = 0;
  int takes_y = 0;
  int y_channel = -1;
  int active = 0;          // transform not "OFF"
  int transform = 0;
  int space = 0;
  float* analysis_buffer = nullptr;  // mapping_buffer_floats, allocated on first use
};

extern input_mapping input_mappings[input_mapping_max];
extern int input_mapping_count;  // 3 * geometry.mappings_per_group

// Window record of the input mapping window (built later).
struct input_mapping_window_state {
  int shown = 0;
  int desktop = -1;
  int x = -1, y = -1;
  int width = 420, height = 178;
};
extern input_mapping_window_state input_mapping_window;

// Start state, called once from main before the display exists.
void input_mapping_init();

// Sources of the current input kind: devices: per enabled record device 1
// (mono, left, right) or 2 (stereo), plus 1 for the tone generator; file and
// standard input: the stream's channels; JACK: the input ports.
int count_input_channels();
// Input channels of a record device's channel mask: 0 mono, 1 left,
// 2 right give 1; 3 stereo gives 2; anything else 0.
int channels_of_mask(int mask);
// Stores the input kind and routes its sources to the input channels.
void set_input_kind(int kind);

// Channel groups with at least one enabled, active mapping.
int count_active_groups();
