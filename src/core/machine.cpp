/*
 * Holds the storage of the processor count and memory size.
 */
#include "core/machine.h"

int processor_total = 1;
int physical_memory = 0;
