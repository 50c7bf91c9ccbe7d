// A block_allocator over aligned_alloc that counts live blocks and can be told
// to fail, so tests see leaks and take the allocation-failure paths.
#pragma once

#include <cstdlib>
#include <set>

#include "platform/block_allocator.h"

namespace vl::test {

class test_allocator {
 public:
  test_allocator() : mem_{&alloc_fn, &free_fn, this} {}
  ~test_allocator() {
    for (void* p : live_) std::free(p);
  }
  test_allocator(const test_allocator&) = delete;
  test_allocator& operator=(const test_allocator&) = delete;

  const block_allocator& mem() const { return mem_; }
  std::size_t live() const { return live_.size(); }
  // The next `n` allocations fail (n < 0: all of them).
  void fail_next(int n) { fail_ = n; }
  int allocations() const { return allocations_; }

 private:
  static void* alloc_fn(void* owner, std::size_t size, std::size_t alignment) {
    auto* self = static_cast<test_allocator*>(owner);
    ++self->allocations_;
    if (self->fail_ != 0) {
      if (self->fail_ > 0) --self->fail_;
      return nullptr;
    }
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p) self->live_.insert(p);
    return p;
  }
  static void free_fn(void* owner, void* block) {
    if (!block) return;
    auto* self = static_cast<test_allocator*>(owner);
    self->live_.erase(block);
    std::free(block);
  }

  block_allocator mem_;
  std::set<void*> live_;
  int fail_ = 0;
  int allocations_ = 0;
};

}  // namespace vl::test
