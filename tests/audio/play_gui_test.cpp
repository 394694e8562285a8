// Playing files to standard output through the real program under Xvfb:
// the samples arrive exact, a file at a rate the output does not have is
// resampled so its tone keeps its pitch, and a reader that goes away stops
// play without ending the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/glyph_text.h"
#include "support/oss_emulator.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class play_gui_test : public gui_test {
 protected:
  // Makes a file with sox in the test's home; empty when sox failed.
  std::string make_file(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = home().file(name);
    // sox -n OPTIONS... FILE EFFECTS: the output options go before the name.
    std::vector<std::string> argv = {"sox", "-n"};
    size_t i = 0;
    for (; i < args.size() && args[i] != "synth"; ++i) argv.push_back(args[i]);
    argv.push_back(path);
    for (; i < args.size(); ++i) argv.push_back(args[i]);
    process p(argv);
    p.start();
    const auto& r = p.wait();
    return r.exited && r.exit_code == 0 ? path : std::string();
  }
  // The file's samples as raw 16-bit little-endian frames.
  std::vector<int16_t> raw_samples(const std::string& path, int channels) {
    const std::string raw = path + ".raw";
    process p({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c", std::to_string(channels),
               raw});
    p.start();
    p.wait();
    return read_samples(raw);
  }
  // True once the file has kept its size for 300 ms: an output that
  // stopped (one that runs grows by kilobytes in that time).
  static bool stops_growing(const std::string& path) {
    long last = -1;
    auto since = std::chrono::steady_clock::now();
    return wait_until([&] {
      const long size = file_size(path);
      const auto now = std::chrono::steady_clock::now();
      if (size != last) {
        last = size;
        since = now;
      }
      return now - since >= std::chrono::milliseconds(300);
    });
  }
  // The spectrum panel is the main window's lowest band: the column of its
  // trace's highest point, the peak; -1 while no trace is drawn there.
  int panel_peak_column(Window main) {
    const auto image = capture(x(), main);
    if (!image || image->height < 200) return -1;
    int best_y = image->height, best_x = -1;
    for (int col = 40; col < image->width - 40; ++col)
      for (int y = image->height - 100; y < best_y; ++y) {
        const auto p = image->at(col, y);
        if (p.g > 150 && p.r < 120) {
          best_y = y;
          best_x = col;
          break;
        }
      }
    return best_x;
  }
};

TEST_F(play_gui_test, every_sample_of_the_file_arrives_in_each_channel) {
  const std::string f = make_file("st.wav", {"-r", "44100", "-c", "2", "-b", "16", "synth", "3", "sine", "440",
                                             "sine", "660", "gain", "-3"});
  ASSERT_FALSE(f.empty());
  const auto in = raw_samples(f, 2);
  ASSERT_EQ(in.size(), 2u * 3 * 44100);
  const std::string out = home().file("out.raw");
  const long bytes = 2L * static_cast<long>(in.size()) + 4 * 4096 * 4;
  auto app = start_piped({"-stdout", "-play", "-nodither", f}, bytes, out);
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n" << app.err_so_far();
  const auto got = read_samples(out);
  // Output blocks of 1024 stereo frames; the file's middle second, frame for
  // frame, at the place the file's start has in the stream.
  size_t start = got.size();
  const size_t probe = 2 * 44100;  // the file's first frame of its second second
  for (size_t i = 0; i + 2000 < got.size(); i += 2) {
    if (std::equal(in.begin() + static_cast<long>(probe), in.begin() + static_cast<long>(probe) + 2000,
                   got.begin() + static_cast<long>(i))) {
      start = i - probe;
      break;
    }
  }
  ASSERT_LT(start, got.size()) << "the file's middle was not found in the output";
  for (size_t k = 2 * 4410; k < in.size() - 2 * 4410; ++k)
    ASSERT_EQ(got[start + k], in[k]) << "frame " << k / 2 << " channel " << k % 2;
  // The reader went away: play stops, the program stays and says why.
  const Window dialog = wait_for_window(x(), {"error", "", true});
  EXPECT_NE(dialog, 0u) << app.err_so_far();
  EXPECT_TRUE(app.running());
  app.stop();
}

// A 16-bit mono WAVE file of noise written by the test: `frames` frames at
// 16 kHz, the first and last 64 of them silent, so that the click damping
// at a loop's join leaves every sample as it is. Returns the samples.
namespace {

std::vector<int16_t> write_noise_wav(const std::string& path, int frames, unsigned seed) {
  std::vector<int16_t> s(static_cast<size_t>(frames), 0);
  unsigned x = seed;
  for (int i = 64; i < frames - 64; ++i) {
    x = x * 1103515245u + 12345u;
    s[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int>((x >> 16) & 0x7fff) - 16384);
  }
  auto u32 = [](std::string& o, uint32_t v) {
    for (int k = 0; k < 4; ++k) o.push_back(static_cast<char>(v >> (8 * k)));
  };
  auto u16 = [](std::string& o, uint16_t v) {
    o.push_back(static_cast<char>(v));
    o.push_back(static_cast<char>(v >> 8));
  };
  const uint32_t bytes = static_cast<uint32_t>(2 * frames);
  std::string o = "RIFF";
  u32(o, 36 + bytes);
  o += "WAVEfmt ";
  u32(o, 16);
  u16(o, 1);
  u16(o, 1);
  u32(o, 16000);
  u32(o, 32000);
  u16(o, 2);
  u16(o, 16);
  o += "data";
  u32(o, bytes);
  for (int16_t v : s) u16(o, static_cast<uint16_t>(v));
  std::ofstream(path, std::ios::binary) << o;
  return s;
}

}  // namespace

// A loaded file played in a loop, to standard output (blocks of 1024
// frames) and to a sound device (fragments of 128 frames): pass after pass,
// the file's frames and nothing between them, whether or not its length is
// a whole number of blocks. The samples after the file in the sample ring
// (a transform length of zeros) are not played either.
TEST_F(play_gui_test, a_looped_file_repeats_with_nothing_between_its_passes) {
  for (const int frames : {64000, 64050, 65536}) {
    SCOPED_TRACE(frames);
    const std::string f = home().file("n" + std::to_string(frames) + ".wav");
    const auto in = write_noise_wav(f, frames, static_cast<unsigned>(frames));
    const size_t passes = 3;
    for (const bool device : {false, true}) {
      SCOPED_TRACE(device ? "sound device" : "standard output");
      temp_dir dir;
      std::vector<int16_t> got;
      if (!device) {
        const std::string out = dir.file("out.raw");
        const long bytes = 2L * frames * static_cast<long>(passes);
        auto app = start_piped({"-stdout", "-play", "-nodither", "-playdeck.surround_matrix_off", f}, bytes, out);
        ASSERT_TRUE(app.started()) << app.start_error();
        ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n"
                                                                         << app.err_so_far();
        app.stop();
        got = read_samples(out);
      } else {
        oss_emulator_config config;
        config.sink = dir.path();
        const std::string played = dir.file("played.0");
        const long bytes = 4L * frames * static_cast<long>(passes);
        auto app = start_kestrova({"-play", "-nodither", "-playdeck.surround_matrix_off", f}, oss_emulator_env(config));
        ASSERT_TRUE(app.started()) << app.start_error();
        ASSERT_TRUE(wait_until([&] { return file_size(played) >= bytes; })) << file_size(played) << "\n"
                                                                            << app.err_so_far();
        app.stop();
        // The one source goes to both channels of the stereo device.
        const auto frames_out = read_samples(played);
        for (size_t i = 0; i + 1 < frames_out.size(); i += 2) {
          ASSERT_EQ(frames_out[i], frames_out[i + 1]) << "frame " << i / 2;
          got.push_back(frames_out[i]);
        }
      }
      ASSERT_GE(got.size(), passes * in.size());
      for (size_t k = 0; k < passes * in.size(); ++k)
        ASSERT_EQ(got[k], in[k % in.size()]) << "pass " << k / in.size() << " frame " << k % in.size();
    }
  }
}

// A device that grants another fragment size than the one asked for (512
// bytes at 16 kHz): one the program lays out is asked for again and the
// file plays whole, pass after pass; a 16-byte one (4 stereo frames) is
// refused with one line on standard error, and nothing is written.
TEST_F(play_gui_test, a_device_granting_its_own_fragment_size_plays_or_says_why_not) {
  const int frames = 2000;
  const std::string f = home().file("n.wav");
  const auto in = write_noise_wav(f, frames, 7u);
  const size_t passes = 3;
  for (const int granted : {16, 64, 128, 2048, 0}) {
    SCOPED_TRACE("granted " + std::to_string(granted));
    temp_dir dir;
    oss_emulator_config config;
    config.sink = dir.path();
    config.fragsize = granted;
    const std::string played = dir.file("played.0");
    auto app = start_kestrova({"-play", "-nodither", "-playdeck.surround_matrix_off", f}, oss_emulator_env(config));
    ASSERT_TRUE(app.started()) << app.start_error();
    if (granted == 16) {
      ASSERT_TRUE(app.wait_for_err("the device is not used\n")) << app.err_so_far();
      const std::string err = app.err_so_far();
      EXPECT_NE(err.find("kestrova: /dev/audio grants fragments of 16 bytes, not the 512 asked for, and only 32 to "
                         "8192 will do: the device is not used\n"),
                std::string::npos)
          << err;
      // Every attempt gave up before play could start.
      EXPECT_LE(file_size(played), 0);
      app.stop();
      continue;
    }
    const long bytes = 4L * frames * static_cast<long>(passes);
    ASSERT_TRUE(wait_until([&] { return file_size(played) >= bytes; })) << file_size(played) << "\n"
                                                                        << app.err_so_far();
    app.stop();
    std::vector<int16_t> got;
    const auto frames_out = read_samples(played);
    for (size_t i = 0; i + 1 < frames_out.size(); i += 2) {
      ASSERT_EQ(frames_out[i], frames_out[i + 1]) << "frame " << i / 2;
      got.push_back(frames_out[i]);
    }
    ASSERT_GE(got.size(), passes * in.size());
    for (size_t k = 0; k < passes * in.size(); ++k)
      ASSERT_EQ(got[k], in[k % in.size()]) << "pass " << k / in.size() << " frame " << k % in.size();
    EXPECT_EQ(app.err_so_far().find("not used"), std::string::npos) << app.err_so_far();
  }
}

// The reader leaves while the pipe is full, so the program is waiting to
// write rather than writing: it still learns of it, stops play to standard
// output with a message and stays.
TEST_F(play_gui_test, a_reader_leaving_a_full_pipe_stops_play_with_a_message) {
  const std::string f = make_file("long.wav", {"-r", "44100", "-c", "2", "-b", "16", "synth", "60", "sine", "440",
                                               "gain", "-6"});
  ASSERT_FALSE(f.empty());
  const std::string fifo = home().file("full.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened first without waiting, so the program's open for writing succeeds.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string command = "exec '" + std::string(kestrova_binary()) + "' -stdout -play -nodither '" + f + "' > '" +
                        fifo + "'";
  process_options o = kestrova_options();
  process app({"/bin/sh", "-c", command}, std::move(o));
  app.start();
  ASSERT_TRUE(app.started()) << app.start_error();
  // Some play arrives, then nobody reads until the pipe is full.
  long got = 0;
  std::vector<char> buffer(65536);
  ASSERT_TRUE(wait_until([&] {
    const ssize_t n = ::read(reader, buffer.data(), buffer.size());
    if (n > 0) got += n;
    return got >= 8 * 4096;
  })) << got << "\n" << app.err_so_far();
  const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  auto queued = [&] {
    int n = 0;
    return ::ioctl(reader, FIONREAD, &n) == 0 ? n : -1;
  };
  // Full: less than one block of room is left.
  ASSERT_TRUE(wait_until([&] { return queued() > capacity - 4096; })) << queued() << "\n" << app.err_so_far();
  ::close(reader);
  const Window dialog = wait_for_window(x(), {"error", "", true});
  EXPECT_NE(dialog, 0u) << app.err_so_far();
  EXPECT_TRUE(app.running());
  app.stop();
}

TEST_F(play_gui_test, a_48k_tone_plays_at_44100_and_keeps_its_pitch) {
  const std::string f = make_file("t48.wav", {"-r", "48000", "-c", "1", "-b", "16", "synth", "2", "sine", "1000",
                                              "gain", "-6"});
  ASSERT_FALSE(f.empty());
  const std::string out = home().file("out.raw");
  const long bytes = 2L * 44100;
  // The plain channel path: one source, one output channel (the surround
  // matrix would place it at the centre of two).
  auto app = start_piped({"-stdout", "-play", "-nodither", "-playdeck.surround_matrix_off", f}, bytes, out);
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n" << app.err_so_far();
  const auto s = read_samples(out);
  int first = -1, last = -1, count = 0;
  for (size_t i = 4096; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  ASSERT_GT(count, 100);
  const double hz = (count - 1) * 44100.0 / (last - first);
  EXPECT_NEAR(hz, 1000.0, 5.0);
  app.stop();
}

// Played with the layout the program chooses, and with 128-byte fragments
// ("-fragsize 7") on a device that plays in real time.
TEST_F(play_gui_test, a_play_device_receives_the_mono_source_on_both_channels) {
  const std::string f = make_file("m.wav", {"-r", "44100", "-c", "1", "-b", "16", "synth", "2", "sine", "300",
                                            "gain", "-2"});
  ASSERT_FALSE(f.empty());
  const auto in = raw_samples(f, 1);
  struct row {
    std::vector<std::string> layout;
    bool paced;
  } rows[] = {{{}, false}, {{"-fragsize", "7"}, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.layout.empty() ? "chosen fragments" : "-fragsize 7");
    temp_dir dir;
    oss_emulator_config device;
    device.sink = dir.path();
    device.log = dir.file("calls.log");
    device.paced = r.paced;
    const std::string played = dir.file("played.0");
    // Without the surround matrix the one source is duplicated (channel mode 1).
    std::vector<std::string> args = {"-play", "-nodither", "-playdeck.surround_matrix_off"};
    args.insert(args.end(), r.layout.begin(), r.layout.end());
    args.push_back(f);
    auto app = start_kestrova(args, oss_emulator_env(device));
    ASSERT_TRUE(app.started()) << app.start_error();
    const long bytes = 4L * static_cast<long>(in.size()) + 65536;
    ASSERT_TRUE(wait_until([&] { return file_size(played) >= bytes; })) << file_size(played) << "\n"
                                                                        << app.err_so_far();
    app.stop();
    const auto got = read_samples(played);
    // Every frame holds the sample twice; the file's middle, frame for frame.
    for (size_t i = 0; i + 1 < got.size(); i += 2) ASSERT_EQ(got[i], got[i + 1]) << "frame " << i / 2;
    const size_t probe = 44100;
    size_t start = got.size();
    for (size_t i = 0; i + 2000 < got.size(); i += 2) {
      bool same = true;
      for (size_t k = 0; k < 1000 && same; ++k) same = got[i + 2 * k] == in[probe + k];
      if (same) {
        start = i / 2 - probe;
        break;
      }
    }
    ASSERT_LT(start, got.size()) << "the file's middle was not found in what the device played";
    for (size_t k = 4410; k < in.size() - 4410; ++k) ASSERT_EQ(got[2 * (start + k)], in[k]) << "frame " << k;
    // Opened for writing at the output rate, filled, then started by the trigger.
    const auto log = read_log_lines(device.log);
    const auto opened = log_lines_with(log, {"open /dev/audio O_WRONLY"});
    ASSERT_FALSE(opened.empty());
    const std::string fd = opened[0].substr(opened[0].rfind("-> ") + 3);
    const std::string on = "ioctl " + fd + " ";
    EXPECT_FALSE(log_lines_with(log, {on + "SNDCTL_DSP_SPEED 44100 -> 0 44100"}).empty());
    if (!r.layout.empty()) {  // the stereo fragment asked for: 2^7 bytes
      EXPECT_FALSE(log_lines_with(log, {on + "SNDCTL_DSP_SETFRAGMENT " + std::to_string((16 << 16) + 7)}).empty());
    }
    // Output held back at the open, filled, then started.
    size_t held = log.size(), filled = log.size(), started = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].find(on + "SNDCTL_DSP_SETTRIGGER -3") == 0) held = i;
      if (held < log.size() && filled == log.size() && log[i].find(on + "SNDCTL_DSP_GETOSPACE") == 0) filled = i;
      if (log[i].find(on + "SNDCTL_DSP_SETTRIGGER 2") == 0) started = i;
    }
    EXPECT_LT(held, filled);
    EXPECT_LT(filled, started);
    EXPECT_LT(started, log.size());
  }
}

// Standard output into a regular file takes every write at once, so play
// runs unpaced and the output is always ready: the Pause key and the
// popup's first entry ("Stop" while playing) still stop it, and the close
// request then ends the program.
TEST_F(play_gui_test, unpaced_play_to_a_file_stops_from_the_keys_and_the_popup_and_then_quits) {
  const std::string f = make_file("loop.wav", {"-r", "44100", "-c", "2", "-b", "16", "synth", "2", "sine", "440",
                                               "gain", "-6"});
  ASSERT_FALSE(f.empty());
  const std::string out = home().file("out.raw");
  struct row {
    const char* name;
    std::function<void(Window)> stop;
  } rows[] = {
      {"Pause key", [&](Window w) { ASSERT_TRUE(key(display(), w, "Pause")); }},
      {"popup Stop",
       [&](Window w) {
         const Window menu = post_popup(w);
         ASSERT_NE(menu, 0u);
         open_menu_entry(menu, 0, 9, std::chrono::milliseconds(300));
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    process_options o = kestrova_options();
    // Loop is on: play goes on until stopped.
    process app({"/bin/sh", "-c", "exec '" + std::string(kestrova_binary()) + "' -stdout -play -nodither '" + f +
                                      "' > '" + out + "'"},
                std::move(o));
    app.start();
    ASSERT_TRUE(app.started()) << app.start_error();
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(wait_until([&] { return file_size(out) > (1L << 20); })) << app.err_so_far();
    r.stop(w);
    // Stopped: the output no longer grows (unpaced, it grows by megabytes
    // a second while playing).
    EXPECT_TRUE(stops_growing(out)) << file_size(out) << "\n" << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait(std::chrono::seconds(5));
    EXPECT_FALSE(result.timed_out) << "no end within 5 s of the close request\n" << result.err;
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    ::unlink(out.c_str());
  }
}

// "phono needle on in pause" turned on in pause, in the output devices
// window: the play device starts and receives blocks; turned off, it stops.
// An emulated device that takes every write at once (unpaced) is always
// ready, as a regular file is for standard output.
TEST_F(play_gui_test, the_phono_needle_turned_on_in_pause_starts_the_play_device) {
  const std::string f = make_file("n.wav", {"-r", "44100", "-c", "1", "-b", "16", "synth", "2", "sine", "300"});
  ASSERT_FALSE(f.empty());
  for (const bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced device" : "unpaced device");
    temp_dir dir;
    oss_emulator_config device;
    device.sink = dir.path();
    device.paced = paced;
    const std::string played = dir.file("played.0");
    auto app = start_kestrova({"-outputdevices", "-nodither", f}, oss_emulator_env(device));
    ASSERT_TRUE(app.started()) << app.start_error();
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    const Window shell = wait_for_window(x(), {"^output devices$", "", true});
    ASSERT_NE(shell, 0u) << app.err_so_far();
    // The toggle (a gadget, no window of its own) is the row between the
    // device rows and the OK button, the lowest child.
    const tree_node tree = window_tree(x(), shell);
    ASSERT_EQ(tree.children.size(), 1u);
    int rows_end = 0, ok_top = 0;
    for (const auto& c : tree.children[0].children) ok_top = std::max(ok_top, c.geom.y);
    for (const auto& c : tree.children[0].children)
      if (c.geom.y < ok_top) rows_end = std::max(rows_end, c.geom.y + c.geom.height);
    ASSERT_LT(rows_end, ok_top);
    const int toggle_y = (rows_end + ok_top) / 2 - tree.geom.y;  // geometries are on the root
    ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(shell)}));
    // Paused without the needle: the device stays closed.
    EXPECT_LT(file_size(played), 0);
    ASSERT_TRUE(click(display(), shell, 8, toggle_y));
    ASSERT_TRUE(wait_until([&] { return file_size(played) >= 32000; })) << file_size(played) << "\n"
                                                                        << app.err_so_far();
    ASSERT_TRUE(click(display(), shell, 8, toggle_y));
    EXPECT_TRUE(stops_growing(played)) << file_size(played) << "\n" << app.err_so_far();
    close_main_window(app, main);
  }
}

// The phono needle in pause: the play device keeps running (fed silence)
// while the needle is lifted, and dragging the time scroll bar drags the
// needle over the file, whose tone then reaches the device.
TEST_F(play_gui_test, the_needle_plays_what_is_dragged_over_in_pause) {
  // The drag covers seconds of the file per step and the needle plays it at
  // that speed, averaging many samples into each one played: a slow wave
  // keeps its peak through that, an audible tone would cancel out.
  const std::string f = make_file("long.wav", {"-r", "8000", "-c", "1", "-b", "16", "synth", "300", "sine", "5",
                                               "gain", "-6"});
  ASSERT_FALSE(f.empty());
  oss_emulator_config device;
  device.sink = home().path();
  device.paced = true;
  const std::string played = home().file("played.0");
  auto app = start_kestrova({"-outputdevices.phono_needle", "-nodither", f}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  auto peak = [&] {
    int p = 0;
    for (int16_t v : read_samples(played)) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
  };
  // A second of stereo frames: the outputs run in pause, silent.
  ASSERT_TRUE(wait_until([&] { return file_size(played) >= 32000; })) << file_size(played) << "\n"
                                                                      << app.err_so_far();
  EXPECT_EQ(peak(), 0);
  // The time scroll bar: the tall narrow window at the right; the view
  // starts at the file's end, so its slider is at the bottom.
  std::function<Window(const tree_node&)> bar_of = [&](const tree_node& n) -> Window {
    if (n.geom.width > 0 && n.geom.width <= 20 && n.geom.height > 400 && n.geom.viewable) return n.id;
    for (const auto& c : n.children)
      if (Window b = bar_of(c)) return b;
    return 0;
  };
  const Window bar = bar_of(window_tree(x(), w));
  ASSERT_NE(bar, 0u);
  const auto g = geometry(x(), bar);
  ASSERT_TRUE(g);
  const std::string id = window_id_text(bar);
  const int mid = g->width / 2;
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(mid), std::to_string(g->height - 45),
                                  "mousedown", "1"}));
  for (int y = g->height - 49; y > g->height - 250; y -= 4)
    ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", id, std::to_string(mid), std::to_string(y)}));
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  // The wave (-6 dB: a peak of 16422) under the needle reaches the device.
  int got = 0;
  EXPECT_TRUE(wait_until([&] { return (got = peak()) > 4000; })) << got << "\n" << app.err_so_far();
  EXPECT_LE(got, 16500);
  app.stop();
}

// While a file plays on a device that plays in real time, the views follow
// the play position: the spectrum panel shows the spectrum at the played
// time, so the peak of a rising sweep moves up in frequency (to the right).
TEST_F(play_gui_test, the_views_follow_the_play_position) {
  const std::string f = make_file("sweep.wav", {"-r", "8000", "-c", "1", "-b", "16", "synth", "60", "sine", "100-3900",
                                                "gain", "-3"});
  ASSERT_FALSE(f.empty());
  oss_emulator_config device;
  device.sink = home().path();
  device.paced = true;
  auto app = start_kestrova({"-play", "-nodither", f}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  auto peak_column = [&] { return panel_peak_column(w); };
  // Play starts at the file's start, wherever the panel was before.
  int lowest = -1, now = -1;
  ASSERT_TRUE(wait_until([&] { return (lowest = peak_column()) > 0; })) << app.err_so_far();
  EXPECT_TRUE(wait_until(
      [&] {
        now = peak_column();
        if (now > 0 && now < lowest) lowest = now;
        return now > lowest + 20;
      },
      std::chrono::seconds(30)))
      << "peak at column " << lowest << ", then " << now;
  app.stop();
}

// With the piano keys shown, play sounds only while a key is held. The panel
// shows the played spectrum while the key sounds; once the key's fade-out has
// finished, the views are drawn again for the silence that follows: the
// panel's trace is gone, as the device's samples are.
TEST_F(play_gui_test, a_finished_fade_redraws_the_views_for_the_silence) {
  const std::string f = make_file("sweep.wav", {"-r", "8000", "-c", "1", "-b", "16", "synth", "30", "sine", "100-3900",
                                                "gain", "-3"});
  ASSERT_FALSE(f.empty());
  temp_dir dir;
  oss_emulator_config device;
  device.sink = dir.path();
  device.paced = true;
  const std::string played = dir.file("played.0");
  auto app = start_kestrova({"-play", "-nodither", "-pianokeys", f}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window piano = wait_for_window(x(), {"^piano keys", "", true});
  ASSERT_NE(piano, 0u) << app.err_so_far();
  // The last 4096 bytes the device received are all zero (and there are that many).
  auto device_silent = [&] {
    std::ifstream in(played, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() >= 4096 && std::all_of(bytes.end() - 4096, bytes.end(), [](char c) { return c == 0; });
  };
  // No key held: the device runs on silence and the panel has no trace.
  ASSERT_TRUE(wait_until([&] { return device_silent(); })) << file_size(played) << "\n" << app.err_so_far();
  EXPECT_LT(panel_peak_column(main), 0);
  // A key held: the file sounds and the panel shows it.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(piano), "20", "50", "mousedown", "1"}));
  EXPECT_TRUE(wait_until([&] { return panel_peak_column(main) > 0; }, std::chrono::seconds(20)))
      << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return !device_silent(); })) << app.err_so_far();
  // Released: the fade-out ends in silence, and the panel follows it.
  ASSERT_TRUE(xdotool(display(), {"mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] { return device_silent(); })) << app.err_so_far();
  int column = 0;
  EXPECT_TRUE(wait_until([&] { return (column = panel_peak_column(main)) < 0; }, std::chrono::seconds(20)))
      << "the panel still shows a trace peaking at column " << column;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  close_main_window(app, main);
}

// A device that ran dry while the program could not feed it (stopped, as a
// loaded machine might stall it) is counted as a potential drop, which
// restarts the rate measurement: the rate log's seconds start again.
TEST_F(play_gui_test, a_device_run_dry_restarts_the_rate_measurement) {
  const std::string f = make_file("long.wav", {"-r", "8000", "-c", "1", "-b", "16", "synth", "120", "sine", "1000"});
  ASSERT_FALSE(f.empty());
  oss_emulator_config device;
  device.paced = true;
  device.log = home().file("oss.log");
  // Fragments of 4096 bytes: two seconds of 8000 Hz stereo frames buffered
  // (the emulated device takes it all in one read once it is due), so the
  // device runs dry only when the program is stopped.
  auto app = start_kestrova({"-play", "-fragsize", "12", "-nodither", "-debugrate", f}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  // The seconds of the rate log's lines ("SECONDS RATE...").
  auto logged_seconds = [&] {
    std::vector<double> t;
    std::istringstream in(app.err_so_far());
    for (std::string line; std::getline(in, line);) {
      double v = 0, rate = 0;
      if (std::sscanf(line.c_str(), "%lf %lf", &v, &rate) == 2) t.push_back(v);
    }
    return t;
  };
  double before = 0;
  size_t seen = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto t = logged_seconds();
        seen = t.size();
        return !t.empty() && (before = t.back()) >= 1.0;
      },
      std::chrono::seconds(60)))
      << app.err_so_far();
  // The program's open sound-device descriptors, from the emulator's log.
  std::vector<int> fds;
  for (const auto& line : log_lines_with(read_log_lines(device.log), {"open", "O_WRONLY", "->"})) {
    const int fd = std::atoi(line.substr(line.rfind("->") + 2).c_str());
    if (fd >= 0) fds.push_back(fd);
  }
  for (const auto& line : log_lines_with(read_log_lines(device.log), {"close"})) {
    const int fd = std::atoi(line.substr(line.rfind(' ') + 1).c_str());
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
  }
  ASSERT_FALSE(fds.empty());
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, app.pid(), 0));
  ASSERT_GE(pidfd, 0) << std::strerror(errno);
  std::vector<int> ours;
  for (int fd : fds) {
    const int dup = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
    if (dup >= 0) ours.push_back(dup);
  }
  ::close(pidfd);
  ASSERT_FALSE(ours.empty());
  auto queued = [&] {
    int total = 0;
    for (int fd : ours) {
      int n = 0;
      if (::ioctl(fd, FIONREAD, &n) == 0) total += n;
    }
    return total;
  };
  // Stopped, the program writes nothing while the emulated device goes on
  // at its pace (it catches up on its clock when the process goes on): it
  // has played what was queued, and a buffer more, once that play time has
  // passed. 8000 stereo 16-bit frames a second.
  auto space_lines = [&] { return log_lines_with(read_log_lines(device.log), {"SNDCTL_DSP_GETOSPACE"}); };
  app.send_signal(SIGSTOP);
  const int at_stop = queued();
  const size_t spaces_at_stop = space_lines().size();
  for (int fd : ours) ::close(fd);
  const auto played_out = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds((at_stop + 65536) * 1000LL / 32000 + 250);
  const bool waited =
      wait_until([&] { return std::chrono::steady_clock::now() >= played_out; }, std::chrono::seconds(30));
  app.send_signal(SIGCONT);
  ASSERT_TRUE(waited);
  // The program found its device empty: every fragment free.
  EXPECT_TRUE(wait_until([&] {
    const auto lines = space_lines();
    for (size_t i = spaces_at_stop; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      int free_fragments = 0, total = 0;
      if (std::sscanf(l.c_str() + l.rfind("->") + 2, " 0 %d,%d", &free_fragments, &total) == 2 &&
          free_fragments >= total - 1)
        return true;
    }
    return false;
  })) << at_stop << " bytes queued at the stop";
  // Had nothing been counted, the seconds would go on from `before` and
  // include the stop.
  std::vector<double> later;
  EXPECT_TRUE(wait_until(
      [&] {
        later = logged_seconds();
        for (size_t i = seen; i < later.size(); ++i)
          if (later[i] < before) return true;
        return false;
      },
      std::chrono::seconds(30)))
      << "seconds before the stop " << before << ", " << at_stop << " bytes queued then\n"
      << app.err_so_far();
  app.stop();
}

}  // namespace

// By default the surround matrix places one source at the front centre: two
// equal channels, each the source times the square root of 1/2.
TEST_F(play_gui_test, the_surround_matrix_places_a_mono_file_at_the_centre) {
  const std::string f = make_file("c.wav", {"-r", "44100", "-c", "1", "-b", "16", "synth", "2", "whitenoise",
                                            "gain", "-6"});
  ASSERT_FALSE(f.empty());
  const auto in = raw_samples(f, 1);
  const std::string out = home().file("out.raw");
  const long bytes = 4L * 44100;
  auto app = start_piped({"-stdout", "-play", "-nodither", f}, bytes, out);
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n" << app.err_so_far();
  const auto got = read_samples(out);
  for (size_t i = 0; i + 1 < got.size(); i += 2) ASSERT_EQ(got[i], got[i + 1]) << "frame " << i / 2;
  const float g = std::sqrt(0.5f);
  auto scaled = [&](size_t k) { return static_cast<int>(std::nearbyint(in[k] * g)); };
  // Where the file's frame 8000 is in the output (noise: one place only).
  const size_t probe = 8000;
  long start = -1;
  for (size_t i = 0; i + 1000 < got.size() && start < 0; i += 2) {
    bool same = true;
    for (size_t k = 0; k < 300 && same; ++k) same = std::abs(got[i + 2 * k] - scaled(probe + k)) <= 1;
    if (same) start = static_cast<long>(i / 2) - static_cast<long>(probe);
  }
  ASSERT_GE(start + static_cast<long>(probe), 0) << "the scaled source was not found";
  const size_t frames = got.size() / 2;
  size_t checked = 0;
  for (size_t k = 4410; k < in.size() - 4410; ++k) {
    const long at = start + static_cast<long>(k);
    if (at < 0 || static_cast<size_t>(at) >= frames) continue;
    ASSERT_LE(std::abs(got[2 * static_cast<size_t>(at)] - scaled(k)), 1) << "frame " << k;
    ++checked;
  }
  EXPECT_GT(checked, 20000u);
  app.stop();
}

namespace {

// A second of noise looped with a play effect on (low pass, high pass, the
// 50 Hz notch): the second pass is the first again, sample for sample, as
// long as a pass without effects, and the first lines up with the file filtered
// by numpy's FFT from its first sample to its last (correlation at lag 0,
// at the start and at the end of the pass).
TEST_F(play_gui_test, a_looped_file_with_a_play_effect_repeats_its_first_pass) {
  const std::string f = make_file("noise.wav", {"-r", "44100", "-c", "1", "-b", "16", "synth", "1", "whitenoise",
                                                "gain", "-6"});
  ASSERT_FALSE(f.empty());
  const auto in = raw_samples(f, 1);
  ASSERT_EQ(in.size(), 44100u);
  const size_t pass = (44100 + 1023) / 1024 * 1024;
  const struct {
    std::vector<std::string> args;
    const char* reference;  // numpy: X the spectrum, f its frequencies
  } rows[] = {
      {{"-playdeck.lpf_on", "-playdeck.lpf", "200"}, "X[f>100*44100/1024]=0"},
      {{"-playdeck.hpf_on", "-playdeck.hpf", "256"}, "X[f<128*44100/1024]=0"},
      {{"-playdeck.notch_50"}, "X[np.abs(f-50)<2*44100/1024]=0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reference);
    // Each start its own output file and no settings from the one before.
    const std::string out = home().file(std::string("fx") + row.args[0] + ".raw");
    std::remove((home().path() + "/.kestrova/kestrova_rc").c_str());
    const long bytes = 2L * static_cast<long>(2 * pass);
    std::vector<std::string> args = {"-stdout", "-play", "-nodither", "-playdeck.surround_matrix_off"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(f);
    auto app = start_piped(args, bytes, out);
    ASSERT_TRUE(app.started()) << app.start_error();
    ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n" << app.err_so_far();
    const auto got = read_samples(out);
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(pass), got.begin() + static_cast<long>(pass)));
    const std::string script = std::string(
        "import sys, numpy as np\n"
        "y=np.fromfile(sys.argv[1],'<i2').astype(float); x=np.fromfile(sys.argv[2],'<i2').astype(float)\n"
        "X=np.fft.rfft(x); f=np.fft.rfftfreq(len(x),1/44100)\n") + row.reference + "\n" +
        "r=np.fft.irfft(X,len(x))\n"
        "def lag(a,b):\n"
        "  c=[np.dot(y[a+l:b+l],r[a:b]) for l in range(-600,601)]; k=int(np.argmax(c))\n"
        "  return k-600, c[k]/np.linalg.norm(y[a+k-600:b+k-600])/np.linalg.norm(r[a:b])\n"
        "print(*lag(600,8000), *lag(len(x)-8000,len(x)-600))\n";
    const auto r = run_process({"/usr/bin/python3", "-c", script, out, f + ".raw"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream s(r.out);
    int lag_start = -1, lag_end = -1;
    double corr_start = 0, corr_end = 0;
    ASSERT_TRUE(s >> lag_start >> corr_start >> lag_end >> corr_end) << r.out;
    std::fprintf(stderr, "lag %d (%.3f) at the start, %d (%.3f) at the end\n", lag_start, corr_start, lag_end, corr_end);
    EXPECT_EQ(lag_start, 0);
    EXPECT_EQ(lag_end, 0);
    EXPECT_GT(corr_start, 0.95);
    EXPECT_GT(corr_end, 0.95);
    app.stop();
  }
}

// A file that never reaches full scale, played with the play deck's digital
// gain of 6 dB: the samples its middle pushes past full scale are counted in
// the "clips" window, as many as went out clipped. The gain (x 1.99526)
// takes the quiet part to 16,000 at most and the loud middle to 39,905; no
// product lies within half a step of full scale, so a sample counted clipped
// is exactly one that went out at 32767 or -32768.
TEST_F(play_gui_test, samples_clipped_by_the_play_gain_are_counted_in_the_clips_window) {
  const glyph_font font = load_glyph_font(x(), "6x13");
  ASSERT_FALSE(font.glyphs.empty());
  const std::string f = home().file("loud.wav");
  const std::string program =
      "import numpy as np, scipy.io.wavfile as w; n = np.arange(44100); "
      "a = np.where((n >= 15000) & (n < 30000), 20000.0, 8000.0); "
      "x = np.round(a * np.sin(2 * np.pi * 1000 * n / 44100)).astype(np.int16); "
      "p = x.astype(np.float32) * np.float32(10 ** (6 / 20)); "
      "assert not np.any(((p >= 32766.5) & (p < 32767)) | ((p > -32768) & (p <= -32767.5))); "
      "w.write('" + f + "', 44100, x)";
  const auto made = run_process({"/usr/bin/python3", "-c", program});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto in = raw_samples(f, 1);
  ASSERT_EQ(in.size(), 44100u);
  for (int16_t v : in) ASSERT_TRUE(v != 32767 && v != -32768);
  const std::string out = home().file("out.raw");
  process app({"/bin/sh", "-c", "exec '" + std::string(kestrova_binary()) +
                                    "' -stdout -play -nodither -playdeck.digital_gain 6 -playdeck.surround_matrix_off "
                                    "-measurement.clips -measurements.font_size 10 '" + f + "' > '" + out + "'"},
              kestrova_options());
  app.start();
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  const Window clips = wait_for_window(x(), {"^clips$", "", true});
  ASSERT_NE(clips, 0u) << app.err_so_far();
  const Window area = tone_picture::drawing_area_of(x(), clips);
  ASSERT_NE(area, 0u);
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(clips), "700", "600"}));
  // Several passes of the loop, then stopped.
  ASSERT_TRUE(wait_until([&] { return file_size(out) > 4L * 4 * 44100; })) << app.err_so_far();
  ASSERT_TRUE(key(display(), w, "Pause"));
  ASSERT_TRUE(stops_growing(out)) << app.err_so_far();
  const auto got = read_samples(out);
  // One or two equal channels: count the first.
  const size_t channels = got.size() % 2 == 0 && got.size() > 1 && got[0] == got[1] && got[2000] == got[2001] ? 2 : 1;
  unsigned long long expected = 0;
  for (size_t i = 0; i < got.size(); i += channels) expected += got[i] == 32767 || got[i] == -32768;
  ASSERT_GT(expected, 0u);
  // The row's number: the cells before " #".
  long shown = -1;
  ASSERT_TRUE(wait_until([&] {
    const auto img = capture(x(), area);
    if (!img) return false;
    const auto mark = find_cells(*img, font, " #");
    if (!mark || mark->first < 12 * font.width) return false;
    const std::string digits = read_cells(*img, font, mark->first - 12 * font.width, mark->second, 12);
    const size_t at = digits.find_first_not_of(' ');
    if (at == std::string::npos || digits.find_first_not_of("0123456789", at) != std::string::npos) return false;
    shown = std::stol(digits.substr(at));
    return static_cast<unsigned long long>(shown) == expected;
  })) << "shown " << shown << ", clipped in the output " << expected << "\n" << app.err_so_far();
  std::printf("%zu output samples a channel; clipped in the output %llu, the clips window shows %ld\n",
              got.size() / channels, expected, shown);
  ASSERT_TRUE(send_wm_delete(x(), w));
  app.wait(std::chrono::seconds(5));
}

}  // namespace
