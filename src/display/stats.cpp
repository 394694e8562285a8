/*
 * Runs a repeating Xt timer that counts ticks every stats_interval_ms. stats_start arms it, the
 * callback re-arms itself, and stats_stop removes it.
 */
#include "display/stats.h"

#include <X11/Intrinsic.h>

#include "core/display_handles.h"
#include "core/state.h"

stats_counts stats_rows;

namespace {

struct stats_timer_state {
  XtIntervalId timer = 0;
  unsigned long ticks = 0;
} stats_state;

void stats_timer_cb(XtPointer, XtIntervalId*) {
  // Clears the id before re-arming, so without an app context the state reads as disarmed.
  stats_state.timer = 0;
  ++stats_state.ticks;
  // Rates are measured here once the streams count their samples.
  if (app_context != nullptr)
    stats_state.timer = XtAppAddTimeOut(app_context, stats_interval_ms, stats_timer_cb, nullptr);
}

}  // namespace

void stats_start() {
  // Already armed is a no-op, which prevents two timer chains.
  if (stats_state.timer != 0 || app_context == nullptr) return;
  stats_state.timer = XtAppAddTimeOut(app_context, stats_interval_ms, stats_timer_cb, nullptr);
}

void stats_stop() {
  if (stats_state.timer != 0) XtRemoveTimeOut(stats_state.timer);
  stats_state.timer = 0;
}

unsigned long stats_ticks() { return stats_state.ticks; }
int stats_armed() { return stats_state.timer != 0; }
