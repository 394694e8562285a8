/* Test-only sound-device emulator, loaded with LD_PRELOAD.
 *
 * Opening a mixer or sound device path ("/dev/mixerN", "/dev/audioN",
 * "/dev/dspN" and the "/dev/sound/" forms; no number for 0) gives the program
 * one end of a pipe (the read end for input only, the write end for output
 * only) or of a socketpair (both directions), so read, fcntl and FIONREAD
 * work natively. Pipes merge small writes, so the bytes queued are exactly
 * the device's bytes whatever the fragment size. The mixer and sound-device
 * requests on those descriptors are answered here; everything else passes
 * through. A thread per recording descriptor feeds the other end with a
 * generated signal, whole fragments at a time, once recording starts (start
 * trigger or first read); paced, fragment k is due k fragment times after
 * that moment, however late the thread sees it (it runs at real-time
 * priority where the system allows). A thread per playing descriptor drains
 * what the program writes once output is not held by the trigger.
 *
 * An output device takes no more than its buffer: write accepts only the
 * free bytes (none: EAGAIN, or waits when blocking), and poll and select
 * report it writable only while a whole fragment is free, as a driver does.
 * Input readiness stays native: whole fragments arrive at once.
 *
 * Policies come from the environment (see tests/support/oss_emulator.h):
 *   KOSS_MIXERS, KOSS_DSPS      device numbers present, e.g. "0,2"
 *   KOSS_BUSY                   sound devices that answer EBUSY
 *   KOSS_BUSY_OPENS             the first N opens of any sound device answer
 *                               EBUSY (a device in use at start-up)
 *   KOSS_NAMING                 "devfs" for the /dev/sound names, else classic
 *   KOSS_RATE, KOSS_RATE_OFFSET speed answer: fixed, or the request + offset
 *   KOSS_MONO                   "refuse": one channel is answered with two
 *   KOSS_MAX_CHANNELS           most channels granted (default 2, at most 8);
 *                               a larger request is answered with this
 *   KOSS_FRAGSIZE               granted fragment size in bytes (else the one
 *                               requested, 16 bytes to 64 KiB, or 4096); as
 *                               many as requested and the buffer holds, two
 *                               at least
 *   KOSS_BUFFER                 device buffer bytes (default 65536)
 *   KOSS_CAPS                   capability word (default duplex + trigger)
 *   KOSS_MIXER_DEVMASK, _RECMASK, _STEREODEVS, _NAME, _ID, _VERSION
 *   KOSS_MIXER_FAIL_WRITES      the first N level writes fail with EIO
 *   KOSS_SIGNAL                 "sine:HZ:AMPLITUDE" (default sine:1000:16384)
 *                               or "ramp" (frame counter on every channel)
 *   KOSS_PACED                  1: deliver and play in real time; else as fast
 *                               as read or written
 *   KOSS_STOP_AFTER             bytes after which the source goes silent
 *   KOSS_LOG                    file that receives one line per call
 *   KOSS_SINK                   directory: bytes written to sound device N are
 *                               appended to DIR/played.N
 *   KOSS_RATES                  e.g. "8000,11025,44100" or "100-100000": every
 *                               speed request is answered with the nearest
 *                               rate offered (an "A-B" entry offers A to B)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* The request codes as the driver interface defines them. */
#define REQ_DSP_RESET _IO('P', 0)
#define REQ_DSP_SPEED _IOWR('P', 2, int)
#define REQ_DSP_SETFMT _IOWR('P', 5, int)
#define REQ_DSP_CHANNELS _IOWR('P', 6, int)
#define REQ_DSP_SETFRAGMENT _IOWR('P', 10, int)
#define REQ_DSP_GETFMTS _IOR('P', 11, int)
struct koss_buffer_info {
  int fragments, fragstotal, fragsize, bytes;
};
struct koss_mixer_info {
  char id[16];
  char name[32];
  int modify_counter;
  int fillers[10];
};
#define REQ_DSP_GETOSPACE _IOR('P', 12, struct koss_buffer_info)
#define REQ_DSP_GETISPACE _IOR('P', 13, struct koss_buffer_info)
#define REQ_DSP_GETCAPS _IOR('P', 15, int)
#define REQ_DSP_SETTRIGGER _IOW('P', 16, int)
#define REQ_DSP_SETDUPLEX _IO('P', 22)
#define REQ_MIXER_INFO _IOR('M', 101, struct koss_mixer_info)
#define REQ_GETVERSION _IOR('M', 118, int)
#define FMT_U8 0x08
#define FMT_S16_LE 0x10
#define CAP_DUPLEX 0x100
#define CAP_TRIGGER 0x1000
#define TRIG_INPUT 1
#define TRIG_OUTPUT 2

enum { KIND_MIXER = 1, KIND_DSP = 2 };
#define MAX_FD 4096

struct device_state {
  int kind, number, fd, peer;
  int watch;          /* our own duplicate of fd: the bytes still queued */
  int wake;           /* eventfd the drain signals after taking bytes */
  int writing;        /* opened for output */
  int duplex;         /* a socketpair, not a pipe */
  int rate, channels, format;
  int fragsize, fragstotal;
  int trigger_set;    /* a SETTRIGGER was received */
  int trigger_bits;
  int started;        /* recording runs */
  struct timespec started_at; /* when it began: its pace counts from there */
  int closed;
  int first_read_logged;
};

static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static int (*real___open_2)(const char*, int);
static int (*real___open64_2)(const char*, int);
static int (*real___openat_2)(int, const char*, int);
static int (*real___openat64_2)(int, const char*, int);
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_close)(int);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_poll)(struct pollfd*, nfds_t, int);
static int (*real_select)(int, fd_set*, fd_set*, fd_set*, struct timeval*);

static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static struct device_state* table[MAX_FD];
static int log_fd = -1;

static struct {
  unsigned mixers, dsps, busy;
  int busy_opens;
  int devfs;
  int rate_fixed, rate_offset;
  int refuse_mono;
  int max_channels;
  int fragsize, buffer, caps;
  int devmask, recmask, stereodevs, version;
  char mixer_name[32], mixer_id[16];
  int fail_writes;
  int ramp;
  double sine_hz, sine_amplitude;
  int paced;
  long long stop_after;
  int levels[8][25];
  int recsrc[8];
  char sink[512];
  int rates[32];
  int rate_tops[32];  /* an entry "A-B" offers every rate from A to B */
  int rate_count;
} cfg;

static void resolve(void) {
  real_open = dlsym(RTLD_NEXT, "open");
  real_open64 = dlsym(RTLD_NEXT, "open64");
  real_openat = dlsym(RTLD_NEXT, "openat");
  real_openat64 = dlsym(RTLD_NEXT, "openat64");
  real___open_2 = dlsym(RTLD_NEXT, "__open_2");
  real___open64_2 = dlsym(RTLD_NEXT, "__open64_2");
  real___openat_2 = dlsym(RTLD_NEXT, "__openat_2");
  real___openat64_2 = dlsym(RTLD_NEXT, "__openat64_2");
  real_ioctl = dlsym(RTLD_NEXT, "ioctl");
  real_close = dlsym(RTLD_NEXT, "close");
  real_read = dlsym(RTLD_NEXT, "read");
  real_write = dlsym(RTLD_NEXT, "write");
  real_poll = dlsym(RTLD_NEXT, "poll");
  real_select = dlsym(RTLD_NEXT, "select");
}

static unsigned number_set(const char* name) {
  const char* v = getenv(name);
  unsigned set = 0;
  if (!v) return 0;
  while (*v) {
    char* end;
    long n = strtol(v, &end, 10);
    if (end == v) {
      ++v;
      continue;
    }
    if (n >= 0 && n < 8) set |= 1u << n;
    v = end;
  }
  return set;
}

static int env_int(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? (int)strtol(v, NULL, 0) : fallback;
}

static void copy_env(char* out, size_t size, const char* name, const char* fallback) {
  const char* v = getenv(name);
  snprintf(out, size, "%s", v ? v : fallback);
}

__attribute__((constructor)) static void koss_init(void) {
  resolve();
  cfg.mixers = number_set("KOSS_MIXERS");
  cfg.dsps = number_set("KOSS_DSPS");
  cfg.busy = number_set("KOSS_BUSY");
  cfg.busy_opens = env_int("KOSS_BUSY_OPENS", 0);
  const char* naming = getenv("KOSS_NAMING");
  cfg.devfs = naming && strcmp(naming, "devfs") == 0;
  cfg.rate_fixed = env_int("KOSS_RATE", 0);
  cfg.rate_offset = env_int("KOSS_RATE_OFFSET", 0);
  const char* mono = getenv("KOSS_MONO");
  cfg.refuse_mono = mono && strcmp(mono, "refuse") == 0;
  cfg.max_channels = env_int("KOSS_MAX_CHANNELS", 2);
  if (cfg.max_channels < 2) cfg.max_channels = 2;
  if (cfg.max_channels > 8) cfg.max_channels = 8;
  cfg.fragsize = env_int("KOSS_FRAGSIZE", 0);
  cfg.buffer = env_int("KOSS_BUFFER", 65536);
  if (cfg.buffer < 64) cfg.buffer = 64;
  cfg.caps = env_int("KOSS_CAPS", CAP_DUPLEX | CAP_TRIGGER);
  /* volume, pcm, line, microphone, CD, igain */
  cfg.devmask = env_int("KOSS_MIXER_DEVMASK", (1 << 0) | (1 << 4) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 12));
  cfg.recmask = env_int("KOSS_MIXER_RECMASK", (1 << 6) | (1 << 7) | (1 << 8));
  cfg.stereodevs = env_int("KOSS_MIXER_STEREODEVS", (1 << 0) | (1 << 4) | (1 << 6) | (1 << 8) | (1 << 12));
  cfg.version = env_int("KOSS_MIXER_VERSION", 0x030903);
  copy_env(cfg.mixer_name, sizeof cfg.mixer_name, "KOSS_MIXER_NAME", "Emulated Codec");
  copy_env(cfg.mixer_id, sizeof cfg.mixer_id, "KOSS_MIXER_ID", "EMU");
  cfg.fail_writes = env_int("KOSS_MIXER_FAIL_WRITES", 0);
  const char* signal = getenv("KOSS_SIGNAL");
  cfg.sine_hz = 1000.0;
  cfg.sine_amplitude = 16384.0;
  if (signal && strcmp(signal, "ramp") == 0) {
    cfg.ramp = 1;
  } else if (signal && strncmp(signal, "sine:", 5) == 0) {
    char* end;
    cfg.sine_hz = strtod(signal + 5, &end);
    if (*end == ':') cfg.sine_amplitude = strtod(end + 1, NULL);
  }
  cfg.paced = env_int("KOSS_PACED", 0);
  const char* stop = getenv("KOSS_STOP_AFTER");
  cfg.stop_after = stop ? strtoll(stop, NULL, 0) : -1;
  for (int m = 0; m < 8; ++m)
    for (int c = 0; c < 25; ++c) cfg.levels[m][c] = 50 | 50 << 8;
  copy_env(cfg.sink, sizeof cfg.sink, "KOSS_SINK", "");
  const char* rates = getenv("KOSS_RATES");
  while (rates && *rates && cfg.rate_count < 32) {
    char* end;
    long r = strtol(rates, &end, 10);
    if (end == rates) break;
    long top = r;
    if (*end == '-') {
      char* after;
      top = strtol(end + 1, &after, 10);
      end = after;
    }
    if (r > 0 && top >= r) {
      cfg.rates[cfg.rate_count] = (int)r;
      cfg.rate_tops[cfg.rate_count++] = (int)top;
    }
    rates = *end == ',' ? end + 1 : end;
  }
  const char* log = getenv("KOSS_LOG");
  if (log && *log) log_fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static void logf_(const char* format, ...) {
  if (log_fd < 0) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(line, sizeof line - 1, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  pthread_mutex_lock(&log_lock);
  ssize_t w = real_write(log_fd, line, (size_t)n);
  (void)w;
  pthread_mutex_unlock(&log_lock);
}

static struct device_state* lookup(int fd) {
  if (fd < 0 || fd >= MAX_FD) return NULL;
  pthread_mutex_lock(&table_lock);
  struct device_state* s = table[fd];
  pthread_mutex_unlock(&table_lock);
  return s;
}

static int load(const int* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static void store(int* p, int v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

/* Which emulated device a path names: kind, number; 0 when none. */
static int parse_path(const char* path, int* number) {
  if (!path) return 0;
  const char* mixer = cfg.devfs ? "/dev/sound/mixer" : "/dev/mixer";
  const char* dsp1 = cfg.devfs ? "/dev/sound/dsp" : "/dev/audio";
  const char* dsp2 = cfg.devfs ? "/dev/sound/audio" : "/dev/dsp";
  const char* stems[3] = {mixer, dsp1, dsp2};
  for (int i = 0; i < 3; ++i) {
    size_t n = strlen(stems[i]);
    if (strncmp(path, stems[i], n) != 0) continue;
    const char* rest = path + n;
    if (*rest == '\0') {
      *number = 0;
    } else if (rest[0] >= '1' && rest[0] <= '7' && rest[1] == '\0') {
      *number = rest[0] - '0';
    } else {
      continue;
    }
    return i == 0 ? KIND_MIXER : KIND_DSP;
  }
  /* The other naming's paths exist as nothing at all. */
  if (strncmp(path, "/dev/mixer", 10) == 0 || strncmp(path, "/dev/audio", 10) == 0 ||
      strncmp(path, "/dev/dsp", 8) == 0 || strncmp(path, "/dev/sound/", 11) == 0) {
    *number = -1;
    return KIND_MIXER;
  }
  return 0;
}

static const char* access_text(int flags) {
  switch (flags & O_ACCMODE) {
    case O_RDONLY: return flags & O_NONBLOCK ? "O_RDONLY|O_NONBLOCK" : "O_RDONLY";
    case O_WRONLY: return flags & O_NONBLOCK ? "O_WRONLY|O_NONBLOCK" : "O_WRONLY";
    default: return flags & O_NONBLOCK ? "O_RDWR|O_NONBLOCK" : "O_RDWR";
  }
}

static void* feed_thread(void* arg);
static void* drain_thread(void* arg);

/* The emulator's ends of a device, and its record. */
static void release(struct device_state* s) {
  real_close(s->peer);
  if (s->watch >= 0) real_close(s->watch);
  if (s->wake >= 0) real_close(s->wake);
  free(s);
}

static int open_device(const char* path, int flags, int kind, int number) {
  if (number < 0 || (kind == KIND_MIXER && !(cfg.mixers >> number & 1)) ||
      (kind == KIND_DSP && !(cfg.dsps >> number & 1) && !(cfg.busy >> number & 1))) {
    logf_("open %s %s -> -1 ENOENT", path, access_text(flags));
    errno = ENOENT;
    return -1;
  }
  static int dsp_opens;
  if (kind == KIND_DSP && ((cfg.busy >> number & 1) || __atomic_fetch_add(&dsp_opens, 1, __ATOMIC_RELAXED) < cfg.busy_opens)) {
    logf_("open %s %s -> -1 EBUSY", path, access_text(flags));
    errno = EBUSY;
    return -1;
  }
  int pair[2];
  const int access = flags & O_ACCMODE;
  const int duplex = kind != KIND_DSP || access == O_RDWR;
  if (duplex) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) return -1;
    int big = 1 << 20;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  } else {
    /* pair[0] the program's end, pair[1] the emulator's. */
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) return -1;
    pair[0] = access == O_WRONLY ? ends[1] : ends[0];
    pair[1] = access == O_WRONLY ? ends[0] : ends[1];
    /* A page more than the device buffer: a partly read page never
     * leaves the pipe short of what the device counts as free. */
    fcntl(pair[0], F_SETPIPE_SZ, cfg.buffer + 4096);
  }
  if (flags & O_NONBLOCK) fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  if (pair[0] >= MAX_FD) {
    real_close(pair[0]);
    real_close(pair[1]);
    errno = EMFILE;
    return -1;
  }
  struct device_state* s = calloc(1, sizeof *s);
  s->kind = kind;
  s->number = number;
  s->fd = pair[0];
  s->peer = pair[1];
  s->watch = kind == KIND_DSP ? fcntl(pair[0], F_DUPFD_CLOEXEC, 0) : -1;
  s->wake = kind == KIND_DSP ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  s->writing = access == O_WRONLY;
  s->duplex = duplex;
  s->rate = 8000;
  s->channels = 1;
  s->format = FMT_U8;
  s->fragsize = 4096;
  s->fragstotal = cfg.buffer / 4096 > 2 ? cfg.buffer / 4096 : 2;
  s->trigger_bits = TRIG_INPUT | TRIG_OUTPUT;
  pthread_mutex_lock(&table_lock);
  table[pair[0]] = s;
  pthread_mutex_unlock(&table_lock);
  logf_("open %s %s -> %d", path, access_text(flags), pair[0]);
  if (kind == KIND_DSP) {
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&t, &attr, s->writing ? drain_thread : feed_thread, s) != 0) {
      /* No thread: the descriptor still works, it just stays silent. */
      s->kind = KIND_MIXER;
    }
    pthread_attr_destroy(&attr);
  }
  return pair[0];
}

/* Returns -2 when the path is not an emulated device. */
static int maybe_open(const char* path, int flags) {
  int number = 0;
  int kind = parse_path(path, &number);
  if (!kind) return -2;
  return open_device(path, flags, kind, number);
}

/* The mode argument, present only when the flags create a file. */
#define MODE_ARGUMENT(flags)                     \
  int mode = 0;                                  \
  if ((flags) & (O_CREAT | O_TMPFILE)) {         \
    va_list ap;                                  \
    va_start(ap, flags);                         \
    mode = va_arg(ap, int);                      \
    va_end(ap);                                  \
  }

int open(const char* path, int flags, ...) {
  const int r = maybe_open(path, flags);
  if (r != -2) return r;
  MODE_ARGUMENT(flags);
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  const int r = maybe_open(path, flags);
  if (r != -2) return r;
  MODE_ARGUMENT(flags);
  return real_open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  const int r = maybe_open(path, flags);
  if (r != -2) return r;
  MODE_ARGUMENT(flags);
  return real_openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  const int r = maybe_open(path, flags);
  if (r != -2) return r;
  MODE_ARGUMENT(flags);
  return real_openat64(dir, path, flags, mode);
}

int __open_2(const char* path, int flags) {
  int r = maybe_open(path, flags);
  return r != -2 ? r : real___open_2(path, flags);
}

int __open64_2(const char* path, int flags) {
  int r = maybe_open(path, flags);
  return r != -2 ? r : real___open64_2(path, flags);
}

int __openat_2(int dir, const char* path, int flags) {
  int r = maybe_open(path, flags);
  return r != -2 ? r : real___openat_2(dir, path, flags);
}

int __openat64_2(int dir, const char* path, int flags) {
  int r = maybe_open(path, flags);
  return r != -2 ? r : real___openat64_2(dir, path, flags);
}

int close(int fd) {
  struct device_state* s = NULL;
  if (fd >= 0 && fd < MAX_FD) {
    pthread_mutex_lock(&table_lock);
    s = table[fd];
    table[fd] = NULL;
    pthread_mutex_unlock(&table_lock);
  }
  if (!s) return real_close(fd);
  logf_("close %d", fd);
  int r = real_close(fd);
  if (s->kind == KIND_DSP) {
    store(&s->closed, 1); /* its thread closes the peer and frees it */
  } else {
    release(s);
  }
  return r;
}

static void note_read(int fd) {
  struct device_state* s = lookup(fd);
  if (s && s->kind == KIND_DSP && !s->writing) {
    /* Recording starts with the first read unless the trigger holds it. */
    if (!load(&s->started) && !(load(&s->trigger_set) && !(load(&s->trigger_bits) & TRIG_INPUT))) {
      clock_gettime(CLOCK_MONOTONIC, &s->started_at);
      store(&s->started, 1);
      logf_("read %d starts recording", fd);
    }
  }
}

ssize_t read(int fd, void* buffer, size_t size) {
  note_read(fd);
  return real_read(fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t buffer_size) {
  (void)buffer_size;
  note_read(fd);
  return real_read(fd, buffer, size);
}

static int queued_bytes(const struct device_state* s) {
  int n = 0;
  if (real_ioctl(s->watch >= 0 ? s->watch : s->fd, FIONREAD, &n) < 0) return 0;
  return n;
}

static int mixer_request(struct device_state* s, unsigned long request, int* arg) {
  const int m = s->number;
  const unsigned nr = _IOC_NR(request);
  if (request == REQ_GETVERSION) {
    *arg = cfg.version;
    logf_("ioctl %d OSS_GETVERSION -> 0 %d", s->fd, *arg);
    return 0;
  }
  if (request == REQ_MIXER_INFO) {
    struct koss_mixer_info* info = (struct koss_mixer_info*)arg;
    memset(info, 0, sizeof *info);
    memcpy(info->id, cfg.mixer_id, strnlen(cfg.mixer_id, sizeof info->id));
    memcpy(info->name, cfg.mixer_name, strnlen(cfg.mixer_name, sizeof info->name));
    logf_("ioctl %d SOUND_MIXER_INFO -> 0 %s", s->fd, cfg.mixer_name);
    return 0;
  }
  if (_IOC_TYPE(request) != 'M' || _IOC_SIZE(request) != sizeof(int)) goto refused;
  if (_IOC_DIR(request) == _IOC_READ) {
    const char* name = NULL;
    switch (nr) {
      case 0xfe: *arg = cfg.devmask; name = "DEVMASK"; break;
      case 0xfd: *arg = cfg.recmask; name = "RECMASK"; break;
      case 0xff: *arg = cfg.recsrc[m]; name = "RECSRC"; break;
      case 0xfb: *arg = cfg.stereodevs; name = "STEREODEVS"; break;
      case 0xfc: *arg = 1; name = "CAPS"; break; /* exclusive input */
      default:
        if (nr >= 25 || !(cfg.devmask >> nr & 1)) goto refused;
        *arg = cfg.levels[m][nr];
        logf_("ioctl %d SOUND_MIXER_READ(%u) -> 0 %d", s->fd, nr, *arg);
        return 0;
    }
    logf_("ioctl %d SOUND_MIXER_READ_%s -> 0 %d", s->fd, name, *arg);
    return 0;
  }
  if (_IOC_DIR(request) == (_IOC_READ | _IOC_WRITE)) {
    const int value = *arg;
    if (nr == 0xff) {
      cfg.recsrc[m] = value & cfg.recmask;
      *arg = cfg.recsrc[m];
      logf_("ioctl %d SOUND_MIXER_WRITE_RECSRC %d -> 0 %d", s->fd, value, *arg);
      return 0;
    }
    if (nr >= 25 || !(cfg.devmask >> nr & 1)) goto refused;
    if (cfg.fail_writes > 0) {
      --cfg.fail_writes;
      logf_("ioctl %d SOUND_MIXER_WRITE(%u) %d -> -1 EIO", s->fd, nr, value);
      errno = EIO;
      return -1;
    }
    int left = value & 0xff, right = value >> 8 & 0xff;
    if (left > 100) left = 100;
    if (right > 100) right = 100;
    if (!(cfg.stereodevs >> nr & 1)) right = left;
    cfg.levels[m][nr] = left | right << 8;
    *arg = cfg.levels[m][nr];
    logf_("ioctl %d SOUND_MIXER_WRITE(%u) %d -> 0 %d", s->fd, nr, value, *arg);
    return 0;
  }
refused:
  logf_("ioctl %d mixer request 0x%lx -> -1 EINVAL", s->fd, request);
  errno = EINVAL;
  return -1;
}

static int dsp_request(struct device_state* s, unsigned long request, int* arg) {
  const int in = arg ? *arg : 0;
  const char* name;
  switch (request) {
    case REQ_DSP_RESET:
      name = "SNDCTL_DSP_RESET";
      store(&s->started, 0);
      break;
    case REQ_DSP_SPEED:
      name = "SNDCTL_DSP_SPEED";
      if (in <= 0) {
        logf_("ioctl %d %s %d -> -1 EINVAL", s->fd, name, in);
        errno = EINVAL;
        return -1;
      }
      if (cfg.rate_count > 0) {
        int best = -1;
        for (int i = 0; i < cfg.rate_count; ++i) {
          const int near = in < cfg.rates[i] ? cfg.rates[i] : in > cfg.rate_tops[i] ? cfg.rate_tops[i] : in;
          if (best < 0 || abs(near - in) < abs(best - in)) best = near;
        }
        store(&s->rate, best);
      } else {
        store(&s->rate, cfg.rate_fixed > 0 ? cfg.rate_fixed : in + cfg.rate_offset);
      }
      *arg = s->rate;
      break;
    case REQ_DSP_SETFMT:
      name = "SNDCTL_DSP_SETFMT";
      if (in == FMT_S16_LE || in == FMT_U8) store(&s->format, in);
      *arg = s->format;
      break;
    case REQ_DSP_GETFMTS:
      name = "SNDCTL_DSP_GETFMTS";
      *arg = FMT_S16_LE | FMT_U8;
      break;
    case REQ_DSP_CHANNELS:
      name = "SNDCTL_DSP_CHANNELS";
      if (in == 1)
        store(&s->channels, cfg.refuse_mono ? 2 : 1);
      else
        store(&s->channels, in < 2 ? 2 : in > cfg.max_channels ? cfg.max_channels : in);
      *arg = s->channels;
      break;
    case REQ_DSP_SETFRAGMENT: {
      name = "SNDCTL_DSP_SETFRAGMENT";
      int e = in & 0xffff, most = in >> 16 & 0xffff;
      int size = cfg.fragsize > 0 ? cfg.fragsize : (e >= 4 && e <= 16 ? 1 << e : 4096);
      int total = cfg.buffer / size;
      if (most < 2) most = 2; /* a driver keeps two fragments at least */
      if (most < total) total = most;
      if (total < 2) total = 2;
      if (!s->duplex && size * total + 4096 > fcntl(s->fd, F_GETPIPE_SZ))
        fcntl(s->fd, F_SETPIPE_SZ, size * total + 4096);
      store(&s->fragsize, size);
      store(&s->fragstotal, total);
      break;
    }
    case REQ_DSP_GETCAPS:
      name = "SNDCTL_DSP_GETCAPS";
      *arg = cfg.caps;
      break;
    case REQ_DSP_SETTRIGGER:
      name = "SNDCTL_DSP_SETTRIGGER";
      store(&s->trigger_bits, in);
      store(&s->trigger_set, 1);
      if (!s->writing) {
        /* A device records from the trigger, however late the feed sees it. */
        if ((in & TRIG_INPUT) && !load(&s->started)) clock_gettime(CLOCK_MONOTONIC, &s->started_at);
        store(&s->started, (in & TRIG_INPUT) ? 1 : 0);
      }
      break;
    case REQ_DSP_SETDUPLEX:
      name = "SNDCTL_DSP_SETDUPLEX";
      break;
    case REQ_DSP_GETISPACE:
    case REQ_DSP_GETOSPACE: {
      struct koss_buffer_info* info = (struct koss_buffer_info*)arg;
      const int size = load(&s->fragsize), total = load(&s->fragstotal);
      info->fragsize = size;
      info->fragstotal = total;
      if (request == REQ_DSP_GETISPACE) {
        info->bytes = queued_bytes(s);
        info->fragments = info->bytes / size;
      } else {
        /* What the drain has not played yet takes room. */
        const int pending = s->writing ? queued_bytes(s) : 0;
        info->bytes = size * total > pending ? size * total - pending : 0;
        info->fragments = info->bytes / size;
      }
      logf_("ioctl %d %s -> 0 %d,%d,%d,%d", s->fd,
            request == REQ_DSP_GETISPACE ? "SNDCTL_DSP_GETISPACE" : "SNDCTL_DSP_GETOSPACE", info->fragments,
            info->fragstotal, info->fragsize, info->bytes);
      return 0;
    }
    default:
      logf_("ioctl %d dsp request 0x%lx -> -1 EINVAL", s->fd, request);
      errno = EINVAL;
      return -1;
  }
  logf_("ioctl %d %s %d -> 0 %d", s->fd, name, in, arg ? *arg : 0);
  return 0;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  struct device_state* s = lookup(fd);
  const int type = (int)_IOC_TYPE(request);
  if (!s || (type != 'P' && type != 'M')) return real_ioctl(fd, request, arg);
  if (_IOC_SIZE(request) != 0 && !arg) {
    errno = EFAULT;
    return -1;
  }
  if (s->kind == KIND_MIXER || type == 'M') return mixer_request(s, request, (int*)arg);
  return dsp_request(s, request, (int*)arg);
}

static void sleep_until(struct timespec* t) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, t, NULL) == EINTR) {
  }
}

static void add_ns(struct timespec* t, long long ns) {
  long long total = t->tv_nsec + ns;
  t->tv_sec += total / 1000000000LL;
  t->tv_nsec = total % 1000000000LL;
}

static void short_sleep(void) {
  struct timespec t = {0, 200000};
  nanosleep(&t, NULL);
}

/* The signal as one byte stream in the device's current format: a
 * fragment may end inside a frame (three channels, say) and the next one
 * goes on from there. */
struct signal_stream {
  double phase;
  long long frame;
  unsigned char bytes[16]; /* the frame being sent */
  int length, at;
};

static int frame_bytes_of(struct device_state* s) {
  const int channels = load(&s->channels) > 0 ? load(&s->channels) : 1;
  return channels * (load(&s->format) == FMT_U8 ? 1 : 2);
}

static int rate_of(struct device_state* s) { return load(&s->rate) > 0 ? load(&s->rate) : 8000; }

static void next_frame(struct device_state* s, struct signal_stream* st) {
  const int channels = load(&s->channels) > 0 ? load(&s->channels) : 1;
  const int bytes = load(&s->format) == FMT_U8 ? 1 : 2;
  int v = cfg.ramp ? (int)(int16_t)(uint16_t)(st->frame & 0xffff) : (int)lrint(cfg.sine_amplitude * sin(st->phase));
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  int n = 0;
  for (int c = 0; c < channels && n + bytes <= (int)sizeof st->bytes; ++c) {
    if (bytes == 1) {
      st->bytes[n++] = (unsigned char)((v >> 8) + 128);
    } else {
      st->bytes[n++] = (unsigned char)(v & 0xff);
      st->bytes[n++] = (unsigned char)(v >> 8 & 0xff);
    }
  }
  st->length = n;
  st->at = 0;
  st->phase += 2.0 * M_PI * cfg.sine_hz / rate_of(s);
  if (st->phase > 2.0 * M_PI) st->phase -= 2.0 * M_PI;
  ++st->frame;
}

/* Fills one fragment. */
static void render(struct device_state* s, struct signal_stream* st, unsigned char* out, int size) {
  if (st->length != frame_bytes_of(s)) st->at = st->length; /* the format changed: start a new frame */
  for (int i = 0; i < size; ++i) {
    if (st->at >= st->length) next_frame(s, st);
    out[i] = st->bytes[st->at++];
  }
}

static int write_all(int fd, const unsigned char* data, int n) {
  while (n > 0) {
    ssize_t w = real_write(fd, data, (size_t)n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    data += w;
    n -= (int)w;
  }
  return 0;
}

/* A program that closes its end must not be killed by our writes. */
static void quiet_pipes(void) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, NULL);
}

static void* feed_thread(void* arg) {
  struct device_state* s = arg;
  unsigned char buffer[65536];
  struct signal_stream stream = {0};
  long long sent = 0, overruns = 0;
  long long paced = 0; /* bytes rendered since the clock started */
  struct timespec begun, next;
  int running = 0;
  quiet_pipes();
  if (cfg.paced) {
    /* A steady clock on a loaded machine, where the system allows it. */
    struct sched_param realtime = {.sched_priority = 10};
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
  }
  while (!load(&s->closed)) {
    if (!load(&s->started)) {
      running = 0;
      short_sleep();
      continue;
    }
    const int size = load(&s->fragsize), total = load(&s->fragstotal);
    if (!running) {
      begun = s->started_at;
      paced = 0;
      running = 1;
    }
    if (cfg.stop_after >= 0 && sent >= cfg.stop_after) {
      short_sleep(); /* gone silent */
      continue;
    }
    const int n = size <= (int)sizeof buffer ? size : (int)sizeof buffer;
    render(s, &stream, buffer, n);
    if (cfg.paced) {
      /* Due when its last frame has been recorded. */
      paced += n;
      next = begun;
      add_ns(&next, paced / frame_bytes_of(s) * 1000000000LL / rate_of(s));
      sleep_until(&next);
      if (queued_bytes(s) + n > size * total) {
        ++overruns; /* the device buffer is full: this fragment is lost */
        continue;
      }
    } else {
      while (!load(&s->closed) && load(&s->started) && queued_bytes(s) + n > size * total) short_sleep();
      if (load(&s->closed) || !load(&s->started)) continue;
    }
    if (write_all(s->peer, buffer, n) < 0) break;
    sent += n;
  }
  if (overruns) logf_("overruns %d %lld", s->fd, overruns);
  release(s);
  return NULL;
}

static void wake_writers(struct device_state* s) {
  const uint64_t one = 1;
  if (s->wake >= 0) {
    ssize_t w = real_write(s->wake, &one, sizeof one);
    (void)w;
  }
}

/* Output held by the trigger: nothing is played. */
static int output_held(struct device_state* s) {
  return load(&s->trigger_set) && !(load(&s->trigger_bits) & TRIG_OUTPUT);
}

static void* drain_thread(void* arg) {
  struct device_state* s = arg;
  unsigned char buffer[65536];
  long long total = 0;
  int sink = -1;
  quiet_pipes();
  if (cfg.sink[0]) {
    char path[600];
    snprintf(path, sizeof path, "%s/played.%d", cfg.sink, s->number);
    sink = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  /* Paced: the device plays rate x frame bytes per second from the first
   * byte; running dry restarts the clock (an underrun). */
  struct timespec begun;
  long long played = 0;
  int running = 0;
  for (;;) {
    if (output_held(s) && !load(&s->closed)) {
      running = 0;
      short_sleep();
      continue;
    }
    struct pollfd p = {s->peer, POLLIN, 0};
    int r = real_poll(&p, 1, 20);
    if (r > 0 && output_held(s) && !load(&s->closed)) continue; /* held while we waited */
    if (r > 0) {
      size_t want = sizeof buffer;
      if (cfg.paced && !load(&s->closed)) {
        const int frame_bytes = frame_bytes_of(s);
        const long long per_second = (long long)rate_of(s) * frame_bytes;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!running) {
          begun = now;
          played = 0;
          running = 1;
        }
        const long long ns = (now.tv_sec - begun.tv_sec) * 1000000000LL + (now.tv_nsec - begun.tv_nsec);
        long long due = ns / 1000 * per_second / 1000000 - played;
        due -= due % frame_bytes;
        if (due <= 0) {
          struct timespec t = {0, 2000000};
          nanosleep(&t, NULL);
          continue;
        }
        if (due < (long long)want) want = (size_t)due;
      }
      ssize_t n = real_read(s->peer, buffer, want);
      if (n > 0) wake_writers(s);
      if (n > 0 && cfg.paced) {
        played += n;
        int left = 0;
        if (real_ioctl(s->peer, FIONREAD, &left) == 0 && left == 0) running = 0;
      }
      if (n > 0) {
        total += n;
        for (ssize_t done = 0; sink >= 0 && done < n;) {
          ssize_t w = real_write(sink, buffer + done, (size_t)(n - done));
          if (w <= 0) break;
          done += w;
        }
        continue;
      }
      if (n == 0) break;
    }
    if (r < 0 && errno != EINTR) break;
    if (load(&s->closed)) break;
  }
  logf_("played %d %lld", s->fd, total);
  if (sink >= 0) real_close(sink);
  release(s);
  return NULL;
}

/* Bytes an output device can take now. */
static int free_bytes(struct device_state* s) {
  const int room = load(&s->fragsize) * load(&s->fragstotal) - queued_bytes(s);
  return room > 0 ? room : 0;
}

static void clear_wake(struct device_state* s) {
  uint64_t count;
  if (s->wake >= 0) {
    ssize_t r = real_read(s->wake, &count, sizeof count);
    (void)r;
  }
}

static struct device_state* output_device(int fd) {
  struct device_state* s = lookup(fd);
  return s && s->kind == KIND_DSP && s->writing && !s->duplex ? s : NULL;
}

/* Waits until the drain has made room; 0 when the device went away. */
static int wait_for_room(struct device_state* s) {
  int room = free_bytes(s);
  while (room == 0 && !load(&s->closed)) {
    struct pollfd p = {s->wake, POLLIN, 0};
    real_poll(&p, 1, 100);
    clear_wake(s);
    room = free_bytes(s);
  }
  return room;
}

ssize_t write(int fd, const void* data, size_t size) {
  if (!real_write) resolve();
  struct device_state* s = output_device(fd);
  if (!s || size == 0) return real_write(fd, data, size);
  if (fcntl(fd, F_GETFL) & O_NONBLOCK) {
    const int room = free_bytes(s);
    if (room == 0) {
      errno = EAGAIN;
      return -1;
    }
    return real_write(fd, data, size < (size_t)room ? size : (size_t)room);
  }
  /* Blocking: all of it, as room comes. */
  size_t done = 0;
  while (done < size) {
    const int room = wait_for_room(s);
    if (room == 0) break;
    const size_t piece = size - done < (size_t)room ? size - done : (size_t)room;
    const ssize_t w = real_write(fd, (const char*)data + done, piece);
    if (w < 0) return done > 0 ? (ssize_t)done : -1;
    done += (size_t)w;
  }
  return (ssize_t)done;
}

/* Every event word that means "writable". */
#define WRITE_EVENTS (POLLOUT | POLLWRNORM | POLLWRBAND)

/* poll with driver readiness for output devices: writable while a whole
 * fragment is free. Their own descriptors are asked only for errors; the
 * drain's wake-ups end the wait when room may have come. */
static int device_poll(struct pollfd* fds, nfds_t n, int timeout) {
  struct timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (timeout > 0) add_ns(&end, (long long)timeout * 1000000LL);
  struct pollfd local[64];
  struct pollfd* all = n * 2 <= 64 ? local : malloc(sizeof *all * n * 2);
  if (!all) return real_poll(fds, n, timeout);
  int result;
  for (;;) {
    nfds_t k = n;
    int ready = 0;
    for (nfds_t i = 0; i < n; ++i) {
      all[i] = fds[i];
      struct device_state* s = (fds[i].events & WRITE_EVENTS) ? output_device(fds[i].fd) : NULL;
      if (!s) continue;
      clear_wake(s);
      all[i].events &= (short)~WRITE_EVENTS;
      if (free_bytes(s) >= load(&s->fragsize)) ++ready;
      if (s->wake >= 0) all[k++] = (struct pollfd){s->wake, POLLIN, 0};
    }
    int wait = timeout;
    if (ready) {
      wait = 0;
    } else if (timeout > 0) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long long left = (end.tv_sec - now.tv_sec) * 1000LL + (end.tv_nsec - now.tv_nsec) / 1000000LL;
      wait = left > 0 ? (int)left : 0;
    }
    int r = real_poll(all, k, wait);
    if (r < 0) {
      result = r;
      break;
    }
    int count = 0;
    for (nfds_t i = 0; i < n; ++i) {
      fds[i].revents = all[i].revents;
      struct device_state* s = (fds[i].events & WRITE_EVENTS) ? output_device(fds[i].fd) : NULL;
      if (s && free_bytes(s) >= load(&s->fragsize)) fds[i].revents |= fds[i].events & WRITE_EVENTS;
      if (fds[i].revents) ++count;
    }
    if (count > 0 || wait == 0) {
      result = count;
      break;
    }
  }
  if (all != local) free(all);
  return result;
}

static int any_output_device(const struct pollfd* fds, nfds_t n) {
  for (nfds_t i = 0; i < n; ++i)
    if ((fds[i].events & WRITE_EVENTS) && output_device(fds[i].fd)) return 1;
  return 0;
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
  if (!real_poll) resolve();
  if (!any_output_device(fds, n)) return real_poll(fds, n, timeout);
  return device_poll(fds, n, timeout);
}

int __poll_chk(struct pollfd* fds, nfds_t n, int timeout, size_t size) {
  (void)size;
  return poll(fds, n, timeout);
}

int select(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) {
  if (!real_select) resolve();
  int emulated = 0;
  for (int fd = 0; w && fd < nfds && fd < MAX_FD && !emulated; ++fd)
    emulated = FD_ISSET(fd, w) && output_device(fd);
  if (!emulated) return real_select(nfds, r, w, e, tv);
  /* As poll, over the same descriptors. */
  struct pollfd fds[FD_SETSIZE];
  nfds_t n = 0;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    short events = 0;
    if (r && FD_ISSET(fd, r)) events |= POLLIN;
    if (w && FD_ISSET(fd, w)) events |= POLLOUT;
    if (e && FD_ISSET(fd, e)) events |= POLLPRI;
    if (events) fds[n++] = (struct pollfd){fd, events, 0};
  }
  const int timeout = tv ? (int)(tv->tv_sec * 1000 + (tv->tv_usec + 999) / 1000) : -1;
  const int got = device_poll(fds, n, timeout);
  if (got < 0) return got;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    if (r) FD_CLR(fd, r);
    if (w) FD_CLR(fd, w);
    if (e) FD_CLR(fd, e);
  }
  int count = 0;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    if (r && (fds[i].events & POLLIN) && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) FD_SET(fds[i].fd, r), ++count;
    if (w && (fds[i].events & POLLOUT) && (fds[i].revents & (POLLOUT | POLLERR))) FD_SET(fds[i].fd, w), ++count;
    if (e && (fds[i].events & POLLPRI) && (fds[i].revents & POLLPRI)) FD_SET(fds[i].fd, e), ++count;
  }
  if (tv && count == 0) tv->tv_sec = tv->tv_usec = 0;
  return count;
}
