#include "analysis/drift_paste.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "analysis/drift_integrator.h"
#include "core/display_settings.h"
#include "core/error_dialog.h"
#include "core/run_mode.h"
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

// Progress of one search: its steps take the rest of the bar, counted on
// from the steps the stages before it showed; `every` steps per percent.
struct paste_progress {
  bool on = false;
  long long every = 1;
  long long shown = 0;
  void total(long long steps) {
    if (!on) return;
    every = std::max(1LL, engine_hooks.progress_set_total(steps, -1));
    shown = engine_hooks.progress_steps_done();
  }
  // true once Stop was pressed.
  bool stopped(long long done) const { return on && !engine_hooks.progress_update(shown + done); }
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

// A drift beyond the rates searched is taken by any path that ends within
// this many bins of the fastest one over the slices: they take the same
// crossing of the drift, and which of them wins a bin is chance.
constexpr double limit_bins = 2.0;

// The rates at the limits of a search, a to b or b to a: from the slowest
// or up to the fastest rate tried, those whose paths end within limit_bins
// of its path.
void searched(average_accumulator& t, float a, float b) {
  t.searched_low = std::min(a, b);
  t.searched_high = std::max(a, b);
}

// Per bin, the best score of the rates at each limit of the search (those
// the readout marks), whichever rate wins the bin.
struct limit_scores {
  std::vector<float> high, low;
  float high_rate = 0.0f, low_rate = 0.0f;
  float reach = 0.0f;  // bins per Hz/s over the slices
  void start(const average_accumulator& t, int B, int S, float hz_per_bin_slice) {
    reach = std::fabs(hz_per_bin_slice) > 0.0f ? static_cast<float>(S - 1) / std::fabs(hz_per_bin_slice) : 0.0f;
    high.assign(static_cast<std::size_t>(B), 0.0f);
    low.assign(static_cast<std::size_t>(B), 0.0f);
    high_rate = t.searched_high;
    low_rate = t.searched_low;
  }
  // The row of scores of a path at this rate, or null.
  float* row(float rate) {
    if (high_rate <= low_rate) return nullptr;
    if (rate >= high_rate && rate > 0.0f) return high.data();
    if (rate <= low_rate && rate < 0.0f) return low.data();
    return nullptr;
  }
};

// One full integration per rate, each slice added with the fixed-drift rule.
int brute_force(const float* slices, int B, int S, average_accumulator& t, const paste_search_params& p,
                paste_progress& progress, limit_scores& edge) {
  const drift_steps st = drift_step_count(paste_quality_step(p.quality), S, 2.0f * p.limiter);
  paste_buffers mem;
  float* scratch = static_cast<float*>(mem.take(static_cast<uint64_t>(B) * 4));
  if (!mem.ok()) {
    paste_out_of_memory(mem.bytes);
    return -1;
  }
  const float to_hz = p.rate_sign * p.max_drift_rate / p.limiter;
  long long rates = 0;
  float last = -p.limiter;
  for (float m = -p.limiter; m <= p.limiter; m += st.step) {
    ++rates;
    last = m;
  }
  {
    // In bins per slice, as the rates are summed.
    const double near = limit_bins / (S - 1);
    float low = -p.limiter, high = last;
    for (float m = -p.limiter; m <= p.limiter; m += st.step) {
      if (m <= -p.limiter + near) low = m;
      if (m >= last - near) {
        high = m;
        break;
      }
    }
    searched(t, low * to_hz, high * to_hz);
  }
  edge.start(t, B, S, to_hz);
  long long g = std::max(1LL, rates / 100);
  if (progress.on) g = progress.every;
  if (p.quality > 2) g = std::max(1LL, g >> (p.quality - 2));
  progress.total(rates);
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
    float* at_limit = edge.row(rate);
    for (int i = 0; i < B; ++i) {
      const float v = scratch[(rotation + i) % B];
      if (t.sum[i] <= v) record(t, i, v, rate);
      if (at_limit) at_limit[i] = std::max(at_limit[i], v);
    }
    ++done;
    if (done % g == 0 && progress.stopped(done)) return 0;
  }
  return 1;
}

// Shifted sums for rates of growing magnitude, moving only the slices whose
// shift grows from one rate to the next.
int running_sum(const float* slices, int B, int S, average_accumulator& t, const paste_search_params& p,
                paste_progress& progress, limit_scores& edge) {
  const drift_steps st = drift_step_count(paste_quality_step(p.quality), S, p.limiter);
  paste_buffers mem;
  // Shifts reach B, beyond a signed 16-bit counter. Both sums are kept over
  // 2B places so that every path can be read at the bin where it ends, as the
  // other searches give it: the rising sum at l - K + B, the falling one at
  // l + K (K the last slice's shift).
  uint16_t* shift = static_cast<uint16_t*>(mem.take(static_cast<uint64_t>(S) * 2));
  float* down = static_cast<float*>(mem.take(static_cast<uint64_t>(2 * B) * 4));
  float* up = static_cast<float*>(mem.take(static_cast<uint64_t>(2 * B) * 4));
  if (!mem.ok()) {
    paste_out_of_memory(mem.bytes);
    return -1;
  }
  std::fill(shift, shift + S, uint16_t{0});
  std::fill(down, down + 2 * B, 0.0f);
  std::fill(up, up + 2 * B, 0.0f);
  for (int s = 0; s < S; ++s) vector_ops.vec_add_floats(down + B, slices + static_cast<std::size_t>(s) * B, B);
  std::memcpy(up, down + B, static_cast<std::size_t>(B) * 4);
  for (int i = 0; i < B; ++i) record(t, i, up[i], 0.0f);
  long long magnitudes = 0;
  float last = 0.0f;
  for (float r = st.step; r <= p.limiter; r += st.step) {
    ++magnitudes;
    last = r;
  }
  float high = last;
  for (float r = st.step; r <= p.limiter; r += st.step)
    if (r >= last - limit_bins / (S - 1)) {
      high = r;
      break;
    }
  long long g = std::max(1LL, magnitudes / 100);
  progress.total(magnitudes);
  if (progress.on) g = progress.every;
  if (p.quality > 6) g = std::max(1LL, g / 2);
  const float to_hz = p.rate_sign * p.max_drift_rate / p.limiter;
  searched(t, -(high * to_hz), high * to_hz);
  edge.start(t, B, S, to_hz);
  // The falling sum is read below 2B - K only, and no later magnitude reads
  // past the bound of the least K still to come: places past it are left
  // stale, so the additions stay with the places the sums are read from.
  std::vector<int> least_k;
  for (float r = st.step; r <= p.limiter; r += st.step) {
    float fraction = 0.0f;
    int current = 0;
    for (int s = 0; s < S; ++s) {
      fraction += r;
      if (fraction > 0.5f) {
        fraction -= 1.0f;
        if (current < B) ++current;
      }
    }
    least_k.push_back(current);
  }
  for (std::size_t i = least_k.size(); i-- > 1;) least_k[i - 1] = std::min(least_k[i - 1], least_k[i]);
  long long done = 0;
  int stop = 0;
  for (float r = st.step; r <= p.limiter; r += st.step) {
    float fraction = 0.0f;
    int current = 0;
    bool moved = false;
    const int kept = least_k.empty() ? 0 : least_k[std::min<std::size_t>(static_cast<std::size_t>(done), least_k.size() - 1)];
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
      vector_ops.vec_subtract_floats(down + B - old, x, std::min(B, B - kept + old));
      vector_ops.vec_add_floats(down + B - current, x, std::min(B, B - kept + current));
      // Likewise the rising sum is read from K up only.
      const int skip_old = std::max(0, kept - old), skip_current = std::max(0, kept - current);
      vector_ops.vec_subtract_floats(up + old + skip_old, x + skip_old, B - skip_old);
      vector_ops.vec_add_floats(up + current + skip_current, x + skip_current, B - skip_current);
      shift[s] = static_cast<uint16_t>(current);
    }
    if (moved) {
      const int K = shift[S - 1];
      const float hz = r * to_hz;
      float* rising = edge.row(-hz);
      float* falling = edge.row(hz);
      for (int l = 0; l < B; ++l) {
        const float d = down[l - K + B], u = up[l + K];
        if (u >= d) {
          if (u > t.sum[l]) record(t, l, u, -hz);
        } else if (d > t.sum[l]) {
          record(t, l, d, hz);
        }
        if (rising) rising[l] = std::max(rising[l], u);
        if (falling) falling[l] = std::max(falling[l], d);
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

// Large blocks ask for huge pages before their first touch: on this path a
// page fault per 4 KiB costs more than the folding itself.
void prefer_huge_pages(void* block, uint64_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
  if (block && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

// The rate a folding search records for its row j.
float row_rate(int up, int j, float rate_step) { return (up ? 1.0f : -1.0f) * static_cast<float>(j) * rate_step; }

// The tree for one direction, evaluated depth first: a group of o rows is
// folded into o output rows, then each half of those is folded in turn,
// writing into the group's own input rows (already consumed). So the first
// stage reads the slices themselves, its output takes n rows, every deeper
// stage n / 2 more, and the deep stages work on rows still in the cache. The
// last stage's two rows are merged into the target at once, in row order.
// Every row holds what a stage-by-stage pass computes: each is the same sum
// of the same two rows.
struct fold_pass {
  const float* slices;
  int B, k, c, n, up;
  std::size_t row;
  float* replicated;  // two rows: a pair of slices replicated k times
  float* zero;        // one row of zeros: the padding paired with data
  average_accumulator* target;
  float rate_step;
  int checkpoint;
  limit_scores* edge;
  paste_progress* progress;
  long long done;

  void pair(const float* earlier, const float* later, float* plain, float* moved, int shift) const {
    if (up)
      vector_ops.vec_add_shifted(earlier, later, plain, moved, shift, c - 1, 1);
    else
      vector_ops.vec_add_shifted(later, earlier, plain, moved, shift, c - 1, 0);
  }

  // The last stage's rows j0 and j0 + 1 against the target, the earlier
  // row first so that ties keep it.
  void merge(const float* rows, int j0) const {
    float* sum = target->sum;
    float* best = target->best_drift;
    for (int r = 0; r < 2; ++r) {
      const float* x = rows + static_cast<std::size_t>(r) * row;
      const float rate = row_rate(up, j0 + r, rate_step);
      if (float* at_limit = edge->row(rate))
        for (int i = 0; i < B; ++i)
          for (int q = 0; q < k; ++q) at_limit[i] = std::max(at_limit[i], x[i * k + q]);
      // Branch-free so that the compiler vectorises the common k = 1.
      for (int i = 0; i < B; ++i) {
        float v = x[i * k];
        for (int q = 1; q < k; ++q) v = std::max(v, x[i * k + q]);
        const bool take = v > sum[i];
        sum[i] = take ? v : sum[i];
        if (best) best[i] = take ? rate : best[i];
      }
    }
  }

  // The first stage, from the slices (the first `padding` rows are zeros).
  bool first(float* out, int padding) {
    for (int j = 0; j < n / 2; ++j) {
      const int r0 = 2 * j, r1 = r0 + 1;
      if (r1 < padding) continue;  // both rows padding
      const float* earlier = zero;
      const float* later;
      if (k == 1) {
        if (r0 >= padding) earlier = slices + static_cast<std::size_t>(r0 - padding) * B;
        later = slices + static_cast<std::size_t>(r1 - padding) * B;
      } else {
        if (r0 >= padding) {
          replicate_bins(slices + static_cast<std::size_t>(r0 - padding) * B, B, k, replicated);
          earlier = replicated;
        }
        replicate_bins(slices + static_cast<std::size_t>(r1 - padding) * B, B, k, replicated + row);
        later = replicated + row;
      }
      pair(earlier, later, out + static_cast<std::size_t>(j) * row, out + static_cast<std::size_t>(n / 2 + j) * row,
           n / 2 - 1 - j);
    }
    if (n == 2) {
      merge(out, 0);
      return true;
    }
    return rest(out, out + static_cast<std::size_t>(n) * row, n, padding / 2, 0);
  }

  // Both halves of a folded group of o rows at in (free space for o / 2
  // rows at spare), whose first output row is row j0 of the last stage.
  bool rest(float* in, float* spare, int o, int padding, int j0) {
    for (int h = 0; h < 2; ++h)
      if (!fold(in + static_cast<std::size_t>(h) * (o / 2) * row, spare, o / 2, padding, j0 + h * (o / 2)))
        return false;
    return true;
  }

  // A group of o rows at in folded into out; then its halves, into in.
  bool fold(float* in, float* out, int o, int padding, int j0) {
    for (int j = 0; j < o / 2; ++j) {
      const int r0 = 2 * j, r1 = r0 + 1;
      if (r1 < padding) continue;  // both rows padding
      float* earlier = in + static_cast<std::size_t>(r0) * row;
      if (r0 < padding) std::memset(earlier, 0, row * 4);
      pair(earlier, in + static_cast<std::size_t>(r1) * row, out + static_cast<std::size_t>(j) * row,
           out + static_cast<std::size_t>(o / 2 + j) * row, o / 2 - 1 - j);
    }
    if (o == 2)
      merge(out, j0);
    else if (!rest(out, in, o, padding / 2, j0))
      return false;
    // Stop is looked at after each group an eighth of the tree high.
    return o != checkpoint || !progress->stopped(done);
  }
};

// Tree search with k-times bin oversampling, one direction.
int fold_direction(const float* slices, int B, int S, int k, int n, int stages, float* rows, float* scratch, int up,
                   average_accumulator& t, float rate_step, limit_scores& edge, paste_progress& progress,
                   long long& done) {
  const int c = B * k;
  fold_pass pass{slices, B, k, c, n, up, static_cast<std::size_t>(c), scratch, scratch + 2 * static_cast<std::size_t>(c),
                 &t, rate_step, std::max(2, n >> 3), &edge, &progress, done};
  if (!pass.first(rows, n - S)) return 0;
  // With n = 2 the first stage is also the group an eighth of the tree high.
  if (n == 2 && progress.stopped(done)) return 0;
  done += stages;
  return progress.stopped(done) ? 0 : 1;
}

int folding(const float* slices, int B, int S, int k, average_accumulator& t, const paste_search_params& p,
            paste_progress& progress, limit_scores& scores) {
  const int stages = ceil_log2(S);
  const int n = 1 << stages;
  const uint64_t c = static_cast<uint64_t>(B) * static_cast<uint64_t>(k);
  paste_buffers mem;
  // Two buffers of n rows (the second is only half used) in one block, and
  // three rows for replicating a pair of slices and for the zero padding.
  const uint64_t bytes = 4 * c * (2 * static_cast<uint64_t>(n) + 3);
  float* rows = static_cast<float*>(mem.take(bytes));
  if (!mem.ok()) {
    paste_out_of_memory(mem.bytes);
    return -1;
  }
  prefer_huge_pages(rows, bytes);
  float* scratch = rows + 2 * c * static_cast<uint64_t>(n);
  std::memset(scratch + 2 * c, 0, c * 4);
  for (int i = 0; i < B; ++i) t.sum[i] = -1.0f;
  progress.total(2LL * stages + 5);
  const float d = p.rate_sign * p.max_drift_rate / p.limiter / (static_cast<float>(k) * static_cast<float>(n - 1));
  // Over S of the n rows, row j's path ends j (S - 1) / (n - 1) positions
  // (of 1 / k bin) from its start.
  const int apart = static_cast<int>(std::floor(limit_bins * k * (n - 1) / (S - 1)));
  const int edge = std::max(0, n - 1 - apart);
  searched(t, row_rate(0, edge, d), row_rate(1, edge, d));
  // d is per 1/k bin over n - 1 slices.
  scores.start(t, B, S, d * static_cast<float>(k) * static_cast<float>(n - 1));
  long long done = 0;
  int r = fold_direction(slices, B, S, k, n, stages, rows, scratch, 1, t, d, scores, progress, done);
  if (r == 1) r = fold_direction(slices, B, S, k, n, stages, rows, scratch, 0, t, d, scores, progress, done);
  // Stopped before any row was merged: nothing was found.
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
    searched(t, 0.0f, 0.0f);
    set_limit_scores(t, nullptr, nullptr, B, 0.0f);
    finish(t, S);
    return 2;
  }
  paste_progress progress;
  progress.on = p.progress != 0;
  int r = 0;
  limit_scores edge;
  switch (p.algorithm) {
    case paste_brute_force: r = brute_force(slices, B, S, t, p, progress, edge); break;
    case paste_running_sum: r = running_sum(slices, B, S, t, p, progress, edge); break;
    case paste_double_stuff: r = folding(slices, B, S, std::clamp(p.quality, 1, 10) + 1, t, p, progress, edge); break;
    default: r = folding(slices, B, S, std::clamp(p.quality, 1, 10), t, p, progress, edge); break;
  }
  if (r < 0) return r;
  set_limit_scores(t, edge.high.empty() ? nullptr : edge.high.data(), edge.low.empty() ? nullptr : edge.low.data(), B,
                   edge.reach);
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
      reconfigure_drift_integrator({.set_beam_scale = true});
      redraw_spectrogram({.reset_lines = true});
    }
  }
  return w > 1;
}
