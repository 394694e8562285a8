#include "display/selection.h"

// No selection can be made yet: there is no mode to end, no LOCK to leave
// and no memory to follow.
void end_all_mouse_modes() {}
void unlock_selection() {}
void resync_selection_state() {}

#include "core/state.h"

// No selection memory exists yet.
int get_selection(int* start, int* end) {
  *start = -1;
  *end = -1;
  return -1;
}

void get_data_range(int* start, int* end) {
  if (input_kind == input_kind_file) {
    *start = sample_rings.load_padding;
    *end = sample_rings.ring_write_pos - sample_rings.load_fft_size;
    return;
  }
  const int held_end = sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_write_pos;
  *start = 0;
  *end = sample_rings.ring_fill < held_end ? sample_rings.ring_fill : held_end;
}
