// The progress dialog's arithmetic and its refusals, without an X server.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "audio/play_engine.h"
#include "core/display_handles.h"
#include "core/shortcuts.h"
#include "core/progress.h"
#include "views/spectrogram/transport.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "core/run_mode.h"

namespace {

class progress_test : public ::testing::Test {
 protected:
  // A null display lets the progress calls run without an X server. progress_state is reset before
  // and after each test, so one test's stop flag or percentage does not carry into the next.
  void SetUp() override {
    the_display = nullptr;
    progress_state = progress_state_record{};
  }
  void TearDown() override { progress_state = progress_state_record{}; }
};

TEST_F(progress_test, totals_and_percentages) {
  // 1,000 steps over the whole bar: scale 0.001, 10 steps a percent.
  open_progress_bar("test");
  // 1000 steps over a span of 100 give d = 1000: the scale is 1/d = 0.001, and set_total returns
  // 10 steps per percent.
  EXPECT_EQ(progress_set_total(1000, 100), 10);
  EXPECT_FLOAT_EQ(progress_state.scale, 0.001f);
  EXPECT_EQ(progress_update(500), 0);
  EXPECT_EQ(progress_state.percent_shown, 50);
  progress_update(200);  // no going back
  EXPECT_EQ(progress_state.percent_shown, 50);
  progress_update(5000);  // never beyond the end
  EXPECT_EQ(progress_state.percent_shown, 100);
  progress_close();
  EXPECT_EQ(progress_active(), 0);

  // A second phase with span -1 at 40 %: 600 steps cover the rest, d = 1000.
  open_progress_bar("test");
  progress_set_total(100, 100);
  progress_update(40);
  EXPECT_EQ(progress_state.percent_shown, 40);
  // Span -1 spreads the 600 steps over the remaining 60 %: 600 / 0.6 gives d = 1000.
  // progress_steps_done then converts the 40 % already shown back to 400 steps, so updates carry
  // on from there.
  EXPECT_EQ(progress_set_total(600, -1), 10);
  EXPECT_FLOAT_EQ(progress_state.scale, 0.001f);
  EXPECT_EQ(progress_steps_done(), 400);
  progress_update(400 + 600);
  EXPECT_EQ(progress_state.percent_shown, 100);
  progress_close();

  // Span 50 with 300 steps: d = 600, the 300 steps end at 50 %.
  open_progress_bar("test");
  progress_set_total(300, 50);
  EXPECT_FLOAT_EQ(progress_state.scale, 1.0f / 600.0f);
  progress_update(300);
  EXPECT_EQ(progress_state.percent_shown, 50);
  progress_close();

  struct row {
    int steps, span, shown;
    float covering;
  };
  // Each row gives steps, span, percent shown and the steps expected over the whole bar. With span
  // -1 and 100 % shown there is no room left, so 10 comes back as 10. Zero and negative step
  // counts also come back unchanged.
  const row cases[] = {{1000, 100, 0, 1000.0f}, {600, -1, 40, 1000.0f}, {300, 50, 0, 600.0f},
                       {10, -1, 100, 10.0f},    {0, 100, 0, 0.0f},       {-5, 100, 0, -5.0f}};
  for (const row& c : cases) EXPECT_FLOAT_EQ(progress_steps_covering(c.steps, c.span, c.shown), c.covering);
  // Negative steps give 0 %, and a zero scale gives 0 steps.
  EXPECT_EQ(progress_percent_for(-10, 0.01f), 0);
  EXPECT_EQ(progress_steps_for(50, 0.0f), 0);
}

TEST_F(progress_test, without_a_dialog) {
  // With no dialog open, update reports no stop and set_total returns INT_MAX steps per percent.
  EXPECT_EQ(progress_update(10), 0);
  EXPECT_EQ(progress_set_total(1000, 100), INT_MAX);
  EXPECT_EQ(progress_active(), 0);
  progress_close();  // nothing to close
  EXPECT_EQ(progress_active(), 0);
}

TEST_F(progress_test, stop_is_reported_and_only_close_clears_active) {
  open_progress_bar("test");
  progress_set_total(100, 100);
  progress_update(30);
  progress_state.stop_requested = 1;  // Stop, or the window manager's close
  // The stop is reported as 1, yet the dialog stays active until progress_close.
  EXPECT_EQ(progress_update(31), 1);
  EXPECT_EQ(progress_active(), 1);
  progress_close();
  EXPECT_EQ(progress_state.percent_shown, 31);  // left where it stood
  EXPECT_EQ(progress_active(), 0);
}

TEST_F(progress_test, other_commands_refuse_while_active) {
  auto saved_hook = engine_hooks.progress_operation_active;
  // The engine sees the open dialog through this hook, which is restored at the end. While it is
  // active, start_play returns -1 and the record toggle leaves the run mode paused.
  engine_hooks.progress_operation_active = progress_active;
  set_run_mode_pause();
  open_progress_bar("test");
  // The browse work computes nothing and stays registered.
  EXPECT_EQ(line_work_proc(), 0);
  EXPECT_EQ(start_play(), -1);
  toggle_record_pause(record_switch::toggle);
  EXPECT_EQ(run_mode, run_mode_pause);
  progress_close();
  engine_hooks.progress_operation_active = saved_hook;
}

}  // namespace

namespace {

TEST(busy_test, a_transform_size_chosen_while_a_loop_pumps_events_waits_for_it) {
  the_display = nullptr;
  const int before = geometry.transform_size;
  busy_enter();
  // The client data carries the size as an integer inside the pointer. Inside busy_enter the
  // change waits and is applied at busy_leave. change_transform_size then restores the size the
  // test began with.
  set_transform_size(nullptr, reinterpret_cast<XtPointer>(static_cast<std::intptr_t>(1024)), nullptr);
  EXPECT_EQ(geometry.transform_size, before);
  busy_leave();
  EXPECT_EQ(geometry.transform_size, 1024);
  change_transform_size(before);
}

}  // namespace

namespace {

TEST(busy_test, commands_wait_until_the_progress_operation_closes) {
  the_display = nullptr;
  progress_state = progress_state_record{};
  const int before = geometry.transform_size;
  // Opening the dialog raises busy_depth. A size chosen during the operation is held until
  // progress_close brings the depth back to 0, and only then does it take effect.
  open_progress_bar("saving");
  EXPECT_GT(busy_depth(), 0);
  set_transform_size(nullptr, reinterpret_cast<XtPointer>(static_cast<std::intptr_t>(512)), nullptr);
  progress_set_total(10, 100);
  EXPECT_EQ(progress_update(5), 0);
  EXPECT_EQ(geometry.transform_size, before);  // not under the operation
  progress_close();
  EXPECT_EQ(busy_depth(), 0);
  EXPECT_EQ(geometry.transform_size, 512);
  change_transform_size(before);
}

}  // namespace
