// The "file info" window's content builder (a row of the window table).
#pragma once

#include <X11/Intrinsic.h>

Widget build_file_info_window(Widget shell);
