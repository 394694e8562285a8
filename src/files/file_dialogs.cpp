/*
 * Keeps one record per file dialog and reads a Motif file selection box's directory as C text.
 * Each record owns its directory copy, which is Xt-allocated.
 */
#include "files/file_dialogs.h"

#include <Xm/Xm.h>

#include <cstring>

file_dialog file_dialogs[file_dialog_count];

// The old directory is freed first, so a record already in use can be reset without leaking; its
// directory must be null or an Xt allocation.
void init_file_dialog_rec(file_dialog& dialog) {
  dialog.widget = nullptr;
  dialog.lines = 15;
  if (dialog.directory) XtFree(dialog.directory);
  dialog.directory = nullptr;
  dialog.option_value = 0;
}

void set_file_dialog_directory(file_dialog& dialog, const char* text) {
  if (dialog.directory) XtFree(dialog.directory);
  dialog.directory = text ? XtNewString(text) : nullptr;
}

// The caller owns the returned text. The fetched XmString is freed here once it has been unparsed.
char* file_dialog_directory(Widget dialog) {
  if (!dialog) return nullptr;
  XmString directory = nullptr;
  XtVaGetValues(dialog, XmNdirectory, &directory, nullptr);
  if (!directory) return nullptr;
  char* text = static_cast<char*>(
      XmStringUnparse(directory, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  XmStringFree(directory);
  return text;
}

int open_file_open_dialog() { return 0; }

void open_file_save_dialog(Widget, XtPointer, XtPointer) {}
