// YUV to RGB row kernels, SSE2 form: 32 pixels per step from the row end, as
// two halves of 16 (the lower half stored first); aligned loads, non-temporal
// aligned stores.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "colour/cc_rgb_rows.h"

namespace vl::detail {

namespace {

// The address must be a multiple of 16, as for stream16; both instructions fault otherwise.
__m128i load16(const std::uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
void stream16(std::uint8_t* p, __m128i m) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), m); }

// Four 32-bit lanes of the 16-bit pair (lo, hi), lo in the lower half.
__m128i pairs(std::int16_t hi, std::int16_t lo) { return _mm_set_epi16(hi, lo, hi, lo, hi, lo, hi, lo); }

// Rounds eight 32-bit sums, drops Shift fraction bits with a sign-keeping shift and narrows them
// to 16 bits with signed saturation. The lanes of lo come first, so pixel order is kept.
template <int Shift>
__m128i round_pack(__m128i lo, __m128i hi, __m128i rounding) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, rounding), Shift),
                         _mm_srai_epi32(_mm_add_epi32(hi, rounding), Shift));
}

struct rgb16 {
  __m128i r, g, b;  // 16 clamped components
};

// u and v hold the 8 chroma samples of the half as 16-bit lanes, already
// centred on 0.
rgb16 convert_full(__m128i y16, __m128i u, __m128i v) {
  const __m128i zero = _mm_setzero_si128();
  // Zero extension keeps luma 0..255 positive in 16 bits, so the difference lies in -16..239 and
  // the saturation never takes effect.
  const __m128i yl = _mm_subs_epi16(_mm_unpacklo_epi8(y16, zero), _mm_set1_epi16(16));
  const __m128i yh = _mm_subs_epi16(_mm_unpackhi_epi8(y16, zero), _mm_set1_epi16(16));
  // Doubles each chroma sample (u0 u0 u1 u1 ...) so that the lanes line up with the 16 luma
  // samples.
  const __m128i ul = _mm_unpacklo_epi16(u, u), uh = _mm_unpackhi_epi16(u, u);
  const __m128i vl = _mm_unpacklo_epi16(v, v), vh = _mm_unpackhi_epi16(v, v);
  // Each 32-bit lane now holds chroma in its low word and luma in its high word, the order of
  // pairs(luma coefficient, chroma coefficient). One multiply-add then yields the whole two-term
  // sum. Entries 0 to 3 cover pixels 0-3, 4-7, 8-11 and 12-15.
  const __m128i uy[4] = {_mm_unpacklo_epi16(ul, yl), _mm_unpackhi_epi16(ul, yl), _mm_unpacklo_epi16(uh, yh),
                         _mm_unpackhi_epi16(uh, yh)};
  const __m128i vy[4] = {_mm_unpacklo_epi16(vl, yl), _mm_unpackhi_epi16(vl, yl), _mm_unpacklo_epi16(vh, yh),
                         _mm_unpackhi_epi16(vh, yh)};
  const __m128i red = pairs(rgb_full_y, rgb_full_v_r);
  const __m128i blue = pairs(rgb_full_y_b, rgb_full_u_b);
  const __m128i green = pairs(rgb_full_y, -rgb_full_u_g);
  // Green needs three products but a multiply-add sums only two, so V gets a second one. Its luma
  // coefficient is 0 because luma is already counted with U.
  const __m128i green_v = pairs(0, rgb_full_v_g);
  const __m128i r14 = _mm_set1_epi32(rgb_round_14), r13 = _mm_set1_epi32(rgb_round_13);
  __m128i r[4], g[4], b[4];
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm_madd_epi16(vy[k], red);
    g[k] = _mm_sub_epi32(_mm_madd_epi16(uy[k], green), _mm_madd_epi16(vy[k], green_v));
    b[k] = _mm_madd_epi16(uy[k], blue);
  }
  // Two saturating packs do the work of clamp255: 32 to 16 bits signed, then 16 to 8 bits
  // unsigned, so -5 ends as 0 and 300 as 255.
  return {_mm_packus_epi16(round_pack<14>(r[0], r[1], r14), round_pack<14>(r[2], r[3], r14)),
          _mm_packus_epi16(round_pack<14>(g[0], g[1], r14), round_pack<14>(g[2], g[3], r14)),
          _mm_packus_epi16(round_pack<13>(b[0], b[1], r13), round_pack<13>(b[2], b[3], r13))};
}

// Computes one rounded chroma term per chroma sample, eight per colour, and only then spreads each
// over its two pixels. This works because luma is added unscaled, outside the fixed-point sum.
rgb16 convert_video(__m128i y16, __m128i u, __m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i yl = _mm_unpacklo_epi8(y16, zero), yh = _mm_unpackhi_epi8(y16, zero);
  const __m128i ul = _mm_unpacklo_epi16(u, u), uh = _mm_unpackhi_epi16(u, u);
  const __m128i vl = _mm_unpacklo_epi16(v, v), vh = _mm_unpackhi_epi16(v, v);
  // Both words of a 32-bit lane hold the same chroma sample; the 0 cancels the upper copy, leaving
  // a single product.
  const __m128i c_red = pairs(0, rgb_video_v_r), c_blue = pairs(0, rgb_video_u_b);
  // Green's coefficients are negated so that its term can be added like the other two; the
  // rounding thus acts on the negated sum.
  const __m128i c_gv = pairs(0, -rgb_video_v_g), c_gu = pairs(0, -rgb_video_u_g);
  const __m128i r14 = _mm_set1_epi32(rgb_round_14);
  const __m128i rt = round_pack<14>(_mm_madd_epi16(vl, c_red), _mm_madd_epi16(vh, c_red), r14);
  const __m128i bt = round_pack<14>(_mm_madd_epi16(ul, c_blue), _mm_madd_epi16(uh, c_blue), r14);
  const __m128i gt = round_pack<14>(_mm_add_epi32(_mm_madd_epi16(vl, c_gv), _mm_madd_epi16(ul, c_gu)),
                                    _mm_add_epi32(_mm_madd_epi16(vh, c_gv), _mm_madd_epi16(uh, c_gu)), r14);
  // Doubles the eight terms to match 16 luma samples; the unsigned pack then clamps the sums to
  // 0..255.
  auto add_term = [&](__m128i t) {
    return _mm_packus_epi16(_mm_adds_epi16(yl, _mm_unpacklo_epi16(t, t)),
                            _mm_adds_epi16(yh, _mm_unpackhi_epi16(t, t)));
  };
  return {add_term(rt), add_term(gt), add_term(bt)};
}

// Writes 16 pixels at d, which must be 16-byte aligned: 32 bytes for the 16-bit layouts, 48 for
// the 24-bit ones and 64 for the rest.
template <rgb_layout L>
void store_pixels(std::uint8_t* d, const rgb16& c) {
  const __m128i ff = _mm_set1_epi8(-1);
  if constexpr (L == rgb_layout::r565 || L == rgb_layout::r555) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask_f8 = _mm_set1_epi16(0xF8);
    // Masking before the shift keeps low bits out of the neighbouring field: six green bits stay
    // for 565, five for 555. Blue needs no mask, since its right shift drops the low bits.
    const __m128i mask_g = _mm_set1_epi16(L == rgb_layout::r565 ? 0xFC : 0xF8);
    for (int h = 0; h < 2; ++h) {
      const __m128i r = h ? _mm_unpackhi_epi8(c.r, zero) : _mm_unpacklo_epi8(c.r, zero);
      const __m128i g = h ? _mm_unpackhi_epi8(c.g, zero) : _mm_unpacklo_epi8(c.g, zero);
      const __m128i b = h ? _mm_unpackhi_epi8(c.b, zero) : _mm_unpacklo_epi8(c.b, zero);
      const __m128i rr = _mm_slli_epi16(_mm_and_si128(r, mask_f8), L == rgb_layout::r565 ? 8 : 7);
      const __m128i gg = _mm_slli_epi16(_mm_and_si128(g, mask_g), L == rgb_layout::r565 ? 3 : 2);
      stream16(d + 16 * h, _mm_or_si128(_mm_or_si128(rr, gg), _mm_srli_epi16(b, 3)));
    }
    return;
  }
  __m128i px[4];  // four 32-bit pixels each
  if constexpr (L == rgb_layout::argb) {
    // Byte pairs 255,R and G,B are interleaved as words, giving 255, R, G, B in memory.
    const __m128i arl = _mm_unpacklo_epi8(ff, c.r), arh = _mm_unpackhi_epi8(ff, c.r);
    const __m128i gbl = _mm_unpacklo_epi8(c.g, c.b), gbh = _mm_unpackhi_epi8(c.g, c.b);
    px[0] = _mm_unpacklo_epi16(arl, gbl), px[1] = _mm_unpackhi_epi16(arl, gbl);
    px[2] = _mm_unpacklo_epi16(arh, gbh), px[3] = _mm_unpackhi_epi16(arh, gbh);
  } else {
    // The same two-stage interleave gives B, G, R, 255; the 24-bit layouts drop the fourth byte
    // below.
    const __m128i bgl = _mm_unpacklo_epi8(c.b, c.g), bgh = _mm_unpackhi_epi8(c.b, c.g);
    const __m128i ral = _mm_unpacklo_epi8(c.r, ff), rah = _mm_unpackhi_epi8(c.r, ff);
    px[0] = _mm_unpacklo_epi16(bgl, ral), px[1] = _mm_unpackhi_epi16(bgl, ral);
    px[2] = _mm_unpacklo_epi16(bgh, rah), px[3] = _mm_unpackhi_epi16(bgh, rah);
  }
  if constexpr (L == rgb_layout::bgr3 || L == rgb_layout::r24c) {
    // Squeeze each group of four B, G, R, x pixels into 12 bytes, then the
    // four groups into three 16-byte stores.
    const __m128i m0 = _mm_set_epi32(0, 0, 0, 0x00FFFFFF);
    // Pixel k of a group moves down by k bytes to close the gaps left by the fourth bytes. Pixel
    // 1, at bytes 4 to 6, lands on bytes 3 to 5, which m1 selects; m2 selects 6 to 8 and m3 9 to
    // 11. The top four bytes stay zero.
    const __m128i m1 = _mm_set_epi32(0, 0, 0x0000FFFF, static_cast<int>(0xFF000000u));
    const __m128i m2 = _mm_set_epi32(0, 0x000000FF, static_cast<int>(0xFFFF0000u), 0);
    const __m128i m3 = _mm_set_epi32(0, static_cast<int>(0xFFFFFF00u), 0, 0);
    __m128i c12[4];
    for (int k = 0; k < 4; ++k)
      c12[k] = _mm_or_si128(_mm_or_si128(_mm_and_si128(px[k], m0), _mm_and_si128(_mm_srli_si128(px[k], 1), m1)),
                            _mm_or_si128(_mm_and_si128(_mm_srli_si128(px[k], 2), m2),
                                         _mm_and_si128(_mm_srli_si128(px[k], 3), m3)));
    // Those zero bytes let the groups be joined by OR. The first store takes 12 bytes of group 0
    // and 4 of group 1, the second 8 and 8, the third 4 and 12.
    stream16(d, _mm_or_si128(c12[0], _mm_slli_si128(c12[1], 12)));
    stream16(d + 16, _mm_or_si128(_mm_srli_si128(c12[1], 4), _mm_slli_si128(c12[2], 8)));
    stream16(d + 32, _mm_or_si128(_mm_srli_si128(c12[2], 8), _mm_slli_si128(c12[3], 4)));
  } else {
    for (int k = 0; k < 4; ++k) stream16(d + 16 * k, px[k]);
  }
}

template <rgb_layout L>
void yuv_to_rgb_sse2(const cc_yuv_row_args* a) {
  constexpr std::ptrdiff_t bpp = rgb_bytes_per_pixel(L);
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  // i indexes chroma samples, so pixels start at 2 * i. Width 64 gives i = 16, then 0: pixels 32
  // to 63 are converted before 0 to 31. The body runs before i is tested, so width must be a
  // nonzero multiple of 32.
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(static_cast<std::uint32_t>(a->width) >> 1) - 16;
  do {
    const __m128i u8 = load16(a->u + i), v8 = load16(a->v + i);
    for (int h = 0; h < 2; ++h) {
      // Centres chroma on 0, range -128..127, as both conversions expect; half h takes eight of
      // the 16 samples loaded.
      const __m128i u = _mm_subs_epi16(h ? _mm_unpackhi_epi8(u8, zero) : _mm_unpacklo_epi8(u8, zero), c128);
      const __m128i v = _mm_subs_epi16(h ? _mm_unpackhi_epi8(v8, zero) : _mm_unpacklo_epi8(v8, zero), c128);
      const __m128i y16 = load16(a->y + 2 * i + 16 * h);
      const rgb16 c = rgb_video_range(L) ? convert_video(y16, u, v) : convert_full(y16, u, v);
      // The offset is a multiple of 16 bytes for every layout, so an aligned dst keeps each
      // streaming store aligned.
      store_pixels<L>(a->dst + (2 * i + 16 * h) * bpp, c);
    }
    i -= 16;
  } while (i >= 0);
}

}  // namespace

// These wrappers fill the last column of cc_yuv_row_kernels; their y, u, v and dst rows must all
// be 16-byte aligned.
void cc_row_yuv_to_bgra_sse2(const cc_yuv_row_args* a) { yuv_to_rgb_sse2<rgb_layout::bgra>(a); }
void cc_row_yuv_to_argb_sse2(const cc_yuv_row_args* a) { yuv_to_rgb_sse2<rgb_layout::argb>(a); }
void cc_row_yuv_to_r32c_sse2(const cc_yuv_row_args* a) { yuv_to_rgb_sse2<rgb_layout::r32c>(a); }
void cc_row_yuv_to_bgr3_sse2(const cc_yuv_row_args* a) { yuv_to_rgb_sse2<rgb_layout::bgr3>(a); }
void cc_row_yuv_to_r24c_sse2(const cc_yuv_row_args* a) { yuv_to_rgb_sse2<rgb_layout::r24c>(a); }
void cc_row_yuv_to_r565_sse2(const cc_yuv_row_args* a) { yuv_to_rgb_sse2<rgb_layout::r565>(a); }
void cc_row_yuv_to_r555_sse2(const cc_yuv_row_args* a) { yuv_to_rgb_sse2<rgb_layout::r555>(a); }

}  // namespace vl::detail
