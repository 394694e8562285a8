/*
 * Saves the window of a widget's shell, frame included, as a PNG by running the external "import"
 * command in a child process, with one capture at a time. capture_window_png raises the shell,
 * builds the file name with capture_file_name and an argument vector, marks the shared capture
 * state busy and spawns the child. poll_capture then checks exactly that pid and re-arms a 350 ms
 * timer until the child ends; capture_finished clears the state and reports a non-zero status.
 * capture_key_handler starts a capture from Print or F22.
 */
#include "core/capture.h"

#include <X11/keysym.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/display_handles.h"
#include "core/screen.h"
#include "core/settings_paths.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "core/spawn.h"

capture_state capture;

namespace {

// Walks up the parent chain to the nearest shell; null when no ancestor is a shell.
Widget shell_of(Widget w) {
  while (w != nullptr && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// Runs once the child is reaped: the capture state is free again and the cursor restored, whatever
// the status.
void capture_finished(int status) {
  capture.child = -1;
  capture.idle = 1;
  set_busy_cursor(0);
  if (status != 0) std::fprintf(stderr, "capture png failed (status %d): %s\n", status, capture.command);
}

}  // namespace

char* capture_file_name(const char* session_name, const char* name, char* buffer, char* end) {
  // put stops while one byte is still left, so the terminator always fits. Example: session
  // "host:0", name "main" gives "host-0_main.png"; session "-x" gives "./-x_main.png". On failure
  // the truncated text is still terminated.
  if (buffer == nullptr || end - buffer < 3 || name == nullptr) return nullptr;
  char* at = buffer;
  auto put = [&](const char* text, bool colons) {
    for (; *text != '\0'; ++text) {
      if (at + 1 >= end) return false;
      *at++ = colons && *text == ':' ? '-' : *text;
    }
    return true;
  };
  const char* stem = session_name != nullptr && session_name[0] != '\0' ? session_name : "kestrova";
  // "import" would read a leading "-" as an option.
  const bool ok = (stem[0] != '-' || put("./", false)) && put(stem, true) && put("_", false) &&
                  put(name, false) && put(".png", false);
  *at = '\0';
  return ok ? at : nullptr;
}

void capture_window_png(Widget widget, const char* name) {
  // The shell is raised and pending events are handled before the child runs, so the window is on
  // top when it is grabbed.
  if (!capture.idle || widget == nullptr || name == nullptr) return;
  Widget shell = shell_of(widget);
  if (shell == nullptr || !XtIsRealized(shell)) return;
  raise_shell(shell);
  process_pending_events(0);

  char file[600];
  // A name longer than the 600-byte buffer skips the capture.
  if (capture_file_name(session.session_name, name, file, file + sizeof file) == nullptr) {
    std::fprintf(stderr, "capture png: file name too long\n");
    return;
  }
  char window_id[32];
  std::snprintf(window_id, sizeof window_id, "0x%lx", static_cast<unsigned long>(XtWindow(shell)));
  // Eight slots: at most seven arguments plus the terminating null.
  const char* argv[8];
  int n = 0;
  argv[n++] = "import";
  argv[n++] = "-frame";
  argv[n++] = "-window";
  argv[n++] = window_id;
  if (display_name != nullptr) {
    argv[n++] = "-display";
    argv[n++] = display_name;
  }
  argv[n++] = file;
  argv[n] = nullptr;
  // The readable command is kept in the shared state, so capture_finished can still print it after
  // the child ends.
  format_command_text(argv, capture.command, capture.command + sizeof capture.command);

  set_busy_cursor(1);
  capture.idle = 0;
  const pid_t pid = spawn_command(argv, parent_fd, parent_fd, parent_fd);
  // errno is saved first, before the calls below can change it; the busy state is undone because
  // no child will be polled.
  if (pid < 0) {
    const int error = errno;
    capture.idle = 1;
    set_busy_cursor(0);
    if (error == EAGAIN || error == ENOMEM)
      std::fprintf(stderr, "capture png fork error\n");
    else  // "import" missing or not executable
      std::fprintf(stderr, "capture png failed (%s): %s\n", std::strerror(error), capture.command);
    return;
  }
  capture.child = pid;
  ++capture.started;
  // An immediate poll reaps a child that has already ended; otherwise it arms the timer.
  poll_capture();
}

void capture_poll_cb(XtPointer, XtIntervalId*) { poll_capture(); }

void poll_capture() {
  if (capture.child < 0) return;
  const int status = poll_child(static_cast<pid_t>(capture.child));
  // -2 means the child still runs. Without an application context no timer is set, and the child
  // is not polled again.
  if (status == -2) {
    if (app_context != nullptr) XtAppAddTimeOut(app_context, 350, capture_poll_cb, nullptr);
    return;
  }
  capture_finished(status);
}

void capture_key_handler(Widget w, XtPointer name, XEvent* event, Boolean*) {
  if (event == nullptr || event->type != KeyPress) return;
  // Index 0 reads the unshifted keysym; the client data is the capture name.
  const KeySym keysym = XLookupKeysym(&event->xkey, 0);
  if (keysym == XK_Print || keysym == XK_F22) capture_window_png(w, static_cast<const char*>(name));
}
