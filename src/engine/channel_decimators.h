// Per input channel: decimation filter states and the down-mixer, apart
// from the readers that run them, so the geometry's resets need not depend
// on the readers.
#pragma once

#include "dsp/down_mixer.h"
#include "dsp/filters.h"

// Per input channel: decimation filter states and the down-mixer.
extern decimation_stages channel_decimators[17];
extern down_mixer channel_down_mixers[17];
