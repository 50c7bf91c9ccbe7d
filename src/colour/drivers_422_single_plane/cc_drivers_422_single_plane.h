// Picture drivers from planar 4:2:2 to single-plane destinations, serving
// modes 0, 1, 4 and 5: a 4:2:2 source has a chroma row for every luma row, so
// destination row r is the conversion of source row r, for r = 0 to height - 1.
#pragma once

#include <cstddef>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

template <int Variant, int Dest>
void cc_drv_422_single_row(const conversion_params* p) {
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr cc_shift_row_fn shift = cc_kernels_by_variant[Variant].shift;
  static_assert((Dest >= fmt_uyvy && Dest <= fmt_r555) || Dest == fmt_r24c, "destination without a Y/U/V row kernel");
  for (std::ptrdiff_t r = 0; r < p->height; ++r) {
    const cc_yuv_row_args a{row_at(p->src_y, p->src_stride_y, r), row_at(p->src_u, p->src_stride_u, r),
                            row_at(p->src_v, p->src_stride_v, r), row_at(p->dst_plane[0], p->dst_stride[0], r),
                            p->width};
    emit_yuv_row<row, shift>(p, a);
  }
}

}  // namespace vl::detail
