// The main window's popup menu (button 3): the program's commands.
#pragma once

#include <X11/Intrinsic.h>

// Measurements are logged to standard error while set ("-debugmeasure").
extern int measure_log_on;

// Builds the popup menu on parent (the drawing area); returns "Quit".
Widget spectro_build_popup_menu(Widget parent);
// Label of the transport entry and the run-mode sensitivities.
void update_popup_mode_labels();
