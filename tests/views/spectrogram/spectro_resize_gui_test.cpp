// Resizing the main window of a paused file: the program is brought up in
// this process on a private Xvfb, the way the binary starts, and the test
// sends configure requests as a window manager would. Narrower only repacks
// the computed columns (no transform runs); wider computes the new columns;
// sizes of 0 are ignored and the drawing size never exceeds 2048.
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/display_handles.h"
#include "app/startup.h"
#include "views/spectrogram/scroll_control_window.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "support/testkit.h"
#include "core/run_mode.h"

namespace {

std::unique_ptr<testkit::temp_dir> files;
std::unique_ptr<testkit::xvfb_server> server;
std::string display_name;

bool start_with_file(const std::string& file) {
  static std::vector<std::string> words = {"kestrova", "-display", display_name, "-fftsize", "2048",
                                           "-geometry", "1000x300", file};
  static std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  return start_program(argc, argv.data()) == -1;
}

void run_toolkit_briefly() {
  bool fired = false;
  XtAppAddTimeOut(app_context, 5, [](XtPointer flag, XtIntervalId*) { *static_cast<bool*>(flag) = true; }, &fired);
  while (!fired) XtAppProcessEvent(app_context, XtIMAll);
  XSync(the_display, False);
}

// Events until nothing computes for a while: the transform count holds
// still over several turns of the loop. A 2048-column picture computed anew
// on a loaded machine can take longer than the usual wait.
bool settle() {
  unsigned long long last = ~0ULL;
  int still = 0;
  return testkit::wait_until(
      [&] {
        run_toolkit_briefly();
        const unsigned long long now = transform_counter.load();
        still = now == last && spectro_layout.resize_timer == 0 ? still + 1 : 0;
        last = now;
        return still >= 20;
      },
      3 * testkit::default_timeout);
}

void request_size(int width, int height) {
  Display* d = server->connection();
  XResizeWindow(d, XtWindow(app_shell), static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d, False);
}

class spectro_resize : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = std::make_unique<testkit::temp_dir>();
    ASSERT_TRUE(files->ok());
    setenv("HOME", files->path().c_str(), 1);
    const std::string path = files->file("noise.wav");
    ASSERT_EQ(testkit::run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "whitenoise"})
                  .exit_code,
              0);
    server = std::make_unique<testkit::xvfb_server>();
    ASSERT_TRUE(server->ok()) << server->error();
    display_name = server->display();
    ASSERT_TRUE(start_with_file(path));
  }
  static void TearDownTestSuite() { server.reset(); }
};

TEST_F(spectro_resize, narrower_repacks_and_wider_computes_the_new_columns) {
  ASSERT_NE(spectro_window.drawing_area, nullptr);
  ASSERT_EQ(paused, 1);
  ASSERT_TRUE(settle());
  const int width = spectro_window.width;
  ASSERT_GT(width, 700);
  Dimension shell_width = 0, shell_height = 0;
  XtVaGetValues(app_shell, XmNwidth, &shell_width, XmNheight, &shell_height, nullptr);

  const unsigned long long before = transform_counter.load();
  const long long cursor_jobs = spectro_time.cursor_jobs;
  const long long repacks = spectro_layout.resize_repacks, recomputes = spectro_layout.resize_recomputes;
  request_size(shell_width - 300, shell_height);
  ASSERT_TRUE(testkit::wait_until([&] {
    run_toolkit_briefly();
    return spectro_window.width <= width - 250;
  })) << spectro_window.width;
  ASSERT_TRUE(settle());
  // Only the spectrum under the cursor may be computed, never a line.
  EXPECT_LE(transform_counter.load() - before,
            static_cast<unsigned long long>(spectro_time.cursor_jobs - cursor_jobs))
      << "narrower computed lines";
  EXPECT_GT(spectro_layout.resize_repacks, repacks);
  EXPECT_EQ(spectro_layout.resize_recomputes, recomputes);
  EXPECT_EQ(channel_groups[0].width, spectro_window.width);

  request_size(shell_width, shell_height);
  ASSERT_TRUE(testkit::wait_until([&] {
    run_toolkit_briefly();
    return spectro_window.width >= width - 20;
  })) << spectro_window.width;
  ASSERT_TRUE(settle());
  EXPECT_GT(transform_counter.load(), before) << "wider computed nothing";
  EXPECT_GT(spectro_layout.resize_recomputes, recomputes);

  // A size of 0 is refused by the server and changes nothing here; a huge
  // one leaves the drawing size at most 2048.
  request_size(5000, 3000);
  ASSERT_TRUE(settle());
  EXPECT_LE(spectro_window.width, 2048);
  EXPECT_LE(spectro_window.height, 2048);
  EXPECT_GT(spectro_window.width, 0);
}

// The overlap scale: while it is dragged the slide follows every 60 ms but
// nothing is recomputed; the release recomputes the picture.
TEST_F(spectro_resize, an_overlap_drag_changes_the_slide_and_only_the_release_recomputes) {
  ASSERT_TRUE(settle());
  const int slide = geometry.slide_size;
  const unsigned long long before = transform_counter.load();
  const long long cursor_jobs = spectro_time.cursor_jobs;
  scroll_control_overlap_moved(50, 0);
  ASSERT_TRUE(testkit::wait_until([&] {
    run_toolkit_briefly();
    return geometry.slide_size != slide && scroll_control.apply_timer == 0;
  })) << geometry.slide_size;
  ASSERT_TRUE(settle());
  EXPECT_LE(transform_counter.load() - before,
            static_cast<unsigned long long>(spectro_time.cursor_jobs - cursor_jobs))
      << "a drag recomputed lines";
  scroll_control_overlap_moved(50, 1);
  EXPECT_TRUE(testkit::wait_until([&] {
    run_toolkit_briefly();
    return transform_counter.load() - before >
           static_cast<unsigned long long>(spectro_time.cursor_jobs - cursor_jobs);
  })) << "the release computed nothing";
  ASSERT_TRUE(settle());
}

}  // namespace
