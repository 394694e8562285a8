// Windows destroyed by another client (a tool that destroys windows rather
// than asking them to close): the main window's end quits as a window
// manager's close does, settings written, paused on a file or halfway
// through a load; another window's end closes that window, and nothing goes
// on drawing into windows that are gone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/held_decoder.h"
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

// Each window: its option, title, and the popup entries that open it (index
// and entry count of each menu on the way).
struct reopened_case {
  const char* option;
  const char* title;
  std::vector<std::pair<size_t, size_t>> entries;
};

class reopened_gui : public outside_destroy_gui {
 protected:
  // Opens the window through the popup; its steady picture at (0, 560).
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
    EXPECT_TRUE(xdotool(display(), {"windowmove", window_id_text(*shell), "0", "560"}));
    XRaiseWindow(x(), *shell);
    XWarpPointer(x(), None, DefaultRootWindow(x()), 0, 0, 0, 0, 1279, 1023);
    XSync(x(), False);
    EXPECT_EQ(unreachable_reason(x(), *shell), "");
    auto picture = steady_picture(x(), *shell);
    EXPECT_TRUE(picture.has_value()) << "its picture did not settle";
    return picture;
  }
};

// Destroyed and opened again, a window shows what it shows closed and opened
// again.
TEST_F(reopened_gui, a_window_destroyed_opens_again_from_the_popup_as_after_a_close) {
  temp_dir files;
  const std::string wav = files.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "3", "sine", "1000"})
                .exit_code,
            0);
  const reopened_case cases[] = {
      {"-stats", "^stats$", {{6, 9}}},
      {"-average", "^average", {{4, 9}, {5, 8}}},
      {"-waveform", "^waveform", {{4, 9}, {7, 8}}},
  };
  for (const reopened_case& c : cases) {
    SCOPED_TRACE(c.title);
    process app = start_kestrova({"-debug", c.option, "-geometry", "+0+0", wav});
    const Window main = wait_for_main_window();
    ASSERT_NE(main, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("line work done", std::chrono::seconds(60))) << app.err_so_far();
    const Window first = wait_for_window(x(), {c.title, "", true});
    ASSERT_NE(first, 0u);
    // Closed as a window manager would, and opened again: the reference.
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
}

}  // namespace
