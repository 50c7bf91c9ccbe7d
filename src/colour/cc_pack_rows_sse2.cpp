// Packed YUV row kernels, SSE2 form: 32 pixels per step (y210: 16) from the
// row end, aligned loads and non-temporal aligned stores.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/cc_pack_rows.h"

namespace vl::detail {

namespace {

// The address must be a multiple of 16, or the load faults.
__m128i load16(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
// Needs the same 16-byte alignment as load16. The store is weakly ordered, and no _mm_sfence is
// issued in these kernels.
void stream16(void* p, __m128i m) { _mm_stream_si128(static_cast<__m128i*>(p), m); }

__m128i clamp_bytes(__m128i x, int lo, int hi) {
  // With lo 16 and hi 240, h is 15: a byte of 250 becomes 234, 250, 255 by saturation, then 240,
  // and a byte of 3 becomes 0, 16, 31, then 16.
  const __m128i l = _mm_set1_epi8(static_cast<char>(lo)), h = _mm_set1_epi8(static_cast<char>(255 - hi));
  return _mm_subs_epu8(_mm_adds_epu8(_mm_adds_epu8(_mm_subs_epu8(x, l), l), h), h);
}

// Packs 16 pixels (16 Y bytes, 8 U and 8 V bytes in the low halves) at d.
template <yuv_pack P>
void pack16(std::uint8_t* d, __m128i y, __m128i u, __m128i v) {
  if constexpr (P == yuv_pack::ayuv || P == yuv_pack::vuya) {
    const __m128i ff = _mm_set1_epi8(-1);
    // Doubling the 8 chroma bytes gives 16, one for each pixel, since both pixels of a pair store
    // the same U and V.
    const __m128i ud = _mm_unpacklo_epi8(u, u), vd = _mm_unpacklo_epi8(v, v);
    if constexpr (P == yuv_pack::ayuv) {
      const __m128i lo = _mm_unpacklo_epi8(ff, y), hi = _mm_unpackhi_epi8(ff, y);
      const __m128i cl = _mm_unpacklo_epi8(ud, vd), ch = _mm_unpackhi_epi8(ud, vd);
      // Words (255, Y) from lo alternate with words (U, V) from cl, which forms four whole pixels
      // per store.
      stream16(d, _mm_unpacklo_epi16(lo, cl));
      stream16(d + 16, _mm_unpackhi_epi16(lo, cl));
      stream16(d + 32, _mm_unpacklo_epi16(hi, ch));
      stream16(d + 48, _mm_unpackhi_epi16(hi, ch));
    } else {
      const __m128i cl = _mm_unpacklo_epi8(vd, ud), ch = _mm_unpackhi_epi8(vd, ud);
      const __m128i lo = _mm_unpacklo_epi8(y, ff), hi = _mm_unpackhi_epi8(y, ff);
      // Here the chroma word (V, U) comes first and the (Y, 255) word second.
      stream16(d, _mm_unpacklo_epi16(cl, lo));
      stream16(d + 16, _mm_unpackhi_epi16(cl, lo));
      stream16(d + 32, _mm_unpacklo_epi16(ch, hi));
      stream16(d + 48, _mm_unpackhi_epi16(ch, hi));
    }
  } else {
    // Only the low halves of u and v are used, giving 16 bytes of alternating U and V to match 16
    // luma bytes.
    const __m128i uv = _mm_unpacklo_epi8(u, v);
    if constexpr (P == yuv_pack::yuy2 || P == yuv_pack::yuy2_clamped) {
      stream16(d, _mm_unpacklo_epi8(y, uv));
      stream16(d + 16, _mm_unpackhi_epi8(y, uv));
    } else {
      stream16(d, _mm_unpacklo_epi8(uv, y));
      stream16(d + 16, _mm_unpackhi_epi8(uv, y));
    }
  }
}

template <yuv_pack P>
void pack_sse2(const cc_yuv_row_args* a) {
  constexpr bool clamped = P == yuv_pack::yuy2_clamped || P == yuv_pack::uyvy_clamped;
  constexpr std::ptrdiff_t out_bytes = P == yuv_pack::ayuv || P == yuv_pack::vuya ? 4 : 2;
  // i counts pairs, so a width of 64 gives i = 16, then 0. Keeping i a multiple of 16 also keeps
  // the chroma addresses aligned: a width of 48 would start at i = 8 and break load16.
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(static_cast<std::uint32_t>(a->width) >> 1) - 16;
  do {
    __m128i u = load16(a->u + i), v = load16(a->v + i);
    __m128i y0 = load16(a->y + 2 * i), y1 = load16(a->y + 2 * i + 16);
    // Clamping comes before the chroma is split between the two pack16 calls, so each register is
    // clamped once.
    if constexpr (clamped) {
      u = clamp_bytes(u, 16, 240), v = clamp_bytes(v, 16, 240);
      y0 = clamp_bytes(y0, 16, 235), y1 = clamp_bytes(y1, 16, 235);
    }
    pack16<P>(a->dst + 2 * i * out_bytes, y0, u, v);
    // pack16 reads chroma from the low halves, so the upper 8 bytes are shifted down for pixels 16
    // to 31.
    pack16<P>(a->dst + (2 * i + 16) * out_bytes, y1, _mm_srli_si128(u, 8), _mm_srli_si128(v, 8));
    i -= 16;
  } while (i >= 0);
}

void pack_y210_sse2(const cc_yuv16_row_args* a) {
  auto* d = static_cast<std::uint8_t*>(a->dst);
  // count >> 1 is the width in pixels, and one step covers 16 of them.
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(static_cast<std::uint32_t>(a->count) >> 1) - 16;
  do {
    // i / 2 is a multiple of 8 words, that is 16 bytes, so the chroma loads stay aligned; one load
    // of each serves all 16 pixels.
    const __m128i u = load16(a->u + i / 2), v = load16(a->v + i / 2);
    const __m128i uvl = _mm_unpacklo_epi16(u, v), uvh = _mm_unpackhi_epi16(u, v);
    const __m128i y0 = load16(a->y + i), y1 = load16(a->y + i + 8);
    // Luma words alternate with the U and V words, giving Y0 U0 Y1 V0; the four stores fill 64
    // bytes per step.
    stream16(d + 4 * i, _mm_unpacklo_epi16(y0, uvl));
    stream16(d + 4 * i + 16, _mm_unpackhi_epi16(y0, uvl));
    stream16(d + 4 * i + 32, _mm_unpacklo_epi16(y1, uvh));
    stream16(d + 4 * i + 48, _mm_unpackhi_epi16(y1, uvh));
    i -= 16;
  } while (i >= 0);
}

}  // namespace

void cc_row_pack_yuy2_sse2(const cc_yuv_row_args* a) { pack_sse2<yuv_pack::yuy2>(a); }
void cc_row_pack_uyvy_sse2(const cc_yuv_row_args* a) { pack_sse2<yuv_pack::uyvy>(a); }
void cc_row_pack_yuy2_clamped_sse2(const cc_yuv_row_args* a) { pack_sse2<yuv_pack::yuy2_clamped>(a); }
void cc_row_pack_uyvy_clamped_sse2(const cc_yuv_row_args* a) { pack_sse2<yuv_pack::uyvy_clamped>(a); }
void cc_row_pack_ayuv_sse2(const cc_yuv_row_args* a) { pack_sse2<yuv_pack::ayuv>(a); }
void cc_row_pack_vuya_sse2(const cc_yuv_row_args* a) { pack_sse2<yuv_pack::vuya>(a); }
void cc_row_pack_y210_sse2(const cc_yuv16_row_args* a) { pack_y210_sse2(a); }
void cc_row_pack_y216_sse2(const cc_yuv16_row_args* a) { pack_y210_sse2(a); }

}  // namespace vl::detail
