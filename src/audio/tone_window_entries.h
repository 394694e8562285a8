// The entry points of the tone generator and piano keys windows and the
// piano keys' key handler.
#pragma once

#include <X11/Intrinsic.h>

#include "audio/tone_generator.h"

void open_tone_generator_window(Widget widget, XtPointer data, XtPointer call);
void open_piano_keys_window(Widget widget, XtPointer data, XtPointer call);
// 0 when the piano keys window used the key, 1 otherwise.
int piano_key_char(KeySym keysym, int press);
