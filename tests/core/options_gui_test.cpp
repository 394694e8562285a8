// The options through the real program: early exits, messages for bad
// values, and the settings file's place among the sources.
#include <gtest/gtest.h>

#include "kestrova_config.h"

#include <string>
#include <vector>

#include "core/options.h"
#include "support/gui_fixture.h"

namespace {

using namespace std::chrono_literals;

class options_gui_test : public testkit::gui_test {
 protected:
  // Starts the program, waits for its main window (it must keep running
  // whatever the options said) and returns its standard error so far.
  std::string run_until_main_window(const std::vector<std::string>& args) {
    auto app = start_kestrova(args);
    const Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    std::string err = app.err_so_far();
    app.stop();
    return err;
  }

  bool write_settings(const std::string& relative, const std::string& text) {
    return home().write(".kestrova/" + relative, text);
  }
};

bool jack_build() {
#if defined(KESTROVA_JACK)
  return true;
#else
  return false;
#endif
}

TEST_F(options_gui_test, help_words_print_the_usage_and_exit_zero) {
  for (const char* word : {"-help", "-h", "--help"}) {
    const auto result = run_kestrova({word});
    ASSERT_TRUE(result.exited) << word << " " << result.err;
    EXPECT_EQ(result.exit_code, 0) << word;
    EXPECT_EQ(result.err, usage_text(jack_build())) << word;
    EXPECT_EQ(result.out, "") << word;
  }
}

TEST_F(options_gui_test, version_words_print_one_line_and_exit_zero) {
  for (const char* word : {"-version", "-v", "--version"}) {
    const auto result = run_kestrova({word});
    ASSERT_TRUE(result.exited) << word << " " << result.err;
    EXPECT_EQ(result.exit_code, 0) << word;
    EXPECT_EQ(result.out, "kestrova version = 1.06\n") << word;
  }
}

TEST_F(options_gui_test, sysinfo_prints_the_report_and_exits_zero) {
  const auto result = run_kestrova({"-sysinfo"});
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("motherboard\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("kestrova version = 1.06\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("video screen\n"), std::string::npos) << result.out;
}

TEST_F(options_gui_test, bad_values_are_reported_and_the_program_runs) {
  const std::string err = run_until_main_window(
      {"-fftsize", "3000", "-overlap", "101", "-threads", "40", "-pipeline", "0", "-modifier",
       "hyper", "-utc", "2024:13:01-00:00:00", "-operation", "addition", "-transform",
       "complexfourier", "-windowing.type", "99", "-channels", "10"});
  for (const char* line : {
           "ERROR, -fftsize 3000 is not a valid transform size\n",
           "ERROR, -overlap 101 is out of bounds {1 ... 100}\n",
           "ERROR, -threads 40 is greater than the maximum of 32.\n",
           "ERROR, -pipeline 0 is not allowed.\n",
           "ERROR, -modifier hyper is not a valid key.\n",
           "ERROR, -utc 2024:13:01-00:00:00 is not valid.\n",
           "ERROR, x + y operation and complex Fourier transform mismatch.\n",
           "ERROR, -windowing.type 99 is out of bounds {0 ... 10}\n",
           "ERROR, -channels 10 is out of bounds {1 ... 9}\n",
       })
    EXPECT_NE(err.find(line), std::string::npos) << line << "in:\n" << err;
}

// Sizes the toolkit cannot realize a shell with, and calibrations outside
// the range, are refused with their line; the program runs with the default.
TEST_F(options_gui_test, bad_geometry_and_calibration_are_refused_and_the_program_runs) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"-geometry", "0x0+0+0"}, "ERROR, -geometry 0x0+0+0 is not a valid geometry.\n"},
      {{"-geometry", "x+"}, "ERROR, -geometry x+ is not a valid geometry.\n"},
      {{"-geometry", "70000x300"}, "ERROR, -geometry 70000x300 is not a valid geometry.\n"},
      {{"-calibratesr", "1e12"},
       "ERROR, -calibratesr 999999995904.000000 is out of bounds {-999999 ... 1000000}\n"},
      {{"-calibratesr", "nan"}, "ERROR, -calibratesr nan is out of bounds {-999999 ... 1000000}\n"},
      {{"-calibratesr", "-1000000"},
       "ERROR, -calibratesr -1000000.000000 is out of bounds {-999999 ... 1000000}\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-pause"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string err = run_until_main_window(args);
    EXPECT_NE(err.find(c.line), std::string::npos) << c.line << "in:\n" << err;
  }
  // A geometry the toolkit can use still places the main window.
  auto app = start_kestrova({"-pause", "-geometry", "+40+30"});
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(testkit::wait_until([&] {
    auto g = testkit::geometry(x(), w);
    return g && g->x == 40 && g->y == 30;
  }));
  EXPECT_EQ(app.err_so_far().find("-geometry"), std::string::npos) << app.err_so_far();
  app.stop();
}

// A setting in the settings file counts unless the command line goes first
// for it, "-reset" skips the file, and a named session reads its own file.
TEST_F(options_gui_test, settings_file_takes_its_place_among_the_sources) {
  const std::string bad_key = "ERROR, -modifier hyper is not a valid key.\n";
  const std::string bad_spacebar = "ERROR, -spacebar jump is not a valid mode.\n";
  ASSERT_TRUE(write_settings("kestrova_rc", "modifier hyper\nspacebar jump\n"));
  ASSERT_TRUE(write_settings("sessions/live", "spacebar jump\n"));
  const struct {
    std::vector<std::string> args;
    bool key_message, spacebar_message;
  } cases[] = {
      {{}, true, true},
      {{"-reset"}, false, false},
      {{"-xtsessionID", "restarted-by-manager"}, false, false},  // a restart skips the file
      {{"-modifier", "meta"}, false, true},   // the command line goes before the file
      {{"-spacebar", "stop"}, true, true},    // the file goes before the command line
      {{"-session", "live"}, false, true},    // the session's own file only
      {{"-session", "missing"}, true, true},  // no such session file: the default file
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    const std::string err = run_until_main_window(c.args);
    EXPECT_EQ(err.find(bad_key) != std::string::npos, c.key_message) << label << "\n" << err;
    EXPECT_EQ(err.find(bad_spacebar) != std::string::npos, c.spacebar_message) << label << "\n" << err;
  }
}

// The X resource database gives a setting unless the command line or the
// settings file does.
TEST_F(options_gui_test, resource_database_takes_its_place_among_the_sources) {
  const std::string bad_size = "ERROR, -fftsize 3000 is not a valid transform size\n";
  const std::string bad_key = "ERROR, -spacebar jump is not a valid mode.\n";
  ASSERT_TRUE(write_settings("kestrova_rc", "spacebar stop\nmodifier meta\n"));
  const struct {
    std::vector<std::string> args;
    bool size_message, key_message;
  } cases[] = {
      {{"-xrm", "kestrova.fftsize: 3000"}, true, false},
      {{"-xrm", "kestrova.fftsize: 3000", "-fftsize", "4096"}, false, false},
      {{"-xrm", "kestrova.spacebar: jump"}, false, false},  // the file's "stop" wins
      {{"-xrm", "kestrova.spacebar: jump", "-reset"}, false, true},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    const std::string err = run_until_main_window(c.args);
    EXPECT_EQ(err.find(bad_size) != std::string::npos, c.size_message) << label << "\n" << err;
    EXPECT_EQ(err.find(bad_key) != std::string::npos, c.key_message) << label << "\n" << err;
  }
}

// For the settings that go before the file, the database counts like the
// command line.
TEST_F(options_gui_test, database_value_goes_before_the_file_where_the_command_line_does) {
  ASSERT_TRUE(write_settings("kestrova_rc", "modifier meta\n"));
  const std::string err = run_until_main_window({"-xrm", "kestrova.modifier: hyper"});
  EXPECT_NE(err.find("ERROR, -modifier hyper is not a valid key.\n"), std::string::npos) << err;
}

TEST_F(options_gui_test, session_name_that_leaves_the_directory_is_refused) {
  ASSERT_TRUE(write_settings("kestrova_rc", "spacebar jump\n"));
  ASSERT_TRUE(write_settings("escaped", "modifier hyper\n"));
  // "../escaped" would name .kestrova/escaped from the sessions directory.
  const std::string err = run_until_main_window({"-session", "../escaped"});
  EXPECT_NE(err.find("ERROR, session name"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR, -modifier hyper"), std::string::npos) << err;
  // It runs without a session: the default file is read.
  EXPECT_NE(err.find("ERROR, -spacebar jump is not a valid mode.\n"), std::string::npos) << err;
}

}  // namespace
