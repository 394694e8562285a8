// What a device has delivered at any moment, from the fragments counted,
// those waiting and the reader's finds: checked against a device of exact
// pace, the arrivals in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/stream_counters.h"

namespace {

// A device that delivers a fragment of 512 frames every 512 / 48000 s: the
// fragments it has delivered at any moment, counted, waiting or under way,
// are the seconds since its start over the fragment's time, whether the
// reader took them at once or is late.
TEST(stream_counters, fragments_arrived_follow_the_device_between_its_fragments) {
  const double f = 512.0 / 48000.0;
  struct row {
    int64_t counted;
    int waiting;
    double since, fragment_seconds, arrived;
  } rows[] = {
      {10, 0, 0.0, f, 10.0},           {10, 0, 0.4 * f, f, 10.4},      {10, 0, 0.999 * f, f, 10.999},
      {10, 0, 5 * f, f, 11.0},         // silent: never more than the one under way
      {10, 3, 3.5 * f, f, 13.5},       {10, 3, 2 * f, f, 13.0},        // the waiting ones count whole
      {0, 0, 0.25 * f, f, 0.25},       {10, 0, 0.4 * f, 0.0, 10.0},    // no fragment time: whole ones only
      {10, 2, -1.0, f, 12.0},
  };
  for (const auto& r : rows)
    EXPECT_NEAR(fragments_arrived(r.counted, r.waiting, r.since, r.fragment_seconds), r.arrived, 1e-9)
        << r.counted << " " << r.waiting << " " << r.since / f;
}

// The newest fragment's age from the reader's finds: the least late find
// tells it, carried on at one fragment time per fragment since.
TEST(stream_counters, the_newest_fragment_is_dated_by_the_least_late_find) {
  const double f = 0.01;
  const fragment_find_age on_time[] = {{0.034, 7}, {0.024, 8}, {0.003, 10}};
  EXPECT_NEAR(newest_fragment_age(on_time, 3, 10, f), 0.004, 1e-12);  // the find at 8, two fragments on
  EXPECT_NEAR(newest_fragment_age(on_time, 3, 12, f), -0.016, 1e-12);
  const fragment_find_age late[] = {{0.005, 10}};
  EXPECT_NEAR(newest_fragment_age(late, 1, 10, f), 0.005, 1e-12);
  EXPECT_EQ(newest_fragment_age(late, 0, 10, f), -1.0);
  const fragment_find_age ahead[] = {{0.5, 20}};  // counted after a restart of the counts: not used
  EXPECT_EQ(newest_fragment_age(ahead, 1, 10, f), -1.0);
}

// The rate from a restart at any moment within a fragment to a reading at
// any later moment is the device's own, whether the reader found each
// fragment at once or late (every third find 4 ms late, or all of the last
// half second's, the reader then 40 fragments behind): only what arrived
// between the two counts.
TEST(stream_counters, a_rate_from_a_restart_counts_the_frames_that_arrived_after_it) {
  const double rate = 48000.0, frames = 512.0, f = frames / rate;
  // Fragment k arrives at k f and is found then, or `delay` later for
  // every third; the reader stops finding at `read`, the reading is at `now`.
  auto found = [&](int64_t k, double delay) { return static_cast<double>(k) * f + (k % 3 == 0 ? delay : 0.0); };
  auto arrived_at = [&](double now, double read, double delay) {
    int64_t counted = static_cast<int64_t>(std::floor(read / f + 1e-9));
    if (found(counted, delay) > read) --counted;
    const int waiting = static_cast<int>(std::floor(now / f + 1e-9) - static_cast<double>(counted));
    fragment_find_age finds[8];
    int n = 0;
    for (int64_t k = std::max<int64_t>(1, counted - 7); k <= counted; ++k) finds[n++] = {now - found(k, delay), k};
    return fragments_arrived(counted, waiting, newest_fragment_age(finds, n, counted, f), f);
  };
  for (double restart : {1.0, 1.0 + 0.3 * f, 1.5, 1.0 + 7.77 * f})
    for (double later : {0.52, 0.57, 2.0, 63.0})
      for (double behind : {0.0, 0.2 * f, 3.4 * f, 40.0 * f})
        for (double delay : {0.0, 0.004}) {
          const double now = restart + later;
          const double units = arrived_at(now, now - behind, delay) - arrived_at(restart, restart, delay);
          EXPECT_NEAR(units * frames / later, rate, 1e-6 * rate)
              << "restart " << restart / f << " fragments in, read at " << later << " s, " << behind / f
              << " fragments behind, delay " << delay;
        }
}

}  // namespace
