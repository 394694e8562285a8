/*
 * Holds the storage of the input kind, the live slide size and the standard input and output
 * switches.
 */
#include "core/input_source.h"

int input_kind = input_kind_devices;
int live_slide_size = 0;

int stdin_on = 0;
int stdout_on = 0;
int in_channels = 1;
int out_channels = 2;
