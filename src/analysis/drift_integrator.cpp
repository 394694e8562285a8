#include "analysis/drift_integrator.h"

#include <cmath>
#include <cstdlib>

drift_settings_record drift_settings;
transform_cache_record transform_cache;

void free_auto_drift() { free_slice_ring(drift_settings.auto_drift_queue); }

void free_drift_buffers(int, int keep_cache) {
  for (int m = 0; m < drift_mapping_count; ++m) {
    free_slice_ring(drift_beams[m].ring);
    if (!keep_cache) {
      std::free(transform_cache.valid[m]);
      std::free(transform_cache.spectra[m]);
      transform_cache.valid[m] = nullptr;
      transform_cache.spectra[m] = nullptr;
    }
  }
  if (!keep_cache) transform_cache.cache_slices = 0;
}

void reconfigure_drift_integrator(int, int, int) {}

void update_drift_parameters(int, int) {
  drift_settings.no_drift = std::fabs(drift_settings.drift_rate) < 1e-5f;
  drift_settings.inverse_width = drift_settings.beam_width >= 2 ? 1.0f / drift_settings.beam_width : 1.0f;
}

void antialias_zoom_slices(int) {}

void paste_drift_search(const float*, int, int, average_accumulator&) {}
void alloc_drift_paths(int, int) {}
void set_drift_rate(float rate, int, int) {
  drift_settings.drift_rate = rate;
  update_drift_parameters(0, 0);
}
