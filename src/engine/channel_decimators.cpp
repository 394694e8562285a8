/*
 * Holds the storage for the per-channel decimators and down-mixers.
 */
#include "engine/channel_decimators.h"

decimation_stages channel_decimators[17];
down_mixer channel_down_mixers[17];
