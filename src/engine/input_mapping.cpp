#include "engine/input_mapping.h"

#include "core/state.h"

input_mapping input_mappings[input_mapping_max];
int input_mapping_count = 9;
input_mapping_window_state input_mapping_window;

void input_mapping_init() {
  input_mapping_window = input_mapping_window_state{};
  for (int i = 0; i < input_mapping_max; ++i) {
    input_mappings[i] = input_mapping{};
    input_mappings[i].channel_group = i / 3;
    input_mappings[i].color_key = i % 3;
  }
  // A1 shows the first input until the routing says otherwise.
  input_mappings[0].enabled = 1;
  input_mappings[0].active = 1;
  input_mappings[0].x_channel = 0;
}

int count_input_channels() {
  switch (input_kind) {
    case input_kind_devices:
      // No record device is known to the engine yet.
      return 0;
    case input_kind_file:
    case input_kind_stdin:
      return in_channels;
    case input_kind_jack:
      return 0;
    default:
      return 0;
  }
}

int count_active_groups() {
  int groups = 0;
  for (int g = 0; g < 3; ++g) {
    for (int i = 0; i < input_mapping_count && i < input_mapping_max; ++i) {
      if (input_mappings[i].channel_group == g && input_mappings[i].enabled &&
          input_mappings[i].active) {
        ++groups;
        break;
      }
    }
  }
  return groups;
}
