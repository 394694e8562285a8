/*
 * Holds the storage of the raw input channels and of the tone generator input switch.
 */
#include "core/input_channels.h"

input_channel input_channels[input_channel_max];
int tone_input_on = 0;
int tone_input_channel = 0;
