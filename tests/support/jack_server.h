// A real JACK server for tests: jackd with the dummy driver under a unique
// name, ready when jack_lsp answers, stopped with SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/process.h"

namespace testkit {

struct jack_options {
  int rate = 48000;
  int period = 1024;
  int capture = 0;    // capture ports of the dummy driver, 0: its default (2)
  std::string name;   // empty: a unique name (a given one restarts a server)
  // Real-time scheduling where the system grants it (jackd goes on without
  // it where not; its clients' process threads follow it): a loaded
  // machine then makes the dummy driver and the clients miss no periods,
  // for tests that time the server or record what it plays.
  bool realtime = false;
};

class jack_server {
 public:
  explicit jack_server(jack_options options = {});
  ~jack_server();
  jack_server(const jack_server&) = delete;
  jack_server& operator=(const jack_server&) = delete;

  bool ok() const { return ready_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  // JACK_DEFAULT_SERVER=name and JACK_NO_START_SERVER=1, for clients.
  env_changes client_env() const;
  // The same for clients this test process opens itself.
  void use_in_this_process() const;
  // Output of `jack_lsp args...` against this server (empty on failure).
  std::string lsp(const std::vector<std::string>& args = {}) const;
  // Waits until jack_lsp lists a port whose name contains text.
  bool wait_for_port(const std::string& text, std::chrono::milliseconds timeout = default_timeout) const;
  // Whether port `from` is connected to port `to` now (jack_lsp -c).
  bool connected(const std::string& from, const std::string& to) const;
  // What the server has printed so far (its xrun reports among it).
  std::string log() const { return server_.out_so_far() + server_.err_so_far(); }
  // Xruns the server has reported so far: a client (or the server) late
  // for a period, whose output then is not what the client rendered.
  int xruns() const;
  void stop();

 private:
  jack_options options_;
  std::string name_;
  std::string error_;
  bool ready_ = false;
  process server_;
};

}  // namespace testkit
