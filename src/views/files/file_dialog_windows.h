// The four file selection dialogs (open, save, average spectrum,
// equalization spectrum): their settings records and their entry points.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>

struct audio_file;

enum file_dialog_kind : int {
  file_dialog_open = 0,
  file_dialog_save,
  file_dialog_average,
  file_dialog_equalization,
  file_dialog_count
};

struct file_dialog {
  Widget widget = nullptr;    // null until first use
  int lines = 15;             // visible list lines (".lines")
  char* directory = nullptr;  // toolkit-allocated (XtMalloc) or null (".directory")
  int option_value = 0;       // open dialog only ("-file.open.option_value")
};

// In the order of file_dialog_kind.
extern file_dialog file_dialogs[file_dialog_count];

// No widget, 15 lines, no directory (a held one is freed), option value 0.
void init_file_dialog_rec(file_dialog& dialog);
// Replaces the directory with a toolkit-allocated copy of text (null clears).
void set_file_dialog_directory(file_dialog& dialog, const char* text);

// The dialog's current "directory" as a newly allocated (XtMalloc) plain
// text the caller owns; null when the widget has none.
char* file_dialog_directory(Widget dialog);

// Shortcut accelerator+o: pops up the open dialog (paused only). 1 when
// something was shown, 0 otherwise.
int open_file_open_dialog();
// Pops up "save selection as ..." (selection) or "save file as ..." (paused only).
void show_file_save_dialog(bool selection);
// Popup callback: which 1 "save selection as ...", 0 "save file as ...".
void open_file_save_dialog(Widget widget, XtPointer which, XtPointer call);

// Searches the dialog's list: with first, in directory (all files; null:
// the current directory); else again with its current directory and
// pattern. 1, or -1 when the mask would not fit (shown).
int set_file_dialog_filter(Widget dialog, const char* directory, int first);
// The common load of a chosen file: pause, open (the dialog stays up when
// that fails), pop the dialog down, decode. 1 when the file was opened.
int load_selected_file(Widget dialog, audio_file& file);

// Spectrum dialogs: kind 1 open / 2 save average spectra (one bank or ALL),
// 3 open / 4 save the equalization curve. Any transport state.
void open_spectrum_file_dialog(Widget widget, XtPointer kind, XtPointer call);
// What OK of a spectrum dialog does with a path: bank 0..11, or -1 for ALL
// (path.1 .. path.12; a loaded path's bank suffix is cut first). 1 done,
// 0 nothing to do, -1 failed (reported).
int spectrum_file_action(int kind, int bank, const char* path);
// path + "." + n into buffer; null when it does not fit.
char* bank_file_path(char* buffer, size_t size, const char* path, int n);
// The length of path without a bank suffix (".0" to ".9", ".10" to ".12").
size_t strip_bank_suffix(const char* path);
