// Start-up pieces that need no X server: argument scanning, file paths, run
// modes, rates, derived sizes, the memory budget, reports and external commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/input_kind.h"
#include "audio/input_routing.h"
#include "audio/tone_generator.h"
#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "app/config.h"
#include "core/spawn.h"
#include "app/startup.h"
#include "core/sysinfo.h"
#include "views/spectrogram/spectro_window.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "support/temp_dir.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/machine.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "engine/current_file.h"
#include "engine/stream_settings.h"
#include "core/program.h"

namespace {

// find_display_argument takes the word after the first argument that starts with "-di", so
// "-dither" counts and "-d" does not. When two such options are given, the first one wins. When
// the match is the last argument there is no word after it, so the result is null.
TEST(startup, display_argument_is_the_word_after_the_first_di_option) {
  struct arg_case {
    std::vector<const char*> args;
    const char* expected;
  };
  const std::vector<arg_case> cases = {
      {{"kestrova", "-display", ":1", "a.wav"}, ":1"},
      {{"kestrova", "-di", ":2"}, ":2"},
      {{"kestrova", "-dither", ":3"}, ":3"},  // any word starting "-di"
      {{"kestrova", "a.wav", "-display"}, nullptr},  // last place names nothing
      {{"kestrova", "-display", ":4", "-display", ":5"}, ":4"},
      {{"kestrova"}, nullptr},
      {{"kestrova", "-d", ":6"}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // The strings are copied into a char* vector so that argv.data() fits the char** parameter, as
    // main's argv would.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const char* got = find_display_argument(static_cast<int>(argv.size()), argv.data());
    // A null expectation is compared as a pointer, and the argument count in the message tells
    // which case failed.
    if (c.expected == nullptr)
      EXPECT_EQ(got, nullptr) << c.args.size();
    else
      EXPECT_STREQ(got, c.expected);
  }
}

// The name given is used when it is non-empty; otherwise DISPLAY is used, and an empty string when
// DISPLAY is unset. setenv and unsetenv change the process environment, so DISPLAY stays unset for
// every later test.
TEST(startup, display_name_tried_is_never_null) {
  EXPECT_STREQ(display_name_tried(":7"), ":7");
  setenv("DISPLAY", ":8", 1);
  EXPECT_STREQ(display_name_tried(nullptr), ":8");
  EXPECT_STREQ(display_name_tried(""), ":8");
  unsetenv("DISPLAY");
  EXPECT_STREQ(display_name_tried(nullptr), "");
}

// A relative name is joined to the working directory with one slash. An absolute name is kept as
// it is. Neither a leading tilde nor ".." is resolved, and shell characters stay plain text in the
// result.
TEST(startup, relative_file_paths_are_made_absolute) {
  struct path_case {
    const char* file;
    const char* cwd;
    std::string expected;
  };
  const std::string long_name(2000, 'x');
  const std::vector<path_case> cases = {
      {"a.wav", "/tmp", "/tmp/a.wav"},
      {"sub/b.flac", "/home/u", "/home/u/sub/b.flac"},
      {"/abs/c.wav", "/tmp", "/abs/c.wav"},
      {"~/d.wav", "/tmp", "~/d.wav"},  // kept as given, tilde included
      {"../e.wav", "/tmp/x", "/tmp/x/../e.wav"},
      {"f g;$(rm).wav", "/tmp", "/tmp/f g;$(rm).wav"},  // only text, never run
  };
  for (const auto& c : cases) {
    char out[1024];
    make_file_path(c.file, c.cwd, out, sizeof out);
    EXPECT_EQ(std::string(out), c.expected);
  }
  // Too long: cut to the buffer, terminated.
  char out[1024];
  make_file_path(long_name.c_str(), "/tmp", out, sizeof out);
  // The 2000-character name overflows the 1024-byte buffer: 1023 characters plus the terminator
  // fill it exactly.
  EXPECT_EQ(std::string(out).size(), 1023u);
  // rfind with position 0 is a starts-with test, so it shows the cut falls on the file name's tail
  // and the directory prefix survives.
  EXPECT_EQ(std::string(out).rfind("/tmp/xxx", 0), 0u);
}

TEST(startup, current_file_path_keeps_base_name_and_limit) {
  // The shared globals are reset first, so that no earlier test's path is read back here.
  reset_shared_state();
  // The whole path goes to current_file_path and the part after the last slash to
  // current_file_name. A name with no slash is its own base name, and an empty path clears both.
  set_current_file_path("/data/rec/song.wav");
  EXPECT_STREQ(current_file_path, "/data/rec/song.wav");
  EXPECT_STREQ(current_file_name, "song.wav");
  set_current_file_path("plain");
  EXPECT_STREQ(current_file_name, "plain");
  set_current_file_path(std::string(3000, 'a').c_str());
  EXPECT_EQ(std::string(current_file_path).size(), 1023u);
  set_current_file_path("");
  EXPECT_STREQ(current_file_path, "");
  EXPECT_STREQ(current_file_name, "");
}

// Each setter stores run_mode (pause 0, record 1, play 2) and sets exactly one of paused,
// recording and playing. The sequence comes back to modes it has already used, to prove that each
// switch clears the flag the previous mode set.
TEST(startup, run_mode_setters_keep_exactly_one_flag) {
  struct mode_case {
    void (*setter)();
    int mode, p, r, y;
  };
  const mode_case cases[] = {
      {set_run_mode_record, 1, 0, 1, 0},
      {set_run_mode_play, 2, 0, 0, 1},
      {set_run_mode_pause, 0, 1, 0, 0},
      {set_run_mode_play, 2, 0, 0, 1},
      {set_run_mode_record, 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    c.setter();
    EXPECT_EQ(run_mode, c.mode);
    EXPECT_EQ(paused, c.p);
    EXPECT_EQ(recording, c.r);
    EXPECT_EQ(playing, c.y);
  }
}

TEST(startup, nominal_rate_and_frequency_offset) {
  // The nominal rate is the device rate divided by the decimation, so 48000 / 4 = 12000. A
  // decimation of 0 yields 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(nominal_rate_for(48000, 4), 12000);
  EXPECT_DOUBLE_EQ(nominal_rate_for(48000, 0), 0);  // decimation 0 gives rate 0
  // Down-mixer 4096 at 48000 Hz: 12000 Hz plus the base frequency.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_devices, 48000, 1.0, 4096, 1, 0, 0, 48000, 0),
                   12000);
  // The last argument is added unchanged: 12000 + 50 = 12050.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_devices, 48000, 1.0, 4096, 1, 0, 0, 48000, 50),
                   12050);
  // A file in complex mode at 8000 Hz starts at -4000 Hz.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_file, 0, 1.0, 4096, 1, 1, 0, 8000, 0), -4000);
  // With the complex flag off, the same file starts at 0, so the -4000 comes from complex mode
  // alone: minus half of 8000.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_file, 0, 1.0, 4096, 1, 0, 0, 8000, 0), 0);
  // Live complex mode: half the decimated rate comes off; one real source
  // paired by the down mixer turns a quarter of the input rate more, which
  // makes up for it when decimating by 2.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_stdin, 48000, 1.0, 0, 2, 1, 0, 24000, 0),
                   -12000);
  // Setting the next flag adds a quarter of 48000, which is 12000. That cancels the -12000 taken
  // off as half of the decimated 24000, so the result is 0.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_stdin, 48000, 1.0, 0, 2, 1, 1, 24000, 0), 0);
  // 16000 Hz by 4 with the down mixer at 1024: 1000 - 2000 + 4000.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_stdin, 16000, 1.0, 1024, 4, 1, 1, 4000, 0), 3000);
  // Without the pairing flag the 4000 term drops out: 1000 - 2000 = -1000.
  EXPECT_DOUBLE_EQ(frequency_offset_for(input_kind_stdin, 16000, 1.0, 1024, 4, 1, 0, 4000, 0), -1000);
}

// The digit count falls as the half rate grows, from 5 at 4 Hz to 0 at 2e7 Hz. An offset large in
// magnitude, such as -50000 or 2e6, lowers the count as a larger rate would.
TEST(startup, frequency_digits_follow_rate_and_offset) {
  struct digits_case {
    double half_rate, offset;
    int digits;
  };
  const digits_case cases[] = {
      {22050, 0, 2},  // 44100 Hz, no offset
      {500, 0, 3},    // 1000 Hz
      {4, 0, 5},      {50, 0, 4},       {5e6, 0, 1},      {2e7, 0, 0},
      {22050, -50, 2}, {500, -500, 3}, {500, -5000, 3}, {500, -50000, 2},
      {500, 2e6, 1},  {500, 400, 5 - 2},  // f + h = 900 < 1000 gives 5; h gives 3
  };
  for (const auto& c : cases)
    EXPECT_EQ(frequency_digits_for(c.half_rate, c.offset), c.digits)
        << c.half_rate << " " << c.offset;
}

// A width or height of -1 is taken from the screen. With rulers on, 23 rows come off the height
// (1024 gives 1001, 600 gives 577). The width is at most the full panel or the screen width, and
// the height at most 2048. A request larger than that is clamped as if it had not been given.
TEST(startup, spectro_size_takes_or_limits_to_the_screen) {
  struct size_case {
    int screen_w, screen_h, border_h, rulers, full;
    int width, height;
    int out_w, out_h;
  };
  const size_case cases[] = {
      {1280, 1024, 0, 1, 1024, -1, -1, 1024, 1001},
      {1280, 1024, 0, 0, 1024, -1, -1, 1024, 1024},
      {1280, 1024, 30, 1, 1024, 500, 300, 500, 300},
      {800, 600, 0, 1, 1024, -1, -1, 800, 577},    // panel wider than the screen
      {4096, 4096, 0, 0, 4000, -1, -1, 4000, 2048},  // time axis at most 2048
      {1280, 1024, 0, 1, 1024, 5000, 5000, 1024, 1001},
  };
  for (const auto& c : cases) {
    int w = c.width, h = c.height;
    // Width and height are in-out arguments: they come in as the request and go out as the size
    // used.
    spectro_size_for_screen(c.screen_w, c.screen_h, 0, c.border_h, c.rulers, c.full, &w, &h);
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(h, c.out_h);
  }
}

// The limit is the screen less the border, 23 pixels for the rulers and 17 for the scroll bar:
// 1280 - 23 - 17 = 1240. A shorter length is kept, and nothing goes below one pixel (30 - 40 gives
// 1).
TEST(startup, panel_length_is_limited_to_the_screen_less_ruler_and_scroll_bar) {
  struct length_case {
    int length, screen, border, rulers, scrollbar, out;
  };
  const length_case cases[] = {
      {-1, 1280, 0, 1, 1, 1240},   // not given: the limit
      {-1, 1280, 4, 0, 0, 1276},
      {1024, 1280, 0, 1, 1, 1024},  // within: kept
      {2048, 1280, 0, 1, 0, 1257},  // beyond: the limit
      {2048, 1280, 0, 0, 1, 1263},
      {500, 30, 0, 1, 1, 1},        // never below one pixel
  };
  for (const auto& c : cases)
    EXPECT_EQ(limit_panel_length(c.length, c.screen, c.border, c.rulers, c.scrollbar), c.out)
        << c.length << " on " << c.screen;
}

// Without a request, the budget is a quarter of physical memory kept between 4 and 42 MB: 100
// gives 25, 8 gives 4 and 1024 gives 42. A request is raised to at least 4, lowered to the
// physical memory (100 on 50 gives 50), and 2048 or more counts as 2047.
TEST(startup, memory_budget_from_request_and_physical_memory) {
  struct budget_case {
    int request, physical, budget;
  };
  const budget_case cases[] = {
      {-1, 1024, 42}, {-1, 100, 25}, {-1, 8, 4}, {3, 1024, 4},
      {100, 50, 50},  {-1, 4096, 42}, {3000, 4096, 2047},  // 2048 MB or more counts as 2047
      {-1, 1, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(memory_budget_for(c.request, c.physical), c.budget) << c.request << " " << c.physical;
  // set_memory_budget also clamps physical_memory itself, from 9000 to 2047, and stores the
  // default budget, 42, in memory_megabytes.
  physical_memory = 9000;
  set_memory_budget(-1);
  EXPECT_EQ(physical_memory, 2047);
  EXPECT_EQ(memory_megabytes, 42);
  // History lines are kept between 2048 and 32767, and values in between pass unchanged.
  EXPECT_EQ(clamp_history_lines(10), 2048);
  EXPECT_EQ(clamp_history_lines(40000), 32767);
  EXPECT_EQ(clamp_history_lines(5000), 5000);
}

// The title grows with the transform size and the group count together. At 128 only "k <F1>" fits.
// At 256 the short form appears, while two groups already give the labelled "Hz=" form. FFT and
// sample_rate appear at 1024 and above. In record mode (rec 1) the timebase field is left out, and
// a file name follows after two spaces.
TEST(startup, spectro_title_by_width_class) {
  struct title_case {
    int groups, fft, rec;
    const char* file;
    std::string expected;
  };
  const std::vector<title_case> cases = {
      {1, 128, 0, "", "k <F1>"},
      {1, 256, 0, "", "k <F1> 1X 1X"},
      {1, 256, 1, "", "kestrova <F1> 1X"},
      {2, 256, 0, "", "kestrova  <F1> Hz=1X timebase=1X"},
      {1, 512, 1, "", "kestrova  <F1> Hz=1X"},
      {1, 2048, 0, "song.wav", "kestrova  <F1> FFT=2048 sample_rate=44100 Hz=1X timebase=1X  song.wav"},
      {3, 1024, 1, "", "kestrova  <F1> FFT=1024 sample_rate=44100 Hz=1X  "},
  };
  for (const auto& c : cases) {
    char out[512];
    format_spectro_title(out, c.groups, c.fft, c.rec, 44100.0, 1, c.file, "");
    EXPECT_EQ(std::string(out), c.expected);
  }
  char out[512];
  // The sixth argument sets the Hz factor (4X). The rate is printed without trailing zeros
  // (22050.125), and the tail text comes right after the timebase field.
  format_spectro_title(out, 1, 4096, 0, 22050.1250, 4, "", " (work)");
  EXPECT_EQ(std::string(out),
            "kestrova  <F1> FFT=4096 sample_rate=22050.125 Hz=4X timebase=1X (work)  ");
}

TEST(startup, report_texts) {
  char buffer[64];
  format_version(buffer);
  EXPECT_STREQ(buffer, "1.06");
  // The two cases fix the dotted text of a four-digit and an eight-digit release number.
  x_release_text(6600, buffer);
  EXPECT_STREQ(buffer, "6.6.0.0");
  x_release_text(12101004, buffer);
  EXPECT_STREQ(buffer, "1.21.1.4");
  // The numbers follow the X visual class values. An unknown class has no name, and
  // print_visual_class then prints "unknown" with the number.
  EXPECT_STREQ(visual_class_name(4), "TrueColor");
  EXPECT_STREQ(visual_class_name(3), "PseudoColor");
  EXPECT_EQ(visual_class_name(9), nullptr);
  testing::internal::CaptureStdout();
  print_visual_class(9);
  print_separator();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown 9\n" + std::string(67, '-') + "\n");
  // These read the real machine, so only lower bounds can be checked.
  EXPECT_GE(processor_count(0), 1);
  EXPECT_GT(physical_memory_mb(0), 0);
}

// Lines printed later replace earlier ones: the second model name is the one shown, and 2399.6 MHz
// is rounded to 2400. processor, cpu family, cpuid level and cpu cores are not printed. A missing
// file prints nothing, and a bare "cpu" line is printed as its value.
TEST(startup, cpuinfo_lines_take_the_last_values) {
  testkit::temp_dir dir;
  ASSERT_TRUE(dir.write("cpuinfo",
                        "processor\t: 0\n"
                        "cpu family\t: 6\n"
                        "cpuid level\t: 13\n"
                        "cpu MHz\t\t: 2399.6\n"
                        "model name\t: First Model\n"
                        "bogomips\t: 4800.00\n"
                        "processor\t: 1\n"
                        "model name\t: Second Model\n"
                        "cpu cores\t: 8\n"));
  ASSERT_TRUE(dir.write("cpuinfo_power", "processor\t: 0\ncpu\t\t: POWER9 (raw)\n"));
  testing::internal::CaptureStdout();
  print_cpuinfo_lines(dir.file("cpuinfo").c_str());
  print_cpuinfo_lines(dir.file("missing").c_str());
  print_cpuinfo_lines(dir.file("cpuinfo_power").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cpu              = 2400 MHz  Second Model\n"
            "bogomips         = 4800.00\n"
            "cpu              = POWER9 (raw)\n");
}

TEST(spawn, a_child_that_ignores_its_stop_is_killed_and_reaped) {
  // A child that does not end, as a decoder deadlocked in its own signal
  // handler: reaped by SIGKILL after the grace time.
  const char* stubborn[] = {"sleep", "30", nullptr};
  // The three -1 arguments pass no descriptors to the child.
  pid_t pid = spawn_command(stubborn, -1, -1, -1);
  ASSERT_GT(pid, 0);
  // A child killed by a signal is reported as 128 plus the signal number.
  EXPECT_EQ(reap_child_within(pid, 200), 128 + SIGKILL);
  // After reap_child_within the pid is gone, so polling it finds nothing.
  EXPECT_EQ(poll_child(pid), -1);  // nothing left to reap
  // One that ends in time keeps its own status.
  const char* quick[] = {"sh", "-c", "exit 3", nullptr};
  pid = spawn_command(quick, -1, -1, -1);
  ASSERT_GT(pid, 0);
  // A child that exits within the wait returns its own exit status, here 3.
  EXPECT_EQ(reap_child_within(pid, 5000), 3);
}

TEST(spawn, runs_argument_vectors_without_a_shell) {
  char line[100];
  const char* const echo_args[] = {"echo", "a;b", "$(false)", "*", nullptr};
  // The count is the bytes of the first line including its newline: "a;b $(false) *\n" is 15. The
  // words reach echo unexpanded because no shell reads them.
  EXPECT_EQ(run_command_first_line(echo_args, line, sizeof line, 5000), 15);
  EXPECT_STREQ(line, "a;b $(false) *\n");
  // Only the first line, cut to the buffer.
  const char* const printf_args[] = {"printf", "one\\ntwo\\n", nullptr};
  EXPECT_EQ(run_command_first_line(printf_args, line, sizeof line, 5000), 4);
  EXPECT_STREQ(line, "one\n");
  const char* const long_args[] = {"printf", "%0200d", "0", nullptr};
  // With a 10-byte buffer, 9 characters and the terminator fit, and the count returned is the 9
  // kept.
  EXPECT_EQ(run_command_first_line(long_args, line, 10, 5000), 9);
  EXPECT_EQ(std::string(line), "000000000");
  const char* const silent[] = {"true", nullptr};
  EXPECT_EQ(run_command_first_line(silent, line, sizeof line, 5000), 0);
  EXPECT_STREQ(line, "");
  const char* const missing[] = {"kestrova-no-such-program", nullptr};
  // A program that cannot be run, and an empty argument vector, both give -1.
  EXPECT_EQ(run_command_first_line(missing, line, sizeof line, 5000), -1);
  const char* const empty[] = {nullptr};
  EXPECT_EQ(run_command_first_line(empty, line, sizeof line, 5000), -1);
  // A child that never prints is stopped and reaped.
  const char* const sleeper[] = {"sleep", "30", nullptr};
  // When the time runs out before any output, the result is 0. The waitpid check with WNOHANG
  // shows the child was reaped and not left behind.
  EXPECT_EQ(run_command_first_line(sleeper, line, sizeof line, 50), 0);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to reap
}

TEST(spawn, descriptors_status_and_own_pid_reaping) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const char* const cat_args[] = {"cat", nullptr};
  pid_t pid = spawn_command(cat_args, in[0], out[1], -1);
  ASSERT_GT(pid, 0);
  // The parent closes its copies of the child's pipe ends. Otherwise closing in[1] would not end
  // cat's input, and out[0] would never reach end of file.
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "xyz", 3), 3);
  close(in[1]);
  char buf[8] = {};
  ASSERT_EQ(read(out[0], buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "xyz");
  close(out[0]);
  EXPECT_EQ(wait_child(pid), 0);
  // A pid that has already been reaped gives -1.
  EXPECT_EQ(wait_child(pid), -1);  // already reaped

  struct status_case {
    std::vector<const char*> argv;
    int status;
  };
  const std::vector<status_case> cases = {
      {{"sh", "-c", "exit 3", nullptr}, 3},
      {{"sh", "-c", "kill -TERM $$", nullptr}, 128 + SIGTERM},
      {{"/nonexistent/program", nullptr}, 127},
  };
  for (const auto& c : cases) {
    pid_t p = spawn_command(c.argv.data(), -1, -1, -1);
    // posix_spawn can report a missing program before any child exists. That is accepted only for
    // the case that expects 127.
    if (p < 0) {
      EXPECT_EQ(c.status, 127);  // posix_spawn may refuse before forking
      continue;
    }
    EXPECT_EQ(wait_child(p), c.status) << c.argv[0];
  }
  // Reaping one child leaves another one alone.
  const char* const sleeper[] = {"sleep", "30", nullptr};
  const char* const quick[] = {"true", nullptr};
  pid_t slow = spawn_command(sleeper, -1, -1, -1);
  pid_t fast = spawn_command(quick, -1, -1, -1);
  ASSERT_GT(slow, 0);
  ASSERT_GT(fast, 0);
  // wait_child reaps only the pid it is given. The sleeper is still running, and poll_child
  // reports that as -2.
  EXPECT_EQ(wait_child(fast), 0);
  EXPECT_EQ(poll_child(slow), -2);
  kill(slow, SIGKILL);
  EXPECT_EQ(wait_child(slow), 128 + SIGKILL);
}

// Words are joined by single spaces. A word holding a space or a quote, or an empty word, is
// wrapped in single quotes, and an embedded quote becomes '\''. An empty vector gives an empty
// text.
TEST(spawn, command_text_for_messages_quotes_words) {
  struct text_case {
    std::vector<const char*> argv;
    std::string text;
  };
  const std::vector<text_case> cases = {
      {{"flac", "-d", "-s", "-c", nullptr}, "flac -d -s -c"},
      {{"ogg123", "my song.ogg", nullptr}, "ogg123 'my song.ogg'"},
      {{"x", "it's", nullptr}, "x 'it'\\''s'"},
      {{"x", "", nullptr}, "x ''"},
      {{nullptr}, ""},
  };
  for (const auto& c : cases) {
    char out[128];
    format_command_text(c.argv.data(), out, out + sizeof out);
    EXPECT_EQ(std::string(out), c.text);
  }
  char small[6];
  // The text is cut to the buffer. The pointer returned marks the terminator, five bytes in after
  // "flac ".
  char* end = format_command_text(cases[0].argv.data(), small, small + sizeof small);
  EXPECT_STREQ(small, "flac ");
  EXPECT_EQ(end, small + 5);
}

TEST(startup, standard_output_reader_gone_ends_only_that_output) {
  // Buffered output is flushed before the redirection, so that it still reaches the real standard
  // output.
  fflush(stdout);
  // The real standard output is kept so it can be put back at the end.
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  dup2(p[1], STDOUT_FILENO);
  close(p[1]);
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  guard_stdout();  // SIGPIPE ignored from here on
  fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  EXPECT_EQ(write_stdout("abc", 3), 3);
  char buf[4] = {};
  ASSERT_EQ(read(p[0], buf, 3), 3);
  close(p[0]);  // the reader goes away
  // Once the read end is closed, the write fails with -1 instead of raising SIGPIPE, and the
  // output is marked closed.
  EXPECT_EQ(write_stdout("def", 3), -1);
  EXPECT_EQ(stdout_closed(), 1);
  EXPECT_EQ(write_stdout("ghi", 3), -1);  // stays closed, no signal
  restore_stdout_flags();
  // restore_stdout_flags brings the O_NONBLOCK bit back to its state before guard_stdout, undoing
  // the change made after it.
  EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK, flags & O_NONBLOCK);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

}  // namespace

// The routines that change shared state consistently, run headless.
namespace {

// The sample rate is the device rate divided by the decimation and times the calibration (100 ppm
// gives a factor of 1.0001). The spectrum rate doubles in complex mode, and the bin width is the
// spectrum rate over 2048. A decimation of 0 makes every value 0, the reciprocals included, rather
// than infinite.
TEST(derived_configuration, rate_chain_from_device_rate_to_bin_width) {
  reset_shared_state();
  reset_engine_geometry();
  struct rate_case {
    float device_rate;
    int decimate;
    double ppm;
    int complex_on;
    double rate, spectrum, per_bin;
  };
  const rate_case cases[] = {
      {48000, 1, 0, 0, 48000, 48000, 48000.0 / 2048},
      {48000, 4, 0, 0, 12000, 12000, 12000.0 / 2048},
      {44100, 1, 100, 0, 44100 * 1.0001, 44100 * 1.0001, 44100 * 1.0001 / 2048},
      {8000, 1, 0, 1, 8000, 16000, 16000.0 / 2048},
      {48000, 0, 0, 0, 0, 0, 0},  // no decimation: everything 0
  };
  for (const auto& c : cases) {
    input_config.device_sample_rate = c.device_rate;
    input_config.decimate_by = c.decimate;
    rate_calibration = 1.0 + c.ppm * 1e-6;
    geometry.complex_spectrum = c.complex_on;
    apply_rate_calibration();
    EXPECT_NEAR(sample_rate, c.rate, 1e-6);
    EXPECT_NEAR(spectrum_rate, c.spectrum, 1e-6);
    EXPECT_NEAR(hz_per_bin, c.per_bin, 1e-9);
    if (c.rate > 0) {
      EXPECT_NEAR(ms_per_sample, 1000.0 / c.rate, 1e-9);
      EXPECT_NEAR(bins_per_hz, 1.0 / c.per_bin, 1e-9);
    } else {
      EXPECT_EQ(ms_per_sample, 0.0);
      EXPECT_EQ(bins_per_hz, 0.0);
    }
  }
  // The globals changed here are put back so later tests see their defaults.
  geometry.complex_spectrum = 0;
  input_config = input_settings{};
  rate_calibration = 1.0;
}

TEST(derived_configuration, frequency_offset_is_stored_with_its_digits) {
  reset_shared_state();
  spectrum_rate = 44100;
  // An offset of 0 sets frequency_offset_zero. In both cases the digits match frequency_digits_for
  // at half the spectrum rate: 22050 gives 2 and 500 gives 3.
  set_frequency_offset(0.0, 0);
  EXPECT_EQ(frequency_offset_zero, 1);
  EXPECT_EQ(frequency_digits, 2);
  spectrum_rate = 1000;
  set_frequency_offset(-2000.0, 0);
  EXPECT_EQ(frequency_offset_zero, 0);
  EXPECT_EQ(frequency_offset, -2000.0);
  EXPECT_EQ(frequency_digits, 3);
}

TEST(derived_configuration, file_input_keeps_the_live_slide_size) {
  reset_shared_state();
  reset_engine_geometry();
  switch_input_kind(input_kind_devices);
  // The slide set while devices are the input is what live_slide_size keeps through the file
  // input.
  set_slide_size(300);
  switch_input_kind(input_kind_file);
  EXPECT_EQ(input_kind, input_kind_file);
  EXPECT_EQ(live_slide_size, 300);
  // A slide set during file input does not replace the live one, which comes back on the switch to
  // devices.
  set_slide_size(50);  // a loaded file chooses its own slide
  switch_input_kind(input_kind_devices);
  EXPECT_EQ(input_kind, input_kind_devices);
  EXPECT_EQ(get_slide_size(), 300);
  // Out-of-range kinds change nothing.
  switch_input_kind(7);
  switch_input_kind(-1);
  EXPECT_EQ(input_kind, input_kind_devices);
}

TEST(derived_configuration, standard_input_kind_takes_its_channels) {
  reset_shared_state();
  in_channels = 2;
  stdin_on = 1;
  // With stdin_on set, the kind becomes standard input and the ring channel count comes from
  // in_channels. Only the first two channels are enabled.
  reapply_input_kind();
  EXPECT_EQ(input_kind, input_kind_stdin);
  EXPECT_EQ(sample_rings.input_channel_count, 2);
  EXPECT_EQ(count_input_channels(), 2);
  EXPECT_EQ(input_channels[0].enabled, 1);
  EXPECT_EQ(input_channels[1].enabled, 1);
  EXPECT_EQ(input_channels[2].enabled, 0);
  EXPECT_EQ(count_ring_channels(), 2);
  stdin_on = 0;
  reapply_input_kind();
  EXPECT_EQ(input_kind, input_kind_devices);
  // Turning standard input off goes back to devices, which find no channels in this headless run.
  EXPECT_EQ(count_input_channels(), 0);  // no sound devices here
}

TEST(derived_configuration, the_tone_generators_channel_has_a_ring_and_buffers_unrouted) {
  reset_shared_state();
  sample_rings.input_channel_count = 3;
  tone_input_on = 1;
  tone_input_channel = 2;
  // The tone channel is not an enabled input, yet it is counted as a ring channel.
  EXPECT_EQ(input_channels[2].enabled, 0);
  EXPECT_EQ(count_ring_channels(), 1);
  // Only the tone's channel gets a device buffer, and its current_sample starts at that buffer.
  alloc_input_buffers();
  ASSERT_NE(input_channels[2].device_buffer, nullptr);
  EXPECT_EQ(input_channels[0].device_buffer, nullptr);
  // A new buffer's staging point is its start.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(input_channels[2].current_sample), input_channels[2].device_buffer);
  tone_input_on = 0;
  EXPECT_EQ(count_ring_channels(), 0);
}

TEST(derived_configuration, record_channel_masks_count_sources) {
  const int expected[] = {1, 1, 1, 2, 0, 0};
  const int masks[] = {0, 1, 2, 3, 4, -1};
  // Masks 0, 1 and 2 count one source and 3 counts two. 4 and -1 count none.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(channels_of_mask(masks[i]), expected[i]) << masks[i];
}

TEST(derived_configuration, mapping_counts) {
  input_mapping_init();
  for (input_mapping& m : input_mappings) m = input_mapping{};
  input_mappings[0] = {.enabled = 1, .master = -1, .active = 1};
  input_mappings[1] = {.enabled = 1, .master = 1, .active = 1};
  input_mappings[2] = {.enabled = 1, .master = 0, .active = 1};  // follows A1
  input_mappings[3] = {.enabled = 1, .master = -1, .active = 0};
  // All four enabled mappings count here, the inactive one included. Only two of them count as
  // non-redundant.
  EXPECT_EQ(count_enabled_mappings(), 4);
  EXPECT_EQ(count_nonredundant_mappings(), 2);
  // The mappings are re-initialised so that later tests see the defaults.
  input_mapping_init();
}

}  // namespace

namespace {

TEST(history_buffers, live_sizing_shares_the_budget_between_history_and_rings) {
  reset_shared_state();
  reset_engine_geometry();
  // The history is sized for the spectrogram window, as the program's is.
  install_engine_hooks();
  // Only channel 0 is enabled among the nine, so one channel's slide enters the per-line cost.
  app_depth = 24;
  physical_memory = 1024;
  set_memory_budget(-1);  // 42 MB
  sample_rings.input_channel_count = 9;
  input_channels[0].enabled = 1;
  ASSERT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 1), 1);
  // One line costs its pixels (1024 x 3 bytes) plus one slide of samples.
  const long long per_line = 1024 * 3 + 1 * 108 * 2;
  // 42 MB is 44040192 bytes, and each line costs 1024 * 3 + 108 * 2 = 3288 bytes. The division
  // gives 13394 lines.
  EXPECT_EQ(history_lines, static_cast<int>((42LL << 20) / per_line));
  // The ring holds one 108-sample slide per history line plus a margin. Only the slides count
  // toward its fill.
  EXPECT_EQ(sample_rings.ring_size, history_lines * 108 + ring_margin_samples);
  EXPECT_EQ(sample_rings.ring_fill, history_lines * 108);
  EXPECT_EQ(history_span_lines, history_lines);
  ASSERT_NE(input_channels[0].ring, nullptr);
  // The ring's last sample reads 0, so the whole new ring, up to its end, was zeroed.
  EXPECT_EQ(input_channels[0].ring[sample_rings.ring_size - 1], 0);
  EXPECT_EQ(input_channels[1].ring, nullptr);  // disabled channels get no ring

  // A small budget still keeps the least history; a large slide the most.
  memory_megabytes = 4;
  ASSERT_EQ(allocate_buffers(ring_action::reallocate, history_mode::budget, 1), 1);
  EXPECT_EQ(history_lines, history_lines_min);
  // Freeing the rings sets their pointers back to null.
  free_sample_rings();
  EXPECT_EQ(input_channels[0].ring, nullptr);
  reset_shared_state();
}

}  // namespace
