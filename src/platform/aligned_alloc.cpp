/*
 * Wraps a plain allocate and release pair so that blocks can have a chosen alignment, and picks
 * which pair to use.
 */
#include "platform/aligned_alloc.h"

#include <cstdlib>
#include <cstring>

namespace vl {

void* host_aligned_alloc(host_alloc_fn alloc, std::size_t size, std::size_t alignment) {
  if (alloc == nullptr) return nullptr;
  if (alignment == 0) alignment = 1;
  // Keeps the sum on the next line from wrapping round to a small allocation.
  if (size > SIZE_MAX - alignment - aligned_header_bytes) return nullptr;
  void* raw = alloc(size + alignment + aligned_header_bytes);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(raw);
  // With 8-byte pointers, base 1008 and alignment 16, 1008 + 24 + 15 = 1047 rounds down to 1040,
  // so the offset is 32 and the 24 header bytes fit below.
  const std::uintptr_t offset = (base + aligned_header_bytes + alignment - 1) / alignment * alignment - base;
  auto* block = static_cast<unsigned char*>(raw) + offset;
  const std::uintptr_t words[3] = {base, size, alignment};
  // Copied bytewise because a small alignment can leave the header words unaligned.
  std::memcpy(block - aligned_header_bytes, words, sizeof words);
  return block;
}

void host_aligned_free(host_free_fn release, void* block) {
  if (block == nullptr || release == nullptr) return;
  std::uintptr_t raw = 0;
  std::memcpy(&raw, static_cast<unsigned char*>(block) - aligned_header_bytes, sizeof raw);
  release(reinterpret_cast<void*>(raw));
}

int ceil_log2(std::int32_t n) {
  if (n <= 1) return 0;
  int count = 0;
  // For n = 5, v runs 4, 2, 1, which gives 3.
  for (std::int32_t v = n - 1; v > 0; v >>= 1) ++count;
  return count;
}

host_memory host_memory_from_lookup(resource_lookup_fn lookup) {
  host_memory m{std::malloc, std::free};
  if (lookup == nullptr) return m;
  auto* alloc = reinterpret_cast<host_alloc_fn>(lookup("malloc"));
  auto* release = reinterpret_cast<host_free_fn>(lookup("free"));
  if (alloc != nullptr && release != nullptr) m = host_memory{alloc, release};
  return m;
}

}  // namespace vl
