/*
 * Defines the shared mouse state and reports an ongoing divider drag.
 */
#include "views/spectrogram/spectro_mouse.h"

spectro_mouse_state spectro_mouse;

int spectro_divider_dragging() { return spectro_mouse.divider_dragging; }
