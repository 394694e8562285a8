#include "analysis/drift_integrator_window.h"

void open_drift_integrator_window(Widget, XtPointer, XtPointer) {}
