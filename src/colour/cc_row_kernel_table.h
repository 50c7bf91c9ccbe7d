// The row kernels each variant's drivers call, as constant tables that the
// driver templates read at compile time.
#pragma once

#include "colour/cc_depth_rows.h"
#include "colour/cc_line_rows.h"
#include "colour/cc_pack_rows.h"
#include "colour/cc_rgb_rows.h"
#include "colour/colour_formats.h"

namespace vl::detail {

// The plain 16-bit interleave takes its depths as bytes; the bundle's entry
// takes them as words like the SIMD forms.
inline void cc_row_interleave_chroma_16bit_plain_words(void* dst, const void* u, const void* v, std::int32_t bytes,
                                                       std::int32_t src_depth, std::int32_t dst_depth) {
  cc_row_interleave_chroma_16bit_plain(dst, u, v, bytes, static_cast<std::uint8_t>(src_depth),
                                       static_cast<std::uint8_t>(dst_depth));
}

// Every kernel a variant's drivers call that does not depend on the
// destination.
struct cc_variant_kernels {
  cc_shift_row_fn shift;
  cc_copy_row_fn copy;
  cc_blend_row_fn blend_plane;
  cc_blend_yuv_row_fn blend_yuv;
  cc_interp4_row_fn interp4_plane;
  cc_interp4_yuv_row_fn interp4_yuv;
  cc_blend_row_fn halve_chroma;
  cc_chroma6_row_fn chroma_6tap;
  cc_widen_row_fn widen;
  cc_rescale_row_fn rescale;
  cc_interleave8_row_fn interleave_chroma_8to16;
  cc_interleave16_row_fn interleave_chroma_16bit;
  cc_yuv16_row_fn pack_y210;
  cc_yuv16_row_fn pack_y216;
  cc_yuv16_row_fn pack_v210;
};

// By variant. The MMX-extension variant uses the MMX copy and six-tap kernels;
// every form packs "v210" the plain way.
inline constexpr cc_variant_kernels cc_kernels_by_variant[cc_variant_count] = {
    {cc_row_shift_to_8bit_plain, cc_row_copy_plain, cc_row_blend_plane_plain, cc_row_blend_yuv_plain,
     cc_row_interp4_plane_plain, cc_row_interp4_yuv_plain, cc_row_halve_chroma_plain, cc_row_chroma_6tap_plain,
     cc_row_widen_8to16_plain, cc_row_rescale_16bit_plain, cc_row_interleave_chroma_8to16_plain,
     cc_row_interleave_chroma_16bit_plain_words, cc_row_pack_y210_plain, cc_row_pack_y216_plain,
     cc_row_pack_v210_plain},
    {cc_row_shift_to_8bit_mmx, cc_row_copy_mmx, cc_row_blend_plane_mmx, cc_row_blend_yuv_mmx,
     cc_row_interp4_plane_mmx, cc_row_interp4_yuv_mmx, cc_row_halve_chroma_mmx, cc_row_chroma_6tap_mmx,
     cc_row_widen_8to16_mmx, cc_row_rescale_16bit_mmx, cc_row_interleave_chroma_8to16_mmx,
     cc_row_interleave_chroma_16bit_mmx, cc_row_pack_y210_mmx, cc_row_pack_y216_mmx, cc_row_pack_v210_plain},
    {cc_row_shift_to_8bit_mmxext, cc_row_copy_mmx, cc_row_blend_plane_mmxext, cc_row_blend_yuv_mmxext,
     cc_row_interp4_plane_mmxext, cc_row_interp4_yuv_mmxext, cc_row_halve_chroma_mmxext, cc_row_chroma_6tap_mmx,
     cc_row_widen_8to16_mmxext, cc_row_rescale_16bit_mmxext, cc_row_interleave_chroma_8to16_mmxext,
     cc_row_interleave_chroma_16bit_mmxext, cc_row_pack_y210_mmxext, cc_row_pack_y216_mmxext,
     cc_row_pack_v210_plain},
    {cc_row_shift_to_8bit_sse2, cc_row_copy_sse2, cc_row_blend_plane_sse2, cc_row_blend_yuv_sse2,
     cc_row_interp4_plane_sse2, cc_row_interp4_yuv_sse2, cc_row_halve_chroma_sse2, cc_row_chroma_6tap_sse2,
     cc_row_widen_8to16_sse2, cc_row_rescale_16bit_sse2, cc_row_interleave_chroma_8to16_sse2,
     cc_row_interleave_chroma_16bit_sse2, cc_row_pack_y210_sse2, cc_row_pack_y216_sse2, cc_row_pack_v210_plain},
};

// The 8-bit Y/U/V row kernel of a single-plane destination, by format_index
// and variant (null for destinations that have none).
inline constexpr cc_yuv_row_fn cc_yuv_row_kernels[destination_format_count][cc_variant_count] = {
    {}, {}, {},
    {cc_row_pack_uyvy_plain, cc_row_pack_uyvy_mmx, cc_row_pack_uyvy_mmxext, cc_row_pack_uyvy_sse2},
    {cc_row_pack_uyvy_clamped_plain, cc_row_pack_uyvy_clamped_mmx, cc_row_pack_uyvy_clamped_mmxext,
     cc_row_pack_uyvy_clamped_sse2},
    {cc_row_pack_yuy2_plain, cc_row_pack_yuy2_mmx, cc_row_pack_yuy2_mmxext, cc_row_pack_yuy2_sse2},
    {cc_row_pack_yuy2_clamped_plain, cc_row_pack_yuy2_clamped_mmx, cc_row_pack_yuy2_clamped_mmxext,
     cc_row_pack_yuy2_clamped_sse2},
    {cc_row_pack_vuya_plain, cc_row_pack_vuya_mmx, cc_row_pack_vuya_mmxext, cc_row_pack_vuya_sse2},
    {cc_row_pack_ayuv_plain, cc_row_pack_ayuv_mmx, cc_row_pack_ayuv_mmxext, cc_row_pack_ayuv_sse2},
    {cc_row_yuv_to_bgra_plain, cc_row_yuv_to_bgra_mmx, cc_row_yuv_to_bgra_mmxext, cc_row_yuv_to_bgra_sse2},
    {cc_row_yuv_to_r32c_plain, cc_row_yuv_to_r32c_mmx, cc_row_yuv_to_r32c_mmxext, cc_row_yuv_to_r32c_sse2},
    {cc_row_yuv_to_argb_plain, cc_row_yuv_to_argb_mmx, cc_row_yuv_to_argb_mmxext, cc_row_yuv_to_argb_sse2},
    {cc_row_yuv_to_bgr3_plain, cc_row_yuv_to_bgr3_mmx, cc_row_yuv_to_bgr3_mmxext, cc_row_yuv_to_bgr3_sse2},
    {cc_row_yuv_to_r565_plain, cc_row_yuv_to_r565_mmx, cc_row_yuv_to_r565_mmxext, cc_row_yuv_to_r565_sse2},
    {cc_row_yuv_to_r555_plain, cc_row_yuv_to_r555_mmx, cc_row_yuv_to_r555_mmxext, cc_row_yuv_to_r555_sse2},
    {}, {}, {}, {}, {}, {}, {},
    {cc_row_yuv_to_r24c_plain, cc_row_yuv_to_r24c_mmx, cc_row_yuv_to_r24c_mmxext, cc_row_yuv_to_r24c_sse2},
};

// The destinations that have a Y/U/V row kernel: the packed YUV layouts,
// "VUYA"/"AYUV" and every RGB layout.
template <format_index Dest>
constexpr bool cc_has_yuv_row_kernel = (Dest >= fmt_uyvy && Dest <= fmt_r555) || Dest == fmt_r24c;

}  // namespace vl::detail
