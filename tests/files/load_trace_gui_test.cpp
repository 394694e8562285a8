// With "-debug" a whole-file load prints the moments it passes from one
// phase to the next, in order, in milliseconds since the program started.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/testkit.h"

using namespace testkit;

namespace {

class load_trace_gui : public gui_test {};

TEST_F(load_trace_gui, a_whole_file_load_traces_its_phases_in_order) {
  temp_dir files;
  const std::string path = files.file("seven_minutes.wav");
  // Large enough to be read on the decoding thread while lines are computed,
  // and for its ring to be faulted in by helpers while the load goes on.
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "420", "sine", "300-3000"})
                .exit_code,
            0);
  auto app = start_kestrova({"-debug", "-fftsize", "2048", path});
  Window w = wait_for_window(x(), {"seven_minutes.wav", "kestrova", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("line work done")) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("read_audio_samples frames=18522000 of 18522000"), std::string::npos) << result.err;

  const std::vector<std::string> expected = {"start", "opened", "sized", "decoding", "first lines", "decoded",
                                             "lines handed"};
  std::vector<std::string> names;
  std::vector<double> ms;
  std::istringstream lines(result.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("load phase ", 0) != 0) continue;
    const std::string rest = line.substr(11);
    const size_t unit = rest.rfind(" ms");
    ASSERT_NE(unit, std::string::npos) << line;
    const size_t number = rest.find_last_of(' ', unit - 1);
    ASSERT_NE(number, std::string::npos) << line;
    std::string name = rest.substr(0, number);
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
    ms.push_back(std::stod(rest.substr(number + 1, unit - number - 1)));
  }
  EXPECT_EQ(names, expected) << result.err;
  for (size_t i = 0; i < ms.size(); ++i) {
    EXPECT_GE(ms[i], 0.0) << names[i];
    if (i > 0) {
      EXPECT_GE(ms[i], ms[i - 1]) << names[i];
    }
  }
}

}  // namespace
