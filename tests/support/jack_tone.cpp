#include "support/jack_tone.h"

#include "kestrova_config.h"
#include "support/jack_server.h"
#include "support/wait.h"

#ifdef KESTROVA_JACK
#include <jack/jack.h>

#include <cmath>

namespace testkit {

jack_tone::jack_tone(const jack_server& server, const std::string& client, double frequency, float amplitude)
    : amplitude_(amplitude) {
  // A server on a loaded machine may fail a client's open now and then
  // (the open is a round of requests with their own time limits): it is
  // tried again for a while, as the server's own start is.
  jack_client_t* c = nullptr;
  wait_until(
      [&] {
        jack_status_t status{};
        c = jack_client_open(client.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, server.name().c_str());
        return c != nullptr;
      },
      default_timeout, 200ms);
  if (!c) return;
  rate_ = static_cast<int>(jack_get_sample_rate(c));
  step_ = 2.0 * M_PI * frequency / rate_;
  port_ = jack_port_register(c, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (!port_ || jack_set_process_callback(c, &jack_tone::process, this) != 0 || jack_activate(c) != 0) {
    jack_client_close(c);
    return;
  }
  client_ = c;
}

jack_tone::~jack_tone() {
  if (client_) jack_client_close(static_cast<jack_client_t*>(client_));
}

int jack_tone::process(unsigned frames, void* self) {
  auto* t = static_cast<jack_tone*>(self);
  auto* out = static_cast<float*>(jack_port_get_buffer(static_cast<jack_port_t*>(t->port_), frames));
  for (unsigned i = 0; i < frames; ++i) {
    out[i] = t->amplitude_ * static_cast<float>(std::sin(t->phase_));
    t->phase_ = std::fmod(t->phase_ + t->step_, 2.0 * M_PI);
  }
  return 0;
}

}  // namespace testkit

#else

namespace testkit {
jack_tone::jack_tone(const jack_server&, const std::string&, double, float) {}
jack_tone::~jack_tone() = default;
int jack_tone::process(unsigned, void*) { return 0; }
}  // namespace testkit

#endif
