/*
 * Adapts a pair of host memory functions to the allocator interface by passing the pair as the
 * owner.
 */
#include "platform/block_allocator.h"

namespace vl {

namespace {

void* alloc_through_host(void* owner, std::size_t size, std::size_t alignment) {
  return host_aligned_alloc(static_cast<const host_memory*>(owner)->alloc, size, alignment);
}

void free_through_host(void* owner, void* block) {
  host_aligned_free(static_cast<const host_memory*>(owner)->release, block);
}

}  // namespace

block_allocator host_block_allocator(const host_memory& mem) {
  // The cast only fits the owner's type; both adapters read the pair as const.
  return block_allocator{&alloc_through_host, &free_through_host, const_cast<host_memory*>(&mem)};
}

}  // namespace vl
