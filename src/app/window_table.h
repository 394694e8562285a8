// The program's windows, one row each: its settings word, title, frame, icon
// and content builder (views/common/window_frame.h builds every shell from its
// row). install_window_rows hands the rows to the frame at start-up, before
// any window opens. The settings of a placement (show flag, desktop,
// geometry), restoring it at start and saving it also come from the rows.
#pragma once

#include <span>

#include "views/common/window_frame.h"

// An integer setting of a window that its owner keeps: the option table gives
// its word and the range apply_options accepts; get and set reach the owner.
// The settings file writes get()'s value under the word.
struct window_setting {
  window_kind owner;
  const char* word;        // option word without "-"
  int (*get)();
  bool (*set)(int value);  // false: refused, the owner's value stays
};
std::span<const window_setting> window_settings();

// All rows, in kind order (the order the settings are written).
std::span<const window_row> window_rows();
// Hands the rows to the frame; once, at start-up (tests that build windows
// call it as well).
void install_window_rows();
// Hands display the calls it makes into the other windows (views/common/window_links.h).
void install_window_links();
// The placements the table keeps for windows whose owners keep none of their
// own, back to "not given" (before the settings are applied).
void reset_kept_placements();
