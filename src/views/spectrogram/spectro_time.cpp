/*
 * Holds the single shared time state and reads its scroll offset.
 */
#include "views/spectrogram/spectro_time.h"

spectro_time_state spectro_time;

int spectro_scroll_offset() { return spectro_time.scroll_offset; }
