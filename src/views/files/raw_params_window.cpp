// The "raw parameters" dialog: four rows describing the current file, the
// option menus of its raw description, the custom-rate field, the
// quadrature toggles and the Open / Apply / Bit View / Cancel row.
#include <Xm/MwmUtil.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "views/common/window_frame.h"
#include "core/applied_options.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/spawn.h"
#include "files/audio_file.h"
#include "views/files/bit_view_window.h"
#include "views/files/file_dialog_windows.h"
#include "files/raw_params.h"
#include "views/files/raw_params_window.h"
#include "engine/current_file.h"
#include "engine/stream_settings.h"
#include "core/debug.h"

namespace {

// Every widget stays null until build_raw_params_window runs. update_sensitivity tests each one,
// so it is harmless before the build.
struct raw_params_widgets {
  Widget shell = nullptr;
  Widget rows[4] = {};  // Directory, File Name, File Size, Magic Hints
  Widget offset_menu = nullptr, custom_rate = nullptr, channels_menu = nullptr;
  Widget quadrature = nullptr, flip_complex = nullptr, endian_menu = nullptr, normalization_menu = nullptr;
};
raw_params_widgets dialog;

// Sizes the buffer for the first line of the "file" probe's output; the timeout is in
// milliseconds.
constexpr int probe_line_size = 1064;
constexpr int probe_timeout_ms = 5000;

// With "-debug" the controls' sensitivity is traced, so a run can be followed.
void update_sensitivity() {
  // raw_params_sensitive decides which controls apply to the current choices. The flip complex
  // toggle follows the same flag as quadrature.
  const raw_params_sensitivity s = raw_params_sensitive();
  if (dialog.custom_rate) XtSetSensitive(dialog.custom_rate, s.custom_rate);
  if (dialog.quadrature) XtSetSensitive(dialog.quadrature, s.quadrature);
  if (dialog.flip_complex) XtSetSensitive(dialog.flip_complex, s.quadrature);
  if (dialog.endian_menu) XtSetSensitive(dialog.endian_menu, s.endian);
  if (dialog.normalization_menu) XtSetSensitive(dialog.normalization_menu, s.normalization);
  if (dialog.channels_menu) XtSetSensitive(dialog.channels_menu, s.channels);
  if (spectro_debug())
    std::fprintf(stderr, "raw_params sensitive custom=%d quadrature=%d endian=%d normalization=%d channels=%d\n",
                 s.custom_rate, s.quadrature, s.endian, s.normalization, s.channels);
}

void fill_file_rows() {
  set_current_file_path(current_file_path);
  const char* name = current_file_name != nullptr ? current_file_name : current_file_path;
  char directory[file_path_size];
  // The directory is the prefix of the path before the name. For "/a/b.raw" with the name at
  // "b.raw", n is 3 and the row shows "/a/". With no name pointer, name is the path itself, so n
  // is 0 and the row is empty.
  const size_t n = static_cast<size_t>(name - current_file_path);
  std::memcpy(directory, current_file_path, n);
  directory[n] = '\0';
  set_text(dialog.rows[0], directory);
  set_text(dialog.rows[1], name);

  char size_text[64] = "";
  audio_file f;
  f.path = current_file_path;
  f.open_mode = file_open_mode::open_only;
  f.report_errors = 1;
  // O_NONBLOCK keeps a FIFO or device from blocking the open. The size row is filled only for a
  // regular file and stays empty otherwise. A failed open is reported with the system's error
  // text.
  const int fd = ::open(current_file_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error(std::strerror(errno), current_file_path);
  } else {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      std::snprintf(size_text, sizeof size_text, "%lld bytes", static_cast<long long>(st.st_size));
    ::close(fd);
  }
  set_text(dialog.rows[2], size_text);

  // The probe reads the path as one argument: nothing in it is interpreted.
  const char* argv[] = {"file", "-zbL", "--", current_file_path, nullptr};
  char line[probe_line_size] = "";
  // The probe runs only when the open succeeded. A trailing newline is dropped, and a failed run
  // or empty output leaves the row empty.
  if (fd >= 0 && run_command_first_line(argv, line, sizeof line, probe_timeout_ms) > 0) {
    const size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
  } else {
    line[0] = '\0';
  }
  if (spectro_debug()) {
    char shown[file_path_size + 64];
    // The command is formatted only for the debug trace.
    format_command_text(argv, shown, shown + sizeof shown);
    std::fprintf(stderr, "raw_params probe %s: %s\n", shown, line);
  }
  set_text(dialog.rows[3], line);
}

// ---- control callbacks ----

void decompression_cb(Widget, XtPointer client, XtPointer) {
  const int v = data_int(client);
  const bool changed = v != raw_settings.decompression;
  raw_settings.decompression = v;
  // The bit view is redone only when the value really changed and the view is up.
  if (changed && bit_view_shown()) raw_params_bit_view();
}
void offset_cb(Widget, XtPointer client, XtPointer) { raw_settings.offset = data_int(client); }
void rate_cb(Widget, XtPointer client, XtPointer) {
  const int v = data_int(client);
  // Client data -2 is the input's own custom-rate entry, and -1 is the "custom" entry, which
  // leaves raw_settings.rate at -1 so that the text field applies. Any other value is the rate
  // itself.
  raw_settings.rate = v == -2 ? input_config.custom_sample_rate : static_cast<float>(v);
  update_sensitivity();
}
void channels_cb(Widget, XtPointer client, XtPointer) {
  raw_settings.channels = data_int(client);
  update_sensitivity();
}
void quadrature_cb(Widget w, XtPointer, XtPointer) {
  // The toggles write straight into options_applied, which raw_params_apply reads through the
  // filled record.
  options_applied.quadrature_on = XmToggleButtonGetState(w) ? 1 : 0;
}
void flip_complex_cb(Widget w, XtPointer, XtPointer) {
  options_applied.flip_complex_on = XmToggleButtonGetState(w) ? 1 : 0;
}
void format_cb(Widget, XtPointer client, XtPointer) {
  raw_settings.format = data_int(client);
  update_sensitivity();
}
void endian_cb(Widget, XtPointer client, XtPointer) { raw_settings.endian = data_int(client); }
void normalization_cb(Widget, XtPointer client, XtPointer) { raw_settings.normalization = data_int(client); }

// The custom field's value checked; 1 valid.
int check_custom_field() {
  // XmTextFieldGetString returns an allocated copy, hence the XtFree.
  char* text = XmTextFieldGetString(dialog.custom_rate);
  const int rc = raw_params_check_custom_rate(text);
  XtFree(text);
  return rc;
}

void open_cb(Widget, XtPointer, XtPointer) {
  // With the custom entry chosen, an invalid field keeps the dialog up. Otherwise the dialog
  // closes and the apply skips a second check.
  if (raw_settings.rate == -1.0f && check_custom_field() != 1) return;
  raw_params_close();
  raw_params_apply(0);
}
// Apply validates the field and leaves the dialog up.
void apply_cb(Widget, XtPointer, XtPointer) { raw_params_apply(1); }
void bit_view_cb(Widget, XtPointer, XtPointer) { raw_params_bit_view(); }
void cancel_cb(Widget, XtPointer, XtPointer) { raw_params_close(); }

// ---- building ----

Widget option_row(Widget form, const char* label, int y, Widget pulldown, Widget selected, int x = 92) {
  // The label is drawn 5 pixels below the menu to line up with its text. The option menu's own
  // label gadget is unmanaged, so only the menu button shows.
  if (label != nullptr) create_label_at(label, form, 3, y + 5);
  Widget menu = create_option_menu(form, pulldown, selected, nullptr, 0, 0, -1, x, y);
  Widget gadget = XmOptionLabelGadget(menu);
  if (gadget != nullptr) XtUnmanageChild(gadget);
  return menu;
}

Widget entry(Widget pulldown, const char* text, XtCallbackProc cb, long value, Widget* selected, bool is_selected) {
  // *selected is written only on a match. The last matching entry wins, and null afterwards means
  // that no entry matched.
  Widget w = menu_pb(text, pulldown, cb, int_data(value), entry_kind::push_button);
  if (is_selected) *selected = w;
  return w;
}

}  // namespace

// Two columns of thick bars.
void draw_raw_params_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr || icon_gcs[2] == nullptr) return;
  // Five rows 7 pixels apart: a short bar from x 9 to 17 in the third GC, then a longer one from
  // 21 to each right end in the first. The widths are set back to 5 afterwards.
  static constexpr int heights[5] = {10, 17, 24, 31, 38};
  static constexpr int right_ends[5] = {31, 38, 32, 40, 33};
  set_gc_line_width(icon_gcs[2], 3);
  set_gc_line_width(icon_gcs[0], 3);
  for (int i = 0; i < 5; ++i) {
    XDrawLine(the_display, pixmap, icon_gcs[2], 9, heights[i], 17, heights[i]);
    XDrawLine(the_display, pixmap, icon_gcs[0], 21, heights[i], right_ends[i], heights[i]);
  }
  set_gc_line_width(icon_gcs[2], 5);
  set_gc_line_width(icon_gcs[0], 5);
}

namespace {

// The sample rate row at height y, with the input's custom rate when it has
// one and the field for a rate of the user's own.
void build_rate_row(Widget form, int y, raw_params_settings& s) {
  Widget selected = nullptr;
  Widget pd = create_pulldown("sample_rate", form);
  // The "custom" entry carries -1 and is chosen when the rate is -1.
  Widget custom = entry(pd, "custom", rate_cb, -1, &selected, s.rate == -1.0f);
  add_separator(pd);
  for (int r : raw_rates) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", r);
    entry(pd, text, rate_cb, r, &selected, s.rate == static_cast<float>(r));
  }
  // The input counts as custom only when it has no standard rate index and a positive custom rate.
  // Its entry, carrying -2, is then the chosen one whatever s.rate was, and s.rate takes that
  // rate.
  const bool input_custom = input_config.rate_index < 0 && input_config.custom_sample_rate > 0.0f;
  char custom_text[32] = "";
  if (input_custom) {
    add_separator(pd);
    raw_rate_text(input_config.custom_sample_rate, custom_text);
    // The input's own rate is the one chosen at build.
    selected = menu_pb(custom_text, pd, rate_cb, int_data(-2), entry_kind::push_button);
    s.rate = input_config.custom_sample_rate;
  }
  // When no entry matched, the menu falls back to "custom" and s.rate is set to -1 to agree with
  // it.
  if (selected == nullptr) {
    selected = custom;
    s.rate = -1.0f;
  }
  option_row(form, "Sample Rate", y, pd, selected);
  // The field moves 7 pixels right for each character of the custom entry beyond 6, then 3 left
  // when it has a dot. For "44100.5" (7 characters) that gives 190 + 7 - 3 = 194.
  int field_x = 190;
  if (input_custom) {
    const int extra = static_cast<int>(std::strlen(custom_text)) - 6;
    if (extra > 0) field_x += 7 * extra;
    if (std::strchr(custom_text, '.') != nullptr) field_x -= 3;
  }
  char rate_text[32] = "";
  // The field is prefilled only when a positive custom rate is stored.
  if (s.custom_rate > 0.0f) raw_rate_text(s.custom_rate, rate_text);
  dialog.custom_rate = create_number_field(rate_text, 12, form, field_x, y + 2);
  XtVaSetValues(dialog.custom_rate, XmNtraversalOn, True, nullptr);
}

// The normalization row at height y: measured, the loaded scale, or a power of 2.
void build_normalization_row(Widget form, int y, raw_params_settings& s) {
  Widget selected = nullptr;
  Widget pd = create_pulldown("normalization", form);
  XtVaSetValues(pd, XmNmarginHeight, 0, nullptr);
  // -1 measures the maximum. -2, the loaded scale, is offered only when it is the current setting.
  // Values 0 to 31 name a maximum of 2 to that power, labelled from "1." to "2G".
  entry(pd, "auto measure", normalization_cb, -1, &selected, s.normalization == -1);
  char scale_text[32] = "";
  if (s.normalization == -2) {
    raw_scale_text(scale_factor.factor, scale_text);
    entry(pd, scale_text, normalization_cb, -2, &selected, true);
  }
  static constexpr const char* maxima[32] = {"1.",   "2.",   "4.",   "8.",   "16.",  "32.",  "64.",  "128.",
                                             "256.", "512.", "1K",   "2K",   "4K",   "8K",   "16K",  "32K",
                                             "64K",  "128K", "256K", "512K", "1M",   "2M",   "4M",   "8M",
                                             "16M",  "32M",  "64M",  "128M", "256M", "512M", "1G",   "2G"};
  for (int k = 0; k < 32; ++k) {
    // Separators start the groups of units, of K, of M and of G.
    if (k == 0 || k == 10 || k == 20 || k == 30) add_separator(pd);
    entry(pd, maxima[k], normalization_cb, k, &selected, s.normalization == k);
  }
  dialog.normalization_menu = option_row(form, "Normalization", y, pd, selected);
  // The label moves 7 pixels right for each character of the scale entry beyond 11, then 2 left. A
  // 13-character scale gives 219 + 14 - 2 = 231.
  int label_x = 219;
  if (scale_text[0] != '\0') {
    const int extra = static_cast<int>(std::strlen(scale_text)) - 11;
    if (extra > 0) label_x += 7 * extra;
    label_x -= 2;
  }
  create_label_at("maximum sample value", form, label_x, y + 5);
}

}  // namespace

Widget build_raw_params_window(Widget shell) {
  // Defaults come from the device rate and the stdin encoding, and only when no settings were made
  // before.
  if (!raw_settings.made) raw_params_defaults(input_config.device_sample_rate, stdin_stream.encoding);
  raw_params_settings& s = raw_settings;
  dialog.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL, nullptr);
  Widget form = create_form("form", column, 420, 276);

  static constexpr const char* row_labels[4] = {"Directory", "File Name", "File Size", "Magic Hints"};
  for (int i = 0; i < 4; ++i) {
    create_label_at(row_labels[i], form, 3, 1 + 19 * i);
    dialog.rows[i] = create_readonly_text_at("", 45, form, 102, 2 + 19 * i);
  }
  // The control rows start at y 80 and sit 33 pixels apart, from 80 to 245, inside the form's 276
  // height.
  const int top = 80;

  // Decompression.
  Widget selected = nullptr;
  Widget pd = create_pulldown("decompression", form);
  entry(pd, "auto magic", decompression_cb, 1, &selected, s.decompression == 1);
  entry(pd, "OFF", decompression_cb, 0, &selected, s.decompression == 0);
  option_row(form, "Decompression", top, pd, selected);

  // Initial byte offset.
  selected = nullptr;
  pd = create_pulldown("intial_byte_offset", form);
  // Offsets 0 to 7 bytes; each label carries a trailing space.
  for (int i = 0; i < 8; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%d ", i);
    entry(pd, text, offset_cb, i, &selected, s.offset == i);
  }
  dialog.offset_menu = option_row(form, "Intial byte offset", top + 33, pd, selected);

  build_rate_row(form, top + 66, s);

  // Channels and the quadrature toggles.
  selected = nullptr;
  pd = create_pulldown("file_channels", form);
  for (int c = 1; c <= 9; ++c) {
    char text[8];
    std::snprintf(text, sizeof text, "%d ", c);
    entry(pd, text, channels_cb, c, &selected, s.channels == c);
  }
  dialog.channels_menu = option_row(form, "Channels", top + 99, pd, selected);
  dialog.quadrature = toggle_pb_at("quadrature", form, quadrature_cb, nullptr, entry_kind::n_of_many, 170, top + 99 + 2);
  dialog.flip_complex =
      toggle_pb_at("flip complex", form, flip_complex_cb, nullptr, entry_kind::n_of_many, 268, top + 99 + 2);
  // The toggles show options_applied without running their callbacks, since notify is False.
  XmToggleButtonSetState(dialog.quadrature, options_applied.quadrature_on ? True : False, False);
  XmToggleButtonSetState(dialog.flip_complex, options_applied.flip_complex_on ? True : False, False);

  // Decode format and byte order.
  selected = nullptr;
  pd = create_pulldown("decode_format", form);
  Widget first_format = nullptr;
  // Codes 1 to 14 take their labels from set_sample_encoding on a scratch record. When the stored
  // format matches none, code 1 is shown and stored.
  for (int code = 1; code <= 14; ++code) {
    if (code == 4 || code == 6 || code == 8 || code == 10 || code == 13) add_separator(pd);
    audio_file probe;
    set_sample_encoding(probe, code, 0);
    Widget w = entry(pd, probe.encoding_text, format_cb, code, &selected, s.format == code);
    if (code == 1) first_format = w;
  }
  if (selected == nullptr) {
    selected = first_format;
    s.format = 1;
  }
  option_row(form, "Decode Format", top + 132, pd, selected);
  selected = nullptr;
  pd = create_pulldown("endian", form);
  entry(pd, "little endian", endian_cb, 0, &selected, s.endian == 0);
  entry(pd, "big endian", endian_cb, 1, &selected, s.endian == 1);
  // The byte order menu shares the decode format row at x 259, without a label.
  dialog.endian_menu = option_row(form, nullptr, top + 132, pd, selected, 259);

  build_normalization_row(form, top + 165, s);
  XtManageChild(form);

  Widget buttons = XtVaCreateWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                    XmNspacing, 73, XmNmarginWidth, 6, XmNmarginHeight, 2, nullptr);
  struct button_row {
    const char* label;
    int margin_width;
    XtCallbackProc cb;
  };
  static constexpr button_row button_rows[4] = {
      {"Open", 8, open_cb}, {"Apply", 8, apply_cb}, {"Bit View", 7, bit_view_cb}, {"Cancel", 7, cancel_cb}};
  for (const button_row& b : button_rows) {
    Widget w = XtVaCreateManagedWidget(b.label, xmPushButtonWidgetClass, buttons, XmNmarginWidth, b.margin_width,
                                       XmNmarginHeight, 4, XmNborderWidth, 0, XmNhighlightThickness, 0, nullptr);
    XtAddCallback(w, XmNactivateCallback, b.cb, nullptr);
  }
  XtManageChild(buttons);
  XtManageChild(column);
  return nullptr;
}

// Sensitivity is set only once the window is realized, and again after each rate, channel or
// format choice.
void raw_params_realized(Widget) { update_sensitivity(); }

void raw_params_opened(window_opening) {
  // The window is marked shown before its rows are filled from the current file.
  set_raw_params_shown(1);
  fill_file_rows();
}

void open_raw_params_dialog() { open_window(window_raw_parameters); }

int raise_raw_params_if_shown() {
  // Returns 0 when the window was never built or is not shown; only then is nothing raised.
  if (dialog.shell == nullptr || !raw_params_shown()) return 0;
  raise_shell(dialog.shell);
  return 1;
}

// Closing also closes the bit view, so the view never outlives the dialog.
void raw_params_close() {
  set_raw_params_shown(0);
  if (dialog.shell != nullptr) XtPopdown(dialog.shell);
  close_bit_view();
}

void raw_params_close_if_shown() {
  if (raw_params_shown()) raw_params_close();
}

int raw_params_apply(int validate) {
  // With the custom entry chosen (rate -1), the stored custom rate is used. With validate set and
  // the field built, an invalid field returns 0 before any load.
  double rate = raw_settings.rate;
  if (raw_settings.rate == -1.0f) {
    if (validate && dialog.custom_rate != nullptr && check_custom_field() != 1) return 0;
    rate = raw_settings.custom_rate;
  }
  audio_file f;
  raw_params_fill_record(f, rate);
  if (spectro_debug())
    std::fprintf(stderr, "raw_params_apply encoding=%d channels=%d rate=%f skip=%lld normalization=%d scale=%.9g\n",
                 f.encoding, f.channels, f.rate, f.skip_bytes, f.normalization, f.scale);
  // Loads with no dialog to pop down. Returns 1 only when the file was opened.
  return load_selected_file(nullptr, f) == 1 ? 1 : 0;
}

void raw_params_bit_view() {
  audio_file f;
  f.path = current_file_path;
  f.open_mode = file_open_mode::open_only;
  f.decompress = raw_settings.decompression;
  f.report_errors = 1;
  // The decoder command buffer is static and cleared on each call before the open fills it.
  static char command[decoder_command_size];
  command[0] = '\0';
  f.command = command;
  // Only the decompression setting shapes this open. When it fails, the open reports the error and
  // no view appears.
  if (open_audio_file(f) != 1) return;
  open_bit_view(f);
}
