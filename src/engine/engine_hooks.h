// The calls the engine makes upwards: into the display, the toolkit and the
// transport. The program installs them once at start-up (install_engine_hooks
// in app/startup.h); tests and benchmarks put their own in. Every hook starts
// as a no-op of the engine's own (values: 0), never as a call upwards; a hook
// whose signature changes no longer compiles where it is installed.
#pragma once

#include <cstdint>

struct pipeline_job;

struct engine_hooks_record {
  // ---- the pipeline's display side ----
  // Worker (under the mapping's batch mutex with threads, unless
  // hand_over_unlocked says otherwise): the job's colour line into its
  // mapping's point batches. Null: nothing batched.
  void (*batch_line_points)(const pipeline_job& job) = nullptr;
  // Worker: nonzero when batch_line_points and flush_point_batches may run
  // at once without the mapping's batch mutex (each line becomes an image
  // row of its own). Null: they may not.
  int (*hand_over_unlocked)() = nullptr;
  // Main thread: draws and empties a mapping's batches (target: the row op).
  void (*flush_point_batches)(int mapping, int target) = nullptr;
  // Main thread, before a line's jobs: makes room in the batches for the
  // line (waiting for jobs in flight when needed) and clears its row.
  void (*prepare_history_line)(int width, int row, int target) = nullptr;
  // Main thread: copies a finished row to the window at the display row.
  void (*blit_row)(int row_op, int row, int display_row) = nullptr;
  void (*flush_all_point_batches)() = [] {};
  void (*reset_point_batches)(int mapping) = [](int) {};
  void (*reset_peak_hold)() = [] {};
  // Drains the pipeline and draws every batch.
  void (*wait_and_flush_lines)() = [] {};
  // Scrolls the window up by n rows and copies the n newest lines in.
  void (*scroll_in_new_lines)(int n) = [](int) {};
  // Ends a display update (pacing marker, frame count, flush).
  void (*flush_display)() = [] {};
  // Waits until the X server has done every request sent so far ("-debug"
  // timing lines).
  void (*sync_display)() = [] {};
  void (*set_peak_decay_step)(double lines_per_second, int jump_step) = [](double, int) {};
  // After live lines are drained: the spectrum panel redrawn (or, without
  // it, the cursor's bin measured).
  void (*update_spectrum_panel)() = [] {};
  // 1 while the spectrum panel wants the newest line's spectrum copied.
  int (*panel_wants_spectrum)() = [] { return 0; };

  // Main thread, after a mapping change: the input mapping window's rows and
  // diagram (set by the window when it is built); 1 when the window exists.
  int (*mapping_window_refresh)() = [] { return 0; };
  // Main thread, after the input kind changed: the channel menus' names.
  void (*input_kind_changed)() = [] {};
  // Main thread, after the outputs were routed from the mappings: the
  // output windows' position menus follow at once.
  void (*output_positions_changed)() = [] {};
  // Main thread, after the routing or a mapping's channel changed: the
  // first-use buffers of the input channels and mappings in use.
  void (*alloc_input_buffers)() = [] {};
  // Main thread, after the transform needs set the spectrum rate: the
  // frequency offset of the current input kind computed and applied.
  void (*apply_frequency_offset)() = [] {};

  // ---- the analysis windows' steps that must happen at once ----
  // The equalization's Auto Collect stops (before the average's destination
  // or collection changes under it).
  void (*stop_auto_collect)() = [] {};
  // With "custom" selected, the session's curve is read again from the
  // settings directory (flat on failure).
  void (*load_custom_equalization)() = [] {};

  // ---- the spectrogram window ----
  // 1 while the window shows and the history pixmap exists.
  int (*spectrogram_visible)() = [] { return 0; };
  // 1 when there is a drawing window at all.
  int (*spectrogram_exists)() = [] { return 0; };
  int (*spectrogram_width)() = [] { return 0; };
  int (*spectrogram_height)() = [] { return 0; };
  int (*scroll_offset)() = [] { return 0; };
  // Scrolls the spectrogram to its current offset (a full re-scroll).
  void (*scroll_to_offset)() = [] {};
  // Rows stand for other times: the time ruler changes and no cached
  // scroll or panel position may be reused.
  void (*time_rows_changed)() = [] {};
  // No cached scroll position may be reused.
  void (*forget_scroll_position)() = [] {};
  // The next display update redraws the whole picture.
  void (*mark_full_redraw)() = [] {};
  void (*update_time_ruler)() = [] {};
  // Panels laid out again and the window refreshed (when it exists).
  void (*relayout_and_refresh)() = [] {};
  // The panes laid out again; layout_channels also the channel columns.
  void (*layout_panes)() = [] {};
  void (*layout_channels)() = [] {};
  // The "all input mappings disabled" notice (0) or its removal (1).
  void (*draw_disabled_notice)(int force) = [](int) {};
  void (*force_display_refresh)() = [] {};
  void (*fit_window)(int force, int reallocate) = [](int, int) {};
  void (*update_title)() = [] {};
  // Background over columns 0..width-1 of a history row in the target.
  void (*clear_history_row)(int width, int row, int target) = [](int, int, int) {};
  // Background over one display row of the window.
  void (*clear_display_row)(int row) = [](int) {};
  // The row above takes the place of the given display row.
  void (*duplicate_display_row)(int row) = [](int) {};
  // Display row from copied over display row to, within the window.
  void (*copy_display_row)(int from, int to) = [](int, int) {};
  void (*copy_history_rows)(int first_line, int first_row, int count, int lines_per_row) =
      [](int, int, int, int) {};
  void (*copy_history_rows_requested)(int first_line, int first_row, int count, int lines_per_row) =
      [](int, int, int, int) {};
  void (*copy_history_rows_placeholder)(int first_row, int count) = [](int, int) {};
  void (*blit_history_rows_zoomed)(int first_line, int first_row, int end_row, int width,
                                   int rows_per_line) = [](int, int, int, int, int) {};
  int (*scroll_history_view)(int* position, int* first_row, int* rows, int width, int zoom, int band) =
      [](int*, int* first_row, int*, int, int, int) {
        *first_row = -1;
        return 0;
      };

  // ---- the history's buffers (allocate_buffers) ----
  // Pixels of one history line: the full panel, its Hz factor raised while
  // that is wider than a pixmap may be (the root window's width in root
  // mode). Below 1: one pixel.
  int (*history_line_pixels)() = [] { return 0; };
  // Rows of the spectrogram (the drawing area less the spectrum panel).
  // Below 1: one row.
  int (*history_rows)() = [] { return 0; };
  // A new history pixmap of width x lines: its first rows are cleared now,
  // the rest before a file's decoding starts.
  void (*clear_new_history)(int width, int lines, int first_rows) = [](int, int, int) {};
  // The capture time of this many samples (the scroll control shows it).
  void (*show_capture_time)(double samples) = [](double) {};
  // New buffers: every selection starts over.
  void (*reset_selections)() = [] {};

  // ---- channel groups and colours ----
  // With recount: a group is active when an active mapping belongs to it.
  int (*count_active_groups)(int recount, int force) = [](int, int) { return 0; };
  int (*default_color)(int member, int n, int active) = [](int, int, int) { return 0; };
  void (*apply_mapping_color_maps)() = [] {};

  // ---- window rebuild ----
  void (*update_display_scales)() = nullptr;
  // After a full rebuild (transform size, window function, a file's scale):
  // the level scales that windows show follow the new calibration.
  void (*levels_recalibrated)() = [] {};
  // The waveform window's overlay of the analysis window.
  void (*scale_windowing_lines)(const float* window, int length) = nullptr;
  // The windowing window's beta scale, after each preview fill.
  void (*beta_sensitive)(int uses_beta) = nullptr;

  // ---- input devices ----
  // Held while the live loop takes samples out of the input FIFOs that a
  // device's own thread fills (JACK's process callback).
  void (*lock_input_fifos)() = [] {};
  void (*unlock_input_fifos)() = [] {};
  // The input channel whose tone generator idles (it reads as silence); -1:
  // none.
  int (*idle_tone_channel)() = [] { return -1; };

  // ---- toolkit and transport ----
  // Runs step from the toolkit's idle loop until it returns 1; returns an id
  // (0: could not be added).
  unsigned long (*add_idle_work)(int (*step)()) = [](int (*)()) { return 0ul; };
  void (*remove_idle_work)(unsigned long id) = [](unsigned long) {};
  // Nonzero when user input waits to be handled (idle work then yields).
  int (*input_waiting)() = [] { return 0; };
  // Nonzero while a progress operation runs.
  int (*progress_operation_active)() = [] { return 0; };
  // The progress bar of a long paste: open with a title; a stage's total
  // over its share of the bar (percent, or -1 for the rest of it), giving
  // the steps per percent; the steps the bar shows so far, from which a
  // stage with share -1 counts on; an update (0 once Stop was pressed);
  // close; and the busy cursor.
  void (*progress_open)(const char* title) = [](const char*) {};
  long long (*progress_set_total)(long long total, int share) = [](long long t, int s) {
    const long long per = s > 0 && s < 100 ? t / s : t / 100;
    return per > 0 ? per : 1;
  };
  long long (*progress_steps_done)() = [] { return 0LL; };
  int (*progress_update)(long long done) = [](long long) { return 1; };
  void (*progress_close)() = [] {};
  void (*busy_cursor)(int on) = [](int) {};
  // The record and play frame counters (device ones too when asked) to 0.
  void (*reset_frame_counters)(int clear_device_counters) = [](int) {};
  // A new slide size (the scroll control shows it) and jump step (the
  // stats window shows it).
  void (*show_slide_size)(int slide) = [](int) {};
  void (*jump_step_changed)() = [] {};
  // Samples may have been lost: counted, and the rates measured afresh.
  void (*note_potential_drop)() = [] {};
  // An input stall (the stats window counts them).
  void (*count_stall)() = [] {};
  // Standard output's queue: watch the descriptor for room (1) or stop (0);
  // the watch calls stdout_queue_writable.
  void (*watch_stdout_writable)(int on) = [](int) {};
  // Standard input's reader stopped (1) while the queue is full, started
  // again (0) when it was stopped for that.
  void (*hold_stdin_input)(int hold) = [](int) {};
  // Playback stops (pause) when running.
  void (*pause_if_running)() = [] {};
  // Record/pause toggled as by the transport button.
  void (*toggle_record_pause)() = [] {};
};
extern engine_hooks_record engine_hooks;
