/*
 * Creates unique temporary directories with mkdtemp and removes them recursively when destroyed.
 * It also provides free helpers for reading, writing, sizing and listing files. I/O failures do
 * not throw: they show as an empty path, an empty result, -1 or false.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace testkit {

temp_dir::temp_dir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
  // so the buffer must be writable.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // On failure path_ stays empty, so ok() is false and the destructor removes nothing.
  if (mkdtemp(buf.data())) path_ = buf.data();
}

temp_dir::~temp_dir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error-code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string temp_dir::file(const std::string& name) const { return path_ + "/" + name; }

bool temp_dir::write(const std::string& name, const std::string& text) const {
  std::filesystem::path p = file(name);
  std::error_code ec;
  // A failure to create the directory is ignored here; the open below then fails and write returns
  // false.
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

std::string temp_dir::read(const std::string& name) const { return read_file(file(name)); }

bool temp_dir::exists(const std::string& name) const {
  std::error_code ec;
  return std::filesystem::exists(file(name), ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::vector<int16_t> read_samples(const std::string& path) {
  const std::string bytes = read_file(path);
  // Bytes are paired little-endian, and an odd trailing byte is dropped. For example, bytes 0x34
  // 0x12 0xFF give one sample, 0x1234.
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return s;
}

bool write_binary(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // A write interrupted by a signal is retried. Any other error, or a zero-byte write, stops the
    // loop with bytes left, which makes the result false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The file is closed even after a short write, and a failing close also makes the result false.
  return ::close(fd) == 0 && left == 0;
}

std::vector<std::string> visible_files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    closedir(d);
  }
  return out;
}

}  // namespace testkit
