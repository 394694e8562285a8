#include "core/defaults.h"

#include "audio/audio_config.h"
#include "core/apply_options.h"
#include "core/settings_file.h"
#include "core/shortcuts.h"
#include "core/state.h"
#include "display/display_settings.h"
#include "engine/geometry.h"
#include "files/file_dialogs.h"
#include "engine/window_functions.h"

void set_default_settings() {
  // Program core: the run mode first, then the shared records.
  set_run_mode_record();
  for (Widget& w : shell_table) w = nullptr;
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
  for (file_dialog& d : file_dialogs) init_file_dialog_rec(d);
  set_scale_factor(0.0f);

  // Engine: 2048-point transform, slide 108, three mappings per group,
  // pick-maximum reduction, dB units.
  reset_engine_geometry();
  set_window_type(window_type_blackman);
  set_window_beta_hundredths(600);

  // Display: main window and colour settings, small windows' placements.
  reset_display_settings();
}
