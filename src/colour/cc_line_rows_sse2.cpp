// Line filter row kernels, SSE2 form.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/cc_line_rows.h"

namespace vl::detail {

namespace {

// The rows are host frame rows, source rows or scratch rows: the unaligned
// moves serve all three (on aligned rows they cost the same).
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store16(std::uint8_t* p, __m128i m) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), m); }

__m128i avg_at(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t i) {
  // The instruction computes (a + b + 1) >> 1 with a wider intermediate, so bytes need no
  // unpacking here: 255 and 254 give 255.
  return _mm_avg_epu8(load16(a + i), load16(b + i));
}

// (-1, 5, 5, -1)/8 on eight 16-bit lanes, clamped at 0 by the unsigned
// saturating subtraction (the lanes stay below 2555).
__m128i interp_lanes(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i bc = _mm_add_epi16(b, c);
  // Multiplies by 5 as 4 * bc + bc; with bc at most 510 the lane holds 2550 before the rounding 4
  // is added.
  const __m128i five = _mm_add_epi16(_mm_slli_epi16(bc, 2), bc);
  return _mm_srli_epi16(_mm_subs_epu16(_mm_add_epi16(five, _mm_set1_epi16(4)), _mm_add_epi16(a, d)), 3);
}

__m128i interp16_at(const std::uint8_t* const r[4], std::ptrdiff_t i) {
  const __m128i z = _mm_setzero_si128();
  const __m128i a = load16(r[0] + i), b = load16(r[1] + i), c = load16(r[2] + i), d = load16(r[3] + i);
  // Interleaving with zero turns the bytes into 16-bit lanes, since the weighted sums do not fit a
  // byte. Samples i to i + 7 go through the low half, i + 8 to i + 15 through the high half.
  const __m128i lo = interp_lanes(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z),
                                  _mm_unpacklo_epi8(d, z));
  const __m128i hi = interp_lanes(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z),
                                  _mm_unpackhi_epi8(d, z));
  // Interpolated lanes can reach 319; this pack clamps them to 255 and restores the sample order.
  return _mm_packus_epi16(lo, hi);
}

// Eight six-tap outputs at chroma position i of one set of rows.
__m128i six_tap8(const std::uint8_t* const r[6], const cc_chroma6_coefficient_rows& k, std::ptrdiff_t i) {
  const __m128i z = _mm_setzero_si128();
  auto prod = [&](int t) {
    // Just eight bytes are loaded, matching the eight lanes of one step; a 16-byte load at the
    // last position would read past the chroma samples of the row.
    const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r[t] + i)), z);
    // This is an aligned load, so a coefficient block that does not start on a 16-byte boundary
    // would fault.
    return _mm_mullo_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(k.lane[t])));
  };
  // Each half is clamped at 0 before the two are joined, so a negative first half cannot lower the
  // second. If p would be -500 and q is 20000, s is built from 20000, not 19500; one running sum
  // would give other bytes than the plain form.
  const __m128i p = _mm_subs_epu16(_mm_adds_epu16(prod(0), prod(2)), prod(1));
  const __m128i q = _mm_subs_epu16(_mm_adds_epu16(prod(3), prod(5)), prod(4));
  // s >= 0xFF80 saturates to 0xFFFF here, which gives 255.
  const __m128i s = _mm_srli_epi16(_mm_adds_epu16(_mm_adds_epu16(p, q), _mm_set1_epi16(128)), 8);
  // The lanes are already at most 255, so the pack only narrows them. Both halves hold the same
  // eight results, and the caller stores the low one.
  return _mm_packus_epi16(s, s);
}

}  // namespace

void cc_row_blend_plane_sse2(const cc_blend_row_args* a) {
  // Starting at the last whole block and testing after the body requires a width of at least 16.
  // Width 48 gives i = 32, 16, 0.
  std::ptrdiff_t i = a->width - 16;
  do {
    store16(a->dst + i, avg_at(a->a, a->b, i));
    i -= 16;
  } while (i >= 0);
}

// The mean is the same for chroma, with `width` already counted in chroma samples.
void cc_row_halve_chroma_sse2(const cc_blend_row_args* a) { cc_row_blend_plane_sse2(a); }

void cc_row_blend_yuv_sse2(const cc_blend_yuv_row_args* a) {
  // Width 64 gives chroma positions 16, then 0, and luma blocks from 32 and then from 0. A width
  // that is an odd multiple of 16 would not end on position 0.
  std::ptrdiff_t i = (a->width >> 1) - 16;
  do {
    store16(a->u_dst + i, avg_at(a->u_a, a->u_b, i));
    store16(a->v_dst + i, avg_at(a->v_a, a->v_b, i));
    store16(a->y_dst + 2 * i, avg_at(a->y_a, a->y_b, 2 * i));
    store16(a->y_dst + 2 * i + 16, avg_at(a->y_a, a->y_b, 2 * i + 16));
    i -= 16;
  } while (i >= 0);
}

void cc_row_interp4_plane_sse2(const cc_interp4_row_args* a) {
  const std::uint8_t* const r[4] = {a->a, a->b, a->c, a->d};
  // Subtracting 16 from the row end keeps the last 16-byte store inside the row.
  std::ptrdiff_t i = a->width - 16;
  do {
    store16(a->dst + i, interp16_at(r, i));
    i -= 16;
  } while (i >= 0);
}

void cc_row_interp4_yuv_sse2(const cc_interp4_yuv_row_args* a) {
  std::ptrdiff_t i = (a->width >> 1) - 16;
  do {
    store16(a->u_dst + i, interp16_at(a->u, i));
    store16(a->v_dst + i, interp16_at(a->v, i));
    store16(a->y_dst + 2 * i, interp16_at(a->y, 2 * i));
    // The second luma block completes the 32 luma samples that belong to these 16 chroma
    // positions.
    store16(a->y_dst + 2 * i + 16, interp16_at(a->y, 2 * i + 16));
    i -= 16;
  } while (i >= 0);
}

void cc_row_chroma_6tap_sse2(const cc_chroma6_row_args* a) {
  // A step is 8 chroma positions, half that of the other SSE2 kernels, because each product takes
  // a full 16-bit lane. Width 32 gives i = 8, then 0.
  std::ptrdiff_t i = (a->width >> 1) - 8;
  do {
    // The 8-byte store writes exactly the eight new samples; a full store would also put the
    // duplicate half over the next eight, which the previous step has already written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a->dst_first + i), six_tap8(a->first, *a->coefficients, i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a->dst_second + i), six_tap8(a->second, *a->coefficients, i));
    i -= 8;
  } while (i >= 0);
}

}  // namespace vl::detail
