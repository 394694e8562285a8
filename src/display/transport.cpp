#include "display/transport.h"

#include <cstdint>

#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "core/state.h"
#include "display/spectro_window.h"


void toggle_record_pause(Widget, XtPointer client, XtPointer) {
  int c = static_cast<int>(reinterpret_cast<std::intptr_t>(client));
  if (playing) {
    // Stopping play leaves play mode.
    stop_play_if_playing();
    if (playing) set_run_mode_pause();
    update_mode_labels();
    update_spectro_title();
    return;
  }
  if (c != 0) set_run_mode_record();
  int guard_was_set = self_resize;
  self_resize = 1;
  if (paused) {
    set_run_mode_record();
    if (start_record_io() == -1) {
      self_resize = 0;
      toggle_record_pause(nullptr, nullptr, nullptr);
      return;
    }
  } else {
    set_run_mode_pause();
    stop_audio_io(1, 1, 0);
  }
  update_mode_labels();
  update_spectro_title();
  if (!guard_was_set) self_resize = 0;
}

void pause_if_running() {
  if (!paused) toggle_record_pause(nullptr, nullptr, nullptr);
}
