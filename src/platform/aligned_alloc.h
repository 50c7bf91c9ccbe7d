// Allocation through the host's memory functions, aligned to a boundary.
//
// Block layout: the caller sees `size` bytes at a multiple of the alignment.
// The three pointer-sized words directly below the block hold, from the lowest
// address up, the pointer the allocation function answered, the requested size
// and the alignment; only the lowest is read back. The raw allocation is
// size + alignment + `aligned_header_bytes` bytes and the block ends inside it.
//
// Threading: as thread-safe as the host's functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vl {

// The host's "malloc" and "free" answers (or the standard library's pair).
using host_alloc_fn = void* (*)(std::size_t size);
using host_free_fn = void (*)(void* block);

inline constexpr std::size_t aligned_header_bytes = 3 * sizeof(void*);

// Answers the block, or null when the allocation function fails or the size
// cannot be represented. An alignment of 0 counts as 1.
void* host_aligned_alloc(host_alloc_fn alloc, std::size_t size, std::size_t alignment);
// Hands the raw pointer stored below `block` to `release`, which must match the
// allocation function used. A null block is ignored.
void host_aligned_free(host_free_fn release, void* block);

// Number of bits needed to code the values 0..n-1: 0 for n <= 1, else the
// smallest k with 2^k >= n.
int ceil_log2(std::int32_t n);

// The memory functions a lookup answers: the host's pair only when it answers
// both "malloc" and "free", else the standard library's pair (so that a block
// is always released by the function that matches its allocation).
struct host_memory {
  host_alloc_fn alloc;
  host_free_fn release;
};

// A host function that answers a function pointer for a zero-terminated name,
// or null.
using resource_lookup_fn = void* (*)(const char* name);

host_memory host_memory_from_lookup(resource_lookup_fn lookup);

}  // namespace vl
