// Dialogs destroyed by another client (a tool that destroys windows rather
// than asking them to close), through the real program: each ends as its
// Cancel or OK would. Input stays free (the popup posts and Quit ends the
// program with status 0), nothing is done that Cancel would not do, no X
// error is printed, and the dialog opens again the way it opened first.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/file_fixtures.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

long x_error_lines(const std::string& err) {
  long n = 0;
  for (std::size_t at = err.find("X error"); at != std::string::npos; at = err.find("X error", at + 1)) ++n;
  return n;
}

class dialogs_destroyed_gui;

// One run of the program and the files it works on.
struct session {
  temp_dir files;
  std::string tone, zero_channels, raw, existing;
  std::string existing_text;
  process* app = nullptr;
  Window main = 0;
};

struct dialog_case {
  const char* name;
  const char* title;  // regex of the dialog's title
  // Options before the file (if any) the program starts with.
  std::vector<std::string> options;
  // The file given on the command line: a member of session, or none.
  std::string session::*file;
  // Brings the dialog up the user's way (again: the second time); true when
  // its steps were taken.
  std::function<bool(dialogs_destroyed_gui&, session&, bool again)> bring_up;
  // What Cancel leaves, checked after the outside destroy (null: nothing
  // beyond the common checks).
  std::function<void(dialogs_destroyed_gui&, session&)> left_as_cancel;
};

void PrintTo(const dialog_case& c, std::ostream* os) { *os << c.name; }

class dialogs_destroyed_gui : public gui_test, public ::testing::WithParamInterface<dialog_case> {
 public:
  Display* connection() { return x(); }
  bool destroy(Window w) { return xdotool(display(), {"windowclose", window_id_text(w)}); }

  // Replaces a file dialog's selection text with text and presses Return.
  bool choose(Window dialog, const std::string& text) {
    return key(display(), dialog, "End") &&
           xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                               "BackSpace"}) &&
           type_text(display(), dialog, text) && key(display(), dialog, "Return");
  }

  // Accelerator + o: the open dialog (a key sent while the program settles
  // can be lost: asked again).
  Window open_dialog(Window main) {
    Window dialog = 0;
    for (int attempt = 0; attempt < 3 && dialog == 0; ++attempt) {
      if (!key(display(), main, "alt+o")) return 0;
      dialog = wait_for_window(x(), {"^open file$", "", true}, std::chrono::seconds(10));
    }
    return dialog;
  }

  // The "save selection as ..." dialog after select all.
  Window save_dialog(Window main) {
    Window dialog = 0;
    for (int attempt = 0; attempt < 3 && dialog == 0; ++attempt) {
      if (!key(display(), main, "alt+a") || !key(display(), main, "alt+s")) return 0;
      dialog = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true}, std::chrono::seconds(10));
    }
    return dialog;
  }

  // The equalization window's "Open File": the fourth button of its lowest
  // row.
  bool click_open_spectrum(Window equalization) {
    std::vector<tree_node> leaves;
    const std::function<void(const tree_node&)> collect = [&](const tree_node& n) {
      if (n.children.empty()) leaves.push_back(n);
      for (const tree_node& c : n.children) collect(c);
    };
    collect(window_tree(x(), equalization));
    int lowest = 0;
    for (const tree_node& l : leaves) lowest = std::max(lowest, l.geom.y);
    std::vector<tree_node> row;
    for (const tree_node& l : leaves)
      if (l.geom.y == lowest) row.push_back(l);
    std::sort(row.begin(), row.end(), [](const tree_node& a, const tree_node& b) { return a.geom.x < b.geom.x; });
    if (row.size() != 5u) {
      ADD_FAILURE() << "buttons of the equalization window: " << row.size();
      return false;
    }
    return click(display(), row[3].id, 20, 8);
  }
};

const std::vector<dialog_case> dialog_cases = {
    // Shown at start-up for a WAVE file whose header says 0 channels; shown
    // again by opening that file.
    {"error_message", "^error message$", {"-debug", "-pause"}, &session::zero_channels,
     [](dialogs_destroyed_gui& t, session& s, bool again) {
       if (!again) return true;
       const Window open = t.open_dialog(s.main);
       return open != 0 && t.choose(open, s.zero_channels);
     },
     nullptr},
    {"open_file", "^open file$", {"-debug"}, &session::tone,
     [](dialogs_destroyed_gui& t, session& s, bool) { return t.open_dialog(s.main) != 0; }, nullptr},
    {"save_selection", "^save selection as \\.\\.\\.$", {"-debug"}, &session::tone,
     [](dialogs_destroyed_gui& t, session& s, bool) { return t.save_dialog(s.main) != 0; }, nullptr},
    // Asked before a save replaces a file: the outside destroy answers no.
    {"question", "^question$", {"-debug"}, &session::tone,
     [](dialogs_destroyed_gui& t, session& s, bool again) {
       // Again: the save dialog is still up.
       const Window save = again ? wait_for_window(t.connection(), {"^save selection as \\.\\.\\.$", "", true})
                                 : t.save_dialog(s.main);
       return save != 0 && t.choose(save, s.existing);
     },
     [](dialogs_destroyed_gui& t, session& s) {
       // Not replaced, and the save dialog stays up as after Cancel.
       EXPECT_EQ(read_file(s.existing), s.existing_text);
       EXPECT_NE(wait_for_window(t.connection(), {"^save selection as \\.\\.\\.$", "", true}), 0u);
     }},
    // The open dialog's "raw" choice on a file of raw bytes.
    {"raw_parameters", "^raw parameters$", {"-debug", "-file.open.option_value", "1"}, nullptr,
     [](dialogs_destroyed_gui& t, session& s, bool) {
       const Window open = t.open_dialog(s.main);
       return open != 0 && t.choose(open, s.raw);
     },
     [](dialogs_destroyed_gui&, session& s) {
       // Nothing read, as after Cancel.
       EXPECT_EQ(s.app->err_so_far().find("read_audio_samples"), std::string::npos) << s.app->err_so_far();
     }},
    {"equalization_spectrum", "^open equalization spectrum$", {"-debug", "-pause", "-equalization"}, nullptr,
     [](dialogs_destroyed_gui& t, session&, bool) {
       const Window equalization = wait_for_window(t.connection(), {"^equalization$", "", true});
       return equalization != 0 && t.click_open_spectrum(equalization);
     },
     nullptr},
};

TEST_P(dialogs_destroyed_gui, ends_as_its_cancel_and_leaves_the_popup_and_quit_working) {
  const dialog_case& c = GetParam();
  session s;
  s.tone = s.files.file("tone.wav");
  s.zero_channels = s.files.file("zero.wav");
  s.raw = s.files.file("bytes.raw");
  s.existing = s.files.file("existing.wav");
  s.existing_text = "kept as it was\n";
  ASSERT_TRUE(s.files.write("tone.wav", fixtures::riff(fixtures::fmt_chunk(1, 1, 8000, 16) +
                                                        fixtures::chunk("data", fixtures::samples16(
                                                                                    fixtures::tone16(1, 8000))))));
  ASSERT_TRUE(s.files.write("zero.wav", fixtures::riff(fixtures::fmt_chunk(1, 0, 8000, 16) +
                                                        fixtures::chunk("data", std::string(800, '\0')))));
  ASSERT_TRUE(s.files.write("bytes.raw", std::string(4000, '\x10')));
  ASSERT_TRUE(s.files.write("existing.wav", s.existing_text));

  std::vector<std::string> args = c.options;
  if (c.file != nullptr) args.push_back(s.*c.file);
  process app = start_kestrova(args);
  s.app = &app;
  s.main = wait_for_main_window();
  ASSERT_NE(s.main, 0u) << app.err_so_far();
  if (c.file == &session::tone) {
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=8000 of 8000")) << app.err_so_far();
  }

  // Up, then destroyed from outside.
  ASSERT_TRUE(c.bring_up(*this, s, false));
  const Window first = wait_for_window(x(), {c.title, "", true});
  ASSERT_NE(first, 0u) << app.err_so_far();
  ASSERT_TRUE(destroy(first));
  ASSERT_TRUE(wait_for_window_gone(x(), first));
  if (c.left_as_cancel) c.left_as_cancel(*this, s);

  // It opens again the same way, new, and its close takes it down.
  ASSERT_TRUE(c.bring_up(*this, s, true)) << app.err_so_far();
  const Window second = wait_for_window(x(), {c.title, "", true});
  ASSERT_NE(second, 0u) << "not shown again\n" << app.err_so_far();
  EXPECT_NE(second, first);
  EXPECT_EQ(unreachable_reason(x(), second), "");
  ASSERT_TRUE(send_wm_delete(x(), second));
  ASSERT_TRUE(wait_for_window_gone(x(), second));

  // The popup posts and its Quit ends the program.
  const Window area = tone_picture::drawing_area_of(x(), s.main);
  ASSERT_NE(area, 0u);
  XRaiseWindow(x(), s.main);
  XSync(x(), False);
  const Window menu = post_popup(area, 300, 100);
  ASSERT_NE(menu, 0u) << "the popup did not post\n" << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"key", "q"}));
  const process_result& r = app.wait();
  EXPECT_FALSE(r.timed_out) << r.err.substr(0, 2000);
  EXPECT_TRUE(r.exited) << r.err.substr(0, 2000);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(x_error_lines(r.err), 0) << r.err.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(dialogs, dialogs_destroyed_gui, ::testing::ValuesIn(dialog_cases),
                         [](const ::testing::TestParamInfo<dialog_case>& info) { return info.param.name; });

}  // namespace
