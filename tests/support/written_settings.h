// An expected settings list written as a table: one row per option in the
// order the program writes them, each either in the restart arguments and
// the settings file alike, or in the restart arguments only.
#pragma once

#include <span>
#include <string>

enum class written_to { restart_and_file, restart_only };
inline constexpr written_to restart_only = written_to::restart_only;

struct written_setting {
  const char* word;            // without its "-"
  const char* value = nullptr;  // null: a flag
  written_to where = written_to::restart_and_file;
};

// The arguments as build_session_args lists them, one a line: "-word", then
// its value. Without restart, the rows for the settings file only.
inline std::string as_argument_lines(std::span<const written_setting> rows, bool restart) {
  std::string text;
  for (const written_setting& r : rows) {
    if (!restart && r.where == written_to::restart_only) continue;
    text += std::string("-") + r.word + "\n";
    if (r.value != nullptr) text += std::string(r.value) + "\n";
  }
  return text;
}

// The settings file as written: "word value" or "word" a line.
inline std::string as_file_lines(std::span<const written_setting> rows) {
  std::string text;
  for (const written_setting& r : rows) {
    if (r.where == written_to::restart_only) continue;
    text += r.word;
    if (r.value != nullptr) text += std::string(" ") + r.value;
    text += "\n";
  }
  return text;
}
