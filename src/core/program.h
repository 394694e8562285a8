// The program's name and its standard output, shared by every layer.
#pragma once

#include <cstddef>

// The program's name; also its X application class and part of titles.
inline constexpr const char program_name[] = "kestrova";

// Standard output: SIGPIPE is ignored for the whole program, so a reader that
// goes away shows up as EPIPE. write_stdout stops writing to standard output
// for good after EPIPE (the program carries on) and returns -1 then.
// SIGXFSZ is ignored too: a write past the file-size limit fails with EFBIG.
void guard_stdout();
long write_stdout(const void* data, std::size_t size);
int stdout_closed();
// Puts standard output's file-status flags back as they were at start.
void restore_stdout_flags();
