// Picture drivers from planar 4:2:0 to planar 4:2:0 ("YV12", "I420"; and the
// unreachable destination with exchanged chroma planes): plane copy (modes 0,
// 1, 4, 5), field swap (mode 6) and blending deinterlace (mode 3).
//
// Planes: luma `height` rows of `width` samples, chroma `height` >> 1 rows of
// `width` >> 1. Destination plane 1 receives src_u, plane 2 src_v (exchanged
// when SwapUV). Deeper samples are reduced to 8 bits before any other work.
#pragma once

#include <array>
#include <utility>
#include <cstddef>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

struct cc_plane_pass {
  const std::uint8_t* src;
  std::int32_t src_stride;
  std::uint8_t* dst;
  std::int32_t dst_stride;
  std::ptrdiff_t rows;
  std::int32_t count;
};

inline std::array<cc_plane_pass, 3> cc_planes_420(const conversion_params* p, bool swap_uv) {
  const std::ptrdiff_t h = p->height > 0 ? p->height : 0;
  cc_plane_pass u{p->src_u, p->src_stride_u, p->dst_plane[1], p->dst_stride[1], h >> 1, p->width >> 1};
  cc_plane_pass v{p->src_v, p->src_stride_v, p->dst_plane[2], p->dst_stride[2], h >> 1, p->width >> 1};
  if (swap_uv) {
    std::swap(u.src, v.src);
    std::swap(u.src_stride, v.src_stride);
  }
  return {cc_plane_pass{p->src_y, p->src_stride_y, p->dst_plane[0], p->dst_stride[0], h, p->width}, u, v};
}

template <int Variant, bool SwapUV>
void cc_drv_420_planar_copy(const conversion_params* p) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  for (const cc_plane_pass& pl : cc_planes_420(p, SwapUV))
    for (std::ptrdiff_t r = 0; r < pl.rows; ++r)
      transfer_row<k.copy, k.shift>(p, row_at(pl.src, pl.src_stride, r), row_at(pl.dst, pl.dst_stride, r), pl.count);
}

// Rows 2k and 2k + 1 change places; a plane with an odd row count keeps its
// last destination row.
template <int Variant, bool SwapUV>
void cc_drv_420_planar_field_swap(const conversion_params* p) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  for (const cc_plane_pass& pl : cc_planes_420(p, SwapUV))
    for (std::ptrdiff_t r = 0; r + 1 < pl.rows; r += 2) {
      transfer_row<k.copy, k.shift>(p, row_at(pl.src, pl.src_stride, r), row_at(pl.dst, pl.dst_stride, r + 1),
                                    pl.count);
      transfer_row<k.copy, k.shift>(p, row_at(pl.src, pl.src_stride, r + 1), row_at(pl.dst, pl.dst_stride, r),
                                    pl.count);
    }
}

// Row 0 is copied; row r > 0 becomes the rounded mean of source rows r - 1
// and r (reduced to 8 bits first). A plane without rows is not touched.
template <int Variant, bool SwapUV>
void cc_drv_420_planar_blend(const conversion_params* p) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  for (const cc_plane_pass& pl : cc_planes_420(p, SwapUV)) {
    if (pl.rows < 1) continue;
    transfer_row<k.copy, k.shift>(p, pl.src, pl.dst, pl.count);
    for (std::ptrdiff_t r = 1; r < pl.rows; ++r) {
      cc_blend_row_args b{row_at(pl.src, pl.src_stride, r - 1), row_at(pl.src, pl.src_stride, r),
                          row_at(pl.dst, pl.dst_stride, r), pl.count};
      if (p->src_bit_depth != 8) {
        const cc_shift_row_args sa{b.a, p->scratch_wide_row[0], pl.count};
        const cc_shift_row_args sb{b.b, p->scratch_wide_row[1], pl.count};
        k.shift(&sa, p->src_bit_depth);
        k.shift(&sb, p->src_bit_depth);
        b.a = sa.dst, b.b = sb.dst;
      }
      k.blend_plane(&b);
    }
  }
}

}  // namespace vl::detail
