/*
 * Builds and shows the program's two message dialogs: an error dialog whose only button is its
 * cancel button, labelled OK, and a question dialog with a yes button and Cancel. Both are created
 * on first use by create_message_dialog with the same modal look. install_error_dialogs hands the
 * show and raise functions to error_dialog_hooks. show_error_text is the shared path: it sets the
 * text, renews a destroyed shell, manages the dialog and raises it. The pending yes action lives
 * in one file-local record, so a new question replaces the action of one that was never answered.
 */
#include "views/spectrogram/error_dialog_widgets.h"

#include <Xm/MessageB.h>
#include <Xm/MwmUtil.h>
#include <Xm/Xm.h>
#include <initializer_list>

#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/screen.h"
#include "core/shells.h"

namespace {

// Null until the first error is shown.
Widget error_dialog = nullptr;

// The look shared by the program's message dialogs: modal, fixed size,
// no shadow, on the program's visual, a title with the program's decoration.
Widget create_message_dialog(const char* name, const char* title, const char* cancel_label, bool question) {
  char title_buffer[title_buffer_size];
  // The decorated title is built in a stack buffer. Both XmStrings are freed right after the
  // dialog is created, since Motif copies XmString resources.
  XmString t = XmStringCreateLocalized(const_cast<char*>(decorate_title(title, title_buffer)));
  XmString cancel = XmStringCreateLocalized(const_cast<char*>(cancel_label));
  Arg args[16];
  int n = 0;
  XtSetArg(args[n], XmNdialogTitle, t); n++;
  XtSetArg(args[n], XmNcancelLabelString, cancel); n++;
  // The buttons do not pop the dialog down by themselves; the callbacks below unmanage it.
  XtSetArg(args[n], XmNautoUnmanage, False); n++;
  XtSetArg(args[n], XmNnoResize, True); n++;
  XtSetArg(args[n], XmNmwmDecorations, MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU); n++;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL); n++;
  XtSetArg(args[n], XmNvisual, app_visual); n++;
  XtSetArg(args[n], XmNcolormap, app_colormap); n++;
  XtSetArg(args[n], XmNdepth, app_depth); n++;
  XtSetArg(args[n], XmNshadowThickness, 0); n++;
  if (question) {
    // Cancel is the default button, so Return answers no.
    XtSetArg(args[n], XmNdefaultButtonType, XmDIALOG_CANCEL_BUTTON); n++;
  }
  Widget dialog = question ? XmCreateQuestionDialog(top_window, const_cast<char*>(name), args, n)
                           : XmCreateWarningDialog(top_window, const_cast<char*>(name), args, n);
  XmStringFree(t);
  XmStringFree(cancel);
  // The error dialog hides OK and keeps only its cancel button. Help is hidden in both dialogs.
  if (!question) XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  for (unsigned char child : {static_cast<unsigned char>(XmDIALOG_OK_BUTTON), static_cast<unsigned char>(XmDIALOG_CANCEL_BUTTON)})
    XtVaSetValues(XmMessageBoxGetChild(dialog, child), XmNmarginWidth, 5, XmNmarginHeight, 4,
                  XmNdefaultButtonShadowThickness, 0, nullptr);
  // The icon goes on the dialog's shell, drawn by draw_error_glyph.
  make_window_icon(XtParent(dialog), 1, draw_error_glyph);
  return dialog;
}

Widget build_error_dialog() {
  Widget dialog = create_message_dialog("error", "error message", "OK", false);
  // The button, the window manager's close and the shell's destruction all end in the same
  // unmanage.
  XtAddCallback(dialog, XmNcancelCallback, error_dialog_close_cb, nullptr);
  set_wm_close_handler(XtParent(dialog), error_dialog_close_cb, nullptr);
  // Destroyed by another client, it ends as its OK: the modal grab goes.
  watch_shell_destroyed(XtParent(dialog), error_dialog_close_cb, nullptr);
  // Registers the dialog in shell_table under shell_error_dialog.
  shell_table[shell_error_dialog] = dialog;
  return dialog;
}

// The action that belongs to the question now shown; a null on_yes means yes only closes the
// dialog.
struct question_module {
  Widget dialog = nullptr;
  question_answer_fn on_yes = nullptr;
  void* data = nullptr;
};
question_module question;

// Either answer, or the window manager's close (a no), pops the question
// down; only yes runs the action, after the dialog is gone.
void question_answer_cb(Widget, XtPointer yes, XtPointer) {
  // The action is copied and cleared before it runs, so it runs at most once, and a new question
  // posed from inside on_yes keeps its own action.
  const question_answer_fn on_yes = question.on_yes;
  void* data = question.data;
  question.on_yes = nullptr;
  question.data = nullptr;
  if (question.dialog) XtUnmanageChild(question.dialog);
  // yes is non-null only from the OK callback, which passes int_data(1); Cancel, the window
  // manager's close and destruction all pass null.
  if (yes != nullptr && on_yes != nullptr) on_yes(data);
}

}  // namespace

void install_error_dialogs() {
  error_dialog_hooks = {show_error_dialog, show_question_dialog, raise_error_dialog_again};
}

void show_error_dialog(const char* message, const char* detail) {
  // Built on the first error only, then reused for every later message.
  if (error_dialog == nullptr) error_dialog = build_error_dialog();
  show_error_text(error_dialog, message, detail);
}

void show_error_text(Widget dialog, const char* message, const char* detail) {
  if (dialog == nullptr) return;
  char text[error_text_max + 1];
  // compose_error_text joins the message and detail into a buffer of error_text_max plus one for
  // the terminator.
  compose_error_text(message, detail, text);
  XmString s = XmStringCreateLocalized(text);
  XtVaSetValues(dialog, XmNmessageString, s, nullptr);
  XmStringFree(s);
  // Managing the dialog pops its shell up: new windows first if its own were destroyed.
  renew_gone_shell(XtParent(dialog));
  XtManageChild(dialog);
  raise_shell(XtParent(dialog));
}

void show_question_dialog(const char* message, const char* detail, const char* yes_label,
                          question_answer_fn on_yes, void* data) {
  // The callbacks are added once, when the dialog is first built; later questions only change the
  // label, the text and the action.
  if (question.dialog == nullptr) {
    question.dialog = create_message_dialog("question", "question", "Cancel", true);
    XtAddCallback(question.dialog, XmNokCallback, question_answer_cb, int_data(1));
    XtAddCallback(question.dialog, XmNcancelCallback, question_answer_cb, nullptr);
    set_wm_close_handler(XtParent(question.dialog), question_answer_cb, nullptr);
    watch_shell_destroyed(XtParent(question.dialog), question_answer_cb, nullptr);
  }
  // Set before showing, replacing the action of any question still unanswered.
  question.on_yes = on_yes;
  question.data = data;
  XmString yes = XmStringCreateLocalized(const_cast<char*>(yes_label));
  XtVaSetValues(question.dialog, XmNokLabelString, yes, nullptr);
  XmStringFree(yes);
  show_error_text(question.dialog, message, detail);
  // Return answers the default: Cancel, which starts with the focus.
  XmProcessTraversal(XmMessageBoxGetChild(question.dialog, XmDIALOG_CANCEL_BUTTON), XmTRAVERSE_CURRENT);
}

void raise_error_dialog_again() {
  // Only a dialog that is still up comes back; one already dismissed stays so.
  if (error_dialog == nullptr || !XtIsManaged(error_dialog)) return;
  Widget shell = XtParent(error_dialog);
  // Unmanaging and managing again pops the shell down and back up before raising it.
  XtUnmanageChild(error_dialog);
  XtManageChild(error_dialog);
  raise_shell(shell);
}

void error_dialog_close_cb(Widget, XtPointer, XtPointer) {
  // Pops the dialog down only; nothing else is reset.
  if (error_dialog) XtUnmanageChild(error_dialog);
}

void draw_error_glyph(Drawable drawable, Drawable) {
  // Draws nothing without the display or the first icon GC.
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  // The exclamation mark: a vertical stroke at x 24 from y 10 to 28, with the dot below it at (23,
  // 34).
  XDrawLine(the_display, drawable, icon_gcs[0], 24, 10, 24, 28);
  draw_info_dot(drawable, 23, 34);
}

Widget error_dialog_widget() { return error_dialog; }
