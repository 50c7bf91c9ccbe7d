// YUV to RGB row kernels, MMX and MMX-extension forms: 8 pixels per step from
// the row end. The MMX-extension kernels are the MMX kernels with
// non-temporal stores.
#include <cstddef>
#include <cstdint>

#include "colour/cc_mmx_io.h"
#include "colour/cc_rgb_rows.h"

namespace vl::detail {

namespace {

// Rounded, arithmetically shifted 32-bit sums of two pmaddwd pairs, narrowed
// to four signed 16-bit lanes.
template <int Shift>
__m64 round_pack(__m64 lo, __m64 hi, __m64 rounding) {
  // Adding half of the divisor before the shift rounds to nearest, with ties going up: for a shift
  // of 14, a sum of 24576 (1.5) plus 8192 gives 2. The narrowing to 16 bits keeps the sign, so
  // negative results reach the final unsigned pack intact.
  return _mm_packs_pi32(_mm_srai_pi32(_mm_add_pi32(lo, rounding), Shift),
                        _mm_srai_pi32(_mm_add_pi32(hi, rounding), Shift));
}

struct rgb8 {
  __m64 r, g, b;  // 8 clamped components of pixels 0..7
};

// Full range: every sum formed exactly in 32 bits, so the bytes equal the
// plain form's.
rgb8 convert_full(__m64 y8, __m64 u4, __m64 v4) {
  const __m64 zero = _mm_setzero_si64();
  // Luma is widened before 16 is taken off, so values below 16 turn negative instead of wrapping;
  // the range is -16 to 239.
  const __m64 yl = _mm_subs_pi16(_mm_unpacklo_pi8(y8, zero), _mm_set1_pi16(16));
  const __m64 yh = _mm_subs_pi16(_mm_unpackhi_pi8(y8, zero), _mm_set1_pi16(16));
  // Only 4 chroma bytes are loaded, in the low half, so one unpack yields all four signed lanes,
  // from -128 to 127.
  const __m64 u = _mm_subs_pi16(_mm_unpacklo_pi8(u4, zero), _mm_set1_pi16(128));
  const __m64 v = _mm_subs_pi16(_mm_unpacklo_pi8(v4, zero), _mm_set1_pi16(128));
  // Doubles each chroma lane (U0 U0 U1 U1), so that both pixels of a pair meet the same sample.
  const __m64 ul = _mm_unpacklo_pi16(u, u), uh = _mm_unpackhi_pi16(u, u);
  const __m64 vl = _mm_unpacklo_pi16(v, v), vh = _mm_unpackhi_pi16(v, v);
  // (chroma, luma) lane pairs for pixels 0-1, 2-3, 4-5, 6-7.
  const __m64 uy[4] = {_mm_unpacklo_pi16(ul, yl), _mm_unpackhi_pi16(ul, yl), _mm_unpacklo_pi16(uh, yh),
                       _mm_unpackhi_pi16(uh, yh)};
  const __m64 vy[4] = {_mm_unpacklo_pi16(vl, yl), _mm_unpackhi_pi16(vl, yl), _mm_unpacklo_pi16(vh, yh),
                       _mm_unpackhi_pi16(vh, yh)};
  // _mm_set_pi16 takes the highest lane first, so the chroma factor lands in the low lane,
  // matching the (chroma, luma) order of uy and vy. Each madd then gives one complete 32-bit sum
  // per pixel.
  const __m64 red = _mm_set_pi16(rgb_full_y, rgb_full_v_r, rgb_full_y, rgb_full_v_r);
  // Blue works at half the scale of the others: at 2^-14 its U factor would be 33050, which does
  // not fit a signed 16-bit lane. It therefore needs its own rounding term and a shift of 13.
  const __m64 blue = _mm_set_pi16(rgb_full_y_b, rgb_full_u_b, rgb_full_y_b, rgb_full_u_b);
  const __m64 green = _mm_set_pi16(rgb_full_y, -rgb_full_u_g, rgb_full_y, -rgb_full_u_g);
  // Green has three terms but a madd adds only two, so the V product is formed separately, with a
  // zero factor on luma, and subtracted in 32 bits.
  const __m64 green_v = _mm_set_pi16(0, rgb_full_v_g, 0, rgb_full_v_g);
  const __m64 r14 = _mm_set1_pi32(rgb_round_14), r13 = _mm_set1_pi32(rgb_round_13);
  __m64 r[4], g[4], b[4];
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm_madd_pi16(vy[k], red);
    g[k] = _mm_sub_pi32(_mm_madd_pi16(uy[k], green), _mm_madd_pi16(vy[k], green_v));
    b[k] = _mm_madd_pi16(uy[k], blue);
  }
  // The unsigned pack does the clamp to 0..255. Y = 235 with neutral chroma gives 19077 * 219 +
  // 8192, which shifts down to 255 in red; Y = 16 with V = 0 gives -204 in red, which becomes 0.
  return {_mm_packs_pu16(round_pack<14>(r[0], r[1], r14), round_pack<14>(r[2], r[3], r14)),
          _mm_packs_pu16(round_pack<14>(g[0], g[1], r14), round_pack<14>(g[2], g[3], r14)),
          _mm_packs_pu16(round_pack<13>(b[0], b[1], r13), round_pack<13>(b[2], b[3], r13))};
}

// Video range: one chroma term per chroma sample, duplicated for its two
// pixels and added to the unscaled luma; the green sum is rounded as a whole.
rgb8 convert_video(__m64 y8, __m64 u4, __m64 v4) {
  const __m64 zero = _mm_setzero_si64();
  // Luma keeps its offset here: 16 is not subtracted, unlike in convert_full.
  const __m64 yl = _mm_unpacklo_pi8(y8, zero), yh = _mm_unpackhi_pi8(y8, zero);
  const __m64 u = _mm_subs_pi16(_mm_unpacklo_pi8(u4, zero), _mm_set1_pi16(128));
  const __m64 v = _mm_subs_pi16(_mm_unpacklo_pi8(v4, zero), _mm_set1_pi16(128));
  // Each 32-bit half now holds one chroma sample twice. The factors below are zero in the upper
  // lane, so a madd yields a single product per sample.
  const __m64 ul = _mm_unpacklo_pi16(u, u), uh = _mm_unpackhi_pi16(u, u);
  const __m64 vl = _mm_unpacklo_pi16(v, v), vh = _mm_unpackhi_pi16(v, v);
  const __m64 c_red = _mm_set_pi16(0, rgb_video_v_r, 0, rgb_video_v_r);
  const __m64 c_blue = _mm_set_pi16(0, rgb_video_u_b, 0, rgb_video_u_b);
  // The green factors are negated so that rounding acts on the negative sum. For U = 7 and V = 250
  // the weighted sum is 729088, exactly 44.5 in units of 2^14: this form adds -44 to Y, while
  // subtracting the rounded positive sum would take off 45.
  const __m64 c_gv = _mm_set_pi16(0, -rgb_video_v_g, 0, -rgb_video_v_g);
  const __m64 c_gu = _mm_set_pi16(0, -rgb_video_u_g, 0, -rgb_video_u_g);
  const __m64 r14 = _mm_set1_pi32(rgb_round_14);
  const __m64 rt = round_pack<14>(_mm_madd_pi16(vl, c_red), _mm_madd_pi16(vh, c_red), r14);
  const __m64 bt = round_pack<14>(_mm_madd_pi16(ul, c_blue), _mm_madd_pi16(uh, c_blue), r14);
  const __m64 gt = round_pack<14>(_mm_add_pi32(_mm_madd_pi16(vl, c_gv), _mm_madd_pi16(ul, c_gu)),
                                  _mm_add_pi32(_mm_madd_pi16(vh, c_gv), _mm_madd_pi16(uh, c_gu)), r14);
  // Doubles each of the four terms for its two pixels and lets the unsigned pack clamp the result.
  // With U = V = 128 every term is 0, so all three components equal Y.
  auto add_term = [&](__m64 t) {
    return _mm_packs_pu16(_mm_adds_pi16(yl, _mm_unpacklo_pi16(t, t)), _mm_adds_pi16(yh, _mm_unpackhi_pi16(t, t)));
  };
  return {add_term(rt), add_term(gt), add_term(bt)};
}

template <rgb_layout L, bool NonTemporal>
void store_pixels(std::uint8_t* d, const rgb8& c) {
  const __m64 ff = _mm_set1_pi8(-1);
  if constexpr (L == rgb_layout::r565 || L == rgb_layout::r555) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 mask_f8 = _mm_set1_pi16(0xF8);
    // Green keeps 6 bits in r565 and 5 in r555, so both its mask and its shift depend on the
    // layout.
    const __m64 mask_g = _mm_set1_pi16(L == rgb_layout::r565 ? 0xFC : 0xF8);
    // Each pass builds four 16-bit pixels, from the low halves of the components first and then
    // from the high halves.
    for (int h = 0; h < 2; ++h) {
      const __m64 r = h ? _mm_unpackhi_pi8(c.r, zero) : _mm_unpacklo_pi8(c.r, zero);
      const __m64 g = h ? _mm_unpackhi_pi8(c.g, zero) : _mm_unpacklo_pi8(c.g, zero);
      const __m64 b = h ? _mm_unpackhi_pi8(c.b, zero) : _mm_unpacklo_pi8(c.b, zero);
      // Masking first keeps the dropped low bits out of the neighbouring field. For R 255, G 128,
      // B 64, r565 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08, and r555 gives 0x7C00 | 0x0200 |
      // 0x0008 = 0x7E08 with the top bit clear.
      const __m64 rr = _mm_slli_pi16(_mm_and_si64(r, mask_f8), L == rgb_layout::r565 ? 8 : 7);
      const __m64 gg = _mm_slli_pi16(_mm_and_si64(g, mask_g), L == rgb_layout::r565 ? 3 : 2);
      // Blue needs no mask, as its lane is zero-extended and the right shift discards the low 3
      // bits.
      cc_store8<NonTemporal>(d + 8 * h, _mm_or_si64(_mm_or_si64(rr, gg), _mm_srli_pi16(b, 3)));
    }
    return;
  }
  __m64 px[4];  // two 32-bit pixels each
  if constexpr (L == rgb_layout::argb) {
    // Pairs (255, R) and (G, B) are built as bytes, then joined as words into 255 R G B.
    const __m64 arl = _mm_unpacklo_pi8(ff, c.r), arh = _mm_unpackhi_pi8(ff, c.r);
    const __m64 gbl = _mm_unpacklo_pi8(c.g, c.b), gbh = _mm_unpackhi_pi8(c.g, c.b);
    px[0] = _mm_unpacklo_pi16(arl, gbl), px[1] = _mm_unpackhi_pi16(arl, gbl);
    px[2] = _mm_unpacklo_pi16(arh, gbh), px[3] = _mm_unpackhi_pi16(arh, gbh);
  } else {
    // The 4-byte layouts with blue first and both 3-byte layouts start from the same B G R 255
    // pixels; the 3-byte ones drop the fourth byte below.
    const __m64 bgl = _mm_unpacklo_pi8(c.b, c.g), bgh = _mm_unpackhi_pi8(c.b, c.g);
    const __m64 ral = _mm_unpacklo_pi8(c.r, ff), rah = _mm_unpackhi_pi8(c.r, ff);
    px[0] = _mm_unpacklo_pi16(bgl, ral), px[1] = _mm_unpackhi_pi16(bgl, ral);
    px[2] = _mm_unpacklo_pi16(bgh, rah), px[3] = _mm_unpackhi_pi16(bgh, rah);
  }
  if constexpr (L == rgb_layout::bgr3 || L == rgb_layout::r24c) {
    // Squeeze each pair of B, G, R, x pixels into 48 bits, then the four
    // 48-bit groups into three 64-bit stores.
    const __m64 lo24 = _mm_cvtsi64_m64(0x0000000000FFFFFFll), hi24 = _mm_cvtsi64_m64(0x0000FFFFFF000000ll);
    __m64 c6[4];
    // The first pixel stays in bits 0 to 23. The second moves from bit 32 down to bit 24, and the
    // masks remove the 255 byte of both.
    for (int k = 0; k < 4; ++k)
      c6[k] = _mm_or_si64(_mm_and_si64(px[k], lo24), _mm_and_si64(_mm_srli_si64(px[k], 8), hi24));
    // The first store takes all of group 0 and the low 16 bits of group 1, the second the other 32
    // bits of group 1 and the low 32 of group 2, and the third the last 16 bits of group 2 and all
    // of group 3. That is exactly 24 bytes for 8 pixels, with nothing written beyond them.
    cc_store8<NonTemporal>(d, _mm_or_si64(c6[0], _mm_slli_si64(c6[1], 48)));
    cc_store8<NonTemporal>(d + 8, _mm_or_si64(_mm_srli_si64(c6[1], 16), _mm_slli_si64(c6[2], 32)));
    cc_store8<NonTemporal>(d + 16, _mm_or_si64(_mm_srli_si64(c6[2], 32), _mm_slli_si64(c6[3], 16)));
  } else {
    for (int k = 0; k < 4; ++k) cc_store8<NonTemporal>(d + 8 * k, px[k]);
  }
}

template <rgb_layout L, bool NonTemporal>
void yuv_to_rgb_mmx(const cc_yuv_row_args* a) {
  constexpr std::ptrdiff_t bpp = rgb_bytes_per_pixel(L);
  // i counts pixel pairs, 4 to a step: a width of 24 gives i = 8, 4, 0. The body runs before the
  // test, so a width below 8 would begin ahead of the rows.
  std::ptrdiff_t i = static_cast<std::ptrdiff_t>(static_cast<std::uint32_t>(a->width) >> 1) - 4;
  do {
    // The loads take exactly 8 luma and 4 + 4 chroma bytes, so no step reads past the samples it
    // converts.
    const __m64 y8 = cc_load8(a->y + 2 * i), u4 = cc_load4(a->u + i), v4 = cc_load4(a->v + i);
    // The choice depends only on the template argument, so it is fixed for each kernel.
    const rgb8 c = rgb_video_range(L) ? convert_video(y8, u4, v4) : convert_full(y8, u4, v4);
    // 2 * i is the pixel index; for bgr3 at i = 4 the step writes from byte 24.
    store_pixels<L, NonTemporal>(a->dst + 2 * i * bpp, c);
    i -= 4;
  } while (i >= 0);
}

}  // namespace

void cc_row_yuv_to_bgra_mmx(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::bgra, false>(a); }
void cc_row_yuv_to_argb_mmx(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::argb, false>(a); }
// Stores the same byte order as the bgra kernel; the two differ only in the conversion that L
// selects. The same holds for r24c and bgr3.
void cc_row_yuv_to_r32c_mmx(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r32c, false>(a); }
void cc_row_yuv_to_bgr3_mmx(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::bgr3, false>(a); }
void cc_row_yuv_to_r24c_mmx(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r24c, false>(a); }
void cc_row_yuv_to_r565_mmx(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r565, false>(a); }
void cc_row_yuv_to_r555_mmx(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r555, false>(a); }

// These run the same arithmetic as the MMX kernels above, so the bytes are equal and only the
// store instruction changes.
void cc_row_yuv_to_bgra_mmxext(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::bgra, true>(a); }
void cc_row_yuv_to_argb_mmxext(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::argb, true>(a); }
void cc_row_yuv_to_r32c_mmxext(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r32c, true>(a); }
void cc_row_yuv_to_bgr3_mmxext(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::bgr3, true>(a); }
void cc_row_yuv_to_r24c_mmxext(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r24c, true>(a); }
void cc_row_yuv_to_r565_mmxext(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r565, true>(a); }
void cc_row_yuv_to_r555_mmxext(const cc_yuv_row_args* a) { yuv_to_rgb_mmx<rgb_layout::r555, true>(a); }

}  // namespace vl::detail
