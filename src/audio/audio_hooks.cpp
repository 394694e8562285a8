/*
 * Defines the single hooks record; each hook starts as its no-op default.
 */
#include "audio/audio_hooks.h"

audio_hooks_record audio_hooks;
