// The spectrum panel's frame beside the X floor, in the same run on the same
// server: microseconds per draw_spectrum_panel (3 groups of 1024 bins in the
// widest window the program opens, 2048 columns, split as the layout splits
// it; line traces, peak smoothing, grid, double buffered) and per XCopyArea of
// the same panel area from the scratch pixmap to the window; each followed by
// XSync so the server's share is counted. Run by panel_bench.sh under Xvfb.
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/spectrum_panel.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "core/screen.h"

#include "bench_timing.h"

namespace {

constexpr int groups = 3;
constexpr int bins = 1024;
constexpr int panel_height = 108;
constexpr int spectrogram_height = 256;

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "panel_bench: no X display\n");
    return 1;
  }
  the_display = d;
  screen_number = DefaultScreen(d);
  root_window = RootWindow(d, screen_number);
  app_visual = DefaultVisual(d, screen_number);
  app_colormap = DefaultColormap(d, screen_number);
  app_depth = DefaultDepth(d, screen_number);
  init_program_colors(screen_number);

  // Three groups of 1024 bins want 3076 columns; the window stops at 2048.
  const int width = std::min(groups * bins + 2 * (groups - 1), spectro_size_cap);
  const int active[3] = {1, 1, 1};
  int widths[3] = {}, starts[3] = {};
  split_panel_length(width, active, bins, widths, starts);
  const int height = spectrogram_height + panel_height;
  Window w = XCreateSimpleWindow(d, root_window, 0, 0, width, height, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);

  spectro_window.spectro_drawable = static_cast<long>(w);
  spectro_window.visible = 1;
  spectro_window.notice_shown = 0;
  spectro_window.width = width;
  spectro_window.height = height;
  spectro_geom.spectrogram_rows = spectrogram_height - 1;
  spectro_geom.spectrum_origin = spectrogram_height;
  spectro_geom.panel_bottom = height;
  spectro_geom.panel_rows = height - spectrogram_height + 1;
  spectro_time.cursor_x = -1;  // no cursor readout in the panel

  spectro.spectrum_on = 1;
  spectro.peak_smoothing = 1;
  spectro.grid_lines = 1;
  spectro.spectrum_draw_type = 1;
  spectro.peak_draw_type = 1;
  peaks.decay = 8;
  set_peak_decay_step(86.0, 1);
  reset_peak_hold();

  // Ticks as the layout gives them for this size: a frequency tick every 64
  // columns, a level tick every 16 rows.
  freq_ticks.count = 0;
  for (int c = 0; c < widths[0] && freq_ticks.count < tick_max; c += 64) freq_ticks.columns[freq_ticks.count++] = c;
  level_ticks.count = 0;
  for (int r = 16; r < panel_height && level_ticks.count < tick_max; r += 16) level_ticks.rows[level_ticks.count++] = r;

  std::vector<std::vector<float>> buffers(groups, std::vector<float>(mapping_spectrum_offset + transform_bins_max));
  input_mapping_count = groups;
  for (int g = 0; g < groups; ++g) {
    channel_groups[g] = {1, starts[g], starts[g], widths[g]};
    input_mapping& m = input_mappings[g];
    m.enabled = 1;
    m.active = 1;
    m.channel_group = g;
    m.transform = 1;
    m.space = space_logarithmic;
    m.color_key = g;
    m.analysis_buffer = buffers[g].data();
    // A falling spectrum with a peak per group and a ripple, within the panel.
    for (int i = 0; i < bins; ++i)
      buffers[g][mapping_spectrum_offset + i] =
          static_cast<float>(20.0 - 40.0 * i / bins + 8.0 * std::sin(i * 0.37 + g) + (i == 46 * (g + 1) ? 10.0 : 0.0));
  }

  // The panel area the frame copies, in the scratch pixmap it draws through.
  const int copy_width = width;
  scratch_pixmaps.double_buffering = 1;
  scratch_pixmaps.width = width;
  scratch_pixmaps.height = panel_height;
  scratch_pixmaps.pixmap = XCreatePixmap(d, w, width, panel_height, app_depth);

  const long frames_before = spectrum_panel.frames;
  const double panel = seconds_per_call([&] {
    draw_spectrum_panel(0);
    XSync(d, False);
  });
  const long frames = spectrum_panel.frames - frames_before;
  const int traces = spectrum_panel.traces;
  const double floor = seconds_per_call([&] {
    XCopyArea(d, scratch_pixmaps.pixmap, w, program_colors.background_gc, 0, 0, copy_width, panel_height, 0,
              spectrogram_height);
    XSync(d, False);
  });
  std::printf("draw_spectrum_panel %d groups of %d bins in %d columns (%d, %d, %d), %d rows (%d traces, %ld frames): "
              "%.1f us\n",
              groups, bins, width, widths[0], widths[1], widths[2], panel_height, traces, frames, panel * 1e6);
  std::printf("XCopyArea %dx%d + XSync (X floor): %.1f us\n", copy_width, panel_height, floor * 1e6);
  std::printf("ratio %.2fx (goal at most 4x)\n", panel / floor);
  // Every group's part of the panel holds a trace.
  int groups_drawn = 0;
  if (XImage* img = XGetImage(d, w, 0, spectrogram_height, width, panel_height, AllPlanes, ZPixmap)) {
    const unsigned long bg = XGetPixel(img, 0, panel_height - 1);
    for (int g = 0; g < groups; ++g) {
      int lit = 0;
      for (int y = 0; y < panel_height; ++y)
        for (int x = starts[g]; x < starts[g] + widths[g]; ++x) lit += XGetPixel(img, x, y) != bg ? 1 : 0;
      groups_drawn += lit > widths[g] ? 1 : 0;
    }
    XDestroyImage(img);
  }
  std::printf("groups drawn in the panel: %d of %d\n", groups_drawn, groups);
  XFreePixmap(d, scratch_pixmaps.pixmap);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return frames > 0 && traces == groups && groups_drawn == groups ? 0 : 1;
}
