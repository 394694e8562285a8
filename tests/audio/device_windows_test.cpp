// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "audio/device_window_widgets.h"
#include "audio/device_windows.h"

// One table of function pointers runs the same checks on the input and the output devices window.
TEST(device_windows, placements_kept_and_never_shown) {
  struct row {
    void (*init)();
    void (*set_desktop)(int);
    void (*set_position)(int, int);
    void (*get_position)(int*, int*);
    int (*desktop)();
    int (*shown)();
  } rows[] = {
      {input_devices_init, input_devices_set_desktop, input_devices_set_position, input_devices_get_position,
       input_devices_desktop, input_devices_shown},
      {output_devices_init, output_devices_set_desktop, output_devices_set_position, output_devices_get_position,
       output_devices_desktop, output_devices_shown},
  };
  for (const auto& r : rows) {
    // Before any setter runs after init, the position reads -1, -1 and the desktop reads -1.
    r.init();
    int x = 0, y = 0;
    r.get_position(&x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(r.desktop(), -1);
    // The setters only store values: no window is built here, so shown() stays 0 after them.
    r.set_desktop(3);
    r.set_position(100, 200);
    r.get_position(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(r.desktop(), 3);
    EXPECT_EQ(r.shown(), 0);
  }
  // Without the windows there is no row to fill.
  EXPECT_EQ(set_input_device_info(0, "x"), nullptr);
  EXPECT_EQ(set_stdin_info("x"), nullptr);
  EXPECT_EQ(set_jack_out_info("x"), nullptr);
}

// The down mixer's range follows the decimation: real input from 0,
// quadrature input on both sides.
TEST(device_windows, down_mixer_range_for_each_decimation) {
  // Each row pairs a decimation and a quadrature flag with the range expected for it.
  struct row {
    int decimate_by, quadrature;
    downmix_range want;
  } rows[] = {
      {1, 0, {0, 1, 128, 1}},            // a = 8192: at least 1
      {2, 0, {0, 4096, 64, 2048}},
      {8, 0, {0, 7168, 16, 512}},
      {8, 1, {-7168, 7168, 16, 1024}},
      {4096, 0, {0, 8190, 1, 1}},
  };
  for (const row& r : rows) {
    // For decimation 8, real input gives 0 to 7168, slider 16 and page 512; quadrature input
    // mirrors the lower end to -7168 and doubles the page to 1024.
    const downmix_range got = downmix_limits(r.decimate_by, r.quadrature);
    // Each field is checked on its own, and the decimation in the message shows which row failed.
    EXPECT_EQ(got.least, r.want.least) << r.decimate_by;
    EXPECT_EQ(got.most, r.want.most) << r.decimate_by;
    EXPECT_EQ(got.slider, r.want.slider) << r.decimate_by;
    EXPECT_EQ(got.page, r.want.page) << r.decimate_by;
  }
}
