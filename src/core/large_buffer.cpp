#include "core/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace {

constexpr std::size_t small_page = 4096;

#ifdef MADV_POPULATE_WRITE
constexpr int populate_write = MADV_POPULATE_WRITE;
#else
constexpr int populate_write = 23;  // Linux 5.14
#endif

// Rounds up to a multiple of `unit` (a power of two); 0 when that overflows.
std::size_t round_up(std::size_t n, std::size_t unit) {
  if (n > SIZE_MAX - (unit - 1)) return 0;
  return (n + unit - 1) & ~(unit - 1);
}

}  // namespace

large_buffer::large_buffer(large_buffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      bytes(std::exchange(other.bytes, 0)),
      mapped(std::exchange(other.mapped, 0)) {}

large_buffer& large_buffer::operator=(large_buffer&& other) noexcept {
  if (this != &other) {
    release_large_buffer(*this);
    data = std::exchange(other.data, nullptr);
    bytes = std::exchange(other.bytes, 0);
    mapped = std::exchange(other.mapped, 0);
  }
  return *this;
}

large_buffer::~large_buffer() { release_large_buffer(*this); }

large_buffer allocate_large_buffer(std::size_t bytes) {
  large_buffer b;
  if (bytes == 0) return b;
  const bool huge = bytes >= large_buffer_huge_bytes;
  const std::size_t unit = huge ? large_buffer_huge_bytes : small_page;
  const std::size_t length = round_up(bytes, unit);
  if (length == 0) return b;
  // Room to slide the block to a 2 MB boundary; the ends are given back.
  const std::size_t slack = huge ? large_buffer_huge_bytes - small_page : 0;
  if (length > SIZE_MAX - slack) return b;
  void* p = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return b;
  const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = (raw + unit - 1) & ~static_cast<std::uintptr_t>(unit - 1);
  const std::size_t head = start - raw;
  if (head > 0) munmap(p, head);
  const std::size_t tail = slack - head;
  if (tail > 0) munmap(reinterpret_cast<void*>(start + length), tail);
  // Only a hint: without huge pages the block is plain pages.
  if (huge) madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  b.data = reinterpret_cast<void*>(start);
  b.bytes = bytes;
  b.mapped = length;
  return b;
}

void release_large_buffer(large_buffer& b) {
  if (b.data != nullptr) munmap(b.data, b.mapped);
  b.data = nullptr;
  b.bytes = 0;
  b.mapped = 0;
}

void prefault_for_writing(void* start, std::size_t bytes) {
  if (start == nullptr || bytes == 0) return;
  std::uintptr_t from = reinterpret_cast<std::uintptr_t>(start) & ~static_cast<std::uintptr_t>(small_page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
  while (from < end) {
    // Up to the next 2 MB boundary, so a step is one huge page at most.
    std::uintptr_t to = (from | (large_buffer_huge_bytes - 1)) + 1;
    if (to > end) to = end;
    if (madvise(reinterpret_cast<void*>(from), to - from, populate_write) != 0) return;
    from = to;
  }
}
