// A decoder's output read ahead while a load is prepared: whatever part of
// it was gathered first, the samples, the frames reached and the decoder's
// status are those of a load that reads the pipe only when decoding; a
// stalled decoder does not hold up closing the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/machine.h"
#include "files/audio_file.h"
#include "files/container_readers.h"
#include "files/decoder_prefetch.h"
#include "files/file_fixtures.h"
#include "support/wait.h"

using namespace fixtures;
using namespace std::chrono_literals;

namespace {

// The process has ended and waits to be reaped (the record reaps it).
bool ended_unreaped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

std::string command_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

long long bytes_in_pipe(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

enum class gather { none, to_the_end, until_the_pipe_is_full };

struct load_result {
  int opened = -1;
  long long frames = -1;
  int status = -1;
  long long held = -1;
  std::vector<std::vector<int16_t>> channels;
};

// Opens path and reads ahead (at most limit bytes) as the loader does, then
// decodes the frames the header declares, skipping skip bytes first.
load_result load(const std::string& path, gather how, long long limit, long long skip = 0) {
  static char command[decoder_command_size];
  load_result r;
  audio_file f;
  f.path = path.c_str();
  f.command = command;
  r.opened = open_audio_file(f);
  if (r.opened != 1) return r;
  f.channels_loaded = f.channels;
  f.frames = f.data_bytes / (static_cast<long long>(f.channels) * f.bytes_per_sample);
  if (how != gather::none) {
    start_decoder_prefetch(f, limit);
    EXPECT_NE(f.prefetch, nullptr);
    if (how == gather::to_the_end) {
      // The decoder has ended and the thread has emptied its pipe.
      EXPECT_TRUE(testkit::wait_until([&] { return ended_unreaped(f.child) && bytes_in_pipe(f.fd) == 0; }, 60s));
    } else {
      // The thread has stopped at its limit and the decoder has filled the
      // pipe behind it (not to the byte: the header read left a part page).
      const long long size = ::fcntl(f.fd, F_GETPIPE_SZ);
      EXPECT_TRUE(testkit::wait_until([&] { return bytes_in_pipe(f.fd) >= size / 2; }, 60s));
    }
    r.held = stop_decoder_prefetch(f);
  }
  skip_forward(f, skip);
  r.channels.assign(static_cast<size_t>(f.channels), std::vector<int16_t>(static_cast<size_t>(f.frames) + 8, 0x5555));
  std::vector<int16_t*> out;
  for (auto& c : r.channels) out.push_back(c.data());
  r.frames = decode_samples(f, out.data(), f.frames, 0);
  r.status = close_audio_file(f);
  f.path = nullptr;
  return r;
}

// A decoder's whole output is counted (up to what memory allows) before
// the samples are read.
class decoder_prefetch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_memory = physical_memory;
    physical_memory = 1024;
  }
  void TearDown() override { physical_memory = saved_memory; }
  int saved_memory = 0;
};

// A Sun .snd file of 16-bit big-endian stereo samples at 44100 Hz: read
// through a decompressor, its samples are a pipe the load reads ahead.
std::string snd_file(const std::string& data) {
  auto be32 = [](long long v) {
    std::string s;
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  return ".snd" + be32(24) + be32(static_cast<long long>(data.size())) + be32(3) + be32(44100) + be32(2) + data;
}

std::string noise_samples(long long bytes) {
  std::string data(static_cast<size_t>(bytes), '\0');
  unsigned seed = 5;
  for (char& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 23);
  }
  return data;
}

TEST_F(decoder_prefetch, gathered_output_decodes_as_the_pipe_does) {
  testkit::temp_dir dir;
  struct row {
    const char* name;
    long long frames;  // stereo 16-bit
    gather how;
    long long limit;   // bytes read ahead at most
    long long skip;    // bytes skipped before decoding
  } rows[] = {
      {"whole_output_read_ahead", 1500000, gather::to_the_end, 64 << 20, 0},
      {"small_file_read_ahead", 200000, gather::to_the_end, 64 << 20, 0},
      {"part_read_ahead_then_the_pipe", 1500000, gather::until_the_pipe_is_full, 100003, 0},
      {"skip_through_what_was_read", 1500000, gather::to_the_end, 64 << 20, 4004},
      {"skip_past_what_was_read", 1500000, gather::until_the_pipe_is_full, 1000, 200002},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string data = noise_samples(r.frames * 4);
    const std::string snd = dir.file(std::string(r.name) + ".snd");
    ASSERT_TRUE(testkit::write_binary(snd, snd_file(data)));
    ASSERT_TRUE(run({"gzip", "-1", "-f", snd}));
    const std::string path = snd + ".gz";

    const load_result plain = load(path, gather::none, 0, r.skip);
    const load_result ahead = load(path, r.how, r.limit, r.skip);
    ASSERT_EQ(plain.opened, 1);
    ASSERT_EQ(ahead.opened, 1);
    EXPECT_GE(ahead.held, 0);
    EXPECT_LE(ahead.held, r.limit);
    if (r.how == gather::to_the_end) {
      EXPECT_EQ(ahead.held, r.frames * 4);
    }
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(ahead.status, 0);
    EXPECT_EQ(plain.frames, (r.frames * 4 - r.skip) / 4);
    EXPECT_EQ(ahead.frames, plain.frames);
    ASSERT_EQ(ahead.channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c) EXPECT_TRUE(ahead.channels[c] == plain.channels[c]) << c;
    // Straight from the bytes, past what was skipped.
    for (long long k : {0LL, 1LL, plain.frames / 2, plain.frames - 1}) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + r.skip + k * 4;
      EXPECT_EQ(ahead.channels[0][k], static_cast<int16_t>(p[1] | p[0] << 8)) << k;
      EXPECT_EQ(ahead.channels[1][k], static_cast<int16_t>(p[3] | p[2] << 8)) << k;
    }
  }
}

// A WAVE file behind a decompressor: its output is counted by a second
// run of the decompressor while this run's samples are read ahead; they
// decode as the file's own.
TEST_F(decoder_prefetch, wave_output_is_read_ahead_while_it_is_counted) {
  testkit::temp_dir dir;
  const std::string data = noise_samples(1500000LL * 4);
  const std::string wav = dir.file("counted.wav");
  ASSERT_TRUE(testkit::write_binary(wav, riff(fmt_chunk(1, 2, 44100, 16) + chunk("data", data))));
  ASSERT_TRUE(run({"gzip", "-1", "-f", wav}));
  static char command[decoder_command_size];
  audio_file f;
  const std::string path = wav + ".gz";
  f.path = path.c_str();
  f.command = command;
  ASSERT_EQ(open_audio_file(f), 1);
  ASSERT_NE(f.prefetch, nullptr);
  EXPECT_EQ(f.data_bytes, static_cast<long long>(data.size()));
  f.channels_loaded = 2;
  f.frames = 1500000;
  std::vector<std::vector<int16_t>> channels(2, std::vector<int16_t>(1500000 + 8, 0x5555));
  int16_t* out[2] = {channels[0].data(), channels[1].data()};
  EXPECT_EQ(decode_samples(f, out, f.frames, 0), 1500000);
  EXPECT_EQ(close_audio_file(f), 0);
  for (long long k : {0LL, 1LL, 777777LL, 1499999LL}) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + k * 4;
    EXPECT_EQ(channels[0][k], static_cast<int16_t>(p[0] | p[1] << 8)) << k;
    EXPECT_EQ(channels[1][k], static_cast<int16_t>(p[2] | p[3] << 8)) << k;
  }
  f.path = nullptr;
}

// An MPEG file, whose decoded length is only estimated: read ahead to the
// decoder's end, it decodes to the same frames and samples.
TEST_F(decoder_prefetch, mpeg_output_read_ahead_decodes_alike) {
  testkit::temp_dir dir;
  ASSERT_TRUE(run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.file("tone.wav"), "synth", "30",
                   "sine", "300-3000", "sine", "500-9000"}));
  ASSERT_TRUE(run({"lame", "--quiet", dir.file("tone.wav"), dir.file("tone.mp3")}));
  const load_result plain = load(dir.file("tone.mp3"), gather::none, 0);
  const load_result ahead = load(dir.file("tone.mp3"), gather::to_the_end, 64 << 20);
  ASSERT_EQ(plain.opened, 1);
  ASSERT_EQ(ahead.opened, 1);
  EXPECT_GT(ahead.held, 0);
  EXPECT_GE(plain.frames, 30 * 44100 - 2048);
  EXPECT_EQ(ahead.frames, plain.frames);
  EXPECT_EQ(ahead.status, plain.status);
  ASSERT_EQ(ahead.channels.size(), plain.channels.size());
  for (size_t c = 0; c < plain.channels.size(); ++c) EXPECT_TRUE(ahead.channels[c] == plain.channels[c]) << c;
}

// Only a decoder's pipe read as one stream of samples is read ahead.
TEST_F(decoder_prefetch, files_and_bytes_in_memory_are_not_read_ahead) {
  testkit::temp_dir dir;
  const std::string bytes = riff(fmt_chunk(1, 1, 8000, 16) + chunk("data", noise_samples(2000)));
  const std::string path = dir.file("plain.wav");
  ASSERT_TRUE(testkit::write_binary(path, bytes));
  static char command[decoder_command_size];
  {
    audio_file f;
    f.path = path.c_str();
    f.command = command;
    ASSERT_EQ(open_audio_file(f), 1);
    start_decoder_prefetch(f, 1 << 20);
    EXPECT_EQ(f.prefetch, nullptr);
    f.path = nullptr;
  }
  {
    audio_file f;
    f.path = "memory.wav";
    ASSERT_EQ(open_audio_bytes(f, std::span<const unsigned char>(
                                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())),
              1);
    start_decoder_prefetch(f, 1 << 20);
    EXPECT_EQ(f.prefetch, nullptr);
  }
}

// A decoder that writes part of its output and then stalls: the reading
// thread waits on it, and closing the file stops the thread and the decoder
// without waiting for more output.
TEST_F(decoder_prefetch, a_stalled_decoder_is_closed_while_its_output_is_read_ahead) {
  testkit::temp_dir dir;
  const std::string data = noise_samples(400000);
  ASSERT_TRUE(testkit::write_binary(dir.file("inner.wav"), riff(fmt_chunk(1, 2, 44100, 16) + chunk("data", data))));
  ASSERT_TRUE(testkit::write_binary(dir.file("part.wav"),
                                    riff(fmt_chunk(1, 2, 44100, 16) + chunk("data", data)).substr(0, 100044)));
  // gzip magic, so that identification starts "gunzip": the one on PATH
  // here. Its first run (the samples) stalls after part of the output; the
  // second (counting the output) gives all of it.
  ASSERT_TRUE(testkit::write_binary(dir.file("stall.wav.gz"), std::string("\x1f\x8b\x08\x00", 4) + "anything"));
  const std::string started = dir.file("started");
  ASSERT_TRUE(dir.write(
      "bin/gunzip", "#!/bin/sh\nif [ -e " + started + " ]; then exec cat " + dir.file("inner.wav") +
                                  "; fi\n: > " + started + "\ncat " + dir.file("part.wav") + "\nexec sleep 600\n"));
  ASSERT_EQ(::chmod(dir.file("bin/gunzip").c_str(), 0755), 0);
  const char* old = std::getenv("PATH");
  const std::string kept = old != nullptr ? old : "/usr/bin:/bin";
  ASSERT_EQ(::setenv("PATH", (dir.file("bin") + ":" + kept).c_str(), 1), 0);

  static char command[decoder_command_size];
  audio_file f;
  const std::string path = dir.file("stall.wav.gz");
  f.path = path.c_str();
  f.command = command;
  const int opened = open_audio_file(f);
  ::setenv("PATH", kept.c_str(), 1);
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(f.data_bytes, 400000);
  start_decoder_prefetch(f, 64 << 20);
  ASSERT_NE(f.prefetch, nullptr);
  const pid_t child = f.child;
  // All it wrote has been taken from the pipe, and it waits.
  ASSERT_TRUE(testkit::wait_until([&] { return command_of(child) == "sleep" && bytes_in_pipe(f.fd) == 0; }, 60s));
  close_audio_file(f);
  EXPECT_EQ(f.prefetch, nullptr);
  EXPECT_EQ(f.child, -1);
  EXPECT_NE(::kill(child, 0), 0);
  f.path = nullptr;
}

}  // namespace
