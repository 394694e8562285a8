#include "app/defaults.h"

#include "audio/audio_config.h"
#include "audio/oss_devices.h"
#include "core/display_handles.h"
#include "app/settings_file.h"
#include "core/shortcuts.h"
#include "core/display_settings.h"
#include "app/window_table.h"
#include "engine/geometry.h"
#include "views/files/file_dialog_windows.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "engine/current_file.h"
#include "views/common/self_resize.h"
#include "engine/stream_settings.h"
#include "core/applied_options.h"
#include "core/settings_paths.h"

void set_default_settings() {
  // Program core: the run mode first, then the shared records.
  set_run_mode_record();
  for (Widget& w : shell_table) w = nullptr;
  reset_kept_placements();
  root_window_mode = 0;
  modifier_mask = 8;  // Mod1, shown as "Alt+"
  spacebar_mode = 0;
  spectrum_rate = -1.0;
  session = session_settings{};
  self_resize = 1;
  input_kind = input_kind_devices;
  stdin_on = 0;
  stdout_on = 0;
  in_channels = 1;
  out_channels = 2;
  set_current_file_path("");

  // Audio, analysis windows and the other subsystems' start values
  // (16000 Hz at rate entry 5, no decimation, 16 output fragments, ...).
  options_applied = applied_options{};
  reset_audio_config();
  sample_rings.input_channel_count = 2 * record_device_count + 1;
  tone_input_on = 0;
  tone_input_channel = 2 * record_device_count;  // the channel after the devices'
  output_settings.virtual_position_count = 2 * play_device_count;
  output_settings.key_fades_on = 1;
  output_settings.fade_in_ms = 10;
  output_settings.fade_out_ms = 32;
  stdin_stream.channels = in_channels;
  for (jack_side* side : {&jack_input, &jack_output}) {
    side->enabled = 0;
    side->port_mask = -1;
    side->connect_to[0] = '\0';
    side->rate_highlight = 1;
    side->measured_rate = -1.0;
  }
  // Per device: closed, disabled, each on its own pair of channels and
  // virtual positions.
  for (int k = 0; k < audio_device_max; ++k) {
    record_device& rec = record_devices[k];
    rec.enabled = 0;
    rec.measured_rate = -1.0;
    rec.left_input_channel = 2 * k;
    rec.right_input_channel = 2 * k + 1;
    play_device& play = play_devices[k];
    play.enabled = 0;
    play.plays_tone = 0;
    play.measured_rate = -1.0;
    play.left_position = 2 * k;
    play.right_position = 2 * k + 1;
  }
  for (input_channel& c : input_channels) c.enabled = 0;
  for (file_dialog& d : file_dialogs) init_file_dialog_rec(d);
  scale_factor.option_value = 0.0f;
  set_scale_factor(0.0f);

  // Engine: 2048-point transform, slide 108, three mappings per group,
  // pick-maximum reduction, dB units.
  reset_engine_geometry();
  set_window_type(window_type_blackman);
  set_window_beta_hundredths(600);

  // Display: main window and colour settings, small windows' placements.
  reset_display_settings();
}
