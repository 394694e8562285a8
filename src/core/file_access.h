// Files the program reads or replaces by name.
//
// Reading: a FIFO, a device or a socket in a file's place must neither stall
// the program nor feed it without end, so only regular files of a bounded
// size are read, in lines of bounded length.
//
// Replacing: the new content goes into a temporary file beside the target
// and is renamed over it only once it is complete, so a full disk or a failed
// write leaves the old file as it was and never a partial new one. A symbolic
// link is followed to its target, which is replaced (the link stays a link).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// errno of a name that holds neither a regular file nor a directory.
inline constexpr int not_regular_file_errno = EINVAL;

// The message for a named file that failed with err: "not a regular file:"
// for not_regular_file_errno, the system's text otherwise.
const char* named_file_error_text(int err);

// ---- reading ---------------------------------------------------------------

// Opens path read-only without blocking (a FIFO without writer would wait
// for ever) and keeps it only when it is a regular file of at most size_max
// bytes; the descriptor then blocks as usual and is closed on exec. -1 with
// errno otherwise: EISDIR, not_regular_file_errno, EFBIG for a bigger file,
// or the open's own.
int open_regular_file(const char* path, long long size_max);
// The same as a stdio stream for reading; null with errno.
std::FILE* fopen_regular_file(const char* path, long long size_max);

// Reads a stream line by line: each line cut to the caller's buffer, the
// whole read cut at a byte budget (a file can grow while it is read).
struct line_reader {
  std::FILE* stream = nullptr;
  long long bytes_left = 0;
  bool over_budget = false;  // the budget ended before the stream did
};
struct text_line {
  std::size_t length = 0;  // bytes in the buffer, NULs included, before the terminating NUL
  bool cut = false;        // longer than the buffer: the rest up to the newline was skipped
};
// The next line, without its newline, into buffer (size at least 1, always
// terminated). False at the end of the stream, or when the budget ends (then
// over_budget is set and a line it cut is not returned).
bool read_text_line(line_reader& reader, char* buffer, std::size_t size, text_line& line);

// ---- replacing ---------------------------------------------------------------

// The file a save replaces: symbolic links followed to their target, also
// when that does not exist yet. False with errno (ELOOP, ENAMETOOLONG, the
// link's own) otherwise.
bool resolve_link_target(const char* path, char* out, std::size_t size);

// A replacement in progress; the destructor removes an unfinished temporary.
struct file_replacement {
  std::string target;  // the file replaced, links followed
  std::string temp;    // the temporary beside it
  int fd = -1;         // the temporary, open for writing
  // Set when begin_replacement failed for want of a temporary beside an
  // existing target (a directory the user cannot write): the directory.
  std::string no_temporary_in;
  file_replacement() = default;
  file_replacement(const file_replacement&) = delete;
  file_replacement& operator=(const file_replacement&) = delete;
  ~file_replacement();
};
// Starts replacing path: an existing target must be a regular file and
// lends its permissions to the new one (otherwise new_mode, or when that is
// -1, 0666 less the umask).
// False with errno (EISDIR, not_regular_file_errno, or the system's) when
// no temporary could be made; nothing was touched then.
bool begin_replacement(const char* path, file_replacement& r, int new_mode = -1);
// Flushes the temporary to the disk and renames it over the target. False
// with errno when any step fails; the temporary is gone either way and the
// target is the old one or the complete new one.
bool commit_replacement(file_replacement& r);
// The same, but only when no file has the target's name by then: a partial
// file never takes an existing one's place. False with EEXIST then (the
// temporary is gone and the file there untouched).
bool commit_replacement_as_new(file_replacement& r);
// Closes and removes the temporary; the target stays as it was.
void abandon_replacement(file_replacement& r);
// The text for a begin_replacement that failed with err: "cannot make a
// temporary file in DIR: why; FILE is unchanged" when that was the reason,
// the error text of err otherwise.
std::string replacement_error_text(const file_replacement& r, const char* path, int err);

// Temporaries are "." + the target's name (cut to fit the name limit) +
// replacement_marker + six characters from mkstemp, in the target's
// directory. The marker keeps a user's own files out of every clean-up.
inline constexpr std::string_view replacement_marker = ".kestrova-tmp-";
// Directory part ("." when none) and name prefix of target.
void split_replacement_target(const char* target, std::string_view* directory, std::string_view* prefix);
// Removes the temporaries that earlier replacements in directory left behind
// (a killed program), whatever their target; one in progress holds a lock
// and stays. Only names of the form above are touched.
void remove_stale_temporaries(std::string_view directory);
// True for a name of the temporaries' form.
bool is_replacement_temporary(std::string_view name);
