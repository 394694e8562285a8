#include "display/selection.h"

// No selection can be made yet: there is no mode to end, no LOCK to leave
// and no memory to follow.
void end_all_mouse_modes() {}
void unlock_selection() {}
void resync_selection_state() {}

#include "core/state.h"

selection_pair selection_slots[selection_slot_max];
int selection_slot = 0;

namespace {
// Samples held: the smaller of the fill and the wrap end (before the first
// wrap, the write position).
int samples_held() {
  const int held = sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_write_pos;
  return sample_rings.ring_fill < held ? sample_rings.ring_fill : held;
}
}  // namespace

int get_selection(int* start, int* end) {
  const selection_pair& s = selection_slots[selection_slot + 1];
  if (s.start < 0 || s.end < 0) return -1;
  const int limit = samples_held();
  int a = s.start < s.end ? s.start : s.end;
  int b = s.start < s.end ? s.end : s.start;
  if (a > limit) a = limit;
  if (b > limit) b = limit;
  *start = a;
  *end = b;
  return 1;
}

void get_data_range(int* start, int* end) {
  if (input_kind == input_kind_file) {
    *start = sample_rings.load_padding;
    *end = sample_rings.ring_write_pos - sample_rings.load_fft_size;
  } else {
    *start = 0;
    *end = samples_held();
  }
}

void select_all() {
  if (!paused) return;
  int start = 0, end = 0;
  get_data_range(&start, &end);
  selection_pair& s = selection_slots[selection_slot + 1];
  if ((s.start == start && s.end == end) || (s.start == end && s.end == start))
    s = selection_pair{};
  else
    s = selection_pair{start, end};
}

void clear_selection_slot(int i) {
  if (i >= 0 && i + 1 < selection_slot_max) selection_slots[i + 1] = selection_pair{};
}

void reset_selections() {
  for (int i = 1; i < selection_slot_max; ++i) selection_slots[i] = selection_pair{};
  selection_slots[0] = selection_pair{sample_rings.ring_write_pos, 0};
}
