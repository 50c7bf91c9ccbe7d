// Packed YUV row kernels, MMX and MMX-extension forms. The MMX-extension
// kernels take larger steps (YUY2 family, y210) and store non-temporally.
#include <cstddef>
#include <cstdint>

#include "colour/cc_mmx_io.h"
#include "colour/cc_pack_rows.h"

namespace vl::detail {

namespace {

// max(x, lo) then min(x, hi) with unsigned saturating byte arithmetic.
__m64 clamp_bytes(__m64 x, int lo, int hi) {
  // With lo 16 and hi 235, l is 16 and h is 20. A byte of 250 becomes 234, 250, then 255 by
  // saturation, and ends at 235; a byte of 5 becomes 0, 16, 36 and ends at 16.
  const __m64 l = _mm_set1_pi8(static_cast<char>(lo)), h = _mm_set1_pi8(static_cast<char>(255 - hi));
  return _mm_subs_pu8(_mm_adds_pu8(_mm_adds_pu8(_mm_subs_pu8(x, l), l), h), h);
}

// Packs 8 pixels (8 Y bytes, 4 U and 4 V bytes) at d.
template <yuv_pack P, bool NonTemporal>
void pack8(std::uint8_t* d, __m64 y, __m64 u, __m64 v) {
  // Limits are applied while the components are still in separate registers, because luma and
  // chroma have different upper bounds.
  if constexpr (P == yuv_pack::yuy2_clamped || P == yuv_pack::uyvy_clamped) {
    y = clamp_bytes(y, 16, 235), u = clamp_bytes(u, 16, 240), v = clamp_bytes(v, 16, 240);
  }
  if constexpr (P == yuv_pack::ayuv || P == yuv_pack::vuya) {
    const __m64 ff = _mm_set1_pi8(-1);
    // These layouts store chroma with each pixel, so each U and V byte is doubled to serve both
    // pixels of its pair.
    const __m64 ud = _mm_unpacklo_pi8(u, u), vd = _mm_unpacklo_pi8(v, v);
    __m64 lo, hi, cl, ch;  // 16-bit halves that interleave into pixels
    if constexpr (P == yuv_pack::ayuv) {
      lo = _mm_unpacklo_pi8(ff, y), hi = _mm_unpackhi_pi8(ff, y);
      cl = _mm_unpacklo_pi8(ud, vd), ch = _mm_unpackhi_pi8(ud, vd);
      // lo holds (255, Y) words and cl holds (U, V) words, so interleaving words gives 255 Y0 U0
      // V0 255 Y1 U0 V0 in the first store.
      cc_store8<NonTemporal>(d, _mm_unpacklo_pi16(lo, cl));
      cc_store8<NonTemporal>(d + 8, _mm_unpackhi_pi16(lo, cl));
      cc_store8<NonTemporal>(d + 16, _mm_unpacklo_pi16(hi, ch));
      cc_store8<NonTemporal>(d + 24, _mm_unpackhi_pi16(hi, ch));
    } else {
      cl = _mm_unpacklo_pi8(vd, ud), ch = _mm_unpackhi_pi8(vd, ud);
      lo = _mm_unpacklo_pi8(y, ff), hi = _mm_unpackhi_pi8(y, ff);
      cc_store8<NonTemporal>(d, _mm_unpacklo_pi16(cl, lo));
      cc_store8<NonTemporal>(d + 8, _mm_unpackhi_pi16(cl, lo));
      cc_store8<NonTemporal>(d + 16, _mm_unpacklo_pi16(ch, hi));
      cc_store8<NonTemporal>(d + 24, _mm_unpackhi_pi16(ch, hi));
    }
  } else {
    // uv is U0 V0 U1 V1 and so on. Interleaved after y it gives Y0 U0 Y1 V0; with the operands
    // exchanged it gives U0 Y0 V0 Y1.
    const __m64 uv = _mm_unpacklo_pi8(u, v);
    if constexpr (P == yuv_pack::yuy2 || P == yuv_pack::yuy2_clamped) {
      cc_store8<NonTemporal>(d, _mm_unpacklo_pi8(y, uv));
      cc_store8<NonTemporal>(d + 8, _mm_unpackhi_pi8(y, uv));
    } else {
      cc_store8<NonTemporal>(d, _mm_unpacklo_pi8(uv, y));
      cc_store8<NonTemporal>(d + 8, _mm_unpackhi_pi8(uv, y));
    }
  }
}

// Position i counts pixel pairs and starts one step before the row end.
template <yuv_pack P, int PixelsPerStep, bool NonTemporal>
void pack_mmx(const cc_yuv_row_args* a) {
  constexpr std::ptrdiff_t out_bytes = P == yuv_pack::ayuv || P == yuv_pack::vuya ? 4 : 2;
  constexpr std::ptrdiff_t pairs = PixelsPerStep / 2;
  // For 32 pixels and a 16-pixel step, i takes the values 8 and 0. The body runs before the test,
  // so a width below one step would start at a negative i, ahead of the rows; a width of 24 would
  // stop after i = 4 and leave pixels 0 to 7 unwritten.
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(static_cast<std::uint32_t>(a->width) >> 1) - pairs;
  do {
    // Each pack8 call covers 4 pairs, so a 16-pixel step makes two calls at rising addresses
    // although the steps themselves run backwards.
    for (std::ptrdiff_t k = 0; k < pairs; k += 4)
      pack8<P, NonTemporal>(a->dst + (2 * (i + k)) * out_bytes, cc_load8(a->y + 2 * (i + k)), cc_load4(a->u + i + k),
                            cc_load4(a->v + i + k));
    i -= pairs;
  } while (i >= 0);
}

// Position i counts pixels; 4 pixels (8 words) per inner group.
template <int PixelsPerStep, bool NonTemporal>
void pack_y210_mmx(const cc_yuv16_row_args* a) {
  auto* d = static_cast<std::uint8_t*>(a->dst);
  // count is twice the width, so halving it gives pixels: a count of 32 with 8-pixel steps starts
  // at i = 8.
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(static_cast<std::uint32_t>(a->count) >> 1) - PixelsPerStep;
  do {
    for (std::ptrdiff_t k = i; k < i + PixelsPerStep; k += 4) {
      const __m64 y = cc_load8(a->y + k);
      // Four pixels need only two U and two V words, which is why 4-byte loads suffice; the result
      // is U0 V0 U1 V1.
      const __m64 uv = _mm_unpacklo_pi16(cc_load4(a->u + k / 2), cc_load4(a->v + k / 2));
      // Each pixel takes 4 output bytes, hence the offset 4 * k on the byte pointer.
      cc_store8<NonTemporal>(d + 4 * k, _mm_unpacklo_pi16(y, uv));
      cc_store8<NonTemporal>(d + 4 * k + 8, _mm_unpackhi_pi16(y, uv));
    }
    i -= PixelsPerStep;
  } while (i >= 0);
}

}  // namespace

// The MMX kernels return without calling _mm_empty, so that has to happen before x87
// floating-point code runs.
void cc_row_pack_yuy2_mmx(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::yuy2, 8, false>(a); }
void cc_row_pack_uyvy_mmx(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::uyvy, 8, false>(a); }
void cc_row_pack_yuy2_clamped_mmx(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::yuy2_clamped, 8, false>(a); }
void cc_row_pack_uyvy_clamped_mmx(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::uyvy_clamped, 8, false>(a); }
void cc_row_pack_ayuv_mmx(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::ayuv, 8, false>(a); }
void cc_row_pack_vuya_mmx(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::vuya, 8, false>(a); }
void cc_row_pack_y210_mmx(const cc_yuv16_row_args* a) { pack_y210_mmx<4, false>(a); }
void cc_row_pack_y216_mmx(const cc_yuv16_row_args* a) { pack_y210_mmx<4, false>(a); }

// Every kernel in this group writes 32 bytes per step: 16 pixels of 2 bytes, or 8 pixels of 4.
// Non-temporal stores are weakly ordered and no _mm_sfence follows them here.
void cc_row_pack_yuy2_mmxext(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::yuy2, 16, true>(a); }
void cc_row_pack_uyvy_mmxext(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::uyvy, 16, true>(a); }
void cc_row_pack_yuy2_clamped_mmxext(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::yuy2_clamped, 16, true>(a); }
void cc_row_pack_uyvy_clamped_mmxext(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::uyvy_clamped, 16, true>(a); }
void cc_row_pack_ayuv_mmxext(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::ayuv, 8, true>(a); }
void cc_row_pack_vuya_mmxext(const cc_yuv_row_args* a) { pack_mmx<yuv_pack::vuya, 8, true>(a); }
void cc_row_pack_y210_mmxext(const cc_yuv16_row_args* a) { pack_y210_mmx<8, true>(a); }
void cc_row_pack_y216_mmxext(const cc_yuv16_row_args* a) { pack_y210_mmx<8, true>(a); }

}  // namespace vl::detail
