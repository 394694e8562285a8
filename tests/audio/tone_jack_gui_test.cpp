// The tone generator on the JACK ports of the real program, recorded from a
// real JACK server (dummy driver) with jack_rec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/jack_server.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

// Recorded from the server in real time: run alone, since the load of
// other tests makes the server run late.
class tone_jack_serial_gui_test : public jack_gui_fixture {
 protected:
  // Records `ports` for two seconds; the samples per channel, interleaved.
  // The recorder's buffer holds the whole recording.
  // A recording during which the server ran late for a period, or the
  // recorder's buffer overran (it then writes its data out of step), is not
  // what the program played: it is made again.
  std::vector<float> record(const jack_server& server, const std::vector<std::string>& ports) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int xruns = server.xruns();
      std::vector<float> got;
      if (record_once(server, ports, got) && server.xruns() == xruns) return got;
    }
    ADD_FAILURE() << "the server ran late or the recorder overran in every recording";
    return {};
  }
  bool record_once(const jack_server& server, const std::vector<std::string>& ports, std::vector<float>& got) {
    const std::string rec = home().file("rec.wav");
    process_options o;
    o.env = server.client_env();
    o.working_directory = home().path();
    std::vector<std::string> argv = {"jack_rec", "-f", rec, "-b", "32", "-B", "262144", "-d", "2"};
    argv.insert(argv.end(), ports.begin(), ports.end());
    process recorder(argv, o);
    EXPECT_TRUE(recorder.start());
    const auto& r = recorder.wait(20s);
    EXPECT_TRUE(r.exited) << r.err;
    if (r.err.find("overruns") != std::string::npos) return false;
    process to_float({"sox", rec, "-t", "raw", "-e", "floating-point", "-b", "32", home().file("rec.f32")});
    to_float.start();
    to_float.wait();
    std::ifstream in(home().file("rec.f32"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    got.resize(bytes.size() / 4);
    std::memcpy(got.data(), bytes.data(), got.size() * 4);
    return true;
  }
};

}  // namespace

TEST_F(tone_jack_serial_gui_test, two_ports_carry_the_tone_at_the_gain_factor) {
  jack_options options;
  options.realtime = true;
  jack_server server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  auto app = start_kestrova({"-jack", "-tonegenerator", "-nodither", "-tone.f.main_frequency", "1000000",
                             "-tone.f.upper_frequency", "2000000", "-tone.dual_channel_mode", "3"},
                            server.client_env());
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(server.wait_for_port("kestrova:out_2")) << app.err_so_far();
  // Ports show before the client runs; once it runs it links them to the
  // playback ports, and the recording starts after that.
  ASSERT_TRUE(wait_until([&] { return server.connected("kestrova:out_2", "system:playback_2"); }))
      << server.lsp({"-c"}) << app.err_so_far();
  const std::vector<float> got = record(server, {"kestrova:out_1", "kestrova:out_2"});
  app.stop();
  ASSERT_GT(got.size(), 48000u);
  float peak = 0;
  // Past the fade in: left the tone at 0.1 (-20 dB), right its negation.
  for (std::size_t i = got.size() / 2; i + 1 < got.size(); i += 2) {
    peak = std::max(peak, std::fabs(got[i]));
    ASSERT_NEAR(got[i + 1], -got[i], 1e-6f) << i;  // through the recorder's WAVE samples
  }
  EXPECT_NEAR(peak, 0.1f, 1e-3f);
}

TEST_F(tone_jack_serial_gui_test, one_output_port_only) {
  jack_options options;
  options.realtime = true;
  jack_server server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  auto app = start_kestrova({"-jack", "-outchannels", "1", "-tonegenerator", "-nodither"}, server.client_env());
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(server.wait_for_port("kestrova:out_1")) << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return server.connected("kestrova:out_1", "system:playback_1"); }))
      << server.lsp({"-c"}) << app.err_so_far();
  EXPECT_EQ(server.lsp({}).find("kestrova:out_2"), std::string::npos);
  const std::vector<float> got = record(server, {"kestrova:out_1"});
  app.stop();
  ASSERT_GT(got.size(), 48000u);
  float peak = 0;
  for (std::size_t i = got.size() / 2; i < got.size(); ++i) peak = std::max(peak, std::fabs(got[i]));
  EXPECT_NEAR(peak, 0.1f, 1e-3f);
}
