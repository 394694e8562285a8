// The models announce what changed to the views instead of calling their
// windows: each step marks the part of the state its window shows and
// leaves the window a request of what to show again. A table: model steps
// as rows, the state marked and the request left as columns.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "analysis/measurements.h"
#include "core/views.h"

namespace {

struct step_case {
  std::string name;
  std::function<void()> step;
  view_state marked;
  std::function<bool()> requested;  // the request the window's view will take
};

TEST(model_views, steps_mark_their_views_and_leave_a_request) {
  const step_case cases[] = {
      {"average bank shown", [] { average_display_cb(0, 1); }, view_state::average_data,
       [] { return average_view_request.update == 1 && average_view_request.layout == 0; }},
      {"average collecting buttons", [] { request_average_buttons(); }, view_state::average_data,
       [] { return average_view_request.buttons == 1; }},
      {"average new lines", [] { announce_average_new_data(); }, view_state::average_data,
       [] { return average_view_request.new_data == 1; }},
      {"drift rate clamped and shown", [] { clamp_drift_rate(1); }, view_state::drift_data,
       [] { return drift_view_request.rate == 1 && drift_view_request.rate_scale == 1; }},
      {"drift integrator off", [] { drift_integrator_off(0); }, view_state::drift_data,
       [] { return drift_view_request.controls == 1; }},
      {"histogram cleared", [] { histogram_clear(); }, view_state::histogram_data,
       [] { return histogram_view_request.update == 1 && histogram_view_request.clear == 1; }},
      {"histogram new data", [] { histogram_new_data(); }, view_state::histogram_data,
       [] { return histogram_view_request.draw == 1 && histogram_view_request.update == 0; }},
      {"equalization recomputed", [] { compute_equalization({.update_window = true}); }, view_state::equalization,
       [] { return equalization_view_request.update == 1 && equalization_view_request.draw == 1; }},
      {"measurements re-formatted", [] { measure_reformat_all(); }, view_state::measurement_data,
       [] { return true; }},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.name);
    refresh_views();  // no view registered: only clears the marks
    average_view_request = {};
    drift_view_request = {};
    histogram_view_request = {};
    equalization_view_request = {};
    c.step();
    EXPECT_NE(pending_view_changes() & bits(c.marked), 0u);
    EXPECT_TRUE(c.requested());
  }
  refresh_views();
}

// Requests made before the window's view ran add up: every part asked for
// is shown once, by the next refresh.
TEST(model_views, requests_add_up_until_the_view_takes_them) {
  average_view_request = {};
  request_average_update({.layout = true});
  request_average_update({.title = true, .db_axis = true});
  EXPECT_EQ(average_view_request.layout, 1);
  EXPECT_EQ(average_view_request.title, 1);
  EXPECT_EQ(average_view_request.db_axis, 1);
  EXPECT_EQ(average_view_request.hz_axis, 0);
  drift_view_request = {};
  request_drift_beam(1);
  request_drift_beam(0);
  EXPECT_EQ(drift_view_request.beam_scale, 1);
  histogram_view_request = {};
  request_histogram_refresh({.strips = true});
  EXPECT_EQ(histogram_view_request.strips, 1);
  refresh_views();
  average_view_request = {};
  drift_view_request = {};
  histogram_view_request = {};
}

}  // namespace
