// A file longer than the history can hold at the chosen transform size is
// shown in part, and the user is told how much and how to see all of it.
#include <gtest/gtest.h>

#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

class long_file_gui : public gui_test {};

TEST_F(long_file_gui, a_file_past_the_history_is_named_as_partial_and_a_size_that_holds_it_given) {
  temp_dir files;
  const std::string path = files.file("long.wav");
  // 100 s at 44.1 kHz: 34,455 lines of 128 points (over 32,767), 17,228 of 256.
  ASSERT_TRUE(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "100", "sine", "1000"})
                  .exit_code == 0);
  struct row {
    const char* size;
    bool partial;
  } rows[] = {{"128", true}, {"256", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    auto app = start_kestrova({"-debug", "-fftsize", r.size, path});
    // 64 or 128 columns: too narrow for the title to start with the name.
    Window w = wait_for_window(x(), {"<F1>", "kestrova", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
    if (r.partial) {
      // 32,765 lines of 128 samples: 4,193,920 frames.
      EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=4193920 of 4410000")) << app.err_so_far();
      EXPECT_TRUE(app.wait_for_err("error(file longer than the history holds: showing the first 00:01:35.100 of "
                                   "00:01:40.000; \"-fftsize 256\" or larger shows all of it)"))
          << app.err_so_far();
      EXPECT_NE(wait_for_window(x(), {"^error message", "", true}), 0u) << app.err_so_far();
    } else {
      EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=4410000 of 4410000")) << app.err_so_far();
    }
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    if (!r.partial) {
      EXPECT_EQ(result.err.find("error(file longer"), std::string::npos) << result.err;
    }
  }
}

}  // namespace
