// A decoder writes into a pipe of about a megabyte: without a reader it
// stops after a few milliseconds of work. While the loader sizes the
// history and the rings (which takes longer for a long file), this thread
// keeps reading the pipe into memory, so the decoding goes on.
#include "files/decoder_prefetch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "core/debug.h"
#include "files/container_readers.h"

namespace {

// Enough for a decoder writing some hundred megabytes a second through a
// slow sizing; the rest is read from the pipe as it comes.
constexpr long long gather_max = 64LL << 20;
// Faulted in at the start: what a fast decoder writes while the sizing
// holds the address space.
constexpr long long faulted_in = 16LL << 20;
// As for paced pipe reads: a read that finds little lets the pipe fill.
constexpr long long little_bytes = 256 << 10;
constexpr long pause_ns = 500000;

}  // namespace

struct decoder_prefetch {
  int fd = -1;    // the record's pipe (not owned)
  int wake = -1;  // written once to stop the thread
  long long limit = 0;
  std::thread thread;
  bool running = false;
  // Mapped (and its first part faulted in) before the thread starts: the
  // sizing that runs meanwhile holds the address space for long stretches,
  // and a new mapping or a page fault would wait for it. Written by the
  // thread; read by the consumer only after the join.
  unsigned char* data = nullptr;
  long long mapped = 0;
  void unmap() {
    if (data != nullptr) ::munmap(data, static_cast<size_t>(mapped));
    data = nullptr;
  }
  ~decoder_prefetch() { unmap(); }
  long long gathered = 0;
  long long taken = 0;
  bool ended = false;  // the pipe reached its end (or failed)
};

namespace {

void gather(decoder_prefetch* p) {
  pollfd both[2] = {{p->fd, POLLIN, 0}, {p->wake, POLLIN, 0}};
  while (p->gathered < p->limit) {
    both[0].revents = both[1].revents = 0;
    if (::poll(both, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (both[1].revents != 0) break;
    if (both[0].revents == 0) continue;
    const ssize_t n = ::read(p->fd, p->data + p->gathered, static_cast<size_t>(p->limit - p->gathered));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      p->ended = true;
      break;
    }
    if (n == 0) {
      p->ended = true;
      break;
    }
    p->gathered += n;
    if (n < little_bytes) {
      // Let the decoder fill the pipe for a moment; a stop ends the pause.
      const timespec pause{0, pause_ns};
      pollfd stop = {p->wake, POLLIN, 0};
      if (::ppoll(&stop, 1, &pause, nullptr) > 0) break;
    }
  }
}

void stop_thread(decoder_prefetch* p) {
  if (!p->running) return;
  const uint64_t one = 1;
  while (::write(p->wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
  p->thread.join();
  p->running = false;
}

}  // namespace

void start_decoder_prefetch(audio_file& f, long long limit) {
  if (is_memory(f) || !f.is_pipe || f.child <= 0 || f.fd < 0 || f.stream != nullptr || f.prefetch != nullptr ||
      f.container_kind != container_walk::plain_stream)
    return;
  if (limit > gather_max) limit = gather_max;
  if (limit <= 0) return;
  std::unique_ptr<decoder_prefetch> p(new (std::nothrow) decoder_prefetch);
  if (!p) return;
  p->wake = ::eventfd(0, EFD_CLOEXEC);
  if (p->wake < 0) return;
  void* map = ::mmap(nullptr, static_cast<size_t>(limit), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    ::close(p->wake);
    return;
  }
  p->data = static_cast<unsigned char*>(map);
  p->mapped = limit;
  // Flags of its own keep the mapping from merging with the neighbouring
  // ones the sizing replaces (which would lock it with them).
  (void)::madvise(map, static_cast<size_t>(limit), MADV_DONTFORK);
  (void)::madvise(map, static_cast<size_t>(limit < faulted_in ? limit : faulted_in), MADV_POPULATE_WRITE);
  p->fd = f.fd;
  p->limit = limit;
  try {
    p->thread = std::thread(gather, p.get());
  } catch (...) {
    ::close(p->wake);
    return;
  }
  p->running = true;
  f.prefetch = p.release();
}

long long stop_decoder_prefetch(audio_file& f) {
  decoder_prefetch* p = f.prefetch;
  if (p == nullptr) return 0;
  if (p->running) {
    stop_thread(p);
    if (spectro_debug())
      std::fprintf(stderr, "decoder read ahead %lld bytes%s\n", p->gathered, p->ended ? " to its end" : "");
  }
  return p->gathered - p->taken;
}

long long prefetched_bytes_left(audio_file& f, bool* ended) {
  const long long left = stop_decoder_prefetch(f);
  *ended = f.prefetch != nullptr && f.prefetch->ended;
  return left;
}

long long read_prefetched(audio_file& f, void* buffer, long long count) {
  decoder_prefetch* p = f.prefetch;
  stop_decoder_prefetch(f);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  long long done = 0;
  if (p->taken < p->gathered) {
    long long n = p->gathered - p->taken;
    if (n > count) n = count;
    std::memcpy(out, p->data + p->taken, static_cast<size_t>(n));
    p->taken += n;
    done = n;
    // Read to its end, the memory is not needed again.
    if (p->taken == p->gathered) p->unmap();
  }
  if (done < count && !p->ended) {
    const long long n = f.pipe_paced ? read_paced_bytes(f.fd, out + done, count - done)
                                     : read_full_bytes(f.fd, out + done, count - done);
    if (n < 0) return done > 0 ? done : n;
    done += n;
  }
  return done;
}

void end_decoder_prefetch(audio_file& f) {
  decoder_prefetch* p = f.prefetch;
  if (p == nullptr) return;
  stop_thread(p);
  ::close(p->wake);
  delete p;
  f.prefetch = nullptr;
}
