#include "display/selection.h"

// No selection can be made yet: there is no mode to end, no LOCK to leave
// and no memory to follow.
void end_all_mouse_modes() {}
void unlock_selection() {}
void resync_selection_state() {}
