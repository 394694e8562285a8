#include "views/spectrogram/quit.h"
#include "views/common/window_links.h"

#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <cstdio>
#include <cstdlib>

#include "analysis/drift_integrator.h"
#include "audio/jack_client.h"
#include "core/buffers.h"
#include "core/pixmaps.h"
#include "core/display_handles.h"
#include "core/shortcuts.h"
#include "core/program.h"
#include "views/common/window_frame.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/color_ramp.h"
#include "views/spectrogram/stats.h"
#include "engine/pipeline.h"
#include "engine/input_mapping.h"
#include "engine/live_loop.h"
#include "audio/mixers.h"
#include "audio/oss_io.h"

quit_hooks_record quit_hooks;

void quit_program_status(int save, int status) {
  // Audio sources stop first, so no handler runs during the rest.
  jack_unwatch_pipe();
  jack_close();
  stop_audio_io({.reset_play = true});
  close_mixers();
  stats_stop();
  // A slide chosen in the scroll control but not applied yet is the one saved.
  window_links.scroll_control_settle();
  // Workers may still hold jobs that read the rings, buffers and colour
  // GCs: let every submitted job finish before anything is freed.
  drain_pipeline();
  // What the reader of standard output has not taken yet goes now, or is
  // counted and reported.
  finish_stdout_output();
  if (save) {
    if (quit_hooks.save_settings != nullptr)
      quit_hooks.save_settings();
    else
      std::fputs("kestrova: settings not saved: no settings writer installed\n", stderr);
  }
  release_all_windows();
  free_buffer_pixmaps();
  release_color_ramp();
  free_icon_resources();
  free_color_maps();
  if (app_shell != nullptr) XtVaSetValues(app_shell, XtNjoinSession, False, nullptr);
  if (app_context != nullptr) {
    XtDestroyApplicationContext(app_context);
    app_context = nullptr;
    app_shell = nullptr;
    top_window = nullptr;
    the_display = nullptr;
  }
  if (probe_display != nullptr) {
    XCloseDisplay(probe_display);
    probe_display = nullptr;
  }
  free_sample_rings();
  for (int i = 0; i < input_mapping_max; ++i) {
    std::free(input_mappings[i].analysis_buffer);
    input_mappings[i].analysis_buffer = nullptr;
  }
  free_drift_buffers(1, 1);
  restore_stdout_flags();
  std::fflush(stdout);
  std::exit(status);
}

void quit_program(int save) { quit_program_status(save, 0); }

void request_quit() {
  // A loop that pumps events (a progress operation, a zoom redraw) still
  // works on the buffers: the program quits once it has returned. Loops that
  // wait for standard output's reader return at once.
  quit_requested = 1;
  run_when_not_busy([](void*) { quit_program(1); }, nullptr);
}

void quit_cb(Widget, XtPointer, XtPointer) { request_quit(); }
