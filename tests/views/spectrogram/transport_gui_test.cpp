// The main window follows what it shows, through the real program: a new
// transform size chosen from the popup recomputes the picture of a paused
// file; a start prints no form warnings and gives the same geometry every
// time; every offered transform size starts; with no input the notice
// replaces the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <cmath>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

// The time ruler's marker of the pointer's row (a dark triangle pointing at
// the picture, its tip at column 19) on row y.
bool marker_at(const window_image& ruler, int y) {
  return ruler.width > 19 && y < ruler.height && level(ruler.at(15, y)) < 150 && level(ruler.at(19, y)) < 150;
}

class transport_gui : public gui_test {};

TEST_F(transport_gui, a_new_transform_size_recomputes_the_paused_picture) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  auto app = start_kestrova({"-debug", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=88200 of 88200")) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  // One pixel per bin: 1000 Hz lies at bin 46 of 2048 points, 12 of 512.
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) >= 10;
  })) << app.err_so_far();

  choose_transform_size(w, 512);
  // The window narrows to the 256 bins.
  EXPECT_TRUE(wait_until([&] {
    auto g = geometry(x(), area);
    return g && g->width == 256;
  })) << app.err_so_far();
  // The tone's column moves to the 512-point bin in every row with data,
  // and nothing is left at the old column (the spectrogram's rows: the
  // panel's readout text may stand anywhere).
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), area);
    if (img) img = crop(*img, 0, 0, img->width, img->height - 108);
    return img && img->width == 256 && rows_bright_at(*img, 12) >= 10 && rows_bright_at(*img, 46) == 0;
  })) << (img ? rows_bright_at(*img, 12) : -1) << " rows at 12, " << (img ? rows_bright_at(*img, 46) : -1)
      << " at 46\n"
      << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(home().read(".kestrova/kestrova_rc").find("fftsize 512"), std::string::npos);
}

// The shell and drawing area once they hold still for a moment.
struct start_geometry {
  int shell_width = 0, shell_height = 0, area_width = 0, area_height = 0;
  bool operator==(const start_geometry&) const = default;
};

std::string describe(const start_geometry& g) {
  return std::to_string(g.shell_width) + "x" + std::to_string(g.shell_height) + " area " +
         std::to_string(g.area_width) + "x" + std::to_string(g.area_height);
}

TEST_F(transport_gui, starts_print_no_form_warning_and_size_the_window_alike) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "1", "sine", "1000"})
                .exit_code,
            0);
  // A little standard input that ends at once, some that is still open, a
  // file and a plain pause: each started twice.
  const std::string stream(20000, '\0');
  struct start_case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> input;
  } cases[] = {
      {"stdin", {"-stdin", "-format", "le16"}, stream},
      {"file", {path}, std::nullopt},
      {"pause", {"-pause"}, std::nullopt},
  };
  for (const start_case& c : cases) {
    std::vector<start_geometry> seen;
    for (int run = 0; run < 2; ++run) {
      auto app = start_kestrova(c.args, {}, c.input);
      Window w = wait_for_main_window();
      ASSERT_NE(w, 0u) << c.name << "\n" << app.err_so_far();
      start_geometry g, last;
      int same = 0;
      ASSERT_TRUE(wait_until([&] {
        sync(x());
        Window area = drawing_area_of(x(), w);
        auto s = geometry(x(), w);
        auto a = area != 0 ? geometry(x(), area) : std::nullopt;
        if (!s || !a) return false;
        g = {s->width, s->height, a->width, a->height};
        same = g == last ? same + 1 : 0;
        last = g;
        return same >= 5;
      })) << c.name;
      seen.push_back(g);
      ASSERT_TRUE(send_wm_delete(x(), w));
      const auto& r = app.wait();
      EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
      EXPECT_EQ(r.err.find("Abandoned edge synchronization"), std::string::npos) << c.name << "\n" << r.err;
      EXPECT_EQ(r.err.find("Warning:"), std::string::npos) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(seen[0], seen[1]) << c.name << ": " << describe(seen[0]) << " then " << describe(seen[1]);
    // The drawing area fills the shell but for the rulers and the time
    // scroll bar.
    EXPECT_EQ(seen[0].area_height + 23, seen[0].shell_height) << c.name;
    const int bar = c.args[0] == "-stdin" ? 0 : 17;
    EXPECT_EQ(seen[0].area_width + bar + 23, seen[0].shell_width) << c.name << ": " << describe(seen[0]);
  }
}

TEST_F(transport_gui, every_offered_transform_size_gets_a_history_x_allows_and_shows_the_tone) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "2", "sine", "1000"}));
  // At 65536 a column is 0.67 Hz: 1000 Hz stands past the window's 1235
  // columns, 600 Hz within them.
  const std::string low_path = files.file("low_tone.wav");
  ASSERT_TRUE(sox_make(low_path, {"synth", "2", "sine", "600"}));
  for (int size = 128; size <= 65536; size *= 2) {
    SCOPED_TRACE("fftsize " + std::to_string(size));
    const double tone = size == 65536 ? 600.0 : 1000.0;
    // Each start from the defaults, not from what the previous one saved.
    auto app = start_kestrova({"-reset", "-debug", "-fftsize", std::to_string(size), size == 65536 ? low_path : path});
    // Narrow windows have short titles: find the main window by its class.
    Window w = wait_for_window(x(), {"", "^[Kk]estrova$", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=88200 of 88200")) << app.err_so_far();
    // One pixel per bin at 1X, every size included; a line holds only the
    // columns shown, so its width stops at X's largest pixmap (32767).
    const std::string history = "allocate_buffers x=" + std::to_string(std::min(size / 2, 32767)) + " ";
    const std::string err = app.err_so_far();
    EXPECT_NE(err.find(history), std::string::npos) << err;
    EXPECT_EQ(err.find("pixmap ERROR"), std::string::npos) << err;
    // The tone's column, at one bin per column.
    const int column = static_cast<int>(std::lrint(tone / (44100.0 / size)));
    Window area = drawing_area_of(x(), w);
    std::optional<window_image> img;
    EXPECT_TRUE(wait_until([&] {
      img = area != 0 ? capture(x(), area) : std::nullopt;
      return img && img->width > column + 1 && rows_bright_at(*img, column) >= 5;
    })) << (img ? rows_bright_at(*img, column) : -1) << " rows at " << column;
    if (size == 65536) {
      EXPECT_NE(window_name(x(), w).value_or("").find("Hz=1X"), std::string::npos)
          << window_name(x(), w).value_or("");
    }
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& r = app.wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("error("), std::string::npos) << r.err;
  }
}

// The lines of the last history made ("allocate_buffers x=... y=LINES"), or -1.
int last_history_lines(const std::string& err) {
  const size_t at = err.rfind("allocate_buffers x=");
  if (at == std::string::npos) return -1;
  const size_t y = err.find(" y=", at);
  return y == std::string::npos ? -1 : std::atoi(err.c_str() + y + 3);
}

// A file of noise after a silent start: where the noise stands on the
// screen tells which samples a row shows.
std::string noise_after_silence(temp_dir& files, const char* name, const char* rate, const char* silent,
                                const char* noisy) {
  const std::string path = files.file(name);
  const bool made = run_process({"sox", "-n", "-r", rate, "-c", "1", "-b", "16", path, "synth", noisy,
                                 "whitenoise", "vol", "0.5", "pad", silent, "0"})
                        .exit_code == 0;
  return made ? path : std::string();
}

// What the spectrogram shows at Home of a paused file, the window's place
// and the history's lines.
struct home_view {
  int lines = -1;
  int first_noise = -1, last_noise = -1;  // rows
  int right_edge = 0;                      // of the main window, on the root
  int width = 0, height = 0;               // of the main window
  std::string title;
  std::optional<window_image> picture;  // the whole main window
};

std::string describe(const home_view& v) {
  return std::to_string(v.lines) + " lines, noise rows " + std::to_string(v.first_noise) + ".." +
         std::to_string(v.last_noise) + ", right edge " + std::to_string(v.right_edge) + ", " +
         std::to_string(v.width) + "x" + std::to_string(v.height) + " \"" + v.title + "\"";
}

// A file's history holds the spectrogram's rows (the drawing area less the
// spectrum panel): at 1X the whole 5 s file is in view, from Home as from
// the newest end, the silence above and the noise in the last fifth. The
// toolkit's size for the whole window sizes it as the area's own size does.
TEST_F(transport_gui, a_files_history_is_the_spectrograms_rows_and_shows_all_of_it_at_1X) {
  temp_dir files;
  const std::string path = noise_after_silence(files, "quiet.wav", "44100", "4", "1");
  ASSERT_FALSE(path.empty());
  const std::vector<std::vector<std::string>> placements = {
      {"-spectro.geometry", "700x450+0+0"},
      // The same area, the rulers around it.
      {"-geometry", "740x473"},
  };
  struct seen {
    int lines = -1;
    std::pair<int, int> noise;
  };
  std::vector<seen> starts;
  for (const auto& placement : placements) {
    SCOPED_TRACE(placement[0] + " " + placement[1]);
    temp_home own_home;
    std::vector<std::string> args = {"-debug"};
    args.insert(args.end(), placement.begin(), placement.end());
    args.push_back(path);
    auto app = start_kestrova(args, env_changes{}.put("HOME", own_home.path()));
    Window w = wait_for_window(x(), {"", "^[Kk]estrova$", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    Window area = settled_area_after_load(x(), w, app, "read_audio_samples frames=220500 of 220500");
    ASSERT_NE(area, 0u) << app.err_so_far();
    const int rows = last_history_lines(app.err_so_far());
    const auto g = geometry(x(), area);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 700);
    EXPECT_EQ(g->height, 433);
    // The spectrum panel's 108 rows are no part of them.
    EXPECT_EQ(rows, g->height - 108) << app.err_so_far();
    ASSERT_GT(rows, 100);
    auto spectrogram = [&] {
      auto img = steady_picture(x(), area);
      return img ? std::optional<window_image>(crop(*img, 0, 0, img->width, rows)) : std::nullopt;
    };
    std::optional<window_image> newest = spectrogram();
    ASSERT_TRUE(newest);
    ASSERT_TRUE(key(display(), area, "Home"));
    std::optional<window_image> home_picture;
    // The noise stands in the same rows (the pointer's cursor row may not).
    EXPECT_TRUE(wait_until([&] {
      home_picture = spectrogram();
      return home_picture && noise_extent(*home_picture, rows) == noise_extent(*newest, rows);
    })) << "Home scrolled a view that held the whole file";
    ASSERT_TRUE(home_picture);
    // Lines of ceil(224596 / rows) samples; the noise from sample 2048 +
    // 176400 to the file's end, 2048 zeros before the last line.
    const auto [first, last] = noise_extent(*home_picture, rows);
    const double per_row = std::ceil(224596.0 / rows);
    EXPECT_NEAR(first, 178448.0 / per_row, 2.0);
    EXPECT_NEAR(last, 222548.0 / per_row, 2.0);
    starts.push_back({rows, {first, last}});
    close_main_window(app, w);
  }
  ASSERT_EQ(starts.size(), placements.size());
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i].lines, starts[0].lines) << placements[i][0];
    EXPECT_EQ(starts[i].noise, starts[0].noise) << placements[i][0];
  }
}

// A transform size chosen from the popup on a paused file shows what a start
// with that size shows: as many history lines, the file from its start at
// Home and whole at 1X; the widened window stays on the screen. The window
// takes the width such a start takes (the width asked for, no wider than
// the new size's lines), and Quit then a start from the settings written
// brings back every view as it was.
struct popup_size_row {
  std::vector<std::string> placement;  // the window's size on the command line
  int size;                            // from the popup; the start's is 2048
};

TEST_F(transport_gui, a_transform_size_from_the_popup_shows_a_paused_file_as_a_start_with_it) {
  temp_dir files;
  const std::string path = noise_after_silence(files, "late.wav", "8000", "1", "9");
  ASSERT_FALSE(path.empty());
  const int screen_width = DisplayWidth(x(), DefaultScreen(x()));
  const std::vector<popup_size_row> rows = {
      {{"-spectro.geometry", "700x450+268+0"}, 1024},
      {{"-spectro.geometry", "700x450+268+0"}, 4096},
      // The toolkit's size: a window narrower than the start's lines.
      {{"-geometry", "700x450"}, 1024},
      // The toolkit's size, narrower than the new lines.
      {{"-geometry", "1024x900"}, 8192},
  };
  for (const popup_size_row& row : rows) {
    const std::string size_text = std::to_string(row.size);
    SCOPED_TRACE(row.placement[0] + " " + row.placement[1] + ", transform size " + size_text);
    auto look = [&](process& app, Window w, const std::string& made) {
      home_view v;
      Window area = settled_area_after_load(x(), w, app, made);
      EXPECT_NE(area, 0u) << app.err_so_far();
      if (area == 0) return v;
      v.lines = last_history_lines(app.err_so_far());
      const auto g = geometry(x(), area);
      // The lowest bins, in view in each window here whatever its width (a
      // row where the noise begins is judged on the same columns).
      std::optional<window_image> img;
      wait_until([&] {
        if (!key(display(), area, "Home")) return false;
        img = steady_picture(x(), area);
        if (img) img = crop(*img, 0, 0, std::min(img->width, 480), img->height);
        return img.has_value() && noise_extent(*img, g->height - 108).first >= 0;
      });
      if (img) std::tie(v.first_noise, v.last_noise) = noise_extent(*img, g->height - 108);
      const auto frame = geometry(x(), w);
      if (frame) {
        v.right_edge = frame->x + frame->width;
        v.width = frame->width;
        v.height = frame->height;
      }
      v.title = window_name(x(), w).value_or("");
      // The pointer's place shows in the cursor and the panel's readout. Two
      // looks alike do not say the motion is through (a loaded machine may
      // not run the program between them): the picture is taken once the
      // time ruler's marker has left the key helper's row for the pointer's.
      auto time_ruler = [&]() -> std::optional<window_image> {
        const std::vector<Window> rulers = g ? windows_of_size(window_tree(x(), w), 23, g->height) : std::vector<Window>{};
        return rulers.size() == 1 ? capture(x(), rulers[0]) : std::nullopt;
      };
      const auto ruler_before = time_ruler();
      EXPECT_TRUE(ruler_before && marker_at(*ruler_before, 5));
      xdotool(display(), {"mousemove", "--window", window_id_text(area), "40", "20"});
      EXPECT_TRUE(wait_until([&] {
        const auto ruler = time_ruler();
        return ruler && ruler_before && marker_at(*ruler, 20) && ruler->pixels != ruler_before->pixels;
      })) << "the time ruler's marker did not come to the pointer's row";
      v.picture = steady_picture(x(), w);
      return v;
    };
    auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
      args.insert(args.end(), more.begin(), more.end());
      args.push_back(path);
      return args;
    };
    // Chosen from the popup, then Quit.
    temp_home chosen_home;
    const env_changes at_chosen = env_changes{}.put("HOME", chosen_home.path());
    auto app = start_kestrova(with({"-debug"}, row.placement), at_chosen);
    Window w = wait_for_window(x(), {"", "^[Kk]estrova$", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_NE(settled_area_after_load(x(), w, app, "read_audio_samples frames=80000 of 80000"), 0u)
        << app.err_so_far();
    choose_transform_size(w, row.size);
    const home_view chosen = look(app, w, "allocate_buffers x=" + std::to_string(row.size / 2) + " ");
    close_main_window(app, w);
    // A start with that size.
    temp_home fresh_home;
    auto fresh_app = start_kestrova(with({"-debug", "-fftsize", size_text}, row.placement),
                                    env_changes{}.put("HOME", fresh_home.path()));
    Window fw = wait_for_window(x(), {"", "^[Kk]estrova$", true});
    ASSERT_NE(fw, 0u) << fresh_app.err_so_far();
    const home_view fresh = look(fresh_app, fw, "read_audio_samples frames=80000 of 80000");
    close_main_window(fresh_app, fw);
    // The next start, from what Quit wrote.
    auto next_app = start_kestrova({"-debug", path}, at_chosen);
    Window nw = wait_for_window(x(), {"", "^[Kk]estrova$", true});
    ASSERT_NE(nw, 0u) << next_app.err_so_far();
    const home_view next = look(next_app, nw, "read_audio_samples frames=80000 of 80000");
    close_main_window(next_app, nw);

    EXPECT_EQ(chosen.lines, fresh.lines) << describe(chosen) << " / " << describe(fresh);
    // The noise starts a second in and ends with the file, all of it at 1X,
    // in the rows of a start with this size.
    EXPECT_GT(fresh.first_noise, 10) << describe(fresh);
    EXPECT_GT(fresh.last_noise, fresh.lines * 85 / 100) << describe(fresh);
    EXPECT_EQ(chosen.first_noise, fresh.first_noise) << describe(chosen) << " / " << describe(fresh);
    EXPECT_EQ(chosen.last_noise, fresh.last_noise) << describe(chosen) << " / " << describe(fresh);
    EXPECT_LE(chosen.right_edge, screen_width) << describe(chosen);
    EXPECT_LE(fresh.right_edge, screen_width) << describe(fresh);
    // At most the lines' full width (one column a bin, at most 2048 and
    // the screen's), the time scroll bar's 17 and the rulers' 23 beside
    // them, and as a start with that size.
    const int full = std::min({row.size / 2, 2048, screen_width});
    EXPECT_LE(chosen.width, std::min(full + 40, screen_width)) << describe(chosen);
    EXPECT_EQ(chosen.width, fresh.width) << describe(chosen) << " / " << describe(fresh);
    EXPECT_EQ(chosen.height, fresh.height) << describe(chosen) << " / " << describe(fresh);
    EXPECT_NE(chosen.title.find("FFT=" + size_text + " "), std::string::npos) << chosen.title;
    EXPECT_NE(chosen.title.find(" Hz=1X "), std::string::npos) << chosen.title;
    // What came back: the size, the title's readouts and every view.
    EXPECT_EQ(next.width, chosen.width) << describe(next) << " / " << describe(chosen);
    EXPECT_EQ(next.height, chosen.height) << describe(next) << " / " << describe(chosen);
    EXPECT_EQ(next.title, chosen.title);
    EXPECT_EQ(next.lines, chosen.lines);
    ASSERT_TRUE(next.picture && chosen.picture);
    if (next.picture->width == chosen.picture->width && next.picture->height == chosen.picture->height) {
      EXPECT_EQ(differing_pixels(*next.picture, *chosen.picture), 0);
      dump_if_asked(next.picture, "/tmp/popup_size_" + size_text + "_next.ppm");
      dump_if_asked(chosen.picture, "/tmp/popup_size_" + size_text + "_chosen.ppm");
    }
  }
}

}  // namespace
