// A sine source for JACK tests, run in the test process: one output port
// "out" of a client of the given name on the given server, carrying
// amplitude x sin(2 pi f t) at the server's rate. The dummy driver's capture
// ports are silent; the program under test connects to this client by name
// ("-inconnect NAME"). Closed by the destructor.
#pragma once

#include <string>

namespace testkit {

class jack_server;

class jack_tone {
 public:
  jack_tone(const jack_server& server, const std::string& client, double frequency, float amplitude = 0.5f);
  ~jack_tone();
  jack_tone(const jack_tone&) = delete;
  jack_tone& operator=(const jack_tone&) = delete;
  bool ok() const { return client_ != nullptr; }
  int rate() const { return rate_; }

 private:
  void* client_ = nullptr;
  void* port_ = nullptr;
  double step_ = 0;     // radians per frame
  double phase_ = 0;    // process thread only
  float amplitude_ = 0.5f;
  int rate_ = 0;
  static int process(unsigned frames, void* self);
};

}  // namespace testkit
