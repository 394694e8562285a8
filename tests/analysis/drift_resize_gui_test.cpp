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
#include "support/tone_stream.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class drift_resize_gui : public gui_test {
 protected:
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

// Live input collected into the average with auto drift (thousands of
// paths): the deferred search has work queued when the size changes. Both
// windows take the new size, collecting goes on, and the program quits
// cleanly.
TEST_F(drift_resize_gui, new_size_while_the_deferred_search_is_queued) {
  // Fed at its own pace and looping, so the input never ends while the size
  // changes. Fed faster than the search keeps up with, the live loop never
  // returns to the toolkit and the popup never comes.
  process_options options = kestrova_options();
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
