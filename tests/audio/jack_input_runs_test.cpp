// JACK input from a dummy server, recording a sine client with the
// measurement windows, the waveform, the average, the histogram and the stats
// open, the Pause key toggled: the JACK process thread fills the input FIFOs
// and reads the transport state while the main thread drains the FIFOs and
// switches the transport, and the line workers measure. A sanitizer build
// reports any unguarded access (the fixture fails the test on a report).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/jack_server.h"
#include "support/measure_log.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

class jack_input_runs_test : public jack_gui_fixture {};

TEST_F(jack_input_runs_test, recording_with_the_windows_open_and_pause_toggled) {
  jack_server server;
  ASSERT_TRUE(server.ok()) << server.error();
  process_options o;
  o.env = server.client_env();
  process sine({"jack_simple_client"}, o);
  ASSERT_TRUE(sine.start()) << sine.start_error();
  ASSERT_TRUE(server.wait_for_port("jack_simple_client:output1"));
  auto app = start_kestrova({"-jack", "-inconnect", "jack_simple_client", "-debugmeasure", "-measurement.SINAD",
                             "-measurement.THD", "-measurement.primary_Hz", "-waveform", "-average", "-histogram",
                             "-stats"},
                            server.client_env());
  ASSERT_TRUE(app.started()) << app.start_error();
  const Window main = wait_for_main_window(std::chrono::seconds(60));
  ASSERT_NE(main, 0u) << app.err_so_far();
  for (const char* title : {"^SINAD", "^THD", "^primary Hz", "^waveform", "^average", "^histogram", "^stats"})
    ASSERT_NE(wait_for_window(x(), {title, "", true}, std::chrono::seconds(60)), 0u) << title << app.err_so_far();
  ASSERT_TRUE(wait_until([&] { return server.connected("kestrova:in_1", "jack_simple_client:output1"); },
                         std::chrono::seconds(60)))
      << server.lsp({"-c"}) << app.err_so_far();

  auto title = [&] { return window_name(x(), main).value_or(""); };
  auto rows = [&] { return measure_rows(app.err_so_far()).size(); };
  // A sanitizer that stops the program at its first report ends the wait.
  auto until = [&](const std::function<bool()>& done) {
    return wait_until([&] { return !app.running() || done(); }, std::chrono::seconds(60)) && app.running();
  };
  // Recording the sine: rows are logged as its lines are measured.
  ASSERT_TRUE(until([&] { return rows() >= 5; })) << app.err_so_far();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("pause " + std::to_string(round + 1));
    ASSERT_TRUE(key(display(), main, "Pause"));
    ASSERT_TRUE(until([&] { return title().find("timebase=") != std::string::npos; })) << title() << app.err_so_far();
    const size_t before = rows();
    ASSERT_TRUE(key(display(), main, "Pause"));
    ASSERT_TRUE(until([&] { return title().find("timebase=") == std::string::npos; })) << title() << app.err_so_far();
    ASSERT_TRUE(until([&] { return rows() >= before + 5; })) << app.err_so_far();
  }
  close_main_window(app, main);
  sine.stop();
}

}  // namespace
