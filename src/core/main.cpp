// kestrova: brings the program up in one fixed order on the thread that then
// runs the toolkit's main loop for good. The program ends in quit_program.
#include <Xm/MainW.h>
#include <Xm/Xm.h>

#include <cstdio>

#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/measurements.h"
#include "audio/device_windows.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/apply_options.h"
#include "core/buffers.h"
#include "core/config.h"
#include "core/defaults.h"
#include "core/display_handles.h"
#include "core/options.h"
#include "core/settings_file.h"
#include "core/shells.h"
#include "core/startup.h"
#include "core/state.h"
#include "core/sysinfo.h"
#include "core/toolkit_options.h"
#include "core/x_errors.h"
#include "core/display_settings.h"
#include "display/spectro_window.h"
#include "display/stats.h"
#include "dsp/fast_log.h"
#include "files/bit_view.h"
#include "files/raw_params.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "dsp/noise.h"
#include "engine/pipeline.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"

int main(int argc, char** argv) {
  guard_stdout();
  install_engine_hooks();

  // The sound devices are probed before any display exists.
  init_audio_devices();
  init_module_states();

  install_x_error_handler();
  if (open_toolkit(&argc, argv) < 0) return 1;

  jack_init();
  set_default_settings();
  if (read_resources(app_shell) != 0) {
    close_mixers();
    XtDestroyApplicationContext(app_context);
    if (probe_display != nullptr) XCloseDisplay(probe_display);
    std::fflush(stdout);
    return 0;
  }

  top_window = XtVaCreateManagedWidget("top_window", xmMainWindowWidgetClass, app_shell, nullptr);
  shell_table[shell_top_window] = top_window;

  processor_total = processor_count(0);
  physical_memory = physical_memory_mb(0);

  int memory_request = -1;
  char pause = 0, play = 0, record = 0, tone_generator = 0;
  apply_options(memory_request, pause, play, record, tone_generator);
  dsp_thread_count = options_applied.dsp_thread_count;
  dsp_pipeline_size = options_applied.dsp_pipeline_size;

  derive_sample_rate();

  // The first argument the toolkit left is the file; further ones are ignored.
  const char* file = argc > 1 ? argv[1] : nullptr;
  spectro.time_scrollbar_shown = file != nullptr ? 1 : (pause ? 1 : 0);

  set_memory_budget(memory_request);
  derive_configuration(tone_generator);
  limit_window_sizes(screen_width, screen_height);

  // The plans and the analysis window for the configured size.
  change_transform_size(geometry.transform_size);
  load_custom_equalization();

  start_dsp_threads();

  create_wm_atoms();
  ensure_scratch_pixmaps();

  if (root_window_mode) {
    spectro_attach_root_window();
    start_root_mode();
  } else {
    open_main_window();
    start_first_session(file, pause, play, tone_generator);
  }

  stats_start();
  XtAppMainLoop(app_context);
  return 0;
}
