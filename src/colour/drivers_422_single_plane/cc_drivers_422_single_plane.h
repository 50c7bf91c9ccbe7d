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
// - blending (mode 3): row 0 is source row 0, every later row i the rounded
//   mean of source rows i - 1 and i. A height of 0 writes nothing.
// - field interpolation (mode 2): the walk of cc_field_interp_walk.h over all
//   three planes at once, the taps' last row moving until three passes before
//   the end in either field. An odd height converts as the even height below
//   it (the last row is neither read nor written). From 8 rows the taps are
//   those of the walk; on shorter pictures every tap beyond the last kept row
//   becomes that row, and no row at or beyond the height is written.
//
// Deeper samples are reduced to 8 bits before any other work on them. Every
// plane is stepped by its own stride.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cc_driver_frame.h"
#include "colour/cc_field_interp_walk.h"
#include "colour/cc_single_plane_steps.h"

namespace vl::detail {

// Source row r of each plane.
[[gnu::always_inline]] inline cc_yuv_rows cc_422_rows(const conversion_params* p, std::ptrdiff_t r) {
  return {row_at(p->src_y, p->src_stride_y, r), row_at(p->src_u, p->src_stride_u, r),
          row_at(p->src_v, p->src_stride_v, r)};
}

// Destination row `out` converted from source row `in`.
template <cc_variant Variant, format_index Dest>
[[gnu::always_inline]] inline void cc_422_convert_row(const conversion_params* p, std::ptrdiff_t in,
                                                      std::ptrdiff_t out) {
  using kernels = cc_single_plane_kernels<Variant, Dest>;
  const cc_yuv_rows s = cc_422_rows(p, in);
  const cc_yuv_row_args a{s.y, s.u, s.v, row_at(p->dst_plane[0], p->dst_stride[0], out), p->width};
  emit_yuv_row<kernels::row, kernels::k.shift>(p, a);
}

template <cc_variant Variant, format_index Dest>
void cc_drv_422_single_row(const conversion_params* p) {
  for (std::ptrdiff_t r = 0; r < p->height; ++r) cc_422_convert_row<Variant, Dest>(p, r, r);
}

template <cc_variant Variant, format_index Dest>
void cc_drv_422_field_swap(const conversion_params* p) {
  for (std::ptrdiff_t k = 0; k < (p->height >> 1); ++k) {
    cc_422_convert_row<Variant, Dest>(p, 2 * k, 2 * k + 1);
    cc_422_convert_row<Variant, Dest>(p, 2 * k + 1, 2 * k);
  }
}

template <cc_variant Variant, format_index Dest>
void cc_drv_422_blend(const conversion_params* p) {
  if (p->height < 1) return;
  cc_422_convert_row<Variant, Dest>(p, 0, 0);
  for (std::ptrdiff_t i = 1; i < p->height; ++i)
    cc_blend_yuv_step<Variant, Dest>(p, cc_422_rows(p, i - 1), cc_422_rows(p, i),
                                     row_at(p->dst_plane[0], p->dst_stride[0], i));
}

template <cc_variant Variant, format_index Dest>
void cc_drv_422_field_interp(const conversion_params* p) {
  const std::int32_t h = p->height > 0 ? p->height & ~1 : 0;
  const std::int32_t last_kept = h - 2 + (p->field_select ? 1 : 0);
  const auto keep = [&](std::int32_t r) {
    if (r < h) cc_422_convert_row<Variant, Dest>(p, r, r);
  };
  const auto rebuild = [&](std::int32_t r, const std::int32_t (&taps)[4]) {
    if (r >= h) return;
    cc_yuv_rows rows[4];
    for (int t = 0; t < 4; ++t) rows[t] = cc_422_rows(p, taps[t] < last_kept ? taps[t] : last_kept);
    cc_interp_yuv_step<Variant, Dest>(p, rows, row_at(p->dst_plane[0], p->dst_stride[0], r));
  };
  cc_field_interp_walk(h, p->field_select, {3, 3}, keep, rebuild);
}

}  // namespace vl::detail
