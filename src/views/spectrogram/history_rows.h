// Spectrogram lines as image rows: workers turn each quantised line's colour
// indexes into pixels of a row of client memory; the main thread puts the
// finished rows into the history pixmap (or the line staging pixmap) with
// one image request per run of adjacent rows, through shared memory when
// the server offers it. Where no image can be made the lines go through the
// point batches of views/spectrogram/history.h instead.
#pragma once

#include <cstdint>

// How lines reach the server.
enum : int { row_path_points = 0, row_path_image = 1, row_path_shared = 2 };

// Main thread, before a line of width pixels is submitted for a row of the
// target (engine/geometry.h codes): takes a row of memory for it, blank but
// for the group separators, and decides the path on first use.
void prepare_line_row(int width, int row, int target);
// Worker threads: a line of mapping m (one colour index 0..127 per pixel)
// at columns x0.. of the target's row. Lines of rows not prepared are
// dropped.
void store_line_row(int mapping, int target, const uint8_t* colors, int n, int x0, int row);
// Main thread: puts every row whose lines are all stored (with points:
// flushes the mapping's batches).
void flush_line_rows(int mapping, int target);
// Main thread, nothing in flight: puts every prepared row, finished or not.
void flush_all_line_rows();
// The background and separators over a row at once (a line that shows
// nothing); a row still waiting for its put is blanked in memory too.
void clear_line_row(int width, int row, int target);
// From a load's decoding to its end, rows of a history picture whose pixels
// are shared with the server are written in place: no put, and the server
// touches only the rows it shows. Main thread.
void begin_rows_in_place();
// Every row in flight written; rows go through puts again.
void end_rows_in_place();
// Before the server draws into the history picture by other means (with
// settle_first when lines may be in flight): rows written in place after it
// wait for that drawing first. Main thread.
void history_drawn_by_server(bool settle_first);
// The path in use (row_path_points before the first line).
int line_row_path();
// Main thread, nothing in flight: forgets every row and the path; the next
// line chooses again. A test may forbid shared memory.
void reset_line_rows(int allow_shared = 1);
