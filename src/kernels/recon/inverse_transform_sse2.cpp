// Inverse transforms, SSE2 form: one column (or a group of four rows of it) per
// register, wrapping 16- or 32-bit lanes, aligned 16-byte block accesses.
#include <emmintrin.h>

#include <type_traits>

#include "kernels/recon/inverse_transform.h"
#include "kernels/recon/transform_passes.h"

namespace vl {
namespace {

// Eight 16-bit lanes.
struct v16x8 {
  using coeff = coeff16;
  // A row of an 8x8 block fills exactly one register.
  static constexpr int lanes = 8;
  __m128i v;
  // Lanes wrap on overflow and do not saturate, so intermediate sums outside 16 bits lose their
  // high bits.
  friend v16x8 operator+(v16x8 a, v16x8 b) { return {_mm_add_epi16(a.v, b.v)}; }
  friend v16x8 operator-(v16x8 a, v16x8 b) { return {_mm_sub_epi16(a.v, b.v)}; }
  friend v16x8 operator>>(v16x8 a, int s) { return {_mm_srai_epi16(a.v, s)}; }
  // The aligned load faults on an address that is not a multiple of 16, hence the alignment
  // demanded of the block.
  static v16x8 load(const coeff* p) { return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))}; }
  static void store(coeff* p, v16x8 x) { _mm_store_si128(reinterpret_cast<__m128i*>(p), x.v); }
  static v16x8 splat(coeff c) { return {_mm_set1_epi16(c)}; }
  // Only lane 0 receives 32; the remaining lanes are zero, so the other coefficients of that
  // register are unchanged.
  static v16x8 dc_rounding() { return {_mm_cvtsi32_si128(32)}; }
  static v16x8 dc_rounding_all() { return {_mm_set1_epi16(32)}; }
  static void transpose(v16x8* r) {
    // Three rounds of interleaving double the group size each time. The a values pair up two rows,
    // the b values hold two columns of four rows (b0 has columns 0 and 1 of rows 0 to 3, b4 the
    // same of rows 4 to 7), and the 64-bit step joins the upper and lower four rows into full
    // columns.
    const __m128i a0 = _mm_unpacklo_epi16(r[0].v, r[1].v), a1 = _mm_unpackhi_epi16(r[0].v, r[1].v);
    const __m128i a2 = _mm_unpacklo_epi16(r[2].v, r[3].v), a3 = _mm_unpackhi_epi16(r[2].v, r[3].v);
    const __m128i a4 = _mm_unpacklo_epi16(r[4].v, r[5].v), a5 = _mm_unpackhi_epi16(r[4].v, r[5].v);
    const __m128i a6 = _mm_unpacklo_epi16(r[6].v, r[7].v), a7 = _mm_unpackhi_epi16(r[6].v, r[7].v);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0].v = _mm_unpacklo_epi64(b0, b4);
    r[1].v = _mm_unpackhi_epi64(b0, b4);
    r[2].v = _mm_unpacklo_epi64(b1, b5);
    r[3].v = _mm_unpackhi_epi64(b1, b5);
    r[4].v = _mm_unpacklo_epi64(b2, b6);
    r[5].v = _mm_unpackhi_epi64(b2, b6);
    r[6].v = _mm_unpacklo_epi64(b3, b7);
    r[7].v = _mm_unpackhi_epi64(b3, b7);
  }
};

// Four 16-bit lanes in the low half of a register (4x4 blocks of 8-byte rows).
struct v16x4 {
  using coeff = coeff16;
  // Arithmetic still runs on all eight lanes, but only the low four carry meaning.
  static constexpr int lanes = 4;
  __m128i v;
  friend v16x4 operator+(v16x4 a, v16x4 b) { return {_mm_add_epi16(a.v, b.v)}; }
  friend v16x4 operator-(v16x4 a, v16x4 b) { return {_mm_sub_epi16(a.v, b.v)}; }
  friend v16x4 operator>>(v16x4 a, int s) { return {_mm_srai_epi16(a.v, s)}; }
  // Reads just 8 bytes and has no 16-byte alignment requirement, which matters because every
  // second row of a 4x4 coeff16 block starts 8 bytes past such a boundary.
  static v16x4 load(const coeff* p) { return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))}; }
  // Writes the low half only; a full store would spill over the next row.
  static void store(coeff* p, v16x4 x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x.v); }
  static v16x4 splat(coeff c) { return {_mm_set1_epi16(c)}; }
  static v16x4 dc_rounding() { return {_mm_cvtsi32_si128(32)}; }
  static v16x4 dc_rounding_all() { return {_mm_set1_epi16(32)}; }
  static void transpose(v16x4* r) {
    // The low halves hold all the data, so no high unpack of words is needed. lo then contains
    // columns 0 and 1, hi columns 2 and 3.
    const __m128i a0 = _mm_unpacklo_epi16(r[0].v, r[1].v), a1 = _mm_unpacklo_epi16(r[2].v, r[3].v);
    const __m128i lo = _mm_unpacklo_epi32(a0, a1), hi = _mm_unpackhi_epi32(a0, a1);
    r[0].v = lo;
    // Moves column 1 from the high half to the low one. The transposed registers may keep
    // leftovers in their upper halves, which store drops.
    r[1].v = _mm_unpackhi_epi64(lo, lo);
    r[2].v = hi;
    r[3].v = _mm_unpackhi_epi64(hi, hi);
  }
};

// Four 32-bit lanes.
struct v32x4 {
  using coeff = coeff32;
  static constexpr int lanes = 4;
  __m128i v;
  friend v32x4 operator+(v32x4 a, v32x4 b) { return {_mm_add_epi32(a.v, b.v)}; }
  friend v32x4 operator-(v32x4 a, v32x4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
  // Shifts in copies of the sign bit, so negative results round the same way as in the plain form.
  friend v32x4 operator>>(v32x4 a, int s) { return {_mm_srai_epi32(a.v, s)}; }
  static v32x4 load(const coeff* p) { return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))}; }
  static void store(coeff* p, v32x4 x) { _mm_store_si128(reinterpret_cast<__m128i*>(p), x.v); }
  static v32x4 splat(coeff c) { return {_mm_set1_epi32(c)}; }
  static v32x4 dc_rounding() { return {_mm_cvtsi32_si128(32)}; }
  static v32x4 dc_rounding_all() { return {_mm_set1_epi32(32)}; }
  static void transpose(v32x4* r) {
    // Two rounds are enough for four lanes: a0 and a1 hold columns 0 and 1 of the upper and lower
    // row pairs, a2 and a3 columns 2 and 3. All four are computed before r is overwritten.
    const __m128i a0 = _mm_unpacklo_epi32(r[0].v, r[1].v), a1 = _mm_unpacklo_epi32(r[2].v, r[3].v);
    const __m128i a2 = _mm_unpackhi_epi32(r[0].v, r[1].v), a3 = _mm_unpackhi_epi32(r[2].v, r[3].v);
    r[0].v = _mm_unpacklo_epi64(a0, a1);
    r[1].v = _mm_unpackhi_epi64(a0, a1);
    r[2].v = _mm_unpacklo_epi64(a2, a3);
    r[3].v = _mm_unpackhi_epi64(a2, a3);
  }
};

// Chosen so that one register holds exactly one row of four, whichever the coefficient width.
template <class Coeff>
using vec4x4 = std::conditional_t<std::is_same_v<Coeff, coeff16>, v16x4, v32x4>;
// With coeff32 a row of eight spans two registers, with coeff16 it fits in one.
template <class Coeff>
using vec8x8 = std::conditional_t<std::is_same_v<Coeff, coeff16>, v16x8, v32x4>;

}  // namespace

template <class Coeff>
void inverse_transform_sse2::inverse_transform4x4(void* coeffs) {
  detail::transform_block_simd<vec4x4<Coeff>, 4>(static_cast<Coeff*>(coeffs));
}
template <class Coeff>
void inverse_transform_sse2::inverse_transform4x4_dc_only(void* coeffs) {
  // Uses the full-width type even for 4x4: all results are equal, so row boundaries do not matter
  // and 16 coeff16 values fit in two registers. Its loads and stores are therefore 16-byte aligned
  // ones, unlike those of the full coeff16 4x4 transform.
  detail::dc_only_block_simd<vec8x8<Coeff>, 4>(static_cast<Coeff*>(coeffs));
}
template <class Coeff>
void inverse_transform_sse2::inverse_transform8x8(void* coeffs) {
  // For coeff32 the 64 coefficients take sixteen registers' worth of memory, for coeff16 eight.
  detail::transform_block_simd<vec8x8<Coeff>, 8>(static_cast<Coeff*>(coeffs));
}
template <class Coeff>
void inverse_transform_sse2::inverse_transform8x8_dc_only(void* coeffs) {
  detail::dc_only_block_simd<vec8x8<Coeff>, 8>(static_cast<Coeff*>(coeffs));
}

// Unlike the MMX list this one is complete: the full 8x8 transform exists here for coeff32 too.
template void inverse_transform_sse2::inverse_transform4x4<coeff16>(void*);
template void inverse_transform_sse2::inverse_transform4x4_dc_only<coeff16>(void*);
template void inverse_transform_sse2::inverse_transform8x8<coeff16>(void*);
template void inverse_transform_sse2::inverse_transform8x8_dc_only<coeff16>(void*);
template void inverse_transform_sse2::inverse_transform4x4<coeff32>(void*);
template void inverse_transform_sse2::inverse_transform4x4_dc_only<coeff32>(void*);
template void inverse_transform_sse2::inverse_transform8x8<coeff32>(void*);
template void inverse_transform_sse2::inverse_transform8x8_dc_only<coeff32>(void*);

}  // namespace vl
