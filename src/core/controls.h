// Motif controls made one way everywhere: labels, read-only texts, number
// fields, containers, toggles and menu entries, menus, small arrow controls,
// collapsible panels and the "OK" row.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

// ---- client data ------------------------------------------------------------
// A small integer (a mode, an index, a key) carried as a callback's client
// data, and read back in the callback.
inline XtPointer int_data(long v) { return reinterpret_cast<XtPointer>(static_cast<std::intptr_t>(v)); }
inline int data_int(XtPointer p) { return static_cast<int>(reinterpret_cast<std::intptr_t>(p)); }

// ---- labels and texts -------------------------------------------------------
Widget create_label_at(const char* name, Widget parent, int x, int y);
Widget create_label_margins(const char* name, Widget parent, int bottom, int left, int right,
                            int top);
void set_label(Widget widget, const char* text);
Widget create_readonly_text(const char* text, int columns, Widget parent);
Widget create_readonly_text_at(const char* text, int columns, Widget parent, int x, int y);
void set_text(Widget field, const char* text);
Widget create_number_field(const char* text, int columns, Widget parent, int x, int y);
void number_verify_cb(Widget w, XtPointer client, XtPointer call);
// Pure check behind number_verify_cb: may `inserted` go into a field that
// holds `current`?
bool number_insert_ok(const char* current, const char* inserted, int inserted_length);
void set_foreground_ok(Widget widget, int ok);

// ---- containers -------------------------------------------------------------
Widget create_form(const char* name, Widget parent, int width, int height);
Widget create_rowcol_at(const char* name, Widget parent, int x, int y);

// ---- toggles and menu entries -----------------------------------------------
// The kind of a toggle or menu entry. Toggles are one_of_many or n_of_many;
// menu entries any of the three. Any other kind prints a message and makes
// nothing (null).
enum class entry_kind : int { push_button = 0, one_of_many = 1, n_of_many = 2 };
Widget toggle_pb(const char* name, Widget parent, XtCallbackProc callback, XtPointer data,
                 entry_kind kind);
Widget toggle_pb_at(const char* name, Widget parent, XtCallbackProc callback, XtPointer data,
                    entry_kind kind, int x, int y);
// Sets a toggle without calling its callbacks; nothing for null.
void set_toggle(Widget toggle, bool on);
Widget menu_pb(const char* name, Widget menu, XtCallbackProc callback, XtPointer data, entry_kind kind);
Widget menu_pb_unmanaged(const char* name, Widget menu, XtCallbackProc callback, XtPointer data,
                         entry_kind kind);
Widget menu_pb_accel(const char* name, Widget menu, XtCallbackProc callback, XtPointer data,
                     entry_kind kind, const char* accelerator);
Widget menu_pb_pixmap(Pixmap pixmap, Pixmap insensitive, Widget menu, XtCallbackProc callback,
                      XtPointer data, entry_kind kind, const char* accelerator);

// The label of a duration entry (seconds mode or milliseconds mode). out
// needs 32 bytes; returns out.
char* duration_label(int value, int seconds_mode, char* out);
Widget menu_pb_duration(Widget menu, XtCallbackProc callback, int value, entry_kind kind,
                        int seconds_mode);

// ---- menus ------------------------------------------------------------------
Widget create_cascade_menu(const char* name, Widget menu, int radio);
Widget create_cascade_menu_with_button(const char* name, Widget menu, int radio,
                                       Widget* cascade_button);
Widget create_pulldown(const char* name, Widget parent);
Widget create_option_menu(Widget parent, Widget pulldown, Widget selected, const char* label,
                          int margin_width, int margin_height, int orientation, int x, int y);
Widget create_popup_menu(Widget widget);
// Runs before a popup menu is posted (the main window redraws its selection
// bands and ends its mouse modes there).
void set_popup_prepare_hook(void (*hook)());
void popup_menu_press_cb(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);
void add_separator(Widget parent);
void add_spacer(Widget parent);

// ---- small controls ---------------------------------------------------------
Widget create_center_button(Widget parent, int x, int y, XtCallbackProc callback);
inline constexpr long arrow_left_data = 42, arrow_right_data = 43;
Widget create_arrow_spinner(Widget parent, XtCallbackProc callback, const char* text,
                            Widget* left_arrow, Widget* right_arrow);

struct pop_down_panel {
  Widget parent = nullptr;
  Widget arrow = nullptr;
  Widget rowcol = nullptr;
  int state = 2;  // 1 open, 2 closed
  Dimension closed_height = 0;
  Dimension open_height = 0;
};
Widget create_pop_down_panel(pop_down_panel* panel, Widget parent, XtCallbackProc callback,
                             int separator_width, int margin);
void init_pop_down_panel(pop_down_panel* panel, Widget shell);
int toggle_pop_down_panel(pop_down_panel* panel, Widget shell);

void add_key_handler(Widget widget, XtCallbackProc close_callback);
Widget add_ok_row(Widget parent, XtCallbackProc close_callback, int margin_width);
