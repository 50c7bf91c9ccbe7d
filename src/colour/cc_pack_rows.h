// Packed YUV row kernels: one row of planar Y and half-width U and V packed
// into a packed YUV destination row.
//
// Layouts per pixel pair (Y0, Y1, and the pair's U and V), memory order:
//   yuy2          Y0 U Y1 V            uyvy          U Y0 V Y1
//   yuy2_clamped  as yuy2, uyvy_clamped as uyvy, with luma limited to 16..235
//                 and chroma to 16..240
//   ayuv          255 Y0 U V 255 Y1 U V
//   vuya          V U Y0 255 V U Y1 255
//   y210, y216    16-bit little-endian words Y0 U Y1 V, samples unchanged
//                 (count = 2 x width; y216 is y210 under a second name)
//   v210          six pixels in four little-endian 32-bit words, each word
//                 (a >> 6) | (b << 4) | (c << 14) of three 16-bit samples:
//                 (U0 Y0 V0) (Y1 U1 Y2) (V1 Y3 U2) (Y4 V2 Y5); a width that is
//                 not a multiple of 6 gets one more group repeating the last
//                 samples of the row.
//
// Contracts (all forms write the same bytes):
// - plain: any alignment; 8-bit packers need width >= 2 and write width >> 1
//   pairs (an odd last pixel is not written); y210 writes count >> 2 pairs.
// - mmx: 8 pixels per step (y210: 4), from the row end; no alignment.
// - mmxext: 16 pixels per step for the YUY2 family, 8 for ayuv, vuya and y210;
//   non-temporal 8-byte stores.
// - sse2: 32 pixels per step (y210: 16); all rows 16-byte aligned;
//   non-temporal 16-byte stores.
// A SIMD kernel writes only whole steps: the width (count / 2 for y210) must be
// a positive multiple of its step. v210 is packed the plain way by every form.
#pragma once

#include <cstdint>

#include "colour/cc_row_args.h"

namespace vl::detail {

enum class yuv_pack { yuy2, uyvy, yuy2_clamped, uyvy_clamped, ayuv, vuya };

void cc_row_pack_yuy2_plain(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_plain(const cc_yuv_row_args* a);
void cc_row_pack_yuy2_clamped_plain(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_clamped_plain(const cc_yuv_row_args* a);
void cc_row_pack_ayuv_plain(const cc_yuv_row_args* a);
void cc_row_pack_vuya_plain(const cc_yuv_row_args* a);
void cc_row_pack_y210_plain(const cc_yuv16_row_args* a);
void cc_row_pack_y216_plain(const cc_yuv16_row_args* a);
void cc_row_pack_v210_plain(const cc_yuv16_row_args* a);
void cc_row_pack_v210_forward(const cc_yuv16_row_args* a);

void cc_row_pack_yuy2_mmx(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_mmx(const cc_yuv_row_args* a);
void cc_row_pack_yuy2_clamped_mmx(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_clamped_mmx(const cc_yuv_row_args* a);
void cc_row_pack_ayuv_mmx(const cc_yuv_row_args* a);
void cc_row_pack_vuya_mmx(const cc_yuv_row_args* a);
void cc_row_pack_y210_mmx(const cc_yuv16_row_args* a);
void cc_row_pack_y216_mmx(const cc_yuv16_row_args* a);

void cc_row_pack_yuy2_mmxext(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_mmxext(const cc_yuv_row_args* a);
void cc_row_pack_yuy2_clamped_mmxext(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_clamped_mmxext(const cc_yuv_row_args* a);
void cc_row_pack_ayuv_mmxext(const cc_yuv_row_args* a);
void cc_row_pack_vuya_mmxext(const cc_yuv_row_args* a);
void cc_row_pack_y210_mmxext(const cc_yuv16_row_args* a);
void cc_row_pack_y216_mmxext(const cc_yuv16_row_args* a);

void cc_row_pack_yuy2_sse2(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_sse2(const cc_yuv_row_args* a);
void cc_row_pack_yuy2_clamped_sse2(const cc_yuv_row_args* a);
void cc_row_pack_uyvy_clamped_sse2(const cc_yuv_row_args* a);
void cc_row_pack_ayuv_sse2(const cc_yuv_row_args* a);
void cc_row_pack_vuya_sse2(const cc_yuv_row_args* a);
void cc_row_pack_y210_sse2(const cc_yuv16_row_args* a);
void cc_row_pack_y216_sse2(const cc_yuv16_row_args* a);

// One "v210" word from three 16-bit samples.
constexpr std::uint32_t cc_v210_pack_word(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return ((a >> 6) | (b << 4) | (c << 14)) & 0xFFFFFFFFu;
}

}  // namespace vl::detail
