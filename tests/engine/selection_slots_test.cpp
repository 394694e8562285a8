// The selection memories and the selection state machine, without X.
#include "core/input_source.h"
#include "core/sample_rings.h"
#include "engine/geometry.h"
#include "engine/selection_slots.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

class selection_slots_test : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_rings = sample_rings;
    saved_kind = input_kind;
    sample_rings.ring_write_pos = 100000;
    sample_rings.ring_fill = 90000;
    sample_rings.ring_wrap_end = 0;
    sample_rings.load_padding = 0;
    sample_rings.load_fft_size = 0;
    input_kind = input_kind_devices;
    selection_model.slot = 0;
    selection_model.length_changed = nullptr;
    reset_selection_model();
  }
  void TearDown() override {
    sample_rings = saved_rings;
    input_kind = saved_kind;
    selection_model.slot = 0;
    reset_selection_model();
  }
  static std::string indicator(int recording_now) {
    char text[16];
    char* end = format_selection_indicator(text, recording_now);
    return std::string(text, end);
  }
  static selection_pair memory() { return selection_slots[selection_model.slot + 1]; }
  sample_ring_state saved_rings;
  int saved_kind = 0;
};

TEST_F(selection_slots_test, reset_clears_the_memories_and_keeps_the_reference) {
  selection_slots[3] = {5, 6};
  selection_model.state = selection_locked;
  reset_selection_model();
  for (int i = 1; i <= selection_memories; ++i) EXPECT_EQ(selection_slots[i].start, -1);
  EXPECT_EQ(selection_slots[0].start, 100000);
  EXPECT_EQ(selection_slots[0].end, 0);
  EXPECT_EQ(selection_model.state, selection_idle);
  EXPECT_EQ(indicator(0), "<F1>");
}

TEST_F(selection_slots_test, a_click_locks_with_a_zero_length_memory_and_the_next_click_unlocks) {
  EXPECT_EQ(selection_event(selection_press, 500, 0), 0u);
  const unsigned act = selection_event(selection_release, 500, 0);
  EXPECT_TRUE(act & selection_act_enter_lock);
  EXPECT_EQ(selection_model.state, selection_locked);
  EXPECT_EQ(indicator(0), "LOCK");
  int near_end = -5, far_end = -5;
  ASSERT_EQ(get_selection(&near_end, &far_end), 1);
  EXPECT_EQ(near_end, 500);
  EXPECT_EQ(far_end, 500);
  selection_event(selection_press, 700, 0);
  EXPECT_EQ(selection_model.state, selection_locked);
  EXPECT_TRUE(selection_event(selection_release, 700, 0) & selection_act_unlock);
  EXPECT_EQ(selection_model.state, selection_idle);
  EXPECT_EQ(memory().start, -1);
  EXPECT_EQ(memory().end, -1);
  EXPECT_EQ(indicator(0), "<F1>");
}

TEST_F(selection_slots_test, a_drag_selects_and_a_plain_click_from_selected_clears) {
  selection_event(selection_press, 1000, 0);
  selection_event(selection_motion, 1500, 0);
  EXPECT_EQ(selection_model.state, selection_dragging);
  EXPECT_TRUE(selection_event(selection_motion, 2000, 0) & selection_act_show_tag);
  EXPECT_TRUE(selection_event(selection_release, 2000, 0) & selection_act_erase_tag);
  EXPECT_EQ(selection_model.state, selection_selected);
  int near_end = 0, far_end = 0;
  ASSERT_EQ(get_selection(&near_end, &far_end), 1);
  EXPECT_EQ(near_end, 1000);
  EXPECT_EQ(far_end, 2000);
  selection_event(selection_press, 3000, 0);
  EXPECT_EQ(selection_model.state, selection_pressed_again);
  selection_event(selection_release, 3000, 0);
  EXPECT_EQ(selection_model.state, selection_idle);
  EXPECT_EQ(get_selection(&near_end, &far_end), -1);
}

TEST_F(selection_slots_test, a_shift_press_moves_the_nearer_end_and_the_far_end_at_equal_distance) {
  struct extend_case {
    int p, expect_start, expect_end;
  };
  // Selection 1000..2000.
  const std::vector<extend_case> cases = {
      {1200, 2000, 1200},  // nearer the near end: the near end moves
      {1800, 1000, 1800},  // nearer the far end
      {1500, 1000, 1500},  // equal: the far end moves
      {2500, 1000, 2500},  // beyond the far end
      {500, 2000, 500},    // before the near end
  };
  for (const extend_case& c : cases) {
    SCOPED_TRACE(c.p);
    reset_selection_model();
    selection_event(selection_press, 1000, 0);
    selection_event(selection_motion, 2000, 0);
    selection_event(selection_release, 2000, 0);
    ASSERT_EQ(selection_model.state, selection_selected);
    EXPECT_TRUE(selection_event(selection_press, c.p, 1) & selection_act_show_tag);
    EXPECT_EQ(selection_model.state, selection_dragging);
    EXPECT_EQ(memory().start, c.expect_start);
    EXPECT_EQ(memory().end, c.expect_end);
  }
}

TEST_F(selection_slots_test, events_the_table_does_not_expect_print_and_change_nothing) {
  struct bad_case {
    int state, type;
    const char* text;
  };
  const std::vector<bad_case> cases = {
      {selection_pressed, selection_press, "now_selecting ButtonPress bad state=2 v=77\n"},
      {selection_dragging, selection_press, "now_selecting ButtonPress bad state=4 v=77\n"},
      {selection_pressed_again, selection_press, "now_selecting ButtonPress bad state=6 v=77\n"},
      {selection_none, selection_motion, "now_selecting MotionNotify bad state=0 v=77\n"},
      {selection_none, selection_release, "now_selecting ButtonRelease bad state=0 v=77\n"},
  };
  for (const bad_case& c : cases) {
    selection_slots[1] = {10, 20};
    selection_model.state = c.state;
    testing::internal::CaptureStderr();
    const unsigned act = selection_event(c.type, 77, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    EXPECT_TRUE(act & selection_act_bad_state);
    EXPECT_EQ(selection_model.state, c.state);
    EXPECT_EQ(selection_slots[1].start, 10);
    EXPECT_EQ(selection_slots[1].end, 20);
  }
}

TEST_F(selection_slots_test, an_incomplete_memory_has_no_selection_and_an_open_indicator) {
  selection_model.slot = 2;
  set_selection_slot(2, 300, -1);
  int near_end = 1, far_end = 2;
  EXPECT_EQ(get_selection(&near_end, &far_end), -1);
  EXPECT_EQ(near_end, 1);
  EXPECT_EQ(far_end, 2);
  EXPECT_EQ(indicator(0), "<F3>");
  EXPECT_EQ(indicator(1), "<F3_");
  EXPECT_EQ(selection_slot_empty(3), 1);
  int left = 0, length = 0;
  EXPECT_EQ(position_in_selection(300, &left, &length), 0);
  EXPECT_EQ(left, -1);
  EXPECT_EQ(length, -1);
}

TEST_F(selection_slots_test, selections_are_clipped_to_the_available_samples) {
  sample_rings.ring_fill = 5000;
  set_selection_slot(0, 7000, 4000);
  int near_end = 0, far_end = 0;
  ASSERT_EQ(get_selection(&near_end, &far_end), 1);
  EXPECT_EQ(near_end, 4000);
  EXPECT_EQ(far_end, 5000);
  int left = 0, length = 0;
  EXPECT_EQ(position_in_selection(4500, &left, &length), 1);
  EXPECT_EQ(left, 500);
  EXPECT_EQ(length, 1000);
  EXPECT_EQ(range_length(-1, 5), 0);
  EXPECT_EQ(range_length(9, 5), 4);
}

TEST_F(selection_slots_test, the_operation_range_without_selection_is_the_data_after_the_first_transform) {
  input_kind = input_kind_file;
  sample_rings.ring_write_pos = 10000;
  sample_rings.load_padding = 0;
  sample_rings.load_fft_size = 1024;
  int start = 0, end = 0, length = 0;
  const int r = get_operation_range(&start, &end, &length, 1000000);
  EXPECT_EQ(length, 10000 - 1024 - 1024);
  EXPECT_EQ(start, 1024);
  EXPECT_EQ(end, 1024);
  EXPECT_EQ(r, 1000000);
  // A selection shorter than n is taken whole; n shorter takes its newest n.
  input_kind = input_kind_devices;
  sample_rings.ring_fill = 9000;
  set_selection_slot(0, 2000, 6000);
  get_operation_range(&start, &end, &length, 100000);
  EXPECT_EQ(length, 4000);
  EXPECT_EQ(start, 2000);
  get_operation_range(&start, &end, &length, 1000);
  EXPECT_EQ(length, 1000);
  EXPECT_EQ(start, 5000);
}

// A loaded file of F samples sits in the ring as T zeros, the file, T zeros
// and the padding, with the write position after them: the samples of all
// data are exactly the file's, whether nothing or everything is selected.
TEST_F(selection_slots_test, the_operation_samples_of_all_data_are_the_files) {
  struct layout {
    int file, transform, padding;
  };
  for (const layout l : {layout{40000, 2048, 960}, layout{952, 512, 0}, layout{100000, 8192, 4000}}) {
    SCOPED_TRACE(l.file);
    input_kind = input_kind_file;
    sample_rings.load_fft_size = l.transform;
    sample_rings.load_padding = l.padding;
    sample_rings.ring_write_pos = l.transform + l.file + l.transform + l.padding;
    sample_rings.ring_fill = sample_rings.ring_write_pos;
    sample_rings.ring_wrap_end = 0;
    // The file's first sample at ring position T, its last at T + F - 1:
    // distances back (near inclusive, far exclusive) from the write position.
    const int want_near = sample_rings.ring_write_pos - (l.transform + l.file);
    const int want_far = sample_rings.ring_write_pos - l.transform;
    int near_end = -1, far_end = -1;
    clear_selection_slot(0);
    EXPECT_EQ(get_operation_samples(&near_end, &far_end), 1);
    EXPECT_EQ(near_end, want_near);
    EXPECT_EQ(far_end, want_far);
    EXPECT_EQ(far_end - near_end, l.file);
    int a = 0, b = 0;
    get_data_range(&a, &b);
    set_selection_slot(0, b, a);  // everything selected, ends either way
    EXPECT_EQ(get_operation_samples(&near_end, &far_end), 1);
    EXPECT_EQ(near_end, want_near);
    EXPECT_EQ(far_end, want_far);
    // A selection is taken as it is.
    set_selection_slot(0, want_far - 100, want_near + 7);
    EXPECT_EQ(get_operation_samples(&near_end, &far_end), 1);
    EXPECT_EQ(near_end, want_near + 7);
    EXPECT_EQ(far_end, want_far - 100);
    // One reaching into the zeros before or after the file takes the file's
    // samples only; one wholly in the zeros after it takes none.
    set_selection_slot(0, want_far + 50, want_near + 7);
    EXPECT_EQ(get_operation_samples(&near_end, &far_end), 1);
    EXPECT_EQ(near_end, want_near + 7);
    EXPECT_EQ(far_end, want_far);
    set_selection_slot(0, want_far - 100, want_near - 5);
    EXPECT_EQ(get_operation_samples(&near_end, &far_end), 1);
    EXPECT_EQ(near_end, want_near);
    EXPECT_EQ(far_end, want_far - 100);
    set_selection_slot(0, l.padding + 1, want_near - 1);
    EXPECT_EQ(get_operation_samples(&near_end, &far_end), 0);
  }
  // Live input has no zeros after its newest sample, whatever transform
  // length the last file left.
  input_kind = input_kind_devices;
  sample_rings.load_fft_size = 2048;
  sample_rings.load_padding = 0;
  sample_rings.ring_write_pos = 30000;
  sample_rings.ring_fill = 20000;
  clear_selection_slot(0);
  int near_end = -1, far_end = -1;
  EXPECT_EQ(get_operation_samples(&near_end, &far_end), 1);
  EXPECT_EQ(near_end, 0);
  EXPECT_EQ(far_end, 20000);
}

// The transforms of an operation, as the distances back p where windows end
// (start < p <= end; the window holds the samples p + 1 .. p + T back): all
// of a file, or a selection reaching its first sample, takes only windows
// that lie on the file's samples; a selection inside the file takes the
// windows whose newest sample lies in it. Rounding to drift slices never
// takes a window past the file's last sample.
TEST_F(selection_slots_test, the_operation_windows_lie_on_the_files_samples) {
  struct layout {
    int file, transform, padding;
  };
  const int saved_size = geometry.transform_size;
  for (const layout l : {layout{40000, 2048, 960}, layout{952, 512, 0}, layout{300, 512, 212}}) {
    SCOPED_TRACE(l.file);
    input_kind = input_kind_file;
    geometry.transform_size = l.transform;
    sample_rings.load_fft_size = l.transform;
    sample_rings.load_padding = l.padding;
    sample_rings.ring_write_pos = l.transform + l.file + l.transform + l.padding;
    sample_rings.ring_fill = sample_rings.ring_write_pos;
    sample_rings.ring_wrap_end = 0;
    const int file_near = sample_rings.ring_write_pos - (l.transform + l.file);
    const int file_far = sample_rings.ring_write_pos - l.transform;
    // A file shorter than a window: the one window ending at its last sample.
    const int first_window = std::max(file_far - l.transform, file_near);
    struct range_case {
      const char* what;
      int selection_a, selection_b;  // -1: nothing selected
      int start, end;
    } cases[] = {
        {"all data", -1, -1, file_near - 1, first_window},
        {"everything selected", file_far, file_near, file_near - 1, first_window},
        {"reaching past the file's start", file_far + 50, file_near + 7, file_near + 6,
         std::max(first_window, file_near + 7)},
        {"inside the file", file_far - 100, file_near + 7, file_near + 6, file_far - 101},
    };
    // Without on_file: every transform whose newest sample is the file's.
    clear_selection_slot(0);
    int whole_start = -1, whole_end = -1;
    EXPECT_EQ(get_operation_windows(&whole_start, &whole_end, 0), 1);
    EXPECT_EQ(whole_start, file_near - 1);
    EXPECT_EQ(whole_end, file_far - 1);
    for (const range_case& c : cases) {
      SCOPED_TRACE(c.what);
      if (c.selection_a < 0)
        clear_selection_slot(0);
      else
        set_selection_slot(0, c.selection_a, c.selection_b);
      int start = -1, end = -1;
      EXPECT_EQ(get_operation_windows(&start, &end), 1);
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
      // Every window of all the data lies on the file.
      if (c.selection_a < 0 && l.file >= l.transform)
        for (const int p : {start + 1, end}) {
          EXPECT_GE(p, file_near);
          EXPECT_LE(p + l.transform, file_far);
        }
      // Slices of 96: both ends rounded down, the near end no further than
      // the window ending at the file's last sample; a range that rounding
      // would empty keeps its oldest window (of a file shorter than a
      // window: the one ending at its last sample).
      int a = start, b = end;
      align_operation_windows(&a, &b, 96);
      const int rounded_end = 96 * (end / 96), rounded_start = std::max(96 * (start / 96), file_near - 1);
      const bool emptied = rounded_end <= rounded_start;
      EXPECT_EQ(b, emptied ? end : rounded_end);
      EXPECT_EQ(a, emptied ? end - 1 : rounded_start);
      EXPECT_GE(a, file_near - 1);
      EXPECT_GT(b, a);
      if (c.selection_a < 0 && l.file < l.transform) {
        EXPECT_EQ(b, file_near);
        EXPECT_EQ(a, file_near - 1);
      }
    }
  }
  geometry.transform_size = saved_size;
}

TEST_F(selection_slots_test, marks_while_recording_survive_ring_wraps_and_close_at_pause) {
  // Memory 1 marked from write position 30000 to 45000, memory 2 opened at
  // 48000; the rings wrap at 50000 and the pause comes at 20000 (70000
  // samples after the start).
  sample_rings.ring_size = 50000;
  sample_rings.ring_fill = 50000;
  sample_rings.ring_write_pos = 0;
  reset_selection_model();
  EXPECT_EQ(mark_selection_slot(0, live_mark_value(30000), 1, 1), 1);
  EXPECT_EQ(shown_selection_slot(1), 1);
  EXPECT_EQ(indicator(1), "<F1_");
  sample_rings.ring_write_pos = 32000;
  EXPECT_EQ(live_selection_length(), 2000);
  EXPECT_EQ(mark_selection_slot(0, live_mark_value(45000), 1, 1), 0);
  EXPECT_EQ(shown_selection_slot(1), -1);
  EXPECT_EQ(mark_selection_slot(1, live_mark_value(48000), 1, 1), 1);
  sample_rings.ring_write_pos = 0;
  sample_rings.ring_wrap_end = 50000;
  selection_ring_wrapped(50000);
  sample_rings.ring_write_pos = 20000;
  shift_selections(1);
  int near_end = 0, far_end = 0;
  ASSERT_EQ(get_selection(&near_end, &far_end), 1);
  EXPECT_EQ(near_end, 25000);
  EXPECT_EQ(far_end, 40000);
  EXPECT_EQ(indicator(0), "<F1>");
  // The open mark closes at the newest sample.
  EXPECT_EQ(selection_slots[2].start, 22000);
  EXPECT_EQ(selection_slots[2].end, 0);
  EXPECT_EQ(selection_slots[0].end, 0);
  // A second pause adds nothing.
  shift_selections(1);
  EXPECT_EQ(selection_slots[2].start, 22000);
  EXPECT_EQ(selection_slots[1].start, 25000);
}

TEST_F(selection_slots_test, a_reference_far_back_converts_without_overflow) {
  sample_rings.ring_size = 1 << 20;
  sample_rings.ring_fill = 1 << 20;
  sample_rings.ring_write_pos = 100;
  reset_selection_model();
  selection_slots[0].start = selection_reference_floor + 1000;
  // Marked 500 samples before the newest, 600 before.
  const int w = 1 << 20;
  mark_selection_slot(0, live_mark_value(w - 600), 1, 1);
  mark_selection_slot(0, live_mark_value(w - 500), 1, 1);
  sample_rings.ring_wrap_end = w;
  sample_rings.ring_write_pos = 0;
  selection_ring_wrapped(w);
  EXPECT_EQ(selection_slots[0].start, 0);
  EXPECT_EQ(selection_slots[1].start, 500);
  EXPECT_EQ(selection_slots[1].end, 600);
  sample_rings.ring_write_pos = 1000;
  shift_selections(1);
  EXPECT_EQ(selection_slots[1].start, 1500);
  EXPECT_EQ(selection_slots[1].end, 1600);
}

TEST_F(selection_slots_test, memories_far_past_the_available_samples_are_dropped) {
  sample_rings.ring_fill = 1000;
  sample_rings.ring_write_pos = 1000;
  reset_selection_model();
  selection_slots[1] = {-100, -200};  // marked at 1100 and 1200
  sample_rings.ring_write_pos = 2500;
  shift_selections(1);
  EXPECT_EQ(selection_slots[1].start, -1);
}

TEST_F(selection_slots_test, the_band_extent_follows_the_zoom) {
  struct band_case {
    int near_end, far_end, zoom, offset, rows, slide, first, count;
  };
  const std::vector<band_case> cases = {
      // zoom 1, rows 100: newest sample at row 99, 10 slides back at row 89.
      {0, 1000, 1, 0, 100, 100, 89, 11},
      {0, 0, 1, 0, 100, 100, 99, 1},
      // zoom 2: two lines per row.
      {0, 1000, 2, 0, 100, 100, 94, 6},
      // zoom -2: two rows per line.
      {0, 1000, -2, 0, 100, 100, 78, 21},
      // beyond the top: clipped to row 0.
      {0, 100000, 1, 0, 100, 100, 0, 100},
      // scrolled back past the range: not visible.
      {0, 1000, 1, 500, 100, 100, -1, 0},
      // entirely above the rows.
      {50000, 60000, 1, 0, 100, 100, -1, 0},
  };
  for (const band_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " " << c.far_end << " " << c.offset);
    const band_rows b = selection_band_extent(c.near_end, c.far_end, c.zoom, c.offset, c.rows, c.slide);
    EXPECT_EQ(b.first, c.first);
    EXPECT_EQ(b.count, c.count);
  }
}

TEST_F(selection_slots_test, the_current_memory_length_is_announced) {
  static int announced = -2;
  selection_model.length_changed = [](int n) { announced = n; };
  set_selection_slot(0, 100, 350);
  EXPECT_EQ(announced, 250);
  set_selection_slot(4, 0, 50);  // not the current memory
  EXPECT_EQ(announced, 250);
  set_selection_end(0, -1);
  EXPECT_EQ(announced, 0);
}

}  // namespace

namespace {

int announced = -1;
void note_length(int samples) { announced = samples; }

// While recording with a mark open, the growing length reaches the same
// readouts as a set memory's; with no mark open, or another memory current,
// nothing is announced.
TEST_F(selection_slots_test, an_open_mark_announces_its_growing_length) {
  selection_model.length_changed = note_length;
  sample_rings.ring_size = 50000;
  sample_rings.ring_fill = 50000;
  sample_rings.ring_write_pos = 0;
  reset_selection_model();
  const struct {
    int write_pos;
    int want;
  } steps[] = {{1000, 0}, {31000, 1000}, {40000, 10000}};
  ASSERT_EQ(mark_selection_slot(0, live_mark_value(30000), 1, 1), 1);
  for (const auto& s : steps) {
    sample_rings.ring_write_pos = s.write_pos;
    announced = -1;
    show_live_selection_length();
    EXPECT_EQ(announced, s.want) << s.write_pos;
  }
  // Another memory current: its own (empty) state, nothing announced.
  selection_model.slot = 1;
  announced = -1;
  show_live_selection_length();
  EXPECT_EQ(announced, -1);
  selection_model.slot = 0;
  // Closed: nothing more.
  ASSERT_EQ(mark_selection_slot(0, live_mark_value(45000), 1, 1), 0);
  announced = -1;
  sample_rings.ring_write_pos = 46000;
  show_live_selection_length();
  EXPECT_EQ(announced, -1);
  selection_model.length_changed = nullptr;
}

}  // namespace
