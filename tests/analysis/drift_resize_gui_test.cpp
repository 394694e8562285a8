// A new transform size chosen from the popup while auto drift is at work:
// while the live average's deferred search has slices queued, and while a
// paste's search runs behind its progress bar. The program keeps running
// and takes the new size everywhere (spectrogram and average widths).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class drift_resize_gui : public gui_test {
 protected:
  // Centre rows of the entries of a posted menu: bands of rows holding
  // label text (black when sensitive, mid grey when not).
  std::vector<int> entry_rows(Window menu) {
    std::vector<int> rows;
    auto img = capture(x(), menu);
    if (!img) return rows;
    int start = -1;
    for (int y = 0; y <= img->height; ++y) {
      bool text = false;
      for (int xx = 4; y < img->height && xx < 60 && xx < img->width - 4; ++xx) {
        rgb p = img->at(xx, y);
        if (p == rgb{0, 0, 0} || (p.r == p.g && p.g == p.b && p.r > 60 && p.r < 150)) text = true;
      }
      if (text && start < 0) start = y;
      if (!text && start >= 0) {
        if (y - start >= 4) rows.push_back((start + y - 1) / 2);
        start = -1;
      }
    }
    return rows;
  }

  Window open_entry(Window menu, size_t index, size_t expected_entries) {
    // The rows once the menu is drawn whole: two looks in a row agree.
    std::vector<int> rows, last;
    wait_until([&] {
      last = rows;
      rows = entry_rows(menu);
      return rows.size() >= expected_entries && rows == last;
    });
    EXPECT_EQ(rows.size(), expected_entries);
    if (rows.size() <= index) return 0;
    // The menu itself is no new menu, even when a loaded server lists it
    // only now.
    std::vector<Window> before = find_windows(x(), {});
    before.push_back(menu);
    click(display(), menu, 30, rows[index], 1);
    return wait_for_new_menu(before);
  }

  // popup > process > transform size > the size (128 first).
  void choose_transform_size(Window main, int size) {
    // The average window may lie over it.
    XRaiseWindow(x(), main);
    XSync(x(), False);
    std::vector<Window> before = find_windows(x(), {});
    ASSERT_TRUE(click(display(), main, 100, 100, 3));
    Window popup = wait_for_new_menu(before);
    ASSERT_NE(popup, 0u) << "no popup";
    Window process = open_entry(popup, 3, 9);
    ASSERT_NE(process, 0u) << "no process menu";
    Window sizes = open_entry(process, 2, 4);
    ASSERT_NE(sizes, 0u) << "no transform size menu";
    std::vector<int> rows;
    wait_until([&] {
      rows = entry_rows(sizes);
      return rows.size() >= 10;
    });
    ASSERT_EQ(rows.size(), 10u);
    const int index = static_cast<int>(std::lrint(std::log2(size / 128.0)));
    ASSERT_TRUE(click(display(), sizes, 30, rows[static_cast<size_t>(index)], 1));
  }

  // The spectrogram's drawing area reaches the width of the new size's bins.
  bool spectrogram_width(Window main, int width) {
    Window area = tone_picture::drawing_area_of(x(), main);
    return area != 0 && wait_until([&] {
             auto g = geometry(x(), area);
             return g && g->width == width;
           });
  }

  // Quits as a window manager would ask; the teardown frees the search.
  void quit(process& app, Window main) {
    ASSERT_TRUE(send_wm_delete(x(), main));
    const auto& r = app.wait();
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
};

// Mono 16-bit little-endian samples of a sine at f Hz.
std::string tone_stream(long samples, double f, double rate, double amplitude) {
  std::string s(static_cast<size_t>(samples) * 2, '\0');
  for (long i = 0; i < samples; ++i) {
    const int v = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * f * static_cast<double>(i) / rate)));
    s[2 * i] = static_cast<char>(v & 255);
    s[2 * i + 1] = static_cast<char>((v >> 8) & 255);
  }
  return s;
}

// Live input collected into the average with auto drift (thousands of
// paths): the deferred search has work queued when the size changes. Both
// windows take the new size, collecting goes on, and the program quits
// cleanly.
TEST_F(drift_resize_gui, new_size_while_the_deferred_search_is_queued) {
  // Fed at its own pace and looping, so the input never ends while the size
  // changes. Fed faster than the search keeps up with, the live loop never
  // returns to the toolkit and the popup never comes.
  process_options options;
  options.env = child_env();
  options.working_directory = home().path();
  options.stdin_pipe = true;
  process app({kestrova_binary(), "-debug", "-stdin", "-samplerate", "44100", "-fftsize", "2048", "-average",
               "-driftintegrator.auto_drift", "-driftintegrator.auto_drift_quality", "4"},
              options);
  ASSERT_TRUE(app.start()) << app.start_error();
  paced_feed feed(app, blocks_of(tone_stream(44100, 990.52734375, 44100.0, 16384.0), 4410 * 2, true),
                  std::chrono::milliseconds(100), std::chrono::milliseconds(200));
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window average = wait_for_window(x(), {"^average ", "", true});
  ASSERT_NE(average, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] {
    return window_name(x(), average).value_or("").rfind("average  COLLECTING", 0) == 0;
  })) << window_name(x(), average).value_or("") << "\n" << app.err_so_far();
  Window plot = tone_picture::drawing_area_of(x(), average);
  ASSERT_NE(plot, 0u);
  choose_transform_size(main, 1024);
  EXPECT_TRUE(spectrogram_width(main, 512)) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    auto g = geometry(x(), plot);
    return g && g->width == 512;
  })) << app.err_so_far();
  // The input was still flowing: the size changed while collecting.
  EXPECT_TRUE(window_name(x(), average).value_or("").rfind("average  COLLECTING", 0) == 0);
  ASSERT_TRUE(app.running()) << app.err_so_far();
  quit(app, main);
}

// A paste searched with the brute force at a fine quality runs for a long
// time behind its progress bar. The size chosen meanwhile waits until the
// paste has ended (here by Stop), then applies everywhere, the average's
// plot included (one column per bin); a paste at the new size runs and stops
// cleanly.
TEST_F(drift_resize_gui, new_size_while_a_paste_runs) {
  temp_dir dir("drift-resize");
  const std::string wav = dir.file("tone.wav");
  const auto made = run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "20", "sine",
                                 "990.52734375", "vol", "0.5"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto app = start_kestrova({"-debug", "-fftsize", "2048", "-average", "-driftintegrator.auto_drift",
                             "-driftintegrator.paste_algorithm", "3", "-driftintegrator.auto_drift_quality", "8", wav});
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  Window average = wait_for_window(x(), {"^average", "", true});
  ASSERT_NE(average, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("line work done") != std::string::npos; },
                         std::chrono::seconds(60)))
      << app.err_so_far();
  Window plot = tone_picture::drawing_area_of(x(), average);
  ASSERT_NE(plot, 0u);
  ASSERT_TRUE(wait_until([&] {
    auto g = geometry(x(), plot);
    return g && g->width == 1024;
  }));
  for (int size : {1024, 512}) {
    SCOPED_TRACE(size);
    XRaiseWindow(x(), average);
    XSync(x(), False);
    ASSERT_TRUE(click(display(), plot, 200, 200, 2));  // button 2 pastes while paused
    const Window progress = wait_for_window(x(), {"^paste average$", "", true}, std::chrono::seconds(30));
    ASSERT_NE(progress, 0u) << app.err_so_far();
    choose_transform_size(main, size);
    // The paste is still at work: the size waits for it.
    ASSERT_TRUE(window_exists(x(), progress)) << "the paste ended too soon to test";
    auto area = geometry(x(), tone_picture::drawing_area_of(x(), main));
    EXPECT_TRUE(area && area->width == size) << (area ? area->width : -1);
    // Stop, at the progress window's button (raised over the main window).
    XRaiseWindow(x(), progress);
    XSync(x(), False);
    ASSERT_TRUE(click(display(), progress, 130, 16, 1));
    ASSERT_TRUE(wait_for_window_gone(x(), progress, std::chrono::seconds(60))) << app.err_so_far();
    EXPECT_TRUE(spectrogram_width(main, size / 2)) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] {
      auto g = geometry(x(), plot);
      return g && g->width == size / 2;
    })) << app.err_so_far();
    ASSERT_TRUE(app.running()) << app.err_so_far();
  }
  quit(app, main);
}

}  // namespace
