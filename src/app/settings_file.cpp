#include "app/settings_file.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xutil.h>
#include <Xm/FileSB.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "views/analysis/average_window.h"
#include "views/analysis/histogram_window.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "views/analysis/measurements_window.h"
#include "analysis/waveform.h"
#include "audio/input_kind.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/buffers.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/file_access.h"
#include "core/format.h"
#include "core/options.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "core/display_settings.h"
#include "core/toolkit_options.h"
#include "app/window_table.h"
#include "views/spectrogram/quit.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "views/files/file_dialog_windows.h"
#include "analysis/spectrum_file.h"
#include "core/input_source.h"
#include "core/rate_bounds.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "engine/current_file.h"
#include "core/settings_paths.h"
#include "analysis/measurements.h"
#include "engine/stream_settings.h"
#include "core/applied_options.h"

namespace {

bool has_control_character(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7f) return true;
  return false;
}

}  // namespace

// ---- argument helpers ------------------------------------------------------

namespace {

// Reserves room for an argument of at most `need` bytes (NUL included).
char* store_room(session_text_buffer& store, int* position, int need) {
  if (*position < 0 || *position + need > session_text_size) return nullptr;
  return store.text + *position;
}

const char* store_commit(session_text_buffer& store, int* position, char* start, char* nul) {
  (void)store;
  *position += static_cast<int>(nul - start) + 1;
  return start;
}

}  // namespace

const char* arg_int(int value, session_text_buffer& store, int* position) {
  char* p = store_room(store, position, number_text_max);
  return p ? store_commit(store, position, p, int_to_str(value, 0, p)) : nullptr;
}

const char* arg_rate(float value, session_text_buffer& store, int* position) {
  char* p = store_room(store, position, number_text_max);
  return p ? store_commit(store, position, p, float_to_str(value, 6, p)) : nullptr;
}

const char* arg_double(double value, session_text_buffer& store, int* position) {
  char* p = store_room(store, position, number_text_max);
  return p ? store_commit(store, position, p, double_to_str(value, 9, p)) : nullptr;
}

const char* arg_word_n(const char* word, int n, session_text_buffer& store, int* position) {
  char* p = store_room(store, position, string_length(word) + number_text_max);
  if (p == nullptr) return nullptr;
  char* nul = string_copy(p, word);
  if (n != 0) nul = int_to_str(n, 0, nul);
  return store_commit(store, position, p, nul);
}

const char* arg_concat(const char* first, const char* second, session_text_buffer& store,
                       int* position) {
  char* p = store_room(store, position, string_length(first) + string_length(second) + 1);
  return p ? store_commit(store, position, p, string_copy(string_copy(p, first), second))
           : nullptr;
}

const char* arg_geometry(int x, int y, int width, int height, session_text_buffer& store,
                         int* position) {
  char* p = store_room(store, position, 4 * number_text_max);
  if (p == nullptr) return nullptr;
  char* nul = p;
  if (width >= 0 || height >= 0) {
    nul = int_to_str(width, 0, nul);
    *nul++ = 'x';
    nul = int_to_str(height, 0, nul);
  }
  nul = int_to_str(y, 1, int_to_str(x, 1, nul));
  return store_commit(store, position, p, nul);
}

// ---- writing the settings file ---------------------------------------------------

namespace {

// A value entry follows its option: it does not begin with "-", or it is a
// negative number ("-3").
bool looks_numeric(const char* value);

// A value the reader would take back unchanged: it keeps its first and last
// byte, and is text for a text setting and a number for the others.
bool settings_value_reads_back(const char* option_name, const char* value) {
  const auto first = static_cast<unsigned char>(value[0]);
  if (first < '!' || first > 127) return false;
  const std::size_t length = std::strlen(value);
  if (value[length - 1] == ' ' || value[length - 1] == '\t') return false;
  const setting_desc* desc = find_setting_by_word(option_name);
  if (desc == nullptr) return true;  // nothing known to compare with
  if (desc->type == setting_type::string) return !looks_numeric(value);
  return looks_numeric(value);
}

bool is_value_entry(const char* entry) {
  return entry[0] != '-' || (entry[1] != '\0' && static_cast<unsigned char>(entry[1]) <= '9');
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void report_write_failure(const char* path, const char* why) {
  settings_message m;
  m.add("ERROR, cannot write the settings file ").add(path).add(": ").add(why).add("\n").print();
}

void report_write_failure(const char* path, int error) {
  report_write_failure(path, std::strerror(error));
}

// A settings directory that could not be made, and why.
struct unmade_directory {
  std::string path;
  int error = 0;
  std::string why() const { return "cannot make the directory " + path + ": " + std::strerror(error); }
};

// Makes a settings directory (when named); the first one that fails is kept
// in unmade. False when it could not be made.
bool make_directory_noting(const char* path, unmade_directory& unmade) {
  if (path == nullptr) return false;
  if (make_settings_dir(path) == 1) return true;
  if (unmade.path.empty()) unmade = {path, errno};
  return false;
}

}  // namespace

int write_settings_lines(const char* path, const char* const* args, int count) {
  if (path == nullptr) {
    settings_message m;
    m.add("ERROR, cannot write the settings file: HOME is not set or too long.\n").print();
    return -1;
  }
  // A file already there keeps its permissions; anything but a regular file
  // (a directory, a FIFO, a device) is not replaced.
  file_replacement replacement;
  if (!begin_replacement(path, replacement, 0644)) {
    if (errno == EISDIR || errno == not_regular_file_errno)
      report_write_failure(path, "it is not a regular file");
    else
      report_write_failure(path, replacement_error_text(replacement, path, errno).c_str());
    return -1;
  }
  const int fd = replacement.fd;
  bool ok = true;
  int error = 0;
  for (int i = 0; ok && i < count && args[i] != nullptr; ++i) {
    const char* option = args[i];
    const char* value = nullptr;
    if (i + 1 < count && args[i + 1] != nullptr && is_value_entry(args[i + 1])) value = args[++i];
    char line[settings_line_max + 1];
    const char* name = option[0] == '-' ? option + 1 : option;
    const char* problem = nullptr;
    if (has_control_character(name) || (value && has_control_character(value)))
      problem = "holds control characters";
    else if (value && !settings_value_reads_back(name, value))
      problem = "would not read back as the same value";
    char* p = nullptr;
    if (problem == nullptr) {
      char* end = line + settings_line_max;  // room for the newline and no more
      p = string_copy_bounded(line, name, end);
      if (value) p = string_copy_bounded(string_copy_bounded(p, " ", end), value, end);
      const std::size_t wanted =
          std::strlen(name) + (value ? 1 + std::strlen(value) : 0) + 1;  // with the newline
      if (wanted > static_cast<std::size_t>(settings_line_max)) problem = "is too long";
    }
    if (problem) {
      char shown[48];
      string_copy_n(shown, name, 40);
      for (char* c = shown; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = '?';
      settings_message m;
      m.add("WARNING, the setting ").add(shown).add(" ").add(problem)
          .add("; it is left out of the settings file.\n").print();
      continue;
    }
    *p++ = '\n';
    if (!write_all(fd, line, static_cast<std::size_t>(p - line))) {
      ok = false;
      error = errno;
    }
  }
  if (ok && !commit_replacement(replacement)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    abandon_replacement(replacement);
    report_write_failure(path, error);
    return -1;
  }
  return 1;
}

// ---- reading the settings file ----------------------------------------------------

namespace {

// "at most one '-' and otherwise only digits and '.'", with at least one digit.
bool looks_numeric(const char* value) {
  int dashes = 0, digits = 0;
  for (const char* p = value; *p; ++p) {
    if (*p == '-')
      ++dashes;
    else if (*p >= '0' && *p <= '9')
      ++digits;
    else if (*p != '.')
      return false;
  }
  return dashes <= 1 && digits > 0;
}

bool parse_decimal(const char* value, double* out) {
  const char* end = value + std::strlen(value);
  double v = 0;
  const auto r = std::from_chars(value, end, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// An optional "-", digits, optionally "." and digits (the fraction is cut,
// as the option parser does); the value must fit an int.
bool parse_integer(const char* value, int* out) {
  const char* end = value + std::strlen(value);
  long long v = 0;
  const auto r = std::from_chars(value, end, v);
  if (r.ec != std::errc() || v < INT32_MIN || v > INT32_MAX) return false;
  const char* p = r.ptr;
  if (p != end) {
    if (*p++ != '.') return false;
    for (; p != end; ++p)
      if (*p < '0' || *p > '9') return false;
  }
  *out = static_cast<int>(v);
  return true;
}

void warn_line(const char* path, int line_number, const char* what, const char* name) {
  char shown[48];
  string_copy_n(shown, name, 40);
  for (char* c = shown; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7f) *c = '?';
  settings_message m;
  m.add("WARNING, ").add(path).add(" line ").add(line_number).add(": ");
  if (name[0]) m.add("\"").add(shown).add("\" ");
  m.add(what).add(", line skipped.\n").print();
}

// One line's value converted by the type of its setting and added to `out`.
// Returns what is wrong with the value, or null; `store_full` when a text no
// longer fits the store.
const char* add_line_value(const setting_desc& desc, int index, const char* name, const char* value,
                           settings_line_store& store, settings_file_contents& out, bool& store_full) {
  settings_value v{index, 0};
  switch (desc.type) {
    case setting_type::real: {
      double d = 0;
      if (value == nullptr || !looks_numeric(value) || !parse_decimal(value, &d))
        return "needs a decimal number";
      if (std::strcmp(name, "samplerate") == 0) {
        if (!sound_rate(d)) {
          // The value names itself; the reader runs on the main thread only.
          static char problem[112];
          std::snprintf(problem, sizeof problem, "%s is out of bounds {%d ... %d}", shown_text(value).text,
                        lowest_sound_rate, highest_sound_rate);
          return problem;
        }
        out.has_samplerate = true;
        out.samplerate = d;
        return nullptr;
      }
      if (std::strcmp(name, "calibratesr") == 0) {
        out.has_calibratesr = true;
        out.calibratesr_ppm = d;
        return nullptr;
      }
      // The toolkit copies a 4-byte argument as an int: hand it the float's bits.
      const float f = static_cast<float>(d);
      std::int32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      v.value = static_cast<XtArgVal>(bits);
      break;
    }
    case setting_type::integer: {
      int n = 0;
      if (value == nullptr || !looks_numeric(value) || !parse_integer(value, &n))
        return "needs a whole number";
      v.value = static_cast<XtArgVal>(n);
      break;
    }
    case setting_type::boolean: {
      int n = 1;
      if (value != nullptr && (!looks_numeric(value) || !parse_integer(value, &n)))
        return "takes no value";
      v.value = static_cast<XtArgVal>(n != 0 ? True : False);
      break;
    }
    case setting_type::string: {
      if (value == nullptr || looks_numeric(value)) return "needs a text value";
      const int size = static_cast<int>(std::strlen(value)) + 1;
      if (store.used < 0 || store.used + size > settings_line_store_size) {
        settings_message m;
        m.add("ERROR, load session concat_buf overflow.\n").print();
        store_full = true;
        return nullptr;
      }
      char* kept = store.text + store.used;
      std::memcpy(kept, value, static_cast<std::size_t>(size));
      store.used += size;
      v.value = reinterpret_cast<XtArgVal>(kept);
      break;
    }
  }
  out.values[out.count++] = v;
  return nullptr;
}

}  // namespace

int read_settings_lines(const char* path, settings_line_store& store,
                        settings_file_contents& out) {
  out.count = 0;
  out.has_samplerate = out.has_calibratesr = false;
  if (path == nullptr) return -1;
  // A FIFO or a device in the file's place is neither waited for nor read.
  FILE* file = fopen_regular_file(path, LLONG_MAX);
  if (file == nullptr) {
    if (errno == EISDIR || errno == not_regular_file_errno) {
      settings_message m;
      m.add("WARNING, ").add(path).add(" is not a regular file; it is not read.\n").print();
    }
    return -1;
  }
  const setting_desc* table = setting_table().data();
  char line[settings_line_max];
  int line_number = 0;
  // A file the writer could have made is at most 400 lines of 512 bytes; a
  // much bigger one is cut instead of read without end.
  constexpr long byte_limit = 4L * session_arg_max * settings_line_max;
  constexpr int bad_line_limit = 100;
  line_reader reader{file, byte_limit};
  int bad_lines = 0;
  bool store_full = false;
  text_line got;
  for (;;) {
    if (bad_lines >= bad_line_limit) {
      settings_message m;
      m.add("WARNING, ").add(path).add(": too many bad lines, the rest of the file is skipped.\n").print();
      break;
    }
    if (!read_text_line(reader, line, sizeof line, got)) {
      if (reader.over_budget) {
        settings_message m;
        m.add("WARNING, ").add(path).add(": too large, the rest of the file is skipped.\n").print();
      }
      break;
    }
    ++line_number;
    std::size_t length = got.length;
    const bool has_nul = std::memchr(line, '\0', length) != nullptr;
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    if (got.cut) {
      warn_line(path, line_number, "is longer than 511 bytes", "");
      ++bad_lines;
      continue;
    }
    // A line that begins with "#" is a comment: what follows it is used
    // only when it reads as a setting, and is never worth a warning.
    const char* first = line;
    while (*first == ' ' || *first == '\t') ++first;
    const bool comment = *first == '#';
    // Leading blanks, digits, punctuation, "-", "#" and bytes above 127 go.
    char* p = line;
    while (*p && (static_cast<unsigned char>(*p) <= 64 || static_cast<unsigned char>(*p) > 127))
      ++p;
    if (*p == '\0') continue;
    if (out.count >= session_arg_max) {
      settings_message m;
      m.add("ERROR, too many load session args ").add(session_arg_max).add(" >= ")
          .add(session_arg_max).add("\n").print();
      break;
    }
    char* name = p;
    while (*p && *p != ' ') {
      if (*p == '.') *p = '_';
      ++p;
    }
    char* value = nullptr;
    if (*p == ' ') {
      *p++ = '\0';
      while (*p && (static_cast<unsigned char>(*p) < '!' || static_cast<unsigned char>(*p) > 127))
        ++p;
      // Blanks at the end of a hand-edited line are no part of the value.
      char* e = p + std::strlen(p);
      while (e > p && (e[-1] == ' ' || e[-1] == '\t')) *--e = '\0';
      if (*p) value = p;
    }
    if (has_nul || has_control_character(name) || (value && has_control_character(value))) {
      if (comment) continue;
      warn_line(path, line_number, "holds control characters", name);
      ++bad_lines;
      continue;
    }
    const setting_desc* desc = find_setting_by_resource(name);
    if (desc == nullptr) {
      if (comment) continue;
      warn_line(path, line_number, "is no setting", name);
      ++bad_lines;
      continue;
    }
    const char* problem = add_line_value(*desc, static_cast<int>(desc - table), name, value, store,
                                         out, store_full);
    if (problem && !comment) {
      warn_line(path, line_number, problem, name);
      ++bad_lines;
    }
    if (store_full) break;
  }
  std::fclose(file);
  return 1;
}

int load_settings_file(const char* name, settings_line_store& store) {
  char path[settings_path_size];
  char* end = path + sizeof path;
  char* p = name ? append_path_name(settings_sessions_path(path, end), end, name)
                 : settings_rc_path(path, end);
  if (name != nullptr && !session_name_valid(name)) p = nullptr;
  static settings_file_contents contents;  // 400 entries: too big for the stack's taste
  if (read_settings_lines(p ? path : nullptr, store, contents) < 0) return -1;
  if (contents.has_samplerate) samplerate_resource_default = static_cast<float>(contents.samplerate);
  if (contents.has_calibratesr) {
    settings_file_calibration_ppm = contents.calibratesr_ppm;
    settings_file_has_calibration = true;
  }
  static Arg args[session_arg_max];
  const auto table = setting_table();
  for (int i = 0; i < contents.count; ++i)
    XtSetArg(args[i], const_cast<char*>(table[contents.values[i].resource].resource),
             contents.values[i].value);
  reload_resources(args, static_cast<Cardinal>(contents.count));
  return 1;
}

// ---- the option list -----------------------------------------------------------

namespace {

// The list being built: ends (once, with the message) when the array or the
// text store is full.  An option and its value go in together or not at all.
struct arg_list {
  const char** args;
  session_text_buffer& store;
  int capacity = session_arg_max;  // entries, the terminating null included
  int count = 0;
  int position = 0;
  bool full = false;

  bool room(int entries) {
    if (!full && count + entries < capacity) return true;  // keep a slot for the null
    overflow();
    return false;
  }
  void overflow() {
    if (!full) std::fputs("ERROR, build session concat_buf overflow.\n", stderr);
    full = true;
  }
  void add(const char* entry) {
    if (entry == nullptr) return overflow();
    if (room(1)) args[count++] = entry;
  }
  void add(const char* option, const char* value) {
    if (option == nullptr || value == nullptr) return overflow();
    if (!room(2)) return;
    args[count++] = option;
    args[count++] = value;
  }
  // "-" + word, made in the store.
  const char* option(const char* word) { return arg_concat("-", word, store, &position); }
  void add_int(const char* word, int value) {
    const char* o = option(word);
    add(o, o ? arg_int(value, store, &position) : nullptr);
  }
};

// The window's top-level frame: the ancestor that is a child of the root
// (the window manager's frame when there is one, else the shell itself).
bool frame_position(Widget shell, int* x, int* y) {
  if (shell == nullptr || !XtIsRealized(shell) || shell_window_gone(shell)) return false;
  Display* display = XtDisplay(shell);
  const Window frame = top_level_ancestor(display, XtWindow(shell));
  XWindowAttributes a;
  if (frame == 0 || !XGetWindowAttributes(display, frame, &a)) return false;
  *x = a.x;
  *y = a.y;
  return true;
}

// The first 32-bit value of the shell window's _NET_WM_DESKTOP, or -1.
int shell_desktop(Widget shell) {
  if (shell == nullptr || !XtIsRealized(shell) || shell_window_gone(shell) || net_wm_desktop_atom == 0) return -1;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data =
      get_window_property(XtWindow(shell), net_wm_desktop_atom, &type, &format, &count);
  int desktop = -1;
  if (data != nullptr && format == 32 && count >= 1)
    desktop = static_cast<int>(reinterpret_cast<const long*>(data)[0]);
  if (data != nullptr) XFree(data);
  return desktop;
}

}  // namespace

int add_geometry_args(const char* word, const char* suffix, int x, int y, int width, int height,
                      const char** args, int index, session_text_buffer& store, int* position) {
  if (x == -1 && y == -1 && width == -1 && height == -1) return index;
  if (index + 2 >= session_arg_max) return index;
  const char* option = arg_concat(word, suffix, store, position);
  const char* value = option ? arg_geometry(x, y, width, height, store, position) : nullptr;
  if (value == nullptr) return index;
  args[index++] = option;
  args[index++] = value;
  return index;
}

int add_window_args(const char* word, Widget shell, int with_desktop, int shown, int x, int y,
                    int width, int height, const char** args, int index,
                    session_text_buffer& store, int* position) {
  if (shown && index + 1 < session_arg_max) args[index++] = word;
  if (shell != nullptr && with_desktop) {
    const int desktop = shell_desktop(shell);
    if (desktop != -1 && index + 2 < session_arg_max) {
      const char* option = arg_concat(word, ".desktop", store, position);
      const char* value = option ? arg_int(desktop, store, position) : nullptr;
      if (value != nullptr) {
        args[index++] = option;
        args[index++] = value;
      }
    }
  }
  if (shell != nullptr) frame_position(shell, &x, &y);
  return add_geometry_args(word, ".geometry", x, y, width, height, args, index, store, position);
}

int add_file_dialog_args(const char* word, file_dialog& dialog, const char** args, int index,
                         session_text_buffer& store, int* position, int with_option_value) {
  int lines = dialog.lines;
  if (dialog.widget != nullptr) {
    int visible = 0;
    XtVaGetValues(dialog.widget, XmNlistVisibleItemCount, &visible, nullptr);
    lines = visible;
    // The widget's directory replaces the one kept in the record.
    char* directory = file_dialog_directory(dialog.widget);
    if (directory != nullptr) {
      set_file_dialog_directory(dialog, directory);
      XtFree(directory);
    }
  }
  auto add_pair = [&](const char* suffix, const char* value) {
    if (value == nullptr || index + 2 >= session_arg_max) return;
    const char* option = arg_concat(word, suffix, store, position);
    if (option == nullptr) return;
    args[index++] = option;
    args[index++] = value;
  };
  add_pair(".lines", arg_int(lines, store, position));
  if (dialog.directory != nullptr && dialog.directory[0] != '\0')
    add_pair(".directory", dialog.directory);
  if (with_option_value) add_pair(".option_value", arg_int(dialog.option_value, store, position));
  return index;
}

namespace {

// Settings that the rows of build_session_args write from their owners; the
// others come from the settings record, which holds the start state of the
// subsystems that keep no other copy.
constexpr const char* words_written_by_rows[] = {
    "pause", "play", "record", "session", "csession", "tsession", "xtsessionID", "modifier",
    "spacebar", "kestrova", "quadrature", "flipcomplex", "monet", "brokentrigger", "psd",
    "reversetimeaxis", "memory", "fftsize", "slidesize", "samplerate", "calibratesr",
    "decimateby", "downmix", "decimategain", "devtone", "outdevices", "jack", "inconnect",
    "outconnect", "inchannels", "outchannels", "spectrogram_off", "spectrum_off",
    "spectrum_w_divisions", "Hz_reduction", "peakhold"};

// Whole groups besides the windows of the window table: the word itself and
// every "word." setting.
constexpr const char* groups_written_by_rows[] = {"measurements", "file", "color", "tone"};

bool in_group(const char* word, const char* group) {
  const std::size_t n = std::strlen(group);
  return std::strncmp(word, group, n) == 0 && (word[n] == '\0' || word[n] == '.');
}

// Numbered device words: "devaudio", "devaudio1" ... "devaudio7".
constexpr const char* numbered_written_by_rows[] = {"devaudio", "inmask", "outmask"};

bool written_by_rows(const setting_desc& d) {
  for (const char* w : words_written_by_rows)
    if (std::strcmp(d.word, w) == 0) return true;
  for (const char* g : groups_written_by_rows)
    if (in_group(d.word, g)) return true;
  for (const window_row& row : window_rows())
    if (row.word != nullptr && in_group(d.word, row.word)) return true;
  for (const char* w : numbered_written_by_rows) {
    const std::size_t n = std::strlen(w);
    if (std::strncmp(d.word, w, n) == 0 && (d.word[n] == '\0' || (d.word[n] >= '0' && d.word[n] <= '9')))
      return true;
  }
  return false;
}

// What each writing step of build_session_args_within adds to.
struct session_writer {
  arg_list& list;
  bool restart;
  live_input_choice live;  // while a file is shown the live inputs are off: the user's choice
};

// A value written back from its owner: a flag (its option "-word" when on)
// or a whole number ("-word" and the value).
struct written_row {
  const char* word;  // flags: the option with its "-"; numbers: the word
  int (*value)();
  bool flag;
  bool restart_only = false;
};

void write_rows(session_writer& w, std::span<const written_row> rows) {
  for (const written_row& row : rows) {
    if (row.restart_only && !w.restart) continue;
    const int v = row.value();
    if (!row.flag)
      w.list.add_int(row.word, v);
    else if (v)
      w.list.add(row.word);
  }
}

// 1, 2: session and run mode.
void write_session_and_mode(session_writer& w) {
  if (w.restart && session.session_name != nullptr) {
    w.list.add(session.session_title_name    ? "-tsession"
               : session.session_color_icons ? "-csession"
                                             : "-session",
               session.session_name);
  }
  w.list.add(run_mode == run_mode_record ? "-record" : run_mode == run_mode_play ? "-play" : "-pause");
}

constexpr written_row restart_flags[] = {
    {"-kestrova", [] { return options_applied.kestrova_mode; }, true, true},
    {"-quadrature", [] { return options_applied.quadrature_on; }, true, true},
    {"-flipcomplex", [] { return options_applied.flip_complex_on; }, true, true},
    {"-monet", [] { return options_applied.monet_on; }, true, true},
    {"-brokentrigger", [] { return options_applied.broken_trigger; }, true, true},
    {"-psd", [] { return geometry.psd_units; }, true, true},
    {"-reversetimeaxis", [] { return options_applied.reverse_time_axis; }, true, true}};

// 3, 4: restart only.
void write_restart_modes(session_writer& w) {
  if (!w.restart) return;
  write_rows(w, restart_flags);
  const char* key = modifier_mask == ControlMask ? "ctrl"
                    : modifier_mask == Mod1Mask  ? "alt"
                    : modifier_mask == Mod4Mask  ? "meta"
                                                 : nullptr;
  if (key != nullptr) w.list.add("-modifier", key);
  static constexpr const char* spacebar_words[] = {"stop", "recordpause", "recordplay",
                                                   "playpause"};
  if (spacebar_mode >= 1 && spacebar_mode <= 4)
    w.list.add("-spacebar", spacebar_words[spacebar_mode - 1]);
}

// 6 to 10: engine geometry, rate and input configuration.
void write_engine(session_writer& w) {
  arg_list& list = w.list;
  list.add_int("memory", memory_megabytes);
  list.add_int("fftsize", geometry.transform_size);
  list.add_int("slidesize", input_kind == input_kind_file && live_slide_size > 0
                                ? live_slide_size
                                : geometry.slide_size);
  list.add("-samplerate", arg_rate(input_config.device_sample_rate, list.store, &list.position));
  if (rate_calibration != 1.0)
    list.add("-calibratesr", arg_double((rate_calibration - 1.0) * 1000000.0, list.store,
                                        &list.position));
  if (input_config.decimate_by > 1) {
    list.add_int("decimateby", input_config.decimate_by);
    if (input_config.downmix != 0) list.add_int("downmix", input_config.downmix);
  }
  if (input_config.decimate_gain_on && input_config.decimate_gain_db > 0)
    list.add_int("decimategain", static_cast<int>(std::lround(input_config.decimate_gain_db)));
  if (w.live.tone_input) list.add("-devtone");
}

// 11 to 17: record and play devices, JACK.
void write_devices(session_writer& w) {
  arg_list& list = w.list;
  const live_input_choice& live = w.live;
  for (int n = 0; n < record_device_count && n < audio_device_max; ++n) {
    const bool enabled = live.record_enabled[n] != 0;
    if (!enabled && n != 0) continue;
    const char* source = enabled ? record_source_name(n, -1, 0) : "off";
    list.add(arg_word_n("-devaudio", n, list.store, &list.position), source ? source : "off");
    if (enabled)
      list.add(arg_word_n("-inmask", n, list.store, &list.position),
               arg_int(record_channel_mask(n), list.store, &list.position));
  }
  int play_mask = 0;
  for (int j = 0; j < play_device_count && j < audio_device_max && j < 31; ++j)
    if (play_devices[j].enabled) play_mask |= 1 << j;
  if (play_mask != 0) list.add_int("outdevices", play_mask);
  if (live.jack_input || jack_output.enabled) list.add("-jack");
  if (jack_input.connect_to[0] != '\0') list.add("-inconnect", jack_input.connect_to);
  if (live.jack_input) list.add_int("inmask", jack_input.port_mask);
  if (jack_output.connect_to[0] != '\0') list.add("-outconnect", jack_output.connect_to);
  if (jack_output.enabled) list.add_int("outmask", jack_output.port_mask);
}

// 18: channel counts, with JACK only the sides in use count; 19: panels.
void write_channels_and_panels(session_writer& w) {
  arg_list& list = w.list;
  int in = in_channels, out = out_channels;
  if (w.live.jack_input || jack_output.enabled) {
    if (!w.live.jack_input && !w.live.stdin_input) in = 0;
    if (!jack_output.enabled) out = 0;
  }
  list.add_int("inchannels", in);
  list.add_int("outchannels", out);
  if (!spectro.spectrogram_on) list.add("-spectrogram_off");
  if (!spectro.spectrum_on) list.add("-spectrum_off");
  list.add_int("spectrum_w_divisions", spectro.panel_height);
  list.add_int("Hz_reduction", geometry.reduction_mode);
}

// "-word.zoom WxH+X+Y" of a plot.
void write_zoom(arg_list& list, const char* word, int x, int y, int width, int height) {
  if (list.room(2))
    list.count = add_geometry_args(word, ".zoom", x, y, width, height, list.args, list.count,
                                   list.store, &list.position);
}

// The main window: its frame position and drawing size, then its zoom. The
// width is the one asked for, not one a small transform size narrowed the
// window to: the next start at a larger size gives it back.
void write_main_window(session_writer& w) {
  arg_list& list = w.list;
  const Widget shell = app_shell != nullptr && XtIsRealized(app_shell) ? app_shell : nullptr;
  int width = shell && spectro_window.width > 0 ? spectro_window.width : spectro.placement.width;
  if (spectro.scroll_axis == 38 && spectro.requested_width > 0) width = spectro.requested_width;
  // The frequency scroll bar takes its rows from the drawing area, which a
  // geometry read at start includes: counted back in, the size comes back
  // unchanged.
  const int height = shell && spectro_window.height > 0
                         ? spectro_window.height + plot_border_thickness(spectro.hz_scrollbar_shown, 0)
                         : spectro.placement.height;
  if (list.room(4))
    list.count = add_window_args("-spectro", shell, w.restart, 0, spectro.placement.x,
                                 spectro.placement.y, width, height, list.args, list.count,
                                 list.store, &list.position);
  write_zoom(list, "-spectro", spectro.first_bin, 0, spectro.hz_scale, spectro.time_zoom);
}

void write_measurement_windows(session_writer& w) {
  arg_list& list = w.list;
  for (int kind = 0; kind < measure_kind_count && kind < measurement_kind_count; ++kind) {
    Widget shell = nullptr;
    int x = -1, y = -1;
    const int shown = measure_get_placement(kind, &shell, &x, &y);
    const char* word = arg_concat("-measurement.", measurement_kind_names[kind], list.store,
                                  &list.position);
    if (word == nullptr) {
      list.overflow();
      break;
    }
    if (list.room(5))
      list.count = add_window_args(word, shell, w.restart, shown, x, y, -1, -1, list.args,
                                   list.count, list.store, &list.position);
  }
}

// A window row's show flag, position and size; false when the store is full.
bool write_row_window(session_writer& w, const window_row& row) {
  arg_list& list = w.list;
  const window_placement& place = *row.placement;
  int x = place.x, y = place.y;
  if (row.position != nullptr) row.position(&x, &y);
  const bool with_show = row.saving == window_saving::shown_position ||
                         row.saving == window_saving::shown_position_size;
  const bool with_size = row.saving == window_saving::shown_position_size;
  const int shown = !with_show ? 0 : row.shown != nullptr ? row.shown() : place.shown;
  Widget shell = with_show ? shell_table[row.kind] : nullptr;
  if (row.kind == window_average && average_window_ui.shell != nullptr) shell = average_window_ui.shell;
  char word[64];
  word[0] = '-';
  string_copy_n(word + 1, row.word, sizeof word - 1);
  const char* option = arg_concat(word, "", list.store, &list.position);
  if (option == nullptr) {
    list.overflow();
    return false;
  }
  // The plot gives its horizontal scroll bar rows of the height that was
  // read at start; the bar is counted back in. (The waveform's shell grows
  // by its bars instead, its plot keeps the size.)
  int height = place.height;
  if (with_size && shell != nullptr && height > 0) {
    if (row.kind == window_average) height += average_scroll_bar_height();
    if (row.kind == window_histogram) height += histogram_scroll_bar_height();
  }
  if (list.room(5))
    list.count = add_window_args(option, shell, w.restart, shown, x, y,
                                 with_size ? place.width : -1, with_size ? height : -1,
                                 list.args, list.count, list.store, &list.position);
  return true;
}

constexpr written_row play_deck_rows[] = {
    {"-playdeck.notch_50", [] { return play_effects.notch_50; }, true},
    {"-playdeck.notch_60", [] { return play_effects.notch_60; }, true},
    {"-playdeck.keep_pitch_constant", [] { return play_effects.keep_pitch_constant; }, true},
    {"-playdeck.lpf_on", [] { return play_effects.lpf_on; }, true},
    {"playdeck.lpf", [] { return play_effects.lpf; }, false},
    {"-playdeck.hpf_on", [] { return play_effects.hpf_on; }, true},
    {"playdeck.hpf", [] { return play_effects.hpf; }, false},
    {"-playdeck.mono_mix_down", [] { return play_effects.mono_mix_down; }, true},
    {"-playdeck.surround_matrix_off", [] { return play_effects.surround_matrix ? 0 : 1; }, true}};

// The settings of its own that a window row writes beside its placement.
void write_window_extras(session_writer& w, window_kind kind) {
  arg_list& list = w.list;
  const average_window_record& avg = average_window_state;
  const histogram_window_record& hist = histogram_window_state;
  switch (kind) {
    case window_average:
      write_zoom(list, "-average", avg.zoom[2], avg.zoom[3], avg.zoom[0], avg.zoom[1]);
      break;
    case window_histogram:
      write_zoom(list, "-histogram", hist.zoom[2], hist.zoom[3], hist.zoom[0], hist.zoom[1]);
      break;
    case window_waveform:
      // Only the vertical zoom is read back, where below 1 counts as 1.
      write_zoom(list, "-waveform", waveform_state.offset, 0, waveform_state.timebase,
                 waveform_state.vertical_zoom < 1 ? 1 : waveform_state.vertical_zoom);
      if (!waveform_state.windowing_overlay) list.add("-waveform.windowing_off");
      break;
    case window_output_devices:
      if (output_settings.phono_needle_on) list.add("-outputdevices.phono_needle");
      break;
    case window_play_deck:
      write_rows(w, play_deck_rows);
      if (play_effects.digital_gain != 0) list.add_int("playdeck.digital_gain", play_effects.digital_gain);
      break;
    default:
      break;
  }
}

// 20 to 29: the windows of the window table in its order, each followed by
// the settings of its own that are written beside it.
void write_windows(session_writer& w) {
  for (const window_row& row : window_rows()) {
    if (row.word == nullptr || row.saving == window_saving::none) continue;
    if (row.kind == window_main) {
      write_main_window(w);
    } else if (row.kind == window_measurement) {
      write_measurement_windows(w);
    } else {
      if (!write_row_window(w, row)) break;
      write_window_extras(w, row.kind);
    }
  }
}

// 30: peak hold is peak smoothing with a decay of 0; 33, 38, 39: colours.
void write_colors(session_writer& w) {
  arg_list& list = w.list;
  if (spectro.peak_smoothing && spectro.peak_decay == 0.0f) list.add("-peakhold");
  list.add_int("coloraperture.upper", colors.aperture_upper_db);
  list.add_int("coloraperture.lower", colors.aperture_lower_db);
  static constexpr const char* role_words[default_color_roles] = {
      "color.mono", "color.left", "color.right", "color.r", "color.g", "color.b"};
  for (int role = 0; role < default_color_roles; ++role)
    list.add_int(role_words[role], get_default_color(role));
  for (int m = 0; m < palette_map_count; ++m) {
    char word[32];
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 3; ++c) {
        cat_int3("color.", m, ".", k, ".", c, "", word);
        list.add_int(word, get_palette_slider(m, k, c));
      }
    int ops = -1, map = -1, palette = -1;
    get_palette_options(m, &ops, &map, &palette);
    const struct {
      const char* key;
      int value;
    } keys[] = {{".ops", ops}, {".map", map}, {".palette", palette}};
    for (const auto& key : keys) {
      cat_int("color.", m, key.key, word);
      list.add_int(word, key.value);
    }
  }
}

// 31: the file dialogs.
void write_file_dialogs(session_writer& w) {
  arg_list& list = w.list;
  static constexpr const char* dialog_words[file_dialog_count] = {"-file.open", "-file.save",
                                                                  "-file.average",
                                                                  "-file.equalization"};
  for (int i = 0; i < file_dialog_count; ++i) {
    if (!list.room(7)) break;
    list.count = add_file_dialog_args(dialog_words[i], file_dialogs[i], list.args, list.count,
                                      list.store, &list.position, i == file_dialog_open);
  }
}

// 32: average window settings (its two save flags for a restart only); 34,
// 35: drift integrator, equalization, histogram.
constexpr written_row analysis_rows[] = {
    {"-average.saveraw", [] { return average_window_state.save_raw; }, true, true},
    {"-average.savepsd", [] { return average_window_state.save_psd; }, true, true},
    {"-average.autoclear", [] { return average_window_state.auto_clear; }, true},
    {"-average.autosave", [] { return average_window_state.auto_save; }, true},
    {"-average.decay", [] { return average_window_state.decay; }, true},
    {"average.timer", [] { return average_window_state.timer; }, false},
    {"average.last_bank", [] { return average_window_state.last_bank; }, false},
    {"average.duration", [] { return average_window_state.duration; }, false},
    {"driftintegrator.beamslices", [] { return drift_settings.beam_width; }, false},
    {"driftintegrator.driftrate",
     [] { return static_cast<int>(std::lround(drift_settings.drift_rate * 100000.0)); }, false},
    {"driftintegrator.increment", [] { return drift_settings.increment; }, false},
    {"driftintegrator.optimumoverlap", [] { return drift_settings.optimum_overlap; }, false},
    {"driftintegrator.limiter",
     [] { return static_cast<int>(std::lround(drift_settings.limiter * 1000.0)); }, false},
    {"-driftintegrator.transformcache", [] { return transform_cache.transform_cache_on; }, true},
    {"-driftintegrator.coherent_integration", [] { return drift_settings.coherent_integration; }, true},
    {"-driftintegrator.auto_drift", [] { return drift_settings.auto_drift; }, true},
    {"driftintegrator.paste_algorithm", [] { return drift_settings.paste_algorithm; }, false},
    {"driftintegrator.auto_drift_quality", [] { return drift_settings.auto_drift_quality; }, false},
    {"-driftintegrator.autoaveragepaste", [] { return drift_settings.auto_average_paste; }, true},
    {"-driftintegrator.anti_alias", [] { return drift_settings.antialias_zoom; }, true},
    {"equalization.type", [] { return equalization_window.curve_type; }, false},
    {"equalization.alpha",
     [] { return static_cast<int>(std::lround(equalization_window.alpha * 100.0)); }, false},
    {"equalization.level", [] { return equalization_window.level; }, false},
    {"histogram.decay", [] { return histogram_window_state.histogram_decay; }, false}};

void write_analysis(session_writer& w) { write_rows(w, analysis_rows); }

// 36: measurement settings, each only when not at its default; 37: the
// settings the windows' owners keep.
void write_measurements_and_owners(session_writer& w) {
  arg_list& list = w.list;
  static constexpr const char* words[measure_option_count] = {
      "measurements.ac_coupling",   "measurements.slice_source",
      "measurements.channel_mask",  "measurements.fundamental_rule",
      "measurements.record_averaging", "measurements.precision_digits",
      "measurements.font_size",     "measurements.bin_start",
      "measurements.bin_end",       "measurements.units_psd",
      "measurements.rpm_cycle",     "measurements.rpm_cylinders"};
  measure_options values;
  measure_store_options(values);
  if (values[measure_ac_coupling] > 0) list.add("-measurements.ac_coupling");
  for (int i = measure_ac_coupling + 1; i < measure_option_count; ++i)
    if (values[i] != -1) list.add_int(words[i], values[i]);
  for (const window_setting& s : window_settings()) list.add_int(s.word, s.get());
}

// 40: the tone generator ("tone.output_card" counts for one run only).
void write_tone(session_writer& w) {
  static constexpr const char* words[tone_setting_count] = {
      "tone.f.type",        "tone.f.main_frequency",    "tone.f.lower_frequency",
      "tone.f.upper_frequency", "tone.m.type",          "tone.m.f.type",
      "tone.m.f.frequency", "tone.m.amplitude_depth",   "tone.m.pulse_duration",
      "tone.m.sweep_duration", "tone.m.positive_phase", "tone.m.up_direction",
      "tone.m.exponential_sweep", nullptr,              "tone.dual_channel_mode",
      "tone.digital_gain_dB"};
  tone_settings values;
  tone_get_settings(values);
  for (int i = 0; i < tone_setting_count; ++i)
    if (words[i] != nullptr) w.list.add_int(words[i], values[i]);
}

// Everything else from the settings record.
void write_record_settings(session_writer& w) {
  arg_list& list = w.list;
  settings_record& r = settings_resources;
  for (const setting_desc& d : setting_table()) {
    if (list.full) break;
    if (d.saving == saved_never || written_by_rows(d)) continue;
    if (d.saving == saved_restart && !w.restart) continue;
    const void* field = setting_field(r, d);
    switch (d.type) {
      case setting_type::boolean:
        if (*static_cast<const Boolean*>(field)) list.add(list.option(d.word));
        break;
      case setting_type::integer:
        if (setting_given(r, d)) list.add_int(d.word, *static_cast<const int*>(field));
        break;
      case setting_type::string: {
        const char* text = *static_cast<char* const*>(field);
        if (text != nullptr && text[0] != '\0') {
          const char* option = list.option(d.word);
          list.add(option, option ? text : nullptr);
        }
        break;
      }
      case setting_type::real:
        break;  // the two saved rates are written by write_engine
    }
  }
}

// The steps in the order their options are written.
constexpr void (*session_steps[])(session_writer&) = {
    write_session_and_mode, write_restart_modes, write_engine,   write_devices,
    write_channels_and_panels, write_windows,    write_colors,   write_file_dialogs,
    write_analysis,         write_measurements_and_owners, write_tone, write_record_settings};

}  // namespace

int build_session_args(const char** args, session_text_buffer& store, int for_session_manager) {
  return build_session_args_within(args, store, for_session_manager, session_arg_max);
}

int build_session_args_within(const char** args, session_text_buffer& store,
                              int for_session_manager, int capacity) {
  arg_list list{args, store};
  list.capacity = capacity;
  session_writer w{list, for_session_manager != 0, inputs_to_save()};
  for (const auto step : session_steps) step(w);
  return list.count;
}

int save_settings_file() {
  if (session.session_refused) {
    // The settings belong to the session that was asked for: writing them
    // over the default session's would lose those.
    std::fputs("ERROR, settings not saved: the session name given at start was refused.\n", stderr);
    return -1;
  }
  static const char* args[session_arg_max + 1];
  static session_text_buffer store;
  const int count = build_session_args(args, store, 0);
  args[count] = nullptr;

  char path[settings_path_size];
  char* end = path + sizeof path;
  // The first directory that could not be made is the cause to tell: the
  // file's own failure would only say that it is missing.
  unmade_directory unmade, not_used;
  make_directory_noting(settings_dir_path(path, end) ? path : nullptr, unmade);
  make_directory_noting(settings_sessions_path(path, end) ? path : nullptr,
                        session.session_name ? unmade : not_used);
  int result = -1;
  if (!unmade.path.empty() && settings_file_path(path, end) != nullptr)
    report_write_failure(path, unmade.why().c_str());
  else
    result = write_settings_lines(settings_file_path(path, end) ? path : nullptr, args, count);
  // The custom equalization curve goes beside the settings, named like them.
  // It is the only copy of a measured curve: written beside the old one and
  // renamed over it, and a failure told on standard error (no dialog is seen
  // at quit).
  unmade_directory curve_directory = unmade;
  const bool directory =
      make_directory_noting(settings_equalization_dir(path, end) ? path : nullptr, curve_directory);
  if (!equalization_state.custom_stale && settings_equalization_path(path, end) != nullptr) {
    std::string cause;
    if (!directory)
      cause = curve_directory.why();
    else if (save_spectrum_file_report(path, equalization_curve_bank, 1, 0) != 1)
      cause = errno == EISDIR || errno == not_regular_file_errno ? "it is not a regular file" : std::strerror(errno);
    if (!cause.empty())
      std::fprintf(stderr, "ERROR, could not write the equalization curve %s: %s\n", path, cause.c_str());
  }
  return result;
}

// ---- session manager ----------------------------------------------------------

void session_save_cb(Widget widget, XtPointer, XtPointer call_data) {
  auto* token = static_cast<XtCheckpointToken>(call_data);
  const bool debug = settings_resources.debug;
  if (debug && token != nullptr)
    std::fprintf(stderr, "session_save_cb save_type=%d interact_style=%d shutdown=%d %d %d\n",
                 token->save_type, token->interact_style, token->shutdown, token->fast,
                 token->phase);
  char directory[1024];
  if (getcwd(directory, sizeof directory) == nullptr) directory[0] = '\0';
  String program = nullptr;
  String id = nullptr;
  XtVaGetValues(widget, XtNprogramPath, &program, XtNsessionID, &id, nullptr);
  if (program == nullptr) program = const_cast<String>("kestrova");
  if (debug) {
    std::fprintf(stderr, "    program = %s\n", program);
    std::fprintf(stderr, "    id      = %s\n", id ? id : "");
    std::fprintf(stderr, "    dir     = %s\n", directory);
  }

  // program, "-xtsessionID", id, the option list, the shown file, null.
  static const char* restart[session_arg_max + 8];
  static session_text_buffer store;
  int n = 0;
  restart[n++] = program;
  if (id != nullptr) {
    restart[n++] = "-xtsessionID";
    restart[n++] = id;
  }
  const int first_setting = n;
  // Room left for the shown file and the null, so that the list never ends
  // between an option and its value.
  n += build_session_args_within(restart + n, store, 1, session_arg_max - n - 2);
  if (input_kind == input_kind_file && current_file_path[0] != '\0')
    restart[n++] = current_file_path;
  if (n + 1 >= session_arg_max) {
    std::fprintf(stderr, "ERROR, too many save session args %d >= %d\n", n + 1, session_arg_max);
    n = session_arg_max - 1;
  }
  restart[n] = nullptr;

  // The clone starts a second copy: the same, without the session identifier.
  static const char* clone[session_arg_max + 8];
  int m = 0;
  clone[m++] = program;
  for (int i = first_setting; i < n; ++i) clone[m++] = restart[i];
  clone[m] = nullptr;

  // The toolkit copies the directory and both commands.
  XtVaSetValues(widget, XtNcurrentDirectory, directory, XtNrestartCommand, restart,
                XtNcloneCommand, clone, nullptr);
  if (token != nullptr) token->save_success = True;
}

void session_other_cb(Widget, XtPointer client_data, XtPointer) {
  if (settings_resources.debug)
    std::fprintf(stderr, "session_other_cb %d\n",
                 data_int(client_data));
}

void add_session_callbacks(Widget shell) {
  if (shell == nullptr) return;
  XtAddCallback(shell, XtNsaveCallback, session_save_cb, nullptr);
  XtAddCallback(shell, XtNdieCallback, session_die_cb, nullptr);
  XtAddCallback(shell, XtNcancelCallback, session_other_cb, int_data(1));
  XtAddCallback(shell, XtNsaveCompleteCallback, session_other_cb, int_data(2));
}

void session_die_cb(Widget, XtPointer, XtPointer) {
  if (settings_resources.debug) std::fputs("session_die_cb\n", stderr);
  quit_program(0);
}
