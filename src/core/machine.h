// Facts about the machine, set once at start-up.
#pragma once

extern int processor_total;   // online processors, at least 1
extern int physical_memory;   // MB
