// Window captures of the real program under Xvfb: Print over the main
// window runs "import" from an argument vector; the file name follows the
// session name whatever it holds; one capture at a time; the child is
// reaped; a missing "import" is reported and the program runs on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace std::chrono_literals;

namespace {

class capture_gui_test : public gui_test {
 protected:
  bool exists(const std::string& name) { return home().exists(name); }

  // Children of pid as "STAT COMMAND" lines.
  std::string children(pid_t pid) {
    auto r = run_process({"ps", "--ppid", std::to_string(pid), "-o", "stat=,comm="});
    return r.out;
  }

  // Width x height of a PNG by "identify".
  std::string png_size(const std::string& path) {
    auto r = run_process({"identify", "-format", "%wx%h", path});
    return r.out;
  }

  // Print straight to the drawing area of main window w: sent to the shell
  // just after it maps, the key may reach a widget before the toolkit has
  // given the drawing area the keyboard.
  void press_print(Window w) {
    Window area = 0;
    ASSERT_TRUE(wait_until([&] { return (area = tone_picture::drawing_area_of(x(), w)) != 0; }));
    ASSERT_TRUE(key(display(), area, "Print"));
  }

  // A directory with an "import" that logs its arguments one per line, then
  // waits for the file "go" before running the real one.
  std::string slow_import() {
    const std::string bin = home().path() + "/bin";
    const std::string script =
        "#!/bin/sh\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + home().path() + "/import.log\"\n"
        "echo run >> \"" + home().path() + "/runs.log\"\n"
        "i=0; while [ ! -e \"" + home().path() + "/go\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
        "exec /usr/bin/import \"$@\"\n";
    EXPECT_TRUE(home().write("bin/import", script));
    chmod((bin + "/import").c_str(), 0755);
    return bin;
  }
};

TEST_F(capture_gui_test, print_writes_a_png_of_the_main_window) {
  if (!program_available("import") || !program_available("identify")) GTEST_SKIP() << "imagemagick";
  auto app = start_kestrova({"-pause"});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  press_print(w);
  const std::string path = home().file("kestrova_spectro.png");
  ASSERT_TRUE(wait_until([&] { return png_size(path).find('x') != std::string::npos; }))
      << app.err_so_far();
  // The shell's window (no window manager: no frame around it).
  Window shell = w;
  auto g = geometry(x(), shell);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(png_size(path), std::to_string(g->width) + "x" + std::to_string(g->height));
  // The child is reaped: no zombie is left.
  EXPECT_TRUE(wait_until([&] { return children(app.pid()).find('Z') == std::string::npos; }))
      << children(app.pid());
  EXPECT_TRUE(app.running());
}

TEST_F(capture_gui_test, session_names_reach_import_as_one_argument_and_nothing_else_runs) {
  if (!program_available("import")) GTEST_SKIP() << "imagemagick";
  struct name_case {
    std::string session, file;
  };
  const name_case cases[] = {
      {"a:b", "a-b_spectro.png"},
      {"q\"x;$(touch pwned1)`touch pwned2` y", "q\"x;$(touch pwned1)`touch pwned2` y_spectro.png"},
      {"-dash", "-dash_spectro.png"},
  };
  for (const auto& c : cases) {
    auto app = start_kestrova({"-pause", "-session", c.session});
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    press_print(w);
    ASSERT_TRUE(wait_until([&] { return exists(c.file); })) << c.session << "\n" << app.err_so_far();
    EXPECT_FALSE(exists("pwned1"));
    EXPECT_FALSE(exists("pwned2"));
    app.stop();
    ASSERT_TRUE(wait_until([&] { return find_windows(x(), {"^kestrova", "", true}).empty(); }));
  }
}

TEST_F(capture_gui_test, a_second_print_while_import_runs_is_ignored) {
  if (!program_available("import")) GTEST_SKIP() << "imagemagick";
  const std::string bin = slow_import();
  auto app = start_kestrova({"-pause"}, env_changes{}.put("PATH", bin + ":/usr/bin:/bin"));
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  press_print(w);
  ASSERT_TRUE(wait_until([&] { return exists("runs.log"); }));
  press_print(w);
  press_print(w);
  // The window is still answering while the child runs: a fresh Print
  // request round-trips through the server before the child may end.
  sync(x());
  ASSERT_TRUE(home().write("go", ""));
  ASSERT_TRUE(wait_until([&] { return exists("kestrova_spectro.png"); })) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return children(app.pid()).empty(); })) << children(app.pid());
  EXPECT_EQ(home().read("runs.log"), "run\n");
  // One argument each; the file name is one word of its own.
  std::vector<std::string> args;
  std::istringstream log(home().read("import.log"));
  for (std::string line; std::getline(log, line);) args.push_back(line);
  ASSERT_EQ(args.size(), 4u) << home().read("import.log");
  EXPECT_EQ(args[0], "-frame");
  EXPECT_EQ(args[1], "-window");
  EXPECT_EQ(args[2].rfind("0x", 0), 0u);
  EXPECT_EQ(args[3], "kestrova_spectro.png");
  // Idle again: the next Print captures once more.
  ASSERT_TRUE(wait_until([&] { return children(app.pid()).empty(); }));
  press_print(w);
  EXPECT_TRUE(wait_until([&] { return home().read("runs.log") == "run\nrun\n"; }));
}

// The capture runs in a child: while it runs, an exposed spectrogram is
// drawn again without waiting for it.
TEST_F(capture_gui_test, an_expose_during_a_capture_is_redrawn_before_the_capture_ends) {
  if (!program_available("import")) GTEST_SKIP() << "imagemagick";
  const std::string bin = slow_import();
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(sox_make(path, {"synth", "10", "sine", "3000"}));
  auto app = start_kestrova({"-spectrum_off", path}, env_changes{}.put("PATH", bin + ":/usr/bin:/bin"));
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  const Window area = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  auto bright = [&] {
    auto img = capture(x(), area);
    long n = 0;
    if (img)
      for (const rgb& c : img->pixels) n += tone_picture::level(c) >= 200;
    return n;
  };
  long before = 0;
  ASSERT_TRUE(wait_until([&] { return (before = bright()) > 100; })) << app.err_so_far();
  press_print(w);
  ASSERT_TRUE(wait_until([&] { return exists("runs.log"); }));
  // Stopped, so that the cleared picture can be seen before it is redrawn.
  ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
  XClearArea(x(), area, 0, 0, 0, 0, True);
  XSync(x(), False);
  EXPECT_LT(bright() * 10, before);
  ASSERT_EQ(::kill(app.pid(), SIGCONT), 0);
  EXPECT_TRUE(wait_until([&] { return bright() * 10 >= before * 9; })) << app.err_so_far();
  EXPECT_FALSE(exists("kestrova_spectro.png"));
  ASSERT_TRUE(home().write("go", ""));
  EXPECT_TRUE(wait_until([&] { return exists("kestrova_spectro.png"); })) << app.err_so_far();
}

TEST_F(capture_gui_test, a_missing_import_is_reported_and_the_program_runs_on) {
  const std::string empty = home().path() + "/nothing";
  ASSERT_TRUE(home().write("nothing/.keep", ""));
  auto app = start_kestrova({"-pause"}, env_changes{}.put("PATH", empty));
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  press_print(w);
  ASSERT_TRUE(app.wait_for_err("capture png failed (")) << app.err_so_far();
  EXPECT_TRUE(app.wait_for_err("): import -frame -window 0x")) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return children(app.pid()).empty(); })) << children(app.pid());
  EXPECT_TRUE(app.running());
  // Still answering: the popup posts.
  EXPECT_NE(post_popup(w), 0u);
}

TEST_F(capture_gui_test, a_failing_import_is_reported_with_its_status) {
  ASSERT_TRUE(home().write("bin/import", "#!/bin/sh\necho cannot write >&2\nexit 3\n"));
  chmod((home().path() + "/bin/import").c_str(), 0755);
  auto app = start_kestrova({"-pause"}, env_changes{}.put("PATH", home().path() + "/bin:/usr/bin:/bin"));
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  press_print(w);
  ASSERT_TRUE(app.wait_for_err("capture png failed (status 3): import -frame -window 0x"))
      << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return children(app.pid()).empty(); })) << children(app.pid());
  EXPECT_TRUE(app.running());
}

}  // namespace
