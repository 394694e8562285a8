// MPEG files of variable bit rate loaded by the real program: the length
// is what the decoder delivered (nothing cut, nothing padded), and the
// whole data pasted to standard output and saved carries exactly those
// samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

class vbr_length_gui : public gui_test {};

TEST_F(vbr_length_gui, the_length_is_what_the_decoder_delivers) {
  struct row {
    const char* quality;
    const char* signal;
  } rows[] = {{"-V0", "sine"}, {"-V2", "sine"}, {"-V9", "sine"},
              {"-V0", "whitenoise"}, {"-V2", "whitenoise"}, {"-V9", "whitenoise"}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.quality) + " " + r.signal);
    temp_dir files;
    const std::string wav = files.file("in.wav"), mp3 = files.file("vbr.mp3");
    // The tone rises so that the bit rate varies through the file.
    std::vector<std::string> synth = {"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "3"};
    if (std::string(r.signal) == "sine") {
      synth.insert(synth.end(), {"sine", "300-6000", "gain", "-6"});
    } else {
      synth.insert(synth.end(), {"whitenoise", "gain", "-10"});
    }
    ASSERT_EQ(run_process(synth).exit_code, 0);
    ASSERT_EQ(run_process({"lame", "--quiet", r.quality, wav, mp3}).exit_code, 0);
    // The reference: what mpg123 delivers from the same file.
    const auto ref = run_process({"mpg123", "-s", "-q", mp3});
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
    const std::string delivered = ref.out;
    ASSERT_GT(delivered.size(), 2u * 44100);
    const long long frames = static_cast<long long>(delivered.size()) / 2;

    auto app = start_kestrova({"-stdout", "-debug", "-nodither", mp3});
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    const std::string line = "read_audio_samples frames=" + std::to_string(frames) + " of " + std::to_string(frames);
    ASSERT_TRUE(app.wait_for_err(line)) << app.err_so_far();
    EXPECT_EQ(app.err_so_far().find("decode problems"), std::string::npos) << app.err_so_far();
    // The whole data to standard output.
    ASSERT_TRUE(key(display(), w, "alt+backslash"));
    EXPECT_TRUE(wait_until([&] { return app.out_so_far().size() >= delivered.size(); })) << app.out_so_far().size();
    // Everything selected and saved.
    ASSERT_TRUE(key(display(), w, "alt+a"));
    ASSERT_TRUE(key(display(), w, "alt+s"));
    const Window dialog = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
    ASSERT_NE(dialog, 0u) << app.err_so_far();
    const std::string out = files.file("out.wav");
    ASSERT_TRUE(key(display(), dialog, "End"));
    ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                    "BackSpace"}));
    ASSERT_TRUE(type_text(display(), dialog, out));
    ASSERT_TRUE(key(display(), dialog, "Return"));
    EXPECT_TRUE(wait_for_window_gone(x(), dialog)) << app.err_so_far();
    EXPECT_TRUE(wait_until([&] { return read_file(out).size() >= 44 + delivered.size(); })) << read_file(out).size();
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.size(), delivered.size());
    EXPECT_TRUE(result.out == delivered) << "the pasted samples differ from the decoder's";
    // The saved file's samples, read back by sox.
    const auto saved = run_process({"sox", out, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-c", "1", "-"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(saved.out.size(), delivered.size());
    EXPECT_TRUE(saved.out == delivered) << "the saved samples differ from the decoder's";
    std::fprintf(stderr, "%s %-10s: %lld frames, as mpg123 delivers\n", r.quality, r.signal, frames);
  }
}

}  // namespace
