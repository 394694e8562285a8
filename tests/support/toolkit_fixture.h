// The program's own toolkit opened inside the test process: a private Xvfb,
// the session shell on it, the display globals the widget code reads
// (the_display, screen, root, visual, colormap, depth) and the main window
// widget "top_window". For tests that build the program's real Motif widgets
// and read them back; open once per test suite:
//
//   static void SetUpTestSuite() {
//     ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true}));
//   }
//   static void TearDownTestSuite() { server.reset(); }
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break gtest.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include <functional>
#include <string>
#include <memory>

#include "support/wait.h"
#include "support/xvfb.h"

namespace testkit {

struct toolkit_options {
  int width = 0;         // of top_window; 0 leaves its own size
  int height = 0;
  bool realize = false;  // realize the session shell at once
  // Also what start-up sets up before any window draws: the vector kernels,
  // the noise tables and the program's colours.
  bool drawing = false;
};

// Starts the server into `server` and opens the toolkit on it. False (with
// the reason as a test failure) when the server did not start.
bool open_program_toolkit(std::unique_ptr<xvfb_server>& server, const toolkit_options& options = {});

// The program's display globals for d's default screen: the_display,
// screen_number, root_window, app_colormap and app_depth (app_visual is the
// caller's: without it history rows go as points).
void use_display_defaults(Display* d);

// Runs the toolkit's pending work, then waits for the server to have
// handled every request.
void pump_toolkit();
// Pumps until condition() holds or the timeout has passed; condition()'s
// last answer.
bool pump_toolkit_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = default_timeout);

// Why a user cannot reach the control (see unreachable_reason): a widget by
// its window, a gadget by its area in its parent's window; empty when it is
// reachable.
std::string unreachable_control(Widget control);
// Where a control stands: the window it draws in and its area there.
struct control_box {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
};
control_box control_area(Widget control);
// A click of button 1 in the middle of the control, as a user clicks it.
bool click_control(const std::string& display, Widget control);

}  // namespace testkit
