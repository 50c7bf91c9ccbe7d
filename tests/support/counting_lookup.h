// A host resource lookup whose "malloc" and "free" count the blocks they hand
// out and take back, and whose "malloc" can be told to fail at the n-th call.
// One instance at a time (the functions are plain C pointers).
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vl::test {

struct allocation_counter {
  std::atomic<long> allocations{0};
  std::atomic<long> releases{0};
  std::atomic<long> fail_at{0};  // 1-based call number that fails; 0 never
  std::atomic<long> calls{0};
  bool answer_malloc = true;
  bool answer_free = true;

  long live() const { return allocations - releases; }
  void reset() {
    allocations = 0;
    releases = 0;
    fail_at = 0;
    calls = 0;
    answer_malloc = true;
    answer_free = true;
  }
};

inline allocation_counter& counter() {
  static allocation_counter c;
  return c;
}

inline void* counting_malloc(std::size_t n) {
  allocation_counter& c = counter();
  const long call = ++c.calls;
  if (c.fail_at != 0 && call == c.fail_at) return nullptr;
  void* p = std::malloc(n);
  if (p) ++c.allocations;
  return p;
}

inline void counting_free(void* p) {
  if (p == nullptr) return;
  ++counter().releases;
  std::free(p);
}

inline void* counting_lookup(const char* name) {
  allocation_counter& c = counter();
  if (c.answer_malloc && std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(counting_malloc);
  if (c.answer_free && std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(counting_free);
  return nullptr;
}

}  // namespace vl::test
