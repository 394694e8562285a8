/* Test-only LD_PRELOAD library: the process kills itself (SIGKILL) the moment
   its Nth piece of shared memory exists, right after shmget or memfd_create
   returns, N from KKILLSHM_AT (1 when unset). The worst moment for a program
   that must leave nothing behind. Every call goes to the C library first. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

static int made = 0;

static void count_and_maybe_die(int result) {
  if (result < 0) return;
  const char* at = getenv("KKILLSHM_AT");
  const int n = at != NULL ? atoi(at) : 1;
  if (++made == n) raise(SIGKILL);
}

int shmget(key_t key, size_t size, int flags) {
  int (*real)(key_t, size_t, int) = (int (*)(key_t, size_t, int))dlsym(RTLD_NEXT, "shmget");
  const int id = real(key, size, flags);
  count_and_maybe_die(id);
  return id;
}

int memfd_create(const char* name, unsigned int flags) {
  int (*real)(const char*, unsigned int) = (int (*)(const char*, unsigned int))dlsym(RTLD_NEXT, "memfd_create");
  const int fd = real(name, flags);
  count_and_maybe_die(fd);
  return fd;
}
