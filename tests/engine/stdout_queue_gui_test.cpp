// A reader of standard output that stops reading, through the real program:
// the live copy of standard input and a paste of a loaded file each fill
// standard output's queue, the window still answers (its popup menu posts,
// a close request ends the program within 5 s), the quit says how many
// samples never reached the reader, and the settings saved are those of a
// run whose reader took everything, line for line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/stalled_reader.h"
#include "support/testkit.h"

using namespace testkit;
using namespace std::chrono_literals;

namespace {

class stdout_queue_gui : public gui_test {
 protected:
  std::string rc() { return home().path() + "/.kestrova/kestrova_rc"; }

  // The program with its standard output sent to `target` (a FIFO or
  // /dev/null) and `in` as its standard input.
  process start_into(const std::string& target, const std::vector<std::string>& args,
                     const std::string& in = "") {
    std::vector<std::string> argv = {"sh", "-c", "f=$1; shift; exec \"$@\" >\"$f\"", "sh", target,
                                     kestrova_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    process_options o = kestrova_options();
    o.stdin_text = in;
    process app(std::move(argv), std::move(o));
    EXPECT_TRUE(app.start()) << app.start_error();
    return app;
  }

  // Close request; the program must end by itself, within 5 s, with status 0.
  process_result close_within_5s(process& app, Window w) {
    EXPECT_TRUE(send_wm_delete(x(), w));
    process_result r = app.wait(5s);
    EXPECT_FALSE(r.timed_out) << "still running 5 s after the close request\n" << r.err;
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  }

  // The saved settings of a run whose reader takes everything.
  std::string settings_of_a_reading_run(const std::vector<std::string>& args, const std::string& in) {
    std::filesystem::remove_all(home().path() + "/.kestrova");
    process app = start_into("/dev/null", args, in);
    const Window w = wait_for_main_window();
    EXPECT_NE(w, 0u) << app.err_so_far();
    const process_result r = close_main_window(app, w);
    EXPECT_EQ(r.err.find("not delivered"), std::string::npos) << r.err;
    const std::string text = read_file(rc());
    std::filesystem::remove_all(home().path() + "/.kestrova");
    return text;
  }

  // The count in "ERROR, N samples were not delivered to standard output."
  static long long undelivered(const std::string& err) {
    std::smatch m;
    const std::regex line("ERROR, ([0-9]+) samples were not delivered to standard output\\.\n");
    return std::regex_search(err, m, line) ? std::stoll(m[1]) : -1;
  }

  // The event loop runs: the popup menu posts and goes away again.
  void popup_answers(Window w) {
    const Window menu = post_popup(w);
    EXPECT_NE(menu, 0u) << "the popup menu did not post";
    EXPECT_TRUE(key(display(), w, "Escape"));
  }
};

// The text without its line starting with `prefix` (which must be there).
std::string without_line(const std::string& text, const std::string& prefix) {
  const std::size_t at = ("\n" + text).find("\n" + prefix);
  EXPECT_NE(at, std::string::npos) << prefix;
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at);
  return text.substr(0, at) + (end == std::string::npos ? "" : text.substr(end + 1));
}

// Mono 16-bit samples counting up, many times what the queue and the pipes
// hold.
std::string counting_stream(int samples) {
  std::string s(static_cast<size_t>(samples) * 2, '\0');
  for (int i = 0; i < samples; ++i) {
    s[2 * i] = static_cast<char>(i & 255);
    s[2 * i + 1] = static_cast<char>((i >> 8) & 255);
  }
  return s;
}

TEST_F(stdout_queue_gui, live_copy_into_a_reader_that_never_reads) {
  const std::string in = counting_stream(6 << 20);
  const std::vector<std::string> args = {"-stdin", "-stdout", "-samplerate", "8000", "-debug"};
  const std::string expected = settings_of_a_reading_run(args, in);
  ASSERT_FALSE(expected.empty());

  stalled_reader reader;
  ASSERT_GE(reader.fd, 0);
  process app = start_into(reader.path, args, in);
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // The queue filled behind the full FIFO and intake paused, once.
  ASSERT_TRUE(app.wait_for_err("intake paused\n", 60s)) << app.err_so_far();
  EXPECT_GT(reader.waiting(), 0);
  popup_answers(w);
  const process_result r = close_within_5s(app, w);
  EXPECT_GT(undelivered(r.err), 0) << r.err;
  EXPECT_EQ(read_file(rc()), expected);
}

TEST_F(stdout_queue_gui, paste_into_a_reader_that_never_reads) {
  temp_dir files;
  const std::string path = files.file("long.wav");
  // 30 s of stereo at 44.1 kHz: 5.3 MB, more than the queue and the pipe.
  ASSERT_EQ(run_process({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "30", "sine",
                         "1000", "sine", "300"})
                .exit_code,
            0);
  const std::vector<std::string> args = {"-stdout", "-debug", "-nodither", path};
  const std::string expected = settings_of_a_reading_run(args, "");
  ASSERT_FALSE(expected.empty());

  stalled_reader reader;
  ASSERT_GE(reader.fd, 0);
  process app = start_into(reader.path, args);
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=1323000 of 1323000", 60s)) << app.err_so_far();
  ASSERT_TRUE(key(display(), w, "alt+backslash"));
  // The paste runs under its progress bar and waits for the reader.
  ASSERT_NE(wait_for_window(x(), {"^paste stdout$", "", true}), 0u) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return reader.waiting() >= 4096; })) << reader.waiting();
  const process_result r = close_within_5s(app, w);
  EXPECT_GT(undelivered(r.err), 0) << r.err;
  // The waveform window's position follows the paste as it reads the data;
  // every other line is that of the run without a paste.
  EXPECT_EQ(without_line(read_file(rc()), "waveform.zoom "), without_line(expected, "waveform.zoom "));
}

// A reader that takes 4 KiB every 10 ms (about 400 KB/s), printing what it
// took so far: 4 MiB queued would take 10 s to drain.
process start_slow_reader(const std::string& fifo) {
  const std::string script =
      "import os, sys, time\n"
      "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
      "n = 0\n"
      "while True:\n"
      "    b = os.read(fd, 4096)\n"
      "    if not b: break\n"
      "    n += len(b)\n"
      "    print(n, flush=True)\n"
      "    time.sleep(0.01)\n";
  process reader({"/usr/bin/python3", "-c", script, fifo}, process_options{});
  EXPECT_TRUE(reader.start()) << reader.start_error();
  return reader;
}

// The bytes the slow reader took so far.
long long taken(const process& reader) {
  const std::string out = reader.out_so_far();
  const std::size_t end = out.rfind('\n');
  if (end == std::string::npos) return 0;
  const std::size_t start = out.rfind('\n', end - 1);
  return std::stoll(out.substr(start == std::string::npos ? 0 : start + 1, end));
}

// A close request with a slow reader of standard output (it keeps taking
// bytes, so it never looks stalled) ends the program within 5 s, and the
// quit says what the reader did not get. The tone is made only as fast as
// the reader takes it: nothing of it waits to be delivered.
TEST_F(stdout_queue_gui, a_slow_reader_does_not_hold_the_close) {
  temp_dir files;
  const std::string wav = files.file("long.wav");
  ASSERT_EQ(run_process({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "30", "sine",
                         "1000", "sine", "300"})
                .exit_code,
            0);
  struct row {
    std::string name;
    std::vector<std::string> args;
    bool live_input;
    int paste;  // 0 none, 1 paste, 2 paste then play (asked for while the paste runs)
    bool leaves_undelivered;
  };
  const std::vector<row> rows = {
      {"live", {"-stdin", "-stdout", "-samplerate", "8000", "-debug"}, true, 0, true},
      {"paste", {"-stdout", "-debug", "-nodither", wav}, false, 1, true},
      {"paste then play", {"-stdout", "-debug", "-nodither", wav}, false, 2, true},
      {"tone", {"-stdout", "-tonegenerator", "-samplerate", "48000", "-nodither", "-debug"}, false, 0, false},
  };
  const std::string in = counting_stream(6 << 20);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Settings saved by the row before would outrank the command line.
    std::filesystem::remove_all(home().path() + "/.kestrova");
    const std::string fifo = files.file("slow.fifo");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    process reader = start_slow_reader(fifo);
    process app = start_into(fifo, r.args, r.live_input ? in : "");
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    if (r.live_input) {
      ASSERT_TRUE(app.wait_for_err("intake paused\n", 60s)) << app.err_so_far();
    }
    if (r.paste > 0) {
      ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=1323000 of 1323000", 60s)) << app.err_so_far();
      ASSERT_TRUE(key(display(), w, "alt+backslash"));
      ASSERT_NE(wait_for_window(x(), {"^paste stdout$", "", true}), 0u) << app.err_so_far();
    }
    if (r.paste == 2) {
      ASSERT_TRUE(key(display(), w, "alt+p"));
    }
    // The reader keeps taking bytes.
    const long long before = taken(reader);
    ASSERT_TRUE(wait_until([&] { return taken(reader) >= before + 65536; }, 60s)) << app.err_so_far();
    const auto asked = std::chrono::steady_clock::now();
    const process_result result = close_within_5s(app, w);
    // For the record only: how long the close took.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    std::printf("%s: ended %lld ms after the close request, %lld samples not delivered\n", r.name.c_str(),
                static_cast<long long>(took.count()), std::max(0LL, undelivered(result.err)));
    if (r.leaves_undelivered) {
      EXPECT_GT(undelivered(result.err), 0) << result.err;
    }
    reader.wait(20s);
  }
}

// How far the process has read its standard input (a file), -1 when unknown.
long long input_offset(pid_t pid) {
  const std::string info = read_file("/proc/" + std::to_string(pid) + "/fdinfo/0");
  const std::size_t at = info.find("pos:");
  return at == std::string::npos ? -1 : std::stoll(info.substr(at + 4));
}

// Live input read from a file of 441,000 samples into a standard output
// that fails: /dev/full, a 512 KiB file system, a reader that leaves after
// 100,000 bytes. Every sample read either arrived or is counted in the
// quit's message (the file is read to its end: nothing waits unread).
TEST_F(stdout_queue_gui, every_sample_read_arrives_or_is_counted_as_not_delivered) {
  temp_dir files;
  const int samples = 441000;
  const std::string input = files.file("in.raw");
  ASSERT_TRUE(write_binary(input, counting_stream(samples)));
  const std::string small = files.file("small");
  std::filesystem::create_directory(small);
  const bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") == 0;
  struct row {
    std::string name;
    std::string target;     // standard output
    std::string delivered;  // the file that shows what arrived, or none
    std::string reader;     // a command reading a FIFO in place of the target
  };
  std::vector<row> rows = {
      {"/dev/full", "/dev/full", "", ""},
      // It takes exactly 100,000 bytes and leaves the rest in the pipe
      // (head would read past its count and drop what it read too much).
      {"a reader that leaves early", files.file("early.fifo"), files.file("early.raw"),
       "dd bs=100000 count=1 iflag=fullblock status=none"},
  };
  if (mounted) rows.push_back({"a 512 KiB file system", small + "/out.raw", small + "/out.raw", ""});
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string command;
    if (!r.reader.empty()) {
      ASSERT_EQ(mkfifo(r.target.c_str(), 0600), 0);
      command = r.reader + " <'" + r.target + "' >'" + r.delivered + "' & ";
    }
    command += "exec \"$@\" <'" + input + "' >'" + r.target + "'";
    std::vector<std::string> argv = {"sh", "-c", command, "sh", kestrova_binary(), "-stdin", "-stdout",
                                     "-samplerate", "8000", "-debug", "-debugfragments"};
    process_options o = kestrova_options();
    process app(std::move(argv), std::move(o));
    ASSERT_TRUE(app.start()) << app.start_error();
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    // The whole file was read, and after that a read found its end.
    ASSERT_TRUE(wait_until([&] { return input_offset(app.pid()) == static_cast<long long>(samples) * 2; }, 60s))
        << input_offset(app.pid()) << "\n" << app.err_so_far();
    const std::size_t from = app.err_so_far().size();
    ASSERT_TRUE(wait_until([&] { return app.err_so_far().find("   0 0\n", from) != std::string::npos; }, 60s))
        << app.err_so_far();
    EXPECT_NE(app.err_so_far().find("error(live: standard output write error "), std::string::npos) << app.err_so_far();
    const process_result result = close_within_5s(app, w);
    const long long arrived = r.delivered.empty() ? 0 : static_cast<long long>(read_file(r.delivered).size()) / 2;
    const long long lost = undelivered(result.err);
    std::printf("%s: %d samples read, %lld delivered, %lld reported not delivered\n", r.name.c_str(), samples,
                arrived, lost);
    EXPECT_GT(lost, 0) << result.err;
    EXPECT_EQ(arrived + lost, samples) << "arrived " << arrived << ", reported " << lost;
    std::filesystem::remove_all(home().path() + "/.kestrova");
  }
  if (mounted) umount(small.c_str());
  if (!mounted) GTEST_SKIP() << "no tmpfs could be mounted here: the small file system row was left out";
}

}  // namespace
