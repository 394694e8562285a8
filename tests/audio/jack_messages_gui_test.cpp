// What the JACK client says when its server cannot be reached, through the
// real program: the JACK choice of one session comes back at the next plain
// start, whose server is not running; that start says so in one line and
// keeps the JACK library's own lines to itself, and connects once the
// server is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/jack_server.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

class jack_messages_gui_test : public jack_gui_fixture {};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST_F(jack_messages_gui_test, a_plain_start_without_its_server_says_so_in_one_line) {
  jack_server named;
  ASSERT_TRUE(named.ok()) << named.error();
  // The default server of these starts: a name no server has yet.
  const std::string absent = named.name() + "_default";
  env_changes env;
  env.put("JACK_DEFAULT_SERVER", absent).put("JACK_NO_START_SERVER", "1");
  {
    auto app = start_kestrova({"-jack", "-jackd", named.name()}, env);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(named.wait_for_port("kestrova:in_1")) << named.lsp() << app.err_so_far();
    const Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    const process_result r = close_main_window(app, w);
    EXPECT_EQ(r.err, "");
  }
  // The JACK choice is kept; the server name counts for its run only.
  const std::string settings = read_file(home().path() + "/.kestrova/kestrova_rc");
  const auto saved = lines_of(settings);
  EXPECT_NE(std::find(saved.begin(), saved.end(), "jack"), saved.end()) << settings;
  EXPECT_EQ(settings.find("jackd"), std::string::npos) << settings;

  const std::string told = "WARNING, the JACK server \"" + absent +
                           "\" cannot be reached: start it, or give -jackd NAME for a server that runs; JACK "
                           "input and output wait for it.";
  auto app = start_kestrova({}, env);
  ASSERT_TRUE(app.started());
  const Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err(told)) << app.err_so_far();
  // The client keeps trying while the server starts, and finds it.
  jack_options later;
  later.name = absent;
  jack_server server(later);
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.wait_for_port("kestrova:in_1")) << server.lsp() << app.err_so_far();
  const process_result r = close_main_window(app, w);
  EXPECT_EQ(lines_of(r.err), std::vector<std::string>{told}) << r.err;
}

// With -debug the library's lines are there for whoever looks for the
// cause; the warning still comes once, however often the client tries.
TEST_F(jack_messages_gui_test, with_debug_the_library_lines_are_shown_and_the_warning_once) {
  env_changes env;
  env.put("JACK_DEFAULT_SERVER", "kestrova_no_such_server_debug").put("JACK_NO_START_SERVER", "1");
  auto app = start_kestrova({"-jack", "-debug"}, env);
  ASSERT_TRUE(app.started());
  const std::string tried = "JACK server connect error.";
  ASSERT_TRUE(wait_until([&] {
    const std::string e = app.err_so_far();
    const size_t first = e.find(tried);
    return first != std::string::npos && e.find(tried, first + 1) != std::string::npos;
  })) << app.err_so_far();
  const std::string err = app.err_so_far();
  EXPECT_NE(err.find("Cannot connect to server socket"), std::string::npos) << err;
  const std::string told = "WARNING, the JACK server \"kestrova_no_such_server_debug\" cannot be reached";
  const size_t first = err.find(told);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(told, first + 1), std::string::npos) << err;
  app.stop();
}

}  // namespace
