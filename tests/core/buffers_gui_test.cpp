// The history pixmaps on a real X server: sizes, replacement of the old set,
// and a refused pixmap that leaves the old buffers in place with an error
// naming the id and the size asked for.
#include <gtest/gtest.h>

#include <string>

#include "support/testkit.h"

#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "dsp/vector_ops.h"
#include "engine/pipeline.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "core/screen.h"

using namespace testkit;

namespace {

struct pixmap_size {
  bool ok = false;
  unsigned width = 0, height = 0, depth = 0;
};

pixmap_size size_of(Display* d, Pixmap p) {
  pixmap_size s;
  Window root;
  int x, y;
  unsigned border;
  XSync(d, False);
  s.ok = XGetGeometry(d, p, &root, &x, &y, &s.width, &s.height, &border, &s.depth) != 0;
  return s;
}

void record_error(const char* text, void* data) { *static_cast<std::string*>(data) = text; }

class buffers_gui : public gui_test {
 protected:
  void SetUp() override {
    gui_test::SetUp();
    vector_ops_init();
    reset_shared_state();
    reset_engine_geometry();
    input_mapping_init();
    the_display = x();
    root_window = DefaultRootWindow(x());
    app_depth = DefaultDepth(x(), DefaultScreen(x()));
    memory_megabytes = 8;
    input_channels[0].enabled = 1;
    sample_rings.input_channel_count = 1;
  }
  void TearDown() override {
    free_buffer_pixmaps();
    free_sample_rings();
    the_display = nullptr;
    root_window = 0;
    reset_shared_state();
    gui_test::TearDown();
  }
};

TEST_F(buffers_gui, history_pixmaps_are_replaced_whole_and_a_refused_one_keeps_the_old_set) {
  ASSERT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 0), 1);
  const Pixmap first = history_pixmap;
  pixmap_size h = size_of(x(), history_pixmap);
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(static_cast<int>(h.width), history_line_pixels);
  EXPECT_EQ(static_cast<int>(h.height), history_lines);
  EXPECT_EQ(static_cast<int>(h.depth), app_depth);
  pixmap_size t = size_of(x(), line_tmp_pixmap);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(static_cast<int>(t.height), dsp_pipeline_size + 1);

  // A new budget: the old pixmap is gone, the new one has the new height.
  memory_megabytes = 16;
  ASSERT_EQ(allocate_buffers(ring_action::keep, history_mode::budget, 0), 1);
  EXPECT_NE(history_pixmap, 0u);
  EXPECT_EQ(static_cast<int>(size_of(x(), history_pixmap).height), history_lines);
  if (history_pixmap != first) {
    EXPECT_FALSE(size_of(x(), first).ok);
  }

  // A depth the server refuses: the error names the id and the size, and
  // the rings, pixmaps and sizes stay as they were.
  const Pixmap kept = history_pixmap;
  int16_t* ring = input_channels[0].ring;
  const int ring_size = sample_rings.ring_size;
  const int lines = history_lines;
  const int width = history_line_pixels;
  std::string shown;
  set_error_hook(record_error, &shown);
  const int depth = app_depth;
  app_depth = 13;
  memory_megabytes = 4;
  testing::internal::CaptureStderr();
  EXPECT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 0), -1);
  testing::internal::GetCapturedStderr();
  app_depth = depth;
  set_error_hook(nullptr, nullptr);
  EXPECT_EQ(shown.rfind("create pixmap ERROR =0 x=", 0), 0u) << shown;
  EXPECT_NE(shown.find(" y="), std::string::npos) << shown;
  EXPECT_EQ(history_pixmap, kept);
  EXPECT_TRUE(size_of(x(), kept).ok);
  EXPECT_EQ(input_channels[0].ring, ring);
  EXPECT_EQ(sample_rings.ring_size, ring_size);
  EXPECT_EQ(history_lines, lines);
  EXPECT_EQ(history_line_pixels, width);
  // The old ring is still whole, look-ahead room included.
  ring[ring_size + ring_guard_samples - 1] = 3;
}

}  // namespace
