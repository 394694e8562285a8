// The drift integrator's window.
#pragma once

#include <X11/Intrinsic.h>

#include "analysis/drift_integrator.h"

void open_drift_integrator_window(Widget widget, XtPointer data, XtPointer call);
