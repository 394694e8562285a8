// The JACK build's client side. The client itself (ports, process thread,
// connections) comes with the audio subsystem; until then no client is ever
// opened, but the pipe, the mutex and the signals are real.
#include "kestrova_config.h"

#ifdef KESTROVA_JACK

#include "audio/jack_client.h"

#include <X11/Intrinsic.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "core/display_handles.h"
#include "core/state.h"

namespace {

struct jack_client_state {
  jack_client_t* client = nullptr;
  int pipe_fds[2] = {-1, -1};
  XtInputId pipe_input = 0;
  int pipe_watched = 0;
  XtIntervalId connect_timer = 0;
  int connect_pending = 0;
  XtSignalId shutdown_signal = 0;
  XtSignalId xrun_signal = 0;
};

jack_client_state jack_state;
std::mutex jack_mutex;

void drain_pipe() {
  if (jack_state.pipe_fds[0] < 0) return;
  char buf[256];
  (void)!::read(jack_state.pipe_fds[0], buf, sizeof buf);
}

void connect_timeout(XtPointer, XtIntervalId*) {
  jack_state.connect_pending = 0;
  jack_state.connect_timer = 0;
}

void shutdown_signalled(XtPointer, XtSignalId*) {}
void xrun_signalled(XtPointer, XtSignalId*) {}

}  // namespace

void jack_init() {
  jack_available = 1;
  if (jack_state.pipe_fds[0] < 0) {
    if (::pipe2(jack_state.pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      jack_state.pipe_fds[0] = jack_state.pipe_fds[1] = -1;
      std::fprintf(stderr, "JACK pipe open error.\n");
    }
  }
  if (app_context && !jack_state.shutdown_signal) {
    jack_state.shutdown_signal = XtAppAddSignal(app_context, shutdown_signalled, nullptr);
    jack_state.xrun_signal = XtAppAddSignal(app_context, xrun_signalled, nullptr);
  }
}

int jack_close() {
  if (jack_state.client) {
    jack_client_t* client = nullptr;
    {
      std::lock_guard<std::mutex> hold(jack_mutex);
      client = jack_state.client;
      jack_state.client = nullptr;
    }
    jack_client_close(client);
    drain_pipe();
  }
  if (jack_state.connect_pending) {
    XtRemoveTimeOut(jack_state.connect_timer);
    jack_state.connect_pending = 0;
    jack_state.connect_timer = 0;
  }
  return 0;
}

// The main thread's holding: a client may appear or go between a lock and
// its unlock, so the unlock releases only what the lock took; nested pairs
// on the main thread take the mutex once.
namespace {
int lock_depth = 0;
int lock_taken = 0;
}  // namespace

void jack_lock() {
  if (lock_depth++ > 0) return;
  if (jack_state.client) {
    jack_mutex.lock();
    lock_taken = 1;
  }
}

void jack_unlock() {
  if (lock_depth <= 0) return;
  if (--lock_depth > 0) return;
  if (lock_taken) {
    lock_taken = 0;
    jack_mutex.unlock();
  }
}

void jack_schedule_connect() {
  if (jack_state.client || jack_state.connect_pending || !app_context) return;
  if (!jack_input.enabled && !jack_output.enabled) return;
  jack_state.connect_timer = XtAppAddTimeOut(app_context, 300, connect_timeout, nullptr);
  jack_state.connect_pending = 1;
}

void jack_unwatch_pipe() {
  if (!jack_state.pipe_watched) return;
  XtRemoveInput(jack_state.pipe_input);
  jack_state.pipe_watched = 0;
  drain_pipe();
}

int jack_has_client() { return jack_state.client != nullptr; }

#endif
