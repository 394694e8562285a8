/*
 * Keeps the twelve selection memories, plus a reference pair in slot 0, and runs the press, motion
 * and release state machine that edits the current memory and returns display action bits. The
 * range helpers build on one another: get_selection clips the current memory to the written
 * samples, get_data_range gives the bounds of all data, get_file_samples narrows that to a loaded
 * file's own samples, and get_operation_samples and get_operation_windows turn the selection or
 * all data into sample and window ranges. Marks taken while recording hold reference minus write
 * position. shift_selections turns them into distances back, and selection_ring_wrapped moves the
 * reference at each wrap.
 */
#include "core/input_source.h"
#include "core/sample_rings.h"
#include "engine/geometry.h"
#include "engine/selection_slots.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

// Index 0 is the reference pair, so memory i (0..11) lives at index i + 1.
selection_pair selection_slots[selection_memories + 1];
selection_model_state selection_model;

namespace {

selection_pair& current_memory() { return selection_slots[selection_model.slot + 1]; }

// Wide intermediate values are clipped to INT_MIN + 1 .. INT_MAX before narrowing, so a cast never
// wraps.
int clamp_to_int(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT_MIN + 1LL, INT_MAX));
}

// Only the current memory is announced, and only once a callback is installed. An end of -1
// announces length 0.
void announce_length(int i) {
  if (i != selection_model.slot || selection_model.length_changed == nullptr) return;
  const selection_pair& m = selection_slots[i + 1];
  selection_model.length_changed(range_length(m.start, m.end));
}

const char* event_name(int type) {
  switch (type) {
    case selection_press: return "ButtonPress";
    case selection_release: return "ButtonRelease";
    default: return "MotionNotify";
  }
}

// The caller ORs this bit into the bits it has already collected, so a release still reports its
// stop-repeat bit.
unsigned bad_event(int type, int p) {
  std::fprintf(stderr, "now_selecting %s bad state=%d v=%d\n", event_name(type), selection_model.state, p);
  return selection_act_bad_state;
}

}  // namespace

void reset_selection_model() {
  for (int i = 1; i <= selection_memories; ++i) selection_slots[i] = {-1, -1};
  selection_slots[0] = {sample_rings.ring_write_pos, 0};
  selection_model.state = selection_idle;
  selection_model.button_held = 0;
}

void clear_selection_slot(int i) {
  if (i < 0 || i >= selection_memories) return;
  selection_slots[i + 1] = {-1, -1};
}

// For example, range_length(10, 3) = range_length(3, 10) = 7. The difference is taken in 64 bits,
// so ends of opposite sign cannot overflow.
int range_length(int a, int b) {
  if (a == -1 || b == -1) return 0;
  return clamp_to_int(a > b ? static_cast<long long>(a) - b : static_cast<long long>(b) - a);
}

void set_selection_slot(int i, int start, int end) {
  if (i < 0 || i >= selection_memories) return;
  selection_slots[i + 1] = {start, end};
  announce_length(i);
}

void set_selection_end(int i, int end) {
  if (i < 0 || i >= selection_memories) return;
  selection_slots[i + 1].end = end;
  announce_length(i);
}

// Before the first wrap (wrap_end 0) the written count is write_pos, and after it wrap_end. The
// result is also limited by ring_fill and is never negative.
int available_samples() {
  const int written = sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_write_pos;
  return std::max(0, std::min(sample_rings.ring_fill, written));
}

// For example, memory {500, 200} with 300 samples available gives near 200 and far 300.
int get_selection(int* near_out, int* far_out) {
  const selection_pair& m = current_memory();
  if (m.start == -1 || m.end == -1) return -1;
  const int avail = available_samples();
  *near_out = std::min(std::min(m.start, m.end), avail);
  *far_out = std::min(std::max(m.start, m.end), avail);
  return 1;
}

// For live input the near end is stream_padding, kept within 0..far.
void get_data_range(int* near_out, int* far_out) {
  if (input_kind == input_kind_file) {
    *near_out = sample_rings.load_padding;
    *far_out = sample_rings.ring_write_pos - sample_rings.load_fft_size;
  } else {
    // A finished stream's data ends with its last sample read.
    *far_out = available_samples();
    *near_out = std::clamp(sample_rings.stream_padding, 0, *far_out);
  }
}

// For example, data 100..5000 with a transform length of 1024 gives file samples 1124..5000. A
// file shorter than one transform collapses to near = far.
int get_file_samples(int* near_out, int* far_out) {
  if (input_kind != input_kind_file) return 0;
  int data_a = 0, data_b = 0;
  get_data_range(&data_a, &data_b);
  // A loaded file's samples lie between the transform length of zeros that
  // follows its last sample and the one before its first.
  *near_out = std::min(data_a + sample_rings.load_fft_size, data_b);
  *far_out = data_b;
  return 1;
}

// An unset selection, or one with equal ends, falls back to all data. With a file loaded, both
// ends are then pulled into the file's samples, and far never goes below near.
int get_operation_samples(int* near_out, int* far_out) {
  int a = 0, b = 0;
  if (get_selection(&a, &b) != 1 || a == b) get_data_range(&a, &b);
  int near_end = std::min(a, b), far_end = std::max(a, b);
  // All data leaves a file's zeros out, and so does a selection reaching
  // into them. Live input has none (the length is left from the last file).
  int file_near = 0, file_far = 0;
  if (get_file_samples(&file_near, &file_far)) {
    near_end = std::clamp(near_end, file_near, file_far);
    far_end = std::clamp(far_end, near_end, file_far);
  }
  *near_out = near_end;
  *far_out = far_end;
  return far_end > near_end ? 1 : 0;
}

int get_operation_windows(int* start_out, int* end_out, int on_file) {
  int near_end = 0, far_end = 0;
  const int any = get_operation_samples(&near_end, &far_end);
  // The window ending at ring_write_pos - p holds the samples p + 1 ..
  // p + w back.
  int end = far_end - 1;
  int file_near = 0, file_far = 0;
  if (on_file && any && get_file_samples(&file_near, &file_far) && far_end == file_far)
    end = std::max(file_far - window_length(), near_end);
  *start_out = near_end - 1;
  *end_out = end;
  return any && end > near_end - 1 ? 1 : 0;
}

// For example, s = 256, start 1123, end 3976 and file near 1124: rounded = 1024 and end = 3840,
// but start stays max(1024, 1123) = 1123. With start 1123 and end 1200, the end rounds to 1024,
// which is not past start, so the range becomes 1199..1200.
void align_operation_windows(int* start, int* end, int s) {
  if (s <= 1) return;
  const int rounded = s * (*start / s);
  const int unaligned_end = *end;
  const bool any = *end > *start;
  *end = s * (*end / s);
  int file_near = 0, file_far = 0;
  // Rounding down moves a window newer: past a file's last sample it would
  // take the zeros after it.
  if (get_file_samples(&file_near, &file_far) && *start >= file_near - 1)
    *start = std::max(rounded, file_near - 1);
  else
    *start = rounded;
  // A range narrower than a slice (a file shorter than one transform has
  // just the one ending at its last sample) keeps its window off the grid.
  if (any && *end <= *start) {
    *end = unaligned_end;
    *start = unaligned_end - 1;
  }
}

// Applies the clip of get_selection, then the clamp of get_operation_samples, without falling back
// to all data.
int played_selection_length(int length) {
  const selection_pair& m = current_memory();
  int file_near = 0, file_far = 0;
  if (m.start == -1 || m.end == -1 || !get_file_samples(&file_near, &file_far)) return length;
  const int avail = available_samples();
  const int near_end = std::clamp(std::min(std::min(m.start, m.end), avail), file_near, file_far);
  const int far_end = std::clamp(std::min(std::max(m.start, m.end), avail), near_end, file_far);
  return far_end - near_end;
}

// For example, with near 100, far 5000 and n 1024, the result is start 3976, length 1024 and a
// return of 4900. With far 600 instead, far - n lies below near, so the result is start 100,
// length 500 and a return of 1024. end_out is always the near end.
int get_operation_range(int* start_out, int* end_out, int* length_out, int n) {
  int b = 0, a = 0;
  get_operation_samples(&b, &a);
  long long start = 0, length = 0;
  if (static_cast<long long>(a) - n < b) {
    length = static_cast<long long>(a) - b;
    start = b;
  } else {
    length = n;
    start = static_cast<long long>(a) - n;
  }
  *start_out = clamp_to_int(start);
  *end_out = b;
  *length_out = clamp_to_int(length);
  return clamp_to_int(start - b + n);
}

// For example, near 200, far 300 and p 250 give left 50, length 100 and a return of 1. Both ends
// count as inside.
int position_in_selection(int p, int* left_out, int* length_out) {
  int near_end = 0, far_end = 0;
  if (get_selection(&near_end, &far_end) != 1) {
    *left_out = -1;
    *length_out = -1;
    return 0;
  }
  *left_out = far_end - p;
  *length_out = far_end - near_end;
  return near_end <= p && p <= far_end ? 1 : 0;
}

// "LOCK" is copied with its terminator, and the returned pointer sits on that terminator. Slots
// 1..12 give at most "<F12>" plus the terminator, within the 8 bytes.
char* format_selection_indicator(char* dest, int recording_now) {
  if (selection_model.state == selection_locked) {
    std::memcpy(dest, "LOCK", 5);
    return dest + 4;
  }
  const selection_pair& m = current_memory();
  const bool open = recording_now && m.start != -1 && m.end == -1;
  const int n = std::snprintf(dest, 8, "<F%d%c", selection_model.slot + 1, open ? '_' : '>');
  return dest + n;
}

// While recording, the slot number is shown only when a mark is open: flag 1, start set, end
// unset. Otherwise the result is -1.
int shown_selection_slot(int recording_now) {
  if (!recording_now) return selection_model.slot + 1;
  const selection_pair& m = current_memory();
  return selection_slots[0].end == 1 && m.start != -1 && m.end == -1 ? selection_model.slot + 1 : -1;
}

// pair indexes the raw array, so 0 is the reference pair. An index out of range counts as empty.
int selection_slot_empty(int pair) {
  if (pair < 0 || pair > selection_memories) return 1;
  return selection_slots[pair].start == -1 || selection_slots[pair].end == -1 ? 1 : 0;
}

// Closing an open mark takes precedence over opening a new one. The function returns 0 when it
// closes a mark, 1 when it opens one, and -1 when it does neither.
int mark_selection_slot(int i, int value, int open, int recording_now) {
  if (!recording_now || i < 0 || i >= selection_memories) return -1;
  selection_pair& m = selection_slots[i + 1];
  if (m.start != -1 && m.end == -1) {
    m.end = value;
    selection_slots[0].end = 0;
    announce_length(i);
    return 0;
  }
  if (!open) return -1;
  m = {value, -1};
  selection_slots[0].end = 1;
  announce_length(i);
  return 1;
}

// m.start is reference - w, so adding write_pos - reference gives the samples written since the
// mark. For example, reference 0, a mark at w 1000 (start -1000) and write_pos 1500 give 500.
int live_selection_length() {
  if (selection_slots[0].end != 1) return 0;
  const selection_pair& m = current_memory();
  if (m.start == -1 || m.end != -1) return 0;
  const long long n = static_cast<long long>(m.start) + sample_rings.ring_write_pos - selection_slots[0].start;
  return clamp_to_int(std::clamp<long long>(n, 0, available_samples()));
}

void show_live_selection_length() {
  if (selection_slots[0].end != 1 || selection_model.length_changed == nullptr) return;
  const selection_pair& m = current_memory();
  if (m.start == -1 || m.end != -1) return;
  selection_model.length_changed(live_selection_length());
}

// delta is the number of samples written since the reference. Each set memory moves that far back.
// An open mark becomes a distance back, and with pause it also closes at the newest sample (end
// 0).
void shift_selections(int pause) {
  // Wide arithmetic: the reference runs down to the floor less a ring.
  const long long delta = static_cast<long long>(sample_rings.ring_write_pos) - selection_slots[0].start;
  const long long avail = available_samples();
  if (delta > 0) {
    for (int i = 1; i <= selection_memories; ++i) {
      selection_pair& m = selection_slots[i];
      if (m.start == -1) continue;
      long long near_end = m.start, far_end = m.end;
      if (far_end != -1 && far_end < near_end) std::swap(near_end, far_end);
      near_end += delta;
      if (far_end == -1) {
        if (pause) {
          far_end = 0;
          near_end = std::min(near_end, avail);
        }
        m = {clamp_to_int(near_end), static_cast<int>(far_end)};
      } else {
        // The far end stops at the oldest sample available. A memory whose near end has also
        // passed it is cleared.
        far_end = std::min(far_end + delta, avail);
        if (near_end > avail)
          m = {-1, -1};
        else
          m = {clamp_to_int(near_end), clamp_to_int(far_end)};
      }
    }
  }
  if (pause) selection_slots[0].end = 0;
  // The converted memories count from here: a later shift must not add
  // the same samples again.
  selection_slots[0].start = sample_rings.ring_write_pos;
}

// While the reference stays above the floor, it just moves back by position. Once it reaches the
// floor, the shift converts the marks using the wrapped reference, and the reference then restarts
// at 0.
void selection_ring_wrapped(int position) {
  const long long r = static_cast<long long>(selection_slots[0].start) - position;
  if (r <= selection_reference_floor) {
    selection_slots[0].start = clamp_to_int(r);
    shift_selections(0);
    selection_slots[0].start = 0;
  } else {
    selection_slots[0].start = static_cast<int>(r);
  }
}

// For example, with near 100, far 400 and p 150, the gap to far (250) is larger than the gap to
// near (50), so 400 stays and the result is {400, 150}. On a tie the near end stays.
selection_pair grab_nearest_end(int p) {
  const selection_pair& m = current_memory();
  const int near_end = std::min(m.start, m.end), far_end = std::max(m.start, m.end);
  if (p > far_end) return {near_end, p};
  if (p < near_end) return {far_end, p};
  if (static_cast<long long>(far_end) - p > static_cast<long long>(p) - near_end) return {far_end, p};
  return {near_end, p};
}

// A release stores p as the current memory's end before the state is looked at, so every release
// branch already sees the final end. Once a reset has happened, this occurs in every state.
unsigned selection_event(int type, int p, int extend) {
  const int slot = selection_model.slot;
  unsigned act = 0;
  if (type == selection_press) selection_model.button_held = 1;
  if (type == selection_release) {
    selection_model.button_held = 0;
    act |= selection_act_stop_repeat;
    if (selection_model.state != selection_none) set_selection_end(slot, p);
  }
  switch (selection_model.state) {
    case selection_idle:
      if (type == selection_press) {
        selection_model.state = selection_pressed;
        set_selection_slot(slot, p, -1);
      } else if (type == selection_motion) {
        act |= selection_act_flags;
      } else {
        act |= selection_act_wave_band;
      }
      break;
    case selection_pressed:
      if (type == selection_press) return act | bad_event(type, p);
      if (type == selection_motion) {
        selection_model.state = selection_dragging;
        set_selection_end(slot, p);
        act |= selection_act_flags;
      } else {
        // A press released without motion enters LOCK.
        selection_model.state = selection_locked;
        act |= selection_act_flags | selection_act_enter_lock;
      }
      break;
    case selection_locked:
      if (type == selection_release) {
        selection_unlock();
        act |= selection_act_unlock;
      } else {
        act |= selection_act_flags;
      }
      break;
    case selection_dragging:
      if (type == selection_press) return act | bad_event(type, p);
      if (type == selection_motion) {
        set_selection_end(slot, p);
        act |= selection_act_wave_full | selection_act_show_tag;
      } else {
        selection_model.state = selection_selected;
        act |= selection_act_erase_tag;
      }
      break;
    case selection_selected:
      if (type == selection_press) {
        if (extend) {
          selection_model.state = selection_dragging;
          const selection_pair m = grab_nearest_end(p);
          set_selection_slot(slot, m.start, m.end);
          act |= selection_act_show_tag;
        } else {
          selection_model.state = selection_pressed_again;
          set_selection_slot(slot, p, -1);
          act |= selection_act_wave_full;
        }
        act |= selection_act_flags;
      } else if (type == selection_motion) {
        act |= selection_act_flags;
      } else {
        act |= selection_act_wave_band;
      }
      break;
    case selection_pressed_again:
      if (type == selection_press) return act | bad_event(type, p);
      if (type == selection_motion) {
        selection_model.state = selection_dragging;
        set_selection_end(slot, p);
        act |= selection_act_flags;
      } else {
        // Pressing on a selected memory and releasing without motion clears that memory.
        selection_model.state = selection_idle;
        set_selection_slot(slot, -1, -1);
      }
      break;
    default:
      return act | bad_event(type, p);
  }
  return act;
}

// The memory is cleared through set_selection_slot, so the length callback receives 0.
int selection_unlock() {
  if (selection_model.state != selection_locked) return 0;
  selection_model.state = selection_idle;
  set_selection_slot(selection_model.slot, -1, -1);
  return 1;
}

// Visible lines are rows * z for zoom-in, or rows / -z, and zoom 0 counts as 1. For example, rows
// 100, z 1, offset 0, slide 256 and the range 0..25600 give top -1 and bottom 99, which yields {0,
// 100}.
band_rows selection_band_extent(int near_end, int far_end, int zoom, int offset, int rows, int slide) {
  if (rows <= 0 || slide <= 0 || near_end < 0 || far_end < 0) return {};
  const long long z = zoom == 0 ? 1 : zoom;
  const long long visible = z > 0 ? rows * z : rows / -z;
  auto row_of = [&](long long x) {
    const long long d = offset + visible - 1 - x / slide;
    // Floor division: rows above the top stay negative.
    if (z > 0) return d >= 0 ? d / z : -((-d + z - 1) / z);
    return d * -z;
  };
  if (near_end > far_end) std::swap(near_end, far_end);
  const long long top = row_of(far_end), bottom = row_of(near_end);
  if (!(top < rows && bottom > 0)) return {};
  const long long first = std::max(top, 0LL), last = std::min(bottom, static_cast<long long>(rows) - 1);
  if (last < first) return {};
  return {static_cast<int>(first), static_cast<int>(last - first + 1)};
}

// The reference minus w is taken in 64 bits and then clipped to int.
int live_mark_value(int write_position) {
  return clamp_to_int(static_cast<long long>(selection_slots[0].start) - write_position);
}
