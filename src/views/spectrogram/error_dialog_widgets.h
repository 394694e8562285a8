// The widgets of the error and question dialogs (core/error_dialog.h reports
// through them once install_error_dialogs has run): showing a text in one,
// closing it, its glyph.
#pragma once

#include <X11/Intrinsic.h>

#include "core/error_dialog.h"

// Points error_dialog_hooks at the dialogs below; once, at start-up.
void install_error_dialogs();

// The error dialog, built on first use, showing message and detail.
void show_error_dialog(const char* message, const char* detail);
// The question dialog, built on first use: message and detail, yes_label and
// "Cancel", Cancel the default. on_yes(data) runs after yes only.
void show_question_dialog(const char* message, const char* detail, const char* yes_label,
                          question_answer_fn on_yes, void* data);
// When the error dialog is up, pops its shell down and up again.
void raise_error_dialog_again();

// Sets the dialog's text, manages it and raises its shell.
void show_error_text(Widget dialog, const char* message, const char* detail);

// OK button and window-manager close: pops the dialog's shell down.
void error_dialog_close_cb(Widget w, XtPointer client, XtPointer call);

// The dialog icon's glyph: an exclamation mark.
void draw_error_glyph(Drawable drawable, Drawable mask);

// The dialog widget, or null before the first error shown on screen.
Widget error_dialog_widget();
