// A small X session manager for tests (libSM/libICE, local socket only): it
// listens, gives the SESSION_MANAGER value, accepts clients, sends
// SaveYourself (optionally with shutdown) and Die, and records the properties
// each client set. Everything runs on the calling thread: the wait functions
// pump the ICE connections while they wait.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/wait.h"

namespace testkit {

struct sm_client_record {
  std::string client_id;  // the id the manager gave or the client asked back
  bool registered = false;
  bool connection_closed = false;
  int save_yourself_done = 0;   // SaveYourselfDone messages received
  bool last_save_success = false;
  int interact_requests = 0;
  int close_connection_count = 0;
  // Every property the client set: name -> values (list or single text).
  std::map<std::string, std::vector<std::string>> properties;
};

class session_manager {
 public:
  session_manager();
  ~session_manager();
  session_manager(const session_manager&) = delete;
  session_manager& operator=(const session_manager&) = delete;

  bool ok() const;
  const std::string& error() const;
  // The value for the child's SESSION_MANAGER variable ("local/host:path").
  const std::string& address() const;

  // Runs ICE processing for up to timeout or until condition holds.
  bool pump_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = default_timeout);
  // Waits until a client has registered.
  bool wait_for_client(std::chrono::milliseconds timeout = default_timeout);

  // Sends SaveYourself to the client (save type local, no interaction, not
  // fast) and waits for its SaveYourselfDone. Returns the success flag it
  // sent (false also on timeout).
  bool save_yourself(bool shutdown, std::chrono::milliseconds timeout = default_timeout);
  // Sends Die and waits for the client's connection to close.
  bool die(std::chrono::milliseconds timeout = default_timeout);

  // The first client's record (empty record before one registered).
  const sm_client_record& client() const;
  // One property's values (empty when not set).
  std::vector<std::string> property(const std::string& name) const;
  int client_count() const;

  struct impl;

 private:
  std::unique_ptr<impl> impl_;
};

}  // namespace testkit
