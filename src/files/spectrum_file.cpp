/*
 * Saves an average bank or the equalization curve as "%f %f" text, and loads such a file back into
 * a bank. A save writes to a hidden temporary file beside the target, then renames it over the
 * target only after the text was written, flushed, synced and closed without error. Any failure
 * removes the temporary file and leaves the target as it was. save_spectrum_file always reports
 * errors, while the _report form lets the caller keep them silent.
 */
#include "files/spectrum_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/average.h"
#include "core/error_dialog.h"
#include "files/audio_file.h"

int save_spectrum_file(const char* path, int bank, int mode) { return save_spectrum_file_report(path, bank, mode, 1); }

int save_spectrum_file_report(const char* path, int bank, int mode, int report) {
  if (!path || !path[0] || bank < -1 || bank >= average_bank_count) return -1;
  // A hidden name beside the target: a listing never shows a half file.
  const std::string target(path);
  const std::size_t slash = target.rfind('/');
  // For example, "out/eq.txt" becomes "out/.eq.txt.XXXXXX", and mkstemp replaces the Xs to make
  // the name unique.
  std::string temp = slash == std::string::npos ? "." + target + ".XXXXXX"
                                                : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    if (report) error(std::strerror(errno), path);
    return -1;
  }
  FILE* out = fdopen(fd, "w");
  if (!out) {
    const int e = errno;
    close(fd);
    unlink(temp.c_str());
    if (report) error(std::strerror(e), path);
    return -1;
  }
  int written = write_average_text(out, bank, mode);
  int e = written < 0 ? (errno ? errno : EIO) : 0;
  if (std::fflush(out) != 0 && !e) e = errno;
  // EINVAL, which fsync gives for a descriptor that cannot be synced, does not count as a failure.
  if (fsync(fileno(out)) != 0 && !e && errno != EINVAL) e = errno;
  if (std::fclose(out) != 0 && !e) e = errno;
  if (!e && written == 0) {
    // An empty bank or no curve: the target stays as it was.
    unlink(temp.c_str());
    return 1;
  }
  if (!e) {
    // The new file keeps the usual permissions of a created file.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp.c_str(), 0666 & ~mask);
    if (std::rename(temp.c_str(), path) != 0) e = errno;
  }
  if (e) {
    unlink(temp.c_str());
    if (report) error(std::strerror(e), path);
    return -1;
  }
  return 1;
}

int load_spectrum_file(const char* path, int bank, int report, int rate_check) {
  if (!path || bank < -1 || bank >= average_bank_count) return -1;
  struct stat st {};
  // A directory is refused with EISDIR before it is opened.
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (report) error(std::strerror(EISDIR), path);
    return -1;
  }
  FILE* in = std::fopen(path, "r");
  if (!in) {
    if (report) error(std::strerror(errno), path);
    return -1;
  }
  const int pairs = read_average_text(in, bank, rate_check);
  std::fclose(in);
  // An unreadable or malformed file that yields no pairs is reported as empty.
  if (pairs < 1) {
    if (report) report_empty_file(path);
    return -1;
  }
  return 1;
}
