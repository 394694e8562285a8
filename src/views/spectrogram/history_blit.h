// Copying history rows from the history pixmap to the spectro window, and
// the display pacing against the X server. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

// Rows whose line is still requested get the nearest drawn line below it.
void copy_history_rows_placeholder(int first_row, int count);
// Copies the rows not waiting for a line, then the placeholders.
void copy_history_rows_requested(int first_line, int first_row, int count, int lines_per_row);
// Row i shows line first + i z; a negative first line starts in the
// history's wrapped end; after the last line the rows restart at line 0.
void copy_history_rows(int first_line, int first_row, int count, int lines_per_row);
// Rows first_row..end_row-1, each history line repeated rows_per_line times.
void blit_history_rows_zoomed(int first_line, int first_row, int end_row, int width,
                              int rows_per_line);
// A finished row to the window: row op 1 from the history pixmap, 3 from the
// line staging pixmap, at display row display_row; op 2 draws nothing.
void blit_history_row(int row_op, int row, int display_row);
// Scrolls the window's rows for a new position (in lines; zoom z lines per
// row, z <= 0: -z rows per line). Moves the surviving rows with one area
// copy when the window keeps its contents and returns the rows to draw from
// *first_row (-1 and 0 when nothing moved). *position may advance to where
// the rows to draw start.
int scroll_history_view(int* position, int* first_row, int* rows, int width, int zoom, int band);
// Scrolls the window up by n rows and copies the n newest lines in.
void scroll_in_new_lines(int n);
// The row above copied over the display row (a row the beam walk passed).
void duplicate_display_row(int row);
// Display row from copied over display row to, within the window.
void copy_display_row(int from, int to);
// Background over one display row of the window.
void clear_display_row(int row);
// Background over the top rows that lie before the first computed line.
void clear_missing_rows(int rows_offset, int zoom);

// Ends a display update: sends the marker (not in "-root" mode), counts the
// frame, clears the pending lines and flushes the connection.
void flush_display();
// Sends one "_X_PING" to the spectro window and counts it.
void send_xslip_marker();
// For the spectro window's event handler: 1 when the event is our marker
// (a ClientMessage of type "_X_PING"), which is counted back, never below 0.
int pacing_message_arrived(const XEvent* event);
// Non-maskable client messages of the drawing area: our pacing markers.
void xslip_marker_received(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);
