/*
 * Builds the environment for running code under the sound-device emulator and reads back its call
 * log. oss_preload_value takes the sanitizer runtimes from this process's memory map and puts them
 * ahead of the emulator library in LD_PRELOAD. oss_emulator_env turns each config field into a
 * KOSS_ variable, or removes the variable when the field holds its unset value.
 * run_test_under_emulator runs one test of this same binary again with that environment plus
 * KESTROVA_OSS_CHILD, which under_oss_emulator checks inside the child; child_test_passed then
 * judges the child's output.
 */
#include "support/oss_emulator.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testkit {

std::string oss_emulator_library() { return std::string(KESTROVA_BUILD_DIR) + "/tests/libpreload_oss.so"; }

std::string oss_preload_value() {
  // Sanitizer runtimes must be the first objects loaded: take the ones this
  // process runs with from its own map.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::vector<std::string> seen;
  while (std::getline(maps, line)) {
    // A map line's path starts at its first slash; lines with no slash are anonymous mappings and
    // are passed over.
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = path.substr(path.rfind('/') + 1);
    const bool runtime = name.rfind("libasan.so", 0) == 0 || name.rfind("libtsan.so", 0) == 0 ||
                         name.rfind("libubsan.so", 0) == 0 || name.rfind("liblsan.so", 0) == 0;
    bool known = false;
    // A library shows up on several map lines, one per mapped segment, so each path is kept only
    // once.
    for (const auto& s : seen) known = known || s == path;
    if (runtime && !known) seen.push_back(path);
  }
  // The address or thread runtime itself must lead; the others follow.
  std::string value;
  // There are three passes over seen: libasan paths first, then libtsan, then every other runtime.
  // For example, seen = {ubsan, asan} gives "asan:ubsan:" followed by the emulator library.
  for (const char* lead : {"libasan.so", "libtsan.so", ""})
    for (const auto& path : seen) {
      const std::string name = path.substr(path.rfind('/') + 1);
      const bool is_lead = name.rfind("libasan.so", 0) == 0 || name.rfind("libtsan.so", 0) == 0;
      if ((*lead && name.rfind(lead, 0) == 0) || (!*lead && !is_lead)) value += path + ":";
    }
  return value + oss_emulator_library();
}

env_changes oss_emulator_env(const oss_emulator_config& c) {
  env_changes env;
  env.put("LD_PRELOAD", oss_preload_value());
  env.put("KOSS_MIXERS", c.mixers);
  env.put("KOSS_DSPS", c.dsps);
  auto text = [&](const char* name, const std::string& v) {
    if (!v.empty()) env.put(name, v);
    else env.remove(name);
  };
  // unset is the value that means "the emulator's default": 0 for most fields, -1 for caps and the
  // mixer masks. A value equal to it removes the variable instead of setting it.
  auto number = [&](const char* name, long long v, long long unset) {
    if (v != unset) env.put(name, std::to_string(v));
    else env.remove(name);
  };
  text("KOSS_BUSY", c.busy);
  text("KOSS_NAMING", c.naming);
  number("KOSS_RATE", c.rate, 0);
  number("KOSS_RATE_OFFSET", c.rate_offset, 0);
  text("KOSS_MONO", c.refuse_mono ? "refuse" : "");
  number("KOSS_MAX_CHANNELS", c.max_channels, 0);
  number("KOSS_FRAGSIZE", c.fragsize, 0);
  number("KOSS_BUFFER", c.buffer, 0);
  // no_caps sends -1 explicitly, which number() cannot do because -1 is also caps' unset value.
  if (c.no_caps) env.put("KOSS_CAPS", "-1");
  else number("KOSS_CAPS", c.caps, -1);
  number("KOSS_BUSY_OPENS", c.busy_opens, 0);
  number("KOSS_MIXER_DEVMASK", c.devmask, -1);
  number("KOSS_MIXER_RECMASK", c.recmask, -1);
  number("KOSS_MIXER_STEREODEVS", c.stereodevs, -1);
  number("KOSS_MIXER_VERSION", c.version, -1);
  text("KOSS_MIXER_NAME", c.mixer_name);
  text("KOSS_MIXER_ID", c.mixer_id);
  number("KOSS_MIXER_FAIL_WRITES", c.fail_writes, 0);
  text("KOSS_SIGNAL", c.signal);
  text("KOSS_PACED", c.paced ? "1" : "");
  number("KOSS_STOP_AFTER", c.stop_after, -1);
  text("KOSS_LOG", c.log);
  text("KOSS_SINK", c.sink);
  text("KOSS_RATES", c.rates);
  return env;
}

std::vector<std::string> read_log_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A line is kept only if it contains every word; an empty words list keeps all lines.
std::vector<std::string> log_lines_with(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& words) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    bool all = true;
    for (const auto& w : words) all = all && line.find(w) != std::string::npos;
    if (all) found.push_back(line);
  }
  return found;
}

}  // namespace testkit

#include <cstdlib>

namespace testkit {

bool under_oss_emulator() {
  const char* v = std::getenv("KESTROVA_OSS_CHILD");
  return v && *v;
}

// This is empty when KOSS_LOG is unset, that is, when the parent set no log file.
std::vector<std::string> own_log_lines() {
  const char* log = std::getenv("KOSS_LOG");
  return log ? read_log_lines(log) : std::vector<std::string>{};
}

process_result run_test_under_emulator(const std::string& test_name, const oss_emulator_config& config,
                                       const env_changes& extra) {
  process_options options;
  options.env = oss_emulator_env(config);
  options.env.put("KESTROVA_OSS_CHILD", "1");
  options.env.put("HOME", "/nonexistent");
  options.env.remove("DISPLAY");
  options.env.merge(extra);
  char self[4096];
  // readlink does not add a terminating NUL, so the string is built from the n bytes it returned.
  // If readlink fails, the /proc/self/exe link itself is run.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string program = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "/proc/self/exe";
  // The filter runs only the named test, and the child's EMULATED_ONLY sees KESTROVA_OSS_CHILD and
  // goes ahead instead of skipping.
  return run_process({program, "--gtest_filter=" + test_name, "--gtest_brief=0"}, options);
}

}  // namespace testkit

namespace testkit {

testing::AssertionResult child_test_passed(const process_result& r) {
  // Exit 0 alone is not enough: a filter that matched nothing, or a skipped test, prints "0 tests"
  // as passed, so exactly one passed test is required.
  if (r.exited && r.exit_code == 0 && r.out.find("[  PASSED  ] 1 test") != std::string::npos)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "child failed (exit " << r.exit_code << ", signal " << r.signal
                                     << (r.timed_out ? ", timed out" : "") << ")\n"
                                     << r.out << r.err;
}

}  // namespace testkit
