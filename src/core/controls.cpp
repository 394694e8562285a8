/*
 * Builds the Motif controls the windows share: labels, read-only and numeric text fields, toggles,
 * menu entries, cascades, option and popup menus, arrow spinners, a panel that folds extra rows of
 * a shell in and out, and an OK row. Colours are read from the main window on first use and cached
 * in the module state. That state also holds the hook run before a popup menu opens. Toggles and
 * menu entries all go through make_entry, which picks the gadget class and the callback reason
 * from the entry kind. Menu panes get the application's visual, colormap and depth.
 */
#include "core/controls.h"

#include <Xm/ArrowB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/display_handles.h"
#include "core/format.h"
#include "core/screen.h"
#include "core/shortcut_events.h"

namespace {

// field is the lightened background used for entry fields and off toggle indicators. red marks
// values that are not accepted.
struct control_colors {
  bool known = false;
  Pixel background = 0;
  Pixel foreground = 0;
  Pixel field = 0;
  Pixel red = 0;
};
// Module state: the colour cache and the single popup hook.
struct controls_module {
  control_colors colors;
  void (*popup_prepare)() = nullptr;
};
controls_module controls;

// When the colormap cannot give the colour, the fallback pixel is used instead.
Pixel alloc_rgb(unsigned short r, unsigned short g, unsigned short b, Pixel fallback) {
  XColor c{};
  c.red = r;
  c.green = g;
  c.blue = b;
  c.flags = DoRed | DoGreen | DoBlue;
  return XAllocColor(the_display, app_colormap, &c) ? c.pixel : fallback;
}

// Reads from top_window, else app_shell, else the given widget. Until a display and a source
// exist, the fields stay zero and unknown, so a later call tries again.
const control_colors& colors(Widget any) {
  auto& c = controls.colors;
  if (c.known || the_display == nullptr) return c;
  Widget source = top_window ? top_window : (app_shell ? app_shell : any);
  if (source == nullptr) return c;
  XtVaGetValues(source, XmNbackground, &c.background, XmNforeground, &c.foreground, nullptr);
  XColor bg{};
  bg.pixel = c.background;
  XQueryColor(the_display, app_colormap, &bg);
  // The field colour: the window background lightened halfway to white.
  c.field = alloc_rgb(static_cast<unsigned short>((bg.red + 65535) / 2),
                      static_cast<unsigned short>((bg.green + 65535) / 2),
                      static_cast<unsigned short>((bg.blue + 65535) / 2), c.background);
  c.red = alloc_rgb(65535, 0, 0, c.foreground);
  c.known = true;
  return c;
}

// Appends three arguments at n and returns the new count; the array needs room for them.
int visual_args(Arg* args, int n) {
  XtSetArg(args[n], XmNvisual, app_visual); n++;
  XtSetArg(args[n], XmNcolormap, app_colormap); n++;
  XtSetArg(args[n], XmNdepth, app_depth); n++;
  return n;
}

// A text field made to look like plain text: no editing, cursor, keyboard traversal, shadow,
// highlight or margins, and the window background. The position is set only when at is true.
Widget readonly_text(const char* name, const char* text, int columns, Widget parent, int x, int y,
                     bool at) {
  Arg args[16];
  int n = 0;
  XtSetArg(args[n], XmNeditable, False); n++;
  XtSetArg(args[n], XmNcursorPositionVisible, False); n++;
  XtSetArg(args[n], XmNtraversalOn, False); n++;
  XtSetArg(args[n], XmNshadowThickness, 0); n++;
  XtSetArg(args[n], XmNhighlightThickness, 0); n++;
  XtSetArg(args[n], XmNmarginWidth, 0); n++;
  XtSetArg(args[n], XmNmarginHeight, 0); n++;
  XtSetArg(args[n], XmNcolumns, columns); n++;
  XtSetArg(args[n], XmNbackground, colors(parent).background); n++;
  if (at) {
    XtSetArg(args[n], XmNx, x); n++;
    XtSetArg(args[n], XmNy, y); n++;
  }
  Widget w = XmCreateTextField(parent, const_cast<char*>(name), args, n);
  XtManageChild(w);
  set_text(w, text);
  return w;
}

// The shared body of the toggle and menu entry family.
Widget make_entry(const char* name, Widget parent, XtCallbackProc callback, XtPointer data,
                  entry_kind kind, bool is_menu, bool manage, Arg* extra, int extra_n) {
  // The caller's extra arguments go first. Up to seven more follow, so extra_n must leave that
  // room in the 24.
  Arg args[24];
  int n = 0;
  for (int i = 0; i < extra_n; ++i) args[n++] = extra[i];
  const control_colors& c = colors(parent);
  Widget w = nullptr;
  const bool one_of_many = kind == entry_kind::one_of_many;
  // Push buttons exist only in menus. A push_button kind outside a menu falls to the error branch
  // and returns null.
  if (is_menu && kind == entry_kind::push_button) {
    w = XmCreatePushButtonGadget(parent, const_cast<char*>(name), args, n);
    if (callback) XtAddCallback(w, XmNactivateCallback, callback, data);
  } else if (one_of_many || kind == entry_kind::n_of_many) {
    // In menus, only n-of-many toggles get an indicator visible when off, filled with the field
    // colour. Outside menus, toggles get tight margins, no highlight and a slightly larger radio
    // indicator.
    if (is_menu) {
      XtSetArg(args[n], XmNindicatorType, one_of_many ? XmONE_OF_MANY : XmN_OF_MANY); n++;
      XtSetArg(args[n], XmNindicatorSize, 13); n++;
      if (!one_of_many) {
        XtSetArg(args[n], XmNvisibleWhenOff, True); n++;
        XtSetArg(args[n], XmNunselectColor, c.field); n++;
      }
    } else {
      XtSetArg(args[n], XmNindicatorType, one_of_many ? XmONE_OF_MANY : XmN_OF_MANY); n++;
      XtSetArg(args[n], XmNindicatorSize, one_of_many ? 14 : 13); n++;
      XtSetArg(args[n], XmNspacing, one_of_many ? 3 : 4); n++;
      XtSetArg(args[n], XmNmarginWidth, 0); n++;
      XtSetArg(args[n], XmNmarginHeight, 0); n++;
      XtSetArg(args[n], XmNhighlightThickness, 0); n++;
      XtSetArg(args[n], XmNunselectColor, c.field); n++;
    }
    w = XmCreateToggleButtonGadget(parent, const_cast<char*>(name), args, n);
    if (callback) XtAddCallback(w, XmNvalueChangedCallback, callback, data);
  } else {
    // An unknown kind creates nothing and returns null.
    std::fprintf(stderr, is_menu ? "menu_pb unknown option = %d\n" : "toggle_pb unknown option = %d\n",
                 static_cast<int>(kind));
    return nullptr;
  }
  // menu_pb_unmanaged passes false, so the entry can be managed later.
  if (manage) XtManageChild(w);
  return w;
}

}  // namespace

// ---- labels and texts ----

Widget create_label_at(const char* name, Widget parent, int x, int y) {
  Widget w = XtVaCreateManagedWidget(name, xmLabelGadgetClass, parent, XmNx, x, XmNy, y, nullptr);
  return w;
}

Widget create_label_margins(const char* name, Widget parent, int bottom, int left, int right, int top) {
  // All four margins are zero except the ones given.
  return XtVaCreateManagedWidget(name, xmLabelGadgetClass, parent, XmNmarginHeight, 0,
                                 XmNmarginWidth, 0, XmNmarginBottom, bottom, XmNmarginLeft, left,
                                 XmNmarginRight, right, XmNmarginTop, top, nullptr);
}

void set_label(Widget widget, const char* text) {
  if (widget == nullptr) return;
  // Null text shows as an empty label.
  XmString s = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
  XtVaSetValues(widget, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

Widget create_readonly_text(const char* text, int columns, Widget parent) {
  return readonly_text("text", text, columns, parent, 0, 0, false);
}

Widget create_readonly_text_at(const char* text, int columns, Widget parent, int x, int y) {
  return readonly_text("text2", text, columns, parent, x, y, true);
}

void set_text(Widget field, const char* text) {
  // Null text clears the field.
  if (field == nullptr) return;
  XmTextFieldSetString(field, const_cast<char*>(""));
  XmTextFieldSetString(field, const_cast<char*>(text ? text : ""));
}

Widget create_number_field(const char* text, int columns, Widget parent, int x, int y) {
  // The field cannot hold more than columns characters. The modify-verify callback rejects
  // anything but digits and one point.
  Widget w = XtVaCreateManagedWidget(
      "textf", xmTextFieldWidgetClass, parent, XmNshadowThickness, 2, XmNhighlightThickness, 0,
      XmNmarginWidth, 3, XmNmarginHeight, 3, XmNcolumns, columns, XmNmaxLength, columns,
      XmNverifyBell, False, XmNbackground, colors(parent).field, XmNx, x, XmNy, y, nullptr);
  set_text(w, text);
  XtAddCallback(w, XmNmodifyVerifyCallback, number_verify_cb, nullptr);
  return w;
}

bool number_insert_ok(const char* current, const char* inserted, int length) {
  // Only digits are accepted, and at most one point counting the one already in the field; there
  // is no sign. Example: "12.5" rejects an inserted "." but accepts "3"; "7" accepts "1.2".
  bool has_point = current != nullptr && std::strchr(current, '.') != nullptr;
  for (int i = 0; i < length; ++i) {
    char ch = inserted[i];
    if (ch == '.') {
      if (has_point) return false;
      has_point = true;
    } else if (ch < '0' || ch > '9') {
      return false;
    }
  }
  return true;
}

void number_verify_cb(Widget w, XtPointer, XtPointer call) {
  auto* v = static_cast<XmTextVerifyCallbackStruct*>(call);
  // Deletions carry no text and always pass. An insertion is vetoed by clearing doit.
  if (v == nullptr || v->text == nullptr || v->text->length <= 0 || v->text->ptr == nullptr) return;
  // The string is allocated by XmTextFieldGetString and freed with XtFree after the check.
  char* current = XmTextFieldGetString(w);
  if (!number_insert_ok(current, v->text->ptr, v->text->length)) v->doit = False;
  XtFree(current);
}

void set_foreground_ok(Widget widget, int ok) {
  if (widget == nullptr) return;
  const control_colors& c = colors(widget);
  // ok restores the normal foreground; otherwise the text turns red.
  XtVaSetValues(widget, XmNforeground, ok ? c.foreground : c.red, nullptr);
}

// ---- containers ----

Widget create_form(const char* name, Widget parent, int width, int height) {
  // Created unmanaged, for the caller to manage after adding children. RESIZE_NONE keeps the given
  // size.
  return XtVaCreateWidget(name, xmFormWidgetClass, parent, XmNwidth, width, XmNheight, height,
                          XmNresizePolicy, XmRESIZE_NONE, nullptr);
}

Widget create_rowcol_at(const char* name, Widget parent, int x, int y) {
  // A vertical column without spacing or margins, also created unmanaged.
  return XtVaCreateWidget(name, xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL,
                          XmNspacing, 0, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNx, x, XmNy, y,
                          nullptr);
}

// ---- toggles and menu entries ----

Widget toggle_pb(const char* name, Widget parent, XtCallbackProc callback, XtPointer data, entry_kind kind) {
  return make_entry(name, parent, callback, data, kind, false, true, nullptr, 0);
}

Widget toggle_pb_at(const char* name, Widget parent, XtCallbackProc callback, XtPointer data,
                    entry_kind kind, int x, int y) {
  // The position travels as extra arguments.
  Arg extra[2];
  XtSetArg(extra[0], XmNx, x);
  XtSetArg(extra[1], XmNy, y);
  return make_entry(name, parent, callback, data, kind, false, true, extra, 2);
}

void set_toggle(Widget toggle, bool on) {
  // The last False sets the state without calling the value-changed callbacks.
  if (toggle) XmToggleButtonSetState(toggle, on ? True : False, False);
}

Widget menu_pb(const char* name, Widget menu, XtCallbackProc callback, XtPointer data, entry_kind kind) {
  return make_entry(name, menu, callback, data, kind, true, true, nullptr, 0);
}

Widget menu_pb_unmanaged(const char* name, Widget menu, XtCallbackProc callback, XtPointer data,
                         entry_kind kind) {
  return make_entry(name, menu, callback, data, kind, true, false, nullptr, 0);
}

Widget menu_pb_accel(const char* name, Widget menu, XtCallbackProc callback, XtPointer data,
                     entry_kind kind, const char* accelerator) {
  // Only the shown accelerator text is set; no XmNaccelerator binding is made here.
  XmString s = XmStringCreateLocalized(const_cast<char*>(accelerator ? accelerator : ""));
  Arg extra[1];
  XtSetArg(extra[0], XmNacceleratorText, s);
  Widget w = make_entry(name, menu, callback, data, kind, true, true, extra, 1);
  XmStringFree(s);
  return w;
}

Widget menu_pb_pixmap(Pixmap pixmap, Pixmap insensitive, Widget menu, XtCallbackProc callback,
                      XtPointer data, entry_kind kind, const char* accelerator) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(accelerator ? accelerator : ""));
  Arg extra[8];
  int n = 0;
  XtSetArg(extra[n], XmNlabelType, XmPIXMAP); n++;
  XtSetArg(extra[n], XmNlabelPixmap, pixmap); n++;
  // The same image serves push buttons when armed and toggles when selected, so only the
  // insensitive image differs.
  XtSetArg(extra[n], kind == entry_kind::push_button ? XmNarmPixmap : XmNselectPixmap, pixmap); n++;
  XtSetArg(extra[n], XmNlabelInsensitivePixmap, insensitive); n++;
  XtSetArg(extra[n], XmNmarginWidth, 2); n++;
  XtSetArg(extra[n], XmNmarginHeight, 2); n++;
  XtSetArg(extra[n], XmNacceleratorText, s); n++;
  Widget w = make_entry("", menu, callback, data, kind, true, true, extra, n);
  XmStringFree(s);
  return w;
}

namespace {
char* seconds_label(int s, char* out) {
  // Uses the largest whole unit, truncating. Example: 90 gives "1 minute", 3599 gives "59
  // minutes", 7200 gives "2 hours".
  if (s == 1) return string_copy(out, "1 second");
  if (s < 60) return cat_int("", s, " seconds", out);
  if (s / 60 == 1) return string_copy(out, "1 minute");
  if (s / 60 < 60) return cat_int("", s / 60, " minutes", out);
  if (s / 3600 == 1) return string_copy(out, "1 hour");
  return cat_int("", s / 3600, " hours", out);
}
}  // namespace

char* duration_label(int v, int seconds_mode, char* out) {
  // In seconds mode, positive values are seconds, negative ones milliseconds, and 0 is "off".
  // Otherwise values of 1000 or more are truncated to seconds (1500 gives "1 second"), other
  // positive values are milliseconds, and 0 and negatives are half a cycle or whole cycles.
  // INT_MIN prints "?" because -INT_MIN overflows.
  if (seconds_mode) {
    if (v > 0) seconds_label(v, out);
    else if (v < 0 && v != INT_MIN) cat_int("", -v, " ms", out);
    else if (v == 0) string_copy(out, "off");
    else string_copy(out, "?");
  } else {
    if (v >= 1000) seconds_label(v / 1000, out);
    else if (v > 0) cat_int("", v, " ms", out);
    else if (v == 0) string_copy(out, "half cycle");
    else if (v == -1) string_copy(out, "1 cycle");
    else if (v != INT_MIN) cat_int("", -v, " cycles", out);
    else string_copy(out, "?");
  }
  return out;
}

Widget menu_pb_duration(Widget menu, XtCallbackProc callback, int value, entry_kind kind, int seconds_mode) {
  char label[32];
  duration_label(value, seconds_mode, label);
  // The value is also the callback data, so the callback receives the chosen number.
  return menu_pb(label, menu, callback, int_data(value),
                 kind);
}

// ---- menus ----

Widget create_cascade_menu_with_button(const char* name, Widget menu, int radio, Widget* button) {
  Arg args[8];
  int n = 0;
  // Cascade panes can be torn off. Radio behaviour is optional, and the cascade button is returned
  // through button when asked.
  XtSetArg(args[n], XmNtearOffModel, XmTEAR_OFF_ENABLED); n++;
  XtSetArg(args[n], XmNsaveUnder, True); n++;
  if (radio) {
    XtSetArg(args[n], XmNradioBehavior, True); n++;
  }
  n = visual_args(args, n);
  Widget pane = XmCreatePulldownMenu(menu, const_cast<char*>(name), args, n);
  // The sub-menu opens after a 70 ms delay.
  Widget cascade = XtVaCreateManagedWidget(name, xmCascadeButtonGadgetClass, menu, XmNsubMenuId,
                                           pane, XmNmappingDelay, 70, nullptr);
  if (button) *button = cascade;
  return pane;
}

Widget create_cascade_menu(const char* name, Widget menu, int radio) {
  return create_cascade_menu_with_button(name, menu, radio, nullptr);
}

Widget create_pulldown(const char* name, Widget parent) {
  Arg args[6];
  int n = 0;
  XtSetArg(args[n], XmNsaveUnder, True); n++;
  // Unlike cascade panes, this pane cannot be torn off, and it is returned unmanaged for an option
  // menu.
  XtSetArg(args[n], XmNtearOffModel, XmTEAR_OFF_DISABLED); n++;
  n = visual_args(args, n);
  return XmCreatePulldownMenu(parent, const_cast<char*>(name), args, n);
}

Widget create_option_menu(Widget parent, Widget pulldown, Widget selected, const char* label,
                          int margin_width, int margin_height, int orientation, int x, int y) {
  Arg args[12];
  int n = 0;
  // Optional settings: selected sets the menu history, label the label, and an orientation other
  // than -1 is applied. The position is set only when both x and y are at least 0.
  XmString s = label ? XmStringCreateLocalized(const_cast<char*>(label)) : nullptr;
  XtSetArg(args[n], XmNsubMenuId, pulldown); n++;
  XtSetArg(args[n], XmNentryAlignment, XmALIGNMENT_BEGINNING); n++;
  XtSetArg(args[n], XmNmarginWidth, margin_width); n++;
  XtSetArg(args[n], XmNmarginHeight, margin_height); n++;
  if (selected) {
    XtSetArg(args[n], XmNmenuHistory, selected); n++;
  }
  if (s) {
    XtSetArg(args[n], XmNlabelString, s); n++;
  }
  if (orientation != -1) {
    XtSetArg(args[n], XmNorientation, orientation); n++;
  }
  if (x >= 0 && y >= 0) {
    XtSetArg(args[n], XmNx, x); n++;
    XtSetArg(args[n], XmNy, y); n++;
  }
  Widget w = XmCreateOptionMenu(parent, const_cast<char*>("option_menu"), args, n);
  if (s) XmStringFree(s);
  XtManageChild(w);
  return w;
}

Widget create_popup_menu(Widget widget) {
  Arg args[6];
  int n = 0;
  XtSetArg(args[n], XmNtearOffModel, XmTEAR_OFF_ENABLED); n++;
  XtSetArg(args[n], XmNsaveUnder, True); n++;
  n = visual_args(args, n);
  Widget pane = XmCreatePopupMenu(widget, const_cast<char*>("popup"), args, n);
  // A button press on the widget posts this pane through popup_menu_press_cb.
  XtAddEventHandler(widget, ButtonPressMask, False, popup_menu_press_cb, pane);
  return pane;
}

// One hook is shared by every popup menu; a later call replaces it.
void set_popup_prepare_hook(void (*hook)()) { controls.popup_prepare = hook; }

void popup_menu_press_cb(Widget, XtPointer client, XEvent* event, Boolean*) {
  // Only Button3 posts the menu. The hook runs first, so entries can be updated before the pane is
  // placed and shown.
  if (event->type != ButtonPress || event->xbutton.button != Button3) return;
  Widget pane = static_cast<Widget>(client);
  if (controls.popup_prepare) controls.popup_prepare();
  XmMenuPosition(pane, &event->xbutton);
  XtManageChild(pane);
}

void add_separator(Widget parent) {
  XtVaCreateManagedWidget("sep", xmSeparatorGadgetClass, parent, nullptr);
}

void add_spacer(Widget parent) {
  // An invisible separator that only adds space.
  XtVaCreateManagedWidget("sep", xmSeparatorGadgetClass, parent, XmNseparatorType, XmNO_LINE, nullptr);
}

// ---- small controls ----

Widget create_center_button(Widget parent, int x, int y, XtCallbackProc callback) {
  // A small 11 by 11 up arrow without shadow or highlight, in the window's foreground colour.
  Widget w = XtVaCreateManagedWidget(
      "center_arrow", xmArrowButtonWidgetClass, parent, XmNarrowDirection, XmARROW_UP, XmNwidth, 11,
      XmNheight, 11, XmNborderWidth, 0, XmNshadowThickness, 0, XmNhighlightThickness, 0,
      XmNforeground, colors(parent).foreground, XmNx, x, XmNy, y, nullptr);
  if (callback) XtAddCallback(w, XmNactivateCallback, callback, nullptr);
  return w;
}

Widget create_arrow_spinner(Widget parent, XtCallbackProc callback, const char* text,
                            Widget* left_arrow, Widget* right_arrow) {
  // A left arrow, a framed four-column read-only field and a right arrow side by side in a form.
  // The callback tells the arrows apart by arrow_left_data and arrow_right_data. The field is
  // returned so its text can be changed.
  Pixel bg = colors(parent).background;
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, parent, nullptr);
  Widget left = XtVaCreateManagedWidget(
      "rule_arrow", xmArrowButtonWidgetClass, form, XmNwidth, 26, XmNheight, 26, XmNborderWidth, 2,
      XmNborderColor, bg, XmNhighlightThickness, 0, XmNarrowDirection, XmARROW_LEFT,
      XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget frame = XtVaCreateManagedWidget(
      "frame", xmFrameWidgetClass, form, XmNshadowType, XmSHADOW_IN, XmNmarginWidth, 5,
      XmNmarginHeight, 5, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, left, nullptr);
  Widget field = readonly_text("arrow", text, 4, frame, 0, 0, false);
  Widget right = XtVaCreateManagedWidget(
      "rule_arrow", xmArrowButtonWidgetClass, form, XmNwidth, 26, XmNheight, 26, XmNborderWidth, 2,
      XmNborderColor, bg, XmNhighlightThickness, 0, XmNarrowDirection, XmARROW_RIGHT,
      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, frame, nullptr);
  if (callback) {
    XtAddCallback(left, XmNactivateCallback, callback, int_data(arrow_left_data));
    XtAddCallback(right, XmNactivateCallback, callback, int_data(arrow_right_data));
  }
  if (left_arrow) *left_arrow = left;
  if (right_arrow) *right_arrow = right;
  return field;
}

Widget create_pop_down_panel(pop_down_panel* panel, Widget parent, XtCallbackProc callback,
                             int separator_width, int margin) {
  // The form holds an invisible separator above a dashed one of separator_width, with the fold
  // arrow to its right.
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, parent, nullptr);
  Widget first = XtVaCreateManagedWidget("sep2", xmSeparatorGadgetClass, form, XmNseparatorType,
                                         XmNO_LINE, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget second = XtVaCreateManagedWidget(
      "sep2", xmSeparatorGadgetClass, form, XmNwidth, separator_width, XmNseparatorType,
      XmSHADOW_ETCHED_IN_DASH, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, first,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget arrow = XtVaCreateManagedWidget(
      "arrow_button", xmArrowButtonWidgetClass, form, XmNwidth, 11, XmNheight, 11, XmNborderWidth,
      0, XmNshadowThickness, 0, XmNhighlightThickness, 0, XmNarrowDirection, XmARROW_LEFT,
      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, second, nullptr);
  if (callback) XtAddCallback(arrow, XmNactivateCallback, callback, nullptr);
  // The folding rows go in this column, made unmanaged in parent rather than in the form. state 2
  // means closed and 1 open.
  Widget rowcol = XtVaCreateWidget("pop_down_rowcol", xmRowColumnWidgetClass, parent, XmNspacing, 0,
                                   XmNmarginWidth, margin, XmNmarginHeight, margin, nullptr);
  panel->parent = parent;
  panel->arrow = arrow;
  panel->rowcol = rowcol;
  panel->state = 2;
  return rowcol;
}

void init_pop_down_panel(pop_down_panel* panel, Widget shell) {
  // To be called while the shell has its closed height. Both heights start equal, so the first
  // opening measures the open height.
  Dimension h = 0;
  if (shell) XtVaGetValues(shell, XmNheight, &h, nullptr);
  panel->state = 2;
  panel->closed_height = h;
  panel->open_height = h;
}

int toggle_pop_down_panel(pop_down_panel* panel, Widget shell) {
  if (panel == nullptr || shell == nullptr || panel->rowcol == nullptr) return 0;
  // Height limits are lifted so the shell can change size; XSync brings the server up to date
  // before heights are read.
  XtVaSetValues(shell, XmNminHeight, 0, XmNmaxHeight, 2048, nullptr);
  XSync(XtDisplay(shell), False);
  Dimension target;
  if (panel->state == 1) {
    panel->state = 2;
    XtUnmanageChild(panel->rowcol);
    target = panel->closed_height;
  } else {
    panel->state = 1;
    XtManageChild(panel->rowcol);
    // The open height is measured only while it still equals the closed height, after managing the
    // rows and syncing.
    if (panel->open_height == panel->closed_height) {
      XSync(XtDisplay(shell), False);
      Dimension h = 0;
      XtVaGetValues(shell, XmNheight, &h, nullptr);
      panel->open_height = h;
    }
    XtPopup(shell, XtGrabNone);
    target = panel->open_height;
  }
  // Height, minimum and maximum are all pinned to the target, so the shell keeps that height. A
  // zero target leaves the size alone.
  if (target != 0)
    XtVaSetValues(shell, XmNheight, target, XmNminHeight, target, XmNmaxHeight, target, nullptr);
  if (panel->arrow)
    XtVaSetValues(panel->arrow, XmNarrowDirection, panel->state == 1 ? XmARROW_DOWN : XmARROW_LEFT,
                  nullptr);
  return panel->state == 1;
}

void add_key_handler(Widget widget, XtCallbackProc close_callback) {
  if (widget == nullptr) return;
  // Presses and releases go to shortcut_key_handler, with the close callback as client data.
  XtAddEventHandler(widget, KeyPressMask | KeyReleaseMask, False, shortcut_key_handler,
                    reinterpret_cast<XtPointer>(close_callback));
}

Widget add_ok_row(Widget parent, XtCallbackProc close_callback, int margin_width) {
  // Both the OK button's activation and its key handler use close_callback.
  Widget row = XtVaCreateWidget("rowcol2", xmRowColumnWidgetClass, parent, XmNmarginWidth,
                                margin_width, XmNmarginHeight, 1, nullptr);
  Widget ok = XtVaCreateManagedWidget("OK", xmPushButtonWidgetClass, row, XmNmarginWidth, 5,
                                      XmNmarginHeight, 4, XmNborderWidth, 0, XmNhighlightThickness,
                                      0, nullptr);
  if (close_callback) XtAddCallback(ok, XmNactivateCallback, close_callback, nullptr);
  add_key_handler(ok, close_callback);
  XtManageChild(row);
  return row;
}
