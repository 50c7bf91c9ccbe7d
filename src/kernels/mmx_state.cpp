/*
 * Two independent memory helpers, one that ends MMX use and one that copies through ordinary
 * 64-bit variables, so the copy needs no MMX cleanup after it.
 */
#include "kernels/mmx_state.h"

#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace vl {

void leave_mmx_state() { _mm_empty(); }

void copy_bytes_mmx(void* dst, const void* src, std::size_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  constexpr std::size_t prefetch_distance = 256;
  // A count of 100 takes three steps and leaves 4 bytes for the tail.
  if (count > 32) {
    while (count >= 32) {
      // The prefetch is issued only inside the destination.
      if (count >= prefetch_distance + 32) _mm_prefetch(reinterpret_cast<const char*>(d + prefetch_distance), _MM_HINT_NTA);
      std::uint64_t a, b, c, e;
      // Going through memcpy lets both pointers have any alignment.
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + 8, 8);
      std::memcpy(&c, s + 16, 8);
      std::memcpy(&e, s + 24, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + 8, &b, 8);
      std::memcpy(d + 16, &c, 8);
      std::memcpy(d + 24, &e, 8);
      d += 32;
      s += 32;
      count -= 32;
    }
  }
  while (count-- > 0) *d++ = *s++;
}

}  // namespace vl
