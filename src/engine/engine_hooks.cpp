/*
 * Holds the storage for the single, globally shared engine hooks record.
 */
#include "engine/engine_hooks.h"

engine_hooks_record engine_hooks;
