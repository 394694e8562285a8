// The transport state: exactly one of paused, recording and playing is 1,
// matching run_mode; only the three setters change them. Main thread only.
#pragma once

enum : int { run_mode_pause = 0, run_mode_record = 1, run_mode_play = 2 };

extern int run_mode;   // 0 pause, 1 record, 2 play
extern int paused;     // exactly one of the three flags is 1, matching run_mode
extern int recording;
extern int playing;

void set_run_mode_pause();
void set_run_mode_record();
void set_run_mode_play();
