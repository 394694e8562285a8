// Ending the program in order: audio sources first, then the settings file,
// server resources before the display connections, large buffers last.
#pragma once

#include <X11/Intrinsic.h>

// What quitting calls above the views, installed by the program at start-up.
struct quit_hooks_record {
  // Writes the settings file. Null: a quit that saves says on standard error
  // that nothing was saved.
  void (*save_settings)() = nullptr;
};
extern quit_hooks_record quit_hooks;

// Never returns; any non-zero save writes the settings file. Exit status 0.
[[noreturn]] void quit_program(int save);
// The same with a chosen exit status (start-up failures end non-zero).
[[noreturn]] void quit_program_status(int save, int status);
// Save, then quit, once no busy loop works on the buffers.
void request_quit();
// The popup's "Quit" and the window manager's close.
void quit_cb(Widget w, XtPointer client, XtPointer call);
