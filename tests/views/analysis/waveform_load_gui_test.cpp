// The waveform window after another file is opened through the "open file"
// dialog, as a user does it: its strips and its level ruler describe the
// channels of the file now loaded, as a fresh start on that file shows them.
// The dialog is closed from over the level ruler alone, so the ruler is
// exposed while the new file loads and the plot beside it is not: the ruler
// must not keep what it draws then. Rows are loads.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

struct sound_file {
  int channels;
  int rate;
};

struct load_row {
  const char* name;
  sound_file from, to;
};

constexpr int seconds = 3;
// The waveform window at the foot of the screen, below where the dialog
// opens, as wide as the screen allows.
constexpr int waveform_x = 0, waveform_y = 780;

class waveform_load_gui : public gui_test {
 protected:
  std::string make(temp_dir& dir, const std::string& name, const sound_file& s) {
    const std::string wav = dir.file(name + ".wav");
    EXPECT_TRUE(sox_make(wav, {"synth", std::to_string(seconds), "sine", "500", "vol", "0.5"},
                         {.channels = s.channels, .rate = s.rate, .dither = false}));
    return wav;
  }

  static std::string frames_read(const sound_file& s) {
    const std::string n = std::to_string(static_cast<long long>(s.rate) * seconds);
    return "read_audio_samples frames=" + n + " of " + n;
  }

  static std::vector<std::string> args_for(const std::string& path) {
    return {"-debug", "-waveform", "-waveform.geometry",
            "1200x180+" + std::to_string(waveform_x) + "+" + std::to_string(waveform_y), path};
  }

  // A trace is drawn: lit columns in the plot's middle rows.
  static bool traced(const window_image& img) {
    int lit_rows = 0;
    for (int y = 40; y < img.height - 40; ++y) lit_rows += lit_in_row(img, y, 100, img.width - 100) > 0;
    return lit_rows > (img.height - 80) / 2;
  }

  // The waveform window once its picture has settled, the pointer away.
  std::optional<window_image> look(Window waveform) {
    EXPECT_TRUE(xdotool(display(), {"mousemove", "1270", "1020"}));
    return steady_picture(x(), waveform);
  }
};

TEST_F(waveform_load_gui, the_strips_and_the_level_ruler_describe_the_file_now_loaded) {
  const std::vector<load_row> rows = {
      {"stereo at 22.05 kHz to 6 channels at 44.1 kHz", {2, 22050}, {6, 44100}},
      {"6 channels at 44.1 kHz to stereo at 22.05 kHz", {6, 44100}, {2, 22050}},
  };
  temp_dir files;
  int n = 0;
  for (const load_row& row : rows) {
    SCOPED_TRACE(row.name);
    ++n;
    const std::string from = make(files, "from" + std::to_string(n), row.from);
    const std::string to = make(files, "to" + std::to_string(n), row.to);
    auto new_home = [&](const std::string& name) {
      EXPECT_TRUE(files.write(name + std::to_string(n) + "/.keep", ""));
      return files.file(name + std::to_string(n));
    };
    // The reference: a fresh start on the file loaded below.
    std::optional<window_image> fresh;
    {
      auto app = start_kestrova(args_for(to), env_changes{}.put("HOME", new_home("fresh")));
      const Window main = wait_for_main_window();
      ASSERT_NE(main, 0u) << app.err_so_far();
      const Window waveform = wait_for_window(x(), {"^waveform ", "", true});
      ASSERT_NE(waveform, 0u) << app.err_so_far();
      ASSERT_TRUE(app.wait_for_err(frames_read(row.to))) << app.err_so_far();
      ASSERT_TRUE(tone_picture::settled_area_after_load(x(), main, app, frames_read(row.to)));
      ASSERT_TRUE(wait_until([&] {
        fresh = look(waveform);
        return fresh && traced(*fresh);
      })) << app.err_so_far();
      ASSERT_EQ(close_main_window(app, main).exit_code, 0);
    }
    auto app = start_kestrova(args_for(from), env_changes{}.put("HOME", new_home("load")));
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    const Window waveform = wait_for_window(x(), {"^waveform ", "", true});
    ASSERT_NE(waveform, 0u) << app.err_so_far();
    const Window area = tone_picture::settled_area_after_load(x(), main, app, frames_read(row.from));
    ASSERT_NE(area, 0u) << app.err_so_far();
    const auto before = look(waveform);
    ASSERT_TRUE(before);
    // The file named in the dialog, as typed.
    ASSERT_TRUE(key(display(), area, "alt+o"));
    const Window dialog = wait_for_window(x(), {"^open file$", "", true});
    ASSERT_NE(dialog, 0u) << app.err_so_far();
    // Nothing exposed the plot (its late refresh would mend the ruler).
    const auto opened_at = geometry(x(), dialog);
    ASSERT_TRUE(opened_at);
    ASSERT_LE(opened_at->y + opened_at->height, waveform_y) << "the dialog opened over the waveform window";
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, to));
    // The dialog over the level ruler (the window's left 23 columns) and
    // nothing of the plot, where its closing exposes only the ruler.
    XMoveWindow(x(), dialog, waveform_x + 20 - opened_at->width, waveform_y - 50);
    sync(x());
    ASSERT_TRUE(wait_until([&] {
      const auto g = geometry(x(), dialog);
      return g && g->x + g->width == waveform_x + 20 && g->y == waveform_y - 50;
    }));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    ASSERT_TRUE(app.wait_for_err(frames_read(row.to))) << app.err_so_far();
    std::optional<window_image> after;
    wait_until([&] {
      after = look(waveform);
      return after && differing_pixels(*after, *fresh) == 0;
    });
    ASSERT_TRUE(after);
    EXPECT_EQ(differing_pixels(*after, *fresh), 0) << "the waveform window differs from a fresh start's";
    // The old file's window was not the new one's already.
    EXPECT_NE(differing_pixels(*before, *fresh), 0);
    dump_if_asked(fresh, "/tmp/waveform_load_fresh" + std::to_string(n) + ".ppm");
    dump_if_asked(after, "/tmp/waveform_load_after" + std::to_string(n) + ".ppm");
    ASSERT_EQ(close_main_window(app, main).exit_code, 0);
  }
}

}  // namespace
