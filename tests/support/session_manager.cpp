/*
 * Runs a single-threaded libSM session manager behind a pimpl. The constructor sets error
 * handlers, initializes the SM library once per process, and keeps only listeners whose connection
 * string starts with "local/". Every wait goes through pump_until, which calls pump_once in slices
 * of at most 50 ms. pump_once polls listeners, pending connections and clients, accepts new ICE
 * connections into pending, and lets IceProcessMessages run the static SM callbacks. new_client
 * creates a client entry whose address reaches every callback as manager_data, and those callbacks
 * fill its sm_client_record.
 */
#include "support/session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

namespace testkit {

struct session_manager::impl {
  // One connected SM client. owner lets callbacks reach the manager's id counter. sms and ice
  // become null once the connection is closed, while record stays for inspection.
  struct client {
    impl* owner = nullptr;
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
    sm_client_record record;
  };

  bool ok = false;
  std::string error;
  std::string address;
  int listen_count = 0;
  // Array from IceListenForConnections, freed in the destructor. local_listeners holds the local
  // ones among them, and only those are polled.
  IceListenObj* listen_objs = nullptr;
  std::vector<IceListenObj> local_listeners;
  std::list<client> clients;                 // stable addresses for callbacks
  std::vector<IceConn> pending;              // accepted, not yet an SM client
  // Returned by client() while no client exists, so callers always get a reference.
  sm_client_record empty;
  int id_counter = 0;

  client* find(SmsConn c) {
    for (auto& cl : clients)
      if (cl.sms == c) return &cl;
    return nullptr;
  }

  // Removes an ICE connection everywhere it appears and closes it without shutdown negotiation.
  // The matching client keeps its record, loses sms and ice, and is marked closed. The connection
  // also leaves pending.
  void drop_connection(IceConn ice) {
    for (auto& cl : clients) {
      if (cl.ice == ice) {
        if (cl.sms) SmsCleanUp(cl.sms);
        cl.sms = nullptr;
        cl.ice = nullptr;
        cl.record.connection_closed = true;
      }
    }
    std::erase(pending, ice);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
  }

  // One round of waiting: accept new connections and process messages.
  void pump_once(int timeout_ms) {
    // These are parallel arrays. Index i of fds belongs either to a listener (fd_conns null) or to
    // a connection (fd_listeners null), so each ready fd can be dispatched after poll.
    std::vector<pollfd> fds;
    std::vector<IceListenObj> fd_listeners;
    std::vector<IceConn> fd_conns;
    for (IceListenObj l : local_listeners) {
      fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
      fd_listeners.push_back(l);
      fd_conns.push_back(nullptr);
    }
    auto add_conn = [&](IceConn c) {
      fds.push_back({IceConnectionNumber(c), POLLIN, 0});
      fd_listeners.push_back(nullptr);
      fd_conns.push_back(c);
    };
    for (IceConn c : pending) add_conn(c);
    for (auto& cl : clients)
      if (cl.ice) add_conn(cl.ice);
    // A timeout or a poll error ends the round with nothing done, and pump_until calls again until
    // its deadline.
    if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i) {
      // POLLHUP and POLLERR are handled like input, so a closed peer reaches IceProcessMessages,
      // which then reports the close or the IO error.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (fd_listeners[i]) {
        IceAcceptStatus status;
        // A new connection waits in pending until the ICE protocol setup creates an SM client for
        // it through new_client.
        IceConn c = IceAcceptConnection(fd_listeners[i], &status);
        if (c) pending.push_back(c);
        continue;
      }
      IceConn c = fd_conns[i];
      // The connection may have been dropped by an earlier callback this round.
      bool known = std::find(pending.begin(), pending.end(), c) != pending.end();
      for (auto& cl : clients) known |= cl.ice == c;
      if (!known) continue;
      // SM callbacks run inside this call and may close the connection themselves.
      IceProcessMessagesStatus st = IceProcessMessages(c, nullptr, nullptr);
      if (st == IceProcessMessagesIOError) {
        drop_connection(c);
      } else if (st == IceProcessMessagesConnectionClosed) {
        for (auto& cl : clients)
          if (cl.ice == c) {
            cl.ice = nullptr;
            cl.sms = nullptr;
            cl.record.connection_closed = true;
          }
        std::erase(pending, c);
      }
    }
    // A pending connection becomes a client once the protocol setup ran.
    for (auto& cl : clients) std::erase(pending, cl.ice);
  }

  // ---- SM callbacks ----
  static Status register_client(SmsConn c, SmPointer data, char* previous_id) {
    // manager_data here is the client entry that new_client registered, not the impl.
    auto* cl = static_cast<client*>(data);
    std::string id;
    // A client resuming a session sends its previous id, which is copied and then freed here.
    if (previous_id) {
      id = previous_id;
      std::free(previous_id);
    } else {
      char* gen = SmsGenerateClientID(c);
      if (gen) {
        id = gen;
        std::free(gen);
      } else {
        // This is the fallback when the library gives no id. A fixed prefix plus a counter shared
        // by all clients of this manager keeps ids distinct within one manager.
        id = "1kestrovatest" + std::to_string(++cl->owner->id_counter);
      }
    }
    // The reply takes a char*, so a writable NUL-terminated copy of id is passed.
    std::vector<char> buf(id.begin(), id.end());
    buf.push_back('\0');
    SmsRegisterClientReply(c, buf.data());
    cl->record.client_id = id;
    cl->record.registered = true;
    // A new client saves its initial state, as the protocol asks.
    if (!previous_id) SmsSaveYourself(c, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
  }
  // Grants every interaction request at once and counts it.
  static void interact_request(SmsConn c, SmPointer data, int) {
    static_cast<client*>(data)->record.interact_requests++;
    SmsInteract(c);
  }
  static void interact_done(SmsConn, SmPointer, Bool) {}
  // A client-initiated save is echoed back as a SaveYourself with the same arguments. The last
  // Bool is ignored.
  static void save_yourself_request(SmsConn c, SmPointer, int save_type, Bool shutdown, int interact, Bool fast,
                                    Bool) {
    SmsSaveYourself(c, save_type, shutdown, interact, fast);
  }
  static void save_yourself_phase2_request(SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }
  // save_yourself and wait_for_client compare this count with an earlier value to detect a new
  // SaveYourselfDone.
  static void save_yourself_done(SmsConn, SmPointer data, Bool success) {
    auto* cl = static_cast<client*>(data);
    cl->record.save_yourself_done++;
    cl->record.last_save_success = success != 0;
  }
  // When the client asks to close, the reasons are freed, the SM state is cleaned up, and the ICE
  // connection is closed at once without negotiation. The ICE connection is fetched before
  // SmsCleanUp, because c is not used after it.
  static void close_connection(SmsConn c, SmPointer data, int count, char** reasons) {
    auto* cl = static_cast<client*>(data);
    SmFreeReasons(count, reasons);
    cl->record.close_connection_count++;
    cl->record.connection_closed = true;
    IceConn ice = SmsGetIceConnection(c);
    SmsCleanUp(c);
    cl->sms = nullptr;
    cl->ice = nullptr;
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
  }
  static void set_properties(SmsConn, SmPointer data, int n, SmProp** props) {
    auto* cl = static_cast<client*>(data);
    for (int i = 0; i < n; ++i) {
      SmProp* p = props[i];
      std::vector<std::string> values;
      // A single-byte CARD8 value is stored as decimal text, so a byte 3 becomes "3". Every other
      // value is kept as raw text.
      bool card8 = p->type && std::strcmp(p->type, SmCARD8) == 0;
      for (int k = 0; k < p->num_vals; ++k) {
        const char* v = static_cast<const char*>(p->vals[k].value);
        int len = p->vals[k].length;
        if (card8 && len == 1) {
          values.push_back(std::to_string(static_cast<unsigned char>(v[0])));
        } else {
          // A null value or a non-positive length gives an empty string. For example, "abc" sent
          // with length 4 including its NUL ends as "abc" after the trimming below.
          std::string text(v ? v : "", v && len > 0 ? static_cast<size_t>(len) : 0u);
          // Some clients count the terminating NUL in the length.
          while (!text.empty() && text.back() == '\0') text.pop_back();
          values.push_back(std::move(text));
        }
      }
      // A repeated name replaces the earlier values. Each property, and then the array, is freed
      // after its values are copied.
      cl->record.properties[p->name ? p->name : ""] = std::move(values);
      SmFreeProperty(p);
    }
    std::free(props);
  }
  static void delete_properties(SmsConn, SmPointer data, int n, char** names) {
    auto* cl = static_cast<client*>(data);
    for (int i = 0; i < n; ++i) {
      // Names that were never set are simply ignored by erase.
      cl->record.properties.erase(names[i]);
      std::free(names[i]);
    }
    std::free(names);
  }
  // Always answers with an empty property list, whatever the client set.
  static void get_properties(SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }

  // This is called through the trampoline with the impl as manager_data. std::list keeps the new
  // entry's address fixed as more clients are added, so it stays valid as every callback's
  // manager_data.
  static Status new_client(SmsConn c, SmPointer manager_data, unsigned long* mask, SmsCallbacks* cb, char**) {
    auto* self = static_cast<impl*>(manager_data);
    self->clients.emplace_back();
    client* cl = &self->clients.back();
    cl->owner = self;
    cl->sms = c;
    cl->ice = SmsGetIceConnection(c);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    cb->register_client.callback = register_client;
    cb->register_client.manager_data = cl;
    cb->interact_request.callback = interact_request;
    cb->interact_request.manager_data = cl;
    cb->interact_done.callback = interact_done;
    cb->interact_done.manager_data = cl;
    cb->save_yourself_request.callback = save_yourself_request;
    cb->save_yourself_request.manager_data = cl;
    cb->save_yourself_phase2_request.callback = save_yourself_phase2_request;
    cb->save_yourself_phase2_request.manager_data = cl;
    cb->save_yourself_done.callback = save_yourself_done;
    cb->save_yourself_done.manager_data = cl;
    cb->close_connection.callback = close_connection;
    cb->close_connection.manager_data = cl;
    cb->set_properties.callback = set_properties;
    cb->set_properties.manager_data = cl;
    cb->delete_properties.callback = delete_properties;
    cb->delete_properties.manager_data = cl;
    cb->get_properties.callback = get_properties;
    cb->get_properties.manager_data = cl;
    return 1;
  }

  // Accepts every host for host-based authentication.
  static Bool accept_local(char*) { return True; }
  // The library's defaults exit the process; a test must survive a bad client.
  static void ice_io_error(IceConn) {}
  static void ice_error(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
  static void sms_error(SmsConn, Bool, int, unsigned long, int, int, SmPointer) {}
};

namespace {
// SmsInitialize registers one manager_data for the whole process; the
// current manager is the one tests talk to.
session_manager::impl* current = nullptr;
// SmsInitialize runs once per process. Later managers reuse it and receive their clients through
// current.
bool library_ready = false;

// Routes new clients to the most recently constructed manager that is still alive. With none, it
// returns 0 and refuses the client.
Status new_client_trampoline(SmsConn c, SmPointer, unsigned long* mask, SmsCallbacks* cb, char** reason) {
  if (!current) return 0;
  return session_manager::impl::new_client(c, current, mask, cb, reason);
}
}  // namespace

// Any failure records error and returns early, leaving ok false. The destructor still frees
// whatever was set up.
session_manager::session_manager() : impl_(std::make_unique<impl>()) {
  impl& s = *impl_;
  // This object becomes current even if a later step fails.
  current = &s;
  IceSetIOErrorHandler(impl::ice_io_error);
  IceSetErrorHandler(impl::ice_error);
  SmsSetErrorHandler(impl::sms_error);
  // SmsInitialize or IceListenForConnections fills err with a message of at most sizeof err bytes.
  char err[256] = "";
  if (!library_ready) {
    if (!SmsInitialize("kestrova-test", "1.0", new_client_trampoline, nullptr, impl::accept_local, sizeof err,
                       err)) {
      s.error = std::string("SmsInitialize failed: ") + err;
      return;
    }
    library_ready = true;
  }
  if (!IceListenForConnections(&s.listen_count, &s.listen_objs, sizeof err, err)) {
    s.error = std::string("IceListenForConnections failed: ") + err;
    return;
  }
  for (int i = 0; i < s.listen_count; ++i) {
    IceListenObj l = s.listen_objs[i];
    char* id = IceGetListenConnectionString(l);
    std::string text = id ? id : "";
    if (id) std::free(id);
    // Only connection strings starting with "local/" are kept. The first one becomes address, the
    // value a child uses as SESSION_MANAGER.
    if (text.rfind("local/", 0) == 0) {
      IceSetHostBasedAuthProc(l, impl::accept_local);
      s.local_listeners.push_back(l);
      if (s.address.empty()) s.address = text;
    } else {
      // Local socket only: the network listeners stop accepting at once.
      ::shutdown(IceGetListenConnectionNumber(l), SHUT_RDWR);
    }
  }
  // Listening itself succeeded, but without any local listener no client can reach the manager, so
  // this still counts as failure.
  if (s.address.empty()) {
    s.error = "no local ICE listener";
    return;
  }
  s.ok = true;
}

// Closes every live client and pending connection without negotiation before freeing the
// listeners. It clears current only if it still points here, so a newer manager stays registered.
session_manager::~session_manager() {
  impl& s = *impl_;
  for (auto& cl : s.clients)
    if (cl.ice) {
      if (cl.sms) SmsCleanUp(cl.sms);
      IceSetShutdownNegotiation(cl.ice, False);
      IceCloseConnection(cl.ice);
    }
  for (IceConn c : s.pending) {
    IceSetShutdownNegotiation(c, False);
    IceCloseConnection(c);
  }
  if (s.listen_objs) IceFreeListenObjs(s.listen_count, s.listen_objs);
  if (current == &s) current = nullptr;
}

bool session_manager::ok() const { return impl_->ok; }
const std::string& session_manager::error() const { return impl_->error; }
const std::string& session_manager::address() const { return impl_->address; }

// Checks condition before each round and once more after the deadline. For example, with 120 ms
// left the rounds wait 50, 50 and then about 20 ms, so condition is rechecked at least every 50
// ms.
bool session_manager::pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return condition();
    impl_->pump_once(static_cast<int>(std::min<long long>(left, 50)));
  }
}

// A client counts only after its first SaveYourselfDone, since register_client requests that save.
// Every client is checked, not just the first.
bool session_manager::wait_for_client(std::chrono::milliseconds timeout) {
  // Registered and done with the initial save the protocol asks of a new client.
  return pump_until(
      [&] {
        for (auto& cl : impl_->clients)
          if (cl.record.registered && cl.record.save_yourself_done > 0) return true;
        return false;
      },
      timeout);
}

// Acts only on the first client. If its connection is gone (sms null), this returns false at once.
bool session_manager::save_yourself(bool shutdown, std::chrono::milliseconds timeout) {
  auto* cl = impl_->clients.empty() ? nullptr : &impl_->clients.front();
  if (!cl || !cl->sms) return false;
  // The count taken before sending tells this reply apart from earlier ones. A connection close
  // also ends the wait, and the result is then false unless a save completed.
  int before = cl->record.save_yourself_done;
  SmsSaveYourself(cl->sms, SmSaveLocal, shutdown ? True : False, SmInteractStyleNone, False);
  // Sends the buffered message now rather than leaving it queued on the connection.
  IceFlush(cl->ice);
  if (!pump_until([&] { return cl->record.save_yourself_done > before || cl->record.connection_closed; }, timeout))
    return false;
  return cl->record.save_yourself_done > before && cl->record.last_save_success;
}

// Returns true once the first client's connection is marked closed, whether by its CloseConnection
// or by the socket closing.
bool session_manager::die(std::chrono::milliseconds timeout) {
  auto* cl = impl_->clients.empty() ? nullptr : &impl_->clients.front();
  if (!cl || !cl->sms) return false;
  SmsDie(cl->sms);
  IceFlush(cl->ice);
  return pump_until([&] { return cl->record.connection_closed; }, timeout);
}

// Always returns the first client added, even after its connection closed.
const sm_client_record& session_manager::client() const {
  return impl_->clients.empty() ? impl_->empty : impl_->clients.front().record;
}

// Returns a copy. A property never set, or since deleted, gives an empty vector, just as a
// property set with no values does.
std::vector<std::string> session_manager::property(const std::string& name) const {
  const auto& props = client().properties;
  auto it = props.find(name);
  return it == props.end() ? std::vector<std::string>{} : it->second;
}

// Counts every client that ever connected, including closed ones.
int session_manager::client_count() const { return static_cast<int>(impl_->clients.size()); }

}  // namespace testkit
