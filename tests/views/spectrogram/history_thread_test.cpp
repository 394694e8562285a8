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
#include "engine/geometry.h"
#include "views/spectrogram/history.h"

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

void run(int threads, int depth, int lines, int width, bool reserve, long long* lost, long long* flushed) {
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
        flush_requests += batch_line_points(0, line.data(), width, 0, j.row % 1000);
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
  long long lost = -1, flushed = -1;
  run(threads, 64, 400, 2048, true, &lost, &flushed);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(flushed, 400LL * 2048);
}

TEST(point_batches_threads, without_reservations_the_storage_still_bounds_the_points) {
  // Nobody flushes until the end: points past the storage are refused and
  // counted, never written beyond it (AddressSanitizer and ThreadSanitizer
  // would see that).
  long long lost = -1, flushed = -1;
  // More lines than the whole storage holds.
  const int lines = point_batch_count * point_batch_points / 2048 + 50;
  run(4, 64, lines, 2048, false, &lost, &flushed);
  EXPECT_GT(lost, 0);
  EXPECT_EQ(lost + flushed, static_cast<long long>(lines) * 2048);
}

}  // namespace
