/*
 * Sizes, allocates and frees the drift integrator's buffers and derives its per-slice drift from
 * the rate, transform size and sample rate. reconfigure_drift_integrator drains the pipeline and
 * forces a beam width of at least 2 while the cache, coherent integration or auto drift is on. It
 * then calls manage_drift_integrator_, retrying once with the cache freed. That function sizes the
 * ring and slice counts, frees the old buffers, recomputes parameters and calls alloc_beam_slices,
 * which gives each active mapping a ring, optional auto-drift paths and a transform-cache entry.
 * Any failed allocation frees what was taken, turns features off through drift_integrator_off and
 * shows an out-of-memory message.
 */
#include "analysis/drift_integrator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "analysis/deferred_drift.h"
#include "analysis/drift_paste.h"
#include "analysis/shift_cache.h"
#include "core/error_dialog.h"
#include "core/input_source.h"
#include "core/options.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/views.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/selection_slots.h"
#include "engine/window_functions.h"

drift_settings_record drift_settings;

// ---- memory ----

drift_allocator_fn drift_allocator = nullptr;

// Sizes above INT_MAX give nullptr. A request for zero bytes asks calloc for one byte, so callers
// can treat only nullptr as failure.
void* drift_alloc(uint64_t bytes) {
  if (bytes > static_cast<uint64_t>(INT_MAX)) return nullptr;
  const std::size_t n = static_cast<std::size_t>(bytes);
  return drift_allocator ? drift_allocator(n) : std::calloc(1, n ? n : 1);
}

void drift_free(void* block) { std::free(block); }

// Each slot holds one float per bin plus one int of rotation history, as alloc_beam_slices
// allocates them. For example, 7 slots of 1024 bins come to 7 x (4096 + 4) = 28700 bytes; negative
// inputs count as zero.
uint64_t beam_ring_bytes(int slots, int bins) {
  return static_cast<uint64_t>(std::max(slots, 0)) * (4ull * static_cast<uint64_t>(std::max(bins, 0)) + 4);
}
// Each path holds one history int per slot, a sum and second sum of floats per bin, and a fixed 48
// bytes.
uint64_t beam_path_bytes(int paths, int slots, int bins) {
  return static_cast<uint64_t>(std::max(paths, 0)) *
         (4ull * static_cast<uint64_t>(std::max(slots, 0)) + 8ull * static_cast<uint64_t>(std::max(bins, 0)) + 48);
}
// The 160 bytes per bin are the 40-slot auto-drift queue of floats. Each path adds one float sum
// per bin and 48 bytes.
uint64_t auto_path_set_bytes(int paths, int bins) {
  return 160ull * static_cast<uint64_t>(std::max(bins, 0)) +
         static_cast<uint64_t>(std::max(paths, 0)) * (4ull * static_cast<uint64_t>(std::max(bins, 0)) + 48);
}
// Each cached slice takes one valid byte and one float per transform point.
uint64_t transform_cache_entry_bytes(int slices, int transform_size) {
  return static_cast<uint64_t>(std::max(slices, 0)) * (4ull * static_cast<uint64_t>(std::max(transform_size, 0)) + 1);
}

// step indexes both tables, so it must be one of the four steps in their order. The size is
// rounded to whole megabytes, so 3145728 bytes prints as 3 MB.
void drift_out_of_memory_text(drift_alloc_step step, uint64_t bytes, long long count, char* out, int size) {
  static constexpr const char* units[] = {" MB, beam slices = ", " MB, num paths = ", " MB, num paths = ",
                                          " MB, total slices = "};
  static constexpr const char* consequences[] = {
      "\n\nThe beam width has been set to zero.", "\n\nThe beam width has been set to zero.",
      "\n\nThe average collect has been stopped.", "\n\nThe transform cache has been turned off."};
  const int i = static_cast<int>(step);
  std::snprintf(out, static_cast<std::size_t>(size), "\ntried to allocate %.0f%s%lld%s",
                std::rint(static_cast<double>(bytes) / 1048576.0), units[i], count, consequences[i]);
}

namespace {

void out_of_memory(drift_alloc_step step, uint64_t bytes, long long count) {
  char text[256];
  drift_out_of_memory_text(step, bytes, count, text, sizeof text);
  error("out of memory ERROR", text);
}

bool mapping_in_use(int m) { return m >= 0 && m < input_mapping_max && input_mappings[m].active; }

// A mapping that names itself or a negative master has none, and the result is -1.
int mapping_master(int m) {
  const int master = input_mappings[m].master;
  return master >= 0 && master != m ? master : -1;
}

// Nulling the pointers lets alloc_transform_cache see the entry as absent and allocate it again.
void free_cache_entry(int m) {
  drift_free(transform_cache.valid[m]);
  drift_free(transform_cache.spectra[m]);
  transform_cache.valid[m] = nullptr;
  transform_cache.spectra[m] = nullptr;
}

// The ring is reset to its defaults, so its capacity and counts drop to zero along with the
// pointers.
void free_beam_paths(drift_beam& beam) {
  drift_free(beam.ring.slots);
  drift_free(beam.ring.shift_flags);
  beam.ring = slice_ring{};
  delete[] beam.paths;
  beam.paths = nullptr;
  beam.path_count = 0;
  drift_free(beam.path_sums);
  beam.path_sums = nullptr;
  drift_free(beam.path_history);
  beam.path_history = nullptr;
  drift_free(beam.accumulator.rotation_history);
  beam.accumulator.rotation_history = nullptr;
}

// The selection when the spectrogram has one, else everything loaded, as
// the average window pastes; the bank cleared first, since what it held was
// pasted at the old rate.
void average_paste_again() {
  int start = 0, end = 0;
  if (get_operation_windows(&start, &end)) average_paste_range(start, end, 1);
}

}  // namespace

// The path count is range x n / a, rounded and clamped to 2..INT_MAX-1, and the step splits range
// among the paths. For example, range 2, n 8 and a 4 give 4 paths of step just under 0.5. With
// range 10, n 1 and a 4 the step would be 5 bins, so it is capped at 1 with 10 steps.
drift_steps drift_step_count(float a, long long n, float range) {
  drift_steps r;
  if (n <= 0 || a <= 0.0f) {
    r.steps = static_cast<int>(std::rint(range));
    r.step = 1.0f;
    return r;
  }
  // Long files at high quality ask for more paths than an int holds.
  const double want = std::rint(static_cast<double>(range) * static_cast<double>(n) / static_cast<double>(a));
  r.steps = static_cast<int>(std::clamp(want, 2.0, static_cast<double>(INT_MAX - 1)));
  // Taking 1e-7 off keeps steps x step just under range; the floor stops a huge count from making
  // the step zero.
  r.step = std::max(static_cast<float>(static_cast<double>(range) / r.steps - 0.0000001), 0.0000001f);
  if (r.step > 1.0f) {
    r.step = 1.0f;
    r.steps = static_cast<int>(std::rint(range));
  }
  return r;
}

// The result is at least 1, since callers divide by it.
int drift_optimum_slide() {
  const int s = overlap_slide > 0 ? std::min(geometry.slide_size, overlap_slide) : geometry.slide_size;
  return std::max(s, 1);
}

drift_view_request_record drift_view_request;

// The scale flags are ORed in, so a later call with 0 does not cancel a scale change still
// pending.
void request_drift_rate(int set_scale) {
  drift_view_request.rate = 1;
  drift_view_request.rate_scale |= set_scale;
  mark_changed(view_state::drift_data);
}

void request_drift_beam(int set_scale) {
  drift_view_request.beam = 1;
  drift_view_request.beam_scale |= set_scale;
  mark_changed(view_state::drift_data);
}

void request_drift_controls() {
  drift_view_request.controls = 1;
  mark_changed(view_state::drift_data);
}

void request_drift_status() {
  drift_view_request.status = 1;
  mark_changed(view_state::drift_data);
}

// With preview set, only the path counts and the maximum rate are refreshed. The stored width,
// no-drift flag and per-slice drift stay as they are.
int update_drift_parameters(int use_optimum_slide, int preview) {
  drift_settings_record& d = drift_settings;
  // The fallbacks keep the divisions below finite when the rate or limiter is unset.
  const double R = sample_rate > 0 ? sample_rate : 1.0;
  const int N = geometry.transform_size;
  const float L = d.limiter > 0.0f ? d.limiter : 1.0f;
  long long S = transform_cache.cache_slices;
  // With decay, the search spans no more slices than one averaging period.
  if (average_destination.decay) S = std::min<long long>(S, average_destination.period_transforms);
  const float q = paste_quality_step(d.auto_drift_quality);
  // Beam paths cover the beam width and search paths cover the cache (or period), both spanning
  // twice the limiter.
  const drift_steps beam = drift_step_count(4.0f * q, d.beam_width, 2.0f * L);
  const drift_steps search = drift_step_count(4.0f * q, S, 2.0f * L);
  d.beam_path_step = beam.step;
  d.beam_path_count = beam.paths();
  d.auto_path_step = search.step;
  d.auto_path_count = search.paths();
  if (!preview) {
    update_line_batch();
    d.inverse_width = d.beam_width >= 2 ? 1.0f / static_cast<float>(d.beam_width) : 1.0f;
    d.no_drift = std::fabs(d.drift_rate) <= 0.00001f ? 1 : 0;
    if (d.no_drift) d.drift_rate = 0.0f;
  }
  const int optimum = overlap_slide > 0 ? overlap_slide : std::max(geometry.slide_size, 1);
  float max_rate = static_cast<float>(L * R * R / (static_cast<double>(optimum) * N));
  if (geometry.complex_spectrum) max_rate *= 2.0f;
  set_max_drift_rate(max_rate);
  request_drift_status();
  if (!preview) {
    const int s = use_optimum_slide ? optimum : std::max(d.drift_slide_size, 1);
    double per_slice = static_cast<double>(N) * s * d.drift_rate / (R * R);
    if (geometry.complex_spectrum) per_slice *= 0.5;
    // A drift the float cannot hold (a rate whose square is 0 or past the
    // double's range) is no drift.
    d.drift_per_slice = std::isfinite(static_cast<float>(per_slice)) ? static_cast<float>(per_slice) : 0.0f;
    const double bins = geometry.transform_bins;
    const double step = std::fabs(static_cast<double>(d.drift_per_slice));
    // For example, 2049 bins at 0.5 bin per slice rotate fully every 4098 slices. With zero drift,
    // the count limit is used.
    const double rotation = step > 0.0 ? std::trunc(bins / step) : static_cast<double>(accumulator_count_limit);
    // A tiny drift would take more slices than the count limit to rotate.
    d.slices_per_rotation = static_cast<uint32_t>(std::min(rotation, static_cast<double>(accumulator_count_limit)));
  }
  return preview;
}

// The current rate is clamped and redisplayed only when the maximum actually changes.
void set_max_drift_rate(float rate) {
  if (rate == drift_settings.max_drift_rate) return;
  drift_settings.max_drift_rate = rate;
  clamp_drift_rate(1);
}

// A maximum of zero or less leaves the rate unclamped.
void clamp_drift_rate(int show) {
  const float m = drift_settings.max_drift_rate;
  if (m > 0.0f) drift_settings.drift_rate = std::clamp(drift_settings.drift_rate, -m, m);
  if (show) request_drift_rate(1);
}

void free_auto_drift() {
  // A pending deferred search is completed while its buffers still exist.
  if (deferred_drift_state.target) complete_deferred_drift();
  // Removes the work procedure before anything it reads is freed.
  free_deferred_cache();
  drift_settings_record& d = drift_settings;
  drift_free(d.auto_path_memory);
  d.auto_path_memory = nullptr;
  delete[] d.auto_paths;
  d.auto_paths = nullptr;
  drift_free(d.auto_drift_queue.slots);
  drift_free(d.auto_drift_queue.shift_flags);
  d.auto_drift_queue = slice_ring{};
}

// Cache entries survive unless asked or the cache is off, but every beam is always freed.
void free_drift_buffers(int free_cache, int free_auto) {
  for (int m = 0; m < drift_mapping_count; ++m) {
    if (free_cache || !transform_cache.transform_cache_on) free_cache_entry(m);
    free_beam_paths(drift_beams[m]);
  }
  if (free_auto) free_auto_drift();
}

// The inverse width is recomputed because the beam width may just have been zeroed.
void drift_integrator_off(int zero_width) {
  transform_cache.transform_cache_on = 0;
  drift_settings.coherent_integration = 0;
  drift_settings.auto_drift = 0;
  if (zero_width) drift_settings.beam_width = 0;
  drift_settings.inverse_width = drift_settings.beam_width >= 2 ? 1.0f / drift_settings.beam_width : 1.0f;
  request_drift_controls();
}

// Returns 1 without allocating when skip is set or the entry already exists. On failure, every
// mapping's entries are dropped, not only this one, and the beam width is kept.
int alloc_transform_cache(int skip, uint64_t valid_bytes, uint64_t spectrum_bytes, int slices, int mapping) {
  if (skip || transform_cache.valid[mapping]) return 1;
  uint8_t* valid = static_cast<uint8_t*>(drift_alloc(valid_bytes));
  float* spectra = valid ? static_cast<float*>(drift_alloc(spectrum_bytes)) : nullptr;
  if (!valid || !spectra) {
    drift_free(valid);
    drift_free(spectra);
    for (int m = 0; m < drift_mapping_count; ++m) free_cache_entry(m);
    drift_integrator_off(0);
    out_of_memory(drift_alloc_step::cache, transform_cache_entry_bytes(slices, transform_cache.floats_per_slice),
                  slices);
    return -1;
  }
  transform_cache.valid[mapping] = valid;
  transform_cache.spectra[mapping] = spectra;
  return 1;
}

int alloc_drift_paths(int mapping, int slots) {
  // The pipeline is drained first so that no worker touches the buffers being replaced.
  drain_pipeline();
  const int bins = geometry.transform_bins;
  if (mapping < 0) {
    drift_settings_record& d = drift_settings;
    free_auto_drift();
    const int paths = d.auto_path_count;
    // The auto set is a 40-slot queue of bins floats, 40 flag bytes per path, and one sum per path
    // with no second sum.
    const uint64_t queue_bytes = 40ull * 4 * static_cast<uint64_t>(bins);
    const uint64_t flag_bytes = 40ull * static_cast<uint64_t>(std::max(paths, 0));
    const uint64_t sum_bytes = static_cast<uint64_t>(std::max(paths, 0)) * 4 * static_cast<uint64_t>(bins);
    float* queue = static_cast<float*>(drift_alloc(queue_bytes));
    void* flags = queue ? drift_alloc(flag_bytes) : nullptr;
    float* sums = flags ? static_cast<float*>(drift_alloc(sum_bytes)) : nullptr;
    // Each buffer is taken only if the previous one succeeded. A path count of zero is also
    // treated as failure, and either failure stops the average collect.
    average_accumulator* accs = sums ? new (std::nothrow) average_accumulator[std::max(paths, 1)] : nullptr;
    if (!accs || paths <= 0) {
      drift_free(queue);
      drift_free(flags);
      drift_free(sums);
      delete[] accs;
      average_destination.collect_channel = -1;
      request_average_buttons();
      out_of_memory(drift_alloc_step::auto_paths, auto_path_set_bytes(paths, bins), paths);
      return -1;
    }
    if (alloc_deferred_cache() < 0) {
      drift_free(queue);
      drift_free(flags);
      drift_free(sums);
      delete[] accs;
      average_destination.collect_channel = -1;
      request_average_buttons();
      // Here the reported size includes the shift cache, whose allocation is the one that failed.
      out_of_memory(drift_alloc_step::auto_paths, auto_path_set_bytes(paths, bins) + shift_cache_bytes, paths);
      return -1;
    }
    slice_ring& q = d.auto_drift_queue;
    q.slots = queue;
    q.shift_flags = static_cast<int8_t*>(flags);
    q.capacity = auto_drift_queue_slots;
    // A minimum fill of zero keeps no window, so every queued slice is pending.
    q.min_fill = 0;
    q.floats_per_slice = bins;
    q.path_count = paths;
    reset_slice_ring(q);
    d.auto_path_memory = sums;
    d.auto_paths = accs;
    for (int p = 0; p < paths; ++p)
      init_accumulator(accs[p], sums + static_cast<std::size_t>(p) * bins, nullptr, nullptr);
    init_drift_paths(-1);
    return 1;
  }
  // A mapping's beam paths: sum and second sum per path, consecutive, and a
  // rotation history of one int per ring slot.
  drift_beam& beam = drift_beams[mapping];
  const int paths = drift_settings.beam_path_count;
  const uint64_t sum_bytes = static_cast<uint64_t>(std::max(paths, 0)) * 8 * static_cast<uint64_t>(bins);
  const uint64_t history_bytes = static_cast<uint64_t>(std::max(paths, 0)) * 4 * static_cast<uint64_t>(std::max(slots, 0));
  const uint64_t flag_bytes = static_cast<uint64_t>(std::max(paths, 0)) * static_cast<uint64_t>(std::max(slots, 0));
  // A path count of zero leaves sums null, so the whole chain fails and the beam width goes to
  // zero.
  float* sums = paths > 0 ? static_cast<float*>(drift_alloc(sum_bytes)) : nullptr;
  int* history = sums ? static_cast<int*>(drift_alloc(history_bytes)) : nullptr;
  void* flags = history ? drift_alloc(flag_bytes) : nullptr;
  average_accumulator* accs = flags ? new (std::nothrow) average_accumulator[paths] : nullptr;
  if (!accs) {
    drift_free(sums);
    drift_free(history);
    drift_free(flags);
    free_beam_paths(beam);
    drift_integrator_off(1);
    out_of_memory(drift_alloc_step::beam_paths, beam_path_bytes(paths, slots, bins), paths);
    return -1;
  }
  beam.path_sums = sums;
  beam.path_history = history;
  beam.paths = accs;
  beam.path_count = paths;
  beam.ring.shift_flags = static_cast<int8_t*>(flags);
  beam.ring.path_count = paths;
  for (int p = 0; p < paths; ++p) {
    float* s = sums + static_cast<std::size_t>(p) * 2 * bins;
    init_accumulator(accs[p], s, s + bins, nullptr);
    // Each path's history is its own row of slots ints, laid out like the ring's flag rows.
    accs[p].rotation_history = history + static_cast<std::size_t>(p) * slots;
  }
  reset_slice_ring(beam.ring);
  init_drift_paths(mapping);
  return 1;
}

int alloc_beam_slices(int width, int slices) {
  const int bins = geometry.transform_bins;
  // With auto drift the ring holds the width as its window plus 12 pending slices; otherwise it
  // holds width - 1. For example, width 8 gives 20 slots with a minimum fill of 8, or 7 slots with
  // a minimum fill of 7.
  const int slots = drift_settings.auto_drift ? width + 12 : width - 1;
  for (int m = 0; m < drift_mapping_count; ++m) {
    if (!mapping_in_use(m)) continue;
    drift_beam& beam = drift_beams[m];
    const uint64_t ring = static_cast<uint64_t>(slots) * 4 * static_cast<uint64_t>(bins);
    beam.ring.slots = static_cast<float*>(drift_alloc(ring));
    beam.accumulator.rotation_history =
        beam.ring.slots ? static_cast<int*>(drift_alloc(static_cast<uint64_t>(slots) * 4)) : nullptr;
    if (!beam.accumulator.rotation_history) {
      free_beam_paths(beam);
      drift_integrator_off(1);
      // Under fixed drift, slots + 1 is the beam width the message reports.
      out_of_memory(drift_alloc_step::beam_ring, beam_ring_bytes(slots, bins), static_cast<long long>(slots) + 1);
      return -1;
    }
    beam.ring.capacity = slots;
    beam.ring.min_fill = drift_settings.auto_drift ? width : slots;
    beam.ring.floats_per_slice = bins;
    reset_slice_ring(beam.ring);
    if (drift_settings.auto_drift && alloc_drift_paths(m, slots) < 0) return -1;
    if (transform_cache.transform_cache_on) {
      // A mapping with another master keeps no cache entry of its own. The others get one valid
      // byte per slice plus one, and one float per transform point per slice.
      if (mapping_master(m) >= 0) {
        free_cache_entry(m);
      } else if (alloc_transform_cache(0, static_cast<uint64_t>(slices) + 1,
                                       static_cast<uint64_t>(slices) * 4 * static_cast<uint64_t>(transform_cache.floats_per_slice),
                                       slices, m) < 0) {
        return -1;
      }
    }
  }
  return 1;
}

int manage_drift_integrator_(int free_cache, int free_auto) {
  drift_settings_record& d = drift_settings;
  const int s = drift_optimum_slide();
  const long long ring = sample_rings.ring_size;
  // For file input, part of the ring is held back for load padding and transforms and cannot hold
  // beam slices.
  const long long unusable =
      input_kind == input_kind_file
          ? static_cast<long long>(sample_rings.load_padding) + 2LL * sample_rings.load_fft_size + 131147 - s
          : 0;
  const long long usable = ring - unusable;
  // For example, live input with a ring of 1048576 samples and a slide of 1024 allows up to 1024
  // beam slices.
  d.max_beam_slices = static_cast<int>(std::clamp<double>(std::rint(static_cast<double>(usable) / s), 2.0, INT_MAX));
  if (d.beam_width > d.max_beam_slices) d.beam_width = d.max_beam_slices;
  d.drift_slide_size = s;
  d.inverse_slide = 1.0f / static_cast<float>(s);
  const int slices = static_cast<int>(std::max(0.0, std::rint(static_cast<double>(ring) / s)));
  // Entries of another slice count or transform size are stale whatever
  // the caller asked.
  const int stale = transform_cache.cache_slices != slices || transform_cache.floats_per_slice != geometry.transform_size;
  transform_cache.cache_slices = slices;
  transform_cache.floats_per_slice = geometry.transform_size;
  free_drift_buffers(free_cache || stale, free_auto);
  if (settings_resources.debug)
    std::fprintf(stderr, "manage_drift_integrator_(%d %d) ss=%d slices=(%d,%d) ns%d ws%lld\n", free_cache,
                 free_auto, s, d.beam_width, d.max_beam_slices, transform_cache.cache_slices, usable);
  // The averaging period is recomputed first because update_drift_parameters reads it to cap the
  // search.
  if (average_destination.decay) average_timer_transforms();
  update_drift_parameters(0, 0);
  if (d.beam_width > 1) {
    if (alloc_beam_slices(d.beam_width, transform_cache.cache_slices) < 0) {
      // A failed beam allocation frees everything, including the auto set, before reporting -1.
      free_drift_buffers(1, 1);
      return -1;
    }
  } else if (free_auto && d.auto_drift && average_window_shown() && average_collecting()) {
    if (alloc_drift_paths(-1, 0) < 0) return -1;
  }
  return 1;
}

void reconfigure_drift_integrator(drift_reconfigure r) {
  const int free_cache = r.free_cache ? 1 : 0, free_auto = r.free_auto ? 1 : 0;
  drift_settings_record& d = drift_settings;
  drain_pipeline();
  if (d.beam_width <= 1 && (transform_cache.transform_cache_on || d.coherent_integration || d.auto_drift)) {
    d.beam_width = 2;
    request_drift_beam(1);
  }
  // The second try frees the cache to make room. If that also fails, the status line is asked to
  // redraw.
  if (manage_drift_integrator_(free_cache, free_auto) < 0 && manage_drift_integrator_(1, free_auto) < 0)
    request_drift_status();
  // A rebuilt auto set makes the banks' old contents stale, so they are cleared.
  if (free_auto && d.auto_drift) clear_average_banks(0);
  reset_beam(1, free_auto);
  request_drift_beam(r.set_beam_scale ? 1 : 0);
}

void set_drift_rate(float rate, int apply, int show_scale) {
  drift_settings_record& d = drift_settings;
  // Repeating the shown rate does nothing; without apply, the rate is only stored and clamped.
  if (show_scale && rate == d.drift_rate) return;
  drain_pipeline();
  d.drift_rate = rate;
  if (!apply) {
    clamp_drift_rate(1);
    return;
  }
  update_drift_parameters(0, 0);
  // A paused beam keeps its contents. The spectrogram is redrawn only when a beam is active,
  // because only then do its lines depend on the rate.
  if (!paused) reset_beam(1, 0);
  if (d.beam_width > 1) redraw_spectrogram({.reset_lines = true});
  clamp_drift_rate(1);
  // A running collect takes the new settings. Otherwise, when paused, the cached transforms are
  // pasted again at the new rate if automatic pasting is on.
  if (average_collecting()) {
    average_copy_drift_settings();
  } else if (d.auto_average_paste && transform_cache.transform_cache_on && !d.auto_drift && paused &&
             average_window_shown()) {
    average_paste_again();
  }
}
