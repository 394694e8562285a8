// The rate monitor in the real program: standard input fed at a paced 8000
// frames per second is measured at that rate in the "-debugrate" log; the
// JACK input reads the server's rate from the start; a second record device
// enabled while recording restarts the measurement, and calibrate takes only
// a settled rate.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/oss_emulator.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

class stats_gui_test : public gui_test {};
// Rates within 1 % of the devices' own: run alone (see tests/CMakeLists.txt).
class stats_serial_gui_test : public gui_test {};

struct rate_line {
  double t, rate;
};

std::vector<rate_line> rate_lines(const std::string& log) {
  std::vector<rate_line> lines;
  static const std::regex line("(^|\n)([0-9]+\\.[0-9]{6}) ([0-9]+\\.[0-9]{6})(?=\n)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    lines.push_back({std::stod((*it)[2]), std::stod((*it)[3])});
  return lines;
}

// A "-debugrate" row: the seconds since the measurement restarted and the
// rate of every stream measured.
struct rate_row {
  double t = 0;
  std::vector<double> rates;
};

// The rows of the log from its last column header on (the last restart
// that printed one, and any restart after a potential drop since: its
// seconds start again). Only whole lines count.
std::vector<rate_row> rows_since_last_header(const std::string& log) {
  std::vector<rate_row> rows;
  static const std::regex numbers("[0-9]+\\.[0-9]{6}( [0-9]+\\.[0-9]{6})+");
  std::istringstream in(log.substr(0, log.rfind('\n') + 1));
  for (std::string line; std::getline(in, line);) {
    if (line == "# seconds sample_rate") {
      rows.clear();
      continue;
    }
    if (!std::regex_match(line, numbers)) continue;
    std::istringstream fields(line);
    rate_row r;
    fields >> r.t;
    for (double v; fields >> v;) r.rates.push_back(v);
    rows.push_back(r);
  }
  return rows;
}

std::string rows_text(const std::vector<rate_row>& rows) {
  std::string text;
  char field[32];
  for (const rate_row& r : rows) {
    std::snprintf(field, sizeof field, "%.3f", r.t);
    text += field;
    for (double v : r.rates) std::snprintf(field, sizeof field, " %.1f", v), text += field;
    text += "\n";
  }
  return text;
}

// Every row from `from` seconds on holds `streams` rates within 1 % of
// `rate`, but for a dip the next row has recovered from: a moment in which
// the loaded machine kept the program from reading (its timer runs late
// then too), which a measurement counted from the wrong start could not
// do, since its error only shrinks as 1/t. A dip followed by a restart of
// the measurement (the next row's time is earlier) is a device the loaded
// machine let run dry, which restarts the count. Returns the rows checked.
int expect_rows_at_rate(const std::vector<rate_row>& rows, double from, double rate, size_t streams) {
  int checked = 0;
  auto near = [&](const rate_row& l, size_t i) { return std::fabs(l.rates[i] - rate) <= 0.01 * rate; };
  for (size_t k = 0; k < rows.size(); ++k) {
    const rate_row& l = rows[k];
    EXPECT_EQ(l.rates.size(), streams) << rows_text(rows);
    if (l.rates.size() != streams) return checked;
    if (l.t < from) continue;
    for (size_t i = 0; i < streams; ++i) {
      const bool recovered =
          k + 1 < rows.size() && (rows[k + 1].t < l.t || near(rows[k + 1], i));
      EXPECT_TRUE(near(l, i) || recovered) << "stream " << i << " at " << l.t << " s\n" << rows_text(rows);
    }
    ++checked;
  }
  return checked;
}

TEST_F(stats_gui_test, debugrate_measures_a_paced_standard_input_at_its_rate) {
  process_options options = kestrova_options();
  options.stdin_pipe = true;
  process app({kestrova_binary(), "-stdin", "-samplerate", "8000", "-debugrate", "-debugtimer", "0"}, options);
  ASSERT_TRUE(app.start()) << app.start_error();
  // The log opens with the date line and the column header.
  ASSERT_TRUE(app.wait_for_err("# seconds sample_rate\n")) << app.err_so_far();
  EXPECT_TRUE(std::regex_search(app.err_so_far(),
                                std::regex("(^|\n)# \\d{4}:\\d\\d:\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\n"
                                           "# seconds sample_rate\n")))
      << app.err_so_far();
  // A paced writer: 8000 frames of a quiet ramp each second, in 100 ms blocks.
  std::string block(800 * 2, '\0');
  for (size_t i = 0; i < block.size(); i += 2) block[i] = static_cast<char>(i & 63);
  paced_feed feed(app, blocks_of(block, block.size(), true), std::chrono::milliseconds(100));
  // Frames counted between two log lines at least 3 s apart, over the time
  // between them: the rate the program measured over that stretch.
  double measured = 0;
  const bool converged = wait_until(
      [&] {
        const auto lines = rate_lines(app.err_so_far());
        if (lines.size() < 2) return false;
        const rate_line& last = lines.back();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
          if (last.t - it->t >= 3.0 && it->t > 1.0) {
            measured = (last.rate * last.t - it->rate * it->t) / (last.t - it->t);
            return std::fabs(measured - 8000.0) <= 400.0;
          }
        }
        return false;
      },
      std::chrono::seconds(40), std::chrono::milliseconds(100));
  feed.stop();
  EXPECT_TRUE(converged) << "measured " << measured << "\n" << app.err_so_far().substr(0, 4000);
  // No rate line within the first half second.
  for (const auto& l : rate_lines(app.err_so_far())) EXPECT_GT(l.t, 0.5);
  app.close_stdin();
  app.stop();
}

// Playing a file to a device: the play side counts the fragments it
// writes, and the rate is measured from the start of the play (only its
// presence and sign are checked, not its value).
TEST_F(stats_gui_test, debugrate_measures_a_play_device_from_the_start_of_the_play) {
  const std::string f = home().file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", f, "synth", "20", "sine", "300"})
                .exit_code,
            0);
  oss_emulator_config device;
  device.sink = home().path();
  // A device that plays in real time with a large buffer: one that takes
  // everything at once, or a one-page pipe that turns writable only once
  // empty, is found empty at every refill, which counts a potential drop
  // and restarts the measurement each time.
  device.paced = true;
  auto app = start_kestrova({"-play", "-fragsize", "12", "-debugrate", "-debugtimer", "0", f}, oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(wait_until([&] { return rate_lines(app.err_so_far()).size() >= 3; })) << app.err_so_far();
  for (const auto& l : rate_lines(app.err_so_far())) {
    EXPECT_GT(l.t, 0.5);
    EXPECT_GT(l.rate, 0.0) << l.t;
  }
  app.stop();
}

// Recording from a device whose buffer overflows while the program stands
// still (stopped by a signal: the device is fed on in real time): the
// potential drop turns the device's measured rate red in the input devices
// window, and the next record start shows it in the normal colour again.
TEST_F(stats_gui_test, a_potential_drop_turns_the_rate_red_until_the_next_record_start) {
  oss_emulator_config device;
  device.paced = true;
  // Four fragments of 4096 bytes: under half a second of stereo at 8000 Hz.
  device.buffer = 16384;
  auto app = start_kestrova({"-samplerate", "8000", "-fragsize", "12", "-inputdevices", "-debugrate", "-debugtimer", "0"},
                            oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window in = wait_for_window(x(), {"^input devices", "", true});
  ASSERT_NE(in, 0u) << app.err_so_far();
  auto red_pixels = [&] {
    auto img = capture(x(), in);
    if (!img) return -1;
    int n = 0;
    for (int y = 0; y < img->height; ++y)
      for (int xx = 0; xx < img->width; ++xx) {
        const rgb c = img->at(xx, y);
        if (c.r > 180 && c.g < 90 && c.b < 90) ++n;
      }
    return n;
  };
  auto lines_now = [&] { return rate_lines(app.err_so_far()).size(); };
  // A rate measured and shown, in the normal colour.
  ASSERT_TRUE(wait_until([&] { return lines_now() >= 2 && red_pixels() == 0; })) << red_pixels() << "\n"
                                                                                    << app.err_so_far();
  // The program stands still for longer than the device buffer lasts; the
  // pause is the stimulus, repeated should the first overflow be read
  // before it fills the buffer.
  bool red = false;
  for (int attempt = 0; attempt < 3 && !red; ++attempt) {
    ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
    red = wait_until([&] { return red_pixels() > 20; }, std::chrono::seconds(5));
  }
  EXPECT_TRUE(red) << app.err_so_far();
  // Pause, then record again: the next rate is shown in the normal colour.
  auto title = [&] { return window_name(x(), main).value_or(""); };
  ASSERT_TRUE(key(display(), main, "Pause"));
  ASSERT_TRUE(wait_until([&] { return title().find("timebase=") != std::string::npos; })) << title();
  const size_t before_restart = lines_now();
  ASSERT_TRUE(key(display(), main, "Pause"));
  ASSERT_TRUE(wait_until([&] { return title().find("timebase=") == std::string::npos; })) << title();
  EXPECT_TRUE(wait_until([&] { return lines_now() > before_restart && red_pixels() == 0; }))
      << red_pixels() << " red pixels\n" << app.err_so_far();
  app.stop();
}

// After a potential drop the rate is measured from the drop: the readings
// that follow (two seconds and more after it) are within 2 % of the device's
// 8000 Hz, in the "-debugrate" log and in the input devices window, whose
// calibrate button takes the row's reading as the device rate (the title
// shows it).
TEST_F(stats_gui_test, after_a_potential_drop_the_rate_is_measured_from_the_drop) {
  oss_emulator_config device;
  device.paced = true;
  // Fragments of 1024 bytes (32 ms of stereo at 8000 Hz), a buffer of half a second.
  device.buffer = 16384;
  auto app = start_kestrova({"-samplerate", "8000", "-fragsize", "10", "-inputdevices", "-debugrate", "-debugtimer", "0"},
                            oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window in = wait_for_window(x(), {"^input devices", "", true});
  ASSERT_NE(in, 0u) << app.err_so_far();
  // The readings after the last restart of the measurement (its seconds
  // start again from near 0).
  auto since_restart = [&] {
    const auto all = rate_lines(app.err_so_far());
    size_t from = 0;
    for (size_t i = 1; i < all.size(); ++i)
      if (all[i].t < all[i - 1].t) from = i;
    return std::vector<rate_line>(all.begin() + static_cast<long>(from), all.end());
  };
  ASSERT_TRUE(wait_until([&] { return rate_lines(app.err_so_far()).size() >= 3; })) << app.err_so_far();
  const size_t before = rate_lines(app.err_so_far()).size();
  // The program stands still for longer than the device buffer lasts: the
  // overflow read at once when it goes on is a potential drop.
  bool dropped = false;
  for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
    ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    wait_until([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(5));
    ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
    dropped = wait_until(
        [&] {
          const auto all = rate_lines(app.err_so_far());
          for (size_t i = std::max<size_t>(before, 1); i < all.size(); ++i)
            if (all[i].t < all[i - 1].t) return true;
          return false;
        },
        std::chrono::seconds(5));
  }
  ASSERT_TRUE(dropped) << app.err_so_far();
  // Readings of two seconds and more after the drop settle within 2 % (a
  // loaded machine may deliver the backlog late, so the test waits for the
  // last three); none of them is a multiple of the rate.
  std::vector<rate_line> late;
  ASSERT_TRUE(wait_until(
      [&] {
        late.clear();
        for (const rate_line& l : since_restart())
          if (l.t >= 2.0) late.push_back(l);
        if (late.size() < 3) return false;
        for (size_t i = late.size() - 3; i < late.size(); ++i)
          if (std::fabs(late[i].rate - 8000.0) > 160.0) return false;
        return true;
      },
      std::chrono::seconds(40)))
      << app.err_so_far();
  for (const rate_line& l : late) EXPECT_LT(l.rate, 1.5 * 8000.0) << "at " << l.t << " s after the drop";
  std::fprintf(stderr, "after the drop: %.6f at %.3f s, %.6f at %.3f s\n", late.front().rate, late.front().t,
               late.back().rate, late.back().t);
  // The device row's reading, taken by its calibrate button.
  auto title = [&] { return window_name(x(), main).value_or(""); };
  auto rate_shown = [&]() -> double {
    const std::string t = title();
    const size_t at = t.find("sample_rate=");
    return at == std::string::npos ? -1.0 : std::atof(t.c_str() + at + 12);
  };
  int button_height = 0;
  const Window button = testkit::first_calibrate_button(x(), in, &button_height);
  ASSERT_NE(button, 0u);
  ASSERT_TRUE(wait_until([&] { return rate_shown() == 8000.0; })) << title();
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(in)}));
  // Each click takes the rate measured at that moment, once it has
  // settled (before, a message says so: it is closed): one lands within 2 %.
  bool moved = false;
  for (int attempt = 0; attempt < 30 && !moved; ++attempt) {
    ASSERT_TRUE(click(display(), button, 10, button_height / 2));
    moved = wait_until([&] { return rate_shown() != 8000.0 && std::fabs(rate_shown() - 8000.0) <= 160.0; },
                       std::chrono::seconds(1));
    if (const Window message = wait_for_window(x(), {"^error message$", "", true}, std::chrono::milliseconds(100))) {
      ASSERT_TRUE(send_wm_delete(x(), message) && wait_for_window_gone(x(), message));
    }
  }
  ASSERT_TRUE(moved) << title() << "\n" << app.err_so_far();
  EXPECT_NEAR(rate_shown(), 8000.0, 160.0) << title();
  app.stop();
}

// The device rows of a device window, top down: each row's form
// (its enable toggle, a gadget, is at 8, 0 in it) and its calibrate button
// (the tallest window at x 284; the texts there have no frame).
struct device_row_windows {
  Window form = 0, calibrate = 0;
  int calibrate_height = 0;
};

std::vector<device_row_windows> device_rows(Display* d, Window in) {
  std::vector<std::pair<int, device_row_windows>> found;
  std::function<void(Window)> walk = [&](Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    device_row_windows row;
    row.form = w;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.x == 284 &&
          a.height > row.calibrate_height)
        row.calibrate = children[i], row.calibrate_height = a.height;
    }
    if (row.calibrate != 0) {
      int ax = 0, ay = 0;
      Window child = 0;
      XTranslateCoordinates(d, w, in, 0, 0, &ax, &ay, &child);
      found.push_back({ay, row});
    }
    for (unsigned i = 0; i < n; ++i) walk(children[i]);
    if (children) XFree(children);
  };
  walk(in);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<device_row_windows> rows;
  for (const auto& f : found) rows.push_back(f.second);
  return rows;
}

// Two cards at 48 kHz, recording from the first: enabling the second with
// its toggle restarts the measurement, so that from 2 s after the change
// both rows read within 1 % of 48000. The first reading after each of ten
// changes, on and off, is within 1 % already: it counts every frame that
// arrived since the change, also those the program has not read yet.
// Calibrate pressed on the first reading after the change is refused with
// a message and the device rate stays; pressed once the rate has settled
// it takes it, off by no more than 3.15 ms of the time measured (50 ppm
// over 63 s), and the settings file keeps that calibration.
TEST_F(stats_serial_gui_test, a_device_enabled_while_recording_is_measured_from_the_change) {
  oss_emulator_config device;
  device.paced = true;
  device.mixers = "0,1";
  device.dsps = "0,1";
  auto app = start_kestrova({"-debug", "-samplerate", "48000", "-fragsize", "11", "-inputdevices", "-debugrate",
                             "-debugtimer", "0"},
                            oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window in = wait_for_window(x(), {"^input devices", "", true});
  ASSERT_NE(in, 0u) << app.err_so_far();
  auto rate_shown = [&]() -> std::string {
    const std::string t = window_name(x(), main).value_or("");
    const size_t at = t.find("sample_rate=");
    return at == std::string::npos ? "" : t.substr(at + 12, t.find(' ', at) - at - 12);
  };
  // The first card alone has been measured for a while.
  std::vector<rate_row> rows;
  ASSERT_TRUE(wait_until([&] {
    rows = rows_since_last_header(app.err_so_far());
    return !rows.empty() && rows.back().rates.size() == 1 && rows.back().t >= 3.0;
  })) << app.err_so_far().substr(0, 4000);
  ASSERT_EQ(rate_shown(), "48000");
  std::vector<device_row_windows> devices;
  ASSERT_TRUE(wait_until([&] { return (devices = device_rows(x(), in)).size() >= 2; })) << devices.size();
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(in)}));
  // The second card on and off ten times: the first reading after each
  // change, of every card recording. A change after which the program
  // stood still for longer than the cards' buffers last (a potential drop:
  // the next reading restarts) lost frames that never arrived; it does not
  // count, and another change follows.
  std::string first_readings;
  bool second_on = false;
  for (int change = 0, clean = 0; clean < 10; ++change) {
    ASSERT_LT(change, 20) << "a potential drop after most changes\n" << first_readings;
    second_on = !second_on;
    const size_t cards = second_on ? 2 : 1;
    const size_t before = app.err_so_far().size();
    ASSERT_TRUE(click(display(), devices[1].form, 20, 10));
    ASSERT_TRUE(wait_until([&] {
      const std::string err = app.err_so_far();
      if (err.find("# seconds sample_rate\n", before) == std::string::npos) return false;
      rows = rows_since_last_header(err);
      return rows.size() >= 2 && rows.front().rates.size() == cards;
    })) << app.err_so_far().substr(0, 4000);
    first_readings += rows_text({rows.front()});
    if (rows[1].t < rows[0].t) {
      first_readings += "(a potential drop)\n";
      continue;
    }
    ++clean;
    for (double rate : rows.front().rates)
      EXPECT_NEAR(rate, 48000.0, 480.0) << "change " << change + 1 << ": " << rows_text({rows.front()});
  }
  std::fprintf(stderr, "first readings after ten changes:\n%s", first_readings.c_str());
  // Ten changes leave the second card off.
  if (second_on) {
    ASSERT_TRUE(click(display(), devices[1].form, 20, 10));
    ASSERT_TRUE(wait_until([&] {
      rows = rows_since_last_header(app.err_so_far());
      return !rows.empty() && rows.front().rates.size() == 1;
    })) << app.err_so_far().substr(0, 4000);
  }
  const std::string refusal = "error(calibrate Sample Rate: the measured rate has not settled yet, try again in ";
  // A loaded machine may stall the program right after the change: the
  // backlog the cards queued meanwhile is then read as a potential drop,
  // which restarts the measurement without a header, and the rows after it
  // count that backlog (the program shows them red). The change is then
  // made again, off and on, so that the rows checked follow the change
  // alone.
  double pressed_after = -1;
  bool clean = false;
  for (int attempt = 0; attempt < 4 && !clean; ++attempt) {
    if (attempt > 0) {
      ASSERT_TRUE(click(display(), devices[1].form, 20, 10));
      ASSERT_TRUE(wait_until([&] {
        rows = rows_since_last_header(app.err_so_far());
        return !rows.empty() && rows.front().rates.size() == 1;
      })) << app.err_so_far().substr(0, 4000);
    }
    ASSERT_TRUE(click(display(), devices[1].form, 20, 10));
    // The first reading of both cards after the change.
    ASSERT_TRUE(wait_until([&] {
      rows = rows_since_last_header(app.err_so_far());
      return !rows.empty() && rows.front().rates.size() == 2;
    })) << app.err_so_far().substr(0, 4000);
    // Calibrate pressed now is refused with a message (or, in the moment
    // after a restart, finds no rate at all); either way nothing is stored.
    pressed_after = rows.back().t;
    const size_t before_press = app.err_so_far().size();
    const size_t rows_at_press = rows.size();
    ASSERT_TRUE(click(display(), devices[0].calibrate, 10, devices[0].calibrate_height / 2));
    bool refused = false;
    ASSERT_TRUE(wait_until([&] {
      const std::string err = app.err_so_far();
      refused = err.find(refusal, before_press) != std::string::npos;
      return refused || rows_since_last_header(err).size() >= rows_at_press + 3;
    })) << app.err_so_far().substr(0, 4000);
    EXPECT_EQ(rate_shown(), "48000") << "pressed " << pressed_after << " s after the change";
    if (refused) {
      const Window message = wait_for_window(x(), {"^error message$", "", true});
      ASSERT_NE(message, 0u);
      ASSERT_TRUE(send_wm_delete(x(), message));
      ASSERT_TRUE(wait_for_window_gone(x(), message));
    }
    // Every reading from 2 s after the change, of both cards.
    ASSERT_TRUE(wait_until(
        [&] {
          rows = rows_since_last_header(app.err_so_far());
          return !rows.empty() && rows.back().t >= 6.0;
        },
        std::chrono::seconds(40)))
        << app.err_so_far().substr(0, 4000);
    clean = true;
    for (size_t i = 1; i < rows.size(); ++i)
      if (rows[i].t < rows[i - 1].t) clean = false;
    if (!clean) std::fprintf(stderr, "a potential drop after the change, made again:\n%s", rows_text(rows).c_str());
  }
  ASSERT_TRUE(clean) << "a potential drop after every change\n" << rows_text(rows);
  EXPECT_GE(expect_rows_at_rate(rows, 2.0, 48000.0, 2), 5) << rows_text(rows);
  std::fprintf(stderr, "two cards, calibrate refused at %.3f s:\n%s", pressed_after, rows_text(rows).c_str());
  // Settled: the press takes the first card's rate as the device rate.
  ASSERT_TRUE(click(display(), devices[0].calibrate, 10, devices[0].calibrate_height / 2));
  ASSERT_TRUE(wait_until([&] { return rate_shown() != "48000"; })) << app.err_so_far().substr(0, 4000);
  const std::string calibrated_text = rate_shown();
  const double calibrated = std::atof(calibrated_text.c_str());
  EXPECT_NEAR(calibrated, 48000.0, 480.0) << calibrated_text;
  // The reading it took, and the seconds it was measured over.
  rows = rows_since_last_header(app.err_so_far());
  double measured_over = 0;
  for (const rate_row& r : rows)
    if (std::fabs(r.rates[0] - calibrated) < 1e-3) measured_over = r.t;
  ASSERT_GT(measured_over, 2.0) << calibrated_text << "\n" << rows_text(rows);
  EXPECT_LE(std::fabs(calibrated / 48000.0 - 1.0) * measured_over, 3.15e-3)
      << calibrated_text << " Hz measured over " << measured_over << " s";
  ASSERT_TRUE(send_wm_delete(x(), main));
  const process_result ended = app.wait();
  EXPECT_TRUE(ended.exited && ended.exit_code == 0) << ended.err.substr(0, 4000);
  const std::string rc = read_file(home().path() + "/.kestrova/kestrova_rc");
  std::smatch ppm;
  ASSERT_TRUE(std::regex_search(rc, ppm, std::regex("(^|\n)calibratesr (-?[0-9]+\\.[0-9]{9})\n"))) << rc;
  EXPECT_NEAR(std::stod(ppm[2]), (calibrated / 48000.0 - 1.0) * 1e6, 1.0) << rc;
  std::fprintf(stderr, "calibrated %s Hz over %.3f s, calibratesr %s ppm\n", calibrated_text.c_str(), measured_over,
               std::string(ppm[2]).c_str());
}

// Playing to two cards at 48 kHz: enabling the second with its toggle in
// the output devices window restarts the measurement with the outputs, so
// that from 2 s after the change both rows read within 1 % of 48000.
TEST_F(stats_serial_gui_test, a_play_device_enabled_while_playing_is_measured_from_the_change) {
  const std::string f = home().file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", f, "synth", "60", "sine", "300"})
                .exit_code,
            0);
  oss_emulator_config device;
  device.paced = true;
  device.mixers = "0,1";
  device.dsps = "0,1";
  device.sink = home().path();
  auto app = start_kestrova({"-play", "-fragsize", "11", "-outputdevices", "-debugrate", "-debugtimer", "0", f},
                            oss_emulator_env(device));
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  const Window out = wait_for_window(x(), {"^output devices", "", true});
  ASSERT_NE(out, 0u) << app.err_so_far();
  std::vector<rate_row> rows;
  ASSERT_TRUE(wait_until([&] {
    rows = rows_since_last_header(app.err_so_far());
    return !rows.empty() && rows.back().rates.size() == 1 && rows.back().t >= 2.0;
  })) << app.err_so_far().substr(0, 4000);
  std::vector<device_row_windows> devices;
  ASSERT_TRUE(wait_until([&] { return (devices = device_rows(x(), out)).size() >= 2; })) << devices.size();
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(out)}));
  ASSERT_TRUE(click(display(), devices[1].form, 20, 10));
  ASSERT_TRUE(wait_until(
      [&] {
        rows = rows_since_last_header(app.err_so_far());
        return !rows.empty() && rows.front().rates.size() == 2 && rows.back().t >= 6.0;
      },
      std::chrono::seconds(40)))
      << app.err_so_far().substr(0, 4000);
  EXPECT_GE(expect_rows_at_rate(rows, 2.0, 48000.0, 2), 5) << rows_text(rows);
  std::fprintf(stderr, "two play cards:\n%s", rows_text(rows).c_str());
  app.stop();
}

// The JACK input's rate is measured from the first period that brings
// samples after the client connected, not from before the connection:
// every reading from 1.5 s on is within 1 % of the server's rate (a period
// of 10.7 ms is then at most 0.7 % of the time measured), twice in a row at
// 48 kHz and at 96 kHz. The server runs in real time where the system
// allows it, so that a loaded machine rarely makes it drop a period; a drop
// starts the measurement again, and the readings from 1.5 s after it count
// as well.
class stats_jack_serial_gui_test : public jack_gui_fixture {
 protected:
  // One run against a fresh server: the readings since the last restart
  // that printed the column header, those from 1.5 s on within 1 %.
  void expect_the_server_rate_from_the_start(int rate, int period) {
    SCOPED_TRACE(std::to_string(rate) + " Hz, period " + std::to_string(period));
    jack_options options;
    options.rate = rate;
    options.period = period;
    options.realtime = true;
    jack_server server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    auto app = start_kestrova({"-jack", "-inconnect", "system", "-debugrate", "-debugtimer", "0"}, server.client_env());
    ASSERT_TRUE(app.started()) << app.start_error();
    std::vector<rate_row> rows, settled;
    ASSERT_TRUE(wait_until(
        [&] {
          rows = rows_since_last_header(app.err_so_far());
          settled.clear();
          for (const rate_row& l : rows)
            if (l.t >= 1.5) settled.push_back(l);
          return settled.size() >= 6;
        },
        std::chrono::seconds(50)))
        << app.err_so_far().substr(0, 4000);
    ASSERT_TRUE(server.connected("kestrova:in_1", "system:capture_1")) << server.lsp({"-c"});
    EXPECT_GE(expect_rows_at_rate(rows, 1.5, rate, 1), 6) << rows_text(rows);
    std::fprintf(stderr, "JACK %d Hz, period %d:\n%s", rate, period, rows_text(rows).c_str());
    app.stop();
  }
};

TEST_F(stats_jack_serial_gui_test, the_jack_input_reads_48_khz_from_the_start_twice_in_a_row) {
  expect_the_server_rate_from_the_start(48000, 512);
  if (HasFatalFailure()) return;
  expect_the_server_rate_from_the_start(48000, 512);
}

TEST_F(stats_jack_serial_gui_test, the_jack_input_reads_96_khz_from_the_start) {
  expect_the_server_rate_from_the_start(96000, 1024);
}


// ---- the stats window's texts, read in pixels ----

// The text fields' font in the program's resources, then the server's
// fallback, which the toolkit takes when that font is missing.
const char* const field_fonts[] = {"*helvetica-medium-r-normal--12-*", "fixed"};

// A text as a font draws it: ink per pixel of its box, row-major.
struct text_picture {
  std::vector<bool> ink;
  int width = 0, height = 0;
};

text_picture picture_of(Display* d, XFontStruct* font, const std::string& text) {
  text_picture t;
  t.width = XTextWidth(font, text.c_str(), static_cast<int>(text.size()));
  t.height = font->ascent + font->descent;
  t.ink = drawn_ink(d, font, text, t.width);
  return t;
}

bool dark(rgb c) { return c.r + c.g + c.b < 3 * 128; }

// A value as the window writes it: four blanks, then right-aligned in 10.
std::string value_text(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "    %10lld", value);
  return text;
}

// The first place (top to bottom, left to right) where the text stands
// whole, dark on a light ground: every pixel of its box, blanks included.
std::optional<std::pair<int, int>> place_of(const window_image& img, const text_picture& t) {
  if (t.ink.empty()) return std::nullopt;
  for (int top = 0; top + t.height <= img.height; ++top)
    for (int left = 0; left + t.width <= img.width; ++left) {
      bool match = true;
      // From the right, where the digits stand: a miss shows early.
      for (int x = t.width - 1; x >= 0 && match; --x)
        for (int y = 0; y < t.height && match; ++y)
          match = dark(img.at(left + x, top + y)) == t.ink[static_cast<size_t>(y) * t.width + x];
      if (match) return std::make_pair(left, top);
    }
  return std::nullopt;
}

// The smallest window of the tree holding the point (root coordinates).
const tree_node* window_holding(const tree_node& node, int x, int y) {
  const window_geometry& g = node.geom;
  if (!g.viewable || x < g.x || y < g.y || x >= g.x + g.width || y >= g.y + g.height) return nullptr;
  for (const tree_node& child : node.children)
    if (const tree_node* inner = window_holding(child, x, y)) return inner;
  return &node;
}

// The viewable windows of the tree as wide as width, the tree's root too.
void collect_of_width(const tree_node& node, int width, std::vector<window_geometry>& out) {
  if (node.geom.viewable && node.geom.width == width) out.push_back(node.geom);
  for (const tree_node& child : node.children) collect_of_width(child, width, out);
}

// A value text of the stats window as the user sees it: where it stands
// whole, the field that shows it, and whether the widest text of its kind,
// drawn from the same place, ends inside that field and inside the window.
struct shown_value {
  bool whole = false;
  window_geometry field;
  int widest_end = 0;  // root x just past the widest text
};

shown_value look_for(Display* d, Window shell, const window_image& img, XFontStruct* font, const std::string& text,
                     const std::string& widest) {
  shown_value v;
  const auto at = place_of(img, picture_of(d, font, text));
  const auto shell_at = geometry(d, shell);
  if (!at || !shell_at) return v;
  v.whole = true;
  const tree_node tree = window_tree(d, shell);
  const int x = shell_at->x + at->first, y = shell_at->y + at->second;
  if (const tree_node* field = window_holding(tree, x, y)) v.field = field->geom;
  v.widest_end = x + XTextWidth(font, widest.c_str(), static_cast<int>(widest.size()));
  return v;
}

// Fed faster than real time, the transform count passes 100000: the
// "stats" window shows it whole, and each of its texts (the counters, and
// the device rows of the panel its arrow opens) lies in a field wide
// enough for the widest value of its kind, inside the window.
TEST_F(stats_gui_test, every_text_shows_its_widest_value_whole) {
  // One transform per 4 samples of a 128-sample window: 123456 transforms.
  const int transforms = 123456, slide = 4;
  std::string samples(static_cast<size_t>(transforms) * slide * 2, '\0');
  for (size_t i = 0; i < samples.size(); i += 2) samples[i] = static_cast<char>((i / 2) % 64);
  auto app = start_kestrova({"-stdin", "-format", "le16", "-samplerate", "8000", "-fftsize", "128", "-slidesize",
                             std::to_string(slide), "-stats"},
                            {}, samples);
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window shell = wait_for_window(x(), {"^stats$", "", true}, 2 * default_timeout);
  ASSERT_NE(shell, 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(shell)}));
  const std::string count = value_text(transforms);
  XFontStruct* font = nullptr;
  std::optional<window_image> img;
  const bool counted = wait_until(
      [&] {
        img = capture(x(), shell);
        if (!img) return false;
        for (const char* name : field_fonts) {
          XFontStruct* f = XLoadQueryFont(x(), name);
          if (f == nullptr) continue;
          if (place_of(*img, picture_of(x(), f, count))) {
            font = f;
            return true;
          }
          XFreeFont(x(), f);
        }
        return false;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(200));
  dump_if_asked(img, "stats_count.ppm");
  ASSERT_TRUE(counted) << "\"" << count << "\" is not shown whole\n" << app.err_so_far();
  const auto shell_at = geometry(x(), shell);
  ASSERT_TRUE(shell_at.has_value());
  const int window_end = shell_at->x + shell_at->width;
  // The transform count is a 32-bit count.
  const shown_value counted_at = look_for(x(), shell, *img, font, count, value_text(4294967295LL));
  EXPECT_LE(counted_at.widest_end, counted_at.field.x + counted_at.field.width);
  EXPECT_LE(counted_at.widest_end, window_end);
  // The panel, opened with its arrow: the window grows to show it.
  const tree_node tree = window_tree(x(), shell);
  const std::vector<Window> arrows = windows_of_size(tree, 11, 11);
  ASSERT_EQ(arrows.size(), 1u);
  const int closed_height = shell_at->height;
  ASSERT_TRUE(click(display(), arrows[0], 5, 5));
  // Standard input's frames count in the first fragments row.
  const std::string frames = value_text(static_cast<long long>(transforms) * slide);
  const bool opened = wait_until([&] {
    const auto now = geometry(x(), shell);
    img = capture(x(), shell);
    return now && now->height > closed_height && img && place_of(*img, picture_of(x(), font, frames));
  });
  dump_if_asked(img, "stats_panel.ppm");
  ASSERT_TRUE(opened) << "the panel did not open with \"" << frames << "\" whole";
  const int open_end = geometry(x(), shell)->x + geometry(x(), shell)->width;
  const shown_value fragments = look_for(x(), shell, *img, font, frames, value_text(9999999999LL));
  EXPECT_LE(fragments.widest_end, fragments.field.x + fragments.field.width);
  EXPECT_LE(fragments.widest_end, open_end);
  // The most pending, then the device's fragment count (at most 32767).
  const shown_value pending = look_for(x(), shell, *img, font, "         0,  0", "2147483647,  32767");
  ASSERT_TRUE(pending.whole);
  EXPECT_LE(pending.widest_end, pending.field.x + pending.field.width);
  EXPECT_LE(pending.widest_end, open_end);
  // Every other value field is as wide as one of those two and lies inside
  // the window: five counters, 16 fragments and 9 fill rows; 16 pending
  // rows (a label may happen to be as wide).
  std::vector<window_geometry> values, pendings;
  const tree_node open_tree = window_tree(x(), shell);
  collect_of_width(open_tree, counted_at.field.width, values);
  collect_of_width(open_tree, pending.field.width, pendings);
  EXPECT_GE(values.size(), 30u);
  EXPECT_GE(pendings.size(), 16u);
  EXPECT_EQ(fragments.field.width, counted_at.field.width);
  for (const auto* fields : {&values, &pendings})
    for (const window_geometry& g : *fields) {
      EXPECT_GE(g.x, shell_at->x);
      EXPECT_LE(g.x + g.width, open_end);
      EXPECT_LE(g.y + g.height, geometry(x(), shell)->y + geometry(x(), shell)->height);
    }
  XFreeFont(x(), font);
  app.stop();
}

}  // namespace
