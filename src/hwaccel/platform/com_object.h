// Base of every platform interface: a reference count shared by threads.
//
// An object starts with one reference, which its creator hands out. AddRef and
// Release answer the count after the call; the Release that brings it to 0
// deletes the object. Objects answer no other interface (there is no
// QueryInterface): a service is reached through the call that hands it out.
// Implementations may override the two calls (to count or audit them) and must
// then keep this contract.
#pragma once

#include <atomic>
#include <cstdint>

namespace vl::hw {

class com_object {
 public:
  com_object(const com_object&) = delete;
  com_object& operator=(const com_object&) = delete;

  virtual std::uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  virtual std::uint32_t Release() {
    const std::uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }

  // For tests and audits: the count now.
  std::uint32_t ref_count() const { return refs_.load(std::memory_order_acquire); }

 protected:
  com_object() = default;
  virtual ~com_object() = default;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace vl::hw
