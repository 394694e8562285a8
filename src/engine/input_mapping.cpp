#include "engine/input_mapping.h"

#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/tone_generator.h"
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

int channels_of_mask(int mask) {
  switch (mask) {
    case 0:  // mono
    case 1:  // left
    case 2:  // right
      return 1;
    case 3:  // stereo
      return 2;
    default:
      return 0;
  }
}

int count_input_channels() {
  switch (input_kind) {
    case input_kind_devices: {
      int n = 0;
      for (int d = 0; d < record_device_count && d < audio_device_max; ++d)
        if (record_devices[d].enabled) n += channels_of_mask(record_channel_mask(d));
      return n + (tone_input_on ? 1 : 0);
    }
    case input_kind_file:
    case input_kind_stdin:
      return stdin_stream.channels;
    case input_kind_jack:
      return jack_input.port_count;
    default:
      return 0;
  }
}

void set_input_kind(int kind) {
  input_kind = kind;
  tone_input_channel = sample_rings.input_channel_count - 1;
  // Routing: the sources of the kind feed the first input channels in order.
  int n = count_input_channels();
  for (int i = 0; i < input_channel_max; ++i) {
    input_channels[i].enabled = i < n ? 1 : 0;
    input_channels[i].source = -1;
  }
  if (tone_input_on && tone_input_channel >= 0 && tone_input_channel < input_channel_max)
    input_channels[tone_input_channel].enabled = 1;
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
