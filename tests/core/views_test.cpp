/*
 * Tests the view registry, where each view registers a name, the state bits it shows and a refresh
 * callback. mark_changed gathers pending bits, and refresh_views calls each view whose bits were
 * marked, in registration order, passing only its own share. Each test unregisters its views, so
 * the registry returns to its earlier size.
 */
#include "core/views.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string calls;

void ruler(view_states changed) { calls += "ruler:" + std::to_string(changed) + " "; }
void bar(view_states changed) { calls += "bar:" + std::to_string(changed) + " "; }
void relayout(view_states) {
  calls += "relayout ";
  mark_changed(view_state::frequency_range);  // a refresh that changes more
}
void marks_itself(view_states) {
  calls += "x ";
  mark_changed(view_state::stats);
}

}  // namespace

TEST(views, each_marked_view_refreshes_once_with_what_changed_for_it) {
  calls.clear();
  register_view({"test ruler", view_state::time_position | view_state::time_zoom, ruler});
  register_view({"test bar", bits(view_state::time_position), bar});
  mark_changed(view_state::time_zoom);
  mark_changed(view_state::time_zoom);
  mark_changed(view_state::selection);  // nobody here shows it
  refresh_views();
  // Both marks merged into one call. From this case and the next, time_position is 1 and time_zoom
  // is 2, so the ruler's 3 is their union.
  EXPECT_EQ(calls, "ruler:2 ");
  // Bits that no view shows are cleared too.
  EXPECT_EQ(pending_view_changes(), 0u);
  calls.clear();
  mark_changed(view_state::time_position | view_state::time_zoom);
  refresh_views();
  EXPECT_EQ(calls, "ruler:3 bar:1 ");
  calls.clear();
  refresh_views();  // nothing marked: nothing refreshed
  EXPECT_EQ(calls, "");
  unregister_view("test ruler");
  unregister_view("test bar");
}

TEST(views, marks_made_during_a_refresh_are_followed_and_a_loop_ends) {
  calls.clear();
  const int before = registered_view_count();
  register_view({"test relayout", bits(view_state::sample_rate), relayout});
  register_view({"test ruler", bits(view_state::frequency_range), ruler});
  register_view({"test ruler", bits(view_state::frequency_range), ruler});  // again: replaced
  EXPECT_EQ(registered_view_count(), before + 2);
  mark_changed(view_state::sample_rate);
  refresh_views();
  // relayout's mark during the refresh reaches the ruler registered after it, as 4.
  EXPECT_EQ(calls, "relayout ruler:4 ");
  register_view({"test loop", bits(view_state::stats), marks_itself});
  calls.clear();
  mark_changed(view_state::stats);
  refresh_views();
  // The view that marks itself runs four times, and then refresh_views stops.
  EXPECT_EQ(calls, "x x x x ");
  unregister_view("test relayout");
  unregister_view("test ruler");
  unregister_view("test loop");
  EXPECT_EQ(registered_view_count(), before);
  mark_changed(0);
  (void)pending_view_changes();
}
