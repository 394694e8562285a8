// Large zeroed blocks straight from the kernel: anonymous memory, 2 MB
// aligned and advised to use huge pages, so that a block of hundreds of
// megabytes costs one fault per 2 MB instead of one per 4 KB. Where the
// kernel gives no huge pages the block is plain pages, silently. Each block
// is owned, with its size, by one record, and released in one place.
#pragma once

#include <cstddef>

struct large_buffer {
  void* data = nullptr;     // null: no block
  std::size_t bytes = 0;    // bytes asked for (all zero at first)
  std::size_t mapped = 0;   // bytes of the mapping (bytes rounded up)

  large_buffer() = default;
  large_buffer(const large_buffer&) = delete;
  large_buffer& operator=(const large_buffer&) = delete;
  large_buffer(large_buffer&& other) noexcept;
  large_buffer& operator=(large_buffer&& other) noexcept;
  ~large_buffer();
};

// Blocks from this size up are 2 MB aligned, rounded up to whole 2 MB and
// advised to use huge pages; smaller ones are whole 4 KB pages.
inline constexpr std::size_t large_buffer_huge_bytes = std::size_t{2} << 20;

// A zeroed block of `bytes`; an empty record (data null) when the kernel
// refuses it or the size cannot be mapped at all. Zero bytes give an empty
// record too.
large_buffer allocate_large_buffer(std::size_t bytes);
// Unmaps the block (nothing for an empty record) and empties the record.
void release_large_buffer(large_buffer& b);

// Faults in the pages of [start, start + bytes) for writing, so that a
// writer later finds them ready. Done in steps of at most 2 MB, so that
// another thread mapping memory meanwhile waits for one step at most. Safe
// while others write there: it never changes the contents. Only a hint: on a
// kernel without the request nothing happens.
void prefault_for_writing(void* start, std::size_t bytes);

template <typename T>
T* large_buffer_as(const large_buffer& b) {
  return static_cast<T*>(b.data);
}
