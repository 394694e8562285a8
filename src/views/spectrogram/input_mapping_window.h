// The "input mapping" window: one row of option menus per input mapping
// (channel, operation, transform, space, y channel, colour) and a diagram of
// the three channel groups with their colours and how they combine.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

inline constexpr int mapping_trace_points = 140;

void open_input_mapping_window();
void input_mapping_close_cb(Widget w, XtPointer client, XtPointer call);
void close_input_mapping_window();
// The window's content in the frame window_shell(window_input_mapping)
// builds, and what needs its realized windows.
Widget build_input_mapping_window(Widget shell);
void input_mapping_realized(Widget shell);
void draw_input_mapping_icon(Drawable pixmap, Drawable mask);
void draw_input_mapping();
// After colour maps changed: the diagram, and the spectrogram recomputed in
// the new colours (the colour maps' change hook).
void color_maps_changed(int diagram, int spectrogram);
void mapping_expose_cb(Widget w, XtPointer client, XtPointer call);
// Rows and diagram after a mapping change (the engine's refresh calls it).
void refresh_input_mapping_window();
void manage_row_widgets(int row);
// After the input kind changed: every row's channel and y channel entries
// carry the new source names; entries past the sources are taken away.
void relabel_mapping_channels();
void update_row_widgets(int row);

// The menus' callbacks: client data is pack_row_item(row, entry); a row not
// below the mapping count is ignored.
void mapping_channel_cb(Widget w, XtPointer client, XtPointer call);
void mapping_operation_cb(Widget w, XtPointer client, XtPointer call);
void mapping_transform_cb(Widget w, XtPointer client, XtPointer call);
void mapping_space_cb(Widget w, XtPointer client, XtPointer call);
void mapping_y_channel_cb(Widget w, XtPointer client, XtPointer call);
void mapping_color_cb(Widget w, XtPointer client, XtPointer call);
// What each opening fills, after the frame raised the window.
void input_mapping_opened(window_opening opening);
