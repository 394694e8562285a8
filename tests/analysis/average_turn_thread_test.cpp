// Bank adds made in the turn of an averaging ticket by whoever ends the turn
// before them: spectra left aside out of order are added in ticket order, and
// the bank comes out bit for bit as from adds made one after the other. The
// blend of a decaying bank and the drift rotation both depend on the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "dsp/ticket_lock.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"

namespace {

constexpr int bins = 256;

struct bank_fixture {
  std::vector<float> sum = std::vector<float>(accumulator_entries, 0.0f);
  std::vector<float> best = std::vector<float>(accumulator_entries, 0.0f);
  std::vector<float> reference = std::vector<float>(accumulator_entries, 0.0f);
  std::vector<float> reference_best = std::vector<float>(accumulator_entries, 0.0f);
  average_accumulator reference_acc;
  ticket_lock lock;

  // mode 0: plain sum; 1: decaying blend; 2: fixed drift.
  explicit bank_fixture(int mode) {
    vector_ops_init();
    geometry.transform_bins = bins;
    drift_settings = drift_settings_record{};
    drift_settings.no_drift = mode == 2 ? 0 : 1;
    drift_settings.drift_per_slice = 0.37f;
    average_destination.bank = 0;
    average_destination.decay = mode == 1 ? 1 : 0;
    average_destination.paste = 0;
    init_accumulator(average_banks[0].accumulator, sum.data(), nullptr, best.data());
    reset_accumulator(average_banks[0].accumulator, 0, 1);
    init_accumulator(reference_acc, reference.data(), nullptr, reference_best.data());
    reset_accumulator(reference_acc, 0, 1);
    init_ticket_lock(lock);
  }
  ~bank_fixture() {
    init_accumulator(average_banks[0].accumulator, nullptr, nullptr, nullptr);
    average_destination.decay = 0;
    drift_settings = drift_settings_record{};
  }
  // The add made in ticket order with nothing in between.
  void add_reference(const std::vector<float>& s, float weight) {
    accumulate_slice(s.data(), bins, reference_acc, 0, weight);
  }
  bool same() const {
    return std::memcmp(sum.data(), reference.data(), sizeof(float) * bins) == 0 &&
           average_banks[0].accumulator.count == reference_acc.count &&
           average_banks[0].accumulator.rotation == reference_acc.rotation;
  }
};

std::vector<float> spectrum(int k) {
  std::vector<float> s(bins);
  for (int i = 0; i < bins; ++i) s[static_cast<size_t>(i)] = 1.0f + static_cast<float>((i * 7 + k * 13) % 97) * 0.37f;
  return s;
}

float weight_of(int k) { return 0.05f + 0.01f * static_cast<float>(k % 9); }

}  // namespace

// One thread: later tickets are left aside in a shuffled order, and the
// ticket whose turn it is adds them all in order; a ticket missing from the
// middle stops the run until it comes; a ticket whose place is still taken
// is refused (its job then waits for its turn); a plain wait ends its turn
// through the same path.
TEST(average_turns, adds_left_aside_run_in_ticket_order) {
  for (int mode = 0; mode < 3; ++mode) {
    bank_fixture f(mode);
    unsigned t[8];
    for (unsigned& x : t) x = take_ticket(f.lock);
    for (int k : {3, 1, 6, 2}) EXPECT_TRUE(average_add_in_turn(f.lock, t[k], spectrum(k).data(), bins, 0, weight_of(k)));
    EXPECT_EQ(f.lock.now_serving.load(), t[0]);
    EXPECT_EQ(average_banks[0].accumulator.count, 0u);
    EXPECT_TRUE(average_add_in_turn(f.lock, t[0], spectrum(0).data(), bins, 0, weight_of(0)));
    for (int k = 0; k < 4; ++k) f.add_reference(spectrum(k), weight_of(k));
    EXPECT_EQ(f.lock.now_serving.load(), t[4]) << mode;
    EXPECT_TRUE(f.same()) << mode;
    // A place is taken until its add is made: the ticket 64 later is refused.
    unsigned later = 0;
    for (int i = 8; i <= 6 + 64; ++i) later = take_ticket(f.lock);
    EXPECT_FALSE(average_add_in_turn(f.lock, later, spectrum(9).data(), bins, 0, 0.5f)) << mode;
    // Ticket 4 by a plain wait: 5 is not aside, so its end of turn stops
    // there; 5 then adds itself and 6, left aside before.
    wait_ticket(f.lock, t[4]);
    accumulate_slice(spectrum(4).data(), bins, average_banks[0].accumulator, 0, weight_of(4));
    average_end_turn(f.lock, t[4]);
    f.add_reference(spectrum(4), weight_of(4));
    EXPECT_EQ(f.lock.now_serving.load(), t[5]);
    EXPECT_TRUE(average_add_in_turn(f.lock, t[5], spectrum(5).data(), bins, 0, weight_of(5)));
    for (int k = 5; k < 7; ++k) f.add_reference(spectrum(k), weight_of(k));
    EXPECT_EQ(f.lock.now_serving.load(), t[7]);
    EXPECT_TRUE(f.same()) << mode;
    EXPECT_GT(f.sum[10], 0.0f);
  }
}

// Each mapping has its own tickets: a turn ended on one lock never takes a
// spectrum left aside for the same ticket number of another.
TEST(average_turns, locks_keep_their_own_turns) {
  bank_fixture f(1);
  ticket_lock other;
  init_ticket_lock(other);
  const unsigned a0 = take_ticket(f.lock), a1 = take_ticket(f.lock);
  const unsigned b0 = take_ticket(other);
  ASSERT_EQ(a1, 1u);
  EXPECT_TRUE(average_add_in_turn(f.lock, a1, spectrum(1).data(), bins, 0, weight_of(1)));
  wait_ticket(other, b0);
  average_end_turn(other, b0);
  EXPECT_EQ(other.now_serving.load(), 1u);
  EXPECT_EQ(f.lock.now_serving.load(), a0);
  EXPECT_TRUE(f.same());
  EXPECT_TRUE(average_add_in_turn(f.lock, a0, spectrum(0).data(), bins, 0, weight_of(0)));
  f.add_reference(spectrum(0), weight_of(0));
  f.add_reference(spectrum(1), weight_of(1));
  EXPECT_EQ(f.lock.now_serving.load(), 2u);
  EXPECT_TRUE(f.same());
}

// Eight threads each take every eighth ticket of a shuffled share and add in
// their own order (refused ones wait for their turn, as a job does): the bank
// equals the adds made one after the other.
TEST(average_turns, eight_threads_give_the_bank_of_adds_in_order) {
  constexpr int threads = 8, tickets = 3000;
  for (int mode = 0; mode < 3; ++mode) {
    bank_fixture f(mode);
    std::vector<std::vector<float>> spectra;
    std::vector<unsigned> ticket(tickets);
    for (int k = 0; k < tickets; ++k) {
      spectra.push_back(spectrum(k));
      ticket[static_cast<size_t>(k)] = take_ticket(f.lock);
      f.add_reference(spectra.back(), weight_of(k));
    }
    // Each thread's tickets rise, as a worker's jobs do: a thread waiting for
    // its turn holds no earlier ticket.
    std::vector<std::vector<int>> share(threads);
    std::mt19937 random(static_cast<unsigned>(11 + mode));
    for (int k = 0; k < tickets; ++k) share[random() % threads].push_back(k);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
      pool.emplace_back([&, i] {
        for (int k : share[static_cast<size_t>(i)]) {
          const unsigned tk = ticket[static_cast<size_t>(k)];
          const float* s = spectra[static_cast<size_t>(k)].data();
          if (average_add_in_turn(f.lock, tk, s, bins, 0, weight_of(k))) continue;
          wait_ticket(f.lock, tk);
          accumulate_slice(s, bins, average_banks[0].accumulator, 0, weight_of(k));
          average_end_turn(f.lock, tk);
        }
      });
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(f.lock.now_serving.load(), ticket.back() + 1) << mode;
    EXPECT_TRUE(f.same()) << mode;
  }
}
