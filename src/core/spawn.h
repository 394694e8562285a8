// External commands: started from an argument vector (never through a shell),
// with chosen standard descriptors, every other descriptor closed in the
// child, and reaped by their own pid. Decoders, the file probe, the capture
// command and the report commands all start their children here.
#pragma once

#include <sys/types.h>

// The descriptor that leaves the child's standard descriptor as the parent's.
inline constexpr int parent_fd = -1;

// Starts argv[0] (searched in PATH when it has no "/") with argv, which must
// end with a null entry. A descriptor of -1 (parent_fd) leaves the child's descriptor as
// the parent's; any other value becomes the child's standard input, output or
// error. All other descriptors are closed in the child. Returns the child's
// pid, or -1 (errno set) when it could not be started. A program that cannot
// be executed yields a child that exits with status 127.
pid_t spawn_command(const char* const* argv, int stdin_fd, int stdout_fd, int stderr_fd);

// Waits for that one child (retrying on EINTR). Returns its exit status,
// 128 + signal number when a signal ended it, or -1 when pid is not a child.
int wait_child(pid_t pid);

// As wait_child but never blocks: -2 while the child is still running.
int poll_child(pid_t pid);

// Waits at most grace_ms for the child to end on its own, then kills it
// (SIGKILL) and reaps it; returns its status as wait_child does. For children
// already asked to stop: one that hangs on the way out (a decoder whose own
// signal handler deadlocks in exit) cannot hang the program.
int reap_child_within(pid_t pid, int grace_ms);

// Runs argv with standard input from /dev/null and standard error discarded,
// and copies the first line of its output (newline kept, at most size - 1
// bytes, always terminated) into line. Waits at most timeout_ms for that
// line; a child still running then is killed. The child is always reaped.
// Returns the length copied (0 for no output), or -1 when the command could
// not be started.
int run_command_first_line(const char* const* argv, char* line, int size, int timeout_ms);

// The command as a user reads it in a message: the words joined by blanks,
// each word that holds a blank, a quote or a shell special character put in
// single quotes. Writes at most end - buffer - 1 characters and terminates;
// returns the end of the text. For display only: never executed.
char* format_command_text(const char* const* argv, char* buffer, char* end);
