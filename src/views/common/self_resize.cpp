/*
 * Holds the program-wide self-resize flag, which starts at 1.
 */
#include "views/common/self_resize.h"

int self_resize = 1;
