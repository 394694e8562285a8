// A file's rings are faulted in by helper threads while the decoder writes
// them: every sample written stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "support/buffer_fixture.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"

namespace {

struct ring_population : buffer_fixture {};

TEST_F(ring_population, faulting_in_a_files_rings_beside_the_decoder_keeps_every_sample) {
  input_channels[0].enabled = 1;
  input_channels[1].enabled = 1;
  sample_rings.input_channel_count = 2;
  set_transform_size(2048);
  sample_rings.ring_size = 2048 * 8000 + 2 * 2048;  // 33 MB per ring
  testing::internal::CaptureStderr();
  ASSERT_EQ(allocate_buffers(ring_action::reallocate, history_mode::file, 0), 1);
  testing::internal::GetCapturedStderr();
  const int n = sample_rings.ring_size;
  int16_t* a = input_channels[0].ring;
  int16_t* b = input_channels[1].ring;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The helpers start while the "decoder" (this thread) writes both rings.
  start_ring_population();
  for (int i = 0; i < n; ++i) {
    a[i] = static_cast<int16_t>(i);
    b[i] = static_cast<int16_t>(-i);
  }
  finish_ring_population();
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(a[i], static_cast<int16_t>(i)) << i;
    ASSERT_EQ(b[i], static_cast<int16_t>(-i)) << i;
  }
  // Only once per new set of rings; a second call finds nothing to do.
  start_ring_population();
  finish_ring_population();
  EXPECT_EQ(a[n - 1], static_cast<int16_t>(n - 1));
}

}  // namespace
