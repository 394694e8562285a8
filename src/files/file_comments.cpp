/*
 * Comment text is written into a fixed grid of lines through one cursor. comment_putc replaces
 * characters outside 32 to 126 with '.', keeps the line terminated, and wraps at the line width.
 * Once the cursor reaches the last line it stays there, and each wrap rewrites that line from its
 * start. pass_comment_text uses comment_overwritten to skip source bytes whose text would only be
 * written over.
 */
#include "files/file_comments.h"

#include <cmath>
#include <cstdio>

#include "core/format.h"

char file_comment_lines[file_comment_line_count][file_comment_line_size];

namespace {

int comment_line = 0;
int comment_column = 0;

// The last line is never left: ending it only resets the column, so later text overwrites it.
void end_line() {
  file_comment_lines[comment_line][comment_column] = '\0';
  if (comment_line < file_comment_line_count - 1) ++comment_line;
  comment_column = 0;
}

}  // namespace

void clear_file_comments() {
  comment_line = 0;
  comment_column = 0;
  for (auto& line : file_comment_lines) line[0] = '\0';
}

void comment_putc(int c) {
  if (c < 32 || c > 126) c = '.';
  file_comment_lines[comment_line][comment_column] = static_cast<char>(c);
  ++comment_column;
  // Terminating after each character keeps the line a valid string at all times.
  file_comment_lines[comment_line][comment_column] = '\0';
  if (comment_column >= file_comment_line_size - 1) end_line();
}

long long comment_overwritten(long long count, long long* first) {
  const long long turn = file_comment_line_size - 1;
  const int last = file_comment_line_count - 1;
  // Up to where the last line next starts over from its start: the rest of
  // this line and the whole lines before the last.
  *first = turn - comment_column + (comment_line < last ? (last - 1 - comment_line) * turn : 0);
  const long long rest = count - *first;
  // What the last line shows comes from the last turn (a whole one when the
  // text ends as a turn does): every earlier turn is written over.
  return rest > 0 ? (rest - 1) / turn * turn : 0;
}

namespace {

bool put_comment_text(long long count, const std::function<long long(unsigned char*, long long)>& read) {
  unsigned char text[4096];
  while (count > 0) {
    const long long want = count < static_cast<long long>(sizeof text) ? count : static_cast<long long>(sizeof text);
    const long long got = read(text, want);
    for (long long i = 0; i < got; ++i) comment_putc(text[i]);
    // A short read ends the text with false, after putting out what did arrive.
    if (got < want) return false;
    count -= got;
  }
  return true;
}

}  // namespace

bool pass_comment_text(long long count, const std::function<long long(unsigned char*, long long)>& read,
                       const std::function<bool(long long)>& skip) {
  long long first = 0;
  const long long unseen = skip ? comment_overwritten(count, &first) : 0;
  if (unseen <= 0) return put_comment_text(count, read);
  // The chain stops at the first failure: the text before the last line, then the skip over the
  // unseen bytes, then the tail, which lands on the last line.
  return put_comment_text(first, read) && skip(unseen) && put_comment_text(count - first - unseen, read);
}

void comment_newline(int n) {
  // Counts above 9 end the line; smaller ones only put two spaces between items on the same line.
  if (n > 9) {
    end_line();
  } else {
    comment_putc(' ');
    comment_putc(' ');
  }
}

void comment_add_line(const char* text) {
  if (text == nullptr) return;
  // Starts on a fresh line when the current one already holds text, then ends the line after the
  // text.
  if (comment_column > 0) comment_newline(10);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) comment_putc(*p);
  comment_newline(10);
}

void comment_sample_range(double minimum, double maximum) {
  char text[160];
  char* p = string_copy(text, "sample range  ");
  // Finite whole values under 1e15 print as integers; anything else, NaN and infinities included,
  // goes through double_to_str with 6.
  const bool whole = std::isfinite(minimum) && std::isfinite(maximum) && minimum == std::floor(minimum) &&
                     maximum == std::floor(maximum) && std::fabs(minimum) < 1e15 && std::fabs(maximum) < 1e15;
  if (whole) {
    std::snprintf(p, static_cast<size_t>(text + sizeof text - p), "%lld ... %lld",
                  static_cast<long long>(minimum), static_cast<long long>(maximum));
  } else {
    p = double_to_str(minimum, 6, p);
    p = string_copy(p, " ... ");
    double_to_str(maximum, 6, p);
  }
  comment_add_line(text);
}

void comment_sample_range_int(long long minimum, long long maximum) {
  char text[96];
  std::snprintf(text, sizeof text, "sample range  %lld ... %lld", minimum, maximum);
  comment_add_line(text);
}
