/*
 * The file selection dialogs for opening audio files, saving samples and opening or saving average
 * and equalization spectra. Each dialog is built once into its record in file_dialogs and reused;
 * a later show re-runs the search from the dialog's own current directory and pattern. Each OK
 * callback reads the typed path and then loads, opens the raw parameters dialog, or saves. A save
 * that would overwrite a regular file copies its arguments into `pending` and asks first, and the
 * "Replace" callback works from that copy. The open and save dialogs only come up while paused.
 */
#include "views/files/file_dialog_windows.h"

#include <Xm/FileSB.h>
#include <Xm/Frame.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "views/common/window_frame.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "views/spectrogram/transport.h"
#include "files/audio_file.h"
#include "files/raw_params.h"
#include "files/save_samples.h"
#include "analysis/spectrum_file.h"
#include "analysis/average.h"
#include "views/common/window_links.h"
#include "views/spectrogram/color_maps.h"
#include "engine/pipeline.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/current_file.h"
#include "engine/selection_slots.h"

// One record per dialog kind; widget stays null until the dialog is first shown, and
// create_file_dialog reads lines, directory and option_value from it.
file_dialog file_dialogs[file_dialog_count];

namespace {

// Room for a search mask or a chosen path; longer ones are refused.
constexpr int dialog_path_size = file_path_size;

// The index is the open dialog's option_value: 0 automatic, 1 raw, 2 GSM forced, 3 MPEG forced, as
// file_open_ok_cb decodes it.
constexpr const char* format_entries[4] = {"auto magic ", "raw", "GSM 6.10", "MPEG"};

struct dialogs_module {
  // 1 saves the selection, 0 the whole data; show_file_save_dialog sets it before each show and
  // save_ok_cb reads it at OK time.
  int save_selection = 0;  // the save dialog's current kind
};
dialogs_module dialogs;

// The text of an XmString, newly allocated (XtFree), or null.
char* string_text(XmString s) {
  // A null string gives null, so callers must test the result before strlen or XtFree.
  if (s == nullptr) return nullptr;
  return static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
}

void set_title(Widget dialog, const char* title) {
  char buffer[title_buffer_size];
  XmString s = XmStringCreateLocalized(const_cast<char*>(decorate_title(title, buffer)));
  XtVaSetValues(dialog, XmNdialogTitle, s, nullptr);
  XmStringFree(s);
}

void set_ok_label(Widget dialog, const char* label) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(label));
  XtVaSetValues(dialog, XmNokLabelString, s, nullptr);
  XmStringFree(s);
}

void popdown(Widget dialog) {
  if (dialog != nullptr) XtUnmanageChild(dialog);
}

// Registered on the dialog itself, so w is the dialog to unmanage.
void cancel_cb(Widget w, XtPointer, XtPointer) { popdown(w); }

// Registered on the dialog's shell, so the dialog comes in as client data.
void close_cb(Widget, XtPointer client, XtPointer) { popdown(static_cast<Widget>(client)); }

// Hides the filter row and Help; Apply changes directory.
void trim_file_dialog(Widget dialog) {
  // Unmanaged rather than destroyed, so any of them may still be looked up later.
  for (unsigned char child : {static_cast<unsigned char>(XmDIALOG_FILTER_LABEL),
                              static_cast<unsigned char>(XmDIALOG_FILTER_TEXT),
                              static_cast<unsigned char>(XmDIALOG_HELP_BUTTON)}) {
    Widget w = XmFileSelectionBoxGetChild(dialog, child);
    if (w != nullptr) XtUnmanageChild(w);
  }
  struct button {
    unsigned char child;
    int margin_width;
  } buttons[] = {{XmDIALOG_OK_BUTTON, 0}, {XmDIALOG_APPLY_BUTTON, 5}, {XmDIALOG_CANCEL_BUTTON, 0}};
  for (const auto& b : buttons) {
    Widget w = XmFileSelectionBoxGetChild(dialog, b.child);
    if (w == nullptr) continue;
    // No default-button emphasis on any of the three buttons; only Apply gets a horizontal margin
    // of 5.
    XtVaSetValues(w, XmNmarginHeight, 2, XmNmarginWidth, b.margin_width, XmNshowAsDefault, 0, XmNdefaultButtonShadowThickness,
                  0, XmNborderWidth, 0, XmNhighlightThickness, 4, nullptr);
  }
  Widget apply = XmFileSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
  if (apply != nullptr) {
    XmString s = XmStringCreateLocalized(const_cast<char*>("Change Directory"));
    XtVaSetValues(apply, XmNlabelString, s, nullptr);
    XmStringFree(s);
  }
  XtVaSetValues(dialog, XmNmarginWidth, 6, XmNmarginHeight, 5, XmNshadowThickness, 0, nullptr);
}

void format_cb(Widget, XtPointer client, XtPointer) {
  // Only stored here; file_open_ok_cb reads it when OK is pressed, and create_file_dialog uses it
  // to pick the entry shown at creation.
  file_dialogs[file_dialog_open].option_value = data_int(client);
}

// The chosen file: false (nothing to do) for an empty text, a name too long
// or a directory, the last two said.
bool chosen_file(XtPointer call, char (&path)[dialog_path_size]) {
  auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
  if (cbs == nullptr) return false;
  char* text = string_text(cbs->value);
  if (text == nullptr) return false;
  const size_t n = std::strlen(text);
  if (n == 0) {
    XtFree(text);
    return false;
  }
  // The copy needs n + 1 bytes, so a text exactly as long as the buffer is refused.
  if (n >= sizeof path) {
    error(std::strerror(ENAMETOOLONG), text);
    XtFree(text);
    return false;
  }
  std::memcpy(path, text, n + 1);
  XtFree(text);
  struct stat st;
  // A name that does not exist yet makes stat fail and is accepted, which lets a save dialog name
  // a new file.
  if (path[n - 1] == '/' || (::stat(path, &st) == 0 && S_ISDIR(st.st_mode))) {
    error("You need to first click on a file.", "");
    return false;
  }
  return true;
}

void file_open_ok_cb(Widget w, XtPointer, XtPointer call) {
  char path[dialog_path_size];
  if (!chosen_file(call, path)) return;
  // The path becomes the current file before the format branch, so the raw branch opens
  // current_file_path.
  set_current_file_path(path);
  const int choice = file_dialogs[file_dialog_open].option_value;
  // Raw data: the file is opened only to check it holds more than 7 bytes, then closed and the raw
  // parameters dialog takes over; on any failure the file dialog stays up.
  if (choice == 1) {
    audio_file f;
    f.path = current_file_path;
    f.open_mode = file_open_mode::open_only;
    f.report_errors = 1;
    if (open_audio_file(f) != 1) return;
    if (count_file_bytes(f) <= 7) {
      report_empty_file(current_file_path);
      return;
    }
    close_audio_file(f);
    popdown(w);
    open_raw_params_dialog();
    return;
  }
  audio_file f;
  // Any option value other than 1, 2 or 3 falls back to automatic detection.
  f.open_mode = choice == 2 ? file_open_mode::gsm_forced
                : choice == 3 ? file_open_mode::mpeg_forced
                              : file_open_mode::automatic;
  f.normalization = 0;
  // load_selected_file pops the dialog down only when preparing the load succeeds.
  load_selected_file(w, f);
}

// A save waiting for the answer to "replace?".
struct pending_save {
  Widget dialog = nullptr;
  char path[dialog_path_size] = "";
  int start = -1, end = -1;  // the sample range
  int kind = 0, bank = 0;    // a spectrum save's
};
pending_save pending;

// What a save would replace (a link counts as its target); anything else
// there is refused by the save itself.
bool is_regular_file(const char* path) {
  struct stat st;
  // stat follows a symbolic link, so a link to a regular file counts as one.
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Asks once before a save replaces the file at path; on_yes then saves.
void ask_to_replace(const char* path, question_answer_fn on_yes) {
  ask_question("The file exists already:", path, "Replace", on_yes, nullptr);
}

void save_confirmed(void*) {
  // On failure the dialog stays up so another name can be chosen.
  if (save_sample_range(pending.path, pending.start, pending.end) == 1) popdown(pending.dialog);
}

void save_ok_cb(Widget w, XtPointer, XtPointer call) {
  int start = -1, end = -1;
  int data_start, data_end;
  get_data_range(&data_start, &data_end);
  // The range is checked before the path, so an empty range closes the dialog even when the typed
  // name is unusable.
  if (dialogs.save_selection) {
    if (get_selection(&start, &end) != 1 || start == end) {
      popdown(w);
      error("ERROR, can't save.", "Nothing is selected.");
      return;
    }
    // A selection that covers all the data skips the first load_fft_size samples like a whole save
    // does: data 0..10000 with an FFT size of 1024 saves 1024..10000.
    if (start == data_start && end == data_end) start += sample_rings.load_fft_size;
  } else {
    start = data_start + sample_rings.load_fft_size;
    end = data_end;
    // An end of 0 or -1 is taken as no data loaded.
    if (end == 0 || end == -1 || end <= start) {
      error("ERROR,", "No sample data to save.");
      popdown(w);
      return;
    }
  }
  char path[dialog_path_size];
  if (!chosen_file(call, path)) return;
  pending.dialog = w;
  // Both buffers are dialog_path_size long, so the whole array is copied.
  std::memcpy(pending.path, path, sizeof path);
  pending.start = start;
  pending.end = end;
  if (is_regular_file(path))
    ask_to_replace(path, save_confirmed);
  else
    save_confirmed(nullptr);
}

// The row under a dialog's file list that holds one option menu in a frame:
// fill makes the entries in the pulldown and returns the one shown selected.
template <class Fill>
void add_option_row(Widget dialog, const char* menu_name, const char* label, Fill fill) {
  // The row stays unmanaged until its frame and menu exist, then is managed once.
  Widget row = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, dialog, XmNmarginWidth, 0, XmNmarginHeight, 3,
                                nullptr);
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, row, XmNshadowType, XmSHADOW_ETCHED_IN,
                                         XmNmarginWidth, 3, XmNmarginHeight, 3, nullptr);
  Widget pulldown = create_pulldown(menu_name, frame);
  // fill runs first to make the entries; its result is the entry the option menu shows selected.
  create_option_menu(frame, pulldown, fill(pulldown), label, 0, 0, -1, -1, -1);
  XtManageChild(row);
}

// Builds a dialog into record, using its line count (15 when not positive) and its stored
// directory as the first search.
Widget create_file_dialog(file_dialog& record, const char* name, const char* title, bool format_menu) {
  Arg args[4];
  int n = 0;
  XtSetArg(args[n], XmNlistVisibleItemCount, record.lines > 0 ? record.lines : 15); n++;
  Widget dialog = XmCreateFileSelectionDialog(app_shell, const_cast<char*>(name), args, n);
  set_title(dialog, title);
  if (format_menu) {
    add_option_row(dialog, "file_format", "File Format:    ", [&](Widget pulldown) {
      Widget selected = nullptr;
      for (int i = 0; i < 4; ++i) {
        Widget entry = menu_pb(format_entries[i], pulldown, format_cb, int_data(i), entry_kind::push_button);
        // Entry 0 is shown unless the stored option_value names another entry.
        if (i == 0 || i == record.option_value) selected = entry;
      }
      return selected;
    });
  }
  XtAddCallback(dialog, XmNcancelCallback, cancel_cb, nullptr);
  // The open dialog wears the input devices' icon, the others the output
  // devices' one.
  if (&record == &file_dialogs[file_dialog_open])
    make_window_icon(XtParent(dialog), 1, window_row_of(window_input_devices).icon);
  else
    make_window_icon(XtParent(dialog), 1, window_row_of(window_output_devices).icon);
  trim_file_dialog(dialog);
  add_file_dialog_wheel_handlers(dialog);
  set_wm_close_handler(XtParent(dialog), close_cb, dialog);
  watch_shell_destroyed(XtParent(dialog), close_cb, dialog);
  // first = 1 builds the mask from the record's directory, or "*" when it has none.
  set_file_dialog_filter(dialog, record.directory, 1);
  // Set last; callers then use record.widget rather than the returned widget.
  record.widget = dialog;
  return dialog;
}

void show_dialog(Widget dialog) {
  // Managing the dialog pops its shell up: new windows first if its own were destroyed.
  renew_gone_shell(XtParent(dialog));
  XtManageChild(dialog);
  raise_shell(XtParent(dialog));
}

struct spectrum_kind_row {
  const char* title;
  const char* ok_label;
  file_dialog_kind dialog;
};
// Indexed by the kind 1..4 that spectrum_file_action also takes; row 0 is never used since kinds
// start at 1.
constexpr spectrum_kind_row spectrum_kinds[5] = {
    {"", "", file_dialog_average},
    {"open average spectrum", "Open", file_dialog_average},
    {"save average spectrum as ...", "Save", file_dialog_average},
    {"open equalization spectrum", "Open", file_dialog_equalization},
    {"save equalization spectrum as ...", "Save", file_dialog_equalization},
};
// Set by open_spectrum_file_dialog on each show; the OK callback and spectrum_save_replaces act on
// it.
int spectrum_kind = 1;
// Changed only by picking an entry in the bank menu, so the choice carries over between shows.
int spectrum_bank = 0;  // 0..11, -1 ALL

void bank_cb(Widget, XtPointer client, XtPointer) {
  spectrum_bank = data_int(client);
}

void spectrum_confirmed(void*) {
  // On failure the dialog stays up.
  if (spectrum_file_action(pending.kind, pending.bank, pending.path) == 1) popdown(pending.dialog);
}

// The first file a spectrum save would replace: path, or for ALL the
// numbered files of the banks that hold data; null when none is there.
const char* spectrum_save_replaces(int bank, const char* path, char (&numbered)[dialog_path_size]) {
  // An equalization save writes path itself.
  if (spectrum_kind == 4) return is_regular_file(path) ? path : nullptr;
  // A single bank is only saved when it holds data, so an empty bank never triggers the question.
  if (bank >= 0) return !average_bank_empty(bank) && is_regular_file(path) ? path : nullptr;
  // ALL writes path.1 .. path.N for banks 0..N-1 that hold data; the first such file already
  // present is the one named in the question.
  for (int b = 1; b <= average_bank_count; ++b)
    if (!average_bank_empty(b - 1) && bank_file_path(numbered, sizeof numbered, path, b) != nullptr &&
        is_regular_file(numbered))
      return numbered;
  return nullptr;
}

void spectrum_ok_cb(Widget w, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmFileSelectionBoxCallbackStruct*>(call);
  // A missing text becomes "", for which spectrum_file_action does nothing and returns 0.
  char* text = cbs != nullptr ? string_text(cbs->value) : nullptr;
  const char* path = text != nullptr ? text : "";
  const bool saving = spectrum_kind == 2 || spectrum_kind == 4;
  char numbered[dialog_path_size];
  const char* replaced = nullptr;
  // A path too long for pending skips the question, and spectrum_file_action then reports it as
  // too long.
  if (saving && std::strlen(path) < sizeof pending.path) {
    // Lines still in flight may be filling the banks looked at.
    if (spectrum_kind == 2) drain_pipeline();
    replaced = spectrum_save_replaces(spectrum_bank, path, numbered);
  }
  if (replaced != nullptr) {
    pending.dialog = w;
    // The length was checked against pending.path above, so the terminator fits.
    std::memcpy(pending.path, path, std::strlen(path) + 1);
    pending.kind = spectrum_kind;
    pending.bank = spectrum_bank;
    ask_to_replace(replaced, spectrum_confirmed);
  } else if (spectrum_file_action(spectrum_kind, spectrum_bank, path) == 1) {
    popdown(w);
  }
  // Freed only after use; pending holds its own copy for the later answer.
  if (text != nullptr) XtFree(text);
}

Widget create_spectrum_dialog(file_dialog& record, bool banks) {
  // Title and OK label stay empty here; open_spectrum_file_dialog sets them on every show.
  Widget dialog = create_file_dialog(record, "file_", "", false);
  // Only the average dialog gets the bank menu; the equalization dialog always works on its fixed
  // bank.
  if (banks) {
    add_option_row(dialog, "average_spectrum", "Spectrum Memory Bank:   ", [](Widget pulldown) {
      Widget selected = nullptr;
      // Each bank shows its colour, as in the average window's menus.
      init_average_bank_colors();
      for (int b = 0; b < average_bank_count; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "F%d", b + 1);
        const XtPointer data = int_data(b);
        const Pixmap swatch = window_links.average_bank_swatch(b);
        Widget entry = swatch != 0 ? menu_pb_pixmap(swatch, 0, pulldown, bank_cb, data, entry_kind::push_button, name)
                                   : menu_pb(name, pulldown, bank_cb, data, entry_kind::push_button);
        // F1 is shown unless spectrum_bank names another bank; -1 picks ALL below.
        if (b == 0 || b == spectrum_bank) selected = entry;
      }
      add_separator(pulldown);
      Widget all = menu_pb_accel(" ALL", pulldown, bank_cb, int_data(-1), entry_kind::push_button, "F#");
      return spectrum_bank == -1 ? all : selected;
    });
  }
  XtAddCallback(dialog, XmNokCallback, spectrum_ok_cb, nullptr);
  return dialog;
}

}  // namespace

// Frees directory, so it must be null or XtMalloc'd before the first call.
void init_file_dialog_rec(file_dialog& dialog) {
  dialog.widget = nullptr;
  dialog.lines = 15;
  if (dialog.directory) XtFree(dialog.directory);
  dialog.directory = nullptr;
  dialog.option_value = 0;
}

void set_file_dialog_directory(file_dialog& dialog, const char* text) {
  if (dialog.directory) XtFree(dialog.directory);
  // Keeps its own copy; a null text clears the directory.
  dialog.directory = text ? XtNewString(text) : nullptr;
}

// The returned text belongs to the caller, who frees it with XtFree; null when there is no dialog
// or no directory.
char* file_dialog_directory(Widget dialog) {
  if (!dialog) return nullptr;
  XmString directory = nullptr;
  XtVaGetValues(dialog, XmNdirectory, &directory, nullptr);
  if (!directory) return nullptr;
  char* text = string_text(directory);
  XmStringFree(directory);
  return text;
}

int set_file_dialog_filter(Widget dialog, const char* directory, int first) {
  char mask[dialog_path_size + 2];
  if (first) {
    if (directory == nullptr) {
      std::snprintf(mask, sizeof mask, "*");
    } else {
      const size_t n = std::strlen(directory);
      // The mask needs n bytes, a slash, the star and a terminator, so n + 2 must stay below its
      // size.
      if (n + 2 >= sizeof mask) {
        error(std::strerror(ENAMETOOLONG), directory);
        return -1;
      }
      std::snprintf(mask, sizeof mask, "%s%s*", directory, n == 0 || directory[n - 1] == '/' ? "" : "/");
    }
  } else {
    XmString d = nullptr, p = nullptr;
    XtVaGetValues(dialog, XmNdirectory, &d, XmNpattern, &p, nullptr);
    char* dt = string_text(d);
    char* pt = string_text(p);
    if (d) XmStringFree(d);
    if (p) XmStringFree(p);
    const bool ok = dt != nullptr && pt != nullptr && std::strlen(dt) + std::strlen(pt) < sizeof mask;
    if (ok) {
      const size_t nd = std::strlen(dt);
      std::memcpy(mask, dt, nd);
      std::memcpy(mask + nd, pt, std::strlen(pt) + 1);
    }
    if (dt) XtFree(dt);
    if (pt) XtFree(pt);
    if (!ok) return -1;
  }
  XmString s = XmStringCreateLocalized(mask);
  XmFileSelectionDoSearch(dialog, s);
  XmStringFree(s);
  return 1;
}

int load_selected_file(Widget dialog, audio_file& f) {
  // Static, so the buffer outlives this call.
  static char command[decoder_command_size];
  set_run_mode_pause();
  // Playback is paused before preparing; on failure the dialog stays up and -1 is returned.
  if (prepare_audio_file_load(command, f) != 1) return -1;
  popdown(dialog);
  toggle_record_pause(record_switch::pause);
  // Pending events are handled before the read starts.
  process_pending_events(1);
  read_audio_samples(f);
  return 1;
}

int open_file_open_dialog() {
  // Returns 0 without showing anything unless paused and the application shell exists.
  if (!paused || app_shell == nullptr) return 0;
  file_dialog& record = file_dialogs[file_dialog_open];
  // While the raw parameters dialog is up, it is raised instead and the file dialog is not shown.
  if (record.widget != nullptr && raise_raw_params_if_shown()) return 1;
  if (record.widget == nullptr) {
    Widget dialog = create_file_dialog(record, "file_open", "open file", true);
    set_ok_label(dialog, "Open");
    XtAddCallback(dialog, XmNokCallback, file_open_ok_cb, nullptr);
  } else {
    set_file_dialog_filter(record.widget, nullptr, 0);
  }
  show_dialog(record.widget);
  return 1;
}

void show_file_save_dialog(bool selection) {
  if (!paused || app_shell == nullptr) return;
  file_dialog& record = file_dialogs[file_dialog_save];
  dialogs.save_selection = selection ? 1 : 0;
  // The title and OK label are set on every show because one dialog serves both save kinds.
  const char* title = dialogs.save_selection ? "save selection as ..." : "save file as ...";
  if (record.widget == nullptr) {
    Widget dialog = create_file_dialog(record, "file_save", title, false);
    XtAddCallback(dialog, XmNokCallback, save_ok_cb, nullptr);
  } else {
    set_title(record.widget, title);
    set_file_dialog_filter(record.widget, nullptr, 0);
  }
  set_ok_label(record.widget, "Save");
  show_dialog(record.widget);
}

void open_file_save_dialog(Widget, XtPointer which, XtPointer) {
  // A nonzero client value saves the selection.
  show_file_save_dialog(data_int(which) != 0);
}

char* bank_file_path(char* buffer, size_t size, const char* path, int n) {
  // Appends ".n" to path; a result that does not fit in size returns null.
  const int written = std::snprintf(buffer, size, "%s.%d", path, n);
  return written >= 0 && static_cast<size_t>(written) < size ? buffer : nullptr;
}

// Returns the length without a bank suffix: ".0" to ".9" or ".10" to ".12" is dropped, so
// "a.spc.11" keeps 5 characters ("a.spc") and "a.13" keeps all 4.
size_t strip_bank_suffix(const char* path) {
  size_t n = std::strlen(path);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (n >= 2 && path[n - 2] == '.' && digit(path[n - 1])) return n - 2;
  if (n >= 3 && path[n - 3] == '.' && path[n - 2] == '1' && path[n - 1] >= '0' && path[n - 1] <= '2') return n - 3;
  return n;
}

// Returns 0 for an empty path, -1 for refused input or a failed ALL, otherwise the load or save
// result.
int spectrum_file_action(int kind, int bank, const char* path) {
  const size_t n = path != nullptr ? std::strlen(path) : 0;
  if (n == 0) return 0;
  if (path[n - 1] == '/') {
    error("You need to first click on a file.", "");
    return -1;
  }
  // Leaves room for a ".NN" bank suffix and the terminator.
  if (n + 4 >= dialog_path_size) {
    error(std::strerror(ENAMETOOLONG), path);
    return -1;
  }
  char stem[dialog_path_size];
  char numbered[dialog_path_size];
  switch (kind) {
    case 1: {
      if (bank >= 0) return load_spectrum_file(path, bank, 1, 0);
      // Loading ALL starts from the stem, so picking any numbered file such as "a.3" loads "a.1",
      // "a.2" and so on.
      const size_t keep = strip_bank_suffix(path);
      std::memcpy(stem, path, keep);
      stem[keep] = '\0';
      // Missing or unreadable numbered files are skipped; ALL succeeds when at least one loads.
      int any = 0;
      for (int b = 1; b <= average_bank_count; ++b)
        if (bank_file_path(numbered, sizeof numbered, stem, b) != nullptr && load_spectrum_file(numbered, b - 1, 0, 0) == 1)
          any = 1;
      return any ? 1 : -1;
    }
    case 2: {
      // Lines still in flight may be adding to the banks tested below.
      drain_pipeline();
      if (bank >= 0) {
        if (average_bank_empty(bank)) {
          char which[32];
          std::snprintf(which, sizeof which, "average spectrum %d", bank + 1);
          error(which, "is empty");
          return -1;
        }
        return save_spectrum_file(path, bank, -1);
      }
      // Saving ALL stops at the first failure; files already written stay written.
      for (int b = 1; b <= average_bank_count; ++b) {
        if (average_bank_empty(b - 1)) continue;
        if (bank_file_path(numbered, sizeof numbered, path, b) == nullptr ||
            save_spectrum_file(numbered, b - 1, -1) != 1)
          return -1;
      }
      return 1;
    }
    case 3: return load_spectrum_file(path, equalization_curve_bank, 1, 0);
    case 4: return save_spectrum_file(path, -1, 0);
    default: return -1;
  }
}

void open_spectrum_file_dialog(Widget, XtPointer kind_data, XtPointer) {
  if (app_shell == nullptr) return;
  const int kind = data_int(kind_data);
  // Kinds outside 1..4 are ignored; unlike the open and save dialogs, these also come up while not
  // paused.
  if (kind < 1 || kind > 4) return;
  spectrum_kind = kind;
  const spectrum_kind_row& row = spectrum_kinds[kind];
  file_dialog& record = file_dialogs[row.dialog];
  // The average dialog serves both open and save kinds, so the kind decides only the title and OK
  // label set below.
  if (record.widget == nullptr)
    create_spectrum_dialog(record, row.dialog == file_dialog_average);
  else
    set_file_dialog_filter(record.widget, nullptr, 0);
  set_title(record.widget, row.title);
  set_ok_label(record.widget, row.ok_label);
  show_dialog(record.widget);
}
