/*
 * Defines the drift integrator window's open, show and update calls; each returns at once,
 * changing nothing.
 */
#include "analysis/drift_integrator_window.h"

void open_drift_integrator_window(Widget, XtPointer, XtPointer) {}
void show_beam_width(int, int) {}
void show_drift_rate(int) {}
void show_limiter() {}
void update_drift_status() {}
void update_drift_sensitivity() {}
void update_drift_toggles() {}
