// gtest first: the X headers define None and Status as macros.
#include <gtest/gtest.h>

#include "views/sound/play_deck_widgets.h"
#include "app/settings_file.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/apply_options.h"
#include "core/buffers.h"
#include "core/options.h"
#include "app/window_table.h"
#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "analysis/waveform.h"
#include "core/format.h"
#include "core/shortcuts.h"
#include "analysis/measurements.h"
#include "audio/audio_config.h"
#include "views/sound/device_windows.h"
#include "audio/jack_client.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "core/display_settings.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "files/bit_view.h"
#include "views/files/file_dialog_windows.h"
#include "files/raw_params.h"
#include "support/written_settings.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/settings_paths.h"
#include "core/applied_options.h"

namespace fs = std::filesystem;

namespace {

// The frame looks windows up in the program's rows, as after start-up.
const bool window_rows_installed = (install_window_rows(), true);

// Binary mode keeps every byte, including \r, so comparisons with expected text are exact.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode writes the text byte for byte, truncating any old file, so "\r\n" line ends reach
// the reader unchanged.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The mask drops the file-type bits and keeps permission, setuid, setgid and sticky bits, so a
// rw-r--r-- file gives 0644. A failed stat is reported, and the zeroed struct then yields 0.
int mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return static_cast<int>(st.st_mode & 07777);
}

// A private HOME for each test; the session and settings record start clean.
class SettingsFile : public ::testing::Test {
 protected:
  // Each test gets a fresh directory, because mkdtemp replaces the XXXXXX in `pattern` in place.
  // HOME points at that directory, so every settings path helper resolves under it. An unset HOME
  // is saved as "", so TearDown sets HOME to empty rather than unsetting it.
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    const char* old = std::getenv("HOME");
    old_home_ = old ? old : "";
    setenv("HOME", home_.c_str(), 1);
    // With the session cleared, the file and equalization paths end in kestrova_rc rather than in
    // a session name.
    session = {};
    reset_settings_record(settings_resources);
    reset_shared_state();
    reset_engine_geometry();
    reset_display_settings();
    options_applied = applied_options{};
    // The owners the writer reads back.
    reset_audio_config();
    // The writer builds its lines from these owners' state. Each owner goes back to its initial
    // values so that a value set by one test cannot appear in the next test's written file.
    init_play_engine();
    tone_generator_init();
    input_devices_init();
    output_devices_init();
    measure_init();
    init_bit_view();
    raw_params_init();
    // The directory set by the round-trip tests lives in these records. Re-initialising every
    // dialog keeps that directory out of later files.
    for (file_dialog& d : file_dialogs) init_file_dialog_rec(d);
    average_window_state = average_window_record{};
    histogram_window_state = histogram_window_record{};
    drift_settings = drift_settings_record{};
    equalization_window = equalization_window_record{};
    play_deck_state = play_deck_record{};
    play_effects = play_effect_settings{};
    jack_input = jack_side{};
    jack_output = jack_side{};
    tone_input_on = 0;
  }
  // Permissions come back first: WriteFailureIsReportedAndKeepsTheOldFile leaves the settings
  // directory read-only, and remove_all cannot delete entries inside it then. The error_code
  // overloads keep teardown from throwing. The session is cleared so that a name set by a test
  // does not outlast it.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(home_, fs::perms::owner_all, ec);
    if (fs::exists(home_ / ".kestrova"))
      fs::permissions(home_ / ".kestrova", fs::perms::owner_all, ec);
    fs::remove_all(home_, ec);
    setenv("HOME", old_home_.c_str(), 1);
    session = {};
  }
  // These mirror the paths the helpers are expected to give when no session is named. They are
  // used to plant and inspect files directly.
  fs::path dir() const { return home_ / ".kestrova"; }
  fs::path rc() const { return dir() / "kestrova_rc"; }

  // Reads `text` as a settings file; returns the warnings printed.
  std::string read_text(const std::string& text, settings_file_contents& out,
                        settings_line_store& store) {
    // Reading is expected to return 1 even for files full of bad lines; only the warnings differ.
    // Those warnings are returned as text for the caller to search.
    fs::create_directories(dir());
    write_file(rc(), text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_settings_lines(rc().c_str(), store, out), 1);
    return testing::internal::GetCapturedStderr();
  }

  fs::path home_;
  std::string old_home_;
};

// The reader stores each value with its resource's index in the setting table. The index is
// recovered by pointer subtraction from the descriptor found by name. An unknown name, or a
// setting the file did not give, yields null.
const settings_value* find_value(const settings_file_contents& c, const char* resource) {
  const setting_desc* d = find_setting_by_resource(resource);
  if (d == nullptr) return nullptr;
  const int index = static_cast<int>(d - setting_table().data());
  const settings_value* found = nullptr;
  for (int i = 0; i < c.count; ++i)
    if (c.values[i].resource == index) found = &c.values[i];  // the last one wins
  return found;
}

// What the toolkit would do with the reader's values, for tests without X.
void apply_to_record(const settings_file_contents& c, settings_record& r) {
  // For each value, the stored index picks the descriptor, and setting_field gives the matching
  // field's address in `r`. The raw XtArgVal is then converted by the descriptor's type. A string
  // is stored as a pointer into the line store, so that store must outlive any use of `r`.
  const auto table = setting_table();
  for (int i = 0; i < c.count; ++i) {
    const setting_desc& d = table[c.values[i].resource];
    void* field = setting_field(r, d);
    switch (d.type) {
      case setting_type::boolean:
        *static_cast<Boolean*>(field) = static_cast<Boolean>(c.values[i].value);
        break;
      case setting_type::integer:
        *static_cast<int*>(field) = static_cast<int>(c.values[i].value);
        break;
      case setting_type::string:
        *static_cast<char**>(field) = reinterpret_cast<char*>(c.values[i].value);
        break;
      case setting_type::real: {
        // A real's XtArgVal carries the float's 32-bit pattern, not a converted number. Narrowing
        // to int32 and copying the bytes yields the float again; 1.5f read from "scaleby 1.5"
        // comes back exactly.
        const auto bits = static_cast<std::int32_t>(c.values[i].value);
        std::memcpy(field, &bits, sizeof bits);
        break;
      }
    }
  }
}

// Each helper writes into [buffer, end) and returns a pointer to the terminating NUL, which the
// `*p == '\0'` check confirms. Before a session is named, both the file path and the equalization
// path end in kestrova_rc.
TEST_F(SettingsFile, PathsFollowHomeAndSession) {
  char buffer[settings_path_size];
  char* end = buffer + sizeof buffer;
  const std::string base = home_.string() + "/.kestrova";
  struct {
    char* (*helper)(char*, char*);
    std::string expected;
  } cases[] = {
      {settings_dir_path, base},
      {settings_rc_path, base + "/kestrova_rc"},
      {settings_sessions_path, base + "/sessions"},
      {settings_equalization_dir, base + "/equalization"},
      {settings_file_path, base + "/kestrova_rc"},
      {settings_equalization_path, base + "/equalization/kestrova_rc"},
  };
  for (const auto& c : cases) {
    char* p = c.helper(buffer, end);
    ASSERT_NE(p, nullptr) << c.expected;
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(*p, '\0');
  }
  // Naming a session moves the settings file into sessions/ and the equalization file under
  // equalization/, both under the session's name.
  ASSERT_EQ(set_session_name("live", false, false), 1);
  ASSERT_NE(settings_file_path(buffer, end), nullptr);
  EXPECT_EQ(std::string(buffer), base + "/sessions/live");
  ASSERT_NE(settings_equalization_path(buffer, end), nullptr);
  EXPECT_EQ(std::string(buffer), base + "/equalization/live");

  // A path that does not fit, and a missing HOME, give no path at all.
  char small[16];
  // HOME here is /tmp/kestrova-settings- plus six characters, 29 bytes. With
  // "/.kestrova/kestrova_rc" added, the path far exceeds 16 bytes, so the helper gives null rather
  // than a cut path.
  EXPECT_EQ(settings_rc_path(small, small + sizeof small), nullptr);
  unsetenv("HOME");
  EXPECT_EQ(settings_dir_path(buffer, end), nullptr);
  // An empty HOME is refused like a missing one.
  setenv("HOME", "", 1);
  EXPECT_EQ(settings_rc_path(buffer, end), nullptr);
  // A null start gives null again, so a failed step cannot produce a partial path.
  EXPECT_EQ(append_path_name(nullptr, end, "x"), nullptr);
}

// The table fixes the rules. Dots are allowed inside a name and a leading dash is allowed. Empty
// names, slashes, a leading dot, control characters and DEL are refused, and 255 bytes is the
// longest accepted length.
TEST_F(SettingsFile, HostileSessionNamesAreRefused) {
  const std::string longest(255, 'a'), too_long(256, 'a');
  struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"live", true},      {"a.b", true},     {"-x", true},        {longest, true},
      {"", false},         {"../etc", false}, {"a/b", false},      {"/abs", false},
      {".hidden", false},  {"..", false},     {"tab\there", false}, {"nl\n", false},
      {"del\x7f", false},  {too_long, false},
  };
  for (const auto& c : cases) {
    session = {};
    testing::internal::CaptureStderr();
    const int result = set_session_name(c.name.c_str(), true, true);
    const std::string err = testing::internal::GetCapturedStderr();
    // The check is made apart from set_session_name, so the validator and the setter must agree on
    // every case.
    EXPECT_EQ(session_name_valid(c.name.c_str()), c.valid ? 1 : 0) << c.name;
    if (c.valid) {
      EXPECT_EQ(result, 1) << c.name;
      EXPECT_STREQ(session.session_name, c.name.c_str());
      // The second argument, true here, is kept as the session's color-icons flag.
      EXPECT_TRUE(session.session_color_icons);
      EXPECT_EQ(err, "");
    } else {
      // A refused name returns -1 and leaves the session untouched. The error begins with "ERROR,
      // ", carries no raw tab and stays under 400 bytes.
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(session.session_name, nullptr);
      EXPECT_FALSE(session.session_title_name);
      EXPECT_EQ(err.rfind("ERROR, ", 0), 0u) << err;
      EXPECT_EQ(err.find('\t'), std::string::npos);  // control characters are not echoed
      EXPECT_LT(err.size(), 400u);
    }
  }
  EXPECT_EQ(session_name_valid(nullptr), 0);
  // Nothing that a refused name could reach is read either.
  settings_line_store store;
  // A name with ".." is refused before any file is opened, giving -1.
  EXPECT_EQ(load_settings_file("../../etc/passwd", store), -1);
}

// Anything but a regular file in the settings file's place is not read (a
// FIFO would block the reader for ever) and not replaced by a save.
TEST_F(SettingsFile, OnlyRegularFilesAreReadOrReplaced) {
  // Three things take the file's name in turn: a FIFO, a directory, and a symlink to /dev/zero, a
  // character device that reads without end. The symlink row shows that the reader judges the
  // target, not the link.
  fs::create_directories(dir());
  struct row {
    const char* what;
    std::function<void(const fs::path&)> make;
  } rows[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"directory", [](const fs::path& p) { fs::create_directories(p); }},
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts from an empty name; the previous row's entry is removed first.
    fs::remove_all(rc());
    r.make(rc());
    settings_line_store store;
    settings_file_contents out;
    testing::internal::CaptureStderr();
    // The reader refuses with -1, prints one warning and leaves the contents empty.
    EXPECT_EQ(read_settings_lines(rc().c_str(), store, out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING, " + rc().string() + " is not a regular file; it is not read.\n");
    EXPECT_EQ(out.count, 0);
    const char* args[] = {"-fftsize", "8192"};
    testing::internal::CaptureStderr();
    // The writer refuses too, instead of replacing the entry with a fresh file.
    EXPECT_EQ(write_settings_lines(rc().c_str(), args, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR, cannot write the settings file " + rc().string() +
                  ": it is not a regular file\n");
    // symlink_status does not follow links, so this checks the name itself. For the device row, a
    // followed status would report /dev/zero rather than the untouched link.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(rc())));
  }
  fs::remove_all(rc());
}

TEST_F(SettingsFile, WriterPairsOptionsWithValues) {
  // The arguments are argv-style words. The writer drops the leading '-' and puts each option and
  // its value on one line. It knows from the option whether a value follows, not from a dash: "-3"
  // and "-12+40" stay values, while "-pause" and "-psd" stand alone.
  fs::create_directories(dir());
  const char* args[] = {"-pause",      "-fftsize",
                        "2048",        "-playdeck.digital_gain",
                        "-3",          "-psd",
                        "-average.geometry", "512x300+12+40",
                        "-samplerate", "44100.000000",
                        "-devaudio",   "mic",
                        "-bitview.geometry", "-12+40"};
  const int count = static_cast<int>(std::size(args));
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_settings_lines(rc().c_str(), args, count), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(rc()),
            "pause\nfftsize 2048\nplaydeck.digital_gain -3\npsd\n"
            "average.geometry 512x300+12+40\nsamplerate 44100.000000\ndevaudio mic\n"
            "bitview.geometry -12+40\n");
  // The file is created with mode 0644.
  EXPECT_EQ(mode_of(rc()), 0644);
}

TEST_F(SettingsFile, WriterRefusesWhatWouldNotReadBack) {
  // Each refused option is dropped together with its value, and the rest is still written, so the
  // call returns 1. A newline in the directory would inject a second line, "fftsize 8". The
  // 601-byte directory is longer than the reader's 511-byte line limit. A geometry with a leading
  // space would come back trimmed.
  fs::create_directories(dir());
  const std::string long_dir = "/" + std::string(600, 'd');
  const char* args[] = {"-file.open.directory", "/tmp/a\nfftsize 8",
                        "-fftsize",             "4096",
                        "-file.save.directory", long_dir.c_str(),
                        "-inconnect",           "1234",
                        "-average.geometry",    " 1x1+0+0",
                        "-stats"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_settings_lines(rc().c_str(), args, static_cast<int>(std::size(args))), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(rc()), "fftsize 4096\nstats\n");
  // Each refused option gets its own warning naming the setting.
  for (const char* word : {"file.open.directory", "file.save.directory", "inconnect",
                           "average.geometry"})
    EXPECT_NE(err.find(std::string("WARNING, the setting ") + word), std::string::npos) << err;
}

TEST_F(SettingsFile, ReplacesTheFileAtomically) {
  // Identical contents alone would not prove anything, so the inode is compared. A changed inode
  // and a single directory entry show the new file was written under another name and renamed over
  // the old one.
  fs::create_directories(dir());
  write_file(rc(), "fftsize 1024\nold_line\n");
  struct stat before {};
  ASSERT_EQ(stat(rc().c_str(), &before), 0);
  const char* args[] = {"-fftsize", "8192"};
  EXPECT_EQ(write_settings_lines(rc().c_str(), args, 2), 1);
  EXPECT_EQ(read_file(rc()), "fftsize 8192\n");
  struct stat after {};
  ASSERT_EQ(stat(rc().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's name
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);  // no temporary file left behind
}

// Runs write_settings_lines as an unprivileged user (root would write into a
// read-only directory); returns its result and what it printed.
std::pair<int, std::string> write_unprivileged(const fs::path& scratch, const char* path,
                                               const char* const* args, int count) {
  if (geteuid() != 0) {
    testing::internal::CaptureStderr();
    const int result = write_settings_lines(path, args, count);
    return {result, testing::internal::GetCapturedStderr()};
  }
  const fs::path err = scratch / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The file is opened and dup2'd while still privileged. setgid comes before setuid because
    // after setuid the process can no longer change its group.
    if (fd < 0 || dup2(fd, 2) < 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(write_settings_lines(path, args, count) == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
  return {WEXITSTATUS(status) == 0 ? 1 : -1, read_file(err)};
}

TEST_F(SettingsFile, WriteFailureIsReportedAndKeepsTheOldFile) {
  fs::create_directories(dir());
  write_file(rc(), "fftsize 1024\n");
  // HOME is made traversable so the unprivileged child can reach the settings directory.
  fs::permissions(home_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // The settings directory becomes read and traverse only, so no temporary file can be created in
  // it. The write must fail and leave the old contents as they were.
  fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                             fs::perms::others_exec);
  const char* args[] = {"-fftsize", "8192"};
  auto [result, err] = write_unprivileged(home_, rc().c_str(), args, 2);
  EXPECT_EQ(result, -1);
  EXPECT_NE(err.find("ERROR, cannot write the settings file " + rc().string() + ": "),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(rc()), "fftsize 1024\n");
  // Write permission comes back before the next case needs to remove rc().
  fs::permissions(dir(), fs::perms::owner_all);

  // The file's name taken by a directory: the rename fails, the temporary
  // file goes, the failure is reported through the quit path too.
  fs::remove(rc());
  // Renaming a file over a non-empty directory fails. save_settings_file must then report the
  // error, return -1 and remove its "kestrova_rc." temporary, which the loop below checks.
  fs::create_directories(rc() / "inside");
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_settings_file(), -1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR, cannot write the settings file"), std::string::npos) << err;
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_EQ(e.path().filename().string().find("kestrova_rc."), std::string::npos) << e.path();

  // No HOME: reported, nothing written anywhere.
  unsetenv("HOME");
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_settings_file(), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR, "), std::string::npos);
}

TEST_F(SettingsFile, ReaderConvertsEachLineByItsType) {
  settings_file_contents c;
  settings_line_store store;
  const std::string overlong = "file.open.directory /" + std::string(600, 'x') + " fftsize 64";
  const std::string err = read_text(
      "# comment\n"
      "-fftsize 4096\n"
      "average.geometry 512x300+12+40\n"
      "calibratesr -12.5\n"
      "samplerate 44100.000000\n"
      "pause\n"
      "\n"
      "###\n"
      "  memory   64  \n"
      "utc 2024:01:01-00:00:00.000000\n"
      "scaleby 1.5\n"
      "playdeck.digital_gain -3\r\n"
      "stats 0\n" +
          overlong +
          "\n"
          "devaudio\n"
          "average.zoom 77\n"
          "slidesize many\n"
          "decimateby 99999999999\n"
          "histogram yes\n"
          "samplerate fast\n"
          "devaudio1 mic\n"
          "  # the transform size, 4096 points\n"
          "#memory lots\n"
          "# \x01\n",
      c, store);

  // Booleans are stored as True or False in the same XtArgVal as whole numbers. "stats 0" gives
  // False, while "histogram yes" is refused.
  struct {
    const char* resource;
    XtArgVal value;
  } ints[] = {{"fftsize", 4096}, {"memory", 64}, {"pause", True},
              {"playdeck_digital_gain", -3}, {"stats", False}};
  for (const auto& e : ints) {
    const settings_value* v = find_value(c, e.resource);
    ASSERT_NE(v, nullptr) << e.resource;
    EXPECT_EQ(v->value, e.value) << e.resource;
  }
  struct {
    const char* resource;
    const char* text;
  } texts[] = {{"average_geometry", "512x300+12+40"},
               {"utc", "2024:01:01-00:00:00.000000"},
               {"devaudio1", "mic"}};
  // Resource names replace the file word's dots with underscores: "average.geometry" is looked up
  // as "average_geometry".
  for (const auto& e : texts) {
    const settings_value* v = find_value(c, e.resource);
    ASSERT_NE(v, nullptr) << e.resource;
    EXPECT_STREQ(reinterpret_cast<const char*>(v->value), e.text);
    // Kept in the line store, which outlives the reading.
    EXPECT_GE(reinterpret_cast<const char*>(v->value), store.text);
    EXPECT_LT(reinterpret_cast<const char*>(v->value), store.text + store.used);
  }
  const settings_value* scale = find_value(c, "scaleby");
  ASSERT_NE(scale, nullptr);
  float f = 0;
  const auto bits = static_cast<std::int32_t>(scale->value);
  std::memcpy(&f, &bits, sizeof f);
  EXPECT_EQ(f, 1.5f);
  // samplerate and calibratesr are kept in their own double fields of the contents, not among the
  // option values.
  EXPECT_TRUE(c.has_samplerate);
  EXPECT_EQ(c.samplerate, 44100.0);
  EXPECT_TRUE(c.has_calibratesr);
  EXPECT_EQ(c.calibratesr_ppm, -12.5);
  EXPECT_EQ(find_value(c, "samplerate"), nullptr);  // kept apart, not an option

  // Every line that does not fit is skipped with a warning naming its line,
  // except a comment ("#" first), which is skipped without one.
  for (const char* resource :
       {"file_open_directory", "devaudio", "average_zoom", "slidesize", "decimateby", "histogram", "comment", "the"})
    EXPECT_EQ(find_value(c, resource), nullptr) << resource;
  const char* expected_warnings[] = {
      "line 14: is longer than 511 bytes",
      "line 15: \"devaudio\" needs a text value",
      "line 16: \"average_zoom\" needs a text value",
      "line 17: \"slidesize\" needs a whole number",
      "line 18: \"decimateby\" needs a whole number",
      "line 19: \"histogram\" takes no value",
      "line 20: \"samplerate\" needs a decimal number",
  };
  for (const char* w : expected_warnings)
    EXPECT_NE(err.find(w), std::string::npos) << w << "\n" << err;
  // Counting every "WARNING, " makes sure comments and the empty line add no warning of their own.
  int warnings = 0;
  for (std::size_t at = err.find("WARNING, "); at != std::string::npos;
       at = err.find("WARNING, ", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, static_cast<int>(std::size(expected_warnings))) << err;
  // The overlong line is not split into a second option.
  EXPECT_EQ(find_value(c, "fftsize")->value, 4096);
}

TEST_F(SettingsFile, ReaderStopsAtItsLimits) {
  // With 450 lines, values stop at session_arg_max, which the message shows is 400. Later lines
  // are dropped, not written over earlier ones, so the last fftsize kept is 399.
  std::string text;
  for (int i = 0; i < 450; ++i) text += "fftsize " + std::to_string(i) + "\n";
  settings_file_contents c;
  settings_line_store store;
  std::string err = read_text(text, c, store);
  EXPECT_EQ(c.count, session_arg_max);
  EXPECT_EQ(find_value(c, "fftsize")->value, 399);
  EXPECT_NE(err.find("ERROR, too many load session args 400 >= 400\n"), std::string::npos);

  // Only 8 bytes of text space remain. The integer needs none of it, but the geometry text does
  // not fit, so it is lost and an error is printed. `used` never passes the size.
  settings_line_store nearly_full;
  nearly_full.used = settings_line_store_size - 8;
  err = read_text("fftsize 512\naverage.geometry 512x300+12+40\nstats\n", c, nearly_full);
  EXPECT_NE(err.find("ERROR, load session concat_buf overflow.\n"), std::string::npos);
  EXPECT_EQ(find_value(c, "fftsize")->value, 512);  // what fitted is still used
  EXPECT_EQ(find_value(c, "average_geometry"), nullptr);
  EXPECT_LE(nearly_full.used, settings_line_store_size);

  // Bad lines and sheer size are cut off instead of read without end.
  std::string bad;
  for (int i = 0; i < 150; ++i) bad += "no_such_setting\n";
  bad += "fftsize 256\n";
  err = read_text(bad, c, store);
  EXPECT_EQ(c.count, 0);
  EXPECT_NE(err.find(": too many bad lines, the rest of the file is skipped.\n"), std::string::npos);
  EXPECT_NE(err.find("line 100: "), std::string::npos);
  EXPECT_EQ(err.find("line 101: "), std::string::npos);
  err = read_text("fftsize 128\nfile.open.directory /" + std::string(2 << 20, 'd') + "\nstats\n", c,
                  store);
  EXPECT_EQ(find_value(c, "fftsize")->value, 128);
  EXPECT_EQ(find_value(c, "file_open_directory"), nullptr);
  EXPECT_EQ(find_value(c, "stats"), nullptr);
  EXPECT_NE(err.find(": too large, the rest of the file is skipped.\n"), std::string::npos) << err;

  // Binary junk: every line refused or ignored, nothing crashes.
  std::string junk;
  // 37 is odd, so (i * 37 + 11) % 256 runs through all 256 byte values in each block of 256. Only
  // finishing matters here, so the result is not checked.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37 + 11) % 256);
  read_text(junk, c, store);
  // A missing file is a failure, -1, not an empty read.
  EXPECT_EQ(read_settings_lines((dir() / "missing").c_str(), store, c), -1);
}

TEST_F(SettingsFile, RoundTripThroughTheFile) {
  // State kept by its owners...
  set_transform_size(4096);
  set_slide_size(512);
  memory_megabytes = 128;
  input_config.device_sample_rate = 48000.0f;
  input_config.decimate_by = 4;
  input_config.downmix = 2;
  run_mode = run_mode_record;
  rate_calibration = 1.0001;
  in_channels = 2;
  out_channels = 2;
  spectro.spectrum_on = 0;
  spectro.panel_height = 150;
  set_default_color(1, 7);
  set_palette_slider(2, 0, 0, -33);  // an exponent: gains are 0..511
  set_color_aperture(-20, -100);
  small_windows.stats.shown = 1;
  small_windows.stats.x = 30;
  small_windows.stats.y = -40;
  average_window_state.placement = {0, -1, 12, 40, 512, 300};
  average_window_state.timer = 5;
  average_window_state.save_raw = 1;  // restart only: not in the file
  play_effects.digital_gain = -6;
  play_effects.notch_50 = 1;
  set_bit_view_position(-12, 40);
  set_file_dialog_directory(file_dialogs[file_dialog_open], "/tmp/some dir");
  drift_settings.drift_rate = 0.5f;
  measure_set_placement(3, -1, 100, 200);
  // ...and a window whose owner keeps no copy of its placement: the window
  // table keeps it.
  settings_record& r = settings_resources;
  // This placement exists only in the window table, so it is written from there.
  window_placement_of(window_file_info).x = 7;
  window_placement_of(window_file_info).y = 9;

  testing::internal::CaptureStderr();
  EXPECT_EQ(save_settings_file(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Saving creates the settings directory and sessions/ with 0755 even though no session is named.
  EXPECT_EQ(mode_of(dir()), 0755);
  EXPECT_EQ(mode_of(dir() / "sessions"), 0755);
  EXPECT_EQ(mode_of(rc()), 0644);
  const std::string text = read_file(rc());
  for (const char* line :
       {"record\n", "memory 128\n", "fftsize 4096\n", "slidesize 512\n",
        "samplerate 48000.000000\n", "calibratesr 100.000000000\n", "decimateby 4\n",
        "downmix 2\n", "inchannels 2\n", "outchannels 2\n", "spectrum_off\n",
        "spectrum_w_divisions 150\n", "color.left 7\n", "color.2.0.0 -33\n",
        "coloraperture.upper -20\n", "coloraperture.lower -100\n", "stats\n",
        "stats.geometry +30-40\n", "average.timer 5\n", "playdeck.digital_gain -6\n",
        "playdeck.notch_50\n", "average.geometry 512x300+12+40\n", "bitview.geometry -12+40\n",
        "file.open.directory /tmp/some dir\n", "driftintegrator.driftrate 50000\n",
        "measurement.secondary_Hz.geometry +100+200\n", "fileinfo.geometry +7+9\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // save_raw, a paused run mode and desktops must not reach the file.
  EXPECT_EQ(text.find("saveraw"), std::string::npos);
  EXPECT_EQ(text.find("pause"), std::string::npos);
  EXPECT_EQ(text.find("desktop"), std::string::npos);  // desktops go to the restart command only

  // Resetting first means every field checked below must come from the file, not from the state
  // set above.
  reset_settings_record(r);
  settings_file_contents c;
  settings_line_store store;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read_settings_lines(rc().c_str(), store, c), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // every line reads back
  apply_to_record(c, r);
  EXPECT_TRUE(r.record);
  // The run mode is written as one word, "record". After reading, pause stays at its default.
  EXPECT_FALSE(r.pause);
  EXPECT_EQ(r.memory, 128);
  EXPECT_EQ(r.fftsize, 4096);
  EXPECT_EQ(r.slidesize, 512);
  EXPECT_EQ(c.samplerate, 48000.0);
  EXPECT_NEAR(c.calibratesr_ppm, 100.0, 1e-6);
  EXPECT_EQ(r.decimateby, 4);
  EXPECT_EQ(r.downmix, 2);
  EXPECT_TRUE(r.spectrum_off);
  EXPECT_FALSE(r.spectrogram_off);
  EXPECT_EQ(r.spectrum_w_divisions, 150);
  EXPECT_EQ(r.color_left, 7);
  EXPECT_EQ(r.color_2_0_0, -33);
  EXPECT_EQ(r.coloraperture_upper, -20);
  EXPECT_TRUE(r.stats);
  EXPECT_STREQ(r.stats_geometry, "+30-40");
  EXPECT_FALSE(r.average);
  EXPECT_EQ(r.average_timer, 5);
  EXPECT_EQ(r.playdeck_digital_gain, -6);
  EXPECT_TRUE(r.playdeck_notch_50);
  EXPECT_STREQ(r.average_geometry, "512x300+12+40");
  EXPECT_STREQ(r.bitview_geometry, "-12+40");
  EXPECT_STREQ(r.file_open_directory, "/tmp/some dir");
  EXPECT_EQ(r.driftintegrator_driftrate, 50000);
  EXPECT_STREQ(r.measurement_secondary_Hz_geometry, "+100+200");
  EXPECT_STREQ(r.fileinfo_geometry, "+7+9");
  EXPECT_FALSE(r.average_saveraw);
}

TEST_F(SettingsFile, ArgumentsForTheSessionManager) {
  // The third argument of build_session_args picks the restart list (1) or the file's list (0).
  // For a restart, the session word and name come first, then the run mode.
  ASSERT_EQ(set_session_name("live", true, false), 1);
  run_mode = run_mode_pause;
  geometry.psd_units = 1;
  small_windows.stats.shown = 1;
  const char* args[session_arg_max];
  // args point into store, so the store must stay alive while args is used.
  static session_text_buffer store;
  const int n = build_session_args(args, store, 1);
  ASSERT_GE(n, 4);
  EXPECT_STREQ(args[0], "-csession");
  EXPECT_STREQ(args[1], "live");
  EXPECT_STREQ(args[2], "-pause");
  std::vector<std::string> list(args, args + n);
  auto has = [&](const char* s) { return std::find(list.begin(), list.end(), s) != list.end(); };
  EXPECT_TRUE(has("-psd"));
  EXPECT_TRUE(has("-stats"));
  EXPECT_FALSE(has("-xtsessionID"));
  // The session option follows how the session was named.
  const struct {
    bool color, title;
    const char* word;
  } words[] = {{false, false, "-session"}, {true, false, "-csession"}, {true, true, "-tsession"}};
  // The session word follows the flags given when the session was named: neither gives -session,
  // color gives -csession, and color with title gives -tsession.
  for (const auto& w : words) {
    ASSERT_EQ(set_session_name("live", w.color, w.title), 1);
    ASSERT_GE(build_session_args(args, store, 1), 2);
    EXPECT_STREQ(args[0], w.word);
    EXPECT_STREQ(args[1], "live");
  }
  const int file_count = build_session_args(args, store, 0);
  // `has` captures `list` by reference, so it sees the file's list from here on. That list has no
  // session word and no -psd, while -stats stays.
  list.assign(args, args + file_count);
  EXPECT_FALSE(has("-psd"));
  EXPECT_FALSE(has("-csession"));
  EXPECT_TRUE(has("-stats"));
}

TEST_F(SettingsFile, AFullListEndsBetweenOptionsNeverInsideOne) {
  // Every setting given, every measurement window placed.
  static char text[] = "x1";
  for (const setting_desc& d : setting_table()) {
    void* field = setting_field(settings_resources, d);
    if (d.type == setting_type::boolean) *static_cast<Boolean*>(field) = True;
    if (d.type == setting_type::integer) *static_cast<int*>(field) = 1;
    if (d.type == setting_type::string) *static_cast<char**>(field) = text;
  }
  for (int kind = 0; kind < measure_kind_count; ++kind) measure_set_placement(kind, 1, kind, 5);
  const char* args[session_arg_max];
  static session_text_buffer store;
  const int whole = build_session_args(args, store, 1);
  ASSERT_GT(whole, 150);
  // Each capacity not above `whole` draws one overflow error. Fewer than `capacity` words are
  // always returned. The walk checks that each kept option is known and, if it takes a value, that
  // its value follows, so a cut never strands an option.
  for (const int capacity : {whole + 1, whole, 100, 51, 2, 1}) {
    SCOPED_TRACE(capacity);
    testing::internal::CaptureStderr();
    const int n = build_session_args_within(args, store, 1, capacity);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, capacity > whole ? "" : "ERROR, build session concat_buf overflow.\n");
    EXPECT_LT(n, capacity > 0 ? capacity : 1);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(args[i][0], '-') << i << " " << args[i];
      const setting_desc* d = find_setting_by_word(args[i]);
      ASSERT_NE(d, nullptr) << args[i];
      if (d->type != setting_type::boolean) {
        ASSERT_LT(i + 1, n) << args[i] << " lost its value";
        ++i;
      }
    }
  }
  // Every line of the file reads back.
  testing::internal::CaptureStderr();
  // Even with every setting given, every written line reads back without a warning.
  EXPECT_EQ(save_settings_file(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  settings_file_contents c;
  settings_line_store line_store;
  testing::internal::CaptureStderr();
  ASSERT_EQ(read_settings_lines(rc().c_str(), line_store, c), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(c.count, 100);
}

TEST_F(SettingsFile, ArgumentHelpersStopAtAFullStore) {
  static session_text_buffer store;
  // Each helper writes its text at `position` and moves it past the terminating NUL. The eight
  // lengths plus one each give 4 + 13 + 14 + 10 + 11 + 18 + 14 + 7 bytes. A rate gets six decimals
  // and a double nine.
  int position = 0;
  EXPECT_STREQ(arg_int(-42, store, &position), "-42");
  EXPECT_STREQ(arg_rate(44100.0f, store, &position), "44100.000000");
  EXPECT_STREQ(arg_double(-12.5, store, &position), "-12.500000000");
  EXPECT_STREQ(arg_word_n("-devaudio", 0, store, &position), "-devaudio");
  // Index 0 adds no digit; any other index is appended.
  EXPECT_STREQ(arg_word_n("-devaudio", 3, store, &position), "-devaudio3");
  EXPECT_STREQ(arg_concat("-average", ".geometry", store, &position), "-average.geometry");
  EXPECT_STREQ(arg_geometry(12, -40, 512, 300, store, &position), "512x300+12-40");
  // A width and height of -1 leave only the position, with its sign shown explicitly.
  EXPECT_STREQ(arg_geometry(-12, 40, -1, -1, store, &position), "-12+40");
  const int used = position;
  EXPECT_EQ(used, 4 + 13 + 14 + 10 + 11 + 18 + 14 + 7);
  // "123456" needs 7 bytes with its NUL but only 4 remain. The helper returns null and leaves
  // `position` untouched.
  position = session_text_size - 4;
  EXPECT_EQ(arg_int(123456, store, &position), nullptr);
  EXPECT_EQ(position, session_text_size - 4);
}

// The restart arguments and the written file for a rich state kept by the
// owners, pinned as text: their order and every value.
TEST_F(SettingsFile, TheRestartArgumentsAndTheFileStayAsWritten) {
  // A session named with color and title gives "-tsession" first. The file goes to sessions/studio
  // instead of kestrova_rc.
  ASSERT_EQ(set_session_name("studio", true, true), 1);
  const auto spectro_before = spectro;  // the zoom would size later tests' history
  input_mapping_window = input_mapping_window_state{};
  waveform_state.placement = {0, -1, 40, 50, 700, 240};
  window_type = 6;
  window_beta = 8.5f;
  set_transform_size(4096);
  set_slide_size(512);
  memory_megabytes = 128;
  input_config.device_sample_rate = 22050.0f;
  input_config.decimate_by = 4;
  input_config.downmix = 2;
  input_config.decimate_gain_on = 1;
  input_config.decimate_gain_db = 12.0f;
  run_mode = run_mode_play;
  // Worked values in the table: 0.9999 becomes -100 ppm, window_beta 8.5 becomes 850, and alpha
  // 2.5 becomes 250. The limiter 0.25 becomes 250 and drift_rate 0.5 becomes 50000. Mod4Mask is
  // written as "meta" and spacebar mode 3 as "recordplay".
  rate_calibration = 0.9999;
  in_channels = 2;
  out_channels = 4;
  jack_output.enabled = 1;
  jack_output.port_mask = 5;
  string_copy_n(jack_output.connect_to, "system", jack_connect_name_size);
  options_applied.kestrova_mode = 1;
  options_applied.broken_trigger = 1;
  modifier_mask = Mod4Mask;
  spacebar_mode = 3;
  spectro.spectrogram_on = 0;
  spectro.panel_height = 150;
  spectro.peak_smoothing = 1;
  spectro.peak_decay = 0.0f;
  spectro.hz_scale = 4;
  spectro.first_bin = 30;
  set_default_color(1, 7);
  // Color index 5 is "b" in the table: mono, left, right, r, g, b.
  set_default_color(5, 2);
  set_palette_slider(2, 0, 0, -33);
  set_palette_slider(0, 1, 2, 99);
  // These three values appear as color.1.ops 2, color.1.map 3 and color.1.palette 1.
  set_palette_options(1, 2, 3, 1);
  set_color_aperture(-20, -100);
  small_windows.stats.shown = 1;
  small_windows.stats.x = 30;
  small_windows.stats.y = -40;
  average_window_state.placement = {1, 2, 12, 40, 512, 300};
  average_window_state.timer = 5;
  average_window_state.save_raw = 1;
  average_window_state.auto_clear = 1;
  average_window_state.decay = 1;
  average_window_state.duration = 30;
  average_window_state.zoom[0] = 2;
  average_window_state.zoom[1] = 3;
  histogram_window_state.zoom[0] = 5;
  histogram_window_state.histogram_decay = -50;
  waveform_state.windowing_overlay = 0;
  waveform_state.vertical_zoom = 8;
  output_settings.phono_needle_on = 1;
  play_effects.digital_gain = -6;
  play_effects.notch_50 = 1;
  play_effects.hpf_on = 1;
  play_effects.hpf = 80;
  play_effects.mono_mix_down = 1;
  play_effects.surround_matrix = 0;
  set_bit_view_position(-12, 40);
  set_file_dialog_directory(file_dialogs[file_dialog_open], "/tmp/some dir");
  file_dialogs[file_dialog_save].lines = 22;
  drift_settings.drift_rate = 0.5f;
  drift_settings.limiter = 0.25f;
  drift_settings.auto_drift = 1;
  drift_settings.antialias_zoom = 1;
  transform_cache.transform_cache_on = 1;
  equalization_window.curve_type = 4;
  equalization_window.alpha = 2.5f;
  equalization_window.level = -20;
  measure_set_placement(3, -1, 100, 200);
  measure_set_placement(16, 2, -5, 6);
  window_placement_of(window_file_info).x = 7;
  window_placement_of(window_file_info).y = 9;
  settings_record& r = settings_resources;
  static char palette[] = "/tmp/palette.txt";
  r.palette = palette;
  r.stats = True;
  r.threads = 3;

  // The state above as the restart arguments and the file give it back, in
  // order: the file leaves out the restart-only words.
  static constexpr written_setting kept[] = {
      {"tsession", "studio", restart_only}, {"play"}, {"kestrova", nullptr, restart_only},
      {"brokentrigger", nullptr, restart_only}, {"modifier", "meta", restart_only},
      {"spacebar", "recordplay", restart_only}, {"memory", "128"}, {"fftsize", "4096"}, {"slidesize", "512"},
      {"samplerate", "22050.000000"}, {"calibratesr", "-100.000000000"}, {"decimateby", "4"}, {"downmix", "2"},
      {"decimategain", "12"}, {"jack"}, {"outconnect", "system"}, {"outmask", "5"}, {"inchannels", "0"},
      {"outchannels", "4"}, {"spectrogram_off"}, {"spectrum_w_divisions", "150"}, {"Hz_reduction", "1"},
      {"spectro.zoom", "4x1+30+0"}, {"average.geometry", "512x300+12+40"}, {"average.zoom", "2x3-1-1"},
      {"histogram.geometry", "512x256-1-1"}, {"histogram.zoom", "5x-1-1-1"}, {"waveform.geometry", "700x240+40+50"},
      {"waveform.zoom", "1x8+0+0"}, {"waveform.windowing_off"}, {"bitview.geometry", "-12+40"},
      {"fileinfo.geometry", "+7+9"}, {"measurement.secondary_Hz.geometry", "+100+200"},
      {"measurement.SNR.geometry", "-5+6"}, {"outputdevices.phono_needle"}, {"playdeck.notch_50"},
      {"playdeck.lpf", "768"}, {"playdeck.hpf_on"}, {"playdeck.hpf", "80"}, {"playdeck.mono_mix_down"},
      {"playdeck.surround_matrix_off"}, {"playdeck.digital_gain", "-6"}, {"stats"}, {"stats.geometry", "+30-40"},
      {"peakhold"}, {"coloraperture.upper", "-20"}, {"coloraperture.lower", "-100"}, {"color.mono", "-1"},
      {"color.left", "7"}, {"color.right", "-1"}, {"color.r", "-1"}, {"color.g", "-1"}, {"color.b", "2"},
      {"color.0.0.0", "-100137"}, {"color.0.0.1", "-100137"}, {"color.0.0.2", "-100137"}, {"color.0.1.0", "-100137"},
      {"color.0.1.1", "-100137"}, {"color.0.1.2", "99"}, {"color.0.ops", "-1"}, {"color.0.map", "-1"},
      {"color.0.palette", "9"}, {"color.1.0.0", "-100137"}, {"color.1.0.1", "-100137"}, {"color.1.0.2", "-100137"},
      {"color.1.1.0", "-100137"}, {"color.1.1.1", "-100137"}, {"color.1.1.2", "-100137"}, {"color.1.ops", "2"},
      {"color.1.map", "3"}, {"color.1.palette", "1"}, {"color.2.0.0", "-33"}, {"color.2.0.1", "-100137"},
      {"color.2.0.2", "-100137"}, {"color.2.1.0", "-100137"}, {"color.2.1.1", "-100137"}, {"color.2.1.2", "-100137"},
      {"color.2.ops", "-1"}, {"color.2.map", "5"}, {"color.2.palette", "5"}, {"file.open.lines", "15"},
      {"file.open.directory", "/tmp/some dir"}, {"file.open.option_value", "0"}, {"file.save.lines", "22"},
      {"file.average.lines", "15"}, {"file.equalization.lines", "15"}, {"average.saveraw", nullptr, restart_only},
      {"average.autoclear"}, {"average.decay"}, {"average.timer", "5"}, {"average.last_bank", "11"},
      {"average.duration", "30"}, {"driftintegrator.beamslices", "0"}, {"driftintegrator.driftrate", "50000"},
      {"driftintegrator.increment", "1000"}, {"driftintegrator.optimumoverlap", "1"},
      {"driftintegrator.limiter", "250"}, {"driftintegrator.transformcache"}, {"driftintegrator.auto_drift"},
      {"driftintegrator.paste_algorithm", "0"}, {"driftintegrator.auto_drift_quality", "1"},
      {"driftintegrator.anti_alias"}, {"equalization.type", "4"}, {"equalization.alpha", "250"},
      {"equalization.level", "-20"}, {"histogram.decay", "-50"}, {"measurements.bin_start", "0"},
      {"measurements.bin_end", "32768"}, {"measurements.units_psd", "2"}, {"windowing.type", "6"},
      {"windowing.beta", "850"}, {"tone.f.type", "1"}, {"tone.f.main_frequency", "72000"},
      {"tone.f.lower_frequency", "20000"}, {"tone.f.upper_frequency", "90000"}, {"tone.m.type", "0"},
      {"tone.m.f.type", "1"}, {"tone.m.f.frequency", "372"}, {"tone.m.amplitude_depth", "90"},
      {"tone.m.pulse_duration", "100"}, {"tone.m.sweep_duration", "1000"}, {"tone.m.positive_phase", "1"},
      {"tone.m.up_direction", "1"}, {"tone.m.exponential_sweep", "0"}, {"tone.dual_channel_mode", "2"},
      {"tone.digital_gain_dB", "-20"},
  };
  const char* args[session_arg_max];
  static session_text_buffer store;
  std::string restart;
  const int n = build_session_args(args, store, 1);
  for (int i = 0; i < n; ++i) restart += std::string(args[i]) + "\n";
  // Both texts come from the one `kept` table, so its order must match the builder's order
  // exactly. The argument form includes the restart-only words.
  EXPECT_EQ(restart, as_argument_lines(kept, true));

  testing::internal::CaptureStderr();
  EXPECT_EQ(save_settings_file(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The same table without its restart-only entries must equal the whole written file, line for
  // line.
  EXPECT_EQ(read_file(dir() / "sessions" / "studio"), as_file_lines(kept));
  // The saved spectro state is put back so later tests do not inherit the zoom set here.
  spectro = spectro_before;
}

}  // namespace
