// The spectrum panel drawn into a pixmap on a private X server: a line or
// dots trace draws over the grid, the "bars" type leaves the grid and the
// group separators alone, and a panel of 3 rows draws no trace.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <vector>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/spectrum_panel.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/screen.h"

namespace {

std::unique_ptr<testkit::xvfb_server> server;
constexpr int width = 400, height = 300;
Pixmap target = 0;
std::vector<float> spectrum(mapping_spectrum_offset + 4096);

unsigned long pixel_of(GC gc) {
  XGCValues v;
  XGetGCValues(the_display, gc, GCForeground, &v);
  return v.foreground;
}

// What the panel rows of the target hold after one drawing.
struct panel_pixels {
  long background = 0, grid = 0, separator = 0, other = 0;
};

class spectrum_panel_draw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {width, height, false}));
    reset_display_settings();
    validate_default_colors();
    init_program_colors(screen_number);
    scratch_pixmaps.double_buffering = 0;
    target = XCreatePixmap(the_display, root_window, width, height, static_cast<unsigned>(app_depth));
    spectro_window.spectro_drawable = static_cast<long>(target);
    spectro_window.width = width;
    spectro_window.height = height;
    spectro_window.visible = 1;
    spectro_window.notice_shown = 0;
    // Two groups side by side: the second one's separator at column 200.
    channel_groups[0] = {1, 0, 0, 200};
    channel_groups[1] = {1, 202, 202, 196};
    channel_groups[2] = {};
    freq_ticks.count = 3;
    freq_ticks.columns[0] = 50, freq_ticks.columns[1] = 100, freq_ticks.columns[2] = 150;
    level_ticks.count = 2;
    level_ticks.rows[0] = 20, level_ticks.rows[1] = 60;
    // One mapping in group A with a logarithmic ramp over the whole panel.
    for (int i = 0; i < 4096; ++i) spectrum[mapping_spectrum_offset + i] = static_cast<float>(i % 62 - 31);
    input_mapping_count = 1;
    input_mappings[0].enabled = 1;
    input_mappings[0].active = 1;
    input_mappings[0].channel_group = 0;
    input_mappings[0].transform = 1;
    input_mappings[0].space = space_logarithmic;
    input_mappings[0].analysis_buffer = spectrum.data();
    spectro.spectrum_on = 1;
    spectro.peak_smoothing = 0;
    spectro.grid_lines = 1;
    spectro.first_bin = 0;
    // No cursor over a group: no readout text in the panel.
    spectro_time.cursor_x = -1;
  }
  static void TearDownTestSuite() {
    input_mappings[0].analysis_buffer = nullptr;
    server.reset();
  }

  // The panel rows origin .. bottom - 1 after a drawing with the draw type.
  static panel_pixels draw(int type, int origin, int bottom) {
    spectro_geom.spectrogram_rows = origin - 1;
    spectro_geom.spectrum_origin = origin;
    spectro_geom.panel_bottom = bottom;
    spectro_geom.panel_rows = bottom - origin + 1;
    spectro_geom.panel_below = 1;
    spectro.spectrum_draw_type = type;
    XFillRectangle(the_display, target, program_colors.background_gc, 0, 0, width, height);
    draw_spectrum_panel(0);
    XSync(the_display, False);
    panel_pixels p;
    XImage* img = XGetImage(the_display, target, 0, origin, width, static_cast<unsigned>(bottom - origin), AllPlanes,
                            ZPixmap);
    if (img == nullptr) return p;
    const unsigned long background = pixel_of(program_colors.background_gc);
    const unsigned long grid = pixel_of(program_colors.grey_gc);
    const unsigned long separator = pixel_of(program_colors.foreground_gc);
    for (int y = 0; y < bottom - origin; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long v = XGetPixel(img, x, y);
        if (v == background) ++p.background;
        else if (v == grid) ++p.grid;
        else if (v == separator && x == 200) ++p.separator;
        else ++p.other;
      }
    XDestroyImage(img);
    return p;
  }
};

TEST_F(spectrum_panel_draw, only_bars_and_tiny_panels_leave_grid_and_separators_alone) {
  struct row {
    int type, origin, bottom;
    bool trace;
  } rows[] = {
      {1, 192, 300, true},   // lines
      {2, 192, 300, true},   // dots
      {3, 192, 300, false},  // bars: no trace at all
      {1, 298, 300, false},  // a panel of 3 rows: too small for a trace
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << ", rows " << r.bottom - r.origin);
    const panel_pixels p = draw(r.type, r.origin, r.bottom);
    EXPECT_GT(p.grid, 0);
    EXPECT_EQ(p.separator, r.bottom - r.origin);
    if (r.trace)
      EXPECT_GT(p.other, 50);
    else
      EXPECT_EQ(p.other, 0);
  }
}

}  // namespace
