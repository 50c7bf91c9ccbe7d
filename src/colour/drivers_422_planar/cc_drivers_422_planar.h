// Picture drivers from planar 4:2:2 to planar 4:2:2 ("YV16", "I422"): the
// plane copy (modes 0 to 5, which give the same bytes) and the copy with the
// rows of every pair exchanged (mode 6).
//
// Planes: luma `height` rows of `width` samples, each chroma plane `height`
// rows of `width` >> 1. Destination plane 1 receives src_u, plane 2 src_v,
// each source plane stepped by its own stride. Deeper samples are reduced to
// 8 bits before the copy. Mode 6 leaves the last row of an odd height
// unwritten and does not read the last source row.
#pragma once

#include <array>
#include <cstddef>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

// One plane of a 4:2:2 to planar conversion: its rows and its samples per row.
struct cc_plane_422 {
  const std::uint8_t* src;
  std::int32_t src_stride;
  std::uint8_t* dst;
  std::int32_t dst_stride;
  std::int32_t count;
};

inline std::array<cc_plane_422, 3> cc_planes_422(const conversion_params* p) {
  return {cc_plane_422{p->src_y, p->src_stride_y, p->dst_plane[0], p->dst_stride[0], p->width},
          cc_plane_422{p->src_u, p->src_stride_u, p->dst_plane[1], p->dst_stride[1], p->width >> 1},
          cc_plane_422{p->src_v, p->src_stride_v, p->dst_plane[2], p->dst_stride[2], p->width >> 1}};
}

// Destination row `out` of a plane made from source row `in`.
template <int Variant>
void cc_copy_row_422(const conversion_params* p, const cc_plane_422& pl, std::ptrdiff_t in, std::ptrdiff_t out) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  transfer_row<k.copy, k.shift>(p, row_at(pl.src, pl.src_stride, in), row_at(pl.dst, pl.dst_stride, out), pl.count);
}

template <int Variant>
void cc_drv_422_to_yv16_copy(const conversion_params* p) {
  for (const cc_plane_422& pl : cc_planes_422(p))
    for (std::ptrdiff_t r = 0; r < p->height; ++r) cc_copy_row_422<Variant>(p, pl, r, r);
}

template <int Variant>
void cc_drv_422_to_yv16_pair_swap(const conversion_params* p) {
  const std::ptrdiff_t pairs = p->height >> 1;
  for (const cc_plane_422& pl : cc_planes_422(p))
    for (std::ptrdiff_t k = 0; k < pairs; ++k) {
      cc_copy_row_422<Variant>(p, pl, 2 * k, 2 * k + 1);
      cc_copy_row_422<Variant>(p, pl, 2 * k + 1, 2 * k);
    }
}

}  // namespace vl::detail
