// A measurement window built in this process on a private server: a row
// is sent to the server as one request per run of changed characters.
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <memory>

#include "views/analysis/measurements_window.h"
#include "core/display_handles.h"
#include "views/spectrogram/color_maps.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"
#include "support/testkit.h"
#include "core/run_mode.h"
#include "core/screen.h"
#include "analysis/measurements.h"

namespace {

std::unique_ptr<testkit::xvfb_server> server;

class measure_draw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true}));
    vector_ops_init();
    validate_default_colors();
    init_program_colors(screen_number);
    input_mapping_init();
    input_mappings[0].enabled = 1;
    input_mappings[0].active = 1;
    input_mappings[0].transform = 1;
    paused = 1;
    measure_init();
    measure_fonts_init();
  }
  static void TearDownTestSuite() { server.reset(); }

  static void pump() { testkit::pump_toolkit(); }
};

TEST_F(measure_draw, only_changed_runs_are_sent) {
  open_measurement_window(nullptr, reinterpret_cast<XtPointer>(kind_primary_hz), nullptr);
  ASSERT_TRUE(testkit::wait_until([] {
    pump();
    return measure_windows[kind_primary_hz].mapped != 0;
  }));
  ASSERT_EQ(measure_windows[kind_primary_hz].rows, 1);
  struct step {
    const char* text;
    long requests;
  } steps[] = {
      {"   990.5273 Hz ", 1},  // first: the whole row
      {"   990.5273 Hz ", 0},  // nothing changed
      {"   990.5283 Hz ", 1},  // one character
      {"   991.5284 Hz ", 2},  // two runs apart
      {"  1000.5284 Hz ", 1},  // one run of several characters
      {"  +inf.0000 dB ", 3},
  };
  for (const step& s : steps) {
    const long before = measure_draw_requests;
    measure_set_row_text(kind_primary_hz, 0, s.text);
    measure_draw_hook(kind_primary_hz);
    XSync(the_display, False);
    EXPECT_EQ(measure_draw_requests - before, s.requests) << s.text;
  }
}

}  // namespace
