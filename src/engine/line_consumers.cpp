#include "engine/line_consumers.h"

// Constant-initialised: start-up (and tests, before main) fill it in.
constinit line_consumers_record line_consumers;
