// Picture drivers from planar 4:2:2 to the planar layouts.
//
// To "YV16"/"I422": the plane copy (modes 0 to 5, which give the same bytes)
// and the copy with the rows of every pair exchanged (mode 6).
//
// To "YV12"/"I420" (and, with the chroma planes exchanged, the destination of
// format index 2): the luma keeps its rows; each destination chroma row is the
// rounded mean of two source chroma rows of one column:
// - pairwise halving (modes 0, 4): chroma row k from source rows 2k, 2k + 1,
//   for k below height >> 1;
// - field-wise halving (modes 1, 2, 5): rows 2g and 2g + 1 from source rows
//   4g, 4g + 2 and 4g + 1, 4g + 3, for g below height >> 2;
// - fields exchanged (mode 6): luma rows of each pair exchanged, chroma rows
//   2g + 1 and 2g from the field-wise pairs;
// - blending (mode 3): luma row 0 copied, row r the mean of rows r - 1 and r;
//   the field-wise chroma rows c(0), c(1), ... blended the same way, 2 x
//   (height >> 2) rows (none below 4 rows), no source chroma row beyond them
//   read.
// Rows beyond those named keep their bytes and source rows beyond the last one
// named are not read.
//
// Planes: luma `height` rows of `width` samples, 4:2:2 chroma planes
// `height` rows of `width` >> 1. Destination plane 1 receives src_u, plane 2
// src_v (exchanged for format index 2, in the driver's own copies), each
// source plane stepped by its own stride. Deeper samples are reduced to 8
// bits before any other work. Mode 6 leaves the last row of an odd height
// unwritten and does not read the last source row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/cc_driver_frame.h"
#include "colour/cc_plane_passes.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

template <cc_variant Variant>
void cc_drv_422_to_yv16_copy(const conversion_params* p) {
  for (const cc_plane_pass& pl : cc_plane_passes(p, CC_SOURCE_422, false)) cc_copy_plane<Variant>(p, pl);
}

template <cc_variant Variant>
void cc_drv_422_to_yv16_pair_swap(const conversion_params* p) {
  for (const cc_plane_pass& pl : cc_plane_passes(p, CC_SOURCE_422, false)) cc_swap_plane_row_pairs<Variant>(p, pl);
}

enum class cc_halving { pairwise, field_wise, fields_exchanged };

template <cc_variant Variant, bool SwapUV, cc_halving Halving>
void cc_drv_422_to_yv12_halving(const conversion_params* p) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  const std::array<cc_plane_pass, 3> pl = cc_plane_passes(p, CC_SOURCE_422, SwapUV);
  if (Halving == cc_halving::fields_exchanged)
    cc_swap_plane_row_pairs<Variant>(p, pl[0]);
  else
    cc_copy_plane<Variant>(p, pl[0]);
  for (int c = 1; c < 3; ++c) {
    const cc_plane_pass& q = pl[c];
    const auto halve = [&](std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t out) {
      mean_of_rows<k.halve_chroma, k.shift>(p, row_at(q.src, q.src_stride, a), row_at(q.src, q.src_stride, b),
                                            row_at(q.dst, q.dst_stride, out), q.count);
    };
    if (Halving == cc_halving::pairwise) {
      for (std::ptrdiff_t j = 0; j < (q.rows >> 1); ++j) halve(2 * j, 2 * j + 1, j);
      continue;
    }
    const std::ptrdiff_t swap = Halving == cc_halving::fields_exchanged ? 1 : 0;
    for (std::ptrdiff_t g = 0; g < (q.rows >> 2); ++g) {
      halve(4 * g, 4 * g + 2, 2 * g + swap);
      halve(4 * g + 1, 4 * g + 3, 2 * g + 1 - swap);
    }
  }
}

template <cc_variant Variant, bool SwapUV>
void cc_drv_422_to_yv12_blend(const conversion_params* p) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  const std::array<cc_plane_pass, 3> pl = cc_plane_passes(p, CC_SOURCE_422, SwapUV);
  cc_blend_plane<Variant>(p, pl[0]);
  // Chroma: the field-wise rows c(j) go through two scratch rows, E for the
  // even j and O for the odd ones; destination row j is the mean of c(j - 1)
  // and c(j), row 0 is c(0).
  std::uint8_t* const e = p->scratch_row[0];
  std::uint8_t* const o = p->scratch_row[1];
  for (int c = 1; c < 3; ++c) {
    const cc_plane_pass& q = pl[c];
    const std::ptrdiff_t groups = q.rows >> 2;
    if (groups < 1) break;
    const auto field_row = [&](std::ptrdiff_t j, std::uint8_t* out) {
      const std::ptrdiff_t first = 4 * (j >> 1) + (j & 1);
      mean_of_rows<k.halve_chroma, k.shift>(p, row_at(q.src, q.src_stride, first),
                                            row_at(q.src, q.src_stride, first + 2), out, q.count);
    };
    const auto blend_into = [&](std::ptrdiff_t j) {
      const cc_blend_row_args m{o, e, row_at(q.dst, q.dst_stride, j), q.count};
      k.blend_plane(&m);
    };
    field_row(0, e);
    field_row(1, o);
    std::memcpy(q.dst, e, static_cast<std::size_t>(q.count > 0 ? q.count : 0));
    blend_into(1);
    for (std::ptrdiff_t g = 1; g < groups; ++g) {
      field_row(2 * g, e);
      blend_into(2 * g);
      field_row(2 * g + 1, o);
      blend_into(2 * g + 1);
    }
  }
}

}  // namespace vl::detail
