/*
 * Screen facts, zero or null until start-up sets them.
 */
#include "core/screen.h"

const char* display_name = nullptr;
int screen_number = 0;

int screen_width = 0;
int screen_height = 0;
int wm_border_width = 0;
int wm_border_height = 0;

int app_depth = 0;
int visual_class = 0;
int backing_store = 0;

int root_window_mode = 0;
