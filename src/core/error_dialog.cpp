#include "core/error_dialog.h"

#include <Xm/MessageB.h>
#include <Xm/MwmUtil.h>
#include <Xm/Xm.h>

#include <cstdio>

#include "core/display_handles.h"
#include "core/error_dialog_widgets.h"
#include "core/format.h"
#include "core/options.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/state.h"
#include "files/file_info.h"

namespace {
struct error_module {
  Widget dialog = nullptr;
  error_hook_fn hook = nullptr;
  void* hook_data = nullptr;
};
error_module errors;

Widget build_error_dialog() {
  char title_buffer[title_buffer_size];
  XmString title = XmStringCreateLocalized(const_cast<char*>(decorate_title("error message", title_buffer)));
  XmString ok = XmStringCreateLocalized(const_cast<char*>("OK"));
  Arg args[16];
  int n = 0;
  XtSetArg(args[n], XmNdialogTitle, title); n++;
  XtSetArg(args[n], XmNcancelLabelString, ok); n++;
  XtSetArg(args[n], XmNautoUnmanage, False); n++;
  XtSetArg(args[n], XmNnoResize, True); n++;
  XtSetArg(args[n], XmNmwmDecorations, MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU); n++;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL); n++;
  XtSetArg(args[n], XmNvisual, app_visual); n++;
  XtSetArg(args[n], XmNcolormap, app_colormap); n++;
  XtSetArg(args[n], XmNdepth, app_depth); n++;
  XtSetArg(args[n], XmNshadowThickness, 0); n++;
  Widget dialog = XmCreateWarningDialog(top_window, const_cast<char*>("error"), args, n);
  XmStringFree(title);
  XmStringFree(ok);
  XtAddCallback(dialog, XmNcancelCallback, error_dialog_close_cb, nullptr);
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  XtVaSetValues(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON), XmNmarginWidth, 5,
                XmNmarginHeight, 4, XmNdefaultButtonShadowThickness, 0, nullptr);
  Widget shell = XtParent(dialog);
  make_window_icon(shell, 1, draw_error_glyph);
  set_wm_close_handler(shell, error_dialog_close_cb, nullptr);
  shell_table[shell_error_dialog] = dialog;
  return dialog;
}
}  // namespace

char* compose_error_text(const char* message, const char* detail, char (&out)[error_text_max + 1]) {
  char* end = out + sizeof out;
  char* p = string_copy_bounded(out, message ? message : "", end);
  if (detail != nullptr) {
    p = string_append_bounded(p, " ", end);
    string_append_bounded(p, detail, end);
  }
  return out;
}

void error(const char* message, const char* detail) {
  if (settings_resources.debug)
    std::fprintf(stderr, "error(%s %s)\n", message ? message : "(null)", detail ? detail : "(null)");
  char text[error_text_max + 1];
  compose_error_text(message, detail, text);
  if (errors.hook) errors.hook(text, errors.hook_data);
  if (the_display == nullptr || top_window == nullptr) {
    std::fprintf(stderr, "kestrova: %s\n", text);
    return;
  }
  if (errors.dialog == nullptr) errors.dialog = build_error_dialog();
  show_error_text(errors.dialog, message, detail);
}

void show_error_text(Widget dialog, const char* message, const char* detail) {
  if (dialog == nullptr) return;
  char text[error_text_max + 1];
  compose_error_text(message, detail, text);
  XmString s = XmStringCreateLocalized(text);
  XtVaSetValues(dialog, XmNmessageString, s, nullptr);
  XmStringFree(s);
  XtManageChild(dialog);
  raise_shell(XtParent(dialog));
}

void reraise_error_dialog() {
  // Only a dialog that is still up comes back; one already dismissed stays so.
  if (errors.dialog == nullptr || !XtIsManaged(errors.dialog)) return;
  Widget shell = XtParent(errors.dialog);
  XtUnmanageChild(errors.dialog);
  XtManageChild(errors.dialog);
  raise_shell(shell);
}

void error_dialog_close_cb(Widget, XtPointer, XtPointer) {
  if (errors.dialog) XtUnmanageChild(errors.dialog);
}

void draw_error_glyph(Drawable drawable, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  XDrawLine(the_display, drawable, icon_gcs[0], 24, 10, 24, 28);
  draw_info_dot(drawable, 23, 34);
}

Widget error_dialog_widget() { return errors.dialog; }

void set_error_hook(error_hook_fn hook, void* data) {
  errors.hook = hook;
  errors.hook_data = data;
}
