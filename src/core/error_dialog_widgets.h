// The widgets of the error dialog: showing a text in it, closing it, its
// glyph.
#pragma once

#include <X11/Intrinsic.h>

#include "core/error_dialog.h"

// Sets the dialog's text, manages it and raises its shell.
void show_error_text(Widget dialog, const char* message, const char* detail);

// OK button and window-manager close: pops the dialog's shell down.
void error_dialog_close_cb(Widget w, XtPointer client, XtPointer call);

// The dialog icon's glyph: an exclamation mark.
void draw_error_glyph(Drawable drawable, Drawable mask);

// The dialog widget, or null before the first error shown on screen.
Widget error_dialog_widget();
