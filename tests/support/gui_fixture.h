// The GoogleTest fixture for GUI tests: a fresh Xvfb and a fresh HOME per
// test, helpers to start kestrova against them and to find its windows.
//
//   class my_gui_test : public testkit::gui_test {};
//   TEST_F(my_gui_test, quits) {
//     auto app = start_kestrova({"-nosplash"});
//     Window w = wait_for_main_window();
//     ASSERT_NE(w, 0u) << app.err_so_far();
//     ...
//   }
// Override screen() for another screen (e.g. testkit::pseudocolor_screen()).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_windows.h"
#include "support/xvfb.h"

namespace testkit {

// Path of the kestrova binary under test.
const char* kestrova_binary();
// Path of a file of the tests' sources (relative to tests/), e.g. a script.
std::string test_source_file(const std::string& relative);

class gui_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual xvfb_options screen() const { return {}; }

  // Environment for a child on this test's server: DISPLAY, HOME, no
  // SESSION_MANAGER, no XAUTHORITY/XENVIRONMENT/XAPPLRESDIR surprises.
  env_changes child_env() const;
  // Options for kestrova started by hand (through a shell, with a pipe):
  // this test's environment, HOME as working directory, and standard error
  // kept for the check of toolkit warnings at the end of the test.
  process_options kestrova_options();
  // Starts kestrova with args (and extra environment) on this server.
  process start_kestrova(const std::vector<std::string>& args, const env_changes& extra = {},
                         std::optional<std::string> stdin_text = std::nullopt);
  // Starts kestrova with its standard output into a pipe read by `head -c
  // bytes` into the file out, which leaves after that many bytes, as a
  // listener who stops listening would (play to standard output is not
  // paced and loops).
  process start_piped(const std::vector<std::string>& args, long bytes, const std::string& out);
  // Runs kestrova to its end (e.g. "-version"); timeout kills.
  process_result run_kestrova(const std::vector<std::string>& args,
                              std::chrono::milliseconds timeout = default_timeout,
                              const env_changes& extra = {});
  // The viewable main window (WM_NAME starting with "kestrova"), or 0.
  // Start-up maps the window only after the X server has cleared its
  // pictures: with many tests at once that can take longer than other waits.
  Window wait_for_main_window(std::chrono::milliseconds timeout = 2 * default_timeout);
  // A window of menu size (over 20x20) that is not among `before` (the windows
  // listed before the click that posts it), or 0.
  Window wait_for_new_menu(const std::vector<Window>& before,
                           std::chrono::milliseconds timeout = default_timeout);

  // Posts w's popup menu with a click of button 3 at (x, y); the menu, or 0.
  Window post_popup(Window w, int x = 100, int y = 100);

  // Waits for the posted menu to show expected_entries entries, then clicks
  // the one at index (0-based); returns the menu that posts (a cascade), or
  // 0 when none came within timeout (a plain entry). Fails the test when the
  // menu does not show expected_entries entries.
  Window open_menu_entry(Window menu, size_t index, size_t expected_entries,
                         std::chrono::milliseconds timeout = default_timeout);
  // The centre rows of a posted menu's entries once two looks in a row find
  // `expected` of them (a menu mapped but not painted yet shows what lay
  // under it); after the timeout, the last look.
  std::vector<int> settled_menu_rows(Window menu, size_t expected);
  // popup > process > transform size > the size (128 first), with main
  // raised over the other windows first.
  void choose_transform_size(Window main, int size);
  // popup > displays > spectrum > display, the popup posted at (300, 100)
  // on the spectrogram's drawing area: true once the entry is clicked and
  // the popup has gone.
  bool toggle_spectrum_display(Window area);

  // Closes main as a window manager would, after checking that the program
  // still runs, and waits for its end: it must exit by itself with status 0.
  process_result close_main_window(process& app, Window main);

  // A window of the program opened at start-up, as most window tests begin:
  // the main window, then the viewable window whose title matches
  // title_regex, moved to `at` and raised when asked, and its drawing area
  // (the largest window without children under it).
  struct place {
    int x = 0, y = 0;
  };
  struct opened_window {
    Window main = 0, shell = 0, area = 0;
    std::string failure;  // which step failed; empty when all went well
    explicit operator bool() const { return failure.empty(); }
  };
  opened_window open_window(const std::string& title_regex, std::optional<place> at = std::nullopt,
                            bool raise = false);

  // For a test that provokes a toolkit warning on purpose: its starts are
  // not failed for one.
  void allow_toolkit_warnings() { toolkit_warnings_allowed_ = true; }

  Display* x() { return server_->connection(); }
  const std::string& display() const { return server_->display(); }
  xvfb_server& server() { return *server_; }
  temp_home& home() { return *home_; }

 private:
  std::unique_ptr<xvfb_server> server_;
  std::unique_ptr<temp_home> home_;
  // Every start's standard error, read at the end of the test for toolkit
  // warnings, however the test handled the process.
  std::unique_ptr<temp_dir> errors_;
  int starts_ = 0;
  bool toolkit_warnings_allowed_ = false;
};

// The toolkit's warnings (the lines from "Warning:" to the next unindented
// line) in a program's standard error; empty when there are none.
std::string toolkit_warnings(const std::string& err);
// The lines of a sanitizer build's reports (AddressSanitizer,
// ThreadSanitizer, UndefinedBehaviorSanitizer) in a program's standard
// error; empty when there are none.
std::string sanitizer_reports(const std::string& err);

// A GUI test of the JACK client: skipped in a build without JACK.
class jack_gui_fixture : public gui_test {
 protected:
  void SetUp() override;
};

}  // namespace testkit
