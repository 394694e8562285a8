// The sound-device emulator itself, driven with the calls a driver answers:
// small fragments, odd channel counts, readiness, the space requests and the
// bytes queued, for input and output. Each case runs in a child under the
// emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/oss_emulator.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

// The driver interface's request words.
struct buffer_info {
  int fragments, fragstotal, fragsize, bytes;
};
constexpr unsigned long dsp_speed = _IOWR('P', 2, int);
constexpr unsigned long dsp_setfmt = _IOWR('P', 5, int);
constexpr unsigned long dsp_channels = _IOWR('P', 6, int);
constexpr unsigned long dsp_setfragment = _IOWR('P', 10, int);
constexpr unsigned long dsp_getospace = _IOR('P', 12, buffer_info);
constexpr unsigned long dsp_getispace = _IOR('P', 13, buffer_info);
constexpr unsigned long dsp_settrigger = _IOW('P', 16, int);
constexpr int s16_le = 0x10, enable_input = 1, enable_output = 2;
constexpr int device_buffer = 65536;  // the emulator's default

struct layout {
  int exponent, channels, most;
};

// The case a child runs, from the environment its parent set.
layout child_layout() {
  layout l{};
  const char* v = std::getenv("KESTROVA_LAYOUT");
  if (!v || std::sscanf(v, "%d,%d,%d", &l.exponent, &l.channels, &l.most) != 3) ADD_FAILURE() << "no layout";
  return l;
}

testkit::env_changes layout_env(const layout& l) {
  testkit::env_changes env;
  env.put("KESTROVA_LAYOUT",
          std::to_string(l.exponent) + "," + std::to_string(l.channels) + "," + std::to_string(l.most));
  return env;
}

int request(int fd, unsigned long word, int value) {
  int answer = value;
  return ::ioctl(fd, word, &answer) < 0 ? -1 : answer;
}

buffer_info space(int fd, unsigned long word) {
  buffer_info info{-1, -1, -1, -1};
  EXPECT_EQ(::ioctl(fd, word, &info), 0);
  return info;
}

int queued(int fd) {
  int n = -1;
  EXPECT_EQ(::ioctl(fd, FIONREAD, &n), 0);
  return n;
}

// poll and select both, at once (timeout 0): the events each reports.
short poll_now(int fd, short events) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, 0);
  EXPECT_GE(n, 0);
  return n > 0 ? p.revents : 0;
}
bool select_now(int fd, bool for_write) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval none{0, 0};
  const int n = ::select(fd + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &none);
  EXPECT_GE(n, 0);
  return n > 0 && FD_ISSET(fd, &set);
}

// Opens the device and sets the layout: 16-bit frames at 8000 Hz.
int open_device(int access, const layout& l) {
  const int fd = ::open("/dev/dsp", access | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(request(fd, dsp_setfragment, l.most << 16 | l.exponent), l.most << 16 | l.exponent);
  EXPECT_EQ(request(fd, dsp_channels, l.channels), l.channels);
  EXPECT_EQ(request(fd, dsp_setfmt, s16_le), s16_le);
  EXPECT_EQ(request(fd, dsp_speed, 8000), 8000);
  return fd;
}

int expected_total(const layout& l) { return std::min(l.most, device_buffer >> l.exponent); }

const layout layouts[] = {
    {7, 1, 0x7fff},  // 128-byte fragments, mono
    {7, 3, 0x7fff},  // a fragment ends inside a frame of three channels
    {8, 2, 16},      // 256 bytes, stereo, 16 fragments asked for
    {8, 3, 4},
    {4, 1, 0x7fff},  // the smallest fragment: 16 bytes, 4096 of them
    {11, 2, 0x7fff},
};

std::string name(const layout& l) {
  return std::to_string(1 << l.exponent) + " bytes x " + std::to_string(l.most) + ", " +
         std::to_string(l.channels) + " channels";
}

}  // namespace

// Recording: the device fills its whole buffer and no more, a fragment at
// a time, with frames running on across fragment ends; readiness and the
// counts follow the bytes queued; a silent device reports nothing.
TEST(oss_emulator, records_with_small_fragments) {
  for (const layout& l : layouts) {
    testkit::oss_emulator_config c;
    c.signal = "ramp";
    c.max_channels = 3;
    c.stop_after = 3LL * (1 << l.exponent) * expected_total(l);  // three buffers, then silence
    EXPECT_TRUE(
        testkit::child_test_passed(testkit::run_test_under_emulator("oss_emulator_child.record", c, layout_env(l))))
        << name(l);
  }
}

TEST(oss_emulator_child, record) {
  EMULATED_ONLY();
  const layout l = child_layout();
  const int size = 1 << l.exponent, total = expected_total(l);
  const int fd = open_device(O_RDONLY, l);
  buffer_info info = space(fd, dsp_getispace);
  EXPECT_EQ(info.fragsize, size);
  EXPECT_EQ(info.fragstotal, total);
  EXPECT_EQ(info.fragments, 0);
  EXPECT_EQ(info.bytes, 0);
  // Held by the trigger: nothing comes.
  ASSERT_EQ(request(fd, dsp_settrigger, 0), 0);
  EXPECT_EQ(poll_now(fd, POLLIN), 0);
  EXPECT_FALSE(select_now(fd, false));
  EXPECT_EQ(queued(fd), 0);

  ASSERT_EQ(request(fd, dsp_settrigger, enable_input), enable_input);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_TRUE(p.revents & POLLIN);
  // Unpaced, the device fills its buffer to the last fragment and stops there.
  ASSERT_TRUE(testkit::wait_until([&] { return space(fd, dsp_getispace).fragments == total; }))
      << space(fd, dsp_getispace).bytes;
  info = space(fd, dsp_getispace);
  EXPECT_EQ(info.bytes, size * total);
  EXPECT_EQ(queued(fd), size * total);
  EXPECT_TRUE(select_now(fd, false));

  // Read all three buffers, a ready count of whole fragments at a time.
  const int frame = 2 * l.channels;
  const int wanted = 3 * size * total;
  std::vector<unsigned char> got;
  while (static_cast<int>(got.size()) < wanted) {
    pollfd q{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&q, 1, 10000), 1) << got.size();
    info = space(fd, dsp_getispace);
    ASSERT_GE(info.bytes, info.fragments * size);
    ASSERT_LT(info.bytes, (info.fragments + 1) * size);
    if (info.fragments == 0) continue;  // a fragment on its way
    std::vector<unsigned char> piece(static_cast<std::size_t>(info.fragments * size));
    ASSERT_EQ(::read(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    got.insert(got.end(), piece.begin(), piece.end());
  }
  ASSERT_EQ(static_cast<int>(got.size()), wanted);
  // Every frame holds its number on every channel.
  for (int f = 0; (f + 1) * frame <= wanted; ++f)
    for (int ch = 0; ch < l.channels; ++ch) {
      const int at = f * frame + 2 * ch;
      ASSERT_EQ(static_cast<int16_t>(got[at] | got[at + 1] << 8), static_cast<int16_t>(f)) << f << " " << ch;
    }
  // Silent now: nothing ready, nothing queued, a read does not block.
  EXPECT_EQ(poll_now(fd, POLLIN), 0);
  EXPECT_FALSE(select_now(fd, false));
  info = space(fd, dsp_getispace);
  EXPECT_EQ(info.fragments, 0);
  EXPECT_EQ(info.bytes, 0);
  EXPECT_EQ(queued(fd), 0);
  char byte;
  errno = 0;
  EXPECT_EQ(::read(fd, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(::close(fd), 0);
}

// Playing: the device takes its buffer and no more; it polls writable only
// while a whole fragment is free; held by the trigger it plays nothing; a
// blocking write waits for room; every byte written is played once it runs.
TEST(oss_emulator, plays_with_small_fragments) {
  for (const layout& l : layouts) {
    testkit::temp_dir dir;
    testkit::oss_emulator_config c;
    c.max_channels = 3;
    c.log = dir.file("calls.log");
    c.sink = dir.path();
    testkit::env_changes env = layout_env(l);
    env.put("KESTROVA_SINK", dir.file("played.0"));
    EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator("oss_emulator_child.play", c, env)))
        << name(l);
  }
}

TEST(oss_emulator_child, play) {
  EMULATED_ONLY();
  const layout l = child_layout();
  const int size = 1 << l.exponent, total = expected_total(l);
  const int fd = open_device(O_WRONLY, l);
  ASSERT_EQ(request(fd, dsp_settrigger, 0), 0);  // hold the output
  buffer_info info = space(fd, dsp_getospace);
  EXPECT_EQ(info.fragsize, size);
  EXPECT_EQ(info.fragstotal, total);
  EXPECT_EQ(info.fragments, total);
  EXPECT_EQ(info.bytes, size * total);
  EXPECT_EQ(poll_now(fd, POLLOUT), POLLOUT);
  EXPECT_TRUE(select_now(fd, true));

  // A counting byte pattern, so that what is played can be compared.
  std::vector<unsigned char> written;
  auto next_bytes = [&](int n) {
    std::vector<unsigned char> b(static_cast<std::size_t>(n));
    for (auto& v : b) v = static_cast<unsigned char>(written.size() + (&v - b.data()));
    return b;
  };
  // Fill all but one fragment, then offer two: only the one free is taken.
  for (int i = 0; i + 1 < total; ++i) {
    auto b = next_bytes(size);
    ASSERT_EQ(::write(fd, b.data(), b.size()), size) << i;
    written.insert(written.end(), b.begin(), b.end());
    info = space(fd, dsp_getospace);
    ASSERT_EQ(info.fragments, total - i - 1);
    ASSERT_EQ(info.bytes, size * (total - i - 1));
    ASSERT_EQ(queued(fd), size * (i + 1));
  }
  auto two = next_bytes(2 * size);
  ASSERT_EQ(::write(fd, two.data(), two.size()), size);
  written.insert(written.end(), two.begin(), two.begin() + size);
  // Full: no room, not writable, a further write refused.
  info = space(fd, dsp_getospace);
  EXPECT_EQ(info.fragments, 0);
  EXPECT_EQ(info.bytes, 0);
  EXPECT_EQ(queued(fd), size * total);
  EXPECT_EQ(poll_now(fd, POLLOUT), 0);
  EXPECT_FALSE(select_now(fd, true));
  pollfd p{fd, POLLOUT, 0};
  EXPECT_EQ(::poll(&p, 1, 50), 0);  // the wait ends with nothing ready
  unsigned char byte = 0;
  errno = 0;
  EXPECT_EQ(::write(fd, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);

  // Started, it plays: a wait for room ends with room.
  ASSERT_EQ(request(fd, dsp_settrigger, enable_output), enable_output);
  p = {fd, POLLOUT, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_EQ(p.revents, POLLOUT);
  EXPECT_GE(space(fd, dsp_getospace).fragments, 1);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval ten{10, 0};
  EXPECT_EQ(::select(fd + 1, nullptr, &set, nullptr, &ten), 1);
  // Two buffers more, as room comes.
  while (written.size() < static_cast<std::size_t>(3 * size * total)) {
    pollfd q{fd, POLLOUT, 0};
    ASSERT_EQ(::poll(&q, 1, 10000), 1);
    info = space(fd, dsp_getospace);
    ASSERT_GE(info.fragments, 1);
    auto b = next_bytes(info.fragments * size);
    const ssize_t n = ::write(fd, b.data(), b.size());
    ASSERT_GE(n, size);
    written.insert(written.end(), b.begin(), b.begin() + n);
  }
  // Blocking, a write takes all it is given, as room comes.
  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
  auto more = next_bytes(3 * size * total + size / 2);
  ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  written.insert(written.end(), more.begin(), more.end());
  ASSERT_EQ(::close(fd), 0);
  const std::string log = std::getenv("KOSS_LOG");
  ASSERT_TRUE(testkit::wait_until([&] {
    return testkit::read_file(log).find("played " + std::to_string(fd) + " ") != std::string::npos;
  }));
  const std::string played = testkit::read_file(std::getenv("KESTROVA_SINK"));
  ASSERT_EQ(played.size(), written.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), reinterpret_cast<const unsigned char*>(played.data())));
}

// What the device grants for a fragment request: the size asked for (16
// bytes to 64 KiB, else 4096) or the size it forces, as many as asked for
// and its buffer holds, two at least; input and output alike, and an output
// device takes exactly that many bytes.
TEST(oss_emulator, grants_fragments_by_its_policy) {
  struct row {
    int request, forced, buffer, size, total;
  } rows[] = {
      {0x7fff << 16 | 7, 0, 0, 128, 512},
      {4 << 16 | 8, 0, 0, 256, 4},
      {1 << 16 | 8, 0, 0, 256, 2},  // fewer than two asked for
      {0x7fff << 16 | 3, 0, 0, 4096, 16},
      {0x7fff << 16 | 17, 0, 0, 4096, 16},
      {0x7fff << 16 | 11, 256, 0, 256, 256},
      {0x7fff << 16 | 10, 0, 1024, 1024, 2},  // a buffer smaller than two fragments
  };
  for (const row& r : rows) {
    testkit::oss_emulator_config c;
    c.fragsize = r.forced;
    c.buffer = r.buffer;
    testkit::env_changes env;
    env.put("KESTROVA_GRANT", std::to_string(r.request) + "," + std::to_string(r.size) + "," + std::to_string(r.total));
    EXPECT_TRUE(testkit::child_test_passed(testkit::run_test_under_emulator("oss_emulator_child.grant", c, env)))
        << std::hex << r.request << std::dec << " forced " << r.forced << " buffer " << r.buffer;
  }
}

TEST(oss_emulator_child, grant) {
  EMULATED_ONLY();
  int word = 0, size = 0, total = 0;
  ASSERT_EQ(std::sscanf(std::getenv("KESTROVA_GRANT"), "%d,%d,%d", &word, &size, &total), 3);
  for (const int access : {O_RDONLY, O_WRONLY}) {
    const int fd = ::open("/dev/dsp", access | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(request(fd, dsp_setfragment, word), word);
    const buffer_info info = space(fd, access == O_RDONLY ? dsp_getispace : dsp_getospace);
    EXPECT_EQ(info.fragsize, size) << access;
    EXPECT_EQ(info.fragstotal, total) << access;
    if (access == O_WRONLY) {
      ASSERT_EQ(request(fd, dsp_settrigger, 0), 0);
      std::vector<unsigned char> bytes(static_cast<std::size_t>(size * total + 1));
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), size * total);
      EXPECT_EQ(queued(fd), size * total);
    }
    EXPECT_EQ(::close(fd), 0);
  }
}
