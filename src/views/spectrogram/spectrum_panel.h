// The spectrum panel under the spectrogram: for every active input mapping
// the spectrum at the time cursor as a trace, the decaying (or held) peak
// trace, the frequency and level grid, the readout line and the group
// separators. Drawn through the shared off-screen pixmap when double
// buffering is on. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

struct spectrum_panel_state {
  long long frames = 0;      // panels drawn (or peak-held while covered)
  long long traces = 0;      // traces drawn in the last frame
  // Paused on a row drawn as background: the panel shows no trace there,
  // as the picture shows nothing of the file.
  bool row_without_data = false;
};
extern spectrum_panel_state spectrum_panel;

// ---- the pixel rule (no X) ----

// Colour-scale family of a mapping's transform and space (geometry.h).
int panel_scale_family(int transform, int space);
// The value drawn at the top of the panel, and pixels per unit for a panel
// of n rows below its top row.
double panel_reference(int family, int transform);
double panel_pixels_per_unit(int family, int transform, int n);
// rint((ref - v) x scale), clamped to 0..32767 (NaN gives the bottom).
int panel_pixel(double ref, double scale, float v);

// ---- point templates ----

// Per input mapping one X point per column of its group (x = the group's
// start + j), and per group the peak trace's points likewise; the frames
// fill in y only. Set by the layout of the channel groups.
inline constexpr int panel_columns_max = 2048;
struct panel_point_templates {
  XPoint mapping_columns[9][panel_columns_max];
  int mapping_start[9] = {}, mapping_count[9] = {};
  XPoint peak_points[3][panel_columns_max];
  int peak_start[3] = {}, peak_count[3] = {};
};
extern panel_point_templates panel_templates;
// Every enabled mapping's template and every active group's peak points
// from the group layout.
void set_panel_point_templates();

// ---- the window ----

// Draws the panel; with redraw_overlay the cursor overlay is repainted
// over it. While the window is covered only the held peaks are kept.
void draw_spectrum_panel(int redraw_overlay);
// While recording with lines pending: the panel, the batches drawn, the new
// lines scrolled in, the display flushed.
void flush_live_lines();
// Live lines copy their spectrum for the panel while it is shown.
int spectrum_panel_wants_live_copy();

// Popup callbacks: "peak smoothing" > "decay" (client: dB per second, 0
// holds) and "Hz scaling" > "reduction" (client: the mode 0..4).
void peak_decay_cb(Widget w, XtPointer value, XtPointer call);
void reduction_cb(Widget w, XtPointer index, XtPointer call);
