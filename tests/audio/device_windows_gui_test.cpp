// The input and output devices windows in the real program over the
// sound-device emulator: opened by their options, "Decimate By" chosen with
// the mouse re-derives the rate, and their settings are written at quit and
// read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gui_fixture.h"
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
  const std::string before_title = title(main);
  EXPECT_NE(before_title.find("16000"), std::string::npos) << before_title;
  // "Decimate By" sits at (82, 42): its menu lists none, 2, 4, 8, ... 4096.
  const std::vector<Window> before = testkit::find_windows(x(), {"", "", true});
  ASSERT_TRUE(testkit::click(display(), in, 100, 52));
  const Window menu = wait_for_new_menu(before);
  ASSERT_NE(menu, 0u) << app.err_so_far();
  auto g = testkit::geometry(x(), menu);
  ASSERT_TRUE(g);
  const double entry = g->height / 13.0;
  ASSERT_TRUE(testkit::click(display(), menu, g->width / 2, static_cast<int>(entry * 3.5)));
  EXPECT_TRUE(testkit::wait_until([&] { return title(main).find("2000") != std::string::npos &&
                                                title(main).find("16000") == std::string::npos; }))
      << before_title << " -> " << title(main) << "\n" << app.err_so_far();
  EXPECT_TRUE(app.running()) << app.err_so_far();
  // The choice and both windows are written at quit.
  ASSERT_TRUE(testkit::send_wm_delete(x(), main));
  const testkit::process_result& r = app.wait();
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const std::string rc = testkit::read_file(home().path() + "/.kestrova/kestrova_rc");
  for (const char* line : {"inputdevices\n", "outputdevices\n", "decimateby 8\n"})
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
