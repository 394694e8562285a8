// The rate a file is played at and when its sound starts, through the real
// program: the card's offered rates decide the device rate (the common
// table only for a card that offered none) and the tone keeps its pitch;
// the spectral effects (low pass, high pass, pitch shift) start the sound
// where the plain path does; a new output rate chosen while playing keeps
// the pitch, the pace, the position readout and the deck's effects, and the
// deck's speed comes back exactly when the rate does.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/oss_emulator.h"
#include "support/testkit.h"

using namespace testkit;

namespace {


// The strongest frequency of channel 0 of raw 16-bit frames (Hann window,
// 8 times zero-padded FFT, parabolic peak), from numpy.
double tone_of(const std::string& raw, int channels, int rate) {
  const char* script =
      "import sys, numpy as np\n"
      "x = np.fromfile(sys.argv[1], dtype='<i2').astype(float)\n"
      "c, r = int(sys.argv[2]), float(sys.argv[3])\n"
      "x = x[: len(x) // c * c].reshape(-1, c)[:, 0]\n"
      "n = min(len(x) - 8192, 65536)\n"
      "y = x[8192:8192 + n] * np.hanning(n)\n"
      "m = np.abs(np.fft.rfft(y, 8 * n))\n"
      "k = int(np.argmax(m[8:])) + 8\n"
      "a, b, g = np.log(m[k - 1] + 1e-9), np.log(m[k] + 1e-9), np.log(m[k + 1] + 1e-9)\n"
      "d = 0.5 * (a - g) / (a - 2 * b + g)\n"
      "print((k + d) * r / (8 * n))\n";
  const auto r = run_process({"/usr/bin/python3", "-c", script, raw, std::to_string(channels), std::to_string(rate)});
  if (r.exit_code != 0) return -1;
  return std::atof(r.out.c_str());
}

class play_rates_gui : public gui_test {
 protected:
  std::string make_file(const std::string& name, int rate, const std::vector<std::string>& effects) {
    const std::string path = home().file(name);
    std::vector<std::string> argv = {"sox", "-D", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", path};
    argv.insert(argv.end(), effects.begin(), effects.end());
    return run_process(argv).exit_code == 0 ? path : std::string();
  }
};

// Each card (its offered rates) with files at 8, 44.1, 48 and 96 kHz: the
// speed asked of the device is the nearest offered rate (the midpoint
// between two offered neighbours deciding), and the tone the device
// receives is the file's within the resampler's 1/128 step.
TEST_F(play_rates_gui, the_card_offered_rates_choose_the_play_rate) {
  struct card {
    const char* name;
    std::string rates;  // emulator's answers; empty: the request itself
    bool probes;        // false: busy at start-up, and no capabilities told after
    int chosen[4];      // for files at 8000, 44100, 48000, 96000 Hz
  } cards[] = {
      {"only 48000", "48000", true, {48000, 48000, 48000, 48000}},
      {"8000..48000", "8000,11025,12000,16000,22050,24000,32000,44100,48000", true, {8000, 44100, 48000, 48000}},
      {"100..100000", "100-100000", true, {8000, 44100, 48000, 96000}},
      {"nothing probed", "", false, {8000, 44100, 44100, 44100}},
  };
  const int file_rates[4] = {8000, 44100, 48000, 96000};
  std::vector<std::string> files;
  for (int r : file_rates) {
    files.push_back(make_file("t" + std::to_string(r) + ".wav", r, {"synth", "4", "sine", "1000", "gain", "-6"}));
    ASSERT_FALSE(files.back().empty());
  }
  for (const card& c : cards) {
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", file at " + std::to_string(file_rates[k]) + " Hz");
      temp_dir dir;
      oss_emulator_config device;
      device.sink = dir.path();
      device.log = dir.file("calls.log");
      device.rates = c.rates;
      if (!c.probes) {
        device.no_caps = true;
        device.busy_opens = 2;  // the start-up probe's read and write opens
      }
      const env_changes env = oss_emulator_env(device);
      const std::string played = dir.file("played.0");
      auto app = start_kestrova({"-play", "-nodither", "-playdeck.surround_matrix_off", files[k]}, env);
      ASSERT_TRUE(app.started()) << app.start_error();
      const int chosen = c.chosen[k];
      // Two seconds of stereo frames at the device rate.
      const long bytes = 4L * 2 * chosen + 65536;
      ASSERT_TRUE(wait_until([&] { return file_size(played) >= bytes; })) << file_size(played) << "\n"
                                                                          << app.err_so_far();
      app.stop();
      const auto log = read_log_lines(device.log);
      const auto opened = log_lines_with(log, {"open /dev/audio O_WRONLY"});
      ASSERT_FALSE(opened.empty());
      const std::string fd = opened.back().substr(opened.back().rfind("-> ") + 3);
      EXPECT_FALSE(log_lines_with(log, {"ioctl " + fd + " SNDCTL_DSP_SPEED " + std::to_string(chosen) + " -> 0 " +
                                        std::to_string(chosen)})
                       .empty())
          << "asked for " << chosen << "; speed requests:\n" << [&] {
               std::string all;
               for (const auto& l : log_lines_with(log, {"SNDCTL_DSP_SPEED"})) all += l + "\n";
               return all;
             }() << app.err_so_far();
      const double hz = tone_of(played, 2, chosen);
      // The speed is kept in steps of 1/128 of the slower side: the tone
      // moves by at most half a step.
      const double speed = static_cast<double>(file_rates[k]) / chosen;
      const double step = 0.5 / (128.0 * std::min(speed, 1.0 / speed));
      EXPECT_NEAR(hz, 1000.0, chosen == file_rates[k] ? 0.5 : 1000.0 * step + 0.5);
      std::fprintf(stderr, "%-14s file %5d Hz: device %6d Hz, tone %.2f Hz\n", c.name, file_rates[k], chosen, hz);
    }
  }
}

// A file of silence then a cosine that starts at full height, played to
// standard output with each pass filter on and then with none: the sound
// starts at the same sample (within 2). (The pitch shift, set on the play
// deck's slider, is the play deck test's.)
TEST_F(play_rates_gui, the_spectral_effects_add_no_delay) {
  // 0.25 s of zeros, then 2 s of a 2 kHz cosine; the low pass keeps it,
  // the high pass (at 40 steps of rate/2048, 861 Hz) too.
  const std::string f = make_file("step.wav", 44100, {"synth", "2", "sine", "2000", "0", "25", "gain", "-6", "pad", "0.25"});
  ASSERT_FALSE(f.empty());
  struct row {
    const char* name;
    std::vector<std::string> options;
  } rows[] = {
      {"no effect", {}},
      {"low pass", {"-playdeck.lpf_on"}},
      {"high pass", {"-playdeck.hpf_on", "-playdeck.hpf", "40"}},
  };
  int plain = -1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = home().file(std::string("out-") + std::to_string(&r - rows) + ".raw");
    const std::string fifo = home().file(std::string("play-") + std::to_string(&r - rows) + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const long bytes = 2L * 44100;
    std::string command = "head -c " + std::to_string(bytes) + " < '" + fifo + "' > '" + out + "' & exec '" +
                          std::string(kestrova_binary()) + "' -stdout -play -nodither -playdeck.surround_matrix_off";
    for (const auto& o : r.options) command += " '" + o + "'";
    command += " '" + f + "' > '" + fifo + "'";
    process_options o = kestrova_options();
    process app({"/bin/sh", "-c", command}, std::move(o));
    app.start();
    ASSERT_TRUE(app.started()) << app.start_error();
    ASSERT_TRUE(wait_until([&] { return file_size(out) >= bytes; })) << file_size(out) << "\n" << app.err_so_far();
    app.stop();
    std::ifstream in(out, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> s(b.size() / 2);
    int peak = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      s[i] = static_cast<int16_t>(static_cast<unsigned char>(b[2 * i]) | static_cast<unsigned char>(b[2 * i + 1]) << 8);
      peak = std::max(peak, std::abs(s[i]));
    }
    ASSERT_GT(peak, 4000);
    int onset = -1;
    for (size_t i = 0; i < s.size() && onset < 0; ++i)
      if (std::abs(s[i]) > peak / 2) onset = static_cast<int>(i);
    std::fprintf(stderr, "%-12s onset at sample %d\n", r.name, onset);
    if (plain < 0) {
      plain = onset;
      EXPECT_NEAR(onset, 11025, 64);
    } else {
      EXPECT_NEAR(onset, plain, 2);
    }
  }
}

// ---- the output rate changed while playing ------------------------------------------------------

// A stereo file at 16 kHz: a 1000 Hz tone on the left, a ramp over the
// whole file on the right whose value tells the file position it came from.
// Both sides of what a device received (raw 16-bit frames, `channels` of
// them) measured from the frame `from` for `frames` frames at `rate` Hz by
// numpy: the left tone's frequency (Hann window, 8 times zero-padded FFT,
// parabolic peak), and the file samples consumed per second: the slope of
// the right side fitted by least squares over that of the file, the level
// the tone kept (the resampler's gain) taken out.
struct heard {
  double hz = -1, consumed = -1;
};

heard measure_heard(const std::string& raw, int channels, long from, long frames, int rate, const std::string& file) {
  const char* script =
      "import sys, numpy as np\n"
      "raw, c, start, n, r, ref = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6]\n"
      "x = np.fromfile(raw, dtype='<i2').astype(float)\n"
      "x = x[: len(x) // c * c].reshape(-1, c)[start:start + n]\n"
      "if len(x) < n: print(-1, -1); sys.exit()\n"
      "y = x[:, 0] * np.hanning(n)\n"
      "m = np.abs(np.fft.rfft(y, 8 * n))\n"
      "k = int(np.argmax(m[8:])) + 8\n"
      "a, b, g = np.log(m[k - 1] + 1e-9), np.log(m[k] + 1e-9), np.log(m[k + 1] + 1e-9)\n"
      "hz = (k + 0.5 * (a - g) / (a - 2 * b + g)) * r / (8 * n)\n"
      "f = np.fromfile(ref, dtype='<i2').astype(float).reshape(-1, 2)[:, 1]\n"
      "q = len(f) // 10\n"
      "file_slope = np.polyfit(np.arange(q, len(f) - q), f[q:len(f) - q], 1)[0]\n"
      "out_slope = np.polyfit(np.arange(n), x[:, 1], 1)[0]\n"
      "def level(v, hz, rate):\n"
      "  t = 2 * np.pi * hz / rate * np.arange(len(v))\n"
      "  c = np.linalg.lstsq(np.c_[np.cos(t), np.sin(t), np.ones(len(v))], v, rcond=None)[0]\n"
      "  return np.hypot(c[0], c[1])\n"
      "t = np.fromfile(ref, dtype='<i2').astype(float).reshape(-1, 2)[q:2 * q, 0]\n"
      "gain = level(x[:, 0], hz, r) / level(t, 1000.0, 16000.0)\n"
      "print(hz, out_slope / gain / file_slope * r)\n";
  const auto r = run_process({"/usr/bin/python3", "-c", script, raw, std::to_string(channels), std::to_string(from),
                              std::to_string(frames), std::to_string(rate), file});
  heard h;
  if (r.exit_code == 0) std::sscanf(r.out.c_str(), "%lf %lf", &h.hz, &h.consumed);
  return h;
}

class output_rate_gui : public play_rates_gui {
 protected:
  // The tone and ramp file of 60 s and its raw frames.
  void SetUp() override {
    play_rates_gui::SetUp();
    file_ = make_stereo_file();
    raw_ = file_ + ".raw";
    ASSERT_FALSE(file_.empty());
    ASSERT_EQ(run_process({"sox", file_, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw_}).exit_code, 0);
  }
  std::string make_stereo_file() {
    const std::string path = home().file("tone-ramp.wav");
    return run_process({"sox", "-D", "-n", "-r", "16000", "-c", "2", "-b", "16", path, "synth", "60", "sine", "1000",
                        "sawtooth", std::to_string(1.0 / 60.0), "gain", "-6"})
                       .exit_code == 0
               ? path
               : std::string();
  }
  // The program playing file with options to a paced emulated device whose
  // output lands in played.0 of the home folder.
  process play_on_device(const std::string& file, const std::vector<std::string>& options = {}) {
    oss_emulator_config device;
    device.sink = home().path();
    device.log = home().file("calls.log");
    device.paced = true;
    std::vector<std::string> args = {"-play", "-nodither", "-playdeck.surround_matrix_off"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    return start_kestrova(args, oss_emulator_env(device));
  }
  // The output devices window, opened from the popup: output > devices.
  Window open_output_devices(Window main, bool with_stdout) {
    XRaiseWindow(x(), main);
    XSync(x(), False);
    const Window popup = post_popup(main);
    if (popup == 0) return 0;
    // Record, input, output, process, displays, measure, stats, about, Quit.
    const Window output = open_menu_entry(popup, 2, 9);
    if (output == 0) return 0;
    // devices, play deck, tone generator, piano keys, select all, (paste
    // stdout,) save selection, save file, play selection, slow down, speed
    // up, flip direction.
    // A plain entry: no menu to wait for.
    open_menu_entry(output, 0, with_stdout ? 12 : 11, std::chrono::milliseconds(0));
    return wait_for_window(x(), {"^output devices$", "", true});
  }
  // The server's time now (ms): the stamp of a property change on a window
  // of the test's own.
  Time server_time() {
    if (!clock_) {
      clock_ = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(x(), clock_, PropertyChangeMask);
    }
    const Atom a = XInternAtom(x(), "KESTROVA_TEST_CLOCK", False);
    XChangeProperty(x(), clock_, a, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(x(), clock_, PropertyChangeMask, &e);
    return e.xproperty.time;
  }
  // "Sample Rate" (its option menu at (82, 5) of the window) set to entry
  // `index` of the 16 standard rates with the pointer, until `done` holds.
  // The menu opens with its current entry under the pointer: the entry is
  // found among the menu's rows, the lowest rate first.
  void choose_rate(Window shell, int index, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
      ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(shell)}));
      const std::vector<Window> before = find_windows(x(), {"", "", true});
      ASSERT_TRUE(click(display(), shell, 100, 15));
      const Window menu = wait_for_new_menu(before, std::chrono::seconds(5));
      if (menu == 0) continue;
      const std::vector<int> rows = settled_menu_rows(menu, 16);
      ASSERT_EQ(rows.size(), 16u);
      // Held by the menu: the toolkit takes a release within the
      // double-click time of the post as the end of the posting click.
      ASSERT_TRUE(wait_until([&] {
        const int r = XGrabPointer(x(), DefaultRootWindow(x()), False, ButtonPressMask, GrabModeAsync,
                                   GrabModeAsync, 0, 0, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(x(), CurrentTime);
        XSync(x(), False);
        return r == AlreadyGrabbed;
      }));
      const Time posted = server_time();
      ASSERT_TRUE(wait_until([&] { return server_time() - posted > 500; }));
      ASSERT_TRUE(click(display(), menu, 30, rows[static_cast<size_t>(index)]));
      wait_for_window_gone(x(), menu);
      wait_until(done, std::chrono::seconds(10));
    }
  }
  std::string file_, raw_;
  Window clock_ = 0;
};

// The standard rates' entries in the "Sample Rate" menu.
int rate_entry(int rate) {
  const int rates[16] = {4000,  5510,  8000,  11025, 12000, 16000,  22050,  24000,
                         32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000};
  return static_cast<int>(std::find(rates, rates + 16, rate) - rates);
}

// The bytes a device played before its current open: the totals of the
// opens the call log reports closed.
long long played_before_last_open(const std::vector<std::string>& log) {
  long long sum = 0;
  for (const auto& l : log_lines_with(log, {"played "})) sum += std::atoll(l.substr(l.rfind(' ') + 1).c_str());
  return sum;
}

// A 16 kHz file plays on a device; the output rate is changed in the output
// devices window while it plays: the device is opened again at the rate
// chosen and the tone keeps its pitch and the file its pace, up to 32 and
// 44.1 kHz and down to 8 kHz and back to the file's own rate.
TEST_F(output_rate_gui, a_device_keeps_pitch_and_pace_when_the_output_rate_changes) {
  const std::string played = home().file("played.0");
  auto app = play_on_device(file_);
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window shell = open_output_devices(main, false);
  ASSERT_NE(shell, 0u) << app.err_so_far();
  struct step {
    int rate;
    double tolerance;  // Hz of the tone, and the same share of the pace
  } steps[] = {{16000, 0.5}, {8000, 0.5}, {32000, 0.5}, {44100, 11.0}, {16000, 0.5}};
  for (const step& s : steps) {
    SCOPED_TRACE("output at " + std::to_string(s.rate) + " Hz");
    const std::string speed = "SNDCTL_DSP_SPEED " + std::to_string(s.rate) + " -> 0 " + std::to_string(s.rate);
    const auto before = read_log_lines(home().file("calls.log"));
    const size_t closed = log_lines_with(before, {"played "}).size(), asked = log_lines_with(before, {speed}).size();
    if (&s != steps) {
      choose_rate(shell, rate_entry(s.rate), [&] {
        const auto log = read_log_lines(home().file("calls.log"));
        return log_lines_with(log, {"played "}).size() > closed && log_lines_with(log, {speed}).size() > asked;
      });
    }
    // From half a second after the open, one second at the device's rate.
    const long long from = played_before_last_open(read_log_lines(home().file("calls.log"))) / 4 + s.rate / 2;
    ASSERT_TRUE(wait_until([&] { return file_size(played) / 4 >= from + s.rate; }, std::chrono::seconds(30)))
        << file_size(played) << "\n" << app.err_so_far();
    const heard h = measure_heard(played, 2, from, s.rate, s.rate, raw_);
    std::fprintf(stderr, "device at %5d Hz: tone %.2f Hz, %.1f file samples a second\n", s.rate, h.hz, h.consumed);
    EXPECT_NEAR(h.hz, 1000.0, s.tolerance);
    EXPECT_NEAR(h.consumed, 16000.0, 16.0 * s.tolerance);
  }
  app.stop();
}

// The same file played to standard output (through a named pipe that the
// test reads at its own pace, so that play waits while the test clicks): at
// 16 kHz, then with the output rate changed to 8 kHz and back, the tone
// keeps its pitch and the file its pace.
TEST_F(output_rate_gui, standard_output_keeps_pitch_and_pace_when_the_output_rate_changes) {
  oss_emulator_config device;  // the card offers the rates of the menu
  const std::string fifo = home().file("play.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ::fcntl(fd, F_SETFL, 0);
  const std::string command = "exec '" + std::string(kestrova_binary()) +
                              "' -stdout -play -nodither -playdeck.surround_matrix_off '" + file_ + "' > '" + fifo + "'";
  process_options o = kestrova_options();
  o.env.merge(oss_emulator_env(device));
  process app({"/bin/sh", "-c", command}, std::move(o));
  app.start();
  ASSERT_TRUE(app.started()) << app.start_error();
  const std::string out = home().file("out.raw");
  std::ofstream kept(out, std::ios::binary);
  // Reads n more bytes of what play writes, keeping them; false when play
  // stopped writing.
  auto take = [&](long n) {
    char buffer[65536];
    while (n > 0) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      const ssize_t got = ::read(fd, buffer, static_cast<size_t>(std::min<long>(n, sizeof buffer)));
      if (got <= 0) return false;
      kept.write(buffer, got);
      n -= got;
    }
    kept.flush();
    return true;
  };
  long frames = 0;  // stereo frames read so far
  // Two seconds at the file's rate; the second one measured.
  ASSERT_TRUE(take(4L * 32000)) << app.err_so_far();
  frames = 32000;
  heard h = measure_heard(out, 2, 16000, 16000, 16000, raw_);
  std::fprintf(stderr, "standard output at 16000 Hz: tone %.2f Hz, %.1f file samples a second\n", h.hz, h.consumed);
  EXPECT_NEAR(h.hz, 1000.0, 0.5);
  EXPECT_NEAR(h.consumed, 16000.0, 8.0);
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window shell = open_output_devices(main, true);
  ASSERT_NE(shell, 0u) << app.err_so_far();
  for (const int rate : {8000, 16000}) {
    SCOPED_TRACE("output at " + std::to_string(rate) + " Hz");
    // The menu's button shows the rate chosen once the menu has gone.
    auto button = [&] {
      auto image = capture(x(), shell);
      return image ? crop(*image, 82, 0, 120, 36) : window_image{};
    };
    const window_image shown = button();
    ASSERT_GT(shown.width, 0);
    choose_rate(shell, rate_entry(rate), [&] {
      return differing_pixels(button(), shown) > 20;
    });
    // What play wrote before the change (a pipe's worth and a block) goes
    // first; a second at the new rate from 4 s after the change is measured.
    ASSERT_TRUE(take(4L * (4 * rate + rate))) << app.err_so_far();
    frames += 5L * rate;
    h = measure_heard(out, 2, frames - rate, rate, rate, raw_);
    std::fprintf(stderr, "standard output at %5d Hz: tone %.2f Hz, %.1f file samples a second\n", rate, h.hz,
                 h.consumed);
    EXPECT_NEAR(h.hz, 1000.0, 0.5);
    EXPECT_NEAR(h.consumed, 16000.0, 8.0);
  }
  ::close(fd);
  app.stop();
}

// A deck effect set while the file plays at 16 kHz on a device, then the
// output rate changed to 8 kHz: what is heard before the change (once the
// effect shows in a whole second of the device's samples) and after it.
struct effect_run {
  heard before, after;
};

class output_rate_effect_gui : public output_rate_gui {
 protected:
  // What a device received measured (path, first frame, frames, rate).
  using measure = std::function<heard(const std::string&, long, long, int)>;
  measure tone_and_ramp() {
    return [this](const std::string& played, long from, long frames, int rate) {
      return measure_heard(played, 2, from, frames, rate, raw_);
    };
  }
  effect_run play_with_effect(const std::vector<std::string>& options, const std::function<void(Window)>& apply,
                              const std::function<bool(const heard&)>& applied) {
    return play_with_effect(options, file_, tone_and_ramp(), apply, applied);
  }
  effect_run play_with_effect(const std::vector<std::string>& options, const std::string& file, const measure& heard_in,
                              const std::function<void(Window)>& apply,
                              const std::function<bool(const heard&)>& applied) {
    effect_run run;
    const std::string played = home().file("played.0");
    auto app = play_on_device(file, options);
    EXPECT_TRUE(app.started()) << app.start_error();
    const Window main = wait_for_main_window();
    EXPECT_NE(main, 0u) << app.err_so_far();
    if (main == 0) return run;
    apply(main);
    // The last whole second shows the effect: the next one is all after it.
    long n = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          n = file_size(played) / 4;
          return n >= 16000 && applied(heard_in(played, n - 16000, 16000, 16000));
        },
        std::chrono::seconds(30)))
        << app.err_so_far();
    EXPECT_TRUE(wait_until([&] { return file_size(played) / 4 >= n + 16000; })) << app.err_so_far();
    run.before = heard_in(played, n, 16000, 16000);
    const Window shell = open_output_devices(main, false);
    EXPECT_NE(shell, 0u) << app.err_so_far();
    if (shell == 0) return run;
    const std::string speed = "SNDCTL_DSP_SPEED 8000 -> 0 8000";
    choose_rate(shell, rate_entry(8000), [&] {
      const auto log = read_log_lines(home().file("calls.log"));
      return !log_lines_with(log, {speed}).empty() && !log_lines_with(log, {"played "}).empty();
    });
    const long from = played_before_last_open(read_log_lines(home().file("calls.log"))) / 4 + 4000;
    EXPECT_TRUE(wait_until([&] { return file_size(played) / 4 >= from + 8000; }, std::chrono::seconds(30)))
        << app.err_so_far();
    run.after = heard_in(played, from, 8000, 8000);
    app.stop();
    return run;
  }
};

// Half speed from the "slow down" key: the tone an octave low and the file
// at half pace, before the change to 8 kHz and after it.
TEST_F(output_rate_effect_gui, half_speed_stays_half_speed) {
  const effect_run r = play_with_effect(
      {},
      [&](Window) {
        // Keys go to the spectrogram's drawing area under the pointer.
        const opened_window f = open_window("^kestrova");
        ASSERT_TRUE(f) << f.failure;
        ASSERT_TRUE(key(display(), f.area, "comma"));
      },
      [](const heard& h) { return std::fabs(h.hz - 500.0) < 1.0; });
  std::fprintf(stderr, "half speed: before %.2f Hz, %.1f a second; after %.2f Hz, %.1f a second\n", r.before.hz,
               r.before.consumed, r.after.hz, r.after.consumed);
  for (const heard& h : {r.before, r.after}) {
    EXPECT_NEAR(h.hz, 500.0, 0.5);
    EXPECT_NEAR(h.consumed, 8000.0, 8.0);
  }
}

// A pitch shift of 68 slider steps (136 steps of 16000 / 2048 Hz, 1062.5
// Hz) set with a click in the play deck's "pitch shift" trough: the tone is
// heard 1062.5 Hz higher before the change and after it.
TEST_F(output_rate_effect_gui, a_pitch_shift_shifts_as_far) {
  const effect_run r = play_with_effect(
      {},
      [&](Window main) {
        XRaiseWindow(x(), main);
        XSync(x(), False);
        const Window popup = post_popup(main);
        ASSERT_NE(popup, 0u);
        const Window output = open_menu_entry(popup, 2, 9);
        ASSERT_NE(output, 0u);
        open_menu_entry(output, 1, 11, std::chrono::milliseconds(0));
        const Window deck = wait_for_window(x(), {"^play deck", "", true});
        ASSERT_NE(deck, 0u);
        ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(deck)}));
        // The scale's trough: 142 pixels from (39, 194), its slider in the
        // middle; a click right of it moves it one page.
        ASSERT_TRUE(click(display(), deck, 39 + 135, 194 + 7));
      },
      [](const heard& h) { return std::fabs(h.hz - 1000.0) > 100.0; });
  std::fprintf(stderr, "pitch shift: before %.2f Hz, after %.2f Hz\n", r.before.hz, r.after.hz);
  EXPECT_NEAR(r.before.hz, 1000.0 + 136 * 16000.0 / 2048, 1.0);
  EXPECT_NEAR(r.after.hz, r.before.hz, 1.0);
}

// The glyphs of a proportional core font: each character's ink over its
// own advance width.
struct text_glyph {
  char c;
  int width;
  std::vector<bool> ink;
};
struct text_font {
  int height = 0;
  std::vector<text_glyph> glyphs;
};

text_font load_text_font(Display* d, const char* name, const std::string& chars) {
  text_font f;
  XFontStruct* font = XLoadQueryFont(d, name);
  if (font == nullptr) return f;
  f.height = font->ascent + font->descent;
  for (char c : chars) {
    const int w = XTextWidth(font, &c, 1);
    std::vector<bool> ink = drawn_ink(d, font, std::string(1, c), w);
    if (w > 0 && !ink.empty()) f.glyphs.push_back({c, w, std::move(ink)});
  }
  XFreeFont(d, font);
  return f;
}

// The text from (left, top), character after character while one's glyph
// fills its place exactly (ink: dark pixels).
std::string read_text(const window_image& img, const text_font& f, int left, int top, size_t most) {
  std::string t;
  while (t.size() < most) {
    const text_glyph* found = nullptr;
    for (const text_glyph& g : f.glyphs) {
      if (left + g.width > img.width || top + f.height > img.height) continue;
      bool match = true;
      for (int y = 0; y < f.height && match; ++y)
        for (int x = 0; x < g.width && match; ++x) {
          const rgb c = img.at(left + x, top + y);
          match = (c.r + c.g + c.b < 200) == g.ink[static_cast<size_t>(y * g.width + x)];
        }
      if (match) {
        found = &g;
        break;
      }
    }
    if (!found) break;
    t += found->c;
    left += found->width;
  }
  return t;
}

// The play deck's "Position" readout (HH:MM:SS.mmm, dark digits in the
// text fields' font) in seconds; -1 while it cannot be read.
double deck_position_seconds(Display* d, Window deck, const text_font& font) {
  const auto img = capture(d, deck);
  if (!img || font.glyphs.empty()) return -1;
  // In the row below the memory keys, right of the "Position" label.
  for (int top = 20; top + font.height <= std::min(img->height, 60); ++top)
    for (int left = 40; left < std::min(img->width, 200); ++left) {
      const std::string t = read_text(*img, font, left, top, 12);
      int h = 0, m = 0, s = 0, ms = 0;
      if (t.size() == 12 && t[2] == ':' && t[5] == ':' && t[8] == '.' &&
          std::sscanf(t.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) == 4)
        return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
    }
  return -1;
}

// Seconds of the file the readout moved on per second the device played,
// from readings over `span` seconds of the device's play (a straight line
// fitted by least squares).
double readout_pace(Display* d, Window deck, const text_font& font, const std::string& played, int rate,
                    double span) {
  std::vector<double> device_s, shown_s;
  double last = -1;
  const bool enough = wait_until(
      [&] {
        const double p = deck_position_seconds(d, deck, font);
        const double t = static_cast<double>(std::max(file_size(played), 0L)) / 4 / rate;
        if (p >= 0 && p != last) {
          last = p;
          device_s.push_back(t);
          shown_s.push_back(p);
        }
        return device_s.size() >= 8 && device_s.back() - device_s.front() >= span;
      },
      std::chrono::seconds(30));
  if (!enough) {
    std::fprintf(stderr, "readings %zu, last %.3f, played %.3f..%.3f s\n", device_s.size(), last,
                 device_s.empty() ? -1.0 : device_s.front(), device_s.empty() ? -1.0 : device_s.back());
    return -1;
  }
  const double n = static_cast<double>(device_s.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < device_s.size(); ++i) {
    sx += device_s[i];
    sy += shown_s[i];
    sxx += device_s[i] * device_s[i];
    sxy += device_s[i] * shown_s[i];
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The play position the user follows (the play deck's "Position" readout)
// keeps the file's pace when the output rate changes: one second of the
// file a second as the device plays it, at 16 kHz and at 8 kHz.
TEST_F(output_rate_gui, the_position_readout_keeps_the_file_pace) {
  const std::string played = home().file("played.0");
  auto app = play_on_device(file_);
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  XRaiseWindow(x(), main);
  XSync(x(), False);
  const Window popup = post_popup(main);
  ASSERT_NE(popup, 0u);
  const Window output = open_menu_entry(popup, 2, 9);
  ASSERT_NE(output, 0u);
  open_menu_entry(output, 1, 11, std::chrono::milliseconds(0));
  const Window deck = wait_for_window(x(), {"^play deck", "", true});
  ASSERT_NE(deck, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(deck), "0", "600"}));
  ASSERT_TRUE(wait_until([&] {
    auto g = geometry(x(), deck);
    return g && g->y >= 550;
  }));
  // The text fields' font.
  const text_font font = load_text_font(x(), "*helvetica-medium-r-normal--12-*", "0123456789:.");
  ASSERT_FALSE(font.glyphs.empty()) << "no such font";
  ASSERT_TRUE(wait_until([&] { return deck_position_seconds(x(), deck, font) >= 0; }))
      << "the position readout does not read";
  const double before = readout_pace(x(), deck, font, played, 16000, 2.0);
  const Window shell = open_output_devices(main, false);
  ASSERT_NE(shell, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(shell), "700", "0"}));
  const auto log = read_log_lines(home().file("calls.log"));
  const size_t closed = log_lines_with(log, {"played "}).size();
  choose_rate(shell, rate_entry(8000), [&] {
    const auto now = read_log_lines(home().file("calls.log"));
    return log_lines_with(now, {"played "}).size() > closed &&
           !log_lines_with(now, {"SNDCTL_DSP_SPEED 8000 -> 0 8000"}).empty();
  });
  // The deck over the main window again, raised to open the devices window.
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(deck)}));
  // Only the new open's frames add to what the device played.
  const double after = readout_pace(x(), deck, font, played, 8000, 2.0);
  std::fprintf(stderr, "position readout: %.3f s of file a second at 16000 Hz, %.3f at 8000 Hz\n", before, after);
  EXPECT_NEAR(before, 1.0, 0.1);
  EXPECT_NEAR(after, 1.0, 0.1);
  app.stop();
}

// A 16 kHz file of a 1000 Hz tone whose level doubles every 20 s of the
// file, written by numpy; and what a device received from it (channel 0 of
// raw 16-bit frames) measured by numpy: the tone's frequency, and the file
// samples consumed per second from the slope of its log level (levels
// fitted by least squares over 20 pieces), which no gain and no pitch
// effect changes.
std::string make_rising_tone(const std::string& path) {
  const char* script =
      "import sys, wave, numpy as np\n"
      "r = 16000; t = np.arange(60 * r) / r\n"
      "x = np.round(3000 * 2 ** (t / 20) * np.sin(2 * np.pi * 1000 * t)).astype('<i2')\n"
      "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(r)\n"
      "w.writeframes(x.tobytes()); w.close()\n";
  return run_process({"/usr/bin/python3", "-c", script, path}).exit_code == 0 ? path : std::string();
}

heard measure_rising_tone(const std::string& raw, int channels, long from, long frames, int rate) {
  const char* script =
      "import sys, numpy as np\n"
      "raw, c, start, n, r = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])\n"
      "x = np.fromfile(raw, dtype='<i2').astype(float)\n"
      "x = x[: len(x) // c * c].reshape(-1, c)[start:start + n, 0]\n"
      "if len(x) < n: print(-1, -1); sys.exit()\n"
      "m = np.abs(np.fft.rfft(x * np.hanning(n), 8 * n))\n"
      "k = int(np.argmax(m[8:])) + 8\n"
      "a, b, g = np.log(m[k - 1] + 1e-9), np.log(m[k] + 1e-9), np.log(m[k + 1] + 1e-9)\n"
      "hz = (k + 0.5 * (a - g) / (a - 2 * b + g)) * r / (8 * n)\n"
      "p = 20; L = n // p; levels = []\n"
      "for i in range(p):\n"
      "  t = 2 * np.pi * hz / r * np.arange(i * L, (i + 1) * L)\n"
      "  q = np.linalg.lstsq(np.c_[np.cos(t), np.sin(t)], x[i * L:(i + 1) * L], rcond=None)[0]\n"
      "  levels.append(np.hypot(q[0], q[1]))\n"
      "slope = np.polyfit((np.arange(p) + 0.5) * L / r, np.log(levels), 1)[0]\n"
      "print(hz, slope / (np.log(2) / 20) * 16000)\n";
  const auto r = run_process({"/usr/bin/python3", "-c", script, raw, std::to_string(channels), std::to_string(from),
                              std::to_string(frames), std::to_string(rate)});
  heard h;
  if (r.exit_code == 0) std::sscanf(r.out.c_str(), "%lf %lf", &h.hz, &h.consumed);
  return h;
}

// "keep pitch constant" with the "slow down" key: half speed at the tone's
// own pitch (the pitch scale at 2), before the change to 8 kHz and after it.
TEST_F(output_rate_effect_gui, half_speed_at_a_kept_pitch_stays_so) {
  const std::string file = make_rising_tone(home().file("rising.wav"));
  ASSERT_FALSE(file.empty());
  const effect_run r = play_with_effect(
      {"-playdeck.keep_pitch_constant"}, file,
      [](const std::string& played, long from, long frames, int rate) {
        return measure_rising_tone(played, 2, from, frames, rate);
      },
      [&](Window) {
        const opened_window f = open_window("^kestrova");
        ASSERT_TRUE(f) << f.failure;
        ASSERT_TRUE(key(display(), f.area, "comma"));
      },
      [](const heard& h) { return std::fabs(h.consumed - 8000.0) < 400.0; });
  std::fprintf(stderr, "half speed, pitch kept: before %.2f Hz, %.1f a second; after %.2f Hz, %.1f a second\n",
               r.before.hz, r.before.consumed, r.after.hz, r.after.consumed);
  for (const heard& h : {r.before, r.after}) {
    EXPECT_NEAR(h.hz, 1000.0, 1.0);
    EXPECT_NEAR(h.consumed, 8000.0, 160.0);
  }
}

// ---- the deck's speed across output rates -------------------------------------------------------

// One numpy process answers every measurement of a run (numpy's start is
// costly on a loaded machine): a question a line, fields split by tabs; the
// answer "= N values" for the N-th question. What a device received (raw
// 16-bit frames, c of them, from frame `start` for n frames at rate r):
// - heard: the left tone's frequency (Hann window, 8 times zero-padded FFT,
//   parabolic peak) and the file samples consumed a second (the right
//   side's slope fitted by least squares over the file's ramp, the level
//   the tone kept (the resampler's gain) taken out);
// - rising: the tone's frequency, and the file samples consumed a second
//   from the slope of its log level (levels fitted over 20 pieces; the file
//   doubles its level every 20 s);
// - verbatim: 1 when the frames are the file's own (raw, c frames; the
//   first two channels) bit for bit, somewhere in it.
constexpr const char* measure_server_script = R"(import sys, traceback, numpy as np
cache = {}
def tone(v, r):
    n = len(v)
    m = np.abs(np.fft.rfft(v * np.hanning(n), 8 * n))
    k = int(np.argmax(m[8:])) + 8
    a, b, g = np.log(m[k - 1] + 1e-9), np.log(m[k] + 1e-9), np.log(m[k + 1] + 1e-9)
    return (k + 0.5 * (a - g) / (a - 2 * b + g)) * r / (8 * n)
def level(v, hz, rate):
    t = 2 * np.pi * hz / rate * np.arange(len(v))
    c = np.linalg.lstsq(np.c_[np.cos(t), np.sin(t), np.ones(len(v))], v, rcond=None)[0]
    return np.hypot(c[0], c[1])
def frames(path, c, start, n):
    x = np.fromfile(path, dtype='<i2', count=n * c, offset=2 * c * start).astype(float).reshape(-1, c)
    if len(x) < n: raise ValueError('short')
    return x
def ramp_file(ref):
    if ('ramp', ref) not in cache:
        f = np.fromfile(ref, dtype='<i2').astype(float).reshape(-1, 2)
        q = len(f) // 10
        cache['ramp', ref] = (np.polyfit(np.arange(q, len(f) - q), f[q:len(f) - q, 1], 1)[0], level(f[q:2 * q, 0], 1000.0, 16000.0))
    return cache['ramp', ref]
def heard(p, c, start, n, r, ref):
    x = frames(p, int(c), int(start), int(n)); r = float(r)
    hz = tone(x[:, 0], r)
    file_slope, file_level = ramp_file(ref)
    out_slope = np.polyfit(np.arange(len(x)), x[:, 1], 1)[0]
    return hz, out_slope / (level(x[:, 0], hz, r) / file_level) / file_slope * r
def rising(p, c, start, n, r):
    x = frames(p, int(c), int(start), int(n))[:, 0]; n = len(x); r = float(r)
    hz = tone(x, r)
    L = n // 20; levels = []
    for i in range(20):
        t = 2 * np.pi * hz / r * np.arange(i * L, (i + 1) * L)
        q = np.linalg.lstsq(np.c_[np.cos(t), np.sin(t)], x[i * L:(i + 1) * L], rcond=None)[0]
        levels.append(np.hypot(q[0], q[1]))
    slope = np.polyfit((np.arange(20) + 0.5) * L / r, np.log(levels), 1)[0]
    return hz, slope / (np.log(2) / 20) * 16000
def verbatim(p, start, n, f, c):
    start, n, c = int(start), int(n), int(c)
    x = np.fromfile(p, dtype='<i2', count=2 * n, offset=4 * start).reshape(-1, 2)[:, :min(c, 2)]
    if ('frames', f) not in cache: cache['frames', f] = np.fromfile(f, dtype='<i2').reshape(-1, c)[:, :min(c, 2)]
    y = cache['frames', f]
    if len(x) < n: return (0,)
    k = np.flatnonzero(np.all(y[:len(y) - n + 1] == x[0], axis=1))
    return (int(any(np.array_equal(y[i:i + n], x) for i in k)),)
asked = 0
for line in sys.stdin:
    asked += 1
    w = line.rstrip('\n').split('\t')
    try:
        v = {'heard': heard, 'rising': rising, 'verbatim': verbatim}[w[0]](*w[1:])
    except Exception:
        traceback.print_exc()
        v = (-1, -1)
    sys.stdout.write('= %d %s\n' % (asked, ' '.join(repr(float(e)) for e in v)))
    sys.stdout.flush()
)";

class measure_server {
 public:
  measure_server() : p_({"/usr/bin/python3", "-c", measure_server_script}, options()) { p_.start(); }
  // The answer's values; empty when none came.
  std::vector<double> ask(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
    if (!p_.write_stdin(line + "\n")) return {};
    const std::string tag = "= " + std::to_string(++asked_) + " ";
    std::string out;
    size_t at = std::string::npos;
    if (!wait_until(
            [&] {
              out = p_.out_so_far();
              at = out.find(tag);
              return at != std::string::npos && out.find('\n', at) != std::string::npos;
            },
            std::chrono::seconds(60)))
      return {};
    std::istringstream in(out.substr(at + tag.size(), out.find('\n', at) - at - tag.size()));
    std::vector<double> v;
    for (double d = 0; in >> d;) v.push_back(d);
    return v;
  }
  std::string errors() const { return p_.err_so_far(); }

 private:
  static process_options options() {
    process_options o;
    o.stdin_pipe = true;
    return o;
  }
  process p_;
  int asked_ = 0;
};

// A step of the user's: a key to the spectrogram ("comma" slows down,
// "period" speeds up) or, without one, a rate chosen in the output devices
// window's "Sample Rate" menu.
struct deck_step {
  const char* key;
  int rate;
};

class deck_speed_gui : public output_rate_gui {
 protected:
  // The file (raw frames `raw`, `channels` of them, at 16 kHz) plays on a
  // device with `options`; after each step what the device received is
  // measured (the ramp's file, or with `rising` the rising tone's) against
  // the deck's speed (a share of the
  // file's own pace that the keys halve and double) and the output rate:
  // the tone at 1000 Hz x the share (at 1000 Hz when the pitch is kept),
  // the file's pace at 16000 x the share a second, each within half the
  // resampler's 1/128 step of the speed it is asked for (an exact speed:
  // within the measurement's error); at speed 1 (and the pitch at its own)
  // the device receives the file's frames bit for bit. Half a second is
  // measured, from a quarter of a second after a device's open or after
  // the change shows.
  void play_steps(const std::string& file, const std::string& raw, int channels, const std::vector<std::string>& options,
                  bool rising, bool pitch_kept, const std::vector<deck_step>& steps) {
    const std::string played = home().file("played.0");
    measure_server numpy;
    auto heard_in = [&](const std::string&, long from, long frames, int rate) {
      const std::vector<std::string> where = {played, "2", std::to_string(from), std::to_string(frames),
                                              std::to_string(rate)};
      std::vector<std::string> q = {rising ? "rising" : "heard"};
      q.insert(q.end(), where.begin(), where.end());
      if (!rising) q.push_back(raw);
      const std::vector<double> v = numpy.ask(q);
      heard h;
      if (v.size() == 2) h = {v[0], v[1]};
      return h;
    };
    auto app = play_on_device(file, options);
    ASSERT_TRUE(app.started()) << app.start_error();
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    const Window shell = open_output_devices(main, false);
    ASSERT_NE(shell, 0u) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(shell), "700", "0"}));
    const opened_window f = open_window("^kestrova");
    ASSERT_TRUE(f) << f.failure;
    double share = 1.0;
    int rate = 16000;
    std::string trace = "16000";
    for (size_t i = 0; i <= steps.size(); ++i) {
      const deck_step* s = i > 0 ? &steps[i - 1] : nullptr;
      long long from = 0;
      if (s && s->key) {
        share *= std::string(s->key) == "comma" ? 0.5 : 2.0;
        trace += std::string(" ") + s->key;
      } else if (s) {
        rate = s->rate;
        trace += " > " + std::to_string(rate);
      }
      SCOPED_TRACE(trace);
      const double speed = share * 16000.0 / rate;
      // 128 steps on the slower side.
      const double steps = speed < 1.0 ? 128 * speed : 128 / speed;
      const bool exact = std::fabs(steps - std::nearbyint(steps)) < 1e-9;
      const double step = exact ? 0.0 : 0.5 / (128.0 * std::min(speed, 1.0 / speed));
      const double hz = pitch_kept ? 1000.0 : 1000.0 * share, pace = 16000.0 * share;
      const long span = rate / 2;
      if (s && s->key) {
        // Once the last half second shows the change, the next one is all
        // after it.
        long n = file_size(played) / 4, looked = n + span / 2;
        ASSERT_TRUE(key(display(), f.area, s->key));
        // A look every quarter of a second of the device's play.
        wait_until(
            [&] {
              n = file_size(played) / 4;
              if (n < looked + span / 2) return false;
              looked = n;
              const heard h = heard_in(played, n - span, span, rate);
              return std::fabs(h.hz - hz) < 0.05 * hz && std::fabs(h.consumed - pace) < 0.05 * pace;
            },
            std::chrono::seconds(15));
        from = n;
      } else if (s) {
        const std::string asked = "SNDCTL_DSP_SPEED " + std::to_string(rate) + " -> 0 " + std::to_string(rate);
        const auto before = read_log_lines(home().file("calls.log"));
        const size_t closed = log_lines_with(before, {"played "}).size(), was = log_lines_with(before, {asked}).size();
        choose_rate(shell, rate_entry(rate), [&] {
          const auto log = read_log_lines(home().file("calls.log"));
          return log_lines_with(log, {"played "}).size() > closed && log_lines_with(log, {asked}).size() > was;
        });
        from = played_before_last_open(read_log_lines(home().file("calls.log"))) / 4 + rate / 4;
      } else {
        from = rate / 4;
      }
      ASSERT_TRUE(wait_until([&] { return file_size(played) / 4 >= from + span; }, std::chrono::seconds(30)))
          << file_size(played) << "\n" << app.err_so_far();
      const heard h = heard_in(played, from, span, rate);
      // The resampler is off at speed 1, the spectral stage with the pitch
      // at its own.
      const bool plain = speed == 1.0 && (!pitch_kept || share == 1.0);
      // (Elsewhere the tone and the pace tell the resampler's work.)
      const bool verbatim = plain && numpy.ask({"verbatim", played, std::to_string(from), std::to_string(span), raw,
                                                std::to_string(channels)}) == std::vector<double>{1.0};
      std::fprintf(stderr, "%-52s tone %8.2f Hz (%8.2f), %8.1f file samples a second (%7.1f)%s\n", trace.c_str(), h.hz,
                   hz, h.consumed, pace, verbatim ? ", the file's frames" : "");
      if (!pitch_kept) {
        EXPECT_NEAR(h.hz, hz, hz * step + 0.5);
        EXPECT_NEAR(h.consumed, pace, pace * step + 8.0);
      } else if (exact) {
        EXPECT_NEAR(h.hz, hz, 1.0);
        EXPECT_NEAR(h.consumed, pace, 0.02 * pace);
      } else {
        // The pitch scale moves bands of the spectrum by whole groups of
        // bins of the output (rate / 2048 Hz each): a tone between them
        // lands up to 4 bins from twice its place, and the level the pace
        // is read from wavers.
        EXPECT_NEAR(h.hz, hz, hz * step + 4 * rate / 2048.0);
      }
      if (plain) {
        EXPECT_TRUE(verbatim) << "not the file's frames";
      }
      ASSERT_GT(h.hz, 0) << numpy.errors();
    }
    app.stop();
  }
  void play_steps(const std::vector<deck_step>& steps) {
    play_steps(file_, raw_, 2, {}, false, false, steps);
  }
  // The rising tone's file and its raw frames; empty when either failed.
  std::string rising_tone_file(std::string* raw) {
    const std::string file = make_rising_tone(home().file("rising.wav"));
    *raw = file + ".raw";
    if (file.empty() ||
        run_process({"sox", file, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", *raw}).exit_code != 0)
      return std::string();
    return file;
  }
};

// Half speed, to 44.1 kHz and back, then normal speed: the speed comes back
// exactly, and normal speed at the file's own rate plays it plainly.
TEST_F(deck_speed_gui, half_speed_through_44100_comes_back_exactly) {
  play_steps({{"comma", 0}, {nullptr, 44100}, {nullptr, 16000}, {"period", 0}});
}

// The rates up at normal speed; half speed set at 48 kHz, a speed the
// resampler cannot hit, and back to the file's rate and normal speed.
TEST_F(deck_speed_gui, normal_speed_through_the_rates_then_half_speed_set_at_48000_comes_back_exactly) {
  play_steps({{nullptr, 8000}, {nullptr, 11025}, {nullptr, 22050}, {nullptr, 44100}, {nullptr, 48000}, {"comma", 0},
              {nullptr, 16000}, {"period", 0}});
}

// The rates up and back at half speed.
TEST_F(deck_speed_gui, half_speed_through_the_rates_comes_back_exactly) {
  play_steps({{"comma", 0}, {nullptr, 8000}, {nullptr, 11025}, {nullptr, 22050}, {nullptr, 44100}, {nullptr, 48000},
              {nullptr, 16000}, {"period", 0}});
}

// "keep pitch constant": half speed at the tone's own pitch through the
// rates and back, then normal speed.
TEST_F(deck_speed_gui, half_speed_at_a_kept_pitch_through_8000_and_44100_comes_back_exactly) {
  std::string raw;
  const std::string file = rising_tone_file(&raw);
  ASSERT_FALSE(file.empty());
  play_steps(file, raw, 1, {"-playdeck.keep_pitch_constant"}, true, true,
             {{"comma", 0}, {nullptr, 8000}, {nullptr, 44100}, {nullptr, 16000}, {"period", 0}});
}

// "keep pitch constant" with the speed halved at another output rate than
// the file's: the pitch is the tone's own there too, and stays so through
// the rates and back.
TEST_F(deck_speed_gui, half_speed_at_a_kept_pitch_set_at_8000_holds_through_the_rates) {
  std::string raw;
  const std::string file = rising_tone_file(&raw);
  ASSERT_FALSE(file.empty());
  play_steps(file, raw, 1, {"-playdeck.keep_pitch_constant"}, true, true,
             {{nullptr, 8000}, {"comma", 0}, {nullptr, 22050}, {nullptr, 48000}, {nullptr, 16000}, {"period", 0}});
}

}  // namespace
