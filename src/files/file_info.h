// The "file info" window: the description of the loaded file (directory,
// name, container, codec, channels, rate, duration and the comment lines
// its header gave). The record and the row texts are X-free; the window
// (file_info_window.cpp) follows the record as a view. Main thread only.
#pragma once

#include "files/audio_file.h"

// What the loader handed over for the loaded file.
struct file_info_record {
  int blank = 1;  // no file is described
  char format[audio_file_text_size] = {};
  char codec[audio_file_text_size] = {};
  int channels = 0;       // in the file, before any clamping
  long long frames = -1;  // negative: the header gives none
  double rate = -1.0;     // negative: the header gives none
};
extern file_info_record file_info;

inline constexpr int file_info_row_count = 12;  // 7 facts, 5 comment lines
inline constexpr int file_info_text_size = 1100;
// The texts of the twelve rows for the current record (the blank form when
// no file is described).
void file_info_texts(char (&rows)[file_info_row_count][file_info_text_size]);

// The loader's hand-over after a file was opened (the window follows).
int set_file_info(const audio_file_fields& file);
// Empties the record to "no file is currently loaded" (input kind change).
void clear_file_info();
