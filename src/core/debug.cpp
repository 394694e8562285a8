/*
 * Answers the "-debug" question from the parsed settings resources as 1 or 0.
 */
#include "core/debug.h"

#include "core/options.h"

int spectro_debug() { return settings_resources.debug ? 1 : 0; }
