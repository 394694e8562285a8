// Every failure to save, to write the settings or to open a file names its
// real cause, through the real program: a read-only file system (a
// read-only bind mount), a full one (a small tmpfs filled up), a missing
// file or directory, and permission denied (the program run as an
// unprivileged user: root passes every permission check). No text says
// "(null)".
//
// The mounts live in a mount namespace of the test's own, which the program
// inherits; where mounts cannot be made the rows that need them are left out
// and the test says so.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;
using namespace std::chrono_literals;

namespace {

constexpr uid_t nobody = 65534;

class error_causes_gui : public gui_test {
 protected:
  void SetUp() override {
    // Private mounts: gone with the test's process, unseen by anything else.
    mounts_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    gui_test::SetUp();
    // The unprivileged program reaches the test's files through HOME.
    chmod(home().path().c_str(), 0755);
  }

  void TearDown() override {
    // Unmounted first, so that HOME can be removed.
    for (const std::string& m : mounted_) umount2(m.c_str(), MNT_DETACH);
    gui_test::TearDown();
  }

  bool mounts() const { return mounts_; }

  // A directory under HOME that is a read-only file system, holding `files`.
  bool read_only_directory(const std::string& path, const std::vector<std::string>& files) {
    std::filesystem::create_directories(path);
    for (const std::string& f : files)
      if (!write_binary(path + "/" + f, old_content)) return false;
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounted_.push_back(path);
    return mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  // A directory under HOME that is a small file system with no room left,
  // holding `files` written before it filled up.
  bool full_directory(const std::string& path, const std::vector<std::string>& files) {
    std::filesystem::create_directories(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=128k,mode=0755") != 0) return false;
    mounted_.push_back(path);
    for (const std::string& f : files)
      if (!write_binary(path + "/" + f, old_content)) return false;
    // The filler takes what is left: its write ends short.
    write_binary(path + "/filler", std::string(256 * 1024, 'f'));
    return !write_binary(path + "/probe", std::string(4096, 'p'));
  }

  // Starts the program, as the unprivileged user when asked, with HOME
  // given (empty: the test's).
  process start(const std::vector<std::string>& args, bool unprivileged, const std::string& home_dir = "") {
    std::vector<std::string> argv;
    if (unprivileged)
      argv = {"setpriv", "--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody), "--clear-groups",
              "--"};
    argv.push_back(kestrova_binary());
    argv.insert(argv.end(), args.begin(), args.end());
    process_options o = kestrova_options();
    if (!home_dir.empty()) o.env.put("HOME", home_dir);
    process app(std::move(argv), std::move(o));
    EXPECT_TRUE(app.start()) << app.start_error();
    return app;
  }

  // A HOME the unprivileged user may write.
  std::string own_home(const std::string& name) {
    const std::string path = home().file(name);
    std::filesystem::create_directories(path);
    EXPECT_EQ(chown(path.c_str(), nobody, nobody), 0);
    return path;
  }

  // A 1.5 s stereo tone, 16-bit, 8000 Hz: 48044 bytes.
  std::string make_wave(const std::string& path) {
    EXPECT_EQ(run_process({"sox", "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", path, "synth", "1.5", "sine",
                           "1000"})
                  .exit_code,
              0);
    chmod(path.c_str(), 0644);
    return read_file(path);
  }

  // Opens "save selection as ..." (selecting the whole data first when
  // asked: the key toggles), saves to path, answers "Replace" when the file
  // exists, and dismisses the error dialog; false when a step failed.
  bool save_as(Window main, const std::string& path, bool select_all, bool exists, process& app,
               const std::string& message) {
    if ((select_all && !key(display(), main, "alt+a")) || !key(display(), main, "alt+s")) return false;
    const Window dialog = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
    if (dialog == 0) return false;
    if (!key(display(), dialog, "End") ||
        !xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                             "BackSpace"}) ||
        !type_text(display(), dialog, path) || !key(display(), dialog, "Return"))
      return false;
    if (exists) {
      const Window question = wait_for_window(x(), {"^question$", "", true});
      // The focus starts on Cancel: Left moves to "Replace", space presses it.
      if (question == 0 || !key(display(), question, "Left") || !key(display(), question, "space") ||
          !wait_for_window_gone(x(), question))
        return false;
    }
    EXPECT_TRUE(app.wait_for_err(message)) << app.err_so_far();
    const Window shown = wait_for_window(x(), {"^error message$", "", true});
    if (shown == 0 || !key(display(), shown, "Return") || !wait_for_window_gone(x(), shown)) return false;
    // The save dialog stays up for another try; closed here.
    return send_wm_delete(x(), dialog) && wait_for_window_gone(x(), dialog);
  }

  const std::string old_content = std::string(30000, 'o');

 private:
  bool mounts_ = false;
  std::vector<std::string> mounted_;
};

std::string why(int e) { return std::strerror(e); }

// Saves over an existing file and to a new name, into a read-only directory,
// a full file system, a directory that is not there and one the user may
// not write: the dialog's text (printed with -debug) names the cause, the
// old file stays byte for byte, and nothing new appears.
TEST_F(error_causes_gui, failed_saves_name_their_cause) {
  const std::string in = home().file("in.wav");
  make_wave(in);
  const std::string ro = home().file("ro"), full = home().file("full"), locked = home().file("locked");
  const bool ro_made = mounts() && read_only_directory(ro, {"old.wav"});
  const bool full_made = mounts() && full_directory(full, {"old.wav"});
  // Writable by the user only through its existing file.
  std::filesystem::create_directories(locked);
  ASSERT_TRUE(write_binary(locked + "/old.wav", old_content));
  ASSERT_EQ(chown((locked + "/old.wav").c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  struct row {
    std::string name;
    bool needs;  // the mount it needs was made
    bool unprivileged;
    std::string path;
    bool exists;
    std::string message;  // as printed with -debug
  };
  const std::vector<row> rows = {
      {"read-only, over a file", ro_made, false, ro + "/old.wav", true,
       "error(cannot make a temporary file in " + ro + ": " + why(EROFS) + "; " + ro + "/old.wav is unchanged)\n"},
      {"read-only, a new file", ro_made, false, ro + "/new.wav", false,
       "error(" + why(EROFS) + " " + ro + "/new.wav)\n"},
      {"full, over a file", full_made, false, full + "/old.wav", true,
       "error(" + why(ENOSPC) + " " + full + "/old.wav)\n"},
      {"full, a new file", full_made, false, full + "/new.wav", false,
       "error(" + why(ENOSPC) + " " + full + "/new.wav)\n"},
      {"a missing directory", true, false, home().file("missing/new.wav"), false,
       "error(" + why(ENOENT) + " " + home().file("missing/new.wav") + ")\n"},
      {"permission denied, over a file", true, true, locked + "/old.wav", true,
       "error(cannot make a temporary file in " + locked + ": " + why(EACCES) + "; " + locked +
           "/old.wav is unchanged)\n"},
      {"permission denied, a new file", true, true, locked + "/new.wav", false,
       "error(" + why(EACCES) + " " + locked + "/new.wav)\n"},
  };
  const std::string user_home = own_home("user");
  for (const bool unprivileged : {false, true}) {
    SCOPED_TRACE(unprivileged ? "unprivileged" : "root");
    auto app = start({"-debug", in}, unprivileged, unprivileged ? user_home : "");
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=12000 of 12000")) << app.err_so_far();
    bool first = true;
    for (const row& r : rows) {
      if (r.unprivileged != unprivileged || !r.needs) continue;
      SCOPED_TRACE(r.name);
      EXPECT_TRUE(save_as(w, r.path, first, r.exists, app, r.message)) << app.err_so_far();
      first = false;
      if (r.exists) {
        EXPECT_TRUE(read_file(r.path) == old_content);
      } else {
        EXPECT_FALSE(std::filesystem::exists(r.path));
      }
    }
    const process_result result = close_main_window(app, w);
    EXPECT_EQ(result.err.find("(null)"), std::string::npos) << result.err;
  }
  for (const std::string& d : {ro, full, locked}) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(d, ec)) names.push_back(e.path().filename().string());
    std::erase(names, "filler");
    std::erase(names, "probe");
    if (d != ro || ro_made) {
      EXPECT_EQ(names, std::vector<std::string>{"old.wav"}) << d;
    }
  }
  if (!ro_made || !full_made) GTEST_SKIP() << "no file system could be mounted here: its rows were left out";
}

// Quit writes the settings into a read-only home with no settings folder
// yet, a read-only one that has it, a full one, one where a file has the
// folder's name, and one the user may not write: the line on standard error names the cause, not the missing folder
// that followed from it.
TEST_F(error_causes_gui, a_settings_file_that_cannot_be_written_names_its_cause) {
  const std::string ro = home().file("ro"), ro_kept = home().file("ro_kept"), full = home().file("full");
  const std::string locked = home().file("locked");
  const bool ro_made = mounts() && read_only_directory(ro, {});
  std::filesystem::create_directories(ro_kept + "/.kestrova");
  ASSERT_TRUE(write_binary(ro_kept + "/.kestrova/kestrova_rc", "fftsize 512\n"));
  const bool ro_kept_made = mounts() && read_only_directory(ro_kept, {});
  const bool full_made = mounts() && full_directory(full, {});
  std::filesystem::create_directories(locked);
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  const std::string taken = home().file("taken");
  std::filesystem::create_directories(taken);
  ASSERT_TRUE(write_binary(taken + "/.kestrova", "a file\n"));
  const std::string file = "/.kestrova/kestrova_rc";
  struct row {
    std::string name;
    bool needs;
    bool unprivileged;
    std::string home;
    std::string line;
  } rows[] = {
      {"read-only, no settings folder", ro_made, false, ro,
       "ERROR, cannot write the settings file " + ro + file + ": cannot make the directory " + ro +
           "/.kestrova: " + why(EROFS) + "\n"},
      {"read-only, with its settings folder", ro_kept_made, false, ro_kept,
       "ERROR, cannot write the settings file " + ro_kept + file + ": cannot make a temporary file in " + ro_kept +
           "/.kestrova: " + why(EROFS) + "; " + ro_kept + file + " is unchanged\n"},
      {"full", full_made, false, full, "ERROR, cannot write the settings file " + full + file + ": " + why(ENOSPC) + "\n"},
      {"a file where the settings folder belongs", true, false, taken,
       "ERROR, cannot write the settings file " + taken + file + ": cannot make the directory " + taken +
           "/.kestrova: " + why(ENOTDIR) + "\n"},
      {"permission denied, no settings folder", true, true, locked,
       "ERROR, cannot write the settings file " + locked + file + ": cannot make the directory " + locked +
           "/.kestrova: " + why(EACCES) + "\n"},
  };
  for (const row& r : rows) {
    if (!r.needs) continue;
    SCOPED_TRACE(r.name);
    auto app = start({}, r.unprivileged, r.home);
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    const process_result result = close_main_window(app, w);
    EXPECT_NE(result.err.find(r.line), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("(null)"), std::string::npos) << result.err;
  }
  EXPECT_EQ(read_file(ro_kept + file), "fftsize 512\n");
  if (!ro_made || !ro_kept_made || !full_made)
    GTEST_SKIP() << "no file system could be mounted here: its rows were left out";
}

// A file given to open that is missing, or that the user may not read: the
// error names the cause and the file.
TEST_F(error_causes_gui, a_file_that_cannot_be_opened_names_its_cause) {
  const std::string secret = home().file("secret.wav");
  make_wave(secret);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string user_home = own_home("user");
  struct row {
    std::string name;
    bool unprivileged;
    std::string path;
    std::string message;
  } rows[] = {
      {"missing", false, home().file("missing.wav"), "error(" + why(ENOENT) + " " + home().file("missing.wav") + ")\n"},
      {"missing directory", false, home().file("gone/x.wav"),
       "error(" + why(ENOENT) + " " + home().file("gone/x.wav") + ")\n"},
      {"permission denied", true, secret, "error(" + why(EACCES) + " " + secret + ")\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto app = start({"-debug", r.path}, r.unprivileged, r.unprivileged ? user_home : "");
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    EXPECT_TRUE(app.wait_for_err(r.message)) << app.err_so_far();
    const Window shown = wait_for_window(x(), {"^error message$", "", true});
    ASSERT_NE(shown, 0u) << app.err_so_far();
    ASSERT_TRUE(key(display(), shown, "Return"));
    EXPECT_TRUE(wait_for_window_gone(x(), shown));
    const process_result result = close_main_window(app, w);
    EXPECT_EQ(result.err.find("(null)"), std::string::npos) << result.err;
  }
}

}  // namespace
