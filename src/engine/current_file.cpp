#include "engine/current_file.h"

#include <cstddef>
#include <cstring>

char current_file_path[file_path_size] = {};
const char* current_file_name = current_file_path;

void set_current_file_path(const char* path) {
  if (path == nullptr || path[0] == 0) {
    current_file_path[0] = 0;
    current_file_name = current_file_path;
    return;
  }
  // The caller may pass a pointer into the path itself (its base name).
  if (path != current_file_path) {
    std::size_t n = strnlen(path, file_path_size - 1);
    std::memmove(current_file_path, path, n);
    current_file_path[n] = 0;
  }
  const char* slash = std::strrchr(current_file_path, '/');
  current_file_name = slash ? slash + 1 : current_file_path;
}
