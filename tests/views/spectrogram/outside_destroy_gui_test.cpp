// Windows destroyed by another client (a tool that destroys windows rather
// than asking them to close): the main window's end quits as a window
// manager's close does, settings written, paused on a file or halfway
// through a load; another window's end closes that window, and nothing goes
// on drawing into windows that are gone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/held_decoder.h"
#include "support/stalled_reader.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class outside_destroy_gui : public gui_test {
 protected:
  std::string rc() { return home().path() + "/.kestrova/kestrova_rc"; }

  // The program's temporaries left in the settings directory.
  std::vector<std::string> strays() {
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home().path() + "/.kestrova", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find(".kestrova-tmp-") != std::string::npos) left.push_back(name);
    }
    return left;
  }

  static long x_error_lines(const std::string& err) {
    long n = 0;
    for (std::size_t at = err.find("X error"); at != std::string::npos; at = err.find("X error", at + 1)) ++n;
    return n;
  }

  bool destroy(Window w) { return xdotool(display(), {"windowclose", window_id_text(w)}); }

  static int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // A 40 s FLAC file loading with options, its decoder held after its first
  // blocks until the file "go" appears in dir.
  process start_held_load(const temp_dir& dir, std::vector<std::string> options) {
    const std::string wav = dir.file("long.wav"), flac = dir.file("long.flac");
    env_changes held;
    const bool made =
        run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "40", "sine", "1000"})
                .exit_code == 0 &&
        run_process({"flac", "-s", "-f", "-o", flac, wav}).exit_code == 0 && hold_flac_output(dir, 24, held);
    EXPECT_TRUE(made) << "no held FLAC file";
    options.insert(options.begin(), "-debug");
    options.push_back(flac);
    return start_kestrova(options, held);
  }

  // The end of a run whose main window another client destroyed: it must
  // exit by itself, with status 0, having written its settings and said no
  // X error.
  void expect_quit_as_closed(process& app) {
    const process_result& r = app.wait();
    EXPECT_FALSE(r.timed_out) << "still running with its main window gone\n" << r.err.substr(0, 2000);
    EXPECT_TRUE(r.exited) << r.err.substr(0, 2000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(x_error_lines(r.err), 0) << r.err.substr(0, 2000);
    const std::string text = read_file(rc());
    EXPECT_NE(("\n" + text).find("\nspectro.geometry "), std::string::npos) << text;
    EXPECT_EQ(strays(), std::vector<std::string>{});
  }
};

TEST_F(outside_destroy_gui, main_window_destroyed_while_paused_quits_and_saves) {
  temp_dir files;
  const std::string wav = files.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "3", "sine", "1000"})
                .exit_code,
            0);
  process app = start_kestrova({wav});
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(destroy(main));
  expect_quit_as_closed(app);
}

TEST_F(outside_destroy_gui, main_window_destroyed_during_a_load_quits_and_saves) {
  temp_dir dir;
  process app = start_held_load(dir, {});
  ASSERT_TRUE(app.wait_for_err("load phase first lines", std::chrono::seconds(30))) << app.err_so_far();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(destroy(main));
  // The decoder goes on only once the window is gone: the rest of the load
  // would draw into it.
  ASSERT_TRUE(wait_for_window_gone(x(), main));
  ASSERT_TRUE(dir.write("go", ""));
  expect_quit_as_closed(app);
}

TEST_F(outside_destroy_gui, other_windows_destroyed_during_a_load_are_closed) {
  temp_dir dir;
  process app = start_held_load(dir, {"-stats", "-average"});
  ASSERT_TRUE(app.wait_for_err("load phase first lines", std::chrono::seconds(30))) << app.err_so_far();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  for (const char* title : {"^stats$", "^average"}) {
    const Window w = wait_for_window(x(), {title, "", true});
    ASSERT_NE(w, 0u) << title;
    ASSERT_TRUE(destroy(w)) << title;
    ASSERT_TRUE(wait_for_window_gone(x(), w)) << title;
  }
  ASSERT_TRUE(dir.write("go", ""));
  ASSERT_TRUE(app.wait_for_err("line work done", std::chrono::seconds(60))) << app.err_so_far();
  EXPECT_TRUE(app.running());
  EXPECT_EQ(x_error_lines(app.err_so_far()), 0) << app.err_so_far().substr(0, 2000);
  // Closed, not merely gone: the settings say so.
  testkit::process_result r = close_main_window(app, main);
  const std::string text = "\n" + read_file(rc());
  EXPECT_EQ(text.find("\nstats\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\naverage\n"), std::string::npos) << text;
  EXPECT_EQ(x_error_lines(r.err), 0) << r.err.substr(0, 2000);
}

// The progress bar of a paste that waits for its reader, destroyed and
// opened again by the next paste, shows what it shows stopped and opened
// again: its bar and percentage drawn into its new windows.
TEST_F(outside_destroy_gui, the_progress_bar_destroyed_shows_its_bar_again_at_the_next_paste) {
  temp_dir files;
  const std::string wav = files.file("long.wav");
  // 30 s of stereo: more than standard output's queue and the pipe hold.
  ASSERT_EQ(run_process({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "30", "sine",
                         "1000", "sine", "300"})
                .exit_code,
            0);
  stalled_reader reader;
  ASSERT_GE(reader.fd, 0);
  std::vector<std::string> argv = {"sh", "-c", "f=$1; shift; exec \"$@\" >\"$f\"", "sh", reader.path,
                                   kestrova_binary(), "-stdout", "-debug", "-nodither", "-geometry", "+0+0", wav};
  process app(std::move(argv), kestrova_options());
  ASSERT_TRUE(app.start()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=1323000 of 1323000", std::chrono::seconds(60)))
      << app.err_so_far();
  // A paste, once it waits for the reader (the n-th wait) and the window's
  // widgets are drawn: its picture, with the pointer away.
  int pastes = 0;
  auto paste = [&](Window* bar) -> std::optional<window_image> {
    *bar = 0;
    ++pastes;
    if (!key(display(), main, "alt+backslash")) return std::nullopt;
    *bar = wait_for_window(x(), {"^paste stdout$", "", true});
    if (*bar == 0) return std::nullopt;
    const bool waits = wait_until([&] { return occurrences(app.err_so_far(), "waiting for the reader") >= pastes; },
                                  std::chrono::seconds(60));
    EXPECT_TRUE(waits) << "paste " << pastes << " did not wait for the reader";
    XWarpPointer(x(), None, DefaultRootWindow(x()), 0, 0, 0, 0, 1279, 1023);
    XSync(x(), False);
    // The Stop button's label: dark pixels right of the bar.
    const bool drawn = wait_until([&] {
      const auto img = capture(x(), *bar);
      if (!img || img->width < 150 || img->height < 30) return false;
      int dark = 0;
      for (int yy = 4; yy < 30; ++yy)
        for (int xx = 115; xx < 150; ++xx) dark += lit(img->at(xx, yy), 150) ? 0 : 1;
      return dark > 20;
    });
    EXPECT_TRUE(drawn) << "no Stop button drawn";
    return steady_picture(x(), *bar);
  };
  // The first paste fills the queue and waits; stopped as a window manager
  // closes it, the next ones wait at once, at the same percentage.
  Window first = 0;
  ASSERT_TRUE(paste(&first).has_value()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), first));
  ASSERT_TRUE(wait_for_window_gone(x(), first));
  Window second = 0;
  const auto stopped = paste(&second);
  ASSERT_TRUE(stopped.has_value()) << app.err_so_far();
  ASSERT_TRUE(destroy(second));
  ASSERT_TRUE(wait_for_window_gone(x(), second));
  Window third = 0;
  const auto destroyed = paste(&third);
  ASSERT_TRUE(destroyed.has_value()) << app.err_so_far();
  EXPECT_NE(third, second);
  dump_if_asked(stopped, "/tmp/progress_stopped.ppm");
  dump_if_asked(destroyed, "/tmp/progress_destroyed.ppm");
  ASSERT_EQ(destroyed->width, stopped->width);
  ASSERT_EQ(destroyed->height, stopped->height);
  EXPECT_EQ(differing_pixels(*stopped, *destroyed), 0);
  ASSERT_TRUE(send_wm_delete(x(), third));
  ASSERT_TRUE(wait_for_window_gone(x(), third));
  const process_result r = close_main_window(app, main);
  EXPECT_EQ(x_error_lines(r.err), 0) << r.err.substr(0, 2000);
}

// Each window: its option, title, and the popup entries that open it (index
// and entry count of each menu on the way).
struct reopened_case {
  const char* option;
  const char* title;
  std::vector<std::pair<size_t, size_t>> entries;
  int top = 560;  // where the window is moved to be looked at
};

class reopened_gui : public outside_destroy_gui {
 protected:
  // Opens the window through the popup; its steady picture at (0, top).
  std::optional<window_image> open_from_popup(Window main, const reopened_case& c, Window* shell) {
    *shell = 0;
    const Window area = tone_picture::drawing_area_of(x(), main);
    if (area == 0) return std::nullopt;
    XRaiseWindow(x(), main);
    XSync(x(), False);
    Window menu = post_popup(area, 300, 100);
    for (std::size_t i = 0; i < c.entries.size() && menu != 0; ++i)
      menu = open_menu_entry(menu, c.entries[i].first, c.entries[i].second,
                             i + 1 < c.entries.size() ? default_timeout : std::chrono::milliseconds(200));
    *shell = wait_for_window(x(), {c.title, "", true});
    if (*shell == 0) {
      ADD_FAILURE() << "the popup did not open it";
      return std::nullopt;
    }
    EXPECT_TRUE(xdotool(display(), {"windowmove", window_id_text(*shell), "0", std::to_string(c.top)}));
    XRaiseWindow(x(), *shell);
    XWarpPointer(x(), None, DefaultRootWindow(x()), 0, 0, 0, 0, 1279, 1023);
    XSync(x(), False);
    EXPECT_EQ(unreachable_reason(x(), *shell), "");
    auto picture = steady_picture(x(), *shell);
    EXPECT_TRUE(picture.has_value()) << "its picture did not settle";
    return picture;
  }

  // Started with the window open: closed as a window manager would and
  // opened again from the popup (the reference), then destroyed and opened
  // again: the two pictures are the same.
  void check_reopened(const reopened_case& c) {
    SCOPED_TRACE(c.title);
    temp_dir files;
    const std::string wav = files.file("tone.wav");
    ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "3", "sine", "1000"})
                  .exit_code,
              0);
    process app = start_kestrova({"-debug", c.option, "-geometry", "+0+0", wav});
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("line work done", std::chrono::seconds(60))) << app.err_so_far();
    const Window first = wait_for_window(x(), {c.title, "", true});
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(send_wm_delete(x(), first));
    ASSERT_TRUE(wait_for_window_gone(x(), first));
    Window second = 0;
    const auto closed = open_from_popup(main, c, &second);
    ASSERT_TRUE(closed.has_value());
    ASSERT_TRUE(destroy(second));
    ASSERT_TRUE(wait_for_window_gone(x(), second));
    Window third = 0;
    const auto destroyed = open_from_popup(main, c, &third);
    ASSERT_TRUE(destroyed.has_value()) << app.err_so_far();
    EXPECT_NE(third, second);
    dump_if_asked(closed, std::string("/tmp/reopen_closed_") + (c.option + 1) + ".ppm");
    dump_if_asked(destroyed, std::string("/tmp/reopen_destroyed_") + (c.option + 1) + ".ppm");
    ASSERT_EQ(destroyed->width, closed->width);
    ASSERT_EQ(destroyed->height, closed->height);
    EXPECT_EQ(differing_pixels(*closed, *destroyed), 0);
    const process_result r = close_main_window(app, main);
    EXPECT_EQ(x_error_lines(r.err), 0) << r.err.substr(0, 2000);
    EXPECT_NE(("\n" + read_file(rc())).find(std::string("\n") + (c.option + 1) + "\n"), std::string::npos);
  }
};

// Destroyed and opened again, a window shows what it shows closed and opened
// again.
TEST_F(reopened_gui, a_window_destroyed_opens_again_from_the_popup_as_after_a_close) {
  const reopened_case cases[] = {
      {"-stats", "^stats$", {{6, 9}}},
      {"-average", "^average", {{4, 9}, {5, 8}}},
      {"-waveform", "^waveform", {{4, 9}, {7, 8}}},
  };
  for (const reopened_case& c : cases) check_reopened(c);
}

// Its plot and ramp drawn into its new windows.
TEST_F(reopened_gui, the_color_picker_destroyed_opens_again_from_the_popup_as_after_a_close) {
  check_reopened({"-colorpicker", "^color picker$", {{1, 9}, {2, 7}}, 500});
}

}  // namespace
