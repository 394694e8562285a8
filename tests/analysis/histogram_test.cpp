// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "analysis/histogram.h"
#include "core/error_dialog.h"
#include "core/rates.h"
#include "core/sample_rings.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"

namespace {

class histogram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& ch : histogram_channels) {
      std::free(ch.bins);
      ch = histogram_channel{};
    }
    histogram_state = histogram_state_record{};
    histogram_window_state = histogram_window_record{};
    for (int m = 0; m < 3; ++m) input_mappings[m].enabled = 1;
    histogram_alloc();
    histogram_set_bins(9, 0);  // 512 bins
  }
  void TearDown() override {
    histogram_allocator = nullptr;
    histogram_window_state = histogram_window_record{};
  }
  static uint32_t* full(int m) { return histogram_channels[m].bins; }
  static uint32_t* zoom(int m) { return histogram_channels[m].bins + histogram_zoom_offset; }
};

}  // namespace

TEST_F(histogram, samples_land_in_their_bins) {
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    float value;
    int index;  // -1: not counted
  } rows[] = {{-32768.0f, 65535}, {32767.0f, 0}, {0.0f, 32767}, {0.4f, 32767}, {-1.6f, 32769},
              {40000.0f, 0},      {-1e9f, 65535}, {inf, 0},     {-inf, 65535}, {std::nanf(""), -1}};
  for (const auto& r : rows) {
    SetUp();
    histogram_accumulate(&r.value, 1, 0, 0);
    uint64_t total = 0;
    for (int i = 0; i < histogram_full_bins; ++i) total += full(0)[i];
    if (r.index < 0) {
      EXPECT_EQ(total, 0u) << r.value;
      continue;
    }
    EXPECT_EQ(total, 1u) << r.value;
    EXPECT_EQ(full(0)[r.index], 1u) << r.value;
    EXPECT_EQ(zoom(0)[r.index >> 7], 1u) << r.value;
  }
}

TEST_F(histogram, peak_keeps_the_older_bin_on_ties) {
  const float a[] = {100.0f, 100.0f, -5000.0f, -5000.0f};
  histogram_accumulate(a, 4, 1, 0);
  EXPECT_EQ(histogram_channels[1].peak, (32767 - 100) >> 7);
  histogram_set_bins(16, 0);  // 65536 bins: the full bins hold the peak
  EXPECT_EQ(histogram_window_state.bin_shift, 0);
  EXPECT_EQ(histogram_channels[1].peak, 32767 - 100);
  const float b[] = {-5000.0f};
  histogram_accumulate(b, 1, 1, 0);
  EXPECT_EQ(histogram_channels[1].peak, 32767 + 5000);
  EXPECT_EQ(histogram_state.overflow_limit, 0xFFFE0001u);
}

// Two bins reach the same largest count in one long block: the one that got
// there first holds the peak, whichever lies lower, whether the two come
// one after the other or interleaved (one block of 1024 pairs, or a longer
// one).
TEST_F(histogram, long_block_ties_go_to_the_first_to_arrive) {
  struct row {
    float first, second;
    bool interleaved;
    int each;
  };
  for (const row& r : std::vector<row>{{-1000.0f, 1000.0f, false, 1500},
                                       {1000.0f, -1000.0f, false, 1500},
                                       {-1000.0f, 1000.0f, true, 1024},
                                       {1000.0f, -1000.0f, true, 1024},
                                       {-1000.0f, 1000.0f, true, 1500}}) {
    SetUp();
    std::vector<float> v;
    for (int i = 0; i < r.each; ++i)
      if (r.interleaved) {
        v.push_back(r.first);
        v.push_back(r.second);
      } else {
        v.insert(v.begin() + i, r.first);
        v.push_back(r.second);
      }
    histogram_accumulate(v.data(), static_cast<int>(v.size()), 0, 0);
    const int expected = (32767 - static_cast<int>(r.first)) >> 7;
    EXPECT_EQ(histogram_channels[0].peak, expected) << r.first << " " << r.interleaved << " " << r.each;
    EXPECT_EQ(zoom(0)[expected], static_cast<uint32_t>(r.each));
    EXPECT_EQ(zoom(0)[(32767 - static_cast<int>(r.second)) >> 7], static_cast<uint32_t>(r.each));
  }
}

// Counts and peak equal a sample-by-sample count (the peak moving only on a
// strictly larger count) over blocks of many lengths, on noise with NaN,
// infinities, values beyond 16 bits and many ties, on a slow sine (long runs
// in one bin), on full-scale edges and on a constant, at several bin counts
// (zoomed bins counted sample by sample and chunk by chunk, and none).
TEST_F(histogram, block_counting_matches_one_sample_at_a_time) {
  std::srand(7);
  enum signal { noise, sine, edges, constant };
  auto make = [](signal kind, int length, int block) {
    std::vector<float> v(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
      float& x = v[static_cast<size_t>(i)];
      const int r = std::rand() % 100;
      if (kind == sine) {
        x = 16000.0f * std::sin(0.01f * static_cast<float>(i + block * length)) + 0.25f * static_cast<float>(r % 3);
      } else if (kind == edges) {
        const float e[] = {-32768.0f, 32767.0f, -32768.5f, 32767.5f, 32766.5f, -0.5f, 0.5f, 1.5f, -1e30f, 1e30f};
        x = e[r % 10];
      } else if (kind == constant) {
        x = -3.0f;
      } else if (r == 0) {
        x = std::nanf("");
      } else if (r == 1) {
        x = std::numeric_limits<float>::infinity();
      } else if (r == 2) {
        x = -50000.5f;
      } else if (r < 50) {
        x = static_cast<float>(std::rand() % 64) - 32.5f;  // ties near 0, halves rounded to even
      } else {
        x = static_cast<float>(std::rand() % 65536 - 32768) + 0.5f * static_cast<float>(std::rand() % 3);
      }
    }
    return v;
  };
  for (signal kind : {noise, sine, edges, constant}) {
    for (int log2 : {8, 9, 12, 15, 16}) {
      for (int length : {1, 5, 2047, 2048, 2049, 4096, 5000, 9000, 65536}) {
        SetUp();
        histogram_set_bins(log2, 0);
        const int shift = 16 - log2;
        std::vector<uint32_t> counts(65536, 0), zoomed(65536, 0);
        int peak = histogram_channels[0].peak;
        for (int block = 0; block < 3; ++block) {
          const std::vector<float> v = make(kind, length, block);
          for (float x : v) {
            if (x != x) continue;
            const int k = 32767 - static_cast<int>(std::lrintf(std::fmin(std::fmax(x, -32768.0f), 32767.0f)));
            ++counts[static_cast<size_t>(k)];
            const uint32_t c = shift ? ++zoomed[static_cast<size_t>(k >> shift)] : counts[static_cast<size_t>(k)];
            const uint32_t top = shift ? zoomed[static_cast<size_t>(peak)] : counts[static_cast<size_t>(peak)];
            const int b = shift ? k >> shift : k;
            if (c > top) peak = b;
          }
          histogram_accumulate(v.data(), length, 0, 0);
          ASSERT_EQ(histogram_channels[0].peak, peak) << kind << " " << log2 << " " << length << " " << block;
        }
        const auto f = std::mismatch(counts.begin(), counts.end(), full(0));
        ASSERT_TRUE(f.first == counts.end()) << kind << " " << log2 << " " << length << " full bin "
                                             << (f.first - counts.begin());
        const auto z = std::mismatch(zoomed.begin(), zoomed.begin() + (shift ? 65536 >> shift : 0), zoom(0));
        ASSERT_TRUE(z.first == zoomed.begin() + (shift ? 65536 >> shift : 0))
            << kind << " " << log2 << " " << length << " zoomed bin " << (z.first - zoomed.begin());
      }
    }
  }
}

TEST_F(histogram, halving_near_overflow) {
  full(0)[32767] = 0xFFFDFFFFu;
  zoom(0)[32767 >> 7] = 0xFFFDFFFFu;
  histogram_channels[0].peak = 32767 >> 7;
  full(2)[10] = 8;
  zoom(2)[0] = 8;
  testing::internal::CaptureStderr();
  const float z = 0.0f;
  histogram_accumulate(&z, 1, 0, 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "preventing histogram overflow: bins[] >>= 1\n");
  EXPECT_EQ(zoom(0)[32767 >> 7], 0x7FFF0000u);
  EXPECT_EQ(full(2)[10], 4u);
  EXPECT_EQ(zoom(2)[0], 4u);
}

TEST_F(histogram, decay_windows) {
  EXPECT_EQ(histogram_decay_for(1, 48000, 108, 1 << 20), 47892);
  EXPECT_EQ(histogram_decay_for(-25, 48000, 108, 1 << 20), 1092);
  EXPECT_EQ(histogram_decay_for(-25, 4000, 108, 1 << 20), 0);
  EXPECT_EQ(histogram_decay_for(86400, 192000, 1, 1LL << 40), 16588799999LL);  // no int overflow
  EXPECT_EQ(histogram_decay_for(60, 48000, 108, 100000), 100000);            // at most the history
  EXPECT_EQ(histogram_decay_for(1, 48000, 108, 0), -1);                     // no history: off
  EXPECT_EQ(histogram_decay_for(0, 48000, 108, 100000), -1);
  // Menu entries within the history ("off" always).
  EXPECT_EQ(histogram_entries_within(0, 48000), 1);
  EXPECT_EQ(histogram_entries_within(-5, 48000), 1);
  EXPECT_EQ(histogram_entries_within(4800, 48000), 4);     // 100 ms: off, 25, 50, 100 ms
  EXPECT_EQ(histogram_entries_within(240000, 48000), 9);   // 5 s
  // A decay longer than the history selects the longest allowed entry.
  histogram_window_state.shown = 1;
  histogram_window_state.histogram_decay = 60;
  sample_rate = 48000;
  geometry.transform_size = 2048;
  geometry.slide_size = 108;
  sample_rings.ring_fill = 240000 + 4096;
  histogram_update_decay(1, 1);
  EXPECT_EQ(histogram_window_state.histogram_decay, 5);
  EXPECT_EQ(histogram_state.decay_samples, 240000 - 108);
  // No history at all: the decay is off.
  sample_rings.ring_fill = 1000;
  histogram_update_decay(1, 1);
  EXPECT_EQ(histogram_window_state.histogram_decay, 0);
  EXPECT_EQ(histogram_state.decay_samples, -1);
  sample_rings.ring_fill = 0;
}

TEST_F(histogram, out_of_memory_disables_the_channel) {
  std::vector<std::string> said;
  set_error_hook([](const char* t, void* d) { static_cast<std::vector<std::string>*>(d)->emplace_back(t); }, &said);
  std::free(histogram_channels[4].bins);
  histogram_channels[4] = histogram_channel{};
  input_mappings[4].enabled = 1;
  histogram_allocator = [](std::size_t) -> void* { return nullptr; };
  histogram_alloc();
  EXPECT_EQ(histogram_channels[4].enabled, 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "histogram buffer out of memory ERROR ");
  const float v = 1.0f;
  histogram_accumulate(&v, 1, 4, 1);  // never touches the missing buffer
  histogram_channels[4].enabled = 1;  // enabled again: still no buffer, still safe
  histogram_accumulate(&v, 1, 4, 1);
  histogram_clear();
  histogram_alloc();  // allocation fails again: disabled with the message
  EXPECT_EQ(histogram_channels[4].enabled, 0);
  EXPECT_EQ(said.size(), 2u);
  set_error_hook(nullptr, nullptr);
  input_mappings[4].enabled = 0;
}

TEST_F(histogram, strips_and_readout_texts) {
  int first[3], last[3];
  histogram_strip_layout(256, 3, first, last);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(last[0], 83);
  EXPECT_EQ(first[1], 86);
  EXPECT_EQ(last[1], 169);
  EXPECT_EQ(first[2], 172);
  EXPECT_EQ(last[2], 255);
  histogram_strip_layout(256, 1, first, last);
  EXPECT_EQ(last[0], 255);
  char text[32];
  EXPECT_STREQ(histogram_bins_text(1, text), "0x7fff..0x7f80 ");
  histogram_set_bins(16, 0);
  EXPECT_STREQ(histogram_bins_text(1, text), "0x7fff ");
  // The column of +1 (a level of 6.02 dB) reads +06.02 dBm.
  const int c = histogram_level_to_bin(6.0206f, nullptr);
  EXPECT_STREQ(histogram_level_text(c + 1, text), "+06.02 dBm");
}
