// The average and histogram windows after another file is opened through
// the "open file" dialog, as a user does it: each describes the file now
// loaded (the average's frequency axis at the new rate, the histogram's
// strips and channel colours for the new channels), as a fresh start on that
// file with the same settings shows them. Rows are loads.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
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
  bool flac;  // made by flac from sox's WAVE file
  int seconds;
};

struct load_row {
  const char* name;
  sound_file from, to;
};

class file_load_windows_gui : public gui_test {
 protected:
  std::string make(temp_dir& dir, const std::string& name, const sound_file& s) {
    const std::string wav = dir.file(name + ".wav");
    EXPECT_TRUE(sox_make(wav, {"synth", std::to_string(s.seconds), "sine", "500"}, {.channels = s.channels, .rate = s.rate}));
    if (!s.flac) return wav;
    const std::string flac = dir.file(name + ".flac");
    EXPECT_EQ(run_process({"flac", "-s", "-f", "-o", flac, wav}).exit_code, 0);
    return flac;
  }

  static std::string frames_read(const sound_file& s) {
    const std::string n = std::to_string(static_cast<long long>(s.rate) * s.seconds);
    return "read_audio_samples frames=" + n + " of " + n;
  }

  struct started {
    Window main = 0, average = 0, histogram = 0;
  };

  // The program on path with the average and histogram windows, HOME given
  // (holding the settings every start reads), the windows side by side.
  started start_on(process& app) {
    started s;
    s.main = wait_for_main_window();
    EXPECT_NE(s.main, 0u) << app.err_so_far();
    s.average = wait_for_window(x(), {"^average ", "", true});
    s.histogram = wait_for_window(x(), {"^histogram ", "", true});
    EXPECT_NE(s.average, 0u) << app.err_so_far();
    EXPECT_NE(s.histogram, 0u) << app.err_so_far();
    XMoveWindow(x(), s.average, 0, 560);
    XMoveWindow(x(), s.histogram, 700, 0);
    sync(x());
    return s;
  }

  // Both windows once nothing moves in either.
  std::optional<std::pair<window_image, window_image>> look(const started& s) {
    auto a = steady_picture(x(), s.average);
    auto h = steady_picture(x(), s.histogram);
    if (!a || !h) return std::nullopt;
    return std::make_pair(*a, *h);
  }
};

TEST_F(file_load_windows_gui, the_average_axis_and_the_histogram_strips_describe_the_file_now_loaded) {
  const std::vector<load_row> rows = {
      {"6 channels at 44.1 kHz to an 8 kHz mono FLAC", {6, 44100, false, 3}, {1, 8000, true, 3}},
      {"8 kHz mono to 22.05 kHz stereo", {1, 8000, false, 3}, {2, 22050, false, 3}},
  };
  const std::vector<std::string> options = {"-debug", "-geometry", "512x500", "-average", "-histogram"};
  temp_dir files;
  int homes = 0;
  for (const load_row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string from = make(files, "from" + std::to_string(homes), row.from);
    const std::string to = make(files, "to" + std::to_string(homes), row.to);
    auto args_for = [&](const std::string& path) {
      auto a = options;
      a.push_back(path);
      return a;
    };
    // Every start gets a HOME of its own holding the settings a first
    // start on the old file wrote at quit: the windows keep the sizes they
    // open with, and the starts lay out alike.
    auto new_home = [&](const std::string& saved) {
      const std::string name = "home" + std::to_string(++homes);
      EXPECT_TRUE(files.write(name + "/.keep", ""));
      if (!saved.empty()) {
        EXPECT_TRUE(files.write(name + "/.kestrova/kestrova_rc", saved));
      }
      return files.file(name);
    };
    std::string saved;
    {
      const std::string home = new_home("");
      auto app = start_kestrova(args_for(from), env_changes{}.put("HOME", home));
      const started s = start_on(app);
      ASSERT_TRUE(app.wait_for_err(frames_read(row.from))) << app.err_so_far();
      ASSERT_TRUE(look(s));
      ASSERT_EQ(close_main_window(app, s.main).exit_code, 0);
      saved = read_file(home + "/.kestrova/kestrova_rc");
      ASSERT_FALSE(saved.empty());
    }
    // The reference: a fresh start on the file loaded below.
    std::optional<std::pair<window_image, window_image>> fresh;
    {
      auto app = start_kestrova(args_for(to), env_changes{}.put("HOME", new_home(saved)));
      const started s = start_on(app);
      ASSERT_TRUE(app.wait_for_err(frames_read(row.to))) << app.err_so_far();
      ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1020"}));
      fresh = look(s);
      ASSERT_TRUE(fresh) << app.err_so_far();
      ASSERT_EQ(close_main_window(app, s.main).exit_code, 0);
    }
    auto app = start_kestrova(args_for(from), env_changes{}.put("HOME", new_home(saved)));
    const started s = start_on(app);
    ASSERT_TRUE(app.wait_for_err(frames_read(row.from))) << app.err_so_far();
    const Window area = tone_picture::settled_area_after_load(x(), s.main, app, frames_read(row.from));
    ASSERT_NE(area, 0u) << app.err_so_far();
    auto before = look(s);
    ASSERT_TRUE(before);
    // The file named in the dialog, as typed.
    ASSERT_TRUE(key(display(), area, "alt+o"));
    const Window dialog = wait_for_window(x(), {"^open file$", "", true});
    ASSERT_NE(dialog, 0u) << app.err_so_far();
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, to));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    ASSERT_TRUE(app.wait_for_err(frames_read(row.to))) << app.err_so_far();
    ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1020"}));
    std::optional<std::pair<window_image, window_image>> after;
    const bool same = wait_until([&] {
      after = look(s);
      return after && differing_pixels(after->first, fresh->first) == 0 &&
             differing_pixels(after->second, fresh->second) == 0;
    });
    ASSERT_TRUE(after);
    EXPECT_EQ(differing_pixels(after->first, fresh->first), 0) << "the average window differs from a fresh start's";
    EXPECT_EQ(differing_pixels(after->second, fresh->second), 0)
        << "the histogram window differs from a fresh start's";
    // The old file's windows were not the new one's already.
    EXPECT_NE(differing_pixels(before->first, fresh->first), 0);
    EXPECT_NE(differing_pixels(before->second, fresh->second), 0);
    if (!same) {
      dump_if_asked(fresh->first, "/tmp/load_average_fresh.ppm");
      dump_if_asked(after->first, "/tmp/load_average_after.ppm");
      dump_if_asked(fresh->second, "/tmp/load_histogram_fresh.ppm");
      dump_if_asked(after->second, "/tmp/load_histogram_after.ppm");
    }
    ASSERT_EQ(close_main_window(app, s.main).exit_code, 0);
  }
}

}  // namespace
