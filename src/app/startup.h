// Bringing the program up: the two display connections, the visual, the
// window-manager border probe, the toolkit, and the first session.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>

// The display name given with "-di..." (the argument after the first one
// from argv[1] to argv[argc - 2] whose first three characters are "-di"), or
// null.
const char* find_display_argument(int argc, char** argv);

// The display name that XOpenDisplay tries for `given`: given itself when
// not empty, else the DISPLAY environment value, else "" (never null).
const char* display_name_tried(const char* given);

// Fills settings_resources from the toolkit and handles "-help",
// "-version", "-sysinfo" and "-benchmark". Returns 1 when the program must
// end now.
int read_resources(Widget app_shell);

// Opens the probe connection, chooses the visual and measures the borders.
// 1 on success; -1 after printing why the display cannot be used.
int open_display(int argc, char** argv);
// open_display, then the toolkit's own connection. 1, or -1 when the display
// cannot be used.
int open_toolkit(int* argc, char** argv);

// 1 when the screen has a visual of that depth and class; fills *out.
int try_visual(Display* display, int screen, int depth, int visual_class_wanted,
               XVisualInfo* out);

// Sets wm_border_width and wm_border_height from a mapped 30 x 30 test
// window. Waits at most about one second for it to be mapped; with no map
// both stay 0.
void measure_wm_borders(Display* display);

// The path kept for a file argument: one that begins with "/" or "~" as it
// is, any other appended to cwd and "/". Writes at most size - 1 characters
// and terminates; returns out. cwd may be null (current directory).
char* make_file_path(const char* file, const char* cwd, char* out, std::size_t size);

// Brings the program up in its fixed order, from the device probe to the
// first session (or the root window), everything but the main loop. -1 when
// the main loop is to run; otherwise the exit status ("-help", "-version",
// "-sysinfo" and "-benchmark" end here with 0, a display that cannot be
// opened with 1).
int start_program(int& argc, char** argv);

// Every module's start state, after the device probe and before the display
// opens: FFT plans, fast log, vector kernels, play engine filters, noise seed
// and the window modules' records.
void init_module_states();

// Builds the main window in top_window with its session callbacks and the
// visibility tracking that every redraw of the spectrogram checks.
void open_main_window();
void start_first_session(const char* file, int pause, int play, int tone_generator);
void start_root_mode();
int prepare_live_session();
void fit_main_window();

// Hands the views what they reach above them: the window rows to the frame,
// the error dialogs to the error report, the settings writer to quit; and
// the progress window to the core's progress calls. Once, first thing at
// start-up.
void install_view_hooks();
// Points the engine's upward calls (engine_hooks) and the busy cursor's
// hooks (core/shells.h) at the display, the
// toolkit and the transport; once, first thing at start-up.
void install_engine_hooks();
// Points the audio models' upward calls (audio_hooks) at the windows that
// show play, levels and the tone generator; right after the engine's.
void install_audio_hooks();
// Points the upward calls of loading and saving files (file_hooks) at the
// audio output, the analysis models and the views; once, at start-up.
void install_file_hooks();
