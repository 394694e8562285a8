/*
 * Validates and stores the session name and builds settings paths by chaining bounded appends into
 * a caller's buffer. Each helper passes the end returned by one append into the next, so a failing
 * step (no HOME, no room) makes the whole chain return null. set_session_name stores the name
 * first, then builds both session file paths before accepting it. make_settings_dir creates one
 * directory and accepts one already there.
 */
#include "core/settings_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

session_settings session;

// ---- session name --------------------------------------------------------

int session_name_valid(const char* name) {
  // A leading "." is refused, so names such as ".." cannot reach the parent directory.
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return 0;
  int length = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p == '/' || *p < 0x20 || *p == 0x7f) return 0;
    // Counts bytes, not characters: 255 bytes pass, a 256th byte fails.
    if (++length > session_name_max) return 0;
  }
  return 1;
}

int set_session_name(const char* name, bool color_icons, bool title_name) {
  if (!session_name_valid(name)) {
    // Show the name with its control characters replaced, and at most 64 bytes of it.
    char shown[68];
    // At most 64 bytes are shown, control bytes as '?'; "..." follows whenever 64 were taken.
    int n = 0;
    for (const char* p = name ? name : ""; *p && n < 64; ++p)
      shown[n++] = (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) ? '?' : *p;
    shown[n] = '\0';
    settings_message m;
    m.add("ERROR, session name \"").add(shown).add(n == 64 ? "...\"" : "\"")
        .add(" is not valid (it must not be empty, begin with \".\", contain \"/\" or"
             " control characters, or be longer than 255 bytes); running without a session.\n")
        .print();
    // Resetting drops any earlier name and flags before marking the session refused.
    session = {};
    session.session_refused = true;
    return -1;
  }
  // A session whose files could not be named could never be saved.
  session.session_name = name;
  char path[settings_path_size];
  const bool fits = settings_file_path(path, path + sizeof path) != nullptr &&
                    settings_equalization_path(path, path + sizeof path) != nullptr;
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the paths fail too, but the name is kept; only a name too long under
  // a real HOME is refused.
  if (!fits && home != nullptr && home[0] != '\0') {
    settings_message m;
    m.add("ERROR, session name is too long for the settings directory under ").add(home)
        .add("; running without a session.\n")
        .print();
    session = {};
    session.session_refused = true;
    return -1;
  }
  session.session_color_icons = color_icons;
  session.session_title_name = title_name;
  session.session_refused = false;
  return 1;
}

// ---- paths -----------------------------------------------------------------

namespace {

char* append_checked(char* text_end, char* end, const char* text) {
  // A null from an earlier step, or a full buffer, is passed on as null.
  if (text_end == nullptr || text_end >= end) return nullptr;
  const std::size_t room = static_cast<std::size_t>(end - text_end);
  const std::size_t length = std::strlen(text);
  if (length >= room) return nullptr;  // a cut path would name another file
  std::memcpy(text_end, text, length + 1);
  // Returns the terminator's address so the next append writes over it. Example: room 10 and "abc"
  // copy 4 bytes and return text_end + 3.
  return text_end + length;
}

}  // namespace

char* settings_dir_path(char* buffer, char* end) {
  const char* home = std::getenv("HOME");
  if (buffer == nullptr || home == nullptr || home[0] == '\0') return nullptr;
  return append_checked(append_checked(buffer, end, home), end, "/.kestrova");
}

char* settings_rc_path(char* buffer, char* end) {
  return append_checked(settings_dir_path(buffer, end), end, "/kestrova_rc");
}

char* settings_sessions_path(char* buffer, char* end) {
  return append_checked(settings_dir_path(buffer, end), end, "/sessions");
}

char* append_path_name(char* text_end, char* end, const char* name) {
  return append_checked(append_checked(text_end, end, "/"), end, name);
}

char* settings_equalization_dir(char* buffer, char* end) {
  return append_checked(settings_dir_path(buffer, end), end, "/equalization");
}

char* append_session_file_name(char* text_end, char* end) {
  // Without a session the equalization curve is equalization/kestrova_rc.
  if (session.session_name == nullptr) return append_checked(text_end, end, "/kestrova_rc");
  return append_path_name(text_end, end, session.session_name);
}

char* settings_file_path(char* buffer, char* end) {
  // Without a session this is $HOME/.kestrova/kestrova_rc; with session "work",
  // $HOME/.kestrova/sessions/work.
  if (session.session_name == nullptr) return settings_rc_path(buffer, end);
  return append_session_file_name(settings_sessions_path(buffer, end), end);
}

char* settings_equalization_path(char* buffer, char* end) {
  return append_session_file_name(settings_equalization_dir(buffer, end), end);
}

int make_settings_dir(const char* path) {
  if (path == nullptr) return -1;
  // Creates only the last component, so the parent must already exist; the mode is subject to the
  // umask.
  if (mkdir(path, 0755) == 0) return 1;
  if (errno != EEXIST) return -1;
  // Something else has the name: that, not "exists", is why no directory.
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 1;
  // ENOTDIR lets the caller's error text name the real cause.
  errno = ENOTDIR;
  return -1;
}
