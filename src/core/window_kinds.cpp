/*
 * Reports whether a window's shell has been built, from shell_table.
 */
#include "core/window_kinds.h"

#include "core/display_handles.h"

bool window_built(shell_slot slot) { return shell_table[slot] != nullptr; }
