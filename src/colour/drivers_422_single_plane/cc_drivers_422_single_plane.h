// Picture drivers from planar 4:2:2 to the thirteen single-plane destinations
// (packed YUV and RGB). A 4:2:2 source has a chroma row for every luma row, so
// every destination row is made from source rows of the same numbers in all
// three planes. Four designs, each one template over (variant, destination):
// the destination's row kernel and the variant's line kernels are their only
// parameters.
//
// - single row (modes 0, 1, 4, 5): destination row r is source row r, for
//   r = 0 to height - 1. Strips of any height convert exactly as the same rows
//   of one call.
// - field swap (mode 6): destination row 2k + 1 is source row 2k and row 2k is
//   source row 2k + 1, for k below height >> 1; with an odd height the last
//   source row is not read and the last destination row keeps its bytes.
//
// Deeper samples are reduced to 8 bits before any other work on them. Every
// plane is stepped by its own stride.
#pragma once

#include <cstddef>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

// The record of destination row `out` made from source row `in`.
inline cc_yuv_row_args cc_422_row(const conversion_params* p, std::ptrdiff_t in, std::ptrdiff_t out) {
  return {row_at(p->src_y, p->src_stride_y, in), row_at(p->src_u, p->src_stride_u, in),
          row_at(p->src_v, p->src_stride_v, in), row_at(p->dst_plane[0], p->dst_stride[0], out), p->width};
}

template <int Dest>
constexpr bool cc_single_plane_destination = (Dest >= fmt_uyvy && Dest <= fmt_r555) || Dest == fmt_r24c;

template <int Variant, int Dest>
void cc_drv_422_single_row(const conversion_params* p) {
  static_assert(cc_single_plane_destination<Dest>, "destination without a Y/U/V row kernel");
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr cc_shift_row_fn shift = cc_kernels_by_variant[Variant].shift;
  for (std::ptrdiff_t r = 0; r < p->height; ++r) emit_yuv_row<row, shift>(p, cc_422_row(p, r, r));
}

template <int Variant, int Dest>
void cc_drv_422_field_swap(const conversion_params* p) {
  static_assert(cc_single_plane_destination<Dest>, "destination without a Y/U/V row kernel");
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr cc_shift_row_fn shift = cc_kernels_by_variant[Variant].shift;
  const std::ptrdiff_t pairs = p->height >> 1;
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    emit_yuv_row<row, shift>(p, cc_422_row(p, 2 * k, 2 * k + 1));
    emit_yuv_row<row, shift>(p, cc_422_row(p, 2 * k + 1, 2 * k));
  }
}

}  // namespace vl::detail
