/*
 * Holds the loaded file's description and turns it into the twelve row texts of the file info
 * window: seven facts, then the five comment lines. set_file_info and clear_file_info change the
 * record and mark the file description changed, so views read the rows again through
 * file_info_texts. Clearing a record that is already blank marks nothing.
 */
#include "files/file_info.h"

#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/format.h"
#include "core/views.h"
#include "engine/current_file.h"
#include "files/file_comments.h"

file_info_record file_info;

void file_info_texts(char (&rows)[file_info_row_count][file_info_text_size]) {
  // Every row starts empty, so a fact the header lacks shows as a blank row.
  for (auto& r : rows) r[0] = '\0';
  if (file_info.blank) {
    std::snprintf(rows[1], file_info_text_size, "no file is currently loaded");
    return;
  }
  // The directory is the path before the base name.
  const char* name = current_file_name != nullptr ? current_file_name : current_file_path;
  // This relies on current_file_name pointing into current_file_path. For example, "/a/b.wav" with
  // the name at "b.wav" gives 3 ("/a/"). A null name makes the whole path the name and leaves the
  // directory row empty. A directory too long for the row is left out rather than cut.
  const long long directory_length = name - current_file_path;
  if (directory_length > 0 && directory_length < file_info_text_size)
    std::snprintf(rows[0], file_info_text_size, "%.*s", static_cast<int>(directory_length), current_file_path);
  std::snprintf(rows[1], file_info_text_size, "%s", name);
  std::snprintf(rows[2], file_info_text_size, "%s", file_info.format);
  std::snprintf(rows[3], file_info_text_size, "%s", file_info.codec);
  if (file_info.channels >= 1) std::snprintf(rows[4], file_info_text_size, "%d", file_info.channels);
  if (file_info.rate >= 0) {
    char text[64];
    double_to_str(file_info.rate, 4, text);
    trim_trailing_zeros(text, text + std::strlen(text), 1, 1);
    std::snprintf(rows[5], file_info_text_size, "%s", text);
  }
  // A rate of 0 gives no duration rather than an infinite one.
  if (file_info.frames >= 0 && file_info.rate > 0) {
    char text[64];
    format_duration(static_cast<double>(file_info.frames), text, 0);
    // A leading "00:" is dropped from the duration text, which shortens durations whose first
    // field is zero.
    const char* shown = std::strncmp(text, "00:", 3) == 0 ? text + 3 : text;
    std::snprintf(rows[6], file_info_text_size, "%s   (%lld samples)", shown, file_info.frames);
  }
  // Rows 7 to 11 copy the comment lines as they stand.
  for (int i = 0; i < file_comment_line_count; ++i)
    std::snprintf(rows[7 + i], file_info_text_size, "%s", file_comment_lines[i]);
}

int set_file_info(const audio_file_fields& f) {
  std::snprintf(file_info.format, sizeof file_info.format, "%s", f.container_text);
  std::snprintf(file_info.codec, sizeof file_info.codec, "%s", f.encoding_text);
  file_info.channels = f.channels;
  file_info.frames = f.frames;
  file_info.rate = f.rate;
  file_info.blank = 0;
  mark_changed(view_state::file_description);
  return 0;
}

void clear_file_info() {
  if (file_info.blank) return;
  file_info.blank = 1;
  mark_changed(view_state::file_description);
}
