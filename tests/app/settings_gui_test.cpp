// The settings file and the session manager, driven through the real program
// on a private X server with a private HOME.
#include <gtest/gtest.h>

#include "kestrova_config.h"
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gui_fixture.h"
#include "support/jack_server.h"
#include "support/session_manager.h"

namespace {

using namespace std::chrono_literals;

int mode_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Xt sends each list item with its terminating NUL; compare the texts.
std::vector<std::string> texts(std::vector<std::string> values) {
  for (auto& v : values)
    while (!v.empty() && v.back() == '\0') v.pop_back();
  return values;
}

class settings_gui : public testkit::gui_test {
 protected:
  std::string dir() { return home().path() + "/.kestrova"; }
  std::string rc() { return dir() + "/kestrova_rc"; }

  // Starts the program, waits for its main window and ends it either as a
  // window manager would or with the popup menu's "Quit" (mnemonic Q);
  // returns the finished run.
  testkit::process_result run_and_close(const std::vector<std::string>& args,
                                        bool from_menu = false) {
    testkit::process app = start_kestrova(args);
    const Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    if (w == 0) return app.stop();
    if (from_menu) {
      EXPECT_NE(post_popup(w, 60, 60), 0u) << "the popup menu did not appear";
      EXPECT_TRUE(testkit::xdotool(display(), {"key", "q"}));
    } else {
      EXPECT_TRUE(testkit::send_wm_delete(x(), w));
    }
    return app.wait();
  }

  // The same under a file-size limit of 0 blocks. Its output goes through a
  // pipe (the limit would stop its writes to a file too); the exit status is
  // the program's. Its standard error comes in that output, so the output
  // is searched for toolkit warnings here.
  testkit::process_result run_and_close_with_file_size_limit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"bash", "-c",
                                     "set -o pipefail; (ulimit -f 0 && exec \"$@\") 2>&1 | cat",
                                     "bash", testkit::kestrova_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::process app(std::move(argv), kestrova_options());
    EXPECT_TRUE(app.start()) << app.start_error();
    const Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    if (w == 0) return app.stop();
    EXPECT_TRUE(testkit::send_wm_delete(x(), w));
    const testkit::process_result r = app.wait();
    EXPECT_EQ(testkit::toolkit_warnings(r.out), "");
    return r;
  }

  // Names in a directory, sorted.
  static std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(settings_gui, QuitWritesTheSettingsFile) {
  for (const bool from_menu : {false, true}) {
    SCOPED_TRACE(from_menu ? "popup menu Quit" : "window manager close");
    std::filesystem::remove_all(dir());
    const testkit::process_result r = run_and_close({"-pause"}, from_menu);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mode_of(dir()), 0755);
    EXPECT_EQ(mode_of(dir() + "/sessions"), 0755);
    EXPECT_EQ(mode_of(rc()), 0644);
    const std::string text = testkit::read_file(rc());
    ASSERT_FALSE(text.empty());
    for (const char* line : {"pause", "fftsize 2048", "inchannels 1", "outchannels 2"})
      EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    for (const char* prefix : {"\nmemory ", "\nslidesize ", "\nsamplerate ", "\nspectro.geometry "})
      EXPECT_NE(("\n" + text).find(prefix), std::string::npos) << prefix << "\n" << text;
    // One option per line, no blank lines, nothing the reader would refuse.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
  }
}

// Each case: the files present before the run, the command line, and a line
// that the file written at quit must hold (the value the program ran with).
TEST_F(settings_gui, NextStartReadsItBackWithPrecedence) {
  struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // relative to .kestrova
    std::vector<std::string> args;
    std::string written;  // file written at quit, relative to .kestrova
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  } cases[] = {
      {"the file's values are used",
       {{"kestrova_rc", "fftsize 4096\nrecord\nstats.geometry +30+40\n"}},
       {"-pause"},
       "kestrova_rc",
       {"fftsize 4096", "stats.geometry +30+40", "pause"},
       {"record"}},
      {"the command line's put-back settings win",
       {{"kestrova_rc", "fftsize 4096\nmemory 64\n"}},
       {"-pause", "-fftsize", "1024"},
       "kestrova_rc",
       {"fftsize 1024", "memory 64"},
       {}},
      {"-reset ignores the file",
       {{"kestrova_rc", "fftsize 4096\nstats.geometry +30+40\n"}},
       {"-pause", "-reset"},
       "kestrova_rc",
       {"fftsize 2048"},
       {"stats.geometry +30+40"}},
      {"-session uses sessions/NAME",
       {{"kestrova_rc", "fftsize 4096\n"}, {"sessions/live", "fftsize 8192\n"}},
       {"-pause", "-session", "live"},
       "sessions/live",
       {"fftsize 8192"},
       {}},
      {"a new session starts from the default file",
       {{"kestrova_rc", "fftsize 512\n"}},
       {"-pause", "-session", "fresh"},
       "sessions/fresh",
       {"fftsize 512"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir());
    for (const auto& [name, text] : c.files) ASSERT_TRUE(home().write(".kestrova/" + name, text));
    const testkit::process_result r = run_and_close(c.args);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string text = testkit::read_file(dir() + "/" + c.written);
    for (const auto& line : c.lines) EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    for (const auto& line : c.absent) EXPECT_FALSE(has_line(text, line)) << line << "\n" << text;
    // A session leaves the default file as it was.
    if (c.written != "kestrova_rc") {
      EXPECT_EQ(testkit::read_file(rc()), c.files.front().second);
    }
  }
}

TEST_F(settings_gui, ASecondRunWritesTheSameFile) {
  // What the program writes, it reads back to the same state: the second
  // file equals the first, window geometry included.
  const std::vector<std::string> lines = {
      "fftsize 1024",         "average.geometry 400x300+10+20", "playdeck.notch_60",
      "playdeck.lpf 500",     "tone.f.main_frequency 50000",    "driftintegrator.driftrate 12345",
      "equalization.alpha 50", "windowing.type 3",              "windowing.beta 250",
      "color.left 3",         "decimateby 2",                   "measurement.SNR.geometry +5+6",
      "file.save.directory /tmp", "histogram.decay 5",          "stats"};
  std::vector<std::string> args = {"-pause"};
  for (const std::string& line : lines) {
    const auto blank = line.find(' ');
    args.push_back("-" + line.substr(0, blank));
    if (blank != std::string::npos) args.push_back(line.substr(blank + 1));
  }
  testkit::process_result r = run_and_close(args);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const std::string first = testkit::read_file(rc());
  for (const std::string& line : lines) EXPECT_TRUE(has_line(first, line)) << line << "\n" << first;
  r = run_and_close({});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(testkit::read_file(rc()), first);
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
}

#if KESTROVA_JACK
TEST_F(settings_gui, JackSettingsSurviveQuit) {
  testkit::jack_server jack;
  ASSERT_TRUE(jack.ok()) << jack.error();
  const std::vector<std::string> args = {"-pause", "-jack", "-inconnect", "capture_side",
                                         "-outconnect", "play_side"};
  auto run = [&](const std::vector<std::string>& a) {
    testkit::process app = start_kestrova(a, jack.client_env());
    const Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    if (w == 0) return app.stop();
    // Quit once connected: the server's rate then is the input rate written
    // (a quit before the connection wrote the rate of before).
    EXPECT_TRUE(jack.wait_for_port("kestrova:out_2")) << app.err_so_far();
    EXPECT_TRUE(testkit::send_wm_delete(x(), w));
    return app.wait();
  };
  testkit::process_result r = run(args);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  const std::string first = testkit::read_file(rc());
  for (const char* line : {"jack", "inconnect capture_side", "outconnect play_side", "inmask 1",
                           "outmask 3", "inchannels 1", "outchannels 2"})
    EXPECT_TRUE(has_line(first, line)) << line << "\n" << first;
  r = run({});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(testkit::read_file(rc()), first);
}
#endif

TEST_F(settings_gui, BadSettingsAndSessionNamesAreRefusedAndTheProgramRuns) {
  ASSERT_TRUE(home().write(".kestrova/kestrova_rc",
                           "fftsize lots\nno_such_setting 3\naverage.geometry 77\nfftsize 1024\n"
                           "\x01\x02\x03 junk\n"));
  ASSERT_TRUE(home().write("victim", "untouched\n"));
  const testkit::process_result r = run_and_close({"-pause", "-session", "../../victim"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("ERROR, session name"), std::string::npos) << r.err;
  for (const char* what : {"\"fftsize\" needs a whole number", "\"no_such_setting\" is no setting",
                           "\"average_geometry\" needs a text value"})
    EXPECT_NE(r.err.find(what), std::string::npos) << what << "\n" << r.err;
  // Without a session the default file is written; nothing outside the
  // settings directory is touched.
  EXPECT_EQ(testkit::read_file(home().path() + "/victim"), "untouched\n");
  EXPECT_TRUE(has_line(testkit::read_file(rc()), "fftsize 1024"));
}

TEST_F(settings_gui, SessionManagerGetsTheRestartCommandAndDieWritesNothing) {
  testkit::session_manager sm;
  ASSERT_TRUE(sm.ok()) << sm.error();
  testkit::env_changes env;
  env.put("SESSION_MANAGER", sm.address());
  testkit::process app =
      start_kestrova({"-pause", "-fftsize", "4096", "-session", "work", "-debug"}, env);
  // The manager answers only while it is pumped: let the client register first.
  ASSERT_TRUE(sm.wait_for_client()) << app.err_so_far();
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();

  ASSERT_TRUE(sm.save_yourself(false)) << app.err_so_far();
  const std::vector<std::string> restart = texts(sm.property("RestartCommand"));
  ASSERT_GE(restart.size(), 4u) << app.err_so_far();
  EXPECT_NE(restart[0].find("kestrova"), std::string::npos);
  EXPECT_EQ(restart[1], "-xtsessionID");
  EXPECT_EQ(restart[2], sm.client().client_id);
  auto follows = [](const std::vector<std::string>& v, const std::string& option,
                    const std::string& value) {
    const auto it = std::find(v.begin(), v.end(), option);
    return it != v.end() && it + 1 != v.end() && *(it + 1) == value;
  };
  EXPECT_TRUE(follows(restart, "-session", "work"));
  EXPECT_TRUE(follows(restart, "-fftsize", "4096"));
  EXPECT_EQ(std::find(restart.begin(), restart.end(), "-debug"), restart.end());
  EXPECT_TRUE(follows(restart, "-modifier", "alt"));
  EXPECT_NE(std::find(restart.begin(), restart.end(), "-pause"), restart.end());

  const std::vector<std::string> clone = texts(sm.property("CloneCommand"));
  ASSERT_EQ(clone.size() + 2, restart.size());
  EXPECT_EQ(std::find(clone.begin(), clone.end(), "-xtsessionID"), clone.end());
  EXPECT_TRUE(std::equal(clone.begin() + 1, clone.end(), restart.begin() + 3));
  EXPECT_FALSE(sm.property("CurrentDirectory").empty());
  EXPECT_FALSE(testkit::read_file(dir() + "/sessions/work").size() > 0)
      << "a save request writes no file";

  ASSERT_TRUE(sm.die()) << app.err_so_far();
  const testkit::process_result r = app.wait();
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "-debug" traces both callbacks.
  for (const char* trace : {"session_save_cb save_type=", "    program = ", "    id      = ",
                            "    dir     = ", "session_die_cb\n"})
    EXPECT_NE(r.err.find(trace), std::string::npos) << trace << "\n" << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir() + "/sessions/work"));
  EXPECT_FALSE(std::filesystem::exists(rc()));

  // The restart command brings the program back with those settings and
  // without reading the settings file.
  ASSERT_TRUE(home().write(".kestrova/sessions/work", "stats.geometry +30+40\nfftsize 512\n"));
  const testkit::process_result again =
      run_and_close(std::vector<std::string>(restart.begin() + 1, restart.end()));
  ASSERT_TRUE(again.exited) << again.err;
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const std::string text = testkit::read_file(dir() + "/sessions/work");
  EXPECT_TRUE(has_line(text, "fftsize 4096")) << text;
  EXPECT_FALSE(has_line(text, "stats.geometry +30+40")) << text;
}

// A FIFO in the settings file's place is warned about and skipped; the
// program starts at once instead of waiting for a writer, and quitting does
// not replace it.
TEST_F(settings_gui, ASettingsFileThatIsNoRegularFileIsSkipped) {
  std::filesystem::create_directories(dir());
  ASSERT_EQ(mkfifo(rc().c_str(), 0644), 0);
  const testkit::process_result r = run_and_close({"-pause"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING, " + rc() + " is not a regular file; it is not read.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ERROR, cannot write the settings file " + rc() +
                       ": it is not a regular file\n"),
            std::string::npos)
      << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(rc().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"equalization", "kestrova_rc", "sessions"}));
}

// Quit writes through a symbolic link: the link stays, its target gets the
// settings, also when the target does not exist yet.
TEST_F(settings_gui, SavingWritesThroughALink) {
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "existing target" : "dangling link");
    std::filesystem::remove_all(dir());
    std::filesystem::remove_all(home().path() + "/dotfiles");
    std::filesystem::create_directories(dir());
    std::filesystem::create_directories(home().path() + "/dotfiles");
    const std::string target = home().path() + "/dotfiles/kestrova_rc";
    if (target_exists) {
      ASSERT_TRUE(home().write("dotfiles/kestrova_rc", "fftsize 4096\n"));
      ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    }
    ASSERT_EQ(symlink("../dotfiles/kestrova_rc", rc().c_str()), 0);
    const testkit::process_result r = run_and_close({"-pause"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(rc()));
    const std::string text = testkit::read_file(target);
    EXPECT_TRUE(has_line(text, "pause")) << text;
    EXPECT_TRUE(has_line(text, target_exists ? "fftsize 4096" : "fftsize 2048")) << text;
    EXPECT_EQ(mode_of(target), target_exists ? 0600 : 0644);
    EXPECT_EQ(names_in(home().path() + "/dotfiles"), std::vector<std::string>{"kestrova_rc"});
  }
}

// Every session name that is accepted can be saved: the longest names the
// file system allows (255 bytes) included.
TEST_F(settings_gui, TheLongestSessionNamesAreSaved) {
  for (const int length : {248, 249, 255}) {
    SCOPED_TRACE(length);
    const std::string name(static_cast<std::size_t>(length), 's');
    const testkit::process_result r = run_and_close({"-pause", "-session", name});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_TRUE(has_line(testkit::read_file(dir() + "/sessions/" + name), "pause"));
    EXPECT_EQ(names_in(dir() + "/sessions"), std::vector<std::string>{name});
    std::filesystem::remove(dir() + "/sessions/" + name);
  }
  // One byte more is refused at start: the program runs without a session
  // and saves nothing (the refused names are the next test's table).
  const testkit::process_result r = run_and_close({"-pause", "-session", std::string(256, 's')});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("ERROR, session name"), std::string::npos) << r.err;
  EXPECT_TRUE(names_in(dir() + "/sessions").empty());
}

// Number options whose text gives no value (empty, junk, an int past its
// range; on the command line or in the resource database) each print their
// "ERROR, " line, and the run goes on as without them: the settings it saves
// are those of a run without them, line for line.
TEST_F(settings_gui, NumberTextsThatGiveNoValueAreReportedAndChangeNothing) {
  const testkit::process_result plain = run_and_close({"-pause"});
  ASSERT_TRUE(plain.exited && plain.exit_code == 0) << plain.err;
  const std::string expected = testkit::read_file(rc());
  ASSERT_FALSE(expected.empty());
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"-calibratesr", ""}, "ERROR, -calibratesr \"\" is not a valid number.\n"},
      {{"-samplerate", ""}, "ERROR, -samplerate \"\" is not a valid number.\n"},
      {{"-basefrequency", ""}, "ERROR, -basefrequency \"\" is not a valid number.\n"},
      {{"-scaleby", " "}, "ERROR, -scaleby   is not a valid number.\n"},
      {{"-noise", ""}, "ERROR, -noise \"\" is not a valid number.\n"},
      {{"-decimategain", "6dB"}, "ERROR, -decimategain 6dB is not a valid number.\n"},
      {{"-samplerate", "44100x"}, "ERROR, -samplerate 44100x is not a valid number.\n"},
      {{"-fftsize", "2147483648"},
       "ERROR, -fftsize 2147483648 is out of bounds {-2147483648 ... 2147483647}\n"},
      {{"-fftsize", "-99999999999999999999"},
       "ERROR, -fftsize -99999999999999999999 is out of bounds {-2147483648 ... 2147483647}\n"},
      {{"-xrm", "kestrova.slidesize:"}, "ERROR, -slidesize \"\" is not a valid number.\n"},
      {{"-xrm", "*overlap: 4294967346"},
       "ERROR, -overlap 4294967346 is out of bounds {-2147483648 ... 2147483647}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove_all(dir());
    std::vector<std::string> args = {"-pause"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testkit::process_result r = run_and_close(args);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::size_t at = r.err.find(c.line);
    ASSERT_NE(at, std::string::npos) << r.err;
    // That line alone: no garbage value reaches a range check.
    EXPECT_EQ(r.err.substr(0, at) + r.err.substr(at + std::strlen(c.line)), plain.err);
    EXPECT_EQ(testkit::read_file(rc()), expected);
  }
}

// "-samplerate" at and past its limits, on the command line and in the
// settings file: a rate outside 1 .. 10^9 Hz (the largest the rate
// arithmetic holds), as given and before it becomes a float, is named as
// typed in one message with the range, the rate kept is the default, and the
// run (with both device windows, which show the rate as an integer) ends as
// usual; the limits themselves are kept, and 0 is no rate given.
TEST_F(settings_gui, SampleRatesAtTheLimitsAreKeptAndPastThemNamedWithTheRange) {
  const std::string range = " is out of bounds {1 ... 1000000000}";
  const struct {
    std::string rate;
    bool in_file;
    std::string message;  // "" for none; a file's line ends with its number
    const char* kept;
  } cases[] = {
      {"1", false, "", "1.000000"},
      {"1000000000", false, "", "1000000000.000000"},
      {"0", false, "", "16000.000000"},
      // Past the limits by less than a float tells apart.
      {"1000000001", false, "ERROR, -samplerate 1000000001" + range + "\n", "16000.000000"},
      {"2147483647", false, "ERROR, -samplerate 2147483647" + range + "\n", "16000.000000"},
      {"2147483648", false, "ERROR, -samplerate 2147483648" + range + "\n", "16000.000000"},
      {"1000000064", false, "ERROR, -samplerate 1000000064" + range + "\n", "16000.000000"},
      {"4294967296", false, "ERROR, -samplerate 4294967296" + range + "\n", "16000.000000"},
      {"1e300", false, "ERROR, -samplerate 1e300" + range + "\n", "16000.000000"},
      {"nan", false, "ERROR, -samplerate nan" + range + "\n", "16000.000000"},
      {"0.5", false, "ERROR, -samplerate 0.5" + range + "\n", "16000.000000"},
      // Tiny rates that a float holds as 0, "not given".
      {"1e-300", false, "ERROR, -samplerate 1e-300" + range + "\n", "16000.000000"},
      {"4.9e-324", false, "ERROR, -samplerate 4.9e-324" + range + "\n", "16000.000000"},
      {"1000000000.000000", true, "", "1000000000.000000"},
      {"1000000001", true, " line 1: \"samplerate\" 1000000001" + range + ", line skipped.\n", "16000.000000"},
      {"2147483647.000000", true, " line 1: \"samplerate\" 2147483647.000000" + range + ", line skipped.\n",
       "16000.000000"},
      {"2147483648.000000", true, " line 1: \"samplerate\" 2147483648.000000" + range + ", line skipped.\n",
       "16000.000000"},
      {"1" + std::string(300, '0'), true,
       " line 1: \"samplerate\" 1" + std::string(63, '0') + "..." + range + ", line skipped.\n", "16000.000000"},
      {"0.500000", true, " line 1: \"samplerate\" 0.500000" + range + ", line skipped.\n", "16000.000000"},
      {"-8000.000000", true, " line 1: \"samplerate\" -8000.000000" + range + ", line skipped.\n",
       "16000.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.in_file ? "file " : "option ") + c.rate);
    std::filesystem::remove_all(dir());
    std::vector<std::string> args = {"-pause", "-inputdevices", "-outputdevices"};
    if (c.in_file)
      ASSERT_TRUE(home().write(".kestrova/kestrova_rc", "samplerate " + c.rate + "\n"));
    else
      args.insert(args.end(), {"-samplerate", c.rate});
    const testkit::process_result r = run_and_close(args);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string message = c.in_file && !c.message.empty() ? "WARNING, " + rc() + c.message : c.message;
    if (message.empty()) {
      EXPECT_EQ(r.err.find("samplerate"), std::string::npos) << r.err;
    } else {
      const std::size_t at = r.err.find(message);
      ASSERT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("samplerate", at + message.size()), std::string::npos) << r.err;
    }
    EXPECT_TRUE(has_line(testkit::read_file(rc()), std::string("samplerate ") + c.kept)) << testkit::read_file(rc());
  }
}

// A run whose session name was refused reads the default settings but never
// writes over them: at quit it says the settings were not saved, and the
// default file (and its equalization curve) stay as they were, line for line.
TEST_F(settings_gui, ARefusedSessionNameSavesNothingOverTheDefaultSession) {
  const std::string rc_text = "fftsize 4096\nspacebar stop\nmodifier meta\n";
  ASSERT_TRUE(home().write(".kestrova/kestrova_rc", rc_text));
  const struct {
    const char* label;
    std::vector<std::string> args;
  } cases[] = {
      {"256 bytes", {"-session", std::string(256, 's')}},
      {"slash", {"-session", "a/b"}},
      {"leading dot", {"-csession", ".hidden"}},
      {"control character", {"-tsession", "bad\x01name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool from_menu : {false, true}) {
      std::vector<std::string> args = {"-pause", "-fftsize", "1024"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const testkit::process_result r = run_and_close(args, from_menu);
      ASSERT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find("; running without a session.\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("ERROR, settings not saved: the session name given at start was "
                           "refused.\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(testkit::read_file(rc()), rc_text);
      EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"kestrova_rc"}));
    }
  }
  // A later session option that is accepted is the run's session, saved.
  const testkit::process_result r =
      run_and_close({"-pause", "-session", "a/b", "-tsession", "kept"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.err.find("settings not saved"), std::string::npos) << r.err;
  EXPECT_TRUE(has_line(testkit::read_file(dir() + "/sessions/kept"), "pause"));
  EXPECT_EQ(testkit::read_file(rc()), rc_text);
}

// Under a file-size limit the save fails with its message (no SIGXFSZ), the
// old file stays and no temporary is left; the next save that succeeds
// removes what failed or killed saves left behind, and nothing else.
TEST_F(settings_gui, AFailedSaveIsReportedAndItsLeftoversRemoved) {
  ASSERT_TRUE(home().write(".kestrova/kestrova_rc", "fftsize 4096\n"));
  const testkit::process_result limited = run_and_close_with_file_size_limit({"-pause"});
  ASSERT_TRUE(limited.exited) << limited.out;
  EXPECT_EQ(limited.exit_code, 0) << limited.out;
  EXPECT_NE(limited.out.find("ERROR, cannot write the settings file " + rc() + ": " +
                             std::strerror(EFBIG) + "\n"),
            std::string::npos)
      << limited.out;
  EXPECT_EQ(testkit::read_file(rc()), "fftsize 4096\n");
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"equalization", "kestrova_rc", "sessions"}));

  // Leftovers of killed saves (the program's marked names), one temporary
  // that a save running beside this one holds, and the user's own files
  // that only look alike: these survive Quit byte for byte.
  const std::vector<std::string> users = {"kestrova_rc.backup", "kestrova_rc.before", "kestrova_rc.2026v1",
                                          ".kestrova_rc.backup", "kestrova_rc.Zz9y8X", ".kestrova_rc.a1B2c3",
                                          "sessions/.lab.backup", "sessions/.live.Q1w2E3", "kestrova_rc.notes",
                                          "sessions/live.abc123"};
  for (const std::string& name : users) ASSERT_TRUE(home().write(".kestrova/" + name, "mine: " + name + "\n"));
  for (const char* name : {".kestrova_rc.kestrova-tmp-a1B2c3", ".other.kestrova-tmp-Zz9y8X",
                           "sessions/.live.kestrova-tmp-Q1w2E3", ".kestrova_rc.kestrova-tmp-held12"})
    ASSERT_TRUE(home().write(std::string(".kestrova/") + name, "x\n"));
  const int held = open((dir() + "/.kestrova_rc.kestrova-tmp-held12").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  testkit::process_result r = run_and_close({"-pause"}, true);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{".kestrova_rc.a1B2c3", ".kestrova_rc.backup",
                                                       ".kestrova_rc.kestrova-tmp-held12", "equalization",
                                                       "kestrova_rc", "kestrova_rc.2026v1", "kestrova_rc.Zz9y8X",
                                                       "kestrova_rc.backup", "kestrova_rc.before",
                                                       "kestrova_rc.notes", "sessions"}));
  for (const std::string& name : users)
    EXPECT_EQ(testkit::read_file(dir() + "/" + name), "mine: " + name + "\n") << name;
  EXPECT_TRUE(has_line(testkit::read_file(rc()), "fftsize 4096"));
  close(held);
  // A session's save clears the leftovers in its directory; the user's
  // files there stay.
  r = run_and_close({"-pause", "-session", "live"}, true);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(names_in(dir() + "/sessions"),
            (std::vector<std::string>{".lab.backup", ".live.Q1w2E3", "live", "live.abc123"}));
  for (const std::string& name : users)
    EXPECT_EQ(testkit::read_file(dir() + "/" + name), "mine: " + name + "\n") << name;
}

}  // namespace
