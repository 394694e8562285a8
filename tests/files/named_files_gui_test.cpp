// Files the program reads or replaces by name, through the real program: a
// FIFO nobody writes or an endless device in a file's place neither stalls
// nor feeds the start; a save on a full file system (a file-size limit) or
// into a FIFO loses nothing and says what went wrong; an existing file is
// replaced only after the user said so; a paste into a closed standard
// output and a damaged MP3 are reported. After each, the main window still
// answers a close request within 5 s.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;
using namespace std::chrono_literals;

namespace {

class named_files_gui : public gui_test {
 protected:
  std::string kestrova_dir() { return home().path() + "/.kestrova"; }

  // Starts the program through bash: under a file-size limit of limit_kb
  // KiB when given (SIGXFSZ ignored by the program, so writes fail with
  // EFBIG), and with standard output a pipe whose reader is gone when
  // stdout_closed.
  process start_wrapped(const std::vector<std::string>& args, int limit_kb, bool stdout_closed) {
    std::string script = limit_kb > 0 ? "ulimit -f " + std::to_string(limit_kb) + " && " : "";
    script += stdout_closed ? "\"$@\" | true" : "exec \"$@\"";
    std::vector<std::string> argv = {"bash", "-c", script, "bash", kestrova_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options o = kestrova_options();
    process app(std::move(argv), std::move(o));
    EXPECT_TRUE(app.start()) << app.start_error();
    return app;
  }

  // The close request is answered: the program ends by itself, status 0,
  // within 5 s.
  process_result closes_within_5s(process& app, Window main) {
    EXPECT_TRUE(app.running()) << app.err_so_far();
    EXPECT_TRUE(send_wm_delete(x(), main));
    const process_result& r = app.wait(5s);
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  }

  // A 1.5 s stereo tone, 16-bit, 8000 Hz: 48044 bytes.
  std::string make_wave(const std::string& path) {
    EXPECT_EQ(run_process({"sox", "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", path, "synth", "1.5", "sine",
                           "1000", "sine", "300"})
                  .exit_code,
              0);
    return read_file(path);
  }

  // Opens "save selection as ..." (after selecting the whole loaded data
  // when asked: the key toggles); the dialog.
  Window open_save_selection(Window main, bool select_all) {
    if ((select_all && !key(display(), main, "alt+a")) || !key(display(), main, "alt+s")) return 0;
    return wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
  }

  // Replaces the text of the dialog's Selection field with path and presses
  // Return.
  bool choose(Window dialog, const std::string& path) {
    return key(display(), dialog, "End") &&
           xdotool(display(),
                   {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0", "BackSpace"}) &&
           type_text(display(), dialog, path) && key(display(), dialog, "Return");
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  static std::vector<std::string> hidden_names(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.' && name != ".kestrova") names.push_back(name);
    }
    return names;
  }
};

// The custom equalization curve named by the settings is a FIFO nobody
// writes, or a link to /dev/zero: the start neither waits nor reads for
// ever, warns, and ends with the same settings as a start without any curve
// file; the FIFO and the link stay as they were.
TEST_F(named_files_gui, a_curve_file_that_is_no_regular_file_neither_stalls_nor_feeds_the_start) {
  const std::string settings = "equalization.type 1\nfftsize 512\npause\n";
  const std::string curve = kestrova_dir() + "/equalization/kestrova_rc";
  auto run = [&](const std::string& kind) {
    std::filesystem::remove_all(kestrova_dir());
    std::filesystem::create_directories(kestrova_dir() + "/equalization");
    EXPECT_TRUE(home().write(".kestrova/kestrova_rc", settings));
    if (kind == "fifo") {
      EXPECT_EQ(mkfifo(curve.c_str(), 0644), 0);
    } else if (kind == "zero") {
      std::filesystem::create_symlink("/dev/zero", curve);
    }
    auto app = start_kestrova({});
    const Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << kind << ": " << app.err_so_far();
    if (w == 0) return std::make_pair(app.stop(), std::string());
    auto r = closes_within_5s(app, w);
    return std::make_pair(r, read_file(kestrova_dir() + "/kestrova_rc"));
  };
  const auto [plain, plain_settings] = run("none");
  ASSERT_FALSE(plain_settings.empty()) << plain.err;
  for (const std::string kind : {"fifo", "zero"}) {
    SCOPED_TRACE(kind);
    const auto [r, saved] = run(kind);
    EXPECT_NE(r.err.find("WARNING, " + curve + " is not a regular file; it is not read.\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(lines_of(saved), lines_of(plain_settings));
    struct stat st {};
    ASSERT_EQ(lstat(curve.c_str(), &st), 0);
    EXPECT_TRUE(kind == "fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
  }
}

// On a full file system (a file-size limit here) a save over an existing
// file keeps the old file byte for byte, a save to a new name leaves no
// file, no temporary stays, and the system's text is shown; a FIFO is named
// as not a regular file and stays a FIFO.
TEST_F(named_files_gui, failed_saves_lose_nothing_and_say_why) {
  const std::string in = home().file("in.wav");
  const std::string wav = make_wave(in);
  ASSERT_EQ(wav.size(), 44u + 12000 * 4);
  const std::string old_path = home().file("old.wav");
  const std::string old_content(30000, 'o');  // under the limit, the new file is not
  ASSERT_TRUE(write_binary(old_path, old_content));
  const std::string fifo = home().file("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  auto app = start_wrapped({"-debug", "-nodither", in}, 40, false);
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=12000 of 12000")) << app.err_so_far();
  struct row {
    std::string path;
    bool asks;  // an existing file: the question first, answered "Replace"
    std::string message;
  } rows[] = {
      {old_path, true, "error(File too large " + old_path + ")"},
      {home().file("new.wav"), false, "error(File too large " + home().file("new.wav") + ")"},
      {fifo, false, "error(not a regular file: " + fifo + ")"},
  };
  bool first = true;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    const Window dialog = open_save_selection(w, first);
    first = false;
    ASSERT_NE(dialog, 0u) << app.err_so_far();
    ASSERT_TRUE(choose(dialog, r.path));
    if (r.asks) {
      const Window question = wait_for_window(x(), {"^question$", "", true});
      ASSERT_NE(question, 0u) << app.err_so_far();
      EXPECT_TRUE(app.wait_for_err("question(The file exists already: " + r.path + ")")) << app.err_so_far();
      // The focus starts on Cancel: Left moves to "Replace", space presses it.
      ASSERT_TRUE(key(display(), question, "Left"));
      ASSERT_TRUE(key(display(), question, "space"));
      EXPECT_TRUE(wait_for_window_gone(x(), question));
    }
    EXPECT_TRUE(app.wait_for_err(r.message)) << app.err_so_far();
    const Window message = wait_for_window(x(), {"^error message$", "", true});
    ASSERT_NE(message, 0u);
    ASSERT_TRUE(key(display(), message, "Return"));
    EXPECT_TRUE(wait_for_window_gone(x(), message));
    // The save dialog stays up for another try; closed here.
    ASSERT_TRUE(send_wm_delete(x(), dialog));
    EXPECT_TRUE(wait_for_window_gone(x(), dialog));
  }
  EXPECT_TRUE(read_file(old_path) == old_content);
  EXPECT_FALSE(std::filesystem::exists(home().file("new.wav")));
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(hidden_names(home().path()), std::vector<std::string>{});
  closes_within_5s(app, w);
}

// The End key in the Selection field puts the last file of the list there;
// Return then asks before replacing it, Cancel is the default and keeps the
// file byte for byte; "Replace" writes the selection over it.
TEST_F(named_files_gui, replacing_an_existing_file_is_asked_once_cancel_first) {
  const std::string in = home().file("in.wav");
  const std::string wav = make_wave(in);
  const std::string last = home().file("zz_unrelated.wav");
  const std::string unrelated(1000, 'u');
  ASSERT_TRUE(write_binary(last, unrelated));
  auto app = start_kestrova({"-debug", "-nodither", in});
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=12000 of 12000")) << app.err_so_far();
  const Window dialog = open_save_selection(w, true);
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "Replace" : "Cancel");
    // The first End takes the first file of the list, the next the last.
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    const Window question = wait_for_window(x(), {"^question$", "", true});
    ASSERT_NE(question, 0u) << app.err_so_far();
    EXPECT_TRUE(app.wait_for_err("question(The file exists already: " + last + ")")) << app.err_so_far();
    // Return answers Cancel; Left moves to "Replace", which space presses.
    if (replace) {
      ASSERT_TRUE(key(display(), question, "Left"));
    }
    ASSERT_TRUE(key(display(), question, replace ? "space" : "Return"));
    EXPECT_TRUE(wait_for_window_gone(x(), question));
    if (!replace) {
      // Nothing written, and the save dialog is still there.
      EXPECT_TRUE(window_viewable(x(), dialog));
      EXPECT_TRUE(read_file(last) == unrelated);
    } else {
      EXPECT_TRUE(wait_for_window_gone(x(), dialog)) << app.err_so_far();
      EXPECT_TRUE(wait_until([&] { return read_file(last).size() == wav.size(); })) << read_file(last).size();
      EXPECT_TRUE(read_file(last) == wav);
    }
  }
  EXPECT_EQ(app.err_so_far().find("error("), std::string::npos) << app.err_so_far();
  EXPECT_EQ(hidden_names(home().path()), std::vector<std::string>{});
  closes_within_5s(app, w);
}

// The names of the program's temporaries in a directory.
std::vector<std::string> temporaries_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    const std::string name = e.path().filename().string();
    if (name.find(".kestrova-tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// True once the process holds a file of the program's temporaries open.
bool holds_a_temporary(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.find(".kestrova-tmp-") != std::string::npos) return true;
  }
  return false;
}

// Stop during a save over an existing file: the old file stays byte for
// byte, no temporary is left, and the user is told. The save is held up by
// stopping the program while its answer "Replace" and the progress bar's
// close (a stop) wait in its queue. Then a save killed part way leaves its
// temporary, which the next save into the directory removes.
TEST_F(named_files_gui, stop_during_a_replacing_save_keeps_the_old_file_and_a_killed_save_is_cleaned_up) {
  const std::string in = home().file("in.wav");
  // 60 s of stereo at 44.1 kHz: 10.6 MB, about 40 blocks.
  ASSERT_EQ(run_process({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "60", "sine", "1000",
                         "sine", "300"})
                .exit_code,
            0);
  const std::string keep = home().file("keep.wav");
  const std::string old_content(5000, 'k');
  ASSERT_TRUE(write_binary(keep, old_content));
  auto app = start_kestrova({"-debug", "-nodither", in});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=2646000 of 2646000", 60s)) << app.err_so_far();
  // A first save to a new name builds the progress bar.
  Window dialog = open_save_selection(w, true);
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  ASSERT_TRUE(choose(dialog, home().file("first.wav")));
  ASSERT_TRUE(wait_for_window_gone(x(), dialog)) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return !find_windows(x(), {"^save file$", "", false}).empty(); }));
  const Window bar = find_windows(x(), {"^save file$", "", false}).front();
  const std::string whole = read_file(home().file("first.wav"));
  ASSERT_EQ(whole.size(), 44u + 2646000u * 4);

  dialog = open_save_selection(w, false);
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  ASSERT_TRUE(choose(dialog, keep));
  const Window question = wait_for_window(x(), {"^question$", "", true});
  ASSERT_NE(question, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("question(The file exists already: " + keep + ")")) << app.err_so_far();
  ASSERT_EQ(kill(app.pid(), SIGSTOP), 0);
  ASSERT_TRUE(key(display(), question, "Left"));
  ASSERT_TRUE(key(display(), question, "space"));
  ASSERT_TRUE(send_wm_delete(x(), bar));
  ASSERT_EQ(kill(app.pid(), SIGCONT), 0);
  EXPECT_TRUE(app.wait_for_err("error(The save was stopped; the file is unchanged: " + keep + ")"))
      << app.err_so_far();
  EXPECT_TRUE(read_file(keep) == old_content) << read_file(keep).size();
  EXPECT_EQ(temporaries_in(home().path()), std::vector<std::string>{});
  const Window message = wait_for_window(x(), {"^error message$", "", true});
  ASSERT_NE(message, 0u);
  ASSERT_TRUE(key(display(), message, "Return"));
  ASSERT_TRUE(wait_for_window_gone(x(), message));
  // The save dialog stays up for another name.
  EXPECT_TRUE(window_viewable(x(), dialog));

  // Killed while it writes: its temporary stays behind.
  ASSERT_EQ(kill(app.pid(), SIGSTOP), 0);
  ASSERT_TRUE(choose(dialog, home().file("killed.wav")));
  ASSERT_EQ(kill(app.pid(), SIGCONT), 0);
  const pid_t pid = app.pid();
  ASSERT_TRUE(wait_until([&] { return holds_a_temporary(pid); }, 20s, 0ms)) << app.err_so_far();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  app.wait();
  const std::vector<std::string> left = temporaries_in(home().path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".killed.wav.kestrova-tmp-", 0), 0u) << left[0];
  EXPECT_FALSE(std::filesystem::exists(home().file("killed.wav")));

  // The next save into that directory, of another name, removes it.
  auto next = start_kestrova({"-debug", "-nodither", in});
  w = wait_for_main_window();
  ASSERT_NE(w, 0u) << next.err_so_far();
  ASSERT_TRUE(next.wait_for_err("read_audio_samples frames=2646000 of 2646000", 60s)) << next.err_so_far();
  dialog = open_save_selection(w, true);
  ASSERT_NE(dialog, 0u) << next.err_so_far();
  ASSERT_TRUE(choose(dialog, home().file("second.wav")));
  ASSERT_TRUE(wait_for_window_gone(x(), dialog)) << next.err_so_far();
  EXPECT_TRUE(wait_until([&] { return read_file(home().file("second.wav")).size() == whole.size(); }));
  EXPECT_TRUE(read_file(home().file("second.wav")) == whole);
  EXPECT_EQ(temporaries_in(home().path()), std::vector<std::string>{});
  EXPECT_TRUE(read_file(keep) == old_content);
  closes_within_5s(next, w);
}

// Alt+\ into a standard output whose reader has gone is reported.
TEST_F(named_files_gui, a_paste_into_a_closed_standard_output_is_reported) {
  const std::string in = home().file("in.wav");
  make_wave(in);
  auto app = start_wrapped({"-stdout", "-debug", "-nodither", in}, 0, true);
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=12000 of 12000")) << app.err_so_far();
  ASSERT_TRUE(key(display(), w, "alt+backslash"));
  EXPECT_TRUE(app.wait_for_err("error(cannot paste to standard output: ")) << app.err_so_far();
  const Window message = wait_for_window(x(), {"^error message$", "", true});
  ASSERT_NE(message, 0u);
  ASSERT_TRUE(key(display(), message, "Return"));
  EXPECT_TRUE(wait_for_window_gone(x(), message));
  closes_within_5s(app, w);
}

// An MP3 whose frames after the first few are damaged: the decoder gives a
// small part of what the header promised, which is shown and reported as
// "decode problems with" the command; the whole file loads silently.
TEST_F(named_files_gui, an_mp3_that_decodes_short_is_reported) {
  const std::string source = home().file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", source, "synth", "5", "sine", "1000"})
                .exit_code,
            0);
  const std::string good = home().file("good.mp3");
  ASSERT_EQ(run_process({"lame", "--quiet", "-b", "128", source, good}).exit_code, 0);
  // After 40 frames, bytes that hold no frame sync (no 0xff) to the end.
  std::string damaged = read_file(good);
  ASSERT_GT(damaged.size(), 20000u);
  unsigned state = 12345;
  for (size_t i = 40 * 418; i < damaged.size(); ++i) {
    state = state * 1103515245u + 12345u;
    const unsigned char b = static_cast<unsigned char>(state >> 16);
    damaged[i] = static_cast<char>(b == 0xff ? 0 : b);
  }
  const std::string bad = home().file("bad.mp3");
  ASSERT_TRUE(write_binary(bad, damaged));
  for (const bool is_bad : {false, true}) {
    SCOPED_TRACE(is_bad ? "damaged" : "whole");
    auto app = start_kestrova({"-debug", is_bad ? bad : good});
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
    if (is_bad) {
      EXPECT_TRUE(app.wait_for_err("error(decode problems with mpg123")) << app.err_so_far();
      const Window message = wait_for_window(x(), {"^error message$", "", true});
      ASSERT_NE(message, 0u);
      ASSERT_TRUE(key(display(), message, "Return"));
      EXPECT_TRUE(wait_for_window_gone(x(), message));
    }
    const process_result r = closes_within_5s(app, w);
    EXPECT_EQ(r.err.find("error(decode problems") != std::string::npos, is_bad) << r.err;
  }
}

}  // namespace
