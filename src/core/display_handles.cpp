/*
 * Defines the shared toolkit, display and shell-table globals, each empty until start-up fills it.
 */
#include "core/display_handles.h"

#include "core/window_kinds.h"

XtAppContext app_context = nullptr;
Widget app_shell = nullptr;
Widget top_window = nullptr;
Display* the_display = nullptr;
Display* probe_display = nullptr;

Window root_window = 0;

Visual* app_visual = nullptr;
Colormap app_colormap = 0;

Widget shell_table[shell_slot_count] = {};
