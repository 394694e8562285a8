// Temporary directories for tests: created fresh, removed with everything
// inside when the holder goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

class temp_dir {
 public:
  // Creates a new directory under $TMPDIR (or /tmp) named after prefix.
  explicit temp_dir(const std::string& prefix = "kestrova-test");
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes text to file(name), creating parent directories. Returns success.
  bool write(const std::string& name, const std::string& text) const;
  // The whole file, or an empty text when it cannot be read.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// A temporary HOME for one test: an empty directory the program may write
// its settings into. Use path() as HOME in the child's environment.
class temp_home : public temp_dir {
 public:
  temp_home() : temp_dir("kestrova-home") {}
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// A file's size in bytes; -1 when it does not exist.
long file_size(const std::string& path);

// A file of 16-bit little-endian samples; empty when it cannot be read.
std::vector<int16_t> read_samples(const std::string& path);

// The names in a directory but those starting with "." (hidden, or being
// written under a hidden name); empty when it cannot be read.
std::vector<std::string> visible_files(const std::string& dir);

// Writes bytes as the whole content of path (created with mode 0644 or
// truncated); false when it cannot be written in full.
bool write_binary(const std::string& path, const std::string& bytes);

}  // namespace testkit
