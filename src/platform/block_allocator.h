// The allocation pair through which the front end takes its blocks (input
// buffers, slice group maps, SEI payload buffers): the decoder core's aligned
// allocation over the host's functions, so that tests can inject failures.
#pragma once

#include <cstddef>

#include "platform/aligned_alloc.h"

namespace vl {

struct block_allocator {
  // Answers a block of `size` bytes aligned to `alignment`, or null.
  void* (*alloc)(void* owner, std::size_t size, std::size_t alignment);
  // Releases a block `alloc` answered; null is ignored.
  void (*free)(void* owner, void* block);
  void* owner;
};

// The allocator over `host_aligned_alloc` and `host_aligned_free` with the
// host's pair in `mem`, which must outlive the answer.
block_allocator host_block_allocator(const host_memory& mem);

}  // namespace vl
