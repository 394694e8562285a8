// The toolkit input handlers of the sound devices and standard streams.
#pragma once

#include <X11/Intrinsic.h>

#include "core/controls.h"

// Read handler registered for each recording device (the engine's reader);
// client data is the record device index. Null: no handler is registered.
extern XtInputCallbackProc record_read_handler;
// Read handler for standard input; client data is null.
extern XtInputCallbackProc stdin_read_handler;
// Write handlers of the play engine and the tone generator for a play device
// (client data its index) or standard output (-1). Null: none registered.
extern XtInputCallbackProc play_write_handler;
extern XtInputCallbackProc tone_write_handler;

// The condition output handlers are registered with. A write end whose
// reader has gone (or a device that failed) polls as an error only, which
// the toolkit reports as readable: watched for writing alone, the handler
// would never be called again and the main loop would spin.
inline XtPointer output_watch_condition() {
  return int_data(XtInputWriteMask | XtInputReadMask);
}
