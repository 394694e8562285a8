// The "drift integrator" window: beam width, drift rate and the options of
// the integrator, with the derived rates, path counts and memory use.
#pragma once

#include <X11/Intrinsic.h>

#include "analysis/drift_integrator.h"

void open_drift_integrator_window(Widget widget, XtPointer data, XtPointer call);
// The window's content on the shared frame; returns the column for the OK row.
Widget build_drift_integrator_window(Widget shell);
void draw_drift_integrator_glyph(Drawable pixmap, Drawable mask);

// Beam width scale value (0..600) to slices: quadratic, at least 2 above 0.
int drift_beam_slices_for(int value, int max_slices);
// The increment menu's entry: the largest increment not above the setting.
int drift_increment_index(int increment);

// The status texts of the options panel.
struct drift_status {
  char max_rate[64] = {}, resolution[48] = {}, slide[48] = {}, paths[64] = {}, usage[32] = {}, cache[32] = {},
       auto_memory[48] = {};
};
void drift_status_texts(drift_status& s);

// The drift integrator window's refreshers (each does nothing while the
// window does not exist).
void show_beam_width(int slices, int set_scale);
void show_drift_rate(int set_scale);
void show_limiter();
void update_drift_status();
void update_drift_sensitivity();
void update_drift_toggles();
