// Settings files from outside: any bytes must give warnings, never a crash,
// a runaway store or a value outside the line store.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/options.h"
#include "app/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static char path[] = "/tmp/kestrova-settings-fuzz-XXXXXX";
  static int fd = -1;
  static int quiet = -1;
  if (fd < 0) {
    fd = mkstemp(path);
    quiet = open("/dev/null", O_WRONLY);
    if (fd < 0 || quiet < 0) std::abort();
  }
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();

  static settings_line_store store;
  static settings_file_contents contents;
  store.used = 0;
  // One warning per bad line: silence them, but only around the reading, so
  // that the fuzzer's own reports still show.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(quiet, 2);
  const int result = read_settings_lines(path, store, contents);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  if (result != 1) std::abort();
  if (contents.count < 0 || contents.count > session_arg_max) std::abort();
  if (store.used < 0 || store.used > settings_line_store_size) std::abort();
  const auto table = setting_table();
  for (int i = 0; i < contents.count; ++i) {
    const settings_value& v = contents.values[i];
    if (v.resource < 0 || v.resource >= static_cast<int>(table.size())) std::abort();
    if (table[v.resource].type == setting_type::string) {
      const char* text = reinterpret_cast<const char*>(v.value);
      if (text < store.text || text >= store.text + store.used) std::abort();
      if (std::strlen(text) == 0 || std::strlen(text) >= settings_line_max) std::abort();
    }
  }
  return 0;
}
