// Every sample encoding the file tests make, at several MB (above every
// block the readers and the peak prepass use), loaded by the real program
// as a user starts it: the whole file is read, its 1 kHz tone shows as one
// bright column, and Quit ends the program with status 0. Also run in the
// AddressSanitizer build (label "load").
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "files/file_fixtures.h"
#include "support/tone_picture.h"
#include "support/testkit.h"

using namespace testkit;
using namespace tone_picture;

namespace {

constexpr int seconds = 25;

using maker = bool (*)(const temp_dir& dir);

bool sox(std::vector<std::string> args) {
  args.insert(args.begin(), {"sox", "-D"});
  return fixtures::run(std::move(args));
}

// The 16-bit mono tones every fixture is made from.
bool make_tones(const temp_dir& d) {
  const std::string n = std::to_string(seconds);
  return sox({"-n", "-r", "44100", "-c", "1", "-b", "16", d.file("s16.wav"), "synth", n, "sine", "1000"}) &&
         sox({"-n", "-r", "8000", "-c", "1", "-b", "16", d.file("s16_8k.wav"), "synth", n, "sine", "1000"});
}

bool from_tone(const temp_dir& d, const std::string& out, std::vector<std::string> encoding, bool low_rate = false) {
  std::vector<std::string> args = {d.file(low_rate ? "s16_8k.wav" : "s16.wav")};
  args.insert(args.end(), encoding.begin(), encoding.end());
  args.push_back(d.file(out));
  return sox(std::move(args));
}

// 24 valid bits in 32-bit containers, written by hand: sox writes no such
// header.
bool make_extensible(const temp_dir& d) {
  auto r = run_process({"sox", "-D", d.file("s16.wav"), "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", "-"});
  if (!r.exited || r.exit_code != 0 || r.out.empty()) return false;
  std::string bytes = fixtures::riff(fixtures::extensible_chunk(1, 44100, 32, 24, 1) + fixtures::chunk("data", r.out));
  return d.write("ext24in32.wav", bytes);
}

struct encoding_case {
  const char* file;
  int rate;
  bool exact;  // the frames the header declares are all decoded
  maker make;
};

const encoding_case cases[] = {
    {"s16.wav", 44100, true, [](const temp_dir&) { return true; }},
    {"u8.wav", 44100, true, [](const temp_dir& d) { return from_tone(d, "u8.wav", {"-b", "8"}); }},
    {"s24.wav", 44100, true, [](const temp_dir& d) { return from_tone(d, "s24.wav", {"-b", "24"}); }},
    {"s32.wav", 44100, true, [](const temp_dir& d) { return from_tone(d, "s32.wav", {"-b", "32"}); }},
    {"f32.wav", 44100, true,
     [](const temp_dir& d) { return from_tone(d, "f32.wav", {"-e", "floating-point", "-b", "32"}); }},
    {"f64.wav", 44100, true,
     [](const temp_dir& d) { return from_tone(d, "f64.wav", {"-e", "floating-point", "-b", "64"}); }},
    {"alaw.wav", 44100, true, [](const temp_dir& d) { return from_tone(d, "alaw.wav", {"-e", "a-law"}); }},
    {"ulaw.wav", 44100, true, [](const temp_dir& d) { return from_tone(d, "ulaw.wav", {"-e", "u-law"}); }},
    {"ext24in32.wav", 44100, true, make_extensible},
    {"ima.wav", 44100, false, [](const temp_dir& d) { return from_tone(d, "ima.wav", {"-e", "ima-adpcm"}); }},
    {"ms.wav", 44100, false, [](const temp_dir& d) { return from_tone(d, "ms.wav", {"-e", "ms-adpcm"}); }},
    {"gsm.wav", 8000, false,
     [](const temp_dir& d) { return from_tone(d, "gsm.wav", {"-e", "gsm-full-rate"}, true); }},
    {"tone.gsm", 8000, false, [](const temp_dir& d) { return from_tone(d, "tone.gsm", {}, true); }},
    {"tone.flac", 44100, true,
     [](const temp_dir& d) { return fixtures::run({"flac", "-s", "-o", "tone.flac", "s16.wav"}, d.path()); }},
    {"s16.wav.gz", 44100, true, [](const temp_dir& d) { return fixtures::run({"gzip", "-k", "s16.wav"}, d.path()); }},
    {"s16.wav.bz2", 44100, true,
     [](const temp_dir& d) { return fixtures::run({"bzip2", "-k", "s16.wav"}, d.path()); }},
    {"s16.wav.Z", 44100, true,
     [](const temp_dir& d) {
       auto r = run_process({"compress", "-c", d.file("s16.wav")});
       return r.exited && r.exit_code == 0 && d.write("s16.wav.Z", r.out);
     }},
    {"s16.zip", 44100, true,
     [](const temp_dir& d) { return fixtures::run({"zip", "-q", "s16.zip", "s16.wav"}, d.path()); }},
    // A prepass behind a decompressor: the decoder runs twice.
    {"f32.wav.gz", 44100, true,
     [](const temp_dir& d) {
       return from_tone(d, "f32.wav", {"-e", "floating-point", "-b", "32"}) &&
              fixtures::run({"gzip", "-k", "f32.wav"}, d.path());
     }},
};

void PrintTo(const encoding_case& c, std::ostream* os) { *os << c.file; }

// The fixtures whose samples come from an external decoder's pipe, which
// the load reads ahead while it sizes the history.
bool through_a_decoder(const std::string& file) {
  for (const char* name : {"ima.wav", "ms.wav", "gsm.wav", "tone.gsm", "tone.flac", "s16.wav.gz", "s16.wav.bz2",
                           "s16.wav.Z", "s16.zip", "f32.wav.gz"})
    if (file == name) return true;
  return false;
}

class encoding_loads : public gui_test, public ::testing::WithParamInterface<encoding_case> {};

// "read_audio_samples frames=R of F": R and F, or -1 when not printed.
bool read_frames(const std::string& err, long long* reached, long long* declared) {
  const auto at = err.find("read_audio_samples frames=");
  if (at == std::string::npos) return false;
  return std::sscanf(err.c_str() + at, "read_audio_samples frames=%lld of %lld", reached, declared) == 2;
}

TEST_P(encoding_loads, whole_file_loads_shows_its_tone_and_quits_cleanly) {
  const encoding_case& c = GetParam();
  if (std::string(c.file) == "s16.zip" && !program_available("zip")) GTEST_SKIP() << "zip is not installed";
  temp_dir files;
  ASSERT_TRUE(make_tones(files));
  ASSERT_TRUE(c.make(files));
  const std::string path = files.file(c.file);

  auto app = start_kestrova({"-debug", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  // A program that ended (a crash, a sanitizer report) fails at once.
  ASSERT_TRUE(wait_until(
      [&] { return app.err_so_far().find("read_audio_samples frames=") != std::string::npos || !app.running(); },
      120s));
  ASSERT_TRUE(app.running()) << app.err_so_far();
  long long reached = -1, declared = -1;
  ASSERT_TRUE(read_frames(app.err_so_far(), &reached, &declared));
  const long long frames = static_cast<long long>(seconds) * c.rate;
  if (c.exact) {
    EXPECT_EQ(reached, frames);
    EXPECT_EQ(declared, frames);
  } else {
    // A codec's frames may end short of the last block.
    EXPECT_GE(reached, frames - 2048);
    EXPECT_LE(reached, declared);
  }

  long area = 0;
  Window area_window = drawing_window(window_tree(x(), w), &area);
  ASSERT_NE(area_window, 0u);
  const int column = static_cast<int>(std::lrint(1000.0 / (c.rate / 2048.0)));
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until(
      [&] {
        img = capture(x(), area_window);
        return img && img->width > column + 30 && tone_rows(*img, column) >= 10;
      },
      60s))
      << (img ? tone_rows(*img, column) : -1) << " tone rows at column " << column << " of "
      << (img ? img->width : 0) << "\n"
      << app.err_so_far();

  const std::string err = app.err_so_far();
  EXPECT_EQ(err.find("decoder read ahead") != std::string::npos, through_a_decoder(c.file)) << err;
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.find("decode problems"), std::string::npos) << err;
  EXPECT_TRUE(app.running()) << err;
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait(60s);
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

std::string case_name(const ::testing::TestParamInfo<encoding_case>& info) {
  std::string n;
  for (const char* p = info.param.file; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(every_fixture, encoding_loads, ::testing::ValuesIn(cases), case_name);

}  // namespace
