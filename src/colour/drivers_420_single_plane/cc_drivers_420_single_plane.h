// Picture drivers from planar 4:2:0 to single-plane destinations (packed YUV
// and RGB), progressive mode: luma row r with chroma row r / 2.
//
// One design serves every (variant, destination): the destination's row
// kernel and the variant's reduction kernel are its only parameters.
// Destination rows 0 to 2 * (height >> 1) - 1 are written, each once, in
// ascending order; with an odd height the last row keeps its contents (a 4:2:0
// source of odd height has height >> 1 chroma rows). Strips of a multiple of 4
// rows convert exactly as the same rows of one call.
#pragma once

#include <cstddef>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

template <int Variant, int Dest>
void cc_drv_420_progressive(const conversion_params* p) {
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr cc_shift_row_fn shift = cc_kernels_by_variant[Variant].shift;
  static_assert((Dest >= fmt_uyvy && Dest <= fmt_r555) || Dest == fmt_r24c, "destination without a Y/U/V row kernel");
  const std::ptrdiff_t pairs = p->height >> 1;
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const std::uint8_t* u = row_at(p->src_u, p->src_stride_u, k);
    const std::uint8_t* v = row_at(p->src_v, p->src_stride_v, k);
    for (std::ptrdiff_t r = 2 * k; r < 2 * k + 2; ++r) {
      const cc_yuv_row_args a{row_at(p->src_y, p->src_stride_y, r), u, v,
                              row_at(p->dst_plane[0], p->dst_stride[0], r), p->width};
      emit_yuv_row<row, shift>(p, a);
    }
  }
}

}  // namespace vl::detail
