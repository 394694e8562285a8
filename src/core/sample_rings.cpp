#include "core/sample_rings.h"

sample_ring_state sample_rings;
