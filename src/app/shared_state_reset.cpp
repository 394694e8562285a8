#include "app/shared_state_reset.h"

#include <cstdlib>

#include "core/display_handles.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/current_file.h"
#include "views/common/self_resize.h"

void reset_shared_state() {
  set_run_mode_pause();
  input_kind = input_kind_devices;
  live_slide_size = 0;
  sample_rate = 0.0;
  spectrum_rate = -1.0;
  rate_calibration = 1.0;
  ms_per_sample = hz_per_bin = bins_per_hz = frequency_offset = 0.0;
  base_frequency = 0.0f;
  frequency_offset_zero = 1;
  frequency_digits = 0;
  for (Widget& w : shell_table) w = nullptr;
  stdin_on = stdout_on = 0;
  in_channels = 1;
  out_channels = 2;
  self_resize = 1;
  set_current_file_path(nullptr);
  // The routing gives every enabled channel its device buffer; rings may
  // point at a caller's storage and are left to their owner.
  for (input_channel& c : input_channels) {
    std::free(c.device_buffer);
    c = input_channel{};
  }
  sample_rings = sample_ring_state{};
}
