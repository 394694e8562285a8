// The file shown: its path and base name. The engine sets it when a
// page of a file is shown, so it sits with the engine.
#pragma once

inline constexpr int file_path_size = 1024;
extern char current_file_path[file_path_size];
extern const char* current_file_name;  // base name inside current_file_path

// Copies at most 1023 characters of path (null or empty empties it) and
// points current_file_name after the last "/".
void set_current_file_path(const char* path);
