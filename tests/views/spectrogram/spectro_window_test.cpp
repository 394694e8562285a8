// The newest samples fetched for a stream at record start: the transform's
// length into the engine's windows, or a wider waveform's length into the
// second window without touching the engine's.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/waveform.h"
#include "views/spectrogram/spectro_window.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "engine/sample_fetch.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "engine/mapping_buffer.h"

namespace {

TEST(fetch_latest_samples, the_transform_or_a_wider_waveform_ending_at_the_write_position) {
  vector_ops_init();
  struct row {
    const char* what;
    int waveform_shown, waveform_width;
    bool second;  // into the second window, the engine's first left alone
    int n;        // samples fetched
  } rows[] = {
      {"no waveform: the transform's length", 0, 2048, false, 512},
      {"a narrower waveform: the transform's length", 1, 300, false, 512},
      {"a waveform as wide as the transform", 1, 512, false, 512},
      {"a wider waveform: its width, engine windows kept", 1, 1500, true, 1500},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_shared_state();
    input_mapping_init();
    std::vector<int16_t> ring(8192);
    // Values cycle through -1500..1499, so any 3000-sample span has no repeats; with the write
    // position at 5000, a fetch of n samples must equal ring[5000 - n .. 4999], e.g. indices
    // 4488..4999 for n = 512.
    for (int i = 0; i < 8192; ++i) ring[static_cast<size_t>(i)] = static_cast<int16_t>(i % 3000 - 1500);
    sample_rings.ring_size = 8192;
    sample_rings.ring_wrap_end = 0;
    // Even the widest fetch (1500 samples, from index 3500) stays clear of the ring's start.
    sample_rings.ring_write_pos = 5000;
    input_channels[0].ring = ring.data();
    input_channels[0].enabled = 1;
    geometry.transform_size = 512;
    waveform_state.shown = r.waveform_shown;
    waveform_state.width = r.waveform_width;
    // 7777 marks floats the fetch never wrote: after the wide-waveform row the first window must
    // still hold it.
    std::vector<float> buffer(mapping_buffer_floats, 7777.0f);
    input_mapping& m = input_mappings[0];
    m.enabled = 1;
    m.analysis_buffer = buffer.data();
    m.first_window = buffer.data() + mapping_first_window_offset;
    m.second_window = buffer.data() + mapping_sliding_offset;
    set_mapping_operation(0, 0);

    fetch_latest_samples();

    // Only a waveform wider than the transform sends the samples to the second window.
    const float* got = r.second ? m.second_window : m.first_window;
    for (int i = 0; i < r.n; ++i)
      ASSERT_EQ(got[i], static_cast<float>(ring[static_cast<size_t>(5000 - r.n + i)])) << i;
    if (r.second) {
      for (int i = 0; i < 512; ++i) ASSERT_EQ(m.first_window[i], 7777.0f) << i;
    }
    // The ring vector is freed at the end of each pass, so the channel must not keep pointing at
    // it; the mapping and waveform flag are reset so the next row starts clean.
    input_channels[0].ring = nullptr;
    m = input_mapping{};
    waveform_state.shown = 0;
  }
  input_mapping_init();
}

}  // namespace
