#include "analysis/spectrum_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/average.h"
#include "core/error_dialog.h"
#include "core/file_access.h"

int save_spectrum_file(const char* path, int bank, int mode) { return save_spectrum_file_report(path, bank, mode, 1); }

int save_spectrum_file_report(const char* path, int bank, int mode, int report) {
  if (!path || !path[0] || bank < -1 || bank >= average_bank_count) return -1;
  file_replacement replacement;
  if (!begin_replacement(path, replacement)) {
    const int e = errno;
    if (report) {
      if (replacement.no_temporary_in.empty())
        error(named_file_error_text(e), path);
      else
        error(replacement_error_text(replacement, path, e).c_str(), nullptr);
    }
    errno = e;
    return -1;
  }
  int e = 0;
  int written = 0;
  // The stream writes through its own descriptor; the replacement keeps its
  // one for the flush to the disk and the rename.
  const int copy = dup(replacement.fd);
  FILE* out = copy >= 0 ? fdopen(copy, "w") : nullptr;
  if (out == nullptr) {
    e = errno;
    if (copy >= 0) close(copy);
  } else {
    errno = 0;
    written = write_average_text(out, bank, mode);
    if (written < 0) e = errno ? errno : EIO;
    if (std::fclose(out) != 0 && !e) e = errno;
  }
  if (!e && written == 0) {
    // An empty bank or no curve: the target stays as it was.
    abandon_replacement(replacement);
    return 1;
  }
  if (!e && !commit_replacement(replacement)) e = errno;
  if (e) {
    abandon_replacement(replacement);
    if (report) error(std::strerror(e), path);
    errno = e;
    return -1;
  }
  return 1;
}

int load_spectrum_file(const char* path, int bank, int report, int rate_check) {
  if (!path || bank < -1 || bank >= average_bank_count) return -1;
  // A FIFO or a device in the file's place is neither waited for nor read.
  FILE* in = fopen_regular_file(path, spectrum_text_size_max);
  if (!in) {
    const int e = errno;
    if (report)
      error(named_file_error_text(e), path);
    else if (e == not_regular_file_errno || e == EISDIR)
      // Files looked for without a dialog (the custom curve at start-up,
      // numbered banks) are warned about on standard error.
      std::fprintf(stderr, "WARNING, %s is not a regular file; it is not read.\n", path);
    else if (e != ENOENT)
      std::fprintf(stderr, "WARNING, %s: %s; it is not read.\n", path, std::strerror(e));
    return -1;
  }
  const int pairs = read_average_text(in, bank, rate_check);
  std::fclose(in);
  if (pairs < 1) {
    if (report) report_empty_file(path);
    return -1;
  }
  return 1;
}
