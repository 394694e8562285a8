/*
 * Keeps the progress dialog's state and turns step counts into bar percentages. open_progress_bar
 * enters the busy depth and resets the state, progress_set_total derives the scale from a step
 * count, progress_update moves the bar and pumps events, and progress_close fills the bar and
 * leaves the busy depth. The bar reaches the screen only through progress_display's hooks, any of
 * which may be null.
 */
#include "core/progress.h"

#include <climits>
#include <cmath>

#include "core/display_handles.h"
#include "core/shortcuts.h"

progress_state_record progress_state;
progress_display_record progress_display;

namespace {

// A percent at or below the one shown is ignored, so the bar never moves back; the hook sees the
// old and new percent before percent_shown changes.
void move_bar(int p) {
  if (p <= progress_state.percent_shown) return;
  if (progress_display.bar_moved != nullptr) progress_display.bar_moved(progress_state.percent_shown, p);
  progress_state.percent_shown = p;
}

}  // namespace

// Example: 200 steps with span -1 at 50 percent shown gives e = 0.5 and d = 400; 50 steps with
// span 25 gives 200. Other spans, or e of 0, leave steps unchanged.
float progress_steps_covering(int steps, int span, int percent_shown) {
  float d = static_cast<float>(steps);
  if (span == -1) {
    const float e = static_cast<float>(1.0 - percent_shown / 100.0);
    if (e > 0.0f) d = d / e;
  } else if (span > 0 && span < 100) {
    d = static_cast<float>(static_cast<double>(d) * 100.0 / span);
  }
  return d;
}

// Rounds steps * scale to a whole percent, clamped to 0..100; negative or NaN gives 0. Example:
// 100 steps at scale 1/300 gives 33.
int progress_percent_for(long long steps, float scale) {
  const double p = std::rint(static_cast<double>(steps) * scale * 100.0);
  if (!(p > 0.0)) return 0;
  return p > 100.0 ? 100 : static_cast<int>(p);
}

// The inverse: 33 percent at scale 1/300 gives 99 steps; a scale of 0 or NaN gives 0.
int progress_steps_for(int percent, float scale) {
  if (!(scale > 0.0f)) return 0;
  const float r = std::rint(static_cast<float>(percent / 100.0 / scale));
  return r > 2e9f ? INT_MAX : static_cast<int>(r);
}

void open_progress_bar(const char* title) {
  // Until the operation closes the dialog, commands that reallocate,
  // recompute or quit wait (run_when_not_busy), and the browse work rests.
  if (!progress_state.active) busy_enter();
  progress_state.active = 1;
  progress_state.stop_requested = 0;
  progress_state.percent_shown = 0;
  // A scale of 0 keeps every update at 0 percent until progress_set_total runs.
  progress_state.scale = 0.0f;
  if (progress_display.show != nullptr) progress_display.show(title);
}

int progress_set_total(int steps, int span) {
  if (!progress_state.active) return INT_MAX;
  const float d = progress_steps_covering(steps, span, progress_state.percent_shown);
  // A total of no steps gets scale 1, so a single step fills the bar.
  progress_state.scale = d > 0.0f ? 1.0f / d : 1.0f;
  const double per = std::rint(static_cast<double>(d) / 100.0);
  // Steps per percent: d = 400 gives 4, and d below 50 rounds to 0, so 1 is returned.
  if (!(per >= 1.0)) return 1;
  return per > INT_MAX ? INT_MAX : static_cast<int>(per);
}

int progress_update(long long steps_done) {
  if (!progress_state.active) return 0;
  move_bar(progress_percent_for(steps_done, progress_state.scale));
  // What the pump dispatches (Stop, exposures, other commands) must not
  // free what the operation works on.
  {
    busy_scope busy;
    if (the_display != nullptr) process_pending_events(0);
  }
  return progress_state.stop_requested;
}

int progress_steps_done() { return progress_steps_for(progress_state.percent_shown, progress_state.scale); }

void progress_close() {
  if (!progress_state.active) return;
  // A stopped bar stays where Stop left it.
  if (!progress_state.stop_requested && progress_state.percent_shown < 100) move_bar(100);
  if (progress_display.hide != nullptr) progress_display.hide();
  progress_state.active = 0;
  // Matches the one busy_enter that open_progress_bar made while inactive.
  busy_leave();
}

int progress_active() { return progress_state.active; }
