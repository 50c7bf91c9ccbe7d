// YUV to RGB row kernels: one row of 8-bit Y and half-width U and V into one
// row of packed RGB pixels.
//
// Conversions (signed 32-bit arithmetic, >> arithmetic, clamp to 0..255):
// - full range ("BGRA", "ARGB", "BGR3", "R565", "R555"), y = Y - 16,
//   u = U - 128, v = V - 128:
//     R = (19077y + 26149v + 8192) >> 14
//     G = (19077y - 13320v - 6419u + 8192) >> 14
//     B = (9539y + 16525u + 4096) >> 13
// - video range ("R32C", "R24C"): luma unscaled,
//     B = Y + ((28378u + 8192) >> 14), R = Y + ((22463v + 8192) >> 14),
//     G = Y - ((11437v + 5506u + 8192) >> 14)            (plain form)
//     G = Y + ((8192 - 11437v - 5506u) >> 14)            (SIMD forms)
//   The two greens differ by one for exactly six (U, V) pairs: (7, 250),
//   (79, 42), (92, 232), (164, 24), (177, 214), (249, 6); every other kernel
//   of every form writes the plain bytes.
//
// Layouts, bytes in memory order: bgra and r32c B, G, R, 255; argb 255, R, G, B;
// bgr3 and r24c B, G, R; r565 little-endian (R>>3)<<11 | (G>>2)<<5 | B>>3;
// r555 little-endian (R>>3)<<10 | (G>>3)<<5 | B>>3.
//
// Contracts:
// - plain: any alignment, width >= 2; converts width >> 1 pixel pairs from the
//   row start, an odd last pixel is neither read nor written.
// - mmx / mmxext: width a positive multiple of 8, no alignment; 8 pixels per
//   step from the row end; mmxext stores are non-temporal.
// - sse2: width a positive multiple of 32; Y, U, V and destination rows
//   16-byte aligned; 32 pixels per step from the row end, non-temporal stores.
// No form issues a store fence or empties the MMX state.
#pragma once

#include "colour/cc_row_args.h"

namespace vl::detail {

// The coefficients of the conversions above (BT.601): luma and chroma terms
// of each component in 2^-14 (blue of the full-range form in 2^-13), and the
// rounding terms of the two shifts.
inline constexpr int rgb_full_y = 19077;    // R, G
inline constexpr int rgb_full_v_r = 26149;
inline constexpr int rgb_full_v_g = 13320;
inline constexpr int rgb_full_u_g = 6419;
inline constexpr int rgb_full_y_b = 9539;   // >> 13
inline constexpr int rgb_full_u_b = 16525;  // >> 13
inline constexpr int rgb_video_v_r = 22463;
inline constexpr int rgb_video_v_g = 11437;
inline constexpr int rgb_video_u_g = 5506;
inline constexpr int rgb_video_u_b = 28378;
inline constexpr int rgb_round_14 = 1 << 13;
inline constexpr int rgb_round_13 = 1 << 12;

// Destination pixel layouts of the RGB kernels.
enum class rgb_layout { bgra, argb, r32c, bgr3, r24c, r565, r555 };

constexpr bool rgb_video_range(rgb_layout l) { return l == rgb_layout::r32c || l == rgb_layout::r24c; }
constexpr int rgb_bytes_per_pixel(rgb_layout l) {
  return l == rgb_layout::bgr3 || l == rgb_layout::r24c ? 3 : (l == rgb_layout::r565 || l == rgb_layout::r555 ? 2 : 4);
}

void cc_row_yuv_to_bgra_plain(const cc_yuv_row_args* a);
void cc_row_yuv_to_argb_plain(const cc_yuv_row_args* a);
void cc_row_yuv_to_r32c_plain(const cc_yuv_row_args* a);
void cc_row_yuv_to_bgr3_plain(const cc_yuv_row_args* a);
void cc_row_yuv_to_r24c_plain(const cc_yuv_row_args* a);
void cc_row_yuv_to_r565_plain(const cc_yuv_row_args* a);
void cc_row_yuv_to_r555_plain(const cc_yuv_row_args* a);

void cc_row_yuv_to_bgra_mmx(const cc_yuv_row_args* a);
void cc_row_yuv_to_argb_mmx(const cc_yuv_row_args* a);
void cc_row_yuv_to_r32c_mmx(const cc_yuv_row_args* a);
void cc_row_yuv_to_bgr3_mmx(const cc_yuv_row_args* a);
void cc_row_yuv_to_r24c_mmx(const cc_yuv_row_args* a);
void cc_row_yuv_to_r565_mmx(const cc_yuv_row_args* a);
void cc_row_yuv_to_r555_mmx(const cc_yuv_row_args* a);

void cc_row_yuv_to_bgra_mmxext(const cc_yuv_row_args* a);
void cc_row_yuv_to_argb_mmxext(const cc_yuv_row_args* a);
void cc_row_yuv_to_r32c_mmxext(const cc_yuv_row_args* a);
void cc_row_yuv_to_bgr3_mmxext(const cc_yuv_row_args* a);
void cc_row_yuv_to_r24c_mmxext(const cc_yuv_row_args* a);
void cc_row_yuv_to_r565_mmxext(const cc_yuv_row_args* a);
void cc_row_yuv_to_r555_mmxext(const cc_yuv_row_args* a);

void cc_row_yuv_to_bgra_sse2(const cc_yuv_row_args* a);
void cc_row_yuv_to_argb_sse2(const cc_yuv_row_args* a);
void cc_row_yuv_to_r32c_sse2(const cc_yuv_row_args* a);
void cc_row_yuv_to_bgr3_sse2(const cc_yuv_row_args* a);
void cc_row_yuv_to_r24c_sse2(const cc_yuv_row_args* a);
void cc_row_yuv_to_r565_sse2(const cc_yuv_row_args* a);
void cc_row_yuv_to_r555_sse2(const cc_yuv_row_args* a);

}  // namespace vl::detail
