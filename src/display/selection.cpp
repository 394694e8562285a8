#include "display/selection.h"

#include <algorithm>

#include "core/state.h"

// No selection can be made yet: there is no mode to end, no LOCK to leave
// and no memory to follow.
void end_all_mouse_modes() {}
void unlock_selection() {}
void resync_selection_state() {}

void get_data_range(int* near_end, int* far_end) {
  int a = 0, b = 0;
  if (input_kind == input_kind_file) {
    a = sample_rings.load_padding;
    b = sample_rings.ring_write_pos - sample_rings.load_fft_size;
  } else {
    b = sample_rings.ring_fill;
  }
  if (near_end) *near_end = a;
  if (far_end) *far_end = std::max(a, b);
}
