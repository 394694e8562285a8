// The "stats" window built in this process on a private Xvfb with the real
// Motif widgets: its texts, the jump step spinner's keys and wheel, and the
// first update after opening.
#include <gtest/gtest.h>

#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <memory>
#include <string>

#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/common/window_frame.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/stats.h"
#include "views/spectrogram/stats_window.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "support/testkit.h"
#include "support/toolkit_fixture.h"
#include "core/run_mode.h"
#include "core/screen.h"

namespace {

// Shared by every test in the suite: it is created in SetUpTestSuite and destroyed in
// TearDownTestSuite.
std::unique_ptr<testkit::xvfb_server> server;

std::string text_of(Widget w) {
  if (w == nullptr) return "<none>";
  char* t = XmTextFieldGetString(w);
  std::string s = t != nullptr ? t : "";
  XtFree(t);
  return s;
}

class stats_window_gui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true}));
    reset_display_settings();
    validate_default_colors();
    // The display settings and colours are set up once, before any test opens the stats window.
    init_program_colors(screen_number);
  }
  static void TearDownTestSuite() { server.reset(); }
  // Each try drains the pending Xt events, then calls XSync so the requests reach the server
  // before the condition is checked. wait_until repeats the tries until the condition holds or it
  // gives up.
  static bool pump_until(const std::function<bool()>& cond) {
    return testkit::wait_until([&] {
      while (XtAppPending(app_context) != 0) XtAppProcessEvent(app_context, XtIMAll);
      XSync(the_display, False);
      return cond();
    });
  }
};

TEST_F(stats_window_gui, opens_with_its_rows_and_the_spinner_moves_the_jump_step) {
  geometry.jump_step = 3;
  open_stats_window();
  ASSERT_TRUE(stats_window_shown());
  Widget step = stats_window_text("jump step");
  ASSERT_NE(step, nullptr);
  for (const char* label : {"transform count", "transforms/sec", "video FPS", "stalls", "potential drops"})
    EXPECT_NE(stats_window_text(label), nullptr) << label;
  // The keys and clicks below are sent to this window, so the test waits until it is viewable.
  ASSERT_TRUE(pump_until([&] { return testkit::window_viewable(the_display, XtWindow(step)); }));
  // The step is shown right-aligned in four characters.
  EXPECT_EQ(text_of(step), "   3");
  // Keys on the spinner's text: Right by 1, Alt+Right by 5, Left/Down back.
  ASSERT_TRUE(testkit::key(server->display(), XtWindow(step), "Right"));
  EXPECT_TRUE(pump_until([] { return geometry.jump_step == 4; })) << geometry.jump_step;
  ASSERT_TRUE(testkit::key(server->display(), XtWindow(step), "alt+Right"));
  // Alt+Right adds 5 to the 4 reached above, giving 9.
  EXPECT_TRUE(pump_until([] { return geometry.jump_step == 9; })) << geometry.jump_step;
  EXPECT_TRUE(pump_until([&] { return text_of(step) == "   9"; })) << text_of(step);
  // The wheel: button 5 lowers.
  ASSERT_TRUE(testkit::click(server->display(), XtWindow(step), 5, 5, 5));
  // Button 5 lowers the step by one, from 9 to 8.
  EXPECT_TRUE(pump_until([] { return geometry.jump_step == 8; })) << geometry.jump_step;
  // At the floor the keys stay at 1.
  geometry.jump_step = 1;
  ASSERT_TRUE(testkit::key(server->display(), XtWindow(step), "Down"));
  // Down at the floor must leave the step at 1; only then does Right give 2.
  ASSERT_TRUE(testkit::key(server->display(), XtWindow(step), "Right"));
  EXPECT_TRUE(pump_until([] { return geometry.jump_step == 2; })) << geometry.jump_step;
}

TEST_F(stats_window_gui, the_first_update_after_opening_shows_zero_per_second) {
  open_stats_window();
  transform_counter.fetch_add(1000);
  stats_update();
  // 1000 transforms arrived before the first update, yet both rates read 0; the count row shows
  // the counter formatted the same way.
  EXPECT_EQ(text_of(stats_window_text("transforms/sec")), "             0");
  EXPECT_EQ(text_of(stats_window_text("video FPS")), "             0");
  char expected[32];
  stats_value_text(static_cast<long long>(transform_counter.load()), expected);
  EXPECT_EQ(text_of(stats_window_text("transform count")), expected);
  close_window(window_stats);
  EXPECT_FALSE(stats_window_shown());
}

TEST_F(stats_window_gui, rates_follow_the_counters_and_a_lagging_rate_is_red) {
  open_stats_window();
  stats_update();
  Widget rate = stats_window_text("transforms/sec"), fps = stats_window_text("video FPS");
  ASSERT_NE(rate, nullptr);
  // The foreground colour is read before any lag, as the reference for normal.
  Pixel ok_colour = 0;
  XtVaGetValues(rate, XmNforeground, &ok_colour, nullptr);
  // New transforms and frames since the last update: both rates leave 0.
  ASSERT_TRUE(pump_until([&] {
    // New counts are added on every try, so each update sees a nonzero interval.
    transform_counter.fetch_add(50);
    display_pacing.frames += 5;
    stats_update();
    return text_of(rate) != "             0" && text_of(fps) != "             0";
  })) << text_of(rate) << " / " << text_of(fps);
  // Below the rate the input needs, twice in a row while recording: red.
  const int saved_floor = geometry.transform_rate_floor;
  const int saved_recording = recording, saved_paused = paused;
  // A floor of 1 << 30 is a rate no run reaches; with recording on and not paused, the rate counts
  // as lagging.
  geometry.transform_rate_floor = 1 << 30;
  recording = 1;
  paused = 0;
  auto colour = [&] {
    Pixel p = 0;
    XtVaGetValues(rate, XmNforeground, &p, nullptr);
    return p;
  };
  EXPECT_TRUE(pump_until([&] {
    transform_counter.fetch_add(50);
    stats_update();
    return colour() != ok_colour;
  }));
  // Keeping up again: back to the normal colour.
  geometry.transform_rate_floor = 0;
  EXPECT_TRUE(pump_until([&] {
    transform_counter.fetch_add(50);
    stats_update();
    return colour() == ok_colour;
  }));
  // A potential drop is counted in its row.
  const std::string drops = text_of(stats_window_text("potential drops"));
  note_potential_drop();
  EXPECT_TRUE(pump_until([&] {
    stats_update();
    return text_of(stats_window_text("potential drops")) != drops;
  }));
  // The floor and run mode are restored for the tests that follow.
  geometry.transform_rate_floor = saved_floor;
  recording = saved_recording;
  paused = saved_paused;
  close_window(window_stats);
}

}  // namespace
