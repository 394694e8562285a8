// Hz zoom steps applied to the picture already drawn: the columns of every
// channel group are compressed or stretched in place (and shifted for the
// new first frequency) at once, before the recomputed lines replace them.
// Main thread only.
#pragma once

// The column moves of one zoom step on a group of w columns: zooming out
// by r keeps every r-th column, zooming in by r repeats each column r
// times. src[d] is the old column (relative to the group) that destination
// column d shows, or -1 for the background; returns w.
int compress_column_map(int w, int r, int* src);
int expand_column_map(int w, int r, int* src);

// The drawn columns after the Hz factor went from old_k to new_k and the
// first visible column from old_first to new_first, adapted at once (with
// the spectrogram shown and the factor changed).
void zoom_group_columns(int old_first, int new_first, int old_k, int new_k);
// Moves every active group's drawn columns by n (n > 0 to the right), the
// uncovered columns to the background.
void shift_group_columns(int n);
