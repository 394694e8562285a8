// Headers whose sample rate no sound has (NaN, infinite, tiny, huge,
// negative, zero), in each container that states a rate of its own choosing
// (AIFF's 80-bit extended float, the modem-voice text line, a work unit's
// text), named on the command line: the program refuses each as bad header
// data in one error, stays up on the live input's rate, and then opens the
// same file with a sound rate through the open dialog. Also run in the
// sanitizer build (label "load"), where a rate that reached the time and
// rate arithmetic would end the program.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "files/file_fixtures.h"
#include "support/testkit.h"

using namespace testkit;
using fixtures::be32;

namespace {

enum class container { aiff, pvf1, workunit };

struct rate_case {
  container kind;
  const char* rate;  // as the header states it
  const char* name;
};

std::string extended(const std::string& rate) { return fixtures::extended80(std::strtod(rate.c_str(), nullptr)); }

// A tenth of a second of a 1 kHz tone at 8000 Hz, 16-bit big endian.
std::string tone_be16(int frames) {
  std::string s;
  for (int i = 0; i < frames; ++i) {
    const int v = static_cast<int>(std::lrint(8000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 8000.0)));
    s += static_cast<char>((v >> 8) & 0xff);
    s += static_cast<char>(v & 0xff);
  }
  return s;
}

std::string aiff(const std::string& rate) {
  const int frames = 800;
  const std::string comm = std::string("COMM") + be32(18) + std::string("\0\1", 2) + be32(frames) +
                           std::string("\0\x10", 2) + extended(rate);
  const std::string ssnd = std::string("SSND") + be32(8 + 2 * frames) + be32(0) + be32(0) + tone_be16(frames);
  return std::string("FORM") + be32(4 + comm.size() + ssnd.size()) + "AIFF" + comm + ssnd;
}

std::string pvf1(const std::string& rate) { return "PVF1\n1 " + rate + " 16\n" + tone_be16(800); }

// 192 frames of 1-bit quadrature samples in one line of 64 characters.
std::string workunit(const std::string& rate) {
  return "type=workunit\nsubband_base=1420195313\nsubband_sample_rate=" + rate +
         "\nnsamples=192\nstart_ra=12.25\nend_ra=12.5\nstart_dec=-3.5\nend_dec=-3.25\n"
         "time_recorded= 2452084.46 (Sat Jun 16 2001)\nreceiver=ao1420\nend_seti_header\n" +
         std::string(64, '!') + "\n";
}

std::string file_of(container kind, const std::string& rate) {
  switch (kind) {
    case container::aiff:
      return aiff(rate);
    case container::pvf1:
      return pvf1(rate);
    case container::workunit:
      return workunit(rate);
  }
  return {};
}

const char* extension_of(container kind) {
  return kind == container::aiff ? ".aiff" : kind == container::pvf1 ? ".pvf" : ".wu";
}

// The sound rate of the same file, and the frames it then loads.
const char* sound_rate_of(container kind) { return kind == container::workunit ? "9765.625" : "8000"; }
long long frames_of(container kind) { return kind == container::workunit ? 192 : 800; }

const rate_case cases[] = {
    {container::aiff, "nan", "aiff_nan"},
    {container::aiff, "inf", "aiff_inf"},
    {container::aiff, "1e-300", "aiff_tiny"},
    {container::aiff, "1e300", "aiff_huge"},
    {container::aiff, "2e9", "aiff_past_the_range"},
    {container::aiff, "-8000", "aiff_negative"},
    {container::aiff, "0", "aiff_zero"},
    {container::aiff, "0.5", "aiff_half_a_hertz"},
    {container::pvf1, "nan", "pvf1_nan"},
    {container::pvf1, "inf", "pvf1_inf"},
    {container::pvf1, "1e-300", "pvf1_tiny"},
    {container::pvf1, "1e300", "pvf1_huge"},
    {container::pvf1, "2e9", "pvf1_past_the_range"},
    {container::pvf1, "-8000", "pvf1_negative"},
    {container::pvf1, "0", "pvf1_zero"},
    {container::workunit, "nan", "workunit_nan"},
    {container::workunit, "inf", "workunit_inf"},
    {container::workunit, "1e-300", "workunit_tiny"},
    {container::workunit, "1e300", "workunit_huge"},
    {container::workunit, "2e9", "workunit_past_the_range"},
    {container::workunit, "-9765.625", "workunit_negative"},
    {container::workunit, "0", "workunit_zero"},
};

void PrintTo(const rate_case& c, std::ostream* os) { *os << c.name; }

class hostile_rates : public gui_test, public ::testing::WithParamInterface<rate_case> {
 protected:
  // Accelerator + o, the path typed over the dialog's selection, Return.
  bool open_path(Window main, const std::string& path) {
    Window dialog = 0;
    for (int attempt = 0; attempt < 3 && dialog == 0; ++attempt) {
      if (!key(display(), main, "alt+o")) return false;
      dialog = wait_for_window(x(), {"^open file$", "", true}, std::chrono::seconds(10));
    }
    return dialog != 0 && key(display(), dialog, "End") &&
           xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                               "BackSpace"}) &&
           type_text(display(), dialog, path) && key(display(), dialog, "Return");
  }
};

TEST_P(hostile_rates, are_bad_header_data_and_the_program_stays_usable) {
  const rate_case& c = GetParam();
  temp_dir files;
  const std::string hostile = files.file(std::string("hostile") + extension_of(c.kind));
  const std::string sound = files.file(std::string("sound") + extension_of(c.kind));
  ASSERT_TRUE(files.write(std::string("hostile") + extension_of(c.kind), file_of(c.kind, c.rate)));
  ASSERT_TRUE(files.write(std::string("sound") + extension_of(c.kind), file_of(c.kind, sound_rate_of(c.kind))));

  auto app = start_kestrova({"-debug", hostile});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // A program that ended (a crash, a sanitizer report) fails at once.
  const std::string refused = "error(bad header data in " + hostile + ")";
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find(refused) != std::string::npos || !app.running(); }))
      << app.err_so_far();
  ASSERT_TRUE(app.running()) << app.err_so_far();
  Window message = wait_for_window(x(), {"^error message", "", true});
  ASSERT_NE(message, 0u) << app.err_so_far();
  // The live input's rate, not the header's, is in the title.
  EXPECT_TRUE(wait_until([&] {
    auto name = window_name(x(), w);
    return name && name->find("sample_rate=16000 ") != std::string::npos;
  })) << window_name(x(), w).value_or("");
  ASSERT_TRUE(send_wm_delete(x(), message));
  ASSERT_TRUE(wait_for_window_gone(x(), message));

  // The same file with a sound rate opens in the same run.
  ASSERT_TRUE(open_path(w, sound));
  const std::string loaded = "read_audio_samples frames=" + std::to_string(frames_of(c.kind)) + " of ";
  ASSERT_TRUE(wait_until([&] { return app.err_so_far().find(loaded) != std::string::npos || !app.running(); }))
      << app.err_so_far();
  std::string rate_text = sound_rate_of(c.kind);
  EXPECT_TRUE(wait_until([&] {
    auto name = window_name(x(), w);
    return name && name->find("sample_rate=" + rate_text + " ") != std::string::npos &&
           name->find("sound") != std::string::npos;
  })) << window_name(x(), w).value_or("");

  const std::string err = app.err_so_far();
  // One message, for the hostile file.
  const size_t first = err.find("error(");
  EXPECT_EQ(err.find("error(", first + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

std::string case_name(const ::testing::TestParamInfo<rate_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(each_rate_kind, hostile_rates, ::testing::ValuesIn(cases), case_name);

}  // namespace
