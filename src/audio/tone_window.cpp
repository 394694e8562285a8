/*
 * Gives the tone window's entry points bodies that do nothing: no window ever exists, so parsing
 * the main frequency just returns the generator's own value.
 */
#include "audio/tone_window_entries.h"

void open_tone_generator_window(Widget, XtPointer, XtPointer) {}
int tone_window_exists() { return 0; }
void tone_window_show_frequencies() {}
void tone_window_show_main(double) {}
double tone_window_parse_main() { return tone_main_frequency(); }
void tone_window_show_modulation_rows(int) {}
void tone_sync_modulation_menu() {}
void tone_show_output(int) {}
void tone_show_mix_level(int, int, int) {}
