/*
 * Checks the aligned allocator's block layout, its failures and the choice of its host functions,
 * and also a base-2 logarithm helper and the MMX byte copy. The recording functions wrap malloc
 * and free and leave the raw address, the size and the freed address in file-level variables.
 * Tests read these right after a call, and reset them first where they expect that no call is
 * made.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/mmx_state.h"
#include "platform/aligned_alloc.h"

namespace vl {
namespace {

void* last_raw = nullptr;
std::size_t last_size = 0;
void* freed = nullptr;

void* recording_malloc(std::size_t n) {
  last_size = n;
  return last_raw = std::malloc(n);
}
void recording_free(void* p) {
  freed = p;
  std::free(p);
}
void* failing_malloc(std::size_t) { return nullptr; }

TEST(aligned_alloc, layout_for_each_alignment) {
  // Alignment 0 must behave like 1. As 24 is not a power of two, rounding with a bit mask would
  // not meet the remainder check below.
  for (std::size_t alignment : {0u, 1u, 2u, 8u, 16u, 32u, 64u, 4096u, 24u}) {
    for (std::size_t size : {0u, 1u, 100u, 4097u}) {
      auto* block = static_cast<unsigned char*>(host_aligned_alloc(recording_malloc, size, alignment));
      ASSERT_NE(block, nullptr);
      const std::size_t a = alignment ? alignment : 1;
      EXPECT_EQ(last_size, size + a + aligned_header_bytes);
      const auto raw = reinterpret_cast<std::uintptr_t>(last_raw);
      const auto at = reinterpret_cast<std::uintptr_t>(block);
      EXPECT_EQ(at % a, 0u);
      EXPECT_GE(at - raw, aligned_header_bytes);
      // The padding after the header is always smaller than the alignment, which is why size + a +
      // header bytes is enough.
      EXPECT_LT(at - raw, aligned_header_bytes + a);
      EXPECT_LE(at + size, raw + last_size);
      std::uintptr_t words[3];
      std::memcpy(words, block - aligned_header_bytes, sizeof words);
      EXPECT_EQ(words[0], raw);
      EXPECT_EQ(words[1], size);
      EXPECT_EQ(words[2], a);
      // The caller's bytes are all overwritten before the free, so the raw address can be found
      // again only if the header lies outside them.
      std::memset(block, 0xA5, size);
      host_aligned_free(recording_free, block);
      EXPECT_EQ(freed, last_raw);
    }
  }
}

TEST(aligned_alloc, alignment_zero_puts_raw_pointer_one_header_below) {
  void* block = host_aligned_alloc(recording_malloc, 10, 0);
  EXPECT_EQ(static_cast<unsigned char*>(block) - static_cast<unsigned char*>(last_raw),
            static_cast<std::ptrdiff_t>(aligned_header_bytes));
  host_aligned_free(recording_free, block);
}

TEST(aligned_alloc, failures_answer_null) {
  EXPECT_EQ(host_aligned_alloc(failing_malloc, 16, 16), nullptr);
  EXPECT_EQ(host_aligned_alloc(nullptr, 16, 16), nullptr);
  last_size = 0;
  // Adding the alignment to this size would wrap round to a small number. The recorded size
  // staying 0 shows that malloc was not called at all.
  EXPECT_EQ(host_aligned_alloc(recording_malloc, SIZE_MAX - 8, 16), nullptr);  // size overflow
  EXPECT_EQ(last_size, 0u);
  freed = nullptr;
  host_aligned_free(recording_free, nullptr);
  EXPECT_EQ(freed, nullptr);
}

TEST(aligned_alloc, ceil_log2_table) {
  const std::int32_t n[] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, 256, 257, INT32_MAX};
  // The result is rounded up: 256 gives 8 and 257 gives 9. Zero and negative values give 0.
  const int expected[] = {0, 0, 0, 0, 1, 2, 2, 3, 8, 9, 31};
  for (std::size_t i = 0; i < std::size(n); ++i) EXPECT_EQ(ceil_log2(n[i]), expected[i]) << n[i];
}

void* only_malloc(const char* name) {
  return std::strcmp(name, "malloc") == 0 ? reinterpret_cast<void*>(recording_malloc) : nullptr;
}
void* both(const char* name) {
  if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(recording_malloc);
  if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(recording_free);
  return nullptr;
}

TEST(aligned_alloc, host_pair_is_used_only_when_both_are_answered) {
  // Memory from one heap must not be freed by another, so a lookup that knows only malloc falls
  // back to the C library for both functions.
  host_memory m = host_memory_from_lookup(only_malloc);
  EXPECT_EQ(m.alloc, static_cast<host_alloc_fn>(std::malloc));
  EXPECT_EQ(m.release, static_cast<host_free_fn>(std::free));
  m = host_memory_from_lookup(both);
  EXPECT_EQ(m.alloc, recording_malloc);
  EXPECT_EQ(m.release, recording_free);
  m = host_memory_from_lookup(nullptr);
  EXPECT_EQ(m.alloc, static_cast<host_alloc_fn>(std::malloc));
}

TEST(memory_routines, copy_bytes_mmx_counts) {
  for (std::size_t count : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 300u, 1000u}) {
    // One guard byte on each side shows writes outside the range, and the offset of 1 makes both
    // addresses odd. The counts lie on and around multiples of 32.
    std::vector<unsigned char> src(count + 2), dst(count + 2, 0xEE);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7 + 1);
    copy_bytes_mmx(dst.data() + 1, src.data() + 1, count);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(dst[count + 1], 0xEE) << count;
    EXPECT_EQ(std::memcmp(dst.data() + 1, src.data() + 1, count), 0) << count;
  }
  // MMX registers share the x87 state, so it has to be released before later x87 floating-point
  // code runs.
  leave_mmx_state();
}

}  // namespace
}  // namespace vl
