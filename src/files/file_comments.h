// What a sample file says about itself (tags, annotations, header facts, the
// sample range of a prescan), kept as five short lines for the file info
// window. Main thread only.
#pragma once

#include <functional>

inline constexpr int file_comment_line_count = 5;
inline constexpr int file_comment_line_size = 50;  // 49 characters and a NUL

extern char file_comment_lines[file_comment_line_count][file_comment_line_size];

// Line 0, column 0, every line empty. Called at each opening.
void clear_file_comments();
// One character at the current place; bytes outside 32..126 become ".".
// After column 48 the next line begins; on the last line the text wraps to
// its start.
void comment_putc(int c);
// Of a text of `count` characters about to go through comment_putc: how
// many after its first `*first` the lines would never show, as later ones of
// the same text write over them on the last line (whole turns of it).
long long comment_overwritten(long long count, long long* first);
// A text of `count` bytes through comment_putc, whole (the last line ends
// with its end), taken in blocks by `read` (the bytes it got; fewer end the
// text). With `skip`, the turns of the last line that later ones overwrite
// are skipped unread, so a text of gigabytes costs no more than a short one.
// False when the text ended early or a skip failed.
bool pass_comment_text(long long count, const std::function<long long(unsigned char*, long long)>& read,
                       const std::function<bool(long long)>& skip);
// After a text of n characters: n > 9 ends the line, else two blanks follow.
void comment_newline(int n);
// The text as a line of its own (the current line is ended first when it is
// not empty). Nothing for null.
void comment_add_line(const char* text);
// "sample range  MIN ... MAX": whole numbers as integers, others with 6
// decimals.
void comment_sample_range(double minimum, double maximum);
void comment_sample_range_int(long long minimum, long long maximum);
