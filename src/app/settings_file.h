// Settings files ($HOME/.kestrova) and X session restart.
//
// At quit the current state of every subsystem is written as an option list,
// one option per line, into the settings file; the next start reads it back.
// The session manager's save request turns the same list into the restart
// and clone commands.  All of this runs on the main thread.
#pragma once

#include <X11/Intrinsic.h>

// ---- sizes -------------------------------------------------------------

inline constexpr int session_arg_max = 400;          // entries of an option list
inline constexpr int session_text_size = 65536;      // session_text_buffer
inline constexpr int settings_line_store_size = 65536;
inline constexpr int settings_line_max = 512;        // a line, newline included

// Text store of build_session_args: every argument it makes is written here.
struct session_text_buffer {
  char text[session_text_size];
};

// Every text value the reader takes lives here for the rest of the program,
// because string settings point into it.  Owned by apply_options.
struct settings_line_store {
  char text[settings_line_store_size];
  int used = 0;
};

// ---- building the option list ---------------------------------------------

// Argument helpers: each writes one argument into `store` at *position,
// advances *position past its NUL and returns the argument (null when the
// store is full; the caller then ends the list).
const char* arg_int(int value, session_text_buffer& store, int* position);
const char* arg_rate(float value, session_text_buffer& store, int* position);
const char* arg_double(double value, session_text_buffer& store, int* position);
const char* arg_word_n(const char* word, int n, session_text_buffer& store, int* position);
const char* arg_concat(const char* first, const char* second, session_text_buffer& store,
                       int* position);
const char* arg_geometry(int x, int y, int width, int height, session_text_buffer& store,
                         int* position);

// Nothing when x, y, width and height are all -1; else word+suffix and the
// geometry text.  Returns the new index.
int add_geometry_args(const char* word, const char* suffix, int x, int y, int width, int height,
                      const char** args, int index, session_text_buffer& store, int* position);
// The show word when shown; word+".desktop" from the shell's _NET_WM_DESKTOP
// with with_desktop; the shell's frame position replaces x and y when the
// shell exists; then word+".geometry".  Returns the new index.
int add_window_args(const char* word, Widget shell, int with_desktop, int shown, int x, int y,
                    int width, int height, const char** args, int index,
                    session_text_buffer& store, int* position);

// word+".lines", word+".directory" (when there is one) and, with
// with_option_value, word+".option_value" of a file dialog; a built dialog's
// widget gives its lines and directory (the directory replaces the record's).
struct file_dialog;
int add_file_dialog_args(const char* word, file_dialog& dialog, const char** args, int index,
                         session_text_buffer& store, int* position, int with_option_value);

// Fills `args` (room for session_arg_max entries) with option words and
// values, the restart-only entries too when for_session_manager is set, and
// returns how many it filled.
int build_session_args(const char** args, session_text_buffer& store, int for_session_manager);
// The same with room for `capacity` entries, the terminating null included
// (the restart command keeps room for its other entries).  A full list ends
// between two options with "ERROR, build session concat_buf overflow.".
int build_session_args_within(const char** args, session_text_buffer& store,
                              int for_session_manager, int capacity);

// ---- the settings file -----------------------------------------------------

// Writes the option list to `path` through a temporary file that replaces it
// only when complete.  A value with control characters or a line over the
// limit is left out with a "WARNING, " line.  1, or -1 with a message on
// standard error.
int write_settings_lines(const char* path, const char* const* args, int count);

// At quit: the settings file of the session in use and the custom
// equalization curve.  1, or -1 when the file could not be written.
int save_settings_file();

// One typed value read from a settings file.
struct settings_value {
  int resource;      // index into setting_table() (the resource list's order)
  XtArgVal value;    // for the toolkit: int, Boolean, float bits or text pointer
};

struct settings_file_contents {
  settings_value values[session_arg_max];
  int count = 0;
  bool has_samplerate = false;
  double samplerate = 0.0;
  bool has_calibratesr = false;
  double calibratesr_ppm = 0.0;
};

// Reads `path` into `store` and `out`, converting each line by the type of
// its resource.  A line that does not fit gets a "WARNING, " line on standard
// error and is skipped.  1, or -1 when the file cannot be opened.
int read_settings_lines(const char* path, settings_line_store& store,
                        settings_file_contents& out);

// Reads the named session's file (or the default file for null) and applies
// it to settings_resources through the toolkit; a "samplerate" line becomes
// the resource's default and a "calibratesr" line the file's calibration
// (options.h).  1, or -1 when the file cannot be opened.
int load_settings_file(const char* session_name, settings_line_store& store);

// ---- session manager ---------------------------------------------------------

void session_save_cb(Widget widget, XtPointer client_data, XtPointer call_data);
void session_die_cb(Widget widget, XtPointer client_data, XtPointer call_data);
void session_other_cb(Widget widget, XtPointer client_data, XtPointer call_data);
void add_session_callbacks(Widget app_shell);
