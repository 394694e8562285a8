// Mapping changes reach the main window: with every mapping's channel set to
// "OFF" the notice "all input mappings disabled" replaces the data. The main
// window is built in this process on a private Xvfb, as the input mapping
// window's menus would drive it.
#include <gtest/gtest.h>

#include <Xm/MainW.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <memory>
#include <string>

#include "core/display_handles.h"
#include "app/startup.h"
#include "audio/input_routing.h"
#include "core/x_errors.h"
#include "views/spectrogram/color_maps.h"
#include "core/display_settings.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "support/toolkit_fixture.h"
#include "support/testkit.h"
#include "core/input_channels.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"

namespace {

std::unique_ptr<testkit::xvfb_server> server;

class mapping_display : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server));
    // The engine reaches the display through the program's hooks.
    install_engine_hooks();
    reset_display_settings();
    reset_engine_geometry();
    spectro.placement.width = 512;
    spectro.placement.height = 300;
    paused = 1;
    recording = playing = 0;
    validate_default_colors();
    init_program_colors(screen_number);
    input_mapping_init();
    // As the program builds it, with the visibility tracking its redraws check.
    open_main_window();
    ASSERT_NE(spectro_window.drawing_area, nullptr);
    XtMapWidget(app_shell);
    XSync(the_display, False);
  }
  static void TearDownTestSuite() { server.reset(); }

  // Dispatches the toolkit's events until cond holds (or a few seconds).
  template <class F>
  bool pump_until(F cond) {
    return testkit::wait_until([&] {
      while (XtAppPending(app_context) != 0) XtAppProcessEvent(app_context, XtIMAll);
      XSync(the_display, False);
      return cond();
    });
  }
};

TEST_F(mapping_display, every_mapping_off_shows_the_mapping_notice) {
  Display* x = server->connection();
  Window area = XtWindow(spectro_window.drawing_area);
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(x, area); }));
  // One input channel routed to A1, as a stream's routing leaves it.
  sample_rings.input_channel_count = 1;
  input_channels[0].enabled = 1;
  source_labels[1] = {0, source_stream};
  source_label_count = 2;
  input_mapping& a1 = input_mappings[0];
  a1.enabled = 1;
  a1.active = 1;
  a1.x_channel = 0;
  a1.x_label = 1;
  a1.transform = transform_fourier;

  // The input mapping window's channel menu set to "OFF" for A1, the only
  // mapping on.
  change_mapping_channel(0, 0);
  EXPECT_EQ(a1.enabled, 0);
  EXPECT_EQ(a1.active, 0);
  EXPECT_EQ(spectro_window.notice_shown, 1);
  std::optional<testkit::window_image> img;
  std::optional<std::pair<int, int>> at;
  ASSERT_TRUE(pump_until([&] {
    img = testkit::capture(x, area);
    if (!img) return false;
    const int baseline = img->height / 2;
    at = testkit::find_text(x, *img, "7x13", "all input mappings disabled", baseline - 14, baseline);
    return at.has_value();
  }));
  // Centred on the first group, which spans the 512-pixel window; 192
  // pixels of text.
  EXPECT_EQ(at->first, (512 - 192) / 2);
  // Nothing else is drawn: the notice's box is the only ink.
  long lit = 0;
  for (const testkit::rgb& p : img->pixels) lit += p != testkit::rgb{0, 0, 0} ? 1 : 0;
  EXPECT_GT(lit, 50);
  EXPECT_LT(lit, 27 * 7 * 13);
  // The input is still there: the devices notice is not the one shown.
  const int baseline = img->height / 2;
  EXPECT_FALSE(testkit::find_text(x, *img, "7x13", "all input devices disabled", baseline - 14, baseline));
}

}  // namespace
