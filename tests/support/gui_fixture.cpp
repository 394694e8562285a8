/*
 * Runs the kestrova binary under a private Xvfb server and drives its popup menus for GUI tests.
 * SetUp makes the server, a temporary HOME and a directory for standard-error files; each start
 * through kestrova_options gets the next numbered stderr file, and TearDown scans every one for
 * sanitizer reports and, unless allowed, toolkit warnings before freeing the server and
 * directories. Children see only that display and home, with session, X resource and JACK
 * variables removed. Menu helpers post the popup, wait until its rows settle and click entries by
 * index to reach nested menus.
 */
#include "support/gui_fixture.h"

#include "kestrova_config.h"
#include "support/tone_picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace testkit {

const char* kestrova_binary() {
#ifdef KESTROVA_BINARY
  return KESTROVA_BINARY;
#else
  return KESTROVA_BUILD_DIR "/kestrova";
#endif
}

std::string test_source_file(const std::string& relative) {
  return std::string(KESTROVA_SOURCE_DIR) + "/tests/" + relative;
}

// Each ASSERT returns from SetUp at the first failure, leaving the later members null; TearDown
// therefore tests errors_ before reading files.
void gui_test::SetUp() {
  server_ = std::make_unique<xvfb_server>(screen());
  ASSERT_TRUE(server_->ok()) << "Xvfb: " << server_->error();
  ASSERT_NE(server_->connection(), nullptr) << "cannot connect to " << server_->display();
  home_ = std::make_unique<temp_home>();
  ASSERT_TRUE(home_->ok()) << "cannot create a temporary HOME";
  errors_ = std::make_unique<temp_dir>("kestrova-stderr");
  ASSERT_TRUE(errors_->ok()) << "cannot create a directory for standard error";
}

// Collects each block that starts with a line beginning "Warning:" together with the lines after
// it, until a non-empty line that starts with neither space nor tab; "Warning: a\n  b\nother\n"
// gives "Warning: a\n  b\n".
std::string toolkit_warnings(const std::string& err) {
  std::string found;
  bool inside = false;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    if (line.rfind("Warning:", 0) == 0)
      inside = true;
    else if (!line.empty() && line[0] != ' ' && line[0] != '\t')
      inside = false;
    if (inside) found += line + "\n";
    // Without a final newline end equals the size, so this steps past it and ends the loop.
    at = end + 1;
  }
  return found;
}

// Keeps every line holding any of the marks, once each: the break stops a line that matches two
// marks from being added twice.
std::string sanitizer_reports(const std::string& err) {
  std::string found;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    for (const char* mark : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer",
                             "runtime error:", "ERROR: LeakSanitizer"})
      if (line.find(mark) != std::string::npos) {
        found += line + "\n";
        break;
      }
    at = end + 1;
  }
  return found;
}

void gui_test::TearDown() {
  if (errors_) {
    // starts_ counts the starts that got a file, so the files are stderr-1 up to stderr-starts_.
    for (int n = 1; n <= starts_; ++n) {
      const std::string err = errors_->read("stderr-" + std::to_string(n));
      // A sanitizer build's report fails the test whatever the test expected
      // of the run: the report's first lines, with the whole text after them.
      const std::string reports = sanitizer_reports(err);
      EXPECT_EQ(reports, "") << "sanitizer reports at start " << n << " of kestrova:\n" << err;
      if (!toolkit_warnings_allowed_)
        EXPECT_EQ(toolkit_warnings(err), "") << "toolkit warnings at start " << n << " of kestrova";
    }
  }
  errors_.reset();
  server_.reset();
  home_.reset();
}

// The child's display and HOME are the test's own, with LC_ALL=C for fixed message texts, and the
// listed variables are dropped so the host's session and X resource settings cannot reach the run.
env_changes gui_test::child_env() const {
  env_changes e;
  e.put("DISPLAY", server_->display());
  e.put("HOME", home_->path());
  e.put("LC_ALL", "C");
  for (const char* n : {"SESSION_MANAGER", "XAUTHORITY", "XENVIRONMENT", "XAPPLRESDIR", "XFILESEARCHPATH",
                        "XUSERFILESEARCHPATH", "JACK_DEFAULT_SERVER", "ICEAUTHORITY"})
    e.remove(n);
  // Keeps a JACK client in the child from launching a JACK server of its own.
  e.put("JACK_NO_START_SERVER", "1");
  return e;
}

process_options gui_test::kestrova_options() {
  process_options o;
  o.env = child_env();
  o.working_directory = home_->path();
  // The increment comes before the name, so the first start writes stderr-1, as TearDown's loop
  // from 1 expects; without errors_ no file is named and starts_ stays put.
  if (errors_) o.stderr_file = errors_->file("stderr-" + std::to_string(++starts_));
  return o;
}

// The shell starts head in the background to copy the first bytes bytes from the fifo into out,
// then execs kestrova with standard output into the fifo, so the returned process is kestrova
// itself; once head has its bytes and exits, the fifo has no reader.
process gui_test::start_piped(const std::vector<std::string>& args, long bytes, const std::string& out) {
  const std::string fifo = home().file("play.fifo");
  ::mkfifo(fifo.c_str(), 0600);
  std::string command = "head -c " + std::to_string(bytes) + " < '" + fifo + "' > '" + out + "' & exec '" +
                        std::string(kestrova_binary()) + "'";
  for (const auto& a : args) command += " '" + a + "'";
  command += " > '" + fifo + "'";
  process p({"/bin/sh", "-c", command}, kestrova_options());
  p.start();
  return p;
}

process gui_test::start_kestrova(const std::vector<std::string>& args, const env_changes& extra,
                                 std::optional<std::string> stdin_text) {
  std::vector<std::string> argv = {kestrova_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  process_options o = kestrova_options();
  // Entries in extra are merged over the fixture's own environment.
  o.env.merge(extra);
  o.stdin_text = std::move(stdin_text);
  process p(std::move(argv), std::move(o));
  p.start();
  return p;
}

process_result gui_test::run_kestrova(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                                      const env_changes& extra) {
  process p = start_kestrova(args, extra);
  // A failed start gives a result holding only start_error, with nothing waited for.
  if (!p.started()) {
    process_result r;
    r.start_error = p.start_error();
    return r;
  }
  return p.wait(timeout);
}

Window gui_test::wait_for_main_window(std::chrono::milliseconds timeout) {
  return wait_for_window(x(), {"^kestrova", "", true}, timeout);
}

namespace {

// A posted menu is a viewable override-redirect child of the root; windows
// the program makes meanwhile inside its own shells are not menus, however
// new they are.
bool posted_menu(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || !a.override_redirect) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  // A menu hangs straight off the root; override-redirect windows nested inside the program's
  // shells fail here.
  return parent == root;
}

}  // namespace

Window gui_test::wait_for_new_menu(const std::vector<Window>& before,
                                   std::chrono::milliseconds timeout) {
  Window menu = 0;
  wait_until(
      [&] {
        for (Window w : find_windows(x(), {})) {
          if (std::find(before.begin(), before.end(), w) != before.end()) continue;
          auto g = geometry(x(), w);
          // Only windows absent from before, larger than 20 by 20 and posted as menus count; 0
          // comes back when none turns up in time.
          if (g && g->width > 20 && g->height > 20 && posted_menu(x(), w)) {
            menu = w;
            return true;
          }
        }
        return false;
      },
      timeout);
  return menu;
}

Window gui_test::post_popup(Window w, int x_at, int y_at) {
  // A click whose press and release lie further apart than a click may (the
  // clicking tool held up on a loaded machine) posts the menu at the press
  // and takes it down at the release. A watch of the root's children tells
  // that apart from a program still busy: the menu mapped and unmapped again
  // is clicked for anew; otherwise the wait is for the program.
  Display* watch = XOpenDisplay(display().c_str());
  // A second connection watches the root, so the test's own connection keeps its event queue.
  if (watch == nullptr) return 0;
  XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
  // The sync puts the selection in force before the click, or a map during the click could go
  // unseen.
  XSync(watch, False);
  Window menu = 0;
  for (int attempt = 0; attempt < 5 && menu == 0; ++attempt) {
    const std::vector<Window> before = find_windows(x(), {});
    // Button 3 posts the popup; a failed click stops the attempts.
    if (!click(display(), w, x_at, y_at, 3)) break;
    std::vector<Window> mapped;
    bool taken_down = false;
    wait_until([&] {
      while (XPending(watch) > 0) {
        XEvent e;
        XNextEvent(watch, &e);
        XWindowAttributes a;
        if (e.type == MapNotify && e.xmap.override_redirect &&
            XGetWindowAttributes(watch, e.xmap.window, &a) && a.width > 20 && a.height > 20)
          mapped.push_back(e.xmap.window);
        else if (e.type == UnmapNotify &&
                 std::find(mapped.begin(), mapped.end(), e.xunmap.window) != mapped.end())
          taken_down = true;
      }
      menu = wait_for_new_menu(before, std::chrono::milliseconds(0));
      return menu != 0 || taken_down;
    });
    // Neither a menu nor one taken down means the program is still busy, so no further click is
    // tried; a menu taken down leads to a fresh click, up to five in all.
    if (menu == 0 && !taken_down) break;
  }
  XCloseDisplay(watch);
  return menu;
}

Window gui_test::open_menu_entry(Window menu, size_t index, size_t expected_entries,
                                 std::chrono::milliseconds timeout) {
  // Waits for rows to settle first, so a click never lands on a row that is still moving.
  const std::vector<int> rows = settled_menu_rows(menu, expected_entries);
  EXPECT_EQ(rows.size(), expected_entries) << "entries of the menu";
  if (rows.size() <= index) return 0;
  // The menu itself is no new menu, even when a loaded server lists it
  // only now.
  std::vector<Window> before = find_windows(x(), {});
  before.push_back(menu);
  // Each click is 30 pixels in from the menu's left edge, on the row's y.
  click(display(), menu, 30, rows[index], 1);
  return wait_for_new_menu(before, timeout);
}

// Settled means the expected number of rows, read the same twice in a row; if the wait ends first,
// the last reading is returned as it is.
std::vector<int> gui_test::settled_menu_rows(Window menu, size_t expected) {
  std::vector<int> rows, last;
  wait_until([&] {
    last = rows;
    rows = menu_entry_rows(x(), menu);
    return rows.size() == expected && rows == last;
  });
  return rows;
}

void gui_test::choose_transform_size(Window main, int size) {
  XRaiseWindow(x(), main);
  XSync(x(), False);
  Window popup = post_popup(main);
  ASSERT_NE(popup, 0u) << "no popup";
  // Record, input, output, process, displays, measure, stats, about, Quit.
  Window process = open_menu_entry(popup, 3, 9);
  ASSERT_NE(process, 0u) << "no process menu";
  // drift integrator, equalization, transform size, windowing.
  Window sizes = open_menu_entry(process, 2, 4);
  ASSERT_NE(sizes, 0u) << "no transform size menu";
  const std::vector<int> rows = settled_menu_rows(sizes, 10);
  ASSERT_EQ(rows.size(), 10u);
  // Rows run in powers of two from 128: 128 gives row 0, 1024 row 3, 65536 row 9; lrint rounds a
  // size between two rows to the nearer one in log terms.
  const int index = static_cast<int>(std::lrint(std::log2(size / 128.0)));
  ASSERT_TRUE(index >= 0 && index < 10) << size;
  ASSERT_TRUE(click(display(), sizes, 30, rows[static_cast<size_t>(index)], 1));
}

bool gui_test::toggle_spectrum_display(Window area) {
  Window popup = post_popup(area, 300, 100);
  if (popup == 0) return false;
  // Record, input, output, process, displays, measure, stats, about, Quit.
  Window displays = open_menu_entry(popup, 4, 9);
  if (displays == 0) return false;
  // ruler, spectrogram, spectrum, peak smoothing, Hz scaling, average,
  // histogram, waveform.
  Window spectrum = open_menu_entry(displays, 2, 8);
  if (spectrum == 0) return false;
  // display, draw type, grid lines.
  const std::vector<int> rows = settled_menu_rows(spectrum, 3);
  // The first row of the spectrum menu toggles the display; success also requires the popup to be
  // gone.
  return rows.size() == 3 && click(display(), spectrum, 30, rows[0], 1) && wait_for_window_gone(x(), popup);
}

process_result gui_test::close_main_window(process& app, Window main) {
  EXPECT_TRUE(app.running()) << app.err_so_far();
  // When no delete message can be sent, the failure is recorded and the process is stopped rather
  // than waited for.
  if (!send_wm_delete(x(), main)) {
    ADD_FAILURE() << "no main window to close";
    return app.stop();
  }
  const process_result& result = app.wait();
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result;
}

// Steps run in order and stop at the first that fails, leaving its text in failure and the fields
// not yet reached at 0; moving and raising go through xdotool by window id.
gui_test::opened_window gui_test::open_window(const std::string& title_regex, std::optional<place> at,
                                              bool raise) {
  opened_window o;
  o.main = wait_for_main_window();
  if (o.main == 0) {
    o.failure = "no main window";
    return o;
  }
  o.shell = wait_for_window(x(), {title_regex, "", true});
  if (o.shell == 0) {
    o.failure = "no window titled /" + title_regex + "/";
    return o;
  }
  const std::string id = window_id_text(o.shell);
  if (at && !xdotool(display(), {"windowmove", id, std::to_string(at->x), std::to_string(at->y)})) {
    o.failure = "the window did not move";
    return o;
  }
  if (raise && !xdotool(display(), {"windowraise", id})) {
    o.failure = "the window was not raised";
    return o;
  }
  o.area = tone_picture::drawing_area_of(x(), o.shell);
  if (o.area == 0) o.failure = "no drawing area";
  return o;
}

void jack_gui_fixture::SetUp() {
  gui_test::SetUp();
#ifndef KESTROVA_JACK
  // The skip comes after the base SetUp, so the server and directories exist and TearDown still
  // runs its checks and frees them.
  GTEST_SKIP() << "built without JACK";
#endif
}

}  // namespace testkit
