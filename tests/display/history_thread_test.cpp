// Point batches filled by many worker threads at once, as under a deep
// pipeline: the main thread reserves room per line and, when a line does not
// fit, waits for the lines in flight and flushes. No point is lost and the
// storage is never overrun, whatever the number of lines in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/display_handles.h"
#include "core/state.h"
#include "display/history.h"

namespace {

struct line_job {
  int row;
  int colour_seed;
};

// A small bounded work queue with a count of jobs in flight, standing in for
// the pipeline's queues.
class job_queue {
 public:
  explicit job_queue(int depth) : depth_(depth) {}
  void push(line_job j) {
    std::unique_lock<std::mutex> l(m_);
    room_.wait(l, [&] { return in_flight_ < depth_; });
    q_.push_back(j);
    ++in_flight_;
    work_.notify_one();
  }
  bool pop(line_job* j) {
    std::unique_lock<std::mutex> l(m_);
    work_.wait(l, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return false;
    *j = q_.front();
    q_.pop_front();
    return true;
  }
  void done() {
    std::lock_guard<std::mutex> l(m_);
    --in_flight_;
    room_.notify_all();
  }
  void drain() {
    std::unique_lock<std::mutex> l(m_);
    room_.wait(l, [&] { return in_flight_ == 0; });
  }
  void close() {
    std::lock_guard<std::mutex> l(m_);
    closed_ = true;
    work_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable room_, work_;
  std::deque<line_job> q_;
  int in_flight_ = 0;
  int depth_;
  bool closed_ = false;
};

// The line's pixels sorted by colour, as a batch of lines hands them over.
struct sorted_line {
  int counts[128] = {};
  std::vector<int16_t> xy;
};
sorted_line sort_line(const std::vector<uint8_t>& line, int row) {
  sorted_line s;
  for (uint8_t c : line) ++s.counts[std::min<int>(c, 127)];
  int place[128];
  for (int c = 0, at = 0; c < 128; ++c) {
    place[c] = at;
    at += s.counts[c];
  }
  s.xy.resize(2 * line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const int at = place[std::min<int>(line[i], 127)]++;
    s.xy[2 * static_cast<size_t>(at)] = static_cast<int16_t>(i);
    s.xy[2 * static_cast<size_t>(at) + 1] = static_cast<int16_t>(row);
  }
  return s;
}

void run(int threads, int depth, int lines, int width, bool reserve, long long* lost,
         long long* flushed, bool sorted = false) {
  the_display = nullptr;
  reset_point_batches(0);
  job_queue q(depth);
  std::atomic<int> flush_requests{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, width] {
      std::vector<uint8_t> line(static_cast<size_t>(width));
      line_job j;
      while (q.pop(&j)) {
        for (int i = 0; i < width; ++i)
          line[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 31 + j.colour_seed) % 128);
        if (sorted) {
          const sorted_line runs = sort_line(line, j.row % 1000);
          flush_requests += batch_sorted_points(0, runs.counts, runs.xy.data());
        } else {
          flush_requests += batch_line_points(0, line.data(), width, 0, j.row % 1000);
        }
        q.done();
      }
    });
  for (int k = 0; k < lines; ++k) {
    if (reserve && !reserve_point_batches(0, width)) {
      q.drain();
      flush_point_batches(0, target_history);
      EXPECT_TRUE(reserve_point_batches(0, width));
    }
    q.push({k, k * 7});
  }
  q.drain();
  flush_point_batches(0, target_history);
  q.close();
  for (auto& w : workers) w.join();
  *lost = point_batches[0].points_lost;
  *flushed = point_batches[0].points_flushed;
}

TEST(point_batches_threads, deep_pipeline_with_reservations_loses_nothing) {
  const unsigned cores = std::thread::hardware_concurrency();
  const int threads = cores >= 8 ? 8 : 3;  // more threads than cores is fine
  for (bool sorted : {false, true}) {
    long long lost = -1, flushed = -1;
    run(threads, 64, 400, 2048, true, &lost, &flushed, sorted);
    EXPECT_EQ(lost, 0) << sorted;
    EXPECT_EQ(flushed, 400LL * 2048) << sorted;
  }
}

// Points handed over sorted by colour land in the same colour's batches as
// the same line's pixels one by one.
TEST(point_batches_threads, sorted_points_fill_the_batches_as_single_pixels_do) {
  the_display = nullptr;
  std::vector<std::vector<int16_t>> by_colour[2];
  for (int way = 0; way < 2; ++way) {
    reset_point_batches(way);
    for (int row = 0; row < 40; ++row) {
      std::vector<uint8_t> line(1500);
      for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>((i * i + 7 * row) % 131);
      if (way == 0) {
        batch_line_points(0, line.data(), static_cast<int>(line.size()), 0, row);
      } else {
        const sorted_line runs = sort_line(line, row);
        batch_sorted_points(1, runs.counts, runs.xy.data());
      }
    }
    const point_batch_set& b = point_batches[way];
    by_colour[way].assign(128, {});
    for (int k = 0; k < b.batches_used; ++k) {
      const point_batch& batch = b.storage[k];
      ASSERT_LE(batch.count, static_cast<uint32_t>(point_batch_points));
      for (uint32_t i = 0; i < batch.count; ++i) {
        by_colour[way][batch.color].push_back(batch.points[i].x);
        by_colour[way][batch.color].push_back(batch.points[i].y);
      }
    }
    EXPECT_EQ(b.points_held, 40 * 1500);
    EXPECT_EQ(b.points_lost, 0);
  }
  // Within a colour the order may differ: compare the points as sets.
  for (int c = 0; c < 128; ++c) {
    auto pairs = [](const std::vector<int16_t>& v) {
      std::vector<std::pair<int16_t, int16_t>> p;
      for (size_t i = 0; i + 1 < v.size(); i += 2) p.emplace_back(v[i], v[i + 1]);
      std::sort(p.begin(), p.end());
      return p;
    };
    EXPECT_EQ(pairs(by_colour[0][c]), pairs(by_colour[1][c])) << "colour " << c;
  }
  EXPECT_GT(by_colour[1][127].size(), 0u);  // values past 127 clip to 127
}

TEST(point_batches_threads, without_reservations_the_storage_still_bounds_the_points) {
  // Nobody flushes until the end: points past the storage are refused and
  // counted, never written beyond it (AddressSanitizer and ThreadSanitizer
  // would see that).
  long long lost = -1, flushed = -1;
  // More lines than the whole storage holds.
  const int lines = point_batch_count * point_batch_points / 2048 + 50;
  for (bool sorted : {false, true}) {
    run(4, 64, lines, 2048, false, &lost, &flushed, sorted);
    EXPECT_GT(lost, 0) << sorted;
    EXPECT_EQ(lost + flushed, static_cast<long long>(lines) * 2048) << sorted;
  }
}

}  // namespace
