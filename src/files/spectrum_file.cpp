#include "files/spectrum_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error_dialog.h"

int save_spectrum_file(const char* path, int bank, int /*flag*/) {
  if (!path || bank < -1 || bank > 11) return -1;
  // No bank or curve holds points until the analysis windows exist. Opening
  // for appending checks that the path is writable without emptying a curve
  // saved earlier.
  FILE* out = std::fopen(path, "a");
  if (!out) {
    error(std::strerror(errno), path);
    return -1;
  }
  if (std::fclose(out) != 0) {
    error(std::strerror(errno), path);
    return -1;
  }
  return 1;
}
