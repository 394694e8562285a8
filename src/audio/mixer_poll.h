// The toolkit timer of the mixer level poll.
#pragma once

#include <X11/Intrinsic.h>

// Toolkit id of the armed level poll, 0 when none.
extern XtIntervalId mixer_poll_timer;
