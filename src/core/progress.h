// The shared progress dialog of long main-thread operations: a bar, its
// percentage and "Stop". An operation sets its total, reports steps now and
// then (which also dispatches pending events) and ends when done or when
// Stop was pressed. While the dialog is active other commands refuse to
// start. No X here: numeric code may report progress; the window only draws
// it.
#pragma once

struct progress_state_record {
  unsigned long bar_window = 0;  // the dialog's drawing window
  int active = 0;                // 1 from opening until progress_close
  int stop_requested = 0;        // Stop pressed, or the window manager's close
  int percent_shown = 0;         // 0..100; never decreases while active
  float scale = 0.0f;            // fraction of the bar per step
};
extern progress_state_record progress_state;

// The arithmetic, apart from the dialog. Steps that cover the bar: steps
// alone; span -1 the rest of the bar from percent_shown; 0 < span < 100 that
// many percent.
float progress_steps_covering(int steps, int span, int percent_shown);
// The percent n steps stand for at scale, 0..100.
int progress_percent_for(long long steps, float scale);
// The steps percent stands for at scale.
int progress_steps_for(int percent, float scale);

// Creates the dialog on first use, then opens it with this title. The busy
// depth is held until progress_close: commands that reallocate or quit wait
// for the operation to end.
void open_progress_bar(const char* title);
// Sets the scale; returns the steps per percent (at least 1), or the
// largest int without an active dialog.
int progress_set_total(int steps, int span);
// Moves the bar to n steps and dispatches pending events; returns 1 once
// Stop was requested (0 without an active dialog).
int progress_update(long long steps_done);
// The steps the percent shown stands for under the current scale.
int progress_steps_done();
// Completes the bar (unless stopped) and closes the dialog; the active flag
// clears only here.
void progress_close();
// 1 while a progress operation runs.
int progress_active();

// How the dialog reaches the screen. The display installs these at start
// (install_progress_display); without them an operation runs the same, with
// no bar shown.
struct progress_display_record {
  // Pops the dialog up with this title, drawn empty, and on the screen
  // before the work starts.
  void (*show)(const char* title) = nullptr;
  // The bar grows from one percentage to a larger one.
  void (*bar_moved)(int from_percent, int to_percent) = nullptr;
  // Pops the dialog down.
  void (*hide)() = nullptr;
};
extern progress_display_record progress_display;
