/*
 * Opens files for reading only when they are regular files within a size limit, reads them in
 * bounded lines under a byte budget, and replaces files by writing a temporary beside the target
 * and renaming it over. A replacement runs begin_replacement, then writes to r.fd, then ends with
 * commit_replacement, commit_replacement_as_new or abandon_replacement; the destructor abandons
 * anything still open. begin_replacement resolves links with resolve_link_target and names the
 * temporary through split_replacement_target. The temporary holds an flock while its descriptor is
 * open, and after a successful commit remove_stale_temporaries deletes unlocked temporaries of the
 * same form in that directory.
 */
#include "core/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

// not_regular_file_errno equals EINVAL, so any err with that value gets the fixed text; every
// other err gets strerror's.
const char* named_file_error_text(int err) {
  return err == not_regular_file_errno ? "not a regular file:" : std::strerror(err);
}

int open_regular_file(const char* path, long long size_max) {
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  // O_NONBLOCK lets opening a FIFO with no writer return at once instead of waiting, and O_NOCTTY
  // keeps a terminal from becoming the controlling terminal.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  int problem = 0;
  // A directory is tested before the general regular-file test so that it reports EISDIR. The size
  // is compared only for regular files: with size_max 1000, a 1001-byte file fails with EFBIG and
  // a 1000-byte one passes.
  if (::fstat(fd, &st) != 0)
    problem = errno;
  else if (S_ISDIR(st.st_mode))
    problem = EISDIR;
  else if (!S_ISREG(st.st_mode))
    problem = not_regular_file_errno;
  else if (st.st_size > size_max)
    problem = EFBIG;
  if (problem != 0) {
    ::close(fd);
    // errno is set after close, since close may change it.
    errno = problem;
    return -1;
  }
  // Clearing O_NONBLOCK makes later reads block as usual; if F_GETFL fails, the descriptor is
  // still returned, just left non-blocking.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE* fopen_regular_file(const char* path, long long size_max) {
  const int fd = open_regular_file(path, size_max);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "r");
  // When fdopen fails, the descriptor is closed so it does not leak, and fdopen's errno is put
  // back after close.
  if (f == nullptr) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

bool read_text_line(line_reader& r, char* buffer, std::size_t size, text_line& line) {
  // Both outputs are reset first, so the caller sees an empty line on every false return.
  line = text_line{};
  buffer[0] = '\0';
  if (r.stream == nullptr || r.over_budget) return false;
  // Reading one byte before the loop makes an empty stream return false instead of an empty line.
  // A last line without a newline is still returned.
  int c = std::getc(r.stream);
  if (c == EOF) return false;
  for (;;) {
    // The byte in c has been read but not counted yet. With bytes_left 3 and "ab\n", the newline
    // brings bytes_left to 0 and the line is returned. With "abc\n", the newline is read while
    // bytes_left is 0, so over_budget is set and "abc" is dropped.
    if (r.bytes_left <= 0) {
      // Ended exactly at the budget: only more bytes make it too much.
      if (c != EOF) {
        r.over_budget = true;
        buffer[0] = '\0';
        return false;
      }
      break;
    }
    if (c == EOF) break;
    --r.bytes_left;
    if (c == '\n') break;
    // One byte is kept for the NUL. With size 4, "abcdef\n" yields "abc" and cut; the skipped
    // bytes still count against the budget, so the next call starts at the next line.
    if (line.length + 1 < size)
      buffer[line.length++] = static_cast<char>(c);
    else
      line.cut = true;
    c = std::getc(r.stream);
  }
  buffer[line.length] = '\0';
  return true;
}

bool resolve_link_target(const char* path, char* out, std::size_t size) {
  // out must hold path and its NUL, so a path of exactly size bytes fails.
  if (std::strlen(path) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(out, path);
  // After 40 link hops the search ends with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // Any lstat failure, such as a missing file, ends the walk successfully at the current name.
    // That is how a link to a not-yet-existing target resolves to that target's name.
    if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[PATH_MAX];
    // readlink does not terminate, so one byte is reserved for the NUL added next.
    const ssize_t n = readlink(out, link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      if (static_cast<std::size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return false;
      }
      std::memcpy(out, link, static_cast<std::size_t>(n) + 1);
      continue;
    }
    // A relative link target replaces only the last component. For "/a/b/link", target "c" gives
    // "/a/b/c" and "x/y" gives "/a/b/x/y".
    char* slash = std::strrchr(out, '/');
    char* base = slash ? slash + 1 : out;
    // The directory part kept plus the link text plus the NUL must fit in size.
    if (static_cast<std::size_t>(base - out) + static_cast<std::size_t>(n) >= size) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(base, link, static_cast<std::size_t>(n) + 1);
  }
  errno = ELOOP;
  return false;
}

namespace {

// The six characters are the X's that mkostemp replaces.
constexpr std::size_t temp_suffix_length = replacement_marker.size() + 6;  // marker + "XXXXXX"
// The leading ".", the prefix and the suffix together stay within NAME_MAX.
constexpr std::size_t temp_prefix_max = NAME_MAX - 1 - temp_suffix_length;

// Syncing the directory makes the rename itself durable; failures are ignored.
void sync_directory(std::string_view directory) {
  const int fd = ::open(std::string(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

// For example, "file" gives "." and "file", "/file" gives "/" and "file", and "/a/b" gives "/a"
// and "b". Both views point into target, which must outlive them.
void split_replacement_target(const char* target, std::string_view* directory, std::string_view* prefix) {
  const char* slash = std::strrchr(target, '/');
  *directory = slash == nullptr ? std::string_view(".")
               : slash == target ? std::string_view("/")
                                 : std::string_view(target, static_cast<std::size_t>(slash - target));
  std::string_view base = slash ? slash + 1 : target;
  *prefix = base.substr(0, temp_prefix_max);
}

bool is_replacement_temporary(std::string_view name) {
  // The minimum length covers the leading dot, at least one name character and the suffix.
  if (name.size() < 2 + temp_suffix_length || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - temp_suffix_length);
  if (tail.substr(0, replacement_marker.size()) != replacement_marker) return false;
  // The six trailing characters must be alphanumeric, like those mkostemp generates.
  for (char c : tail.substr(replacement_marker.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void remove_stale_temporaries(std::string_view directory) {
  const std::string dir(directory);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const int dir_fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    if (!is_replacement_temporary(e->d_name)) continue;
    // O_NOFOLLOW skips links and O_NONBLOCK keeps a FIFO named like a temporary from stalling the
    // open.
    const int fd = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // A replacement in progress holds the lock, so LOCK_NB fails for it. Comparing device and
    // inode afterwards ensures the name still refers to the locked file before it is unlinked.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      unlinkat(dir_fd, e->d_name, 0);
    ::close(fd);
  }
  closedir(d);
}

std::string replacement_error_text(const file_replacement& r, const char* path, int err) {
  if (r.no_temporary_in.empty()) return named_file_error_text(err);
  std::string text = "cannot make a temporary file in ";
  text.append(r.no_temporary_in).append(": ").append(std::strerror(err)).append("; ");
  text.append(path != nullptr ? path : "the file").append(" is unchanged");
  return text;
}

file_replacement::~file_replacement() { abandon_replacement(*this); }

bool begin_replacement(const char* path, file_replacement& r, int new_mode) {
  // Abandoning first keeps a reused r from leaving an earlier temporary behind.
  abandon_replacement(r);
  r.target.clear();
  r.no_temporary_in.clear();
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  char target[PATH_MAX];
  if (!resolve_link_target(path, target, sizeof target)) return false;
  // A file already there keeps its permissions; anything but a regular file
  // (a directory, a FIFO, a device) is not replaced.
  mode_t mode = static_cast<mode_t>(new_mode);
  if (new_mode < 0) {
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  struct stat existing;
  // target is already resolved, so stat sees the file that will be replaced.
  const bool exists = stat(target, &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(existing.st_mode)) {
      errno = not_regular_file_errno;
      return false;
    }
    // All permission bits of the existing file, setuid, setgid and sticky included, carry over.
    mode = existing.st_mode & 07777;
  }
  std::string_view directory, prefix;
  split_replacement_target(target, &directory, &prefix);
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0; ++tries) {
    // The name is rebuilt on each try because mkostemp overwrote the X's of the previous one.
    temp.assign(directory).append("/.").append(prefix).append(replacement_marker).append("XXXXXX");
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      // no_temporary_in is recorded only for an existing target and a permission or read-only
      // error, which replacement_error_text then reports with the directory.
      if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) r.no_temporary_in = directory;
      return false;
    }
    // The lock marks the temporary as in use, so that another save's
    // clean-up leaves it alone. That clean-up may have taken it between the
    // two steps: then it is locked or already gone, and another name is tried.
    struct stat st;
    // st_nlink 0 means a clean-up unlinked the file between mkostemp and flock. Tries 0 to 8 give
    // nine attempts before EAGAIN.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      fd = -1;
      if (tries >= 8) {
        errno = EAGAIN;
        return false;
      }
    }
  }
  // mkostemp creates the file with mode 0600, so the chosen mode is applied explicitly.
  if (fchmod(fd, mode) != 0) {
    const int e = errno;
    ::close(fd);
    unlink(temp.c_str());
    errno = e;
    return false;
  }
  // r is filled only on success, so r.fd stays -1 on every failure path.
  r.target = target;
  r.temp = std::move(temp);
  r.fd = fd;
  return true;
}

namespace {

// Renames from over to to unless a name to exists; 0 or the errno.
int rename_unless_taken(const char* from, const char* to) {
  // RENAME_NOREPLACE fails with EEXIST when to exists; any error other than a missing flag is
  // returned as it is.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the flag: a hard link fails alike when the name
  // is taken, and the temporary's own name goes after.
  if (link(from, to) == 0) {
    // to already holds the content, so a failed unlink of the temporary name is ignored.
    unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP) return errno;
  // Nor links (FAT): looked at first, then renamed.
  struct stat st;
  // lstat does not follow links, so even a dangling link at to counts as taken.
  if (lstat(to, &st) == 0) return EEXIST;
  return std::rename(from, to) == 0 ? 0 : errno;
}

bool finish_replacement(file_replacement& r, bool as_new) {
  if (r.fd < 0) {
    errno = EBADF;
    return false;
  }
  int e = 0;
  // EINVAL from fsync means the descriptor cannot be synced, which is treated as success.
  if (fsync(r.fd) != 0 && errno != EINVAL) e = errno;
  // Renamed while still locked: the clean-up of a save running beside this
  // one cannot take the file between the two steps.
  if (e == 0 && !as_new && std::rename(r.temp.c_str(), r.target.c_str()) != 0) e = errno;
  if (e == 0 && as_new) e = rename_unless_taken(r.temp.c_str(), r.target.c_str());
  if (e != 0) {
    // Abandoning removes the temporary, and on EEXIST leaves the existing file untouched.
    abandon_replacement(r);
    errno = e;
    return false;
  }
  ::close(r.fd);
  r.fd = -1;
  r.temp.clear();
  std::string_view directory, prefix;
  split_replacement_target(r.target.c_str(), &directory, &prefix);
  sync_directory(directory);
  // What killed saves into this directory left behind goes now.
  remove_stale_temporaries(directory);
  return true;
}

}  // namespace

bool commit_replacement(file_replacement& r) { return finish_replacement(r, false); }

bool commit_replacement_as_new(file_replacement& r) { return finish_replacement(r, true); }

// errno is saved and restored so the caller's error survives the clean-up; a second call does
// nothing because fd is -1.
void abandon_replacement(file_replacement& r) {
  if (r.fd < 0) return;
  const int e = errno;
  unlink(r.temp.c_str());
  ::close(r.fd);
  r.fd = -1;
  r.temp.clear();
  errno = e;
}
