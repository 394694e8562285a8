// The stream counters are added to by the JACK process thread and the main
// thread at once: no count is lost (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <thread>

#include "core/stream_counters.h"

namespace {

TEST(stream_counters, counters_add_from_two_threads_without_loss) {
  reset_stream_counters();
  auto add = [] {
    for (int i = 0; i < 100000; ++i) stats_add_input_fragment(0, 1, i % 7);
  };
  std::thread a(add), b(add);
  a.join();
  b.join();
  EXPECT_EQ(stream_counters.input[0].count.load(), 200000);
  EXPECT_EQ(stream_counters.input[0].most_pending.load(), 6);
  stats_add_input_fragment(8, 5, 5);   // no such row
  stats_add_output_fragment(-1, 5, 5);
  reset_stream_counters();
  EXPECT_EQ(stream_counters.input[0].count.load(), 0);
}

}  // namespace
