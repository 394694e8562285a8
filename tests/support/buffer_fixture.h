// Shared state for tests of history sizing and the sample rings: a 24-bit
// display, a 42 MB budget, and the rings freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "core/buffers.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_window.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/history_sizing.h"
#include "engine/input_mapping.h"
#include "app/shared_state_reset.h"
#include "core/screen.h"

struct buffer_fixture : ::testing::Test {
  void SetUp() override {
    vector_ops_init();
    reset_shared_state();
    reset_engine_geometry();
    input_mapping_init();
    app_depth = 24;
    memory_megabytes = 42;
    // The history is sized for the spectrogram window, as the program's is.
    engine_hooks.history_line_pixels = spectro_history_line_pixels;
    engine_hooks.history_rows = spectro_history_rows;
  }
  void TearDown() override {
    free_sample_rings();
    reset_shared_state();
    reset_engine_geometry();
    input_mapping_init();
    engine_hooks = engine_hooks_record{};
  }
};
