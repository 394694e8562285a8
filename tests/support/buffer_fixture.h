// Shared state for tests of history sizing and the sample rings: a 24-bit
// display, a 42 MB budget, and the rings freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "core/buffers.h"
#include "core/state.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"

struct buffer_fixture : ::testing::Test {
  void SetUp() override {
    vector_ops_init();
    reset_shared_state();
    reset_engine_geometry();
    input_mapping_init();
    app_depth = 24;
    memory_megabytes = 42;
  }
  void TearDown() override {
    free_sample_rings();
    reset_shared_state();
    reset_engine_geometry();
    input_mapping_init();
  }
};
