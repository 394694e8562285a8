#include "analysis/drift_paste.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/drift_integrator.h"
#include "core/display_settings.h"
#include "core/error_dialog.h"
#include "core/state.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"

float paste_quality_step(int quality) { return 2.0f / std::ldexp(1.0f, std::clamp(quality, 1, 10)); }

void replicate_bins(const float* row, int n, int k, float* dest) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < k; ++j) *dest++ = row[i];
}

int ceil_log2(long long n) {
  if (n <= 0) return 0;
  int k = 1;
  while ((1LL << k) < n) ++k;
  return k;
}

void paste_out_of_memory_text(uint64_t bytes, char* out, int size) {
  std::snprintf(out, static_cast<std::size_t>(size),
                "\ntried to allocate %.0f MB.\n\nThe auto drift average paste operation has been halted.",
                std::rint(static_cast<double>(bytes) / 1048576.0));
}

void paste_out_of_memory(uint64_t bytes) {
  char text[200];
  paste_out_of_memory_text(bytes, text, sizeof text);
  error("out of memory ERROR", text);
}

namespace {

// Progress of one search: a total of steps and an update every `every`.
struct paste_progress {
  bool on = false;
  long long every = 1;
  void total(long long steps, int updates) {
    if (on) every = std::max(1LL, engine_hooks.progress_set_total(steps, updates));
  }
  // true once Stop was pressed.
  bool stopped(long long done) const { return on && !engine_hooks.progress_update(done); }
};

// Memory for one search: every block or none.
struct paste_buffers {
  std::vector<void*> blocks;
  uint64_t bytes = 0;
  void* take(uint64_t n) {
    bytes += n;
    void* p = drift_alloc(n);
    blocks.push_back(p);
    return p;
  }
  bool ok() const {
    for (void* p : blocks)
      if (!p) return false;
    return true;
  }
  ~paste_buffers() {
    for (void* p : blocks) drift_free(p);
  }
};

void finish(average_accumulator& t, int S) {
  t.count = static_cast<uint32_t>(S);
  t.equalized = 1;
  t.rotation = 0;
}

void record(average_accumulator& t, int bin, float value, float rate) {
  t.sum[bin] = value;
  if (t.best_drift) t.best_drift[bin] = rate;
}

// One full integration per rate, each slice added with the fixed-drift rule.
int brute_force(const float* slices, int B, int S, average_accumulator& t, const paste_search_params& p,
                paste_progress& progress) {
  const drift_steps st = drift_step_count(paste_quality_step(p.quality), S, 2.0f * p.limiter);
  paste_buffers mem;
  float* scratch = static_cast<float*>(mem.take(static_cast<uint64_t>(B) * 4));
  if (!mem.ok()) {
    paste_out_of_memory(mem.bytes);
    return -1;
  }
  const float to_hz = p.rate_sign * p.max_drift_rate / p.limiter;
  long long rates = 0;
  for (float m = -p.limiter; m <= p.limiter; m += st.step) ++rates;
  long long g = std::max(1LL, rates / 100);
  if (progress.on) g = progress.every;
  if (p.quality > 2) g = std::max(1LL, g >> (p.quality - 2));
  progress.total(rates, 100);
  long long done = 0;
  for (float m = -p.limiter; m <= p.limiter; m += st.step) {
    std::fill(scratch, scratch + B, 0.0f);
    int rotation = 0;
    float fraction = 0.0f;
    for (int s = 0; s < S; ++s) {
      float h = m + fraction;
      if (m > 0.0f && h > 0.5f) {
        h -= 1.0f;
        rotation = rotation == 0 ? B - 1 : rotation - 1;
        scratch[rotation] = 0.0f;
      } else if (m <= 0.0f && h < -0.5f) {
        scratch[rotation] = 0.0f;
        rotation = rotation + 1 == B ? 0 : rotation + 1;
        h += 1.0f;
      }
      fraction = h;
      const float* x = slices + static_cast<std::size_t>(s) * B;
      const int run = B - rotation;
      vector_ops.vec_add_floats(scratch + rotation, x, run);
      vector_ops.vec_add_floats(scratch, x + run, rotation);
    }
    const float rate = m * to_hz;
    for (int i = 0; i < B; ++i) {
      const float v = scratch[(rotation + i) % B];
      if (t.sum[i] <= v) record(t, i, v, rate);
    }
    ++done;
    if (done % g == 0 && progress.stopped(done)) return 0;
  }
  return 1;
}

// Shifted sums for rates of growing magnitude, moving only the slices whose
// shift grows from one rate to the next.
int running_sum(const float* slices, int B, int S, average_accumulator& t, const paste_search_params& p,
                paste_progress& progress) {
  const drift_steps st = drift_step_count(paste_quality_step(p.quality), S, p.limiter);
  paste_buffers mem;
  // Shifts reach B, beyond a signed 16-bit counter; the up sum is read at
  // l + K with K up to B.
  uint16_t* shift = static_cast<uint16_t*>(mem.take(static_cast<uint64_t>(S) * 2));
  float* down = static_cast<float*>(mem.take(static_cast<uint64_t>(B) * 4));
  float* up = static_cast<float*>(mem.take(static_cast<uint64_t>(2 * B) * 4));
  if (!mem.ok()) {
    paste_out_of_memory(mem.bytes);
    return -1;
  }
  for (int s = 0; s < S; ++s) vector_ops.vec_add_floats(down, slices + static_cast<std::size_t>(s) * B, B);
  std::memcpy(up, down, static_cast<std::size_t>(B) * 4);
  for (int i = 0; i < B; ++i) record(t, i, down[i], 0.0f);
  long long magnitudes = 0;
  for (float r = st.step; r <= p.limiter; r += st.step) ++magnitudes;
  long long g = std::max(1LL, magnitudes / 100);
  progress.total(magnitudes, 100);
  if (progress.on) g = progress.every;
  if (p.quality > 6) g = std::max(1LL, g / 2);
  const float to_hz = p.rate_sign * p.max_drift_rate / p.limiter;
  long long done = 0;
  int stop = 0;
  for (float r = st.step; r <= p.limiter; r += st.step) {
    float fraction = 0.0f;
    int current = 0;
    bool moved = false;
    for (int s = 0; s < S; ++s) {
      fraction += r;
      if (fraction > 0.5f) {
        fraction -= 1.0f;
        if (current < B) ++current;
      }
      const int old = shift[s];
      if (old == current) continue;
      moved = true;
      const float* x = slices + static_cast<std::size_t>(s) * B;
      // The slice moves down (and up) by one more position.
      vector_ops.vec_subtract_floats(down, x + old, B - old);
      vector_ops.vec_add_floats(down, x + current, B - current);
      vector_ops.vec_subtract_floats(up + old, x, B);
      vector_ops.vec_add_floats(up + current, x, B);
      shift[s] = static_cast<uint16_t>(current);
    }
    if (moved) {
      const int K = shift[S - 1];
      const float hz = r * to_hz;
      for (int l = 0; l < B; ++l) {
        const float d = down[l], u = up[l + K];
        if (u >= d) {
          if (u > t.sum[l]) record(t, l, u, -hz);
        } else if (d > t.sum[l]) {
          record(t, l, d, hz);
        }
      }
    }
    ++done;
    if (done % g == 0 && progress.stopped(done)) {
      stop = 1;
      break;
    }
  }
  return stop ? 0 : 1;
}

// One group of o rows of the tree (rows g0 .. g0 + o - 1 of in) folded into
// out, then each half of it to the end: depth first, so the deeper stages
// work on rows still in the cache. Every output row is what a stage-by-stage
// pass computes. False once Stop was pressed.
struct fold_pass {
  float* buffers[2];
  std::size_t row;
  int c, up, checkpoint;
  paste_progress* progress;
  long long done;
  bool fold(int parity, int g0, int o, int padding) {
    float* in = buffers[parity];
    float* out = buffers[parity ^ 1];
    for (int j = 0; j < o / 2; ++j) {
      const int r0 = g0 + 2 * j, r1 = r0 + 1;
      if (r1 - g0 < padding) continue;  // both rows padding
      float* earlier = in + static_cast<std::size_t>(r0) * row;
      const float* later = in + static_cast<std::size_t>(r1) * row;
      if (r0 - g0 < padding) std::memset(earlier, 0, row * 4);
      const int shift = o / 2 - 1 - j;
      float* plain = out + static_cast<std::size_t>(g0 + j) * row;
      float* moved = out + static_cast<std::size_t>(g0 + o / 2 + j) * row;
      if (up)
        vector_ops.vec_add_shifted(earlier, later, plain, moved, shift, c - 1, 1);
      else
        vector_ops.vec_add_shifted(later, earlier, plain, moved, shift, c - 1, 0);
    }
    if (o / 2 >= 2) {
      if (!fold(parity ^ 1, g0, o / 2, padding / 2)) return false;
      if (!fold(parity ^ 1, g0 + o / 2, o / 2, padding / 2)) return false;
    }
    return o != checkpoint || !progress->stopped(done);
  }
};

// Tree search with k-times bin oversampling, one direction.
int fold_direction(const float* slices, int B, int S, int k, int n, int stages, float* a, float* b, int up,
                   average_accumulator& t, float rate_step, paste_progress& progress, long long& done) {
  const int c = B * k;
  const std::size_t row = static_cast<std::size_t>(c);
  const int padding = n - S;
  std::memset(a, 0, row * static_cast<std::size_t>(padding) * 4);
  for (int s = 0; s < S; ++s)
    replicate_bins(slices + static_cast<std::size_t>(s) * B, B, k, a + static_cast<std::size_t>(padding + s) * row);
  // Stop is looked at after each group an eighth of the tree high.
  fold_pass pass{{a, b}, row, c, up, std::max(2, n >> 3), &progress, done};
  if (!pass.fold(0, 0, n, padding)) return 0;
  done += stages;
  if (progress.stopped(done)) return 0;
  const float* in = pass.buffers[stages & 1];
  float* sum = t.sum;
  float* best = t.best_drift;
  for (int j = 0; j < n; ++j) {
    const float* r = in + static_cast<std::size_t>(j) * row;
    const float rate = (up ? 1.0f : -1.0f) * static_cast<float>(j) * rate_step;
    // Branch-free so that the compiler vectorises the common k = 1.
    for (int i = 0; i < B; ++i) {
      float v = r[i * k];
      for (int q = 1; q < k; ++q) v = std::max(v, r[i * k + q]);
      const bool take = v > sum[i];
      sum[i] = take ? v : sum[i];
      if (best) best[i] = take ? rate : best[i];
    }
  }
  return 1;
}

int folding(const float* slices, int B, int S, int k, average_accumulator& t, const paste_search_params& p,
            paste_progress& progress) {
  const int stages = ceil_log2(S);
  const int n = 1 << stages;
  const uint64_t c = static_cast<uint64_t>(B) * static_cast<uint64_t>(k);
  paste_buffers mem;
  float* a = static_cast<float*>(mem.take(4 * c * static_cast<uint64_t>(n)));
  float* b = static_cast<float*>(mem.take(4 * c * static_cast<uint64_t>(n)));
  if (!mem.ok()) {
    paste_out_of_memory(mem.bytes);
    return -1;
  }
  for (int i = 0; i < B; ++i) t.sum[i] = -1.0f;
  progress.total(2LL * stages + 5, 2 * stages + 5);
  const float d = p.rate_sign * p.max_drift_rate / p.limiter / (static_cast<float>(k) * static_cast<float>(n - 1));
  long long done = 0;
  int r = fold_direction(slices, B, S, k, n, stages, a, b, 1, t, d, progress, done);
  if (r == 1) r = fold_direction(slices, B, S, k, n, stages, a, b, 0, t, d, progress, done);
  // Stopped before any direction finished: nothing was found.
  for (int i = 0; i < B; ++i)
    if (t.sum[i] < 0.0f) record(t, i, 0.0f, 0.0f);
  return r;
}

}  // namespace

int paste_search(const float* slices, int B, int S, average_accumulator& t, const paste_search_params& p) {
  if (!slices || !t.sum || B <= 0 || S <= 0) return 2;
  if (S < 2) {
    // Nothing to search along: the one slice with drift 0.
    for (int i = 0; i < B; ++i) record(t, i, slices[i], 0.0f);
    finish(t, S);
    return 2;
  }
  paste_progress progress;
  progress.on = p.progress != 0;
  int r = 0;
  switch (p.algorithm) {
    case paste_brute_force: r = brute_force(slices, B, S, t, p, progress); break;
    case paste_running_sum: r = running_sum(slices, B, S, t, p, progress); break;
    case paste_double_stuff: r = folding(slices, B, S, std::clamp(p.quality, 1, 10) + 1, t, p, progress); break;
    default: r = folding(slices, B, S, std::clamp(p.quality, 1, 10), t, p, progress); break;
  }
  if (r < 0) return r;
  finish(t, S);
  return r;
}

void paste_drift_search(const float* slices, int B, int S, average_accumulator& target) {
  paste_search_params p;
  p.algorithm = std::clamp(drift_settings.paste_algorithm, 0, paste_algorithm_count - 1);
  p.quality = std::clamp(drift_settings.auto_drift_quality, 1, 10);
  p.limiter = drift_settings.limiter > 0.0f ? drift_settings.limiter : 1.0f;
  p.max_drift_rate = drift_settings.max_drift_rate;
  // The average window hands the slices oldest first: a rate found in
  // slice order is a rate in time.
  p.rate_sign = 1.0f;
  p.progress = 1;
  paste_search(slices, B, S, target, p);
}

int antialias_zoom_slices(int apply) {
  if (!drift_settings.antialias_zoom) return 0;
  const int slide = std::max(geometry.slide_size, 1);
  const int z = recording ? 1 : spectro.time_zoom;
  // Samples per display row at the time zoom (lines per row, or rows per
  // line when negative).
  const long long samples = z >= 0 ? static_cast<long long>(slide) * z : slide / -static_cast<long long>(z);
  const long long w = drift_settings.optimum_overlap != 0 ? samples / drift_optimum_slide() - 1 : samples / slide;
  const int width = w < 2 ? 0 : static_cast<int>(std::min<long long>(w, INT_MAX));
  if (width != drift_settings.beam_width) {
    drift_settings.beam_width = width;
    if (apply) {
      reconfigure_drift_integrator(1, 0, 0);
      redraw_spectrogram(1, 0, 0, 0);
    }
  }
  return w > 1;
}
