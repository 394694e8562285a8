// The scroll control: the overlap between transforms, which sets the slide.
#pragma once

// Makes slide (clamped to 1..window length) the slide of the spectrogram as
// the overlap control applies it. With apply_fully (a finished move, or the
// keys) the history is rebuilt at the new slide and, while paused, every
// visible row is recomputed and redrawn; without it (a drag still going on)
// only the geometry follows.
void change_slide_size(int slide, int apply_fully);

// The window is shown (the stats timer then updates the lag colour).
int scroll_control_window_shown();
// The overlap text red while the transforms lag behind.
void scroll_control_show_lag(int lagging);
