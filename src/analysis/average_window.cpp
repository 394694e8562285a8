#include "analysis/average_window.h"

#include "core/settings_file.h"
#include "files/file_dialogs.h"

average_bank_look average_bank_looks[average_bank_count];
average_window_handles average_window_ui;

void open_average_window(Widget, XtPointer, XtPointer) {}
void average_draw_readout(Drawable) {}
void draw_average_icon(Drawable) {}
void draw_rpm_icon(Drawable) {}

int average_autosave_now() {
  return average_autosave_to(file_dialogs[file_dialog_average].directory, session.session_name);
}
