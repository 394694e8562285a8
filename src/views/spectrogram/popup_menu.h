// The main window's popup menu (button 3): the program's commands.
#pragma once

#include <X11/Intrinsic.h>

inline constexpr int hz_factor_count = 7;  // 1X .. 64X
inline constexpr int reduction_item_count = 5;

// The entries whose label, state or sensitivity changes after the build.
struct spectro_popup_items_record {
  Widget menu = nullptr;
  Widget transport = nullptr;  // "Record" / "Pause" / "Stop"
  Widget open_file = nullptr;
  Widget select_all = nullptr;
  Widget paste_stdout = nullptr;  // null without "-stdout"
  Widget save_selection = nullptr;
  Widget save_file = nullptr;
  Widget play_selection = nullptr;
  Widget slow_down = nullptr;
  Widget speed_up = nullptr;
  Widget flip_direction = nullptr;
  Widget ruler = nullptr;
  Widget timebase_scaling = nullptr;  // the cascade button
  Widget hz_factors[hz_factor_count] = {};
  Widget reduction = nullptr;  // the cascade button
  Widget reductions[reduction_item_count] = {};
  Widget measure_log = nullptr;  // null without "-debugmeasure"
  Widget quit = nullptr;
};
extern spectro_popup_items_record spectro_popup_items;

// Measurements are logged to standard error while set ("-debugmeasure").
extern int measure_log_on;

// Builds the popup menu on parent (the drawing area); returns "Quit".
Widget spectro_build_popup_menu(Widget parent);
// Label of the transport entry and the run-mode sensitivities.
void update_popup_mode_labels();
