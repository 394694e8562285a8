#include "support/toolkit_fixture.h"

#include <Xm/MainW.h>
#include <Xm/Xm.h>
#include <X11/Shell.h>

#include <string>

#include "core/display_handles.h"
#include "core/shells.h"
#include "app/startup.h"
#include "core/views.h"
#include "core/x_errors.h"
#include "views/spectrogram/color_maps.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "support/x_windows.h"
#include "core/screen.h"

namespace testkit {

bool open_program_toolkit(std::unique_ptr<xvfb_server>& server, const toolkit_options& options) {
  server = std::make_unique<xvfb_server>();
  if (!server->ok()) {
    ADD_FAILURE() << "Xvfb: " << server->error();
    return false;
  }
  install_x_error_handler();
  // The audio models reach the windows built here as the program's do.
  install_audio_hooks();
  // The window rows, the error dialogs, quit's settings writer and the
  // progress window, as at start-up.
  install_view_hooks();
  // The toolkit keeps pointers into argv for the program's life.
  static std::string display_arg;
  display_arg = server->display();
  static char name[] = "kestrova";
  static char opt[] = "-display";
  static char* argv[] = {name, opt, display_arg.data(), nullptr};
  int argc = 3;
  app_shell = XtOpenApplication(&app_context, "Kestrova", nullptr, 0, &argc, argv, nullptr,
                                sessionShellWidgetClass, nullptr, 0);
  install_x_error_handler();  // the toolkit's open may have set its own
  use_display_defaults(XtDisplay(app_shell));
  screen_width = DisplayWidth(the_display, screen_number);
  screen_height = DisplayHeight(the_display, screen_number);
  app_visual = DefaultVisual(the_display, screen_number);
  if (options.width > 0 && options.height > 0)
    top_window = XtVaCreateManagedWidget("top_window", xmMainWindowWidgetClass, app_shell,
                                         XmNwidth, options.width, XmNheight, options.height,
                                         nullptr);
  else
    top_window = XtVaCreateManagedWidget("top_window", xmMainWindowWidgetClass, app_shell, nullptr);
  if (options.realize) XtRealizeWidget(app_shell);
  create_wm_atoms();
  if (options.drawing) {
    vector_ops_init();
    noise_init();
    validate_default_colors();
    init_program_colors(screen_number);
  }
  return true;
}

void use_display_defaults(Display* d) {
  the_display = d;
  screen_number = DefaultScreen(d);
  root_window = RootWindow(d, screen_number);
  app_colormap = DefaultColormap(d, screen_number);
  app_depth = DefaultDepth(d, screen_number);
}

void pump_toolkit() {
  while (XtAppPending(app_context)) XtAppProcessEvent(app_context, XtIMAll);
  // As the main loop does before it waits.
  refresh_views();
  XSync(the_display, False);
}

control_box control_area(Widget control) {
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  XtVaGetValues(control, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, nullptr);
  // A widget's own window starts at its corner; a gadget draws in its
  // parent's window at its place.
  if (XtIsWidget(control)) x = y = 0;
  return {XtWindowOfObject(control), x, y, width, height};
}

std::string unreachable_control(Widget control) {
  if (control == nullptr) return "no widget";
  if (!XtIsManaged(control)) return std::string(XtName(control)) + " not managed";
  if (XtIsWidget(control)) return unreachable_reason(the_display, XtWindow(control));
  // A gadget draws in its parent's window, under every child window there.
  const control_box b = control_area(control);
  return unreachable_reason(the_display, b.window, b.x, b.y, b.width, b.height, true);
}

bool click_control(const std::string& display, Widget control) {
  const control_box b = control_area(control);
  return click(display, b.window, b.x + b.width / 2, b.y + b.height / 2);
}

bool pump_toolkit_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        pump_toolkit();
        return condition();
      },
      timeout);
}

}  // namespace testkit
