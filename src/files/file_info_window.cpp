// The "file info" window's content: twelve rows of a label and a read-only
// text, filled from the file info record.
#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include "core/controls.h"
#include "app/window_table.h"
#include "files/file_comments.h"
#include "files/file_info.h"
#include "files/file_info_window.h"

namespace {

// One text widget per row. A null first entry means the content is not built yet, and
// fill_file_info then does nothing.
struct file_info_window_state {
  Widget texts[file_info_row_count] = {};
};
file_info_window_state info_window;

constexpr const char* row_labels[file_info_row_count] = {
    "Directory", "File Name", "File Format", "Codec", "Channels", "Sample Rate", "Duration", "Comments",
    "", "", "", ""};

void fill_file_info() {
  if (info_window.texts[0] == nullptr) return;
  // Static: the twelve 1100-byte rows (13200 bytes) stay off the stack, and each fill rewrites all
  // of them.
  static char rows[file_info_row_count][file_info_text_size];
  file_info_texts(rows);
  for (int i = 0; i < file_info_row_count; ++i) set_text(info_window.texts[i], rows[i]);
}

}  // namespace

Widget build_file_info_window(Widget shell) {
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL, nullptr);
  Widget form = create_form("form", column, 410, 230);
  for (int i = 0; i < file_info_row_count; ++i) {
    // Rows are 19 units apart, so row 0 sits at 1 and row 11 at 210, inside the 230-high form.
    // Each text sits one unit below its label.
    const int y = 1 + 19 * i;
    // The last four comment rows have empty labels, so "Comments" heads all five lines.
    if (row_labels[i][0] != '\0') create_label_at(row_labels[i], form, 3, y);
    info_window.texts[i] = create_readonly_text_at("", 50, form, 90, y + 1);
  }
  XtManageChild(form);
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  fill_file_info();
  return column;
}

// Stores the loader's fields and refills the texts at once. snprintf truncates the strings to the
// record's buffers.
int set_file_info(const audio_file_fields& f) {
  std::snprintf(file_info.format, sizeof file_info.format, "%s", f.container_text);
  std::snprintf(file_info.codec, sizeof file_info.codec, "%s", f.encoding_text);
  file_info.channels = f.channels;
  file_info.frames = f.frames;
  file_info.rate = f.rate;
  file_info.blank = 0;
  fill_file_info();
  return 0;
}

// When the record is already blank, there is nothing to redraw.
void clear_file_info() {
  if (file_info.blank) return;
  file_info.blank = 1;
  fill_file_info();
}

// Returns 0 when the window table gives no window. Otherwise the rows are refilled, so a reopened
// window shows the current record.
int open_file_info_window() {
  if (open_window(window_file_info) == nullptr) return 0;
  fill_file_info();
  return 1;
}
