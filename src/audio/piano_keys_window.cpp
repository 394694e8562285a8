/*
 * Piano keys entry points do nothing; the key test always answers 1.
 */
#include "audio/tone_window_entries.h"

void open_piano_keys_window(Widget, XtPointer, XtPointer) {}
int piano_key_char(KeySym, int) { return 1; }
void piano_show_frequency(int, int) {}
