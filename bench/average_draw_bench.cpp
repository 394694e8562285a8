// The average window's redraw beside the X floor, in the same process on the
// same server: microseconds per redraw of twelve banks at 2048 columns with
// the curves cached (the per-frame cost), per redraw that renders all twelve
// curves again first, and per twelve XDrawLines of the same points into the
// same off-screen pixmap plus one XCopyArea to the window. Each is followed
// by XSync, so the server's share is counted. Run by average_draw_bench.sh
// under an Xvfb wide enough for 2048 columns.
#include <X11/Shell.h>
#include <Xm/MainW.h>
#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>

#include "analysis/average.h"
#include "views/analysis/average_window.h"
#include "views/analysis/plot_window.h"
#include "core/display_handles.h"
#include "core/shells.h"
#include "views/spectrogram/color_maps.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/window_functions.h"

#include "bench_timing.h"
#include "x_bench.h"

namespace {

constexpr int bins = 2048;

}  // namespace

int main() {
  vector_ops_init();
  if (!open_bench_display("average_draw_bench")) return 1;

  geometry.transform_bins = bins;
  geometry.transform_size = 2 * bins;
  // 136 dB over the plot's height; full scale at 2^40.
  db_calibration.full_scale_level = 40.0f;
  db_calibration.calibration_scale = 0.44117647f / 19.931569f;
  // Twelve falling spectra with ripples and a peak each, over the whole plot.
  for (int k = 0; k < average_bank_count; ++k) {
    if (!average_bank_prepare(k, 1, 1)) return 1;
    average_bank& b = average_banks[k];
    for (int i = 0; i < bins; ++i) {
      const double log2_level = 39.0 - 40.0 * i / bins + 2.5 * std::sin(i * (0.05 + 0.01 * k) + k) +
                                (i == 46 * (k + 1) ? 4.0 : 0.0);
      b.accumulator.sum[i] = static_cast<float>(std::exp2(log2_level));
    }
    b.space = 0;
    b.transform = 0;
    b.display = 1;
    b.curve_points = -1;
  }
  open_average_window(nullptr, nullptr, nullptr);
  if (!pump_until_viewable(average_window_ui.drawable)) {
    std::fprintf(stderr, "average_draw_bench: the average window did not map\n");
    return 1;
  }
  update_average_window({.layout = true, .refit = true, .title = true, .hz_axis = true, .db_axis = true});
  int columns = 0;
  for (const average_bank& b : average_banks) columns = std::max(columns, b.curve_points);
  Dimension width = 0, height = 0;
  Widget area = XtWindowToWidget(the_display, average_window_ui.drawable);
  if (area) XtVaGetValues(area, XmNwidth, &width, XmNheight, &height, nullptr);

  const double cached = seconds_per_call([] {
    update_average_window({});
    XSync(the_display, False);
  });
  const double rendered = seconds_per_call([] {
    average_invalidate_curve(-1);
    update_average_window({});
    XSync(the_display, False);
  });
  const Window w = average_window_ui.drawable;
  const Drawable target = plot_pixmap_for(width, height, w);
  const double floor = seconds_per_call([&] {
    for (int k = 0; k < average_bank_count; ++k)
      XDrawLines(the_display, target, average_bank_looks[k].gc, reinterpret_cast<XPoint*>(average_banks[k].curve),
                 average_banks[k].curve_points, CoordModeOrigin);
    XCopyArea(the_display, target, w, program_colors.background_gc, 0, 0, width, height, 0, 0);
    XSync(the_display, False);
  });
  std::printf("redraw_average, 12 banks x %d columns, %dx%d plot, curves cached: %.1f us\n", columns, width, height,
              cached * 1e6);
  std::printf("redraw_average, 12 banks rendered again first: %.1f us\n", rendered * 1e6);
  std::printf("12 XDrawLines of the same points + XCopyArea + XSync (X floor): %.1f us\n", floor * 1e6);
  std::printf("ratio cached %.2fx, rendered %.2fx (goal at most 1.5x)\n", cached / floor, rendered / floor);
  return columns == bins && target != w ? 0 : 1;
}
