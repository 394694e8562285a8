// The settings directory ($HOME/.kestrova), the session in use and the
// paths of its files: every subsystem that keeps a file there names it
// through these.
#pragma once

#include <cstdio>

#include "core/format.h"

inline constexpr int session_name_max = 255;
inline constexpr int settings_path_size = 4096;      // buffers for the path helpers

// ---- the session in use ("-session", "-csession", "-tsession") ----------

struct session_settings {
  const char* session_name = nullptr;  // null: no session, the default file
  bool session_color_icons = false;
  bool session_title_name = false;
  // A session name was given and refused: the run reads the default file
  // but saves nothing over it at quit.
  bool session_refused = false;
};
extern session_settings session;

// Takes `name` as the session when it cannot leave the settings directory
// (not empty, no "/", no leading ".", no control characters, at most 255
// bytes).  Otherwise prints "ERROR, ..." on standard error, clears the
// session, marks it refused and returns -1.  The name must outlive the program (it is kept).
int set_session_name(const char* name, bool color_icons, bool title_name);
int session_name_valid(const char* name);

// ---- path helpers --------------------------------------------------------
// Each writes into [buffer, end) and returns the new end of the text, or null
// when HOME is unset or empty, the result would not fit, or buffer is null
// (so calls chain: a null from one makes the next return null).

char* settings_dir_path(char* buffer, char* end);                 // $HOME/.kestrova
char* settings_rc_path(char* buffer, char* end);                  // + /kestrova_rc
char* settings_sessions_path(char* buffer, char* end);            // + /sessions
char* append_path_name(char* text_end, char* end, const char* name);  // + /name
char* settings_equalization_dir(char* buffer, char* end);         // + /equalization
// "/" and the session name, or "/kestrova_rc" when none is named.
char* append_session_file_name(char* text_end, char* end);
// The settings file of the session in use (sessions/NAME or kestrova_rc).
char* settings_file_path(char* buffer, char* end);
// The custom equalization curve of the session in use.
char* settings_equalization_path(char* buffer, char* end);
// mkdir with mode 0755; an existing directory counts as success.  1, or -1
// with errno (ENOTDIR when something else has the name).
int make_settings_dir(const char* path);

// A message with outside text (paths, names, lines), composed with the
// bounded writers into one buffer and written whole on standard error.
struct settings_message {
  char text[1024];
  char* p = text;
  char* end() { return text + sizeof text; }
  settings_message& add(const char* s) {
    p = string_copy_bounded(p, s, end());
    return *this;
  }
  settings_message& add(int v) {
    char digits[number_text_max];
    int_to_str(v, 0, digits);
    return add(digits);
  }
  void print() {
    // Keep the newline even when the text was cut.
    if (p > text && p[-1] != '\n') {
      if (p >= end() - 1) p = end() - 2;
      *p++ = '\n';
      *p = '\0';
    }
    std::fputs(text, stderr);
  }
};

