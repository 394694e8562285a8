// Out of memory in the real program: calloc is made to fail (a test-only
// LD_PRELOAD library) for the running averages of a measurement window, the
// waveform's windowing overlay and its point buffers. Each is reported, that
// part goes away, and the rest keeps working.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "analysis/measurements.h"
#include "support/testkit.h"
#include "support/test_libraries.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class allocation_failure_gui : public gui_test {};

bool sanitized() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libasan") != std::string::npos || line.find("libtsan") != std::string::npos) return true;
  return false;
}

TEST_F(allocation_failure_gui, failed_buffers_close_or_hide_their_part_only) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer runtime owns calloc";
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000", "vol", "0.5"}, {.dither = false}));
  env_changes env;
  env.put("LD_PRELOAD", test_library_path("preload_allocfail"));
  // A running average (one record, its size from the program's own header so
  // a change to the record cannot make the failure miss), the overlay's
  // 65538 points and a channel's 2 x 2048 points.
  env.put("KALLOCFAIL_CALLOC", "1x" + std::to_string(sizeof(running_average)) + ",65538x4,4096x4");
  auto app = start_kestrova({"-debug", "-waveform", "-waveform.geometry", "1024x180", "-measurement.primary_Hz",
                             "-measurement.utc_time", path},
                            env);
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = wait_for_window(x(), {"^waveform", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  // The time window needs no averages: it opens.
  EXPECT_NE(wait_for_window(x(), {"^UTC time$", "", true}), 0u) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    const std::string e = app.err_so_far();
    return e.find("measurement buffer out of memory ERROR") != std::string::npos &&
           e.find("waveform windowing out of memory ERROR") != std::string::npos &&
           e.find("waveform buffer out of memory ERROR") != std::string::npos;
  })) << app.err_so_far();
  EXPECT_TRUE(find_windows(x(), {"^primary Hz$", "", true}).empty());
  // The user is told in the error dialog ("-debug" traces what it shows).
  EXPECT_NE(app.err_so_far().find("error(measurement buffer out of memory ERROR "), std::string::npos)
      << app.err_so_far();
  Window dialog = wait_for_window(x(), {"^error message$", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), dialog));
  EXPECT_TRUE(wait_until([&] { return !window_viewable(x(), dialog); }));
  ASSERT_TRUE(xdotool(display(), {"windowmove", window_id_text(w), "100", "600"}));
  ASSERT_TRUE(xdotool(display(), {"windowraise", window_id_text(w)}));
  Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  // The waveform still draws its zero line; no trace and no overlay.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "--window", window_id_text(area), "600", "100"}));
  int zero = 0, other = 0;
  EXPECT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img) return false;
    zero = other = 0;
    for (int xx = 0; xx < 700; ++xx) zero += img->at(xx, 89).r + img->at(xx, 89).g + img->at(xx, 89).b > 60;
    for (int y = 20; y < img->height; ++y)
      for (int xx = 100; xx < 550; ++xx)
        if (y != 89) other += img->at(xx, y).r + img->at(xx, y).g + img->at(xx, y).b > 60;
    return zero == 700 && other == 0;
  })) << zero << " " << other << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

}  // namespace
