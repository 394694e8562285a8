/*
 * Keeps the averaged spectra of a fixed set of banks and everything that fills, times, pastes and
 * shows them. An accumulator sums slices in a buffer whose origin can rotate one bin at a time to
 * follow a drift, and in windowed form it also keeps a ring of recent slices and a second sum that
 * periodically rebuilds the window. Auto-drift slices are handed to a deferred beam search rather
 * than added here. Worker jobs add in ticket order: a job whose turn has not come parks its
 * spectrum in a place, and whichever side ends the preceding turn adds it. A per-transform timer
 * stops, clears, shifts or rotates banks, and paste adds a stored sample range to the destination
 * bank between a begin and end pair.
 */
#include "analysis/average.h"

#include <algorithm>
#include <cmath>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <iterator>
#include <mutex>

#include "analysis/deferred_drift.h"
#include "analysis/drift_integrator.h"
#include "analysis/drift_paste.h"
#include "analysis/equalization.h"
#include "analysis/measurements.h"
#include "core/durations.h"
#include "core/error_dialog.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/views.h"
#include "core/window_kinds.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/selection_slots.h"
#include "engine/window_functions.h"

// Each bank's storage comes from one buffer laid out by average_bank_prepare; banks with no buffer
// count as empty.
average_bank average_banks[average_bank_count];
average_destination_record average_destination;
average_window_record average_window_state;

// rotation_history starts null, so windowed drift adds return early until a history is attached.
void init_accumulator(average_accumulator& acc, float* sum, float* second_sum, float* best_drift) {
  acc.sum = sum;
  acc.second_sum = second_sum;
  acc.best_drift = best_drift;
  acc.rotation_history = nullptr;
}

// Copies at most bins scores (clamped to 0..accumulator_entries) for each search limit, zeroing a
// side whose array is null; a non-finite or non-positive reach becomes 0. Without both limit
// arrays nothing is stored.
void set_limit_scores(average_accumulator& t, const float* at_high, const float* at_low, int bins, float reach) {
  if (!t.limit_high || !t.limit_low) return;
  const std::size_t n = static_cast<std::size_t>(std::clamp(bins, 0, accumulator_entries));
  if (at_high)
    std::copy(at_high, at_high + n, t.limit_high);
  else
    std::fill(t.limit_high, t.limit_high + n, 0.0f);
  if (at_low)
    std::copy(at_low, at_low + n, t.limit_low);
  else
    std::fill(t.limit_low, t.limit_low + n, 0.0f);
  t.limit_reach = std::isfinite(reach) && reach > 0.0f ? reach : 0.0f;
}

namespace {
// A best rate whose score at the limit reaches this share of its own counts
// as at the limit. Chirps through the program: a drift inside reads at most
// 0.28 of its score there (0.03-0.06 well inside), one 3-10 times beyond
// 0.93-1.
constexpr float unresolved_limit_ratio = 0.6f;
// A best rate whose bin lies this close to the edge of the spectrum the
// drift heads for cannot be ranked against the faster paths through the
// same point: those end past the edge, where no path is kept.
constexpr int spectrum_edge_bins = 2;
}  // namespace

// Returns +1 or -1 when the best rate at bin looks pinned to the high or low search limit, 0
// otherwise. The window w is the distance to the limit times limit_reach, rounded up and capped at
// n. For example, rate 2, searched_high 5 and reach 1.5 give 4.5, so w is 5 and at[bin..bin+5] is
// scanned; the side is returned when the largest score there is at least 0.6 of the bin's own.
int unresolved_limit_side(const average_accumulator& t, int bin, int n) {
  if (!t.limit_high || !t.limit_low || !t.best_drift || !t.sum || bin < 0 || bin >= n) return 0;
  const float rate = t.best_drift[bin], best = t.sum[bin];
  // A zero rate has no side to test, and a score that is not positive (or is NaN) has nothing to
  // compare with.
  if (rate == 0.0f || !(best > 0.0f)) return 0;
  const int side = rate > 0.0f ? 1 : -1;
  const float to_limit = side > 0 ? t.searched_high - rate : rate - t.searched_low;
  const double reach = std::min(static_cast<double>(n), std::max(0.0, static_cast<double>(to_limit) * t.limit_reach));
  const int w = static_cast<int>(std::ceil(reach));
  const int to_edge = side > 0 ? n - 1 - bin : bin;
  // With n 1024, bin 1022 lies 1 bin from the top edge; a w of 3 reaches past it, so the bin
  // counts as at the limit without any scan.
  if (to_edge <= spectrum_edge_bins && w > to_edge) return side;
  const float* at = side > 0 ? t.limit_high : t.limit_low;
  float most = 0.0f;
  for (int k = 0; k <= w; ++k) {
    const int j = bin + side * k;
    // The scan stops at the end of the spectrum rather than wrapping.
    if (j < 0 || j >= n) break;
    most = std::max(most, at[j]);
  }
  return most >= unresolved_limit_ratio * best ? side : 0;
}

// The count saturates at accumulator_count_limit, so a mean taken as sum/count never divides by a
// wrapped count.
void bump_accumulator_count(average_accumulator& acc) {
  if (acc.count < accumulator_count_limit) ++acc.count;
}

// Clearing restart_countdown makes the next windowed add a rebuild. Only transform_bins entries
// (clamped) are zeroed, and best_drift and the limits are left as they are.
void reset_accumulator(average_accumulator& acc, uint32_t count, int zero) {
  set_accumulator_drift(acc);
  acc.equalized = 0;
  acc.fraction = 0.0f;
  acc.rotation = 0;
  acc.restart_countdown = 0;
  acc.count = count;
  if (zero) {
    const int n = std::clamp(geometry.transform_bins, 0, accumulator_entries);
    if (acc.sum) vector_ops.vec_zero_floats(acc.sum, n);
    if (acc.second_sum) vector_ops.vec_zero_floats(acc.second_sum, n);
  }
}

// auto_drift takes precedence over no_drift: both flags are never set together.
void set_accumulator_drift(average_accumulator& acc) {
  if (drift_settings.auto_drift) {
    acc.auto_drift = 1;
    acc.no_drift = 0;
  } else {
    acc.auto_drift = 0;
    acc.no_drift = drift_settings.no_drift ? 1 : 0;
  }
  acc.drift_hz_per_s = drift_settings.drift_rate;
  acc.drift_bins_per_slice = drift_settings.drift_per_slice;
}

void set_accumulator_nodrift(average_accumulator& acc) {
  acc.auto_drift = 0;
  acc.no_drift = 1;
  acc.drift_hz_per_s = 0.0f;
  acc.drift_bins_per_slice = 0.0f;
}

// Adds one spectrum of n bins. With decay on and no paste running, each add is a weighted blend,
// which is a running mean and leaves count alone; otherwise it is a plain sum and count rises by
// one.
void accumulate_slice(const float* spectrum, int n, average_accumulator& acc, int equalize, float weight) {
  if (!spectrum || !acc.sum || n <= 0) return;
  const bool blend = average_destination.decay && !average_destination.paste;
  const vector_op_table& v = vector_ops;
  if (acc.no_drift) {
    if (blend) {
      v.vec_blend(acc.sum, spectrum, n, weight);
    } else {
      v.vec_add_floats(acc.sum, spectrum, n);
      bump_accumulator_count(acc);
    }
    return;
  }
  // The weight travels with the accumulator; the deferred search adds the queued slice later.
  if (acc.auto_drift) {
    acc.deferred_weight = weight;
    queue_deferred_slice(spectrum, n, acc, equalize);
    return;
  }
  if (acc.rotation < 0 || acc.rotation >= n) return;  // no valid origin: nothing to add to
  // Drift step: at most one bin per slice; the bin that rotates in starts empty.
  float h = acc.drift_bins_per_slice + acc.fraction;
  if (acc.drift_bins_per_slice > 0.0f) {
    if (h > 0.5f) {
      h -= 1.0f;
      // For positive drift the origin steps back one bin (wrapping from 0 to n-1), and that slot
      // is cleared so it holds only this and later slices.
      acc.rotation = acc.rotation == 0 ? n - 1 : acc.rotation - 1;
      acc.sum[acc.rotation] = 0.0f;
    }
  } else if (h < -0.5f) {
    // For negative drift the slot leaving at the origin is cleared before the origin steps
    // forward.
    acc.sum[acc.rotation] = 0.0f;
    acc.rotation = acc.rotation + 1 == n ? 0 : acc.rotation + 1;
    h += 1.0f;
  }
  acc.fraction = h;
  const float* gain = equalize ? equalization_state.equalization_gain_table : nullptr;
  // Bin i goes to physical (rotation + i) mod n: two contiguous runs.
  const int r = acc.rotation;
  // Chooses blend or sum, each with or without the equalization gain, which is indexed by natural
  // bin so it lines up with src.
  auto add_run = [&](int from_bin, int to_physical, int length) {
    if (length <= 0) return;
    float* dst = acc.sum + to_physical;
    const float* src = spectrum + from_bin;
    if (gain) {
      if (blend)
        v.vec_blend_product(dst, src, gain + from_bin, length, weight);
      else
        v.vec_mul_add_floats(dst, src, gain + from_bin, length);
    } else if (blend) {
      v.vec_blend(dst, src, length, weight);
    } else {
      v.vec_add_floats(dst, src, length);
    }
  };
  add_run(0, r, n - r);
  add_run(n - r, 0, r);
  // Only a plain sum counts the add; blends are means.
  if (!blend) bump_accumulator_count(acc);
}

// Undoes the rotation while scaling: physical r..n-1 become bins 0..n-r-1 and physical 0..r-1
// follow. A scale of 1/count turns the sum into its mean.
void read_accumulator(const average_accumulator& acc, int n, float scale, float* destination) {
  const int r = acc.rotation;
  // A rotation beyond n would make the first run negative, so nothing is written.
  if (!acc.sum || !destination || r < 0 || n - r < 0) return;
  // Bin k of the natural order sits at (k + r) mod n in the rotated sum.
  vector_ops.vec_scale_floats3(destination, acc.sum + r, scale, n - r);
  vector_ops.vec_scale_floats3(destination + (n - r), acc.sum, scale, r);
}

void read_accumulator_deferred(average_accumulator& acc, int n, float scale, float* destination, int mapping) {
  // An auto-drift beam's paths are brought up to date; the result is then
  // the per-bin maximum in natural order.
  if (acc.auto_drift) run_beam_paths(acc, mapping, n);
  read_accumulator(acc, n, scale, destination);
}

namespace {
// One scratch buffer serves every normalization call.
float normalize_scratch[accumulator_entries];
}

// Makes the stored order natural and sets rotation to 0. With n 8 and r 3, sum is copied to
// scratch, scratch[3..7] moves to sum[0..4] and scratch[0..2] to sum[5..7]. Returns 1, except on
// the auto-drift path, where the result is whether the deferred search has finished.
int normalize_accumulator(average_accumulator& acc, int bins) {
  if (acc.auto_drift) {
    request_deferred_render();
    return deferred_drift_complete();
  }
  const int n = std::clamp(bins, 0, accumulator_entries);
  const int r = acc.rotation;
  if (!acc.sum || r <= 0 || r >= n) {
    // A rotation at or past n is reset without moving data.
    if (r >= n) acc.rotation = 0;
    return 1;
  }
  vector_ops.vec_copy_floats(acc.sum, normalize_scratch, n);
  vector_ops.vec_copy_floats(normalize_scratch + r, acc.sum, n - r);
  vector_ops.vec_copy_floats(normalize_scratch, acc.sum + (n - r), r);
  acc.rotation = 0;
  return 1;
}

namespace {

// The beam ring of a mapping when it can take a window add of n bins.
slice_ring* window_ring(int mapping, int n, const average_accumulator& acc) {
  // Null when the mapping or size is out of range, the ring has no slots or slots too small for n,
  // or either sum is missing, so bank accumulators with no second_sum never take window adds.
  if (mapping < 0 || mapping >= drift_mapping_count || n <= 0 || n > accumulator_entries) return nullptr;
  slice_ring& ring = drift_beams[mapping].ring;
  if (!ring.slots || n > ring.floats_per_slice || !acc.sum || !acc.second_sum) return nullptr;
  return &ring;
}

// The ring's oldest slot, which the new slice replaces.
float* take_window_slot(slice_ring& ring, int& slot) {
  // The slot index is handed back so the caller can record the rotation the slice is added at.
  slot = ring.read;
  ring.read = ring.read + 1 >= ring.capacity ? 0 : ring.read + 1;
  return ring_slot(ring, slot);
}

}  // namespace

// Keeps a sliding window of recent slices in sum. Between rebuilds, the oldest ring slot is
// subtracted at the rotation it was added at, the new slice (with gain applied) replaces it, and
// it is added to both sum and second_sum. When the countdown runs out, sum becomes second_sum plus
// the new slice and second_sum restarts from zero.
void accumulate_slice_window(const float* spectrum, int first, int end, average_accumulator& acc, int mapping,
                             int equalize) {
  if (acc.no_drift) {
    accumulate_slice_window_nodrift(spectrum, first, end, acc, mapping);
    return;
  }
  if (acc.auto_drift) {
    queue_beam_slice(spectrum, first, end, acc, mapping, equalize);
    return;
  }
  const int n = end - first;
  slice_ring* ring = window_ring(mapping, n, acc);
  if (!spectrum || first < 0 || !ring || !acc.rotation_history) return;
  // A stale rotation would index outside the n bins, so it falls back to 0.
  if (acc.rotation < 0 || acc.rotation >= n) acc.rotation = 0;
  const vector_op_table& v = vector_ops;
  const float* src = spectrum + first;
  const float* gain = equalize ? equalization_state.equalization_gain_table : nullptr;
  if (gain) gain += first;
  apply_drift_flag(drift_flag(acc), acc.rotation, acc.sum, acc.second_sum, n);
  const int r = acc.rotation;
  if (acc.restart_countdown > 0 && ring->capacity > 0) {
    --acc.restart_countdown;
    int slot = 0;
    float* old = take_window_slot(*ring, slot);
    // The old slice left the window at the rotation recorded in its slot; clamping keeps that
    // index inside the n bins. The last argument passes the drift direction.
    const int j = std::clamp(acc.rotation_history[slot], 0, n - 1);
    subtract_held(acc.sum, old, j, r, n, acc.drift_bins_per_slice >= 0.0f);
    // This slot's rotation is now recorded so its later subtraction lines up with this add.
    acc.rotation_history[slot] = r;
    if (gain)
      v.vec_mul_floats3(old, src, gain, n);
    else
      v.vec_copy_floats(src, old, n);
    // Adds in two runs, as add_run does: bins 0..tail-1 at r and the rest at 0.
    const int tail = n - r;
    v.vec_add_floats(acc.sum + r, old, tail);
    v.vec_add_floats(acc.sum, old + tail, r);
    v.vec_add_floats(acc.second_sum + r, old, tail);
    v.vec_add_floats(acc.second_sum, old + tail, r);
  } else {
    // Restart: the window is rebuilt from the slices added since the last
    // restart, so the subtractions' rounding never accumulates.
    acc.restart_countdown = ring->min_fill;
    const int tail = n - r;
    if (gain) {
      // With gain, the slice is scaled into sum at its rotated positions and the collected
      // second_sum is then added over all n bins.
      v.vec_mul_floats3(acc.sum + r, src, gain, tail);
      v.vec_mul_floats3(acc.sum, src + tail, gain + tail, r);
      v.vec_add_floats(acc.sum, acc.second_sum, n);
    } else {
      // Without gain, each run of sum becomes second_sum plus the slice in one pass.
      v.vec_add_floats3(acc.sum + r, acc.second_sum + r, src, tail);
      v.vec_add_floats3(acc.sum, acc.second_sum, src + tail, r);
    }
    // second_sum starts collecting again for the next rebuild.
    v.vec_zero_floats(acc.second_sum, n);
  }
  bump_accumulator_count(acc);
}

// Same window scheme without rotation, so no rotation history is needed and the rotation is kept
// at 0.
void accumulate_slice_window_nodrift(const float* values, int first, int end, average_accumulator& acc,
                                     int mapping) {
  const int n = end - first;
  slice_ring* ring = window_ring(mapping, n, acc);
  if (!values || first < 0 || !ring) return;
  const vector_op_table& v = vector_ops;
  const float* src = values + first;
  if (acc.restart_countdown > 0 && ring->capacity > 0) {
    --acc.restart_countdown;
    int slot = 0;
    float* old = take_window_slot(*ring, slot);
    // The replaced slot's slice is subtracted before the new one is added and stored in its place.
    v.vec_subtract_floats(acc.sum, old, n);
    v.vec_add_floats(acc.sum, src, n);
    v.vec_add_floats(acc.second_sum, src, n);
    v.vec_copy_floats(src, old, n);
  } else {
    acc.restart_countdown = ring->min_fill;
    v.vec_add_floats3(acc.sum, acc.second_sum, src, n);
    v.vec_zero_floats(acc.second_sum, n);
  }
  acc.rotation = 0;
  bump_accumulator_count(acc);
}

// -1 marks every bank's curve for recomputing; other out-of-range values do nothing.
void average_invalidate_curve(int bank) {
  if (bank == -1) {
    for (auto& b : average_banks) b.curve_points = -1;
  } else if (bank >= 0 && bank < average_bank_count) {
    average_banks[bank].curve_points = -1;
  }
}

// Rounds (g·db − o)/136: g 136, db −20 and o 0 give row −20.
int db_to_row(float db, float g, float o) { return static_cast<int>(std::lrintf((g * db - o) / 136.0f)); }

int psd_to_row(float p, float g, float o) {
  const float row = (level_calibration.p0 - p - o) * g * level_calibration.p3;
  // Clamping to ±1e9 keeps huge results inside the range lrintf can return as int.
  return static_cast<int>(std::lrintf(std::clamp(row, -1e9f, 1e9f)));
}

// Writes at most max columns, relative to p, for the multiples and sub-multiples of column q that
// fall inside width, and returns how many were written; with offset set the mirrored negative side
// comes first. For q 100, p 0 and width 500 it writes 100, 200, 300, 400 (500 is past the edge),
// then 50, 33, 25, stopping at 20, which lies within 6 columns of 25: seven columns.
int average_harmonic_columns(double q, double p, int width, int offset, int* out, int max) {
  int n = 0;
  if (!std::isfinite(q) || !std::isfinite(p) || width <= 0) return 0;
  auto bar = [&](double column) {
    const double x = std::rint(column - p);
    if (x >= 0.0 && x < width && n < max) out[n++] = static_cast<int>(x);
  };
  // Sub-multiples shrink towards 0: a few thousand cover any plot.
  constexpr int most = 4096;
  auto side = [&](double f, int direction) {
    // A value below 9 columns from 0 is drawn alone, since its multiples would crowd together.
    if (direction > 0 ? f < 9.0 : f > -9.0) {
      bar(f);
      return;
    }
    // Multiples out to the plot's edge on this side.
    for (int k = 1; k <= most && n < max; ++k) {
      const double c = k * f;
      if (direction > 0 ? c - p >= width : c - p < 0) break;
      bar(c);
    }
    // Sub-multiples while each lies more than 6 columns from the last.
    double previous = f;
    for (int k = 2; k <= most && n < max; ++k) {
      const double c = f / k;
      if (std::fabs(previous - c) <= 6.0) break;
      bar(c);
      previous = c;
    }
  };
  if (offset) side(-std::fabs(q), -1);
  side(q, 1);
  return n;
}

// ---- adds in ticket order, off the waiting worker ----

namespace {

// Spectra left aside, one place per ticket modulo the count: more than the
// jobs that can be in flight. A place is busy from the copy until its add.
constexpr int aside_places = max_pipeline_size;
// Place ticket % aside_places keeps its spectrum here; two tickets in flight never share a place
// while there are more places than jobs.
float aside_spectra[aside_places][accumulator_entries];
struct aside_place {
  // The low bit set makes ticket 0's mark differ from the empty value 0.
  std::atomic<uint64_t> waiting{0};  // (ticket << 1) | 1 once copied, 0 when taken
  // A second ticket that maps to a busy place is refused rather than overwriting it.
  std::atomic<int> busy{0};
  std::atomic<const ticket_lock*> lock{nullptr};  // each mapping has its own tickets
  int n = 0;
  int equalize = 0;
  float weight = 0.0f;
};
aside_place aside[aside_places];

uint64_t waiting_mark(unsigned ticket) { return (static_cast<uint64_t>(ticket) << 1) | 1u; }

// Marks the bank's curve stale and adds at most accumulator_entries bins; a bank with no storage
// takes nothing.
void add_to_destination(const float* spectrum, int n, int equalize, float weight) {
  average_bank& bank = average_banks[std::clamp(average_destination.bank, 0, average_bank_count - 1)];
  bank.curve_points = -1;
  if (bank.accumulator.sum) accumulate_slice(spectrum, std::min(n, accumulator_entries), bank.accumulator, equalize, weight);
}

// The caller holds ticket's turn and took its place: add, free the place,
// end the turn.
void add_aside(ticket_lock& lock, unsigned ticket) {
  // The spectrum is read from the place before busy is released, so a new copy cannot overwrite it
  // mid-add.
  aside_place& p = aside[ticket % aside_places];
  add_to_destination(aside_spectra[ticket % aside_places], p.n, p.equalize, p.weight);
  p.busy.store(0, std::memory_order_release);
  average_end_turn(lock, ticket);
}

// Takes ticket's spectrum when it is aside for this lock.
bool take_place(const ticket_lock& lock, unsigned ticket) {
  aside_place& p = aside[ticket % aside_places];
  uint64_t mark = waiting_mark(ticket);
  // A quick check first; the compare-exchange then lets only one of two racing callers take the
  // place.
  if (p.waiting.load() != mark || p.lock.load() != &lock) return false;
  return p.waiting.compare_exchange_strong(mark, 0);
}

}  // namespace

// Ends ticket's turn, then keeps adding spectra left aside for the following tickets until one is
// not there, releasing each turn in order.
void average_end_turn(ticket_lock& lock, unsigned ticket) {
  // The next turn's spectrum may be aside already, or be put there while
  // this turn ends: both sides look after writing, so one of them adds it.
  for (;;) {
    release_ticket(lock);
    ++ticket;
    // Releasing before checking pairs with average_add_in_turn checking after it publishes, so a
    // parked spectrum is never stranded.
    if (!take_place(lock, ticket)) return;
    aside_place& p = aside[ticket % aside_places];
    add_to_destination(aside_spectra[ticket % aside_places], p.n, p.equalize, p.weight);
    p.busy.store(0, std::memory_order_release);
  }
}

// Returns false only when the ticket's place is still busy; the caller then holds the spectrum.
// When the turn has already come, the add is done at once and the turn ended.
bool average_add_in_turn(ticket_lock& lock, unsigned ticket, const float* spectrum, int n, int equalize,
                         float weight) {
  if (lock.now_serving.load(std::memory_order_acquire) == ticket) {
    add_to_destination(spectrum, n, equalize, weight);
    average_end_turn(lock, ticket);
    return true;
  }
  aside_place& p = aside[ticket % aside_places];
  if (p.busy.exchange(1, std::memory_order_acquire) != 0) return false;
  n = std::clamp(n, 0, accumulator_entries);
  std::memcpy(aside_spectra[ticket % aside_places], spectrum, sizeof(float) * static_cast<std::size_t>(n));
  p.n = n;
  p.equalize = equalize;
  p.weight = weight;
  p.lock.store(&lock);
  // The mark is stored last, after the data and lock, so a taker that sees it also sees the copied
  // spectrum.
  p.waiting.store(waiting_mark(ticket));
  // The turn may have arrived while the copy was made; take_place settles whether this caller or
  // the one ending the turn adds it.
  if (lock.now_serving.load() == ticket && take_place(lock, ticket)) add_aside(lock, ticket);
  return true;
}

int average_window_shown() { return average_window_state.placement.shown && average_window_state.open; }

// ---- what the window shows again ----

average_view_request_record average_view_request;

// Flags are OR'ed so requests pile up until the view consumes them.
void request_average_update(average_update u) {
  average_view_request_record& r = average_view_request;
  r.update = 1;
  r.layout |= u.layout;
  r.refit |= u.refit;
  r.title |= u.title;
  r.hz_axis |= u.hz_axis;
  r.db_axis |= u.db_axis;
  mark_changed(view_state::average_data);
}

void request_average_buttons() {
  average_view_request.buttons = 1;
  mark_changed(view_state::average_data);
}

void request_average_cancel_drag() {
  average_view_request.cancel_drag = 1;
  mark_changed(view_state::average_data);
}

void announce_average_new_data() {
  average_view_request.new_data = 1;
  mark_changed(view_state::average_data);
}

void announce_average_searched() {
  average_view_request.searched = 1;
  mark_changed(view_state::average_data);
}

// Equalization is suspended on any rate change, but banks are cleared only once the window has
// been built.
void average_rate_changed() {
  if (spectrum_rate == average_window_state.remembered_rate) return;
  average_window_state.remembered_rate = spectrum_rate;
  suspend_custom_equalization();
  if (!window_built(shell_average)) return;
  clear_average_banks(1);
  average_view_request.rate = 1;
  mark_changed(view_state::average_data);
}

// ---- collecting ----

void* (*average_bank_allocator)(std::size_t bytes) = nullptr;
int (*average_autosave_hook)() = nullptr;

namespace {

// Clamping keeps an out-of-range destination index inside the array.
average_bank& destination_bank() { return average_banks[std::clamp(average_destination.bank, 0, average_bank_count - 1)]; }

int bank_bins() { return std::clamp(geometry.transform_bins, 0, accumulator_entries); }

}  // namespace

int average_collecting() { return recording && average_destination.collect_channel != -1; }

// An out-of-range bank counts as empty.
int average_bank_empty(int bank) {
  if (bank < 0 || bank >= average_bank_count) return 1;
  return average_banks[bank].buffer == nullptr || average_banks[bank].accumulator.count == 0;
}

// Allocates the bank's buffer on first use and resets its accumulator. The layout is sum then
// best_drift (accumulator_entries floats each), then average_curve_points int16 pairs whose even
// entries are prefilled with their index, then limit_high and limit_low. Allocation failure stops
// collecting, hides the bank, reports an error and returns 0.
int average_bank_prepare(int bank, uint32_t count, int zero) {
  if (bank < 0 || bank >= average_bank_count) return 0;
  average_bank& b = average_banks[bank];
  if (!b.buffer) {
    void* p = average_bank_allocator ? average_bank_allocator(average_bank_bytes)
                                     : std::calloc(1, average_bank_bytes);
    if (!p) {
      average_destination.collect_channel = -1;
      b.display = 0;
      error("average buffer out of memory ERROR", "");
      return 0;
    }
    // Zeroed again because a custom allocator may return dirty memory.
    std::memset(p, 0, average_bank_bytes);
    b.buffer = static_cast<unsigned char*>(p);
    float* sums = reinterpret_cast<float*>(b.buffer);
    b.curve = reinterpret_cast<int16_t*>(sums + 2 * accumulator_entries);
    for (int i = 0; i < average_curve_points; ++i) b.curve[2 * i] = static_cast<int16_t>(i);
    // No second_sum is given, so bank accumulators take plain and deferred adds but never window
    // adds.
    init_accumulator(b.accumulator, sums, nullptr, sums + accumulator_entries);
    b.accumulator.limit_high = reinterpret_cast<float*>(b.curve + 2 * average_curve_points);
    b.accumulator.limit_low = b.accumulator.limit_high + accumulator_entries;
  }
  reset_accumulator(b.accumulator, count, zero);
  return 1;
}

void average_mark_equalized(int only_while_collecting) {
  if (only_while_collecting && !average_collecting()) return;
  average_accumulator& acc = destination_bank().accumulator;
  // Marked only when an equalization curve is set and the accumulator follows some drift.
  if (equalization_state.curve_type != 0 && !acc.no_drift) acc.equalized = 1;
}

namespace {
float measure_scratch[accumulator_entries];
}

// Draining first makes in-flight adds part of the measurement, which is the mean sum/count. While
// an auto-drift search is unfinished nothing is measured, but the measurement view is still marked
// changed.
void average_refresh_current() {
  if (!measure_requests.average_source) return;
  drain_pipeline();
  average_bank& b = destination_bank();
  const int n = bank_bins();
  // The windows show the average on their one row, channel 0's.
  if (!b.buffer || b.accumulator.count == 0) {
    measure_empty_spectrum(n, 0);
  } else if (normalize_accumulator(b.accumulator, n)) {
    read_accumulator(b.accumulator, n, 1.0f / static_cast<float>(b.accumulator.count), measure_scratch);
    measure_spectrum(measure_scratch, n, 0, 1.0f, 0);
  }
  mark_changed(view_state::measurement_data);
}

// Resets the timer and decay ramp, returns to bank 0 for a full clear under the shift and rotate
// timers, and re-prepares the chosen banks.
void clear_average_banks(int all) {
  drain_pipeline();
  request_average_cancel_drag();
  average_destination.timer_count = 0;
  average_destination.decay_ramp = 1;
  average_destination.decay_weight = 1.0f;
  const int action = average_window_state.timer;
  if (all && (action == average_timer_shift || action == average_timer_rotate) && average_destination.bank != 0)
    average_destination_cb(0);
  for (int k = 0; k < average_bank_count; ++k) {
    if (!all && k != average_destination.bank) continue;
    average_bank& b = average_banks[k];
    b.display = 1;  // a cleared bank is shown
    // While recording with decay, blends leave count unchanged, so starting the destination at 1
    // keeps it non-empty and makes sum/count equal the blended mean.
    const uint32_t count = k == average_destination.bank && recording && average_destination.decay ? 1 : 0;
    average_bank_prepare(k, count, 1);
    b.curve_points = -1;
  }
  init_drift_paths(-1);
  average_mark_equalized(1);
  average_refresh_current();
  request_average_update({});
}

// Returns 1 when the destination bank was cleared. A force acts whether or not the destination
// channel is collecting.
int average_sync_channel(average_sync s) {
  if (!average_window_shown()) return 0;
  const bool force = s.force;
  int changed = s.clear_bank ? 1 : 0;
  const int channel = average_destination.channel;
  if ((recording && channel == average_destination.collect_channel) || force) {
    if (channel >= 0 && channel < input_mapping_max) {
      int kind = input_mappings[channel].space;
      const int transform = input_mappings[channel].transform;
      if (kind == space_magnitude && transform == transform_fourier_ratio) kind = 13;
      average_bank& b = destination_bank();
      if (b.space != kind || b.transform != transform) {
        b.space = kind;
        b.transform = transform;
        changed = 1;
      }
    }
    // With auto clear on every sync clears; otherwise the drift settings are copied into the
    // accumulator.
    if (average_window_state.auto_clear)
      changed = 1;
    else
      average_copy_drift_settings();
    if (!force && average_destination.decay) changed = 1;
    // Starting auto-drift collection reallocates the drift paths and clears before returning.
    if (s.realloc_auto && drift_settings.auto_drift && average_collecting()) {
      alloc_drift_paths(-1, 0);
      clear_average_banks(0);
      return 1;
    }
  }
  if (changed) clear_average_banks(0);
  return changed;
}

// Toggles collecting. Starting under the shift timer at or past the last bank first returns to
// bank 0; stopping flushes the deferred drift search so its result is in place before collecting
// ends.
void average_start_stop() {
  drain_pipeline();
  if (average_destination.collect_channel == -1) {
    if (average_window_state.timer == average_timer_shift && average_destination.bank >= average_window_state.last_bank &&
        average_destination.bank != 0)
      average_destination_cb(0);
    average_destination.collect_channel = average_destination.channel;
    average_sync_channel({.realloc_auto = true});
    average_mark_equalized(0);
  } else {
    flush_deferred_drift(1);
    request_average_update({});
    average_destination.collect_channel = -1;
    engine_hooks.stop_auto_collect();
    if (drift_settings.auto_drift) free_auto_drift();
  }
  request_average_buttons();
}

void average_destination_cb(int bank) {
  if (bank < 0 || bank >= average_bank_count) return;
  engine_hooks.stop_auto_collect();
  drain_pipeline();
  flush_deferred_drift(0);
  average_bank& old = destination_bank();
  // A rotation of -1 on the old bank becomes 0 before it is left.
  if (old.accumulator.rotation == -1) old.accumulator.rotation = 0;
  average_destination.bank = bank;
  average_sync_channel({});
  average_mark_equalized(1);
  average_refresh_current();
  average_banks[bank].display = 1;
  request_average_update({.title = true});
}

void average_channel_cb(int mapping) {
  if (mapping < 0 || mapping >= input_mapping_max) return;
  drain_pipeline();
  average_destination.channel = mapping;
  if (average_collecting()) {
    average_destination.collect_channel = mapping;
    average_sync_channel({});
  }
}

void average_display_cb(int bank, int shown) {
  if (bank < 0 || bank >= average_bank_count) return;
  average_banks[bank].display = shown ? 1 : 0;
  request_average_update({});
}

void average_timer_cb(int action) {
  // Accepts only actions from average_timer_off to average_timer_rotate.
  if (action < average_timer_off || action > average_timer_rotate) return;
  average_window_state.timer = action;
}

void average_last_bank_cb(int bank) {
  if (bank < 0 || bank >= average_bank_count) return;
  average_window_state.last_bank = bank;
}

// Transforms in one timer period: rate/slide·duration, rounded, so 48000 Hz, slide 1024 and 10 s
// give 468.75, rounded to 469. A negative duration is read in thousandths: −500 gives −23438, then
// 23. The result is at least 1 and at most accumulator_count_limit.
uint32_t average_period_for(int duration, double rate, int slide) {
  if (slide <= 0 || !(rate > 0.0)) return 1;
  // In double: long durations at high rates overflow an int.
  double n = std::rint(rate / slide * duration);
  if (n < 0.0) n = std::trunc(-n / 1000.0);
  if (!(n >= 1.0)) return 1;
  return n >= accumulator_count_limit ? accumulator_count_limit : static_cast<uint32_t>(n);
}

int average_timer_transforms() {
  // A beam of two or more paths advances by the drift slide, so the period is counted in those
  // transforms.
  const int slide = drift_settings.beam_width >= 2 && drift_settings.drift_slide_size > 0 ? drift_settings.drift_slide_size
                                                                                      : geometry.slide_size;
  average_destination.period_transforms = average_period_for(average_window_state.duration, sample_rate, slide);
  average_destination.timer_count = 0;
  // The period is capped at INT_MAX for the int return.
  return static_cast<int>(std::min<uint32_t>(average_destination.period_transforms, INT_MAX));
}

namespace {

// Warns or refuses auto save for the duration now set; 1 when it may stay on.
int check_autosave(int warn) {
  // Returns 0 when auto save is off or was switched off for a duration under 10 seconds.
  if (!average_window_state.auto_save) return 0;
  if (average_window_state.duration < 10) {
    average_window_state.auto_save = 0;
    error("Duration less than the minimum 10 seconds. Auto save disabed.", nullptr);
    return 0;
  }
  if (warn)
    error("The average auto save feature generates time stamped\ntext files at a rate controlled by the timer duration setting.\n\n",
          "Use with caution to avoid filling the storage device.\n");
  return 1;
}

// Does nothing unless collecting; auto drift has its integrator rebuilt before the clear.
void restart_decay() {
  if (!average_collecting()) return;
  if (drift_settings.auto_drift) reconfigure_drift_integrator({.free_auto = true});
  clear_average_banks(0);
}

}  // namespace

void average_duration_cb(int duration) {
  // Only durations listed in duration_table are accepted.
  if (std::find(std::begin(duration_table), std::end(duration_table), duration) == std::end(duration_table)) return;
  average_window_state.duration = duration;
  average_timer_transforms();
  check_autosave(0);
  if (average_destination.decay) restart_decay();
}

void average_decay_cb(int on) {
  // The workers read the flag: no job may be half-way when it changes.
  drain_pipeline();
  average_destination.decay = on ? 1 : 0;
  average_window_state.decay = average_destination.decay;
  restart_decay();
}

void average_autoclear_cb(int on) { average_window_state.auto_clear = on ? 1 : 0; }

int average_autosave_cb(int on) {
  average_window_state.auto_save = on ? 1 : 0;
  return check_autosave(1);
}

// Each call counts one transform. Before the period ends, a ramping decay weight is 16/(n+16):
// 0.94 at n 1, 0.5 at n 16, 0.25 at n 48. At the period's end it runs auto save, ends the ramp and
// applies the timer action.
void average_tick() {
  if (average_destination.collect_channel == -1) return;
  average_destination_record& d = average_destination;
  const uint32_t n = d.timer_count + 1;
  if (n < d.period_transforms) {
    if (d.decay && d.decay_ramp) d.decay_weight = 16.0f / (static_cast<float>(n) + 16.0f);
    d.timer_count = n;
    return;
  }
  if (average_window_state.auto_save) {
    drain_pipeline();
    if (average_autosave_hook) average_autosave_hook();
  }
  d.decay_ramp = 0;
  const int action = average_window_state.timer;
  if (action == average_timer_stop) {
    average_start_stop();
  } else if (action == average_timer_clear) {
    clear_average_banks(0);
  } else if (action == average_timer_shift || action == average_timer_rotate) {
    drain_pipeline();
    const float weight = d.decay_weight;
    const int old = d.bank;
    int next = old + 1;
    // Past the last bank, shift stops collecting while rotate wraps to bank 0.
    if (next > average_window_state.last_bank || next >= average_bank_count) {
      if (action == average_timer_shift) {
        average_start_stop();
        d.timer_count = 0;
        return;
      }
      next = 0;
    }
    average_destination_cb(next);
    // A decaying plain average carries on in the new bank: its sum is copied from the old one and
    // the weight taken before the switch is put back.
    if (d.decay && !drift_settings.auto_drift && next != old && average_banks[old].buffer &&
        average_banks[next].buffer) {
      vector_ops.vec_copy_floats(average_banks[old].accumulator.sum, average_banks[next].accumulator.sum, bank_bins());
      d.decay_weight = weight;
      d.decay_ramp = 0;
    }
  }
  d.timer_count = 0;
}

// Returns the destination as it was. It keeps the current bank if empty, else takes the first
// empty bank, or keeps the current one when none is empty; with select set it switches to that
// bank and clears it.
int average_select_empty_bank(int select) {
  const int previous = average_destination.bank;
  int bank = previous;
  if (!average_bank_empty(previous)) {
    for (int k = 0; k < average_bank_count; ++k)
      if (average_bank_empty(k)) {
        bank = k;
        break;
      }
  }
  if (select) {
    if (bank != average_destination.bank) average_destination_cb(bank);
    clear_average_banks(0);
  }
  return previous;
}

void average_set_nodrift() { set_accumulator_nodrift(destination_bank().accumulator); }

void average_copy_drift_settings() { set_accumulator_drift(destination_bank().accumulator); }

// Returns −1 with *missing set when the destination is hidden, empty, not auto-drift or bin is out
// of range. *limit is +1 or −1 when the rate sits at or beyond a search bound, else the
// unresolved-limit test decides.
float average_best_drift_at(int bin, int* missing, int* limit) {
  if (limit) *limit = 0;
  // Jobs in flight add to the count and the deferred search writes the
  // rates: wait for the jobs, then read under the search's mutex.
  drain_pipeline();
  const average_bank& b = destination_bank();
  if (b.display && !average_bank_empty(average_destination.bank) && b.accumulator.auto_drift &&
      b.accumulator.best_drift && bin >= 0 && bin < bank_bins()) {
    std::unique_lock<std::mutex> hold;
    // The mutex is taken only while DSP threads run.
    if (dsp_threads_running() > 0) hold = std::unique_lock<std::mutex>(average_mutex);
    if (missing) *missing = 0;
    const average_accumulator& a = b.accumulator;
    const float rate = a.best_drift[bin];
    if (limit && a.searched_low < a.searched_high) {
      *limit = rate >= a.searched_high ? 1 : rate <= a.searched_low ? -1 : 0;
      if (*limit == 0) *limit = unresolved_limit_side(a, bin, bank_bins());
    }
    return rate;
  }
  if (missing) *missing = 1;
  return -1.0f;
}

int paste_needs_progress(long long span, int always) {
  if (always) return 1;
  const bool cache = transform_cache.transform_cache_on != 0;
  const bool small = geometry.transform_size <= 4096;
  // The span in samples above which progress is shown: cache on with transforms of at most 4096
  // gives 1,200,000, and overlap 2 doubles it while −2 halves it.
  const double t = cache ? (small ? 1200000.0 : 600000.0) : (small ? 150000.0 : 75000.0);
  // An overlap of 0 ("OFF") counts as factor 1.
  const int z = drift_settings.optimum_overlap;
  const double threshold = z == 0 ? t : (z > 0 ? t * z : t / -z);
  // A threshold below 1 shows progress for any non-empty span.
  if (threshold < 1.0) return span > 0 ? 1 : 0;
  return span / threshold >= 1.0 ? 1 : 0;
}

// Must be paired with average_paste_end, which restores the collect channel saved here. Aligns the
// range to the drift slide and sets paste, which turns blends into plain sums. Returns 1 when the
// aligned range is non-empty.
int average_paste_begin(int& start, int& end, int bank, int always, int auto_collect) {
  if (bank >= 0 && bank < average_bank_count) average_banks[bank].display = 1;
  if (!drift_settings.no_drift) update_drift_parameters(1, 0);
  align_operation_windows(&start, &end, drift_settings.drift_slide_size);
  if (paste_needs_progress(static_cast<long long>(end) - start, always))
    engine_hooks.progress_open(auto_collect ? "auto collect" : "paste average");
  engine_hooks.busy_cursor(1);
  drain_pipeline();
  average_destination.paste_old_channel = average_destination.collect_channel;
  average_destination.collect_channel = average_destination.channel;
  average_destination.paste = 1;
  return end > start ? 1 : 0;
}

void average_paste_end() {
  drain_pipeline();
  if (!drift_settings.no_drift) update_drift_parameters(0, 0);
  average_destination.collect_channel = average_destination.paste_old_channel;
  average_destination.paste = 0;
  engine_hooks.busy_cursor(0);
  engine_hooks.progress_close();
}

// Walks from end towards start one slide at a time, submitting the transform that distance back
// from the write position; a cancelled progress update stops the walk. The final drain lets every
// add land before paste ends.
void average_paste_plain(int start, int end, int auto_collect) {
  destination_bank().accumulator.fraction = 0.0f;
  average_mark_equalized(0);
  average_paste_begin(start, end, average_destination.bank, 0, auto_collect);
  const int step = std::max(1, overlap_slide > 0 ? overlap_slide : geometry.slide_size);
  const long long k = engine_hooks.progress_set_total(static_cast<long long>(end) - start, 100);
  long long next_update = k;
  for (int p = end; p > start; p -= step) {
    submit_mapping_at(sample_rings.ring_write_pos - p, average_destination.channel, 1, nullptr);
    if (k > 0 && end - p >= next_update) {
      next_update += k;
      if (!engine_hooks.progress_update(end - p)) break;
    }
  }
  drain_pipeline();
  average_paste_end();
}

// Computes every row into one block of rows×bins floats, applies equalization, then runs the drift
// search over it. A span of 10000 with step 1000 allocates 11 rows, of which 10 are computed when
// start is 0; computed counts only rows actually submitted.
void average_paste_drift(int start, int end) {
  destination_bank().accumulator.fraction = 0.0f;
  average_mark_equalized(0);
  average_paste_begin(start, end, average_destination.bank, 1, 0);
  const int step = std::max(1, overlap_slide > 0 ? overlap_slide : geometry.slide_size);
  const int bins = bank_bins();
  const long long rows = end > start ? (static_cast<long long>(end) - start) / step + 1 : 0;
  const long long bytes = static_cast<long long>(bins) * rows * static_cast<long long>(sizeof(float));
  float* work = rows > 0 ? static_cast<float*>(std::calloc(static_cast<std::size_t>(bins) * rows, sizeof(float)))
                         : nullptr;
  if (rows > 0 && !work) {
    std::fprintf(stderr, "malloc(%lld) error\n", bytes);
    error("average buffer out of memory ERROR", "");
    average_paste_end();
    return;
  }
  const long long k = engine_hooks.progress_set_total(static_cast<long long>(end) - start,
                                                      transform_cache.transform_cache_on ? 6 : 30);
  long long next_update = k;
  // Only the rows actually computed enter the search.
  int computed = 0;
  for (int p = end; p > start && computed < rows; p -= step) {
    submit_mapping_at(sample_rings.ring_write_pos - p, average_destination.channel, 0,
                      work + static_cast<std::size_t>(computed) * bins);
    ++computed;
    if (k > 0 && end - p >= next_update) {
      next_update += k;
      if (!engine_hooks.progress_update(end - p)) break;
    }
  }
  drain_pipeline();
  if (equalization_state.curve_type != 0 && equalization_state.equalization_gain_table)
    for (int r = 0; r < computed; ++r)
      vector_ops.vec_mul_floats(work + static_cast<std::size_t>(r) * bins, equalization_state.equalization_gain_table, bins);
  average_accumulator& acc = destination_bank().accumulator;
  // The count becomes 1 and the sums are not zeroed before the search fills the bank.
  reset_accumulator(acc, 1, 0);
  if (computed > 0) paste_drift_search(work, bins, computed, acc);
  std::free(work);
  average_paste_end();
}

// Does nothing for a disabled or out-of-range channel or while another progress operation runs,
// and prepares the bank if it has no buffer yet.
void average_paste_range(int start, int end, int changed) {
  const int channel = average_destination.channel;
  if (channel < 0 || channel >= input_mapping_max || !input_mappings[channel].enabled) return;
  if (engine_hooks.progress_operation_active()) return;
  // A decaying average is a mean, not a sum: a paste starts it afresh.
  average_sync_channel({.force = true, .clear_bank = changed || average_destination.decay});
  if (destination_bank().buffer == nullptr && !average_bank_prepare(average_destination.bank, 0, 1)) return;
  if (drift_settings.auto_drift)
    average_paste_drift(start, end);
  else
    average_paste_plain(start, end, 0);
  destination_bank().curve_points = -1;
  request_average_update({});
  average_refresh_current();
}

// Maps a plot column to bin column × zoom, picks the strongest bin of that zoom group, and takes
// that bin's best rate as the drift rate.
void average_drift_from_mouse(int column) {
  const average_bank& b = destination_bank();
  if (!b.display || average_bank_empty(average_destination.bank) || !b.accumulator.auto_drift ||
      !b.accumulator.best_drift)
    return;
  const int n = bank_bins();
  if (n <= 0) return;
  const int z = std::max(1, average_window_state.zoom[0]);
  int bin = std::max(column, 0) * z;
  if (bin >= n) return;
  // The last column group may be partial: only bins that exist.
  if (z > 1) bin = strongest_bin(b.accumulator.sum, bin, std::min(bin + z, n));
  set_drift_rate(b.accumulator.best_drift[bin], drift_settings.auto_drift ? 0 : 1, 1);
}
