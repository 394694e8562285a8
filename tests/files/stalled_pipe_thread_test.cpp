// A decoder's pipe that delivers its output in pieces and waits after each:
// once it waits, the frames it has delivered reach the line requests (a
// partial frame waits for the rest), however short the file; and the
// samples are the bytes delivered, whatever the piece boundaries cut.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/audio_file.h"

namespace {

// What the line requests were told, and who waits for it.
struct frames_told {
  std::mutex lock;
  std::condition_variable told;
  std::set<long long> frames;
};
frames_told* watcher = nullptr;

long long note_frame(long long frame) {
  {
    std::lock_guard<std::mutex> hold(watcher->lock);
    watcher->frames.insert(frame);
  }
  watcher->told.notify_all();
  return frame + 1;
}

struct stall_case {
  const char* name;
  int encoding;
  int channels;
  int width;
  std::vector<long long> pieces;  // bytes written before each wait
  long long frames;               // in all
};

int16_t expected_sample(const stall_case& c, const std::string& bytes, long long frame, int channel) {
  const size_t at = static_cast<size_t>((frame * c.channels + channel) * c.width);
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (c.width == 1) return static_cast<int16_t>((b(at) - 128) * 256);
  return static_cast<int16_t>(b(at) | b(at + 1) << 8);
}

TEST(stalled_pipe, the_frames_delivered_before_each_wait_reach_the_line_requests) {
  const stall_case cases[] = {
      {"stereo 16-bit", encoding_le16, 2, 2, {70001, 90003, 50005}, 150000},
      {"three channels 16-bit", encoding_le16, 3, 2, {1, 60007, 6}, 90000},
      {"mono 8-bit", encoding_u8, 1, 1, {65536, 3}, 300000},
  };
  for (const stall_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(static_cast<size_t>(c.frames * c.channels * c.width), '\0');
    unsigned seed = 11;
    for (char& v : bytes) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<char>(seed >> 23);
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    audio_file f;
    f.fd = ends[0];
    f.is_pipe = 1;
    f.encoding = c.encoding;
    f.channels = c.channels;
    f.channels_loaded = c.channels;
    f.bytes_per_sample = c.width;
    f.frames = c.frames;

    frames_told told;
    watcher = &told;
    // The frames each wait should show: the whole frames delivered so far.
    std::vector<long long> boundaries;
    long long delivered = 0;
    for (long long piece : c.pieces) {
      delivered += piece;
      boundaries.push_back(delivered / (c.channels * c.width));
    }
    // The decoder: each piece, then a wait until the line requests were
    // told its frames (at most a few seconds each, so a reader that never
    // tells them still ends), then the rest.
    std::thread decoder([&] {
      size_t at = 0;
      auto put = [&](long long n) {
        while (n > 0) {
          const ssize_t w = ::write(ends[1], bytes.data() + at, static_cast<size_t>(n));
          if (w <= 0) return;
          at += static_cast<size_t>(w);
          n -= w;
        }
      };
      for (size_t k = 0; k < c.pieces.size(); ++k) {
        put(c.pieces[k]);
        // No whole frame more: nothing new to tell.
        if (boundaries[k] == (k > 0 ? boundaries[k - 1] : 0)) continue;
        std::unique_lock<std::mutex> hold(told.lock);
        told.told.wait_for(hold, std::chrono::seconds(5), [&] { return told.frames.count(boundaries[k]) > 0; });
      }
      put(static_cast<long long>(bytes.size() - at));
      ::close(ends[1]);
    });

    std::vector<std::vector<int16_t>> channels(static_cast<size_t>(c.channels),
                                               std::vector<int16_t>(static_cast<size_t>(c.frames) + 8, 0x5555));
    std::vector<int16_t*> out;
    for (auto& ch : channels) out.push_back(ch.data());
    set_line_request_hook(note_frame, 1);
    const long long reached = decode_samples(f, out.data(), c.frames, 0);
    set_line_request_hook(nullptr, -1);
    decoder.join();
    close_audio_file(f);
    watcher = nullptr;

    EXPECT_EQ(reached, c.frames);
    for (long long b : boundaries) {
      if (b > 0) {
        EXPECT_EQ(told.frames.count(b), 1u) << "frame " << b << " never told";
      }
    }
    for (int ch = 0; ch < c.channels; ++ch) {
      long long wrong = 0;
      for (long long k = 0; k < c.frames; ++k) wrong += channels[ch][k] != expected_sample(c, bytes, k, ch);
      EXPECT_EQ(wrong, 0) << "channel " << ch;
      EXPECT_EQ(channels[ch][c.frames], 0x5555) << "channel " << ch << " written past its end";
    }
  }
}

}  // namespace
