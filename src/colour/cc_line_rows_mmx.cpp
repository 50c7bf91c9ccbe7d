// Line filter row kernels, MMX and MMX-extension forms.
#include <cstddef>
#include <cstdint>

#include "colour/cc_line_rows.h"
#include "colour/cc_mmx_io.h"

namespace vl::detail {

namespace {

// Rounded mean of eight byte pairs with MMX alone (no pavgb).
__m64 mean8(__m64 a, __m64 b) {
  // Each byte is widened to a 16-bit lane first, because a + b + 1 can reach 511 and would wrap in
  // a byte. Samples 10 and 13 give 24 >> 1 = 12, the value pavgb gives for the same pair.
  const __m64 zero = _mm_setzero_si64(), one = _mm_set1_pi16(1);
  const __m64 lo = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpacklo_pi8(a, zero), _mm_unpacklo_pi8(b, zero)), one), 1);
  const __m64 hi = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpackhi_pi8(a, zero), _mm_unpackhi_pi8(b, zero)), one), 1);
  return _mm_packs_pu16(lo, hi);
}

// (-1, 5, 5, -1)/8 on four 16-bit lanes: 5 (b + c) + 4 less a + d, clamped at
// 0 by the unsigned saturating subtraction (the lanes stay below 2555).
__m64 interp_lanes(__m64 a, __m64 b, __m64 c, __m64 d) {
  // b + c is at most 510, so 5 (b + c) + 4 peaks at 2554 and fits the lane. The factor 5 is a
  // shift by 2 plus one add.
  const __m64 bc = _mm_add_pi16(b, c);
  const __m64 five = _mm_add_pi16(_mm_slli_pi16(bc, 2), bc);
  // With b = c = 0 and a = d = 255 the subtraction 4 - 510 stops at 0 instead of wrapping to a
  // large lane. At the other end b = c = 255 and a = d = 0 give 2554 >> 3 = 319, so the upper
  // clamp is left to the caller's pack.
  return _mm_srli_pi16(_mm_subs_pu16(_mm_add_pi16(five, _mm_set1_pi16(4)), _mm_add_pi16(a, d)), 3);
}

__m64 interp8(__m64 a, __m64 b, __m64 c, __m64 d) {
  const __m64 z = _mm_setzero_si64();
  const __m64 lo = interp_lanes(_mm_unpacklo_pi8(a, z), _mm_unpacklo_pi8(b, z), _mm_unpacklo_pi8(c, z),
                                _mm_unpacklo_pi8(d, z));
  const __m64 hi = interp_lanes(_mm_unpackhi_pi8(a, z), _mm_unpackhi_pi8(b, z), _mm_unpackhi_pi8(c, z),
                                _mm_unpackhi_pi8(d, z));
  // The saturating pack is the upper clamp of the filter: a lane of 319 becomes 255 here. Low and
  // high halves go back in the order they were unpacked.
  return _mm_packs_pu16(lo, hi);
}

// Four interpolated samples at `i` of four rows (4-byte loads).
__m64 interp4_at(const std::uint8_t* const r[4], std::ptrdiff_t i) {
  // The eight-lane filter is reused on 4-byte loads, so nothing past sample i + 3 is read. Only
  // the low four results are meaningful, and the callers store just those.
  return interp8(cc_load4(r[0] + i), cc_load4(r[1] + i), cc_load4(r[2] + i), cc_load4(r[3] + i));
}

__m64 interp8_at(const std::uint8_t* const r[4], std::ptrdiff_t i) {
  return interp8(cc_load8(r[0] + i), cc_load8(r[1] + i), cc_load8(r[2] + i), cc_load8(r[3] + i));
}

}  // namespace

void cc_row_blend_plane_mmx(const cc_blend_row_args* a) {
  // The body runs before the test, so at least one whole step must fit in the row. A width of 8
  // gives i = 4, then 0; a width that is not a multiple of 4 would leave the first samples
  // unwritten.
  std::ptrdiff_t i = a->width - 4;
  do {
    cc_store4(a->dst + i, mean8(cc_load4(a->a + i), cc_load4(a->b + i)));
    i -= 4;
  } while (i >= 0);
}

void cc_row_blend_plane_mmxext(const cc_blend_row_args* a) {
  std::ptrdiff_t i = a->width - 8;
  do {
    cc_store8<true>(a->dst + i, _mm_avg_pu8(cc_load8(a->a + i), cc_load8(a->b + i)));
    // Moving by half a block lets 8-byte stores cover widths that are only a multiple of 4. Width
    // 12 gives i = 4, then 0, and samples 4 to 7 are written twice; a step of 8 would end after i
    // = 4 and leave samples 0 to 3 unwritten.
    i -= 4;
  } while (i >= 0);
}

// Here `width` counts the samples of the chroma row itself, not luma samples, so the plane kernel
// serves without any halving.
void cc_row_halve_chroma_mmx(const cc_blend_row_args* a) { cc_row_blend_plane_mmx(a); }

void cc_row_halve_chroma_mmxext(const cc_blend_row_args* a) {
  std::ptrdiff_t i = a->width - 8;
  do {
    // The kernel does not fence its non-temporal stores; cc_convert does that once, after the
    // driver has run.
    cc_store8<true>(a->dst + i, _mm_avg_pu8(cc_load8(a->a + i), cc_load8(a->b + i)));
    i -= 8;
  } while (i >= 0);
}

void cc_row_blend_yuv_mmx(const cc_blend_yuv_row_args* a) {
  // i counts chroma samples, and luma is addressed at 2 * i. Width 16 gives i = 4, then 0, with
  // luma blocks starting at 8 and 0.
  std::ptrdiff_t i = (a->width >> 1) - 4;
  do {
    cc_store4(a->u_dst + i, mean8(cc_load4(a->u_a + i), cc_load4(a->u_b + i)));
    cc_store4(a->v_dst + i, mean8(cc_load4(a->v_a + i), cc_load4(a->v_b + i)));
    cc_store8(a->y_dst + 2 * i, mean8(cc_load8(a->y_a + 2 * i), cc_load8(a->y_b + 2 * i)));
    i -= 4;
  } while (i >= 0);
}

void cc_row_blend_yuv_mmxext(const cc_blend_yuv_row_args* a) {
  std::ptrdiff_t i = (a->width >> 1) - 8;
  do {
    cc_store8(a->u_dst + i, _mm_avg_pu8(cc_load8(a->u_a + i), cc_load8(a->u_b + i)));
    cc_store8(a->v_dst + i, _mm_avg_pu8(cc_load8(a->v_a + i), cc_load8(a->v_b + i)));
    cc_store8(a->y_dst + 2 * i, _mm_avg_pu8(cc_load8(a->y_a + 2 * i), cc_load8(a->y_b + 2 * i)));
    // Eight chroma samples stand beside sixteen luma samples, so a second luma block is needed in
    // each step; without it every other group of 8 luma samples would stay unwritten.
    cc_store8(a->y_dst + 2 * i + 8, _mm_avg_pu8(cc_load8(a->y_a + 2 * i + 8), cc_load8(a->y_b + 2 * i + 8)));
    i -= 8;
  } while (i >= 0);
}

void cc_row_interp4_plane_mmx(const cc_interp4_row_args* a) {
  // The rows are listed in tap order: entries 0 and 3 are the subtracted outer rows, 1 and 2 the
  // inner rows weighted by 5.
  const std::uint8_t* const r[4] = {a->a, a->b, a->c, a->d};
  std::ptrdiff_t i = a->width - 4;
  do {
    cc_store4(a->dst + i, interp4_at(r, i));
    i -= 4;
  } while (i >= 0);
}

void cc_row_interp4_plane_mmxext(const cc_interp4_row_args* a) {
  const std::uint8_t* const r[4] = {a->a, a->b, a->c, a->d};
  std::ptrdiff_t i = a->width - 8;
  do {
    cc_store8<true>(a->dst + i, interp8_at(r, i));
    i -= 8;
  } while (i >= 0);
}

void cc_row_interp4_yuv_mmx(const cc_interp4_yuv_row_args* a) {
  std::ptrdiff_t i = (a->width >> 1) - 4;
  do {
    cc_store4(a->u_dst + i, interp4_at(a->u, i));
    cc_store4(a->v_dst + i, interp4_at(a->v, i));
    // Four chroma positions cover eight luma samples, so luma takes the full 8-byte filter while U
    // and V take the 4-byte one.
    cc_store8(a->y_dst + 2 * i, interp8_at(a->y, 2 * i));
    i -= 4;
  } while (i >= 0);
}

void cc_row_interp4_yuv_mmxext(const cc_interp4_yuv_row_args* a) {
  std::ptrdiff_t i = (a->width >> 1) - 8;
  do {
    cc_store8(a->u_dst + i, interp8_at(a->u, i));
    cc_store8(a->v_dst + i, interp8_at(a->v, i));
    cc_store8(a->y_dst + 2 * i, interp8_at(a->y, 2 * i));
    cc_store8(a->y_dst + 2 * i + 8, interp8_at(a->y, 2 * i + 8));
    i -= 8;
  } while (i >= 0);
}

namespace {

// Four six-tap outputs at chroma position i of one set of rows.
__m64 six_tap4(const std::uint8_t* const r[6], const cc_chroma6_coefficient_rows& k, std::ptrdiff_t i) {
  const __m64 z = _mm_setzero_si64();
  // Only the first four words of a coefficient lane are used. The low half of the product is
  // enough: the largest one, 255 * 227 = 57885, still fits 16 unsigned bits.
  auto prod = [&](int t) { return _mm_mullo_pi16(_mm_unpacklo_pi8(cc_load4(r[t] + i), z), cc_load8(k.lane[t])); };
  // The positive products are added before the negative one is taken away, so the clamp at 0 acts
  // on the finished partial sum. A flat input of 100 gives p = 7000 - 1600 = 5400 and q = 23400 -
  // 3200 = 20200, and (25600 + 128) >> 8 is 100 again.
  const __m64 p = _mm_subs_pu16(_mm_adds_pu16(prod(0), prod(2)), prod(1));
  const __m64 q = _mm_subs_pu16(_mm_adds_pu16(prod(3), prod(5)), prod(4));
  // s >= 0xFF80 saturates to 0xFFFF here, which gives 255.
  const __m64 s = _mm_srli_pi16(_mm_adds_pu16(_mm_adds_pu16(p, q), _mm_set1_pi16(128)), 8);
  return _mm_packs_pu16(s, s);
}

}  // namespace

void cc_row_chroma_6tap_mmx(const cc_chroma6_row_args* a) {
  // `width` is in luma samples, so half of it is filtered in each of the two outputs; it must be a
  // positive multiple of 8.
  std::ptrdiff_t i = (a->width >> 1) - 4;
  do {
    cc_store4(a->dst_first + i, six_tap4(a->first, *a->coefficients, i));
    cc_store4(a->dst_second + i, six_tap4(a->second, *a->coefficients, i));
    i -= 4;
  } while (i >= 0);
}

}  // namespace vl::detail
