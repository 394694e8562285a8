// The memory the program shares with the X server (the history picture and
// the rows on their way to it) never outlives the program, wherever it is
// killed: killed the moment a piece of it exists, and killed at random
// moments of many starts and loads, it leaves no System V segment behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_libraries.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

// Segments whose creator is one of pids, from the kernel's table (other
// programs on the machine make theirs too).
std::vector<std::string> segments_of(const std::set<pid_t>& pids) {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // the heading
  std::vector<std::string> found;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
    fields >> key >> id >> perms >> size >> cpid;
    if (fields && pids.count(static_cast<pid_t>(cpid)) != 0) found.push_back(line);
  }
  return found;
}

// The lines, and the segments they name removed: a failed run leaves none
// of the program's behind either.
std::string joined_and_removed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    text += l + "\n";
    std::istringstream fields(l);
    long key = 0, id = -1;
    if (fields >> key >> id) shmctl(static_cast<int>(id), IPC_RMID, nullptr);
  }
  return text;
}

class shared_memory_gui : public gui_test {
 protected:
  std::string make_flac(const temp_dir& dir, int seconds) {
    const std::string wav = dir.file("a.wav"), flac = dir.file("a.flac");
    EXPECT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth",
                           std::to_string(seconds), "sine", "300-6000"})
                  .exit_code,
              0);
    EXPECT_EQ(run_process({"flac", "-s", "-f", "-o", flac, wav}).exit_code, 0);
    return flac;
  }
};

// The history picture is the first piece made, the rows' store the second.
TEST_F(shared_memory_gui, killed_the_moment_its_shared_memory_exists_it_leaves_no_segment) {
  temp_dir dir;
  const std::string flac = make_flac(dir, 5);
  std::set<pid_t> pids;
  for (const char* at : {"1", "2"}) {
    SCOPED_TRACE(std::string("killed as piece ") + at + " is made");
    env_changes env;
    env.put("LD_PRELOAD", test_library_path("preload_killshm"));
    env.put("KKILLSHM_AT", at);
    process app = start_kestrova({flac}, env);
    pids.insert(app.pid());
    const process_result& r = app.wait(std::chrono::seconds(60));
    EXPECT_EQ(r.signal, SIGKILL) << "it made no shared memory\n" << r.err;
  }
  EXPECT_EQ(joined_and_removed(segments_of(pids)), "");
}

// Starts and loads killed at random moments, a few at once. The moments
// span start-up, the load and the paused program after it. Three tests of
// 100 kills (KESTROVA_KILL_RUNS each), so that each stays well inside its
// time on a loaded machine.
class shared_memory_kills_gui : public shared_memory_gui, public ::testing::WithParamInterface<int> {};

TEST_P(shared_memory_kills_gui, killed_at_random_moments_it_leaves_no_segment) {
  temp_dir dir;
  const std::string flac = make_flac(dir, 20);
  const char* runs_text = std::getenv("KESTROVA_KILL_RUNS");
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 100;
  constexpr int at_once = 6;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment_ms(0, 900);
  std::set<pid_t> pids;
  for (int done = 0; done < runs;) {
    std::vector<process> batch;
    std::vector<int> moments;
    for (int i = 0; i < at_once && done < runs; ++i, ++done) {
      batch.push_back(start_kestrova({flac}));
      pids.insert(batch.back().pid());
      moments.push_back(moment_ms(random));
    }
    // Each is killed at its own moment after the batch started: the moments
    // are what the test draws, nothing is waited for.
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(moments[i]));
      batch[i].send_signal(SIGKILL);
    }
    for (process& p : batch) p.wait();
  }
  EXPECT_EQ(joined_and_removed(segments_of(pids)), "");
}

INSTANTIATE_TEST_SUITE_P(hundreds, shared_memory_kills_gui, ::testing::Values(1, 2, 3));

}  // namespace
