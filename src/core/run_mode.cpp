/*
 * Starts the program paused and keeps the four transport flags in step through one setter.
 */
#include "core/run_mode.h"

constinit run_mode_flag run_mode{run_mode_pause};
constinit run_mode_flag paused{1};
constinit run_mode_flag recording{0};
constinit run_mode_flag playing{0};

namespace {

// The three flags are derived from mode, so exactly one is 1 afterwards.
void set_run_mode(int mode) {
  run_mode = mode;
  paused = mode == run_mode_pause;
  recording = mode == run_mode_record;
  playing = mode == run_mode_play;
}

}  // namespace

void set_run_mode_pause() { set_run_mode(run_mode_pause); }
void set_run_mode_record() { set_run_mode(run_mode_record); }
void set_run_mode_play() { set_run_mode(run_mode_play); }
