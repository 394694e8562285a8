/* Test-only LD_PRELOAD library: calloc fails (ENOMEM) for the element
   count and size pairs named in KALLOCFAIL_CALLOC ("NxS,NxS,..."), so that a
   program's out-of-memory paths run against the real program. Every other
   call goes to the C library. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern void* __libc_calloc(size_t n, size_t size);
extern char** environ;

enum { max_pairs = 8 };
static size_t pairs[max_pairs][2];
static int pair_count = 0;
static volatile int parsed = 0;

static void parse(void) {
  const char* s = getenv("KALLOCFAIL_CALLOC");
  int n = 0;
  while (s && *s && n < max_pairs) {
    char* end = NULL;
    const unsigned long count = strtoul(s, &end, 10);
    if (!end || *end != 'x') break;
    const unsigned long size = strtoul(end + 1, &end, 10);
    pairs[n][0] = count;
    pairs[n][1] = size;
    ++n;
    s = end;
    if (*s == ',') ++s;
  }
  pair_count = n;
  parsed = 1;
}

void* calloc(size_t n, size_t size) {
  /* Before the C library has its environment, nothing fails. */
  if (!parsed && environ) parse();
  for (int i = 0; i < pair_count; ++i)
    if (pairs[i][0] == n && pairs[i][1] == size) {
      errno = ENOMEM;
      return NULL;
    }
  return __libc_calloc(n, size);
}
