#include "core/run_mode.h"

int run_mode = run_mode_pause;
int paused = 1;
int recording = 0;
int playing = 0;

namespace {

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
