// Running code against the test-only sound-device emulator: the preload
// library's path, the environment that configures it, and its call log.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace testkit {

// The emulator library built beside the tests.
std::string oss_emulator_library();

// LD_PRELOAD value that loads the emulator; in a sanitizer build the
// sanitizer runtimes of this process come first, as they must.
std::string oss_preload_value();

// The emulator's policies (each empty or negative value leaves its default).
struct oss_emulator_config {
  std::string mixers = "0";      // mixer numbers present
  std::string dsps = "0";        // sound device numbers present
  std::string busy;              // sound devices that answer EBUSY
  std::string naming;            // "devfs" or classic
  int rate = 0;                  // fixed speed answer
  int rate_offset = 0;           // answer = request + offset
  bool refuse_mono = false;
  int max_channels = 0;          // most channels granted (default 2)
  int fragsize = 0;              // forced granted fragment bytes
  int buffer = 0;                // device buffer bytes
  int caps = -1;                 // capability word
  bool no_caps = false;          // the capability query answers -1
  int busy_opens = 0;            // the first N sound-device opens answer EBUSY
  int devmask = -1, recmask = -1, stereodevs = -1, version = -1;
  std::string mixer_name, mixer_id;
  int fail_writes = 0;
  std::string signal;            // "sine:HZ:AMPLITUDE" or "ramp"
  bool paced = false;
  long long stop_after = -1;
  std::string log;               // call log file
  std::string sink;              // directory: device N's played bytes go to DIR/played.N
  std::string rates;             // "8000,11025,44100" or "100-100000": speed answers, the nearest
};

// The environment for a child: LD_PRELOAD and the KOSS_* variables.
env_changes oss_emulator_env(const oss_emulator_config& config);

// Lines of the call log.
std::vector<std::string> read_log_lines(const std::string& path);
// Log lines that contain every one of the words.
std::vector<std::string> log_lines_with(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& words);

}  // namespace testkit

namespace testkit {

// True in a child started by run_test_under_emulator.
bool under_oss_emulator();

// In such a child: the lines of the emulator's call log so far.
std::vector<std::string> own_log_lines();

// Runs one test of this test program (full name "suite.test") again in a
// child under the emulator; the child's test sees under_oss_emulator().
process_result run_test_under_emulator(const std::string& test_name, const oss_emulator_config& config,
                                       const env_changes& extra = {});

}  // namespace testkit

#include <gtest/gtest.h>

// Opens a test that only a child under the emulator runs; elsewhere it is
// skipped.
#define EMULATED_ONLY()                                                            \
  do {                                                                             \
    if (!testkit::under_oss_emulator()) GTEST_SKIP() << "runs under the emulator"; \
  } while (0)

namespace testkit {
// Success when the child ran its one test and it passed; else its output.
testing::AssertionResult child_test_passed(const process_result& r);
}  // namespace testkit
