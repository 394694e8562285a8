// Keyboard shortcuts shared by every window, the bounded event pump and the
// busy depth that guards buffers while the pump runs. The key, wheel and
// scroll-bar handlers are in core/shortcut_events.h.
#pragma once

// Accelerator modifier as an X modifier mask: 4 Control, 8 Mod1 (default), 64 Mod4.
extern int modifier_mask;
// Space bar: 0 off, 1 stop, 2 recordpause, 3 recordplay, 4 playpause.
extern int spacebar_mode;

// "Ctrl+", "Alt+" or "Meta+" (by modifier_mask; "Err+" otherwise) and key, in
// one static buffer overwritten by each call.
const char* accelerator_label(const char* key);

// Of Shift, Control, Mod1 and Mod4: 0 none, 1 Shift alone, 2 the accelerator
// alone, 3 the accelerator with Shift, -1 anything else.
int classify_modifiers(unsigned int state);

void spacebar_action();

// Synchronises with the server (optionally sleeps 15 ms) and dispatches up
// to 350 pending X events, timers and signals, never input sources.
// Returns non-zero while such events are still pending.
int process_pending_events(int sleep);

// Busy depth: loops that pump events while they work raise it, so that
// commands which reallocate, load, save, resize the transform or switch the
// transport can refuse while it is above 0.
void busy_enter();
void busy_leave();
int busy_depth();

// Runs fn(data) now when the depth is 0; otherwise queues it (up to 16
// distinct requests; a repeat of a queued request is dropped) and runs the
// queue, in order, when the depth returns to 0.
using deferred_fn = void (*)(void* data);
void run_when_not_busy(deferred_fn fn, void* data);
// Set by Quit (the menu, the keys, the window manager's close): a loop that
// waits on something outside (a reader of standard output) gives up, so the
// quit waiting for it can run.
extern int quit_requested;

struct busy_scope {
  busy_scope() { busy_enter(); }
  ~busy_scope() { busy_leave(); }
  busy_scope(const busy_scope&) = delete;
  busy_scope& operator=(const busy_scope&) = delete;
};
