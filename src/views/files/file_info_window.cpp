// The "file info" window's content: twelve rows of a label and a read-only
// text, filled from the file info record.
#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/views.h"
#include "views/common/window_frame.h"
#include "files/file_info.h"
#include "views/files/file_info_window.h"

namespace {

// Holds each row's read-only text widget. They stay null until the window is built, and
// fill_file_info checks only texts[0] for that.
struct file_info_window_state {
  Widget texts[file_info_row_count] = {};
};
file_info_window_state info_window;

// The last four rows have empty labels, so the builder creates only their text fields.
constexpr const char* row_labels[file_info_row_count] = {
    "Directory", "File Name", "File Format", "Codec", "Channels", "Sample Rate", "Duration", "Comments",
    "", "", "", ""};

// Each row is refilled from file_info_texts through one static buffer that every call reuses.
// Before the window is built nothing happens.
void fill_file_info() {
  if (info_window.texts[0] == nullptr) return;
  static char rows[file_info_row_count][file_info_text_size];
  file_info_texts(rows);
  for (int i = 0; i < file_info_row_count; ++i) set_text(info_window.texts[i], rows[i]);
}

}  // namespace

Widget build_file_info_window(Widget shell) {
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL, nullptr);
  Widget form = create_form("form", column, 410, 230);
  for (int i = 0; i < file_info_row_count; ++i) {
    // Rows are 19 pixels apart: row 0 sits at y 1 and row 11 at 1 + 19 * 11 = 210, inside the
    // form's 230 height.
    const int y = 1 + 19 * i;
    if (row_labels[i][0] != '\0') create_label_at(row_labels[i], form, 3, y);
    info_window.texts[i] = create_readonly_text_at("", 50, form, 90, y + 1);
  }
  XtManageChild(form);
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  // The view refills the rows whenever the file description state changes. The lambda ignores
  // which states changed.
  register_view({"file info", bits(view_state::file_description), [](view_states) { fill_file_info(); }});
  fill_file_info();
  return column;
}

int open_file_info_window() {
  // Returns 0 without filling when the frame gives no window.
  if (open_window(window_file_info) == nullptr) return 0;
  fill_file_info();
  return 1;
}

void draw_file_info_icon(Drawable pixmap, Drawable) {
  // Without a display or the first icon GC, nothing is drawn.
  if (!the_display || !icon_gcs[0]) return;
  draw_info_dot(pixmap, 23, 13);
  XDrawLine(the_display, pixmap, icon_gcs[0], 24, 22, 24, 39);
}
