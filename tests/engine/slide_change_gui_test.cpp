// A slide change while a file is shown paused recomputes the picture: the
// program is brought up in this process on a private Xvfb, the way the
// binary starts, with a file that is silent for its first half and a 1 kHz
// tone for its second, so the row where the tone begins depends on the slide.
#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/buffers.h"
#include "core/display_handles.h"
#include "core/shells.h"
#include "app/startup.h"
#include "core/x_errors.h"
#include "core/display_settings.h"
#include "views/spectrogram/scroll_control_window.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/line_requests.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "support/testkit.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"

namespace {

constexpr int transform = 2048;
constexpr int rate = 44100;
constexpr int silent_frames = rate / 4;  // in seconds below: sox counts "s" at its own rate
constexpr int tone_frames = rate / 4;
constexpr int tone_hz = 1000;

std::unique_ptr<testkit::temp_dir> files;
std::string display_name;

// Starts the program as main does, minus the main loop, which the tests
// run by pumping the toolkit's events.
bool start_with_file(const std::string& file) {
  static std::vector<std::string> words = {"kestrova", "-display", display_name, "-fftsize",
                                           std::to_string(transform), file};
  static std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  return start_program(argc, argv.data()) == -1;
}

std::unique_ptr<testkit::xvfb_server> server;

enum class row_kind { quiet, tone, either };

// What row i of rows shows at slide s: the bottom row shows the newest
// line, whose window ends at the write position w, and each row above it a
// slide earlier; the file lies at [n, n + frames) of that axis. Windows
// across an edge may be either.
row_kind expected_row(int i, int rows, int s, long long w) {
  const long long end = w - static_cast<long long>(rows - 1 - i) * s, start = end - transform;
  const long long tone_start = transform + silent_frames, file_end = tone_start + tone_frames;
  if (start >= tone_start && end <= file_end) return row_kind::tone;
  if (end <= tone_start || start >= file_end) return row_kind::quiet;
  return row_kind::either;
}

int brightness(const testkit::rgb& c) { return c.r + c.g + c.b; }

// A quiet row shows the background or the faint noise floor of silence; a
// tone row has its brightest pixel at the tone's column, well above it.
bool row_is(const testkit::window_image& image, int y, int width, int tone_column, row_kind kind) {
  int best = -1, best_x = -1;
  for (int x = 0; x < width; ++x) {
    const int b = brightness(image.at(x, y));
    if (b > best) {
      best = b;
      best_x = x;
    }
  }
  if (kind == row_kind::quiet) return best < 200;
  return std::abs(best_x - tone_column) <= 2 && best > 300;
}

// The main loop for a moment: events, timers and the work procedures that
// compute lines, which run only when the loop would otherwise wait.
void run_toolkit_briefly() {
  bool fired = false;
  XtAppAddTimeOut(app_context, 5, [](XtPointer flag, XtIntervalId*) { *static_cast<bool*>(flag) = true; },
                  &fired);
  while (!fired) XtAppProcessEvent(app_context, XtIMAll);
  XSync(the_display, False);
}

class slide_change : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = std::make_unique<testkit::temp_dir>();
    ASSERT_TRUE(files->ok());
    // A home of its own: no settings file of the user is read or written.
    setenv("HOME", files->path().c_str(), 1);
    const std::string path = files->file("half_tone.wav");
    ASSERT_EQ(testkit::run_process({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", path,
                                    "synth", "0.25", "sine", std::to_string(tone_hz), "pad", "0.25", "0"})
                  .exit_code,
              0);
    server = std::make_unique<testkit::xvfb_server>();
    ASSERT_TRUE(server->ok()) << server->error();
    display_name = server->display();
    ASSERT_TRUE(start_with_file(path));
  }
  static void TearDownTestSuite() { server.reset(); }

  // Runs the toolkit's events until the picture shows the file at slide s
  // in every row of the window; the first row that differs otherwise.
  int settle_at(int wanted) {
    Display* x = server->connection();
    Window area = XtWindow(spectro_window.drawing_area);
    const int tone_column = tone_hz * transform / rate;
    int wrong = -1;
    const bool settled = testkit::wait_until([&] {
      run_toolkit_briefly();
      // Before the file is loaded its own slide is not known yet.
      const int s = wanted > 0 ? wanted : geometry.slide_size;
      auto image = testkit::capture(x, area);
      if (!image) return false;
      const int width = image->width < transform / 2 ? image->width : transform / 2;
      const int rows = request_display_rows();
      if (rows < 100 || rows > image->height) return false;
      for (int y = 0; y < rows; ++y) {
        const row_kind k = expected_row(y, rows, s, sample_rings.ring_write_pos);
        if (k != row_kind::either && !row_is(*image, y, width, tone_column, k)) {
          wrong = y;
          return false;
        }
      }
      wrong = -1;
      return true;
    });
    return settled ? -1 : wrong;
  }
};

// The overlap control's finished move while paused: every row shows the
// file at the new slide, none a row of the picture before.
TEST_F(slide_change, the_picture_follows_every_slide) {
  ASSERT_NE(spectro_window.drawing_area, nullptr);
  ASSERT_EQ(paused, 1);
  // A file is shown whole: its slide is the one that fits it to the window.
  ASSERT_EQ(settle_at(0), -1) << "at the file's own slide " << geometry.slide_size;
  const int s0 = geometry.slide_size;
  ASSERT_GT(s0, 1);
  // Larger, larger again, back between, back to the file's own and below it:
  // the tone's first row moves down, then up; no row of an earlier picture
  // may stay.
  for (int s : {2 * s0, 4 * s0, 3 * s0, s0, s0 / 2}) {
    SCOPED_TRACE("slide " + std::to_string(s));
    change_slide_size(s, 1);
    ASSERT_EQ(geometry.slide_size, s);
    EXPECT_EQ(settle_at(s), -1);
  }
}

// A mapping's channel change applies the slide it clamps before it applies
// the transform change: the picture, drawn at the slide before, is redrawn
// all the same.
TEST_F(slide_change, a_transform_change_redraws_at_a_slide_applied_before_it) {
  ASSERT_EQ(paused, 1);
  const int s0 = geometry.slide_size;
  ASSERT_EQ(settle_at(s0), -1) << "at the slide the first test left " << s0;
  for (int s : {5 * s0, 2 * s0}) {
    SCOPED_TRACE("slide " + std::to_string(s));
    set_slide_size(s);
    apply_slide_size(0, 0);
    apply_transform_change(0);
    ASSERT_EQ(geometry.slide_size, s);
    EXPECT_EQ(settle_at(s), -1);
  }
}

}  // namespace
