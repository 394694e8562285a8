#include "support/jack_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include <atomic>
#include <chrono>
#include <thread>

namespace testkit {

namespace {

std::string unique_server_name() {
  static std::atomic<int> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "kestrova-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(now % 1000000);
}

// The JACK library keeps eight server slots in a shared registry and never
// takes back the slot of a server that died without cleaning up (a test
// killed by its timeout): after eight such deaths no server starts on the
// machine. Frees the slots whose server process is gone, when the registry
// has the layout of this JACK version (magic "JACK", 8 slots of a pid and a
// 257-byte name padded to 264 bytes after a 24-byte header).
void free_dead_server_slots() {
  const int fd = ::open("/dev/shm/jack-shm-registry", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  constexpr size_t header = 24, slot = 264, slots = 8;
  void* map = ::mmap(nullptr, header + slots * slot, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  auto* bytes = static_cast<unsigned char*>(map);
  uint32_t magic = 0, header_length = 0;
  std::memcpy(&magic, bytes, 4);
  std::memcpy(&header_length, bytes + 16, 4);
  if (magic == 0x4a41434bu && header_length == header + slots * slot) {
    for (size_t i = 0; i < slots; ++i) {
      unsigned char* entry = bytes + header + i * slot;
      int32_t pid = 0;
      std::memcpy(&pid, entry, 4);
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) std::memset(entry, 0, slot);
    }
  }
  ::munmap(map, header + slots * slot);
}

}  // namespace

jack_server::jack_server(jack_options options)
    : options_(options), name_(options.name.empty() ? unique_server_name() : options.name) {
  if (!program_available("jackd")) {
    error_ = "jackd is not installed";
    return;
  }
  process_options o;
  o.env = client_env();
  // A server orphaned by a killed test would count against the per-user
  // server limit for every later test.
  o.parent_death_signal = SIGTERM;
  std::vector<std::string> argv = {"jackd", "-n", name_, options_.realtime ? "--realtime" : "--no-realtime",
                                  "-d", "dummy", "-r", std::to_string(options_.rate), "-p",
                                  std::to_string(options_.period)};
  if (options_.capture > 0) {
    argv.push_back("-C");
    argv.push_back(std::to_string(options_.capture));
  }
  // The JACK library serves only a few servers at once per user: with many
  // tests in parallel a start may be refused until another test's server
  // ends, so a refused start is tried again for a while.
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  for (int attempt = 0;; ++attempt) {
    server_ = process(argv, o);
    if (!server_.start()) {
      error_ = server_.start_error();
      return;
    }
    ready_ = wait_until(
        [&] {
          if (!server_.running()) return true;  // died: stop waiting
          process_options lo;
          lo.env = client_env();
          auto r = run_process({"jack_lsp"}, lo, 5s);
          return r.exited && r.exit_code == 0;
        },
        default_timeout, 20ms);
    if (ready_ && !server_.running()) {
      ready_ = false;
      error_ = "jackd exited: " + server_.err_so_far();
      if (error_.find("Too many servers") != std::string::npos && std::chrono::steady_clock::now() < give_up) {
        server_.wait();
        free_dead_server_slots();
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 50 * (attempt % 8)));
        continue;
      }
    } else if (!ready_) {
      error_ = "jackd did not answer: " + server_.err_so_far();
      stop();
    }
    return;
  }
}

jack_server::~jack_server() { stop(); }

env_changes jack_server::client_env() const {
  env_changes e;
  e.put("JACK_DEFAULT_SERVER", name_);
  e.put("JACK_NO_START_SERVER", "1");
  return e;
}

void jack_server::use_in_this_process() const {
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}

std::string jack_server::lsp(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"jack_lsp"};
  argv.insert(argv.end(), args.begin(), args.end());
  process_options o;
  o.env = client_env();
  auto r = run_process(argv, o, 5s);
  return r.exited && r.exit_code == 0 ? r.out : std::string();
}

bool jack_server::wait_for_port(const std::string& text, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return lsp().find(text) != std::string::npos; }, timeout, 20ms);
}

bool jack_server::connected(const std::string& from, const std::string& to) const {
  const std::string text = "\n" + lsp({"-c"});
  const size_t at = text.find("\n" + from + "\n");  // the port's own line, not an indented peer
  if (at == std::string::npos) return false;
  size_t line = at + from.size() + 2;
  while (line < text.size() && text[line] == ' ') {
    const size_t end = text.find('\n', line);
    const std::string peer = text.substr(line, end == std::string::npos ? std::string::npos : end - line);
    if (peer.substr(peer.find_first_not_of(' ')) == to) return true;
    line = end == std::string::npos ? text.size() : end + 1;
  }
  return false;
}

void jack_server::stop() {
  if (server_.running()) server_.stop(10s);
  ready_ = false;
}

int jack_server::xruns() const {
  const std::string text = log();
  // jackd prints "JackEngine::XRun: client = ... was not finished" for a
  // late client and "... Process error" for each period the graph missed.
  int n = 0;
  for (const char* said : {"XRun", "Process error"})
    for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
  return n;
}

}  // namespace testkit
