#include "analysis/histogram.h"

histogram_channel histogram_channels[histogram_mapping_count];
histogram_window_record histogram_window_state;

void open_histogram_window(Widget, XtPointer, XtPointer) {}
void histogram_accumulate(const float*, int, int, int) {}
void histogram_alloc() {}
void histogram_cancel_drag(int) {}
void histogram_draw() { histogram_window_state.redraw_all = 0; }
void histogram_mapping_changed() {}
void histogram_new_data() {}
void histogram_paste_sensitivity() {}
int histogram_refresh(int, int, int, int, int, int) { return 0; }
void histogram_update_decay(int, int) {}
