// Self-tests of the test kit against real programs: Xvfb, x11-apps clients,
// xdotool, a libSM client and jackd.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "support/testkit.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace testkit;

namespace {

// kill with signal 0 only probes the pid. EPERM still means the process exists, so only ESRCH
// counts as gone. A pid of 0 or below, which kill would treat as a process group, counts as not
// alive.
bool pid_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

class testkit_gui : public gui_test {
 protected:
  // The extra changes are merged over the kit's child environment. A failed start is reported, but
  // the process is still returned so the test can read its errors.
  process start_client(std::vector<std::string> argv, env_changes extra = {}) {
    process_options o;
    o.env = child_env();
    o.env.merge(extra);
    process p(std::move(argv), std::move(o));
    EXPECT_TRUE(p.start()) << p.start_error();
    return p;
  }
};

// Replaces the screen with pseudocolor_screen(), which the test below expects to be 8 bits deep
// with a PseudoColor visual.
class testkit_pseudocolor : public testkit_gui {
 protected:
  xvfb_options screen() const override { return pseudocolor_screen(); }
};

}  // namespace

TEST(testkit_xvfb, picks_distinct_displays_and_leaves_no_server) {
  pid_t first_pid = -1;
  {
    xvfb_server a;
    // The second server gets explicit sizes so its connection can be checked against them; the
    // first uses the defaults.
    xvfb_server b({640, 480, 24, {}});
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_NE(a.display(), b.display());
    // rfind(":", 0) == 0 means the display name starts with a colon.
    EXPECT_EQ(a.display().rfind(":", 0), 0u);
    Display* d = b.connection();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DisplayWidth(d, DefaultScreen(d)), 640);
    EXPECT_EQ(DisplayHeight(d, DefaultScreen(d)), 480);
    EXPECT_EQ(DefaultDepth(d, DefaultScreen(d)), 24);
    // The pid is kept outside the scope so it can be checked after both servers' destructors have
    // run.
    first_pid = a.pid();
    EXPECT_TRUE(pid_alive(first_pid));
  }
  // Reaped, not a zombie: kill(pid, 0) fails with ESRCH.
  EXPECT_FALSE(pid_alive(first_pid));
}

TEST(testkit_process, runs_captures_and_reports) {
  // A shell killed by SIGTERM is expected to report exited as false and exit code -1.
  struct row {
    std::vector<std::string> argv;
    process_options options;
    bool exited;
    int code;
    std::string out, err;
  } rows[] = {
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, {}, true, 3, "out\n", "err\n"},
      {{"sh", "-c", "printf %s \"$KT_A:${KT_B-unset}\""},
       {env_changes().put("KT_A", "x y").remove("KT_B"), "", std::nullopt, false, 0, ""},
       true, 0, "x y:unset", ""},
      {{"sh", "-c", "pwd"}, {{}, "/", std::nullopt, false, 0, ""}, true, 0, "/\n", ""},
      {{"cat"}, {{}, "", std::string("line\0two", 8), false, 0, ""}, true, 0, std::string("line\0two", 8), ""},
      {{"sh", "-c", "kill -TERM $$"}, {}, false, -1, "", ""},
  };
  // KT_B is set here so the row that removes it shows that removal wins over inheritance. In the
  // options, "/" in the pwd row sets the child's working directory. The cat row's string, with an
  // embedded NUL, goes to stdin and must come back byte for byte.
  setenv("KT_B", "inherited", 1);
  for (auto& r : rows) {
    auto res = run_process(r.argv, r.options);
    SCOPED_TRACE(r.argv.back());
    EXPECT_TRUE(res.started);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exited, r.exited);
    EXPECT_EQ(res.exit_code, r.code);
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.err, r.err);
  }
  unsetenv("KT_B");
}

TEST(testkit_process, start_failure_timeout_and_pipe) {
  // A missing program is reported as not started, with the exec error text in start_error.
  auto missing = run_process({"/nonexistent/kestrova-no-such-program"});
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.start_error.find("No such file"), std::string::npos) << missing.start_error;

  process slow({"sleep", "60"});
  ASSERT_TRUE(slow.start());
  pid_t pid = slow.pid();
  // The 100 ms limit ends the sleep with SIGTERM and sets timed_out. The pid must then be gone,
  // which means the child was also reaped.
  const auto& r = slow.wait(100ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_FALSE(pid_alive(pid));

  process_options o;
  // With stdin_pipe, write_stdin can feed cat while it runs. cat keeps running until close_stdin
  // gives it end of file.
  o.stdin_pipe = true;
  process cat({"cat"}, o);
  ASSERT_TRUE(cat.start());
  EXPECT_TRUE(cat.write_stdin("first\n"));
  EXPECT_TRUE(cat.wait_for_out("first\n"));
  EXPECT_TRUE(cat.running());
  cat.close_stdin();
  const auto& done = cat.wait();
  EXPECT_TRUE(done.exited);
  EXPECT_EQ(done.out, "first\n");
}

TEST(testkit_temp_dir, removed_with_contents) {
  std::string path;
  {
    temp_home home;
    ASSERT_TRUE(home.ok());
    path = home.path();
    EXPECT_TRUE(home.write(".kestrova/settings", "a 1\n"));
    EXPECT_EQ(home.read(".kestrova/settings"), "a 1\n");
    EXPECT_TRUE(home.exists(".kestrova"));
  }
  // access returning -1 shows that temp_home's destructor removed the directory along with the
  // file written into it.
  EXPECT_EQ(::access(path.c_str(), F_OK), -1);
}

TEST_F(testkit_gui, finds_reads_and_closes_a_window) {
  process app = start_client({"xlogo", "-geometry", "200x150+30+40", "-bg", "#ff0000", "-fg", "#0000ff"});
  // 0 means no viewable window matching ^xlogo$ appeared.
  Window w = wait_for_window(x(), {"^xlogo$", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  // The unviewable Xt leader window never matches a viewable search.
  for (Window f : find_windows(x(), {"", "^XLogo$", true})) EXPECT_TRUE(window_viewable(x(), f));
  auto cls = window_class(x(), w);
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->class_name, "XLogo");
  EXPECT_EQ(cls->instance, "xlogo");
  auto g = geometry(x(), w);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 200);
  EXPECT_EQ(g->height, 150);
  // The requested +30+40 equals the reported x and y less the border width.
  EXPECT_EQ(g->x - g->border, 30);
  EXPECT_EQ(g->y - g->border, 40);
  EXPECT_TRUE(g->viewable);
  auto hints = get_property(x(), w, "WM_NORMAL_HINTS");
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->format, 32);
  EXPECT_FALSE(get_property(x(), w, "KESTROVA_NO_SUCH_PROPERTY"));
  auto tree = window_tree(x());
  // The tree holds at least the root and the xlogo window.
  EXPECT_GE(tree_size(tree), 2);

  // Pixels: the logo's two colours are both on screen (once xlogo has drawn:
  // its window is viewable, with its background, before the first expose).
  std::optional<window_image> img;
  // Polls until the blue foreground shows, because a capture can come before xlogo has drawn.
  wait_until([&] {
    img = capture(x(), w);
    return img && img->count({0, 0, 255}) > 100;
  });
  ASSERT_TRUE(img);
  EXPECT_GT(img->count({255, 0, 0}), 1000);
  EXPECT_GT(img->count({0, 0, 255}), 100);
  auto corner = pixel(x(), w, 0, 0);
  ASSERT_TRUE(corner);
  // The top-left pixel is background, so it reads as the -bg colour.
  EXPECT_EQ(to_hex(*corner), "ff0000");
  temp_dir shots;
  EXPECT_TRUE(capture_png(display(), w, shots.file("logo.png")));
  // A PNG file starts with one byte followed by the letters "PNG".
  EXPECT_EQ(shots.read("logo.png").substr(1, 3), "PNG");

  EXPECT_TRUE(supports_wm_delete(x(), w));
  EXPECT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(wait_for_window_gone(x(), w));
  EXPECT_FALSE(send_wm_delete(x(), w));  // gone: reported, not an X error crash
}

TEST_F(testkit_gui, clicks_and_keys_reach_toolkit_widgets) {
  struct row {
    const char* how;
    int code;
  } rows[] = {{"click", 7}, {"key", 9}};
  for (auto& r : rows) {
    SCOPED_TRACE(r.how);
    // xmessage exits with the code of the chosen button. Return presses the default button, nine,
    // so the key row expects 9.
    process app = start_client({"xmessage", "-geometry", "+0+0", "-buttons", "seven:7,nine:9", "-default", "nine",
                                "testkit"});
    Window w = wait_for_window(x(), {"^xmessage$", "", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    if (std::string(r.how) == "click") {
      // The buttons are the small children in the lower half; "seven" is leftmost.
      auto g = geometry(x(), w);
      ASSERT_TRUE(g);
      const tree_node tree = window_tree(x(), w);
      const tree_node* seven = nullptr;
      // The buttons are looked for two levels below the top window, with their geometry compared
      // after subtracting the window's position. The click is aimed at the centre of the leftmost
      // one, relative to the window.
      for (const auto& form : tree.children)
        for (const auto& b : form.children)
          if (b.geom.width < g->width / 2 && b.geom.y - g->y > g->height / 2 &&
              (!seven || b.geom.x < seven->geom.x))
            seven = &b;
      ASSERT_NE(seven, nullptr);
      ASSERT_TRUE(click(display(), w, seven->geom.x - g->x + seven->geom.width / 2,
                        seven->geom.y - g->y + seven->geom.height / 2));
    } else {
      ASSERT_TRUE(key(display(), w, "Return"));
    }
    const auto& res = app.wait();
    EXPECT_TRUE(res.exited) << res.err;
    EXPECT_EQ(res.exit_code, r.code);
  }
}

TEST_F(testkit_gui, key_names_modifiers_and_typed_text_arrive_as_sent) {
  // A plain Xlib window of the test's own records what it receives.
  Display* d = x();
  // The test's own window lets it read raw key events. KeyPressMask selects presses only.
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 100, 80, 0, 0, 0);
  XStoreName(d, w, "testkit keys");
  XSelectInput(d, w, KeyPressMask);
  XMapWindow(d, w);
  ASSERT_NE(wait_for_window(d, {"^testkit keys$", "", true}), 0u);
  // XSync waits for the server so pending events are queued before XCheckWindowEvent looks.
  // XLookupKeysym with index 0 gives the unshifted keysym.
  auto next_press = [&](KeySym& sym, unsigned int& state) {
    XEvent e;
    bool got = wait_until([&] {
      XSync(d, False);
      return XCheckWindowEvent(d, w, KeyPressMask, &e) != 0;
    });
    if (!got) return false;
    sym = XLookupKeysym(&e.xkey, 0);
    state = e.xkey.state;
    return true;
  };
  // Because the keysym read is the unshifted one, "exclam" reads as 1 with Shift, and "ctrl++"
  // reads as equal with Control and Shift.
  struct row {
    const char* keys;
    KeySym sym;  // unshifted keysym of the key pressed
    unsigned int state;
  } rows[] = {
      {"a", XK_a, 0},
      {"ctrl+q", XK_q, ControlMask},
      {"shift+F1", XK_F1, ShiftMask},
      {"ctrl+alt+Return", XK_Return, ControlMask | Mod1Mask},
      {"exclam", XK_1, ShiftMask},  // on the shifted level of "1"
      {"ctrl++", XK_equal, ControlMask | ShiftMask},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.keys);
    ASSERT_TRUE(key(display(), w, r.keys));
    KeySym sym = 0;
    unsigned int state = 0;
    ASSERT_TRUE(next_press(sym, state));
    EXPECT_EQ(sym, r.sym);
    EXPECT_EQ(state, r.state);
  }
  EXPECT_FALSE(key(display(), w, "hyper+a"));   // unknown modifier
  EXPECT_FALSE(key(display(), w, "NoSuchKey"));  // unknown key name
  // Only the Shift bit is checked for "H", which arrives as h with Shift set in the state.
  ASSERT_TRUE(type_text(display(), w, "Hi"));
  KeySym sym = 0;
  unsigned int state = 0;
  ASSERT_TRUE(next_press(sym, state));
  EXPECT_EQ(sym, static_cast<KeySym>(XK_h));
  EXPECT_EQ(state & ShiftMask, static_cast<unsigned int>(ShiftMask));
  ASSERT_TRUE(next_press(sym, state));
  EXPECT_EQ(sym, static_cast<KeySym>(XK_i));
  // Destroying the window keeps it from outliving the test on this connection.
  XDestroyWindow(d, w);
}

TEST_F(testkit_pseudocolor, reads_pixels_through_the_colour_map) {
  Display* d = x();
  // On an 8-bit PseudoColor screen, pixel values are colour-map indices, so capture must look them
  // up to report the green and yellow as RGB.
  EXPECT_EQ(DefaultDepth(d, DefaultScreen(d)), 8);
  EXPECT_EQ(DefaultVisual(d, DefaultScreen(d))->c_class, PseudoColor);
  process app = start_client({"xlogo", "-geometry", "120x100+0+0", "-bg", "#00ff00", "-fg", "#ffff00"});
  Window w = wait_for_window(d, {"^xlogo$", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] {
    auto img = capture(d, w);
    return img && img->count({0, 255, 0}) > 500 && img->count({255, 255, 0}) > 50;
  }));
}

TEST(testkit_session, records_a_toolkit_client_and_ends_it) {
  // The client is pointed at the manager's local address through SESSION_MANAGER.
  session_manager sm;
  ASSERT_TRUE(sm.ok()) << sm.error();
  EXPECT_EQ(sm.address().rfind("local/", 0), 0u);
  xvfb_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  temp_home home;
  process_options o;
  o.env.put("DISPLAY", server.display()).put("HOME", home.path()).put("SESSION_MANAGER", sm.address());
  // ICEAUTHORITY is removed so libICE looks for its authority file under the temporary HOME.
  o.env.remove("ICEAUTHORITY");
  process app({"xlogo"}, o);
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(sm.wait_for_client()) << app.err_so_far();
  EXPECT_EQ(sm.client_count(), 1);
  EXPECT_FALSE(sm.client().client_id.empty());
  auto restart = sm.property("RestartCommand");
  ASSERT_FALSE(restart.empty());
  bool has_id = false;
  // The restart command must carry -xtsessionID, which shows that the toolkit client registered
  // with the manager.
  for (const auto& a : restart) has_id |= a == "-xtsessionID";
  EXPECT_TRUE(has_id);
  EXPECT_FALSE(sm.property("CloneCommand").empty());
  EXPECT_FALSE(sm.property("Program").empty());
  // Both save requests must be answered before die ends the client. connection_closed then shows
  // it disconnected, and wait shows it exited in time.
  EXPECT_TRUE(sm.save_yourself(false));
  EXPECT_TRUE(sm.save_yourself(true));
  EXPECT_TRUE(sm.die());
  EXPECT_TRUE(sm.client().connection_closed);
  const auto& r = app.wait();
  EXPECT_FALSE(r.timed_out);
}

TEST(testkit_jack, dummy_server_serves_clients) {
  // Skipped rather than failed when jackd is not installed.
  if (!program_available("jackd")) GTEST_SKIP() << "jackd not installed";
  jack_server jack;
  ASSERT_TRUE(jack.ok()) << jack.error();
  // Under load jack_lsp can fail and print nothing: ask until it answers.
  EXPECT_TRUE(wait_until([&] { return jack.lsp().find("system:capture_1") != std::string::npos; }));
  process_options o;
  o.env = jack.client_env();
  process client({"jack_simple_client"}, o);
  ASSERT_TRUE(client.start()) << client.start_error();
  EXPECT_TRUE(jack.wait_for_port("jack_simple_client:output1")) << client.err_so_far();
  client.stop();
  jack.stop();
  // With the server gone and autostart off, a client cannot connect.
  auto r = run_process({"jack_lsp"}, o, 10s);
  // A failing exit, a signal or a timeout all count as the client not connecting.
  EXPECT_FALSE(r.exited && r.exit_code == 0);
}
