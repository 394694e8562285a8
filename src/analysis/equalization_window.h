// The equalization window.
#pragma once

#include <X11/Intrinsic.h>

#include "analysis/equalization.h"

// Takes the widget, client data and call data of an Xt callback, so it can be registered as one.
void open_equalization_window(Widget widget, XtPointer data, XtPointer call);
