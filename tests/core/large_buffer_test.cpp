// Large zeroed blocks: sizes, alignment, zero fill, ownership moves, the
// huge-page advice, faulting in ahead of a writer, and refusals.
#include "core/large_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The size cases expect requests below this to round up to whole 4096-byte pages with page
// alignment, and requests of this size or more to round up to whole multiples of it, aligned to
// it.
constexpr std::size_t huge = large_buffer_huge_bytes;

// Whether [p, p + bytes) is mapped in this process, by page.
bool mapped(const void* p, std::size_t bytes) {
  // mincore fails when any page in the range is unmapped, so a zero return means every page is
  // mapped; it wants one result byte per page and a page-aligned start, which each block start
  // here is. For 4097 bytes and a 4096-byte page the vector holds 2 bytes.
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> pages((bytes + page - 1) / page);
  return mincore(const_cast<void*>(p), bytes, pages.data()) == 0;
}

// The VmFlags line of the mapping that starts at p, from /proc/self/smaps.
std::string mapping_flags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool in = false;
  // Each mapping in smaps starts with a header line "start-end perms ..." in hex, and the field
  // lines after it, up to the next header, belong to that mapping.
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  while (std::getline(smaps, line)) {
    const auto dash = line.find('-');
    // A header is told from a field line by its first non-hex character being the dash, with no
    // space before it; in then records whether p lies in [start, end) of that mapping and stays
    // set through its field lines.
    if (dash != std::string::npos && dash > 0 && line.find(' ') > dash &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      in = std::stoull(line.substr(0, dash), nullptr, 16) <= start &&
           start < std::stoull(line.substr(dash + 1), nullptr, 16);
      continue;
    }
    // Only the VmFlags line of the mapping holding p is returned; an empty string means no such
    // mapping or no such line, and then a search for a flag finds nothing.
    if (in && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return {};
}

// Checks the requested bytes only, not the rounded-up tail of the mapping.
bool all_zero(const large_buffer& b) {
  const auto* p = static_cast<const unsigned char*>(b.data);
  for (std::size_t i = 0; i < b.bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

struct size_case {
  std::size_t bytes;
  std::size_t mapped;     // expected mapping length
  std::size_t alignment;  // expected alignment of the start
};

class large_buffer_sizes : public ::testing::TestWithParam<size_case> {};

// Each case checks the record's sizes and start alignment, that the whole mapping is present and
// zero, and that the first and last requested bytes take writes.
TEST_P(large_buffer_sizes, gives_a_zeroed_writable_aligned_block_of_the_size) {
  const size_case c = GetParam();
  large_buffer b = allocate_large_buffer(c.bytes);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.bytes, c.bytes);
  EXPECT_EQ(b.mapped, c.mapped);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data) % c.alignment, 0u);
  EXPECT_TRUE(mapped(b.data, b.mapped));
  EXPECT_TRUE(all_zero(b));
  auto* p = static_cast<unsigned char*>(b.data);
  p[0] = 1;
  p[c.bytes - 1] = 2;
  // In the 1-byte case both writes hit the same byte, so the second value, 2, is what stays.
  EXPECT_EQ(p[0], c.bytes > 1 ? 1 : 2);
  EXPECT_EQ(p[c.bytes - 1], 2);
}

// Worked cases: 4097 bytes needs two 4096-byte pages, 8192; huge + 1 needs two huge units; 37 <<
// 20 rounds up to 38 << 20, the next multiple of the unit.
INSTANTIATE_TEST_SUITE_P(sizes, large_buffer_sizes,
                         ::testing::Values(size_case{1, 4096, 4096}, size_case{4095, 4096, 4096},
                                           size_case{4096, 4096, 4096}, size_case{4097, 8192, 4096},
                                           size_case{huge - 1, huge, 4096}, size_case{huge, huge, huge},
                                           size_case{huge + 1, 2 * huge, huge},
                                           size_case{37u << 20, 38u << 20, huge}));

TEST(large_buffer, zero_bytes_and_sizes_that_cannot_be_mapped_give_an_empty_record) {
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  // Overflow of the rounding, more than the address space, more than any
  // machine has: each refused without a crash and without a block.
  for (std::size_t bytes : {std::size_t{0}, max, max - 4096, max / 2, std::size_t{1} << 62, std::size_t{1} << 50}) {
    // SCOPED_TRACE tags any failure with the size being tried.
    SCOPED_TRACE(bytes);
    large_buffer b = allocate_large_buffer(bytes);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.bytes, 0u);
    EXPECT_EQ(b.mapped, 0u);
  }
  // A refusal leaves the next request unharmed.
  large_buffer after = allocate_large_buffer(huge);
  EXPECT_NE(after.data, nullptr);
}

TEST(large_buffer, a_move_hands_the_block_over_and_assignment_releases_the_old_one) {
  large_buffer a = allocate_large_buffer(3 * huge);
  ASSERT_NE(a.data, nullptr);
  static_cast<unsigned char*>(a.data)[12345] = 7;
  void* const block = a.data;

  large_buffer b(std::move(a));
  // The source must be left as the empty record, so its destructor has nothing to unmap.
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.bytes, 0u);
  EXPECT_EQ(a.mapped, 0u);
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.bytes, 3 * huge);
  EXPECT_EQ(static_cast<unsigned char*>(b.data)[12345], 7);

  large_buffer c = allocate_large_buffer(huge);
  ASSERT_NE(c.data, nullptr);
  void* const replaced = c.data;
  c = std::move(b);
  EXPECT_EQ(c.data, block);
  EXPECT_EQ(b.data, nullptr);
  // Move assignment unmaps the block c held before taking b's, so mincore then fails on that
  // range.
  EXPECT_FALSE(mapped(replaced, huge));

  // Self-assignment keeps the block.
  large_buffer& same = c;
  // The assignment must notice that source and target are one object; releasing first would lose
  // the block and the byte written at 12345.
  c = std::move(same);
  EXPECT_EQ(c.data, block);
  EXPECT_EQ(static_cast<unsigned char*>(c.data)[12345], 7);

  release_large_buffer(c);
  EXPECT_EQ(c.data, nullptr);
  EXPECT_FALSE(mapped(block, 3 * huge));
  release_large_buffer(c);  // twice: nothing happens
  EXPECT_EQ(c.mapped, 0u);
}

TEST(large_buffer, the_destructor_releases_the_block) {
  void* block = nullptr;
  {
    // huge + 4096 rounds up to 2 * huge, so that whole range is checked once the scope ends.
    large_buffer b = allocate_large_buffer(huge + 4096);
    block = b.data;
    ASSERT_NE(block, nullptr);
  }
  EXPECT_FALSE(mapped(block, 2 * huge));
}

TEST(large_buffer, large_blocks_are_advised_to_use_huge_pages_where_the_kernel_has_them) {
  if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  large_buffer big = allocate_large_buffer(4 * huge);
  large_buffer small = allocate_large_buffer(huge / 2);
  ASSERT_NE(big.data, nullptr);
  ASSERT_NE(small.data, nullptr);
  // The kernel lists "hg" in VmFlags for a mapping given huge-page advice; the leading space keeps
  // the match to a whole flag. Half a huge unit is below the threshold, so small must not have it.
  EXPECT_NE(mapping_flags(big.data).find(" hg"), std::string::npos) << mapping_flags(big.data);
  EXPECT_EQ(mapping_flags(small.data).find(" hg"), std::string::npos) << mapping_flags(small.data);
}

TEST(large_buffer, faulting_in_keeps_what_was_written_and_the_zeros) {
  large_buffer b = allocate_large_buffer(5 * huge + 100);
  ASSERT_NE(b.data, nullptr);
  auto* p = static_cast<unsigned char*>(b.data);
  // Every 65537th byte gets 1 + i % 251, which lies in 1..251 and so is never 0 and can be told
  // apart from the untouched zeros.
  for (std::size_t i = 0; i < b.bytes; i += 65537) p[i] = static_cast<unsigned char>(1 + i % 251);
  // Unaligned ends, a whole block, an empty range, past the end of the block.
  prefault_for_writing(p + 777, huge + 3);
  prefault_for_writing(p, b.bytes);
  prefault_for_writing(p + 10, 0);
  prefault_for_writing(nullptr, 4096);
  prefault_for_writing(p + b.bytes - 1, 1);
  for (std::size_t i = 0; i < b.bytes; ++i) {
    // Bytes at multiples of 65537 must keep their written value; all others must still read 0.
    const unsigned char want = i % 65537 == 0 ? static_cast<unsigned char>(1 + i % 251) : 0;
    ASSERT_EQ(p[i], want) << i;
  }
}

TEST(large_buffer, faulting_in_beside_a_writer_changes_nothing_it_writes) {
  large_buffer b = allocate_large_buffer(16 * huge);
  ASSERT_NE(b.data, nullptr);
  auto* samples = static_cast<int16_t*>(b.data);
  const std::size_t count = b.bytes / sizeof(int16_t);
  std::thread helper([&b] {
    // Backwards, so the two meet in the middle.
    for (std::size_t k = 16; k-- > 0;) prefault_for_writing(static_cast<char*>(b.data) + k * huge, huge);
  });
  // These writes run while the helper prefaults; i * 7 narrowed to int16_t is computed the same
  // way in the check, so any sample the prefault overwrote shows up there.
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i * 7);
  helper.join();
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(samples[i], static_cast<int16_t>(i * 7)) << i;
}

}  // namespace
