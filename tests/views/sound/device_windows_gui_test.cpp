// The input and output devices windows in the real program over the
// sound-device emulator: opened by their options, "Decimate By" chosen with
// the mouse re-derives the rate, and their settings are written at quit and
// read back.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestrova_config.h"
#include "support/gui_fixture.h"
#include "support/jack_server.h"
#include "support/oss_emulator.h"
#include "support/wait.h"
#include "support/x_windows.h"

namespace {

class device_windows_gui : public testkit::gui_test {
 protected:
  testkit::oss_emulator_config device() {
    testkit::oss_emulator_config c;
    c.log = home().file("calls.log");
    c.paced = true;
    return c;
  }
  std::string title(Window w) { return testkit::window_name(x(), w).value_or(""); }
  // The X server's time now (ms): the stamp of a property change on a
  // window of the test's own.
  Time server_time() {
    if (!clock_) {
      clock_ = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(x(), clock_, PropertyChangeMask);
    }
    const Atom a = XInternAtom(x(), "KESTROVA_TEST_CLOCK", False);
    XChangeProperty(x(), clock_, a, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(x(), clock_, PropertyChangeMask, &e);
    return e.xproperty.time;
  }
  Window clock_ = 0;

#ifdef KESTROVA_JACK
  // The clients that have ports of the given direction ("output" or
  // "input"), in the server's order, each once.
  static std::vector<std::string> clients_with(const testkit::jack_server& server, const std::string& direction) {
    std::vector<std::string> clients;
    const std::string text = server.lsp({"-p"});
    std::string port;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line[0] != '\t' && line[0] != ' ') port = line;
      else if (line.find(direction) != std::string::npos) {
        const std::string client = port.substr(0, port.find(':'));
        if (clients.empty() || clients.back() != client) clients.push_back(client);
      }
    }
    return clients;
  }
  // The clients as above once `wanted` is among them: jack_lsp, itself a
  // client, fails now and then on a loaded machine and then lists nothing.
  static std::vector<std::string> clients_listing(const testkit::jack_server& server, const std::string& direction,
                                                  const std::string& wanted) {
    std::vector<std::string> clients;
    testkit::wait_until([&] {
      clients = clients_with(server, direction);
      return std::find(clients.begin(), clients.end(), wanted) != clients.end();
    });
    return clients;
  }
  // The server's connections (jack_lsp -c), or nullopt when jack_lsp did not
  // answer: an answer lists our own port `ours`.
  static std::optional<std::string> connections_of(const testkit::jack_server& server, const std::string& ours) {
    std::string c = server.lsp({"-c"});
    if (c.find(ours + "\n") == std::string::npos) return std::nullopt;
    return c;
  }
  // The JACK row's connect menu: its option menu about 130 pixels wide (the
  // calibrate button beside it is as wide but lower).
  Window connect_menu(Window shell) {
    std::function<Window(const testkit::tree_node&)> menu_of = [&](const testkit::tree_node& n) -> Window {
      if (n.geom.width >= 125 && n.geom.width <= 135 && n.geom.height >= 24 && n.geom.viewable) return n.id;
      for (const auto& c : n.children)
        if (Window w = menu_of(c)) return w;
      return 0;
    };
    return menu_of(testkit::window_tree(x(), shell));
  }
#endif

  // A click on the option menu at (bx, by) of `w` posts its menu of `count`
  // entries and a click on entry `index` chooses it, until `done` holds. A
  // click that the toolkit took as the start of a drag leaves no menu: click
  // again.
  void choose(Window w, int bx, int by, int count, int index, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
      const std::vector<Window> before = testkit::find_windows(x(), {"", "", true});
      ASSERT_TRUE(testkit::click(display(), w, bx, by));
      const Window menu = wait_for_new_menu(before, std::chrono::seconds(5));
      if (menu == 0) continue;
      // Posted over the button: wait until it holds still and holds the pointer.
      std::optional<testkit::window_geometry> g, last;
      ASSERT_TRUE(testkit::wait_until([&] {
        last = g;
        g = testkit::geometry(x(), menu);
        return g && last && g->viewable && g->height > count * 10 && g->x == last->x && g->y == last->y &&
               g->height == last->height;
      }));
      ASSERT_TRUE(testkit::wait_until([&] {
        const int r = XGrabPointer(x(), DefaultRootWindow(x()), False, ButtonPressMask, GrabModeAsync,
                                   GrabModeAsync, 0, 0, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(x(), CurrentTime);
        XSync(x(), False);
        return r == AlreadyGrabbed;
      }));
      // The toolkit takes a release within the double-click time of the post
      // as the end of the posting click: let the server's clock pass it.
      const Time posted = server_time();
      ASSERT_TRUE(testkit::wait_until([&] { return server_time() - posted > 500; }));
      ASSERT_TRUE(testkit::click(display(), menu, g->width / 2, static_cast<int>(g->height * (index + 0.5) / count)));
      testkit::wait_until(done, std::chrono::seconds(10));
    }
  }
};

}  // namespace

TEST_F(device_windows_gui, decimate_by_8_chosen_with_the_mouse) {
  auto app = start_kestrova({"-pause", "-samplerate", "16000", "-inputdevices", "-outputdevices"},
                            testkit::oss_emulator_env(device()));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window out = testkit::wait_for_window(x(), {"^output devices", "", true});
  ASSERT_NE(out, 0u) << app.err_so_far();
  const Window in = testkit::wait_for_window(x(), {"^input devices", "", true});
  ASSERT_NE(in, 0u) << app.err_so_far();
  // The two open at the same place: move the output window aside.
  ASSERT_TRUE(testkit::xdotool(display(), {"windowmove", testkit::window_id_text(out), "700", "0"}));
  ASSERT_TRUE(testkit::wait_until([&] {
    auto g = testkit::geometry(x(), out);
    return g && g->x >= 600;
  }));
  // The main window may lie over the input window: raise it and wait until
  // it is the window under the point clicked below.
  ASSERT_TRUE(testkit::xdotool(display(), {"windowraise", testkit::window_id_text(in)}));
  ASSERT_TRUE(testkit::xdotool(display(), {"mousemove", "--window", testkit::window_id_text(in), "100", "52"}));
  ASSERT_TRUE(testkit::wait_until([&] {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x(), DefaultRootWindow(x()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child == in;
  }));
  const std::string before_title = title(main);
  EXPECT_NE(before_title.find("sample_rate=16000 "), std::string::npos) << before_title;
  // "Decimate By" sits at (82, 42): its menu lists none, 2, 4, 8, ... 4096.
  auto shows = [&](const char* rate) {
    return [&, rate] {
      const std::string t = title(main);
      return t.find(std::string("sample_rate=") + rate + " ") != std::string::npos;
    };
  };
  auto changed = shows("2000");
  choose(in, 100, 52, 13, 3, changed);
  EXPECT_TRUE(changed()) << before_title << " -> " << title(main) << "\n" << app.err_so_far();
  // A rate the emulated device reports: 8000 Hz (the third of 16 entries),
  // decimated by 8.
  auto slower = shows("1000");
  choose(in, 100, 15, 16, 2, slower);
  EXPECT_TRUE(slower()) << title(main) << "\n" << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  // The choice and both windows are written at quit.
  ASSERT_TRUE(testkit::send_wm_delete(x(), main));
  const testkit::process_result& r = app.wait();
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const std::string rc = testkit::read_file(home().path() + "/.kestrova/kestrova_rc");
  for (const char* line : {"inputdevices\n", "outputdevices\n", "decimateby 8\n", "samplerate 8000.000000\n"})
    EXPECT_NE(rc.find(line), std::string::npos) << line << "\n" << rc;
}

// Read back: the next start opens both windows by itself with the phono
// needle setting.
TEST_F(device_windows_gui, settings_read_back) {
  auto first = start_kestrova({"-pause", "-inputdevices", "-outputdevices", "-outputdevices.phono_needle"},
                              testkit::oss_emulator_env(device()));
  Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << first.err_so_far();
  ASSERT_NE(testkit::wait_for_window(x(), {"^output devices", "", true}), 0u) << first.err_so_far();
  ASSERT_TRUE(testkit::send_wm_delete(x(), main));
  first.wait();
  auto second = start_kestrova({"-pause"}, testkit::oss_emulator_env(device()));
  main = wait_for_main_window();
  ASSERT_NE(main, 0u) << second.err_so_far();
  EXPECT_NE(testkit::wait_for_window(x(), {"^input devices", "", true}), 0u) << second.err_so_far();
  EXPECT_NE(testkit::wait_for_window(x(), {"^output devices", "", true}), 0u) << second.err_so_far();
  ASSERT_TRUE(testkit::send_wm_delete(x(), main));
  second.wait();
  const std::string rc = testkit::read_file(home().path() + "/.kestrova/kestrova_rc");
  for (const char* line : {"inputdevices\n", "outputdevices\n", "outputdevices.phono_needle\n"})
    EXPECT_NE(rc.find(line), std::string::npos) << line << "\n" << rc;
}

// While recording, "channel_mask" stereo on the first record row reopens
// the device with two channels.
TEST_F(device_windows_gui, stereo_channel_mask_reopens_the_device) {
  testkit::oss_emulator_config c = device();
  auto app = start_kestrova({"-samplerate", "8000", "-inputdevices"}, testkit::oss_emulator_env(c));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window in = testkit::wait_for_window(x(), {"^input devices", "", true});
  ASSERT_NE(in, 0u) << app.err_so_far();
  auto stereo_opens = [&] {
    return !testkit::log_lines_with(testkit::read_log_lines(c.log), {"SNDCTL_DSP_CHANNELS 2 -> 0 2"}).empty();
  };
  ASSERT_TRUE(testkit::wait_until([&] {
    return !testkit::log_lines_with(testkit::read_log_lines(c.log), {"SNDCTL_DSP_CHANNELS 1 -> 0 1"}).empty();
  })) << app.err_so_far();
  EXPECT_FALSE(stereo_opens());
  // The first row's channel menu: the topmost window placed at (107, 0) in
  // its row.
  int bx = -1, by = -1;
  std::function<void(Window)> walk = [&](Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x(), w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x(), children[i], &a) && a.x == 107 && a.y == 0 && a.map_state == IsViewable) {
        int ax = 0, ay = 0;
        Window child = 0;
        XTranslateCoordinates(x(), children[i], in, a.width / 2, a.height / 2, &ax, &ay, &child);
        if (by < 0 || ay < by) {
          bx = ax;
          by = ay;
        }
      }
      walk(children[i]);
    }
    if (children) XFree(children);
  };
  walk(in);
  ASSERT_GT(by, 0);
  ASSERT_TRUE(testkit::xdotool(display(), {"windowraise", testkit::window_id_text(in)}));
  ASSERT_TRUE(testkit::xdotool(display(), {"mousemove", "--window", testkit::window_id_text(in),
                                           std::to_string(bx), std::to_string(by)}));
  ASSERT_TRUE(testkit::wait_until([&] {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x(), DefaultRootWindow(x()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child == in;
  }));
  choose(in, bx, by, 4, 3, stereo_opens);  // mono, left, right, stereo
  EXPECT_TRUE(stereo_opens()) << app.err_so_far();
  EXPECT_TRUE(app.running());
  ASSERT_TRUE(testkit::send_wm_delete(x(), main));
  app.wait();
}

// Calibrating from a record row once it has measured its rate: the rate in
// the main window's title becomes the measured one, close to the device's
// 8000 Hz but not exactly it. Large fragments: under load a small device
// buffer overflows and the rate measured is truly lower.
TEST_F(device_windows_gui, calibrate_from_a_row_with_a_measured_rate) {
  auto app = start_kestrova({"-samplerate", "8000", "-fragsize", "12", "-inputdevices"}, testkit::oss_emulator_env(device()));
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window();
  ASSERT_NE(main, 0u) << app.err_so_far();
  const Window in = testkit::wait_for_window(x(), {"^input devices", "", true});
  ASSERT_NE(in, 0u) << app.err_so_far();
  auto rate_shown = [&]() -> std::string {
    const std::string t = title(main);
    const size_t at = t.find("sample_rate=");
    if (at == std::string::npos) return "";
    return t.substr(at + 12, t.find(' ', at) - at - 12);
  };
  ASSERT_TRUE(testkit::wait_until([&] { return rate_shown() == "8000"; })) << title(main);
  int button_height = 0;
  const Window button = testkit::first_calibrate_button(x(), in, &button_height);
  ASSERT_NE(button, 0u);
  ASSERT_TRUE(testkit::xdotool(display(), {"windowraise", testkit::window_id_text(in)}));
  // Until the row has measured its rate the button changes nothing, and
  // until that rate has settled it says so in a message: press it, closing
  // the message, until the rate shown moves.
  bool moved = false;
  for (int attempt = 0; attempt < 40 && !moved; ++attempt) {
    ASSERT_TRUE(testkit::click(display(), button, 10, button_height / 2));
    moved = testkit::wait_until([&] { return rate_shown() != "8000"; }, std::chrono::seconds(1));
    const testkit::window_query refusal{"^error message$", "", true};
    if (const Window message = testkit::wait_for_window(x(), refusal, std::chrono::milliseconds(100))) {
      ASSERT_TRUE(testkit::send_wm_delete(x(), message) && testkit::wait_for_window_gone(x(), message));
    }
  }
  ASSERT_TRUE(moved) << title(main) << "\n" << app.err_so_far();
  // A measurement only a moment old reads low when the loaded program was
  // late to read: calibrating again takes the newer one.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const double r = std::stod(rate_shown());
    if (r > 8000 * 0.95 && r < 8000 * 1.05) break;
    const std::string shown = rate_shown();
    ASSERT_TRUE(testkit::click(display(), button, 10, button_height / 2));
    testkit::wait_until([&] { return rate_shown() != shown; }, std::chrono::seconds(1));
  }
  const double rate = std::stod(rate_shown());
  EXPECT_GT(rate, 8000 * 0.95) << title(main);
  EXPECT_LT(rate, 8000 * 1.05) << title(main);
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(testkit::send_wm_delete(x(), main));
  app.wait();
}

#ifdef KESTROVA_JACK
// The JACK row's connect menu against a real server: pressed, it lists the
// clients that have come since (a sine client started after the program);
// choosing it connects our input to its port, "OFF" takes the connection
// away.
TEST_F(device_windows_gui, jack_connect_menu_lists_and_connects_clients) {
  testkit::jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  auto app = start_kestrova({"-jack", "-inconnect", "off", "-inputdevices"}, server.client_env());
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(server.wait_for_port("kestrova:in_1")) << app.err_so_far();
  const Window in = testkit::wait_for_window(x(), {"^input devices", "", true});
  ASSERT_NE(in, 0u) << app.err_so_far();
  testkit::process_options o;
  o.env = server.client_env();
  testkit::process sine({"jack_simple_client"}, o);
  ASSERT_TRUE(sine.start());
  ASSERT_TRUE(server.wait_for_port("jack_simple_client:output1"));
  // The clients the menu lists: those with output ports, in the server's
  // order, after "waiting for sync" and "OFF".
  const std::vector<std::string> clients = clients_listing(server, "output", "jack_simple_client");
  const auto found = std::find(clients.begin(), clients.end(), "jack_simple_client");
  ASSERT_NE(found, clients.end()) << server.lsp({"-p"});
  const int count = 2 + static_cast<int>(clients.size());
  const int entry = 2 + static_cast<int>(found - clients.begin());
  Window option = 0;
  ASSERT_TRUE(testkit::wait_until([&] { return (option = connect_menu(in)) != 0; }));
  ASSERT_TRUE(testkit::xdotool(display(), {"windowraise", testkit::window_id_text(in)}));
  // Linked or not, as the server answers (neither while jack_lsp fails).
  auto link_is = [&](bool want) {
    const auto c = connections_of(server, "kestrova:in_1");
    return c && (c->find("kestrova:in_1\n   jack_simple_client:output1") != std::string::npos) == want;
  };
  auto linked = [&] { return link_is(true); };
  auto unlinked = [&] { return link_is(false); };
  EXPECT_TRUE(testkit::wait_until(unlinked)) << server.lsp({"-c"});
  choose(option, 120, 10, count, entry, linked);
  EXPECT_TRUE(testkit::wait_until(linked)) << server.lsp({"-c"}) << app.err_so_far();
  choose(option, 120, 10, count, 1, unlinked);
  EXPECT_TRUE(testkit::wait_until(unlinked)) << server.lsp({"-c"});
  app.stop();
  sine.stop();
}

// The JACK rows of both device windows: the connect menu overlaps none of
// the row's other parts, so the information text ("audio connection kit")
// and the rate beside it can be read whole.
TEST_F(device_windows_gui, jack_rows_lay_the_connect_menu_clear_of_the_information) {
  testkit::jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  auto app = start_kestrova({"-jack", "-inputdevices", "-outputdevices"}, server.client_env());
  ASSERT_TRUE(app.started()) << app.start_error();
  for (const char* title : {"^input devices", "^output devices"}) {
    SCOPED_TRACE(title);
    const Window shell = testkit::wait_for_window(x(), {title, "", true});
    ASSERT_NE(shell, 0u) << app.err_so_far();
    ASSERT_TRUE(testkit::wait_until([&] { return connect_menu(shell) != 0; })) << app.err_so_far();
    const Window menu = connect_menu(shell);
    // The menu's parent is the row: its other viewable children.
    std::function<const testkit::tree_node*(const testkit::tree_node&)> parent_of =
        [&](const testkit::tree_node& n) -> const testkit::tree_node* {
      for (const auto& c : n.children) {
        if (c.id == menu) return &n;
        if (const auto* p = parent_of(c)) return p;
      }
      return nullptr;
    };
    const testkit::tree_node tree = testkit::window_tree(x(), shell);
    const testkit::tree_node* row = parent_of(tree);
    ASSERT_NE(row, nullptr);
    testkit::window_geometry m{};
    for (const auto& c : row->children)
      if (c.id == menu) m = c.geom;
    int others = 0, at_info = 0;
    for (const auto& c : row->children) {
      if (c.id == menu || !c.geom.viewable || c.geom.width <= 1) continue;
      ++others;
      const auto& g = c.geom;
      if (g.x >= m.x + m.width) ++at_info;
      const bool apart = g.x >= m.x + m.width || m.x >= g.x + g.width || g.y >= m.y + m.height || m.y >= g.y + g.height;
      EXPECT_TRUE(apart) << "a part at " << g.x << "," << g.y << " " << g.width << "x" << g.height
                         << " under the connect menu at " << m.x << "," << m.y << " " << m.width << "x" << m.height;
    }
    EXPECT_GE(others, 3);
    EXPECT_GE(at_info, 1) << "the information column lies to the right of the menu";
  }
  app.stop();
}

// The output side: the menu lists the clients with input ports, a recorder
// started after the program among them; choosing it connects our outputs to
// its inputs, "OFF" takes the connections away.
TEST_F(device_windows_gui, jack_output_connect_menu_lists_and_connects_clients) {
  testkit::jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  auto app = start_kestrova({"-jack", "-pause", "-outconnect", "off", "-outputdevices"}, server.client_env());
  ASSERT_TRUE(app.started()) << app.start_error();
  ASSERT_TRUE(server.wait_for_port("kestrova:out_2")) << app.err_so_far();
  const Window out = testkit::wait_for_window(x(), {"^output devices", "", true});
  ASSERT_NE(out, 0u) << app.err_so_far();
  testkit::process_options o;
  o.env = server.client_env();
  // A recorder whose inputs listen to the silent capture ports only.
  testkit::process recorder({"jack_rec", "-f", home().file("rec.wav"), "-b", "32", "-d", "600", "system:capture_1",
                             "system:capture_2"},
                            o);
  ASSERT_TRUE(recorder.start());
  ASSERT_TRUE(server.wait_for_port("jackrec:input2")) << server.lsp({"-p"});
  const std::vector<std::string> clients = clients_listing(server, "input", "jackrec");
  const auto found = std::find(clients.begin(), clients.end(), "jackrec");
  ASSERT_NE(found, clients.end()) << server.lsp({"-p"});
  const int count = 2 + static_cast<int>(clients.size());
  const int entry = 2 + static_cast<int>(found - clients.begin());
  Window option = 0;
  ASSERT_TRUE(testkit::wait_until([&] { return (option = connect_menu(out)) != 0; })) << app.err_so_far();
  ASSERT_TRUE(testkit::xdotool(display(), {"windowraise", testkit::window_id_text(out)}));
  // Both outputs linked, or neither, as the server answers (neither while
  // jack_lsp fails).
  auto links_are = [&](bool want) {
    const auto c = connections_of(server, "kestrova:out_1");
    return c && (c->find("kestrova:out_1\n   jackrec:input1") != std::string::npos) == want &&
           (c->find("kestrova:out_2\n   jackrec:input2") != std::string::npos) == want;
  };
  auto linked = [&] { return links_are(true); };
  auto unlinked = [&] { return links_are(false); };
  EXPECT_TRUE(testkit::wait_until(unlinked)) << server.lsp({"-c"});
  choose(option, 120, 10, count, entry, linked);
  EXPECT_TRUE(testkit::wait_until(linked)) << server.lsp({"-c"}) << app.err_so_far();
  choose(option, 120, 10, count, 1, unlinked);
  EXPECT_TRUE(testkit::wait_until(unlinked)) << server.lsp({"-c"}) << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  app.stop();
  recorder.stop();
}
#endif
