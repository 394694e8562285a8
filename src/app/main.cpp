// kestrova: brings the program up in one fixed order on the thread that then
// runs the toolkit's main loop for good. The program ends in quit_program.
#include <X11/Intrinsic.h>

#include "core/display_handles.h"
#include "app/startup.h"
#include "core/views.h"
#include "views/spectrogram/stats.h"
#include "core/program.h"

int main(int argc, char** argv) {
  guard_stdout();
  const int status = start_program(argc, argv);
  if (status >= 0) return status;
  stats_start();
  // The toolkit's main loop, with the views that follow the state refreshed
  // before each wait for the next event. X events and due timers go before
  // the descriptors: the toolkit serves a ready descriptor first, and one
  // that is always ready (standard output into a regular file, played
  // unpaced) would otherwise starve the keys, the popup and the close
  // request for as long as it stays ready.
  constexpr XtInputMask interface = XtIMXEvent | XtIMTimer | XtIMSignal;
  for (;;) {
    refresh_views();
    const XtInputMask pending = XtAppPending(app_context) & interface;
    XtAppProcessEvent(app_context, pending != 0 ? pending : XtIMAll);
  }
  return 0;
}
