// Loads and stores of MMX registers for the colour row kernels: unaligned
// 4- and 8-byte accesses, and the non-temporal 8-byte store of the MMX
// extensions. Included only by the _mmx translation units.
#pragma once

#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace vl::detail {

inline __m64 cc_load8(const void* p) {
  __m64 m;
  std::memcpy(&m, p, 8);
  return m;
}

inline __m64 cc_load4(const void* p) {
  std::int32_t t;
  std::memcpy(&t, p, 4);
  return _mm_cvtsi32_si64(t);
}

template <bool NonTemporal = false>
inline void cc_store8(void* p, __m64 m) {
  if constexpr (NonTemporal)
    _mm_stream_pi(static_cast<__m64*>(p), m);
  else
    std::memcpy(p, &m, 8);
}

inline void cc_store4(void* p, __m64 m) {
  const std::int32_t t = _mm_cvtsi64_si32(m);
  std::memcpy(p, &t, 4);
}

// A prefetch hint for a destination 256 bytes ahead; the address is never
// dereferenced, so it is formed as an integer.
inline void cc_prefetch_ahead(const void* p) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + 256), _MM_HINT_NTA);
}

}  // namespace vl::detail
