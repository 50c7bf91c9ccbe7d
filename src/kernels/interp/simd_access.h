// Unaligned loads and stores of 2, 4, 8 or 16 bytes into the low bytes of an
// SSE2 or MMX register, and the sliding window of six source rows that every
// vertical six-tap filter walks down. Shared by the SIMD kernel translation
// units of this folder.
#pragma once

#include <emmintrin.h>
#include <mmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vl::detail {

namespace sse2 {

template <int N>
__m128i load(const std::uint8_t* p) {
  static_assert(N == 2 || N == 4 || N == 8 || N == 16);
  if constexpr (N == 2 || N == 4) {
    std::int32_t v = 0;
    std::memcpy(&v, p, N);
    return _mm_cvtsi32_si128(v);
  } else if constexpr (N == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

template <int N>
void store(std::uint8_t* p, __m128i v) {
  static_assert(N == 2 || N == 4 || N == 8 || N == 16);
  if constexpr (N == 2 || N == 4) {
    const std::int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, N);
  } else if constexpr (N == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

}  // namespace sse2

namespace mmx {

template <int N>
__m64 load(const std::uint8_t* p) {
  static_assert(N == 2 || N == 4);
  std::int32_t v = 0;
  std::memcpy(&v, p, N);
  return _mm_cvtsi32_si64(v);
}

template <int N>
void store(std::uint8_t* p, __m64 v) {
  static_assert(N == 2 || N == 4);
  const std::int32_t x = _mm_cvtsi64_si32(v);
  std::memcpy(p, &x, N);
}

}  // namespace mmx

// Walks rows 0 .. rows - 1 of a vertical six-tap filter: row(k) loads source
// row k (-2 .. rows + 2, each once), out(y, tap(r(y - 2), ..., r(y + 3))).
// Two rows a step, which halves the moves that slide the window.
template <class Row, class Tap, class Out>
[[gnu::always_inline]] inline void six_row_window(int rows, Row&& row, Tap&& tap, Out&& out) {
  auto r0 = row(-2), r1 = row(-1), r2 = row(0), r3 = row(1), r4 = row(2);
  int y = 0;
  for (; y + 2 <= rows; y += 2) {
    const auto r5 = row(y + 3);
    out(y, tap(r0, r1, r2, r3, r4, r5));
    const auto r6 = row(y + 4);
    out(y + 1, tap(r1, r2, r3, r4, r5, r6));
    r0 = r2;
    r1 = r3;
    r2 = r4;
    r3 = r5;
    r4 = r6;
  }
  if (y < rows) out(y, tap(r0, r1, r2, r3, r4, row(y + 3)));
}

}  // namespace vl::detail
