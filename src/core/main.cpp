// kestrova: brings the program up in one fixed order on the thread that then
// runs the toolkit's main loop for good. The program ends in quit_program.
#include <X11/Intrinsic.h>

#include "core/display_handles.h"
#include "core/startup.h"
#include "core/state.h"
#include "core/views.h"
#include "display/stats.h"

int main(int argc, char** argv) {
  guard_stdout();
  const int status = start_program(argc, argv);
  if (status >= 0) return status;
  stats_start();
  // The toolkit's main loop, with the views that follow the state refreshed
  // before each wait for the next event.
  for (;;) {
    refresh_views();
    XtAppProcessEvent(app_context, XtIMAll);
  }
  return 0;
}
