// The drift integrator's derived parameters and memory: the usable slices,
// the path counts, the rate rules, the 64-bit sizes and the out-of-memory
// dialogs through an allocator that fails where the test says.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "views/analysis/drift_integrator_window.h"
#include "analysis/shift_cache.h"
#include "core/display_settings.h"
#include "core/error_dialog.h"
#include "core/options.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "support/error_log.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "analysis/drift_paste.h"

namespace {

using testkit::error_log;

// Allocations fail from the n-th one on (counting from 0), or above a size.
struct failing_allocator {
  static inline int calls = 0;
  static inline int fail_from = INT_MAX;
  static inline std::size_t fail_above = SIZE_MAX;
  static void* allocate(std::size_t bytes) {
    const int n = calls++;
    if (n >= fail_from || bytes > fail_above) return nullptr;
    return std::calloc(1, bytes ? bytes : 1);
  }
  static void arm(int from, std::size_t above = SIZE_MAX) {
    calls = 0;
    fail_from = from;
    fail_above = above;
    drift_allocator = allocate;
  }
};

// The memory manager's lines of a stderr capture (the headless error report
// goes there too).
std::string debug_lines(const std::string& all) {
  std::string out;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size() - 1;
    if (all.compare(at, 25, "manage_drift_integrator_(") == 0) out += all.substr(at, end + 1 - at);
    at = end + 1;
  }
  return out;
}

class integrator : public ::testing::Test {
 protected:
  void SetUp() override {
    vector_ops_init();
    drift_settings = drift_settings_record{};
    transform_cache.transform_cache_on = 0;
    geometry.transform_size = 2048;
    geometry.transform_bins = 1024;
    geometry.slide_size = 100;
    geometry.complex_spectrum = 0;
    overlap_slide = 100;
    sample_rate = 44100;
    spectrum_rate = 44100;
    input_kind = input_kind_stdin;
    paused = 1;
    recording = 0;
    sample_rings.ring_size = 100000;  // 1000 slices of 100
    for (int m = 0; m < input_mapping_max; ++m) input_mappings[m].active = 0;
    input_mappings[0].enabled = 1;
    input_mappings[0].active = 1;
    input_mappings[0].master = -1;
    average_destination = average_destination_record{};
    settings_resources.debug = 0;
  }
  void TearDown() override {
    drift_allocator = nullptr;
    free_drift_buffers(1, 1);
    drift_settings = drift_settings_record{};
    transform_cache.transform_cache_on = 0;
    input_mappings[0].active = 0;
    settings_resources.debug = 0;
    sample_rings.ring_size = 0;
  }
};

// Usable slices cut the beam; file input keeps its padding out.
TEST_F(integrator, usable_slices_cut_the_beam) {
  const struct {
    int kind, ring, padding, fft, beam, want_max, want_beam;
  } cases[] = {
      {input_kind_stdin, 1000, 0, 0, 50, 10, 10},    // 10 usable slices
      {input_kind_stdin, 100000, 0, 0, 50, 1000, 50},
      {input_kind_stdin, 100, 0, 0, 50, 2, 2},       // at least 2
      // file: u = padding + 2 fft + 131147 - s
      {input_kind_file, 100000 + 4096 + 131147 - 100, 0, 2048, 700, 1000, 700},
      {input_kind_file, 131147 + 1000 - 100, 0, 0, 50, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ring);
    input_kind = c.kind;
    sample_rings.ring_size = c.ring;
    sample_rings.load_padding = c.padding;
    sample_rings.load_fft_size = c.fft;
    drift_settings.beam_width = c.beam;
    EXPECT_EQ(manage_drift_integrator_(1, 1), 1);
    EXPECT_EQ(drift_settings.max_beam_slices, c.want_max);
    EXPECT_EQ(drift_settings.beam_width, c.want_beam);
    EXPECT_EQ(drift_settings.drift_slide_size, 100);
    EXPECT_EQ(transform_cache.cache_slices, (c.ring + 50) / 100);
    EXPECT_NE(drift_beams[0].accumulator.rotation_history, nullptr);
    EXPECT_EQ(drift_beams[1].accumulator.rotation_history, nullptr);  // mapping not in use
  }
  sample_rings.load_fft_size = 0;
}

// The rate rules: tiny rates become 0 (no rotation), the limiter scales the
// largest rate, a tiny non-zero drift's rotation length stays in range.
TEST_F(integrator, rates_and_rotation) {
  drift_settings.drift_rate = 0.000005f;
  update_drift_parameters(0, 0);
  EXPECT_EQ(drift_settings.drift_rate, 0.0f);
  EXPECT_EQ(drift_settings.no_drift, 1);
  EXPECT_EQ(drift_settings.drift_per_slice, 0.0f);
  EXPECT_EQ(drift_settings.slices_per_rotation, 0xfffe0000u);
  average_accumulator acc;
  set_accumulator_drift(acc);
  EXPECT_EQ(acc.no_drift, 1);  // the beam sums without rotation

  // L R^2 / (optimum slide x N), halved by a limiter of 0.5.
  update_drift_parameters(0, 0);
  const float full = drift_settings.max_drift_rate;
  EXPECT_FLOAT_EQ(full, 44100.0f * 44100.0f / (100.0f * 2048.0f));
  drift_settings.limiter = 0.5f;
  update_drift_parameters(0, 0);
  EXPECT_FLOAT_EQ(drift_settings.max_drift_rate, full / 2);
  // A rate beyond it is clamped.
  drift_settings.drift_rate = 5000.0f;
  drift_settings.max_drift_rate = 0.0f;
  update_drift_parameters(0, 0);
  EXPECT_FLOAT_EQ(drift_settings.drift_rate, full / 2);

  // Bins per slice N s rate / R^2; a tiny drift's rotation saturates.
  drift_settings.limiter = 1.0f;
  drift_settings.drift_slide_size = 100;
  drift_settings.drift_rate = 10.0f;
  update_drift_parameters(0, 0);
  EXPECT_FLOAT_EQ(drift_settings.drift_per_slice, 2048.0f * 100.0f * 10.0f / (44100.0f * 44100.0f));
  EXPECT_EQ(drift_settings.slices_per_rotation,
            static_cast<uint32_t>(std::trunc(1024.0 / drift_settings.drift_per_slice)));
  drift_settings.drift_rate = 0.000011f;
  update_drift_parameters(0, 0);
  EXPECT_EQ(drift_settings.no_drift, 0);
  EXPECT_EQ(drift_settings.slices_per_rotation, 0xfffe0000u);
}

// Path counts: steps = rint(range n / a) (at least 2), step range / steps -
// 0.0000001; huge counts stay in an int.
TEST_F(integrator, path_counts) {
  const struct {
    float a;
    long long n;
    float range;
    int paths;
    float step;
  } cases[] = {
      {1.0f, 100, 2.0f, 201, 2.0f / 200 - 0.0000001f},
      {4.0f, 64, 2.0f, 33, 2.0f / 32 - 0.0000001f},
      {4.0f, 1, 2.0f, 3, 1.0f},          // step above 1: one per unit of range
      {4.0f, 0, 2.0f, 3, 1.0f},          // beam off
      {4.0f * 2 / 1024, 3000000000LL, 2000.0f, INT_MAX, static_cast<float>(2000.0 / (INT_MAX - 1) - 0.0000001)},
  };
  for (const auto& c : cases) {
    const drift_steps st = drift_step_count(c.a, c.n, c.range);
    EXPECT_EQ(st.paths(), c.paths) << c.n;
    EXPECT_FLOAT_EQ(st.step, c.step) << c.n;
  }
  drift_settings.beam_width = 64;
  drift_settings.auto_drift_quality = 1;
  update_drift_parameters(0, 0);
  EXPECT_EQ(drift_settings.beam_path_count, 33);
}

// The transform cache, coherent integration or auto drift need a beam of 2.
TEST_F(integrator, features_raise_the_beam_to_two) {
  transform_cache.transform_cache_on = 1;
  reconfigure_drift_integrator({.free_cache = true});
  EXPECT_EQ(drift_settings.beam_width, 2);
  ASSERT_NE(transform_cache.valid[0], nullptr);
  ASSERT_NE(transform_cache.spectra[0], nullptr);
  EXPECT_EQ(transform_cache.floats_per_slice, 2048);
  // A new transform size never leaves the old entries behind.
  geometry.transform_size = 1024;
  geometry.transform_bins = 512;
  reconfigure_drift_integrator({});
  EXPECT_EQ(transform_cache.floats_per_slice, 1024);
  ASSERT_NE(transform_cache.valid[0], nullptr);
}

// Every size is computed in 64 bits; above 2^31 - 1 bytes nothing is tried.
TEST_F(integrator, sizes_in_64_bits) {
  failing_allocator::arm(INT_MAX);
  EXPECT_EQ(drift_alloc(1ull << 31), nullptr);
  EXPECT_EQ(failing_allocator::calls, 0);
  void* p = drift_alloc(1u << 20);
  EXPECT_EQ(failing_allocator::calls, 1);
  drift_free(p);
  EXPECT_EQ(beam_ring_bytes(600000, 32768), 600000ull * (4 * 32768 + 4));
  EXPECT_EQ(beam_path_bytes(100000, 613, 32768), 100000ull * (4 * 613 + 8 * 32768 + 48));
  EXPECT_EQ(auto_path_set_bytes(1 << 20, 32768), 160ull * 32768 + (1ull << 20) * (4 * 32768 + 48));
  EXPECT_EQ(transform_cache_entry_bytes(1000000, 65536), 1000000ull * (4 * 65536 + 1));
  // A beam whose ring is beyond the limit fails with its dialog.
  error_log log;
  sample_rings.ring_size = 100 * 700000;
  geometry.transform_size = 65536;
  geometry.transform_bins = 32768;
  drift_settings.beam_width = 600000;
  EXPECT_EQ(manage_drift_integrator_(1, 1), -1);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_NE(log.texts[0].find("beam slices = 600000"), std::string::npos) << log.texts[0];
  EXPECT_EQ(drift_settings.beam_width, 0);
}

// Each failed step: its dialog with the Part's megabytes, the feature off,
// the integrator still usable.
TEST_F(integrator, out_of_memory_dialogs) {
  error_log log;
  // Beam ring: 999 slots of 1024 bins, (4 x 1024 + 4) bytes each = 4 MB.
  drift_settings.beam_width = 1000;
  transform_cache.transform_cache_on = 1;
  failing_allocator::arm(0);
  EXPECT_EQ(manage_drift_integrator_(1, 1), -1);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0],
            "out of memory ERROR \ntried to allocate 4 MB, beam slices = 1000\n\nThe beam width has been set to "
            "zero.");
  EXPECT_EQ(drift_settings.beam_width, 0);
  EXPECT_EQ(transform_cache.transform_cache_on, 0);

  // Transform cache entry: 1000 slices x (4 x 2048 + 1) bytes = 8 MB; the
  // beam keeps running without the cache.
  log.texts.clear();
  drift_settings.beam_width = 100;
  transform_cache.transform_cache_on = 1;
  failing_allocator::arm(INT_MAX, 1000000);
  EXPECT_EQ(manage_drift_integrator_(1, 1), -1);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0],
            "out of memory ERROR \ntried to allocate 8 MB, total slices = 1000\n\nThe transform cache has been "
            "turned off.");
  EXPECT_EQ(transform_cache.transform_cache_on, 0);
  EXPECT_EQ(drift_settings.beam_width, 100);
  // A reconfiguration fails the same way, says so, and its retry with the
  // cache freed succeeds without it.
  log.texts.clear();
  transform_cache.transform_cache_on = 1;
  settings_resources.debug = 1;
  testing::internal::CaptureStderr();
  reconfigure_drift_integrator({});
  const std::string err = debug_lines(testing::internal::GetCapturedStderr());
  EXPECT_EQ(err,
            "manage_drift_integrator_(0 0) ss=100 slices=(100,1000) ns1000 ws100000\n"
            "manage_drift_integrator_(1 0) ss=100 slices=(100,1000) ns1000 ws100000\n");
  EXPECT_EQ(log.texts.size(), 1u);
  EXPECT_NE(drift_beams[0].accumulator.rotation_history, nullptr);

  // Auto-drift path set: 160 x 1024 + P x (4 x 1024 + 48) bytes.
  log.texts.clear();
  settings_resources.debug = 0;
  drift_settings.beam_width = 0;
  drift_settings.auto_drift = 1;
  average_destination.collect_channel = 0;
  update_drift_parameters(0, 0);
  const int P = drift_settings.auto_path_count;
  failing_allocator::arm(0);
  EXPECT_EQ(alloc_drift_paths(-1, 0), -1);
  ASSERT_EQ(log.texts.size(), 1u);
  char want[200];
  std::snprintf(want, sizeof want,
                "out of memory ERROR \ntried to allocate %.0f MB, num paths = %d\n\nThe average collect has been "
                "stopped.",
                std::rint((160.0 * 1024 + P * (4.0 * 1024 + 48)) / 1048576.0), P);
  EXPECT_EQ(log.texts[0], want);
  EXPECT_EQ(average_destination.collect_channel, -1);
  EXPECT_EQ(drift_settings.auto_paths, nullptr);
}

// "-debug": one line per call of the memory manager.
TEST_F(integrator, debug_line) {
  settings_resources.debug = 1;
  drift_settings.beam_width = 64;
  testing::internal::CaptureStderr();
  reconfigure_drift_integrator({.free_cache = true, .free_auto = true});
  EXPECT_EQ(debug_lines(testing::internal::GetCapturedStderr()),
            "manage_drift_integrator_(1 1) ss=100 slices=(64,1000) ns1000 ws100000\n");
}

}  // namespace

namespace {

// The window's arithmetic: the beam scale's quadratic mapping, the increment
// entry shown, and the "Possible Paths" and memory texts.
TEST_F(integrator, window_arithmetic_and_status_texts) {
  const struct {
    int value, max, slices;
  } beams[] = {{0, 1000, 0}, {1, 1000, 2}, {300, 1000, 250}, {600, 1000, 1000}, {600, 7, 7}, {1, 100000000, 278}};
  for (const auto& b : beams) EXPECT_EQ(drift_beam_slices_for(b.value, b.max), b.slices) << b.value;
  const struct {
    int increment, index;
  } increments[] = {{1000, 9}, {1, 0}, {1500, 9}, {999999, 17}, {0, 0}};
  for (const auto& c : increments) EXPECT_EQ(drift_increment_index(c.increment), c.index) << c.increment;

  // Fixed drift: 2 x max rate / increment paths, written by size.
  drift_settings.increment = 1;
  const struct {
    float max_rate;
    const char* paths;
  } counts[] = {{5.0f, "1000000"}, {6.0f, "1.2M"}, {10000.0f, "2.0G"}, {1e6f, "2.1G+"}};
  for (const auto& c : counts) {
    drift_settings.max_drift_rate = c.max_rate;
    drift_status s;
    drift_status_texts(s);
    EXPECT_STREQ(s.paths, c.paths) << c.max_rate;
  }
  // Memory: 99 beam slots of 1024 bins for one mapping.
  drift_settings.beam_width = 100;
  drift_settings.max_drift_rate = 1.5f;
  transform_cache.cache_slices = 1000;
  drift_status s;
  drift_status_texts(s);
  EXPECT_STREQ(s.max_rate, "1.5 Hz / sec");
  EXPECT_STREQ(s.usage, "0 MB");
  EXPECT_STREQ(s.cache, "8 MB");  // 1001 x (1 + 2048 x 4) bytes
}

}  // namespace

namespace {

// Anti-alias on zoom: the beam spans the samples of a display row.
TEST_F(integrator, antialias_zoom_sets_the_beam) {
  geometry.slide_size = 100;
  overlap_slide = 100;
  const struct {
    int on, zoom, overlap, recording, returns, beam;
  } cases[] = {
      {0, 4, 0, 0, 0, 7},   // off: nothing changes
      {1, 4, 0, 0, 1, 4},   // 4 lines per row
      {1, 4, 1, 0, 1, 3},   // Optimum Overlap on, optimum slide = slide
      {1, 1, 0, 0, 0, 0},   // one line per row: no beam
      {1, -2, 0, 0, 0, 0},  // rows per line
      {1, 8, 0, 1, 0, 0},   // recording: one line per row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    drift_settings.beam_width = 7;
    drift_settings.antialias_zoom = c.on;
    drift_settings.optimum_overlap = c.overlap;
    spectro.time_zoom = c.zoom;
    recording = c.recording;
    EXPECT_EQ(antialias_zoom_slices(0), c.returns);
    EXPECT_EQ(drift_settings.beam_width, c.beam);
  }
  spectro.time_zoom = 1;
  recording = 0;
}

// The live auto-drift search memory counts the shift-pattern cache at its
// real size.
TEST_F(integrator, auto_search_memory_text) {
  paused = 0;
  drift_settings.auto_drift = 1;
  drift_settings.beam_width = 0;
  drift_settings.beam_path_count = 0;
  drift_settings.auto_path_count = 1000;
  drift_status s;
  drift_status_texts(s);
  char want[48];
  std::snprintf(want, sizeof want, "0 MB, %.0f MB",
                std::rint(((4.0 * 1024 + 48) * 1000 + static_cast<double>(shift_cache_bytes)) / 1048576.0));
  EXPECT_STREQ(s.auto_memory, want);
}

}  // namespace
