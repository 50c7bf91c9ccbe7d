// Coefficient transposes, SSE2 form: register transposes of 4x4 tiles (32-bit)
// or of the whole 8x8 block (16-bit).
#include <emmintrin.h>

#include "kernels/recon/coeff_transpose.h"

namespace vl {
namespace {

// Transposes coefficient blocks in SSE2 registers: a block is loaded whole, interleaved in steps
// of growing element width, and written back to the same rows. The public members choose the
// 16-bit or 32-bit routine from sizeof(Coeff) at compile time. Each routine finishes its loads
// before its first store, which is what makes working in place possible.
__m128i* row(void* block, std::ptrdiff_t stride, int r) {
  return reinterpret_cast<__m128i*>(static_cast<unsigned char*>(block) + r * stride);
}

// Four rows of four 32-bit lanes.
void transpose4x4_epi32(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  // t0 = a0 b0 a1 b1 and t1 = c0 d0 c1 d1, so their low halves join to column 0 (a0 b0 c0 d0) and
  // their high halves to column 1. The temporaries must be complete before a is overwritten.
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// A 4x4 tile of 32-bit coefficients at column group (r, k) of an 8x8 block.
struct tile {
  __m128i v[4];
  void load(void* block, std::ptrdiff_t stride, int r, int k) {
    // r and k count tiles, not coefficients: k is added to an __m128i pointer, so k = 1 moves 16
    // bytes, or four coefficients.
    for (int i = 0; i < 4; ++i) v[i] = _mm_load_si128(row(block, stride, 4 * r + i) + k);
  }
  void store(void* block, std::ptrdiff_t stride, int r, int k) const {
    for (int i = 0; i < 4; ++i) _mm_store_si128(row(block, stride, 4 * r + i) + k, v[i]);
  }
  void transpose() { transpose4x4_epi32(v[0], v[1], v[2], v[3]); }
};

void transpose4x4_16(void* block, std::ptrdiff_t stride) {
  __m128i r[4];
  for (int i = 0; i < 4; ++i) r[i] = _mm_loadl_epi64(row(block, stride, i));
  // Written as row and column digits, a = 00 10 01 11 02 12 03 13. The 32-bit step then gives lo =
  // 00 10 20 30 01 11 21 31, two finished rows in one register.
  const __m128i a = _mm_unpacklo_epi16(r[0], r[1]), b = _mm_unpacklo_epi16(r[2], r[3]);
  const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
  _mm_storel_epi64(row(block, stride, 0), lo);
  // The 64-bit store writes only the low half, so the high half is moved down first.
  _mm_storel_epi64(row(block, stride, 1), _mm_unpackhi_epi64(lo, lo));
  _mm_storel_epi64(row(block, stride, 2), hi);
  _mm_storel_epi64(row(block, stride, 3), _mm_unpackhi_epi64(hi, hi));
}

void transpose8x8_16(void* block, std::ptrdiff_t stride) {
  __m128i r[8], a[8], b[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_load_si128(row(block, stride, i));
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  // i picks source rows 0-3 or 4-7; b[4 * i + n] then holds columns 2n and 2n + 1 of those four
  // rows.
  for (int i = 0; i < 2; ++i) {
    b[4 * i + 0] = _mm_unpacklo_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 1] = _mm_unpackhi_epi32(a[4 * i], a[4 * i + 2]);
    b[4 * i + 2] = _mm_unpacklo_epi32(a[4 * i + 1], a[4 * i + 3]);
    b[4 * i + 3] = _mm_unpackhi_epi32(a[4 * i + 1], a[4 * i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    _mm_store_si128(row(block, stride, 2 * i), _mm_unpacklo_epi64(b[i], b[4 + i]));
    _mm_store_si128(row(block, stride, 2 * i + 1), _mm_unpackhi_epi64(b[i], b[4 + i]));
  }
}

void transpose4x4_32(void* block, std::ptrdiff_t stride) {
  tile t;
  t.load(block, stride, 0, 0);
  t.transpose();
  t.store(block, stride, 0, 0);
}

void transpose8x8_32(void* block, std::ptrdiff_t stride) {
  tile t00, t01, t10, t11;
  t00.load(block, stride, 0, 0);
  t01.load(block, stride, 0, 1);
  t10.load(block, stride, 1, 0);
  t11.load(block, stride, 1, 1);
  t00.transpose();
  t01.transpose();
  t10.transpose();
  t11.transpose();
  t00.store(block, stride, 0, 0);
  // The off-diagonal tiles also trade places: row 5, column 2 sits in t10 at (1, 2), turns to (2,
  // 1) and lands at row 2, column 5.
  t10.store(block, stride, 0, 1);
  t01.store(block, stride, 1, 0);
  t11.store(block, stride, 1, 1);
}

}  // namespace

template <class Coeff>
void coeff_transpose_sse2::transpose_coeffs4x4(void* block, std::ptrdiff_t row_stride) {
  if constexpr (sizeof(Coeff) == 2) transpose4x4_16(block, row_stride);
  else transpose4x4_32(block, row_stride);
}
template <class Coeff>
void coeff_transpose_sse2::transpose_coeffs8x8(void* block, std::ptrdiff_t row_stride) {
  if constexpr (sizeof(Coeff) == 2) transpose8x8_16(block, row_stride);
  else transpose8x8_32(block, row_stride);
}

template void coeff_transpose_sse2::transpose_coeffs4x4<coeff16>(void*, std::ptrdiff_t);
template void coeff_transpose_sse2::transpose_coeffs8x8<coeff16>(void*, std::ptrdiff_t);
template void coeff_transpose_sse2::transpose_coeffs4x4<coeff32>(void*, std::ptrdiff_t);
template void coeff_transpose_sse2::transpose_coeffs8x8<coeff32>(void*, std::ptrdiff_t);

}  // namespace vl
