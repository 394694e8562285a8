// The waveform window's redraw beside the X floor, in the same process on the
// same server: microseconds per waveform_draw at 2048 columns for timebases
// 1, 64 and 4096 (fetch, column extremes, points, polylines, copy), beside one
// 2048-point XDrawLines into the same off-screen pixmap plus one XCopyArea to
// the window, and beside a plain scan of the samples each view covers (the
// floor for reading them). Each draw is followed by XSync, so the server's
// share is counted. Run by waveform_draw_bench.sh under an Xvfb wide enough
// for 2048 columns.
#include <X11/Shell.h>
#include <Xm/MainW.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/waveform.h"
#include "views/analysis/waveform_window.h"
#include "core/display_handles.h"
#include "core/shells.h"
#include "views/spectrogram/color_maps.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/sample_fetch.h"
#include "core/input_channels.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"

#include "bench_timing.h"
#include "x_bench.h"

namespace {

constexpr int columns = 2048;
constexpr int ring_size = 1 << 24;  // enough for 4096 samples a column

}  // namespace

int main() {
  vector_ops_init();
  if (!open_bench_display("waveform_draw_bench")) return 1;
  input_mapping_init();

  // A tone with noise over the whole ring, one channel, one mapping.
  std::vector<int16_t> ring(ring_size);
  uint32_t seed = 1;
  for (int i = 0; i < ring_size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    ring[static_cast<size_t>(i)] =
        static_cast<int16_t>(12000.0 * std::sin(i * 0.0621) + static_cast<int>(seed >> 22) - 512);
  }
  input_channels[0].ring = ring.data();
  input_channels[0].enabled = 1;
  sample_rings.ring_size = ring_size;
  sample_rings.ring_fill = ring_size;
  sample_rings.ring_write_pos = ring_size - 1;
  sample_rings.ring_wrap_end = 0;
  geometry.transform_size = 2048;
  geometry.slide_size = 108;
  paused = 1;
  recording = 0;
  waveform_state.placement.width = columns;
  waveform_state.placement.height = 180;
  waveform_state.windowing_overlay = 0;
  waveform_state.rulers_shown = 0;
  open_waveform_window(nullptr, nullptr, nullptr);
  if (!pump_until_viewable(waveform_ui.drawable)) {
    std::fprintf(stderr, "waveform_draw_bench: the waveform window did not map\n");
    return 1;
  }
  const Window w = waveform_ui.drawable;
  if (waveform_state.width != columns) {
    std::fprintf(stderr, "waveform_draw_bench: %d columns, not %d (screen too narrow)\n", waveform_state.width, columns);
    return 1;
  }

  // The floor: one polyline of 2048 points and one area copy.
  const Pixmap target = XCreatePixmap(the_display, w, columns, 180, static_cast<unsigned>(app_depth));
  std::vector<XPoint> points(columns);
  for (int c = 0; c < columns; ++c)
    points[static_cast<size_t>(c)] = {static_cast<short>(c), static_cast<short>(90 + 80 * std::sin(c * 0.05))};
  const double floor = seconds_per_call([&] {
    XFillRectangle(the_display, target, program_colors.background_gc, 0, 0, columns, 180);
    XDrawLines(the_display, target, program_colors.foreground_gc, points.data(), columns, CoordModeOrigin);
    XCopyArea(the_display, target, w, program_colors.foreground_gc, 0, 0, columns, 180, 0, 0);
    XSync(the_display, False);
  });
  std::printf("1 XDrawLines of %d points + XCopyArea + XSync (X floor): %.1f us\n", columns, floor * 1e6);
  int status = 0;
  for (const int timebase : {1, 64, 4096}) {
    waveform_set_timebase(timebase);
    waveform_state.offset = 0;
    const double draw = seconds_per_call([] {
      waveform_draw(1);
      XSync(the_display, False);
    });
    // The samples the view covers, read every point-stride'th as the draw
    // does, with their extremes per column: the scan floor.
    const int stride = std::max(1, waveform_state.point_stride);
    const long long span = static_cast<long long>(timebase) * columns;
    volatile int sink = 0;
    const double scan = seconds_per_call([&] {
      int lo = 0, hi = 0;
      const int16_t* v = ring.data() + (ring_size - 1 - span);
      for (long long i = 0; i < span; i += stride) {
        lo = std::min<int>(lo, v[i]);
        hi = std::max<int>(hi, v[i]);
      }
      sink = lo + hi;
    });
    (void)sink;
    std::printf("waveform_draw, %d columns, timebase %d (stride %d): %.1f us; scan %.1f us; "
                "ratio to floor + scan %.2fx (goal at most 2x)\n",
                columns, timebase, stride, draw * 1e6, scan * 1e6, draw / (floor + scan));
    // The trace was drawn: every column has its extremes.
    const float* lo = nullptr;
    const float* hi = nullptr;
    if (!waveform_ui.channel_points[0] || waveform_extremes(0, &lo, &hi) != columns) status = 1;
  }
  XFreePixmap(the_display, target);
  return status;
}
