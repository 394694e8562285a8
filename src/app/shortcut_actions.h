// The commands the shared keys reach, from the windows and subsystems that
// own them.
#pragma once

#include "core/shortcut_events.h"

// The program's own commands; start-up installs them in
// shortcut_action_table, tests restore them after replacing entries.
shortcut_actions default_shortcut_actions();
