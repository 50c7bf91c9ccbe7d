// The row kernels each variant's drivers call, as constant tables that the
// driver templates read at compile time.
#pragma once

#include "colour/cc_depth_rows.h"
#include "colour/cc_line_rows.h"
#include "colour/cc_pack_rows.h"
#include "colour/cc_rgb_rows.h"
#include "colour/colour_formats.h"

namespace vl::detail {

struct cc_variant_kernels {
  cc_shift_row_fn shift;
  cc_copy_row_fn copy;
  cc_blend_row_fn blend_plane;
};

// By variant. The MMX-extension variant uses the MMX copy.
inline constexpr cc_variant_kernels cc_kernels_by_variant[cc_variant_count] = {
    {cc_row_shift_to_8bit_plain, cc_row_copy_plain, cc_row_blend_plane_plain},
    {cc_row_shift_to_8bit_mmx, cc_row_copy_mmx, cc_row_blend_plane_mmx},
    {cc_row_shift_to_8bit_mmxext, cc_row_copy_mmx, cc_row_blend_plane_mmxext},
    {cc_row_shift_to_8bit_sse2, cc_row_copy_sse2, cc_row_blend_plane_sse2},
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

}  // namespace vl::detail
