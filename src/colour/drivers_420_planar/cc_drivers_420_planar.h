// Picture drivers from planar 4:2:0 to planar 4:2:0 ("YV12", "I420"; and the
// unreachable destination with exchanged chroma planes): plane copy (modes 0,
// 1, 4, 5), field swap (mode 6), blending deinterlace (mode 3) and field
// interpolation (mode 2); and to planar 4:2:2 ("YV16", "I422"), every mode.
//
// Planes: luma `height` rows of `width` samples, chroma `height` >> 1 rows of
// `width` >> 1. Destination plane 1 receives src_u, plane 2 src_v (exchanged
// when SwapUV). Deeper samples are reduced to 8 bits before any other work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cc_driver_frame.h"
#include "colour/cc_field_interp_walk.h"
#include "colour/cc_plane_passes.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

template <cc_variant Variant, bool SwapUV>
void cc_drv_420_planar_copy(const conversion_params* p) {
  for (const cc_plane_pass& pl : cc_plane_passes(p, CC_SOURCE_420, SwapUV)) cc_copy_plane<Variant>(p, pl);
}

// Rows 2k and 2k + 1 change places; a plane with an odd row count keeps its
// last destination row.
template <cc_variant Variant, bool SwapUV>
void cc_drv_420_planar_field_swap(const conversion_params* p) {
  for (const cc_plane_pass& pl : cc_plane_passes(p, CC_SOURCE_420, SwapUV)) cc_swap_plane_row_pairs<Variant>(p, pl);
}

// Row 0 is copied; row r > 0 becomes the rounded mean of source rows r - 1
// and r (reduced to 8 bits first). A plane without rows is not touched.
template <cc_variant Variant, bool SwapUV>
void cc_drv_420_planar_blend(const conversion_params* p) {
  for (const cc_plane_pass& pl : cc_plane_passes(p, CC_SOURCE_420, SwapUV)) cc_blend_plane<Variant>(p, pl);
}

// Field interpolation, each plane on its own with its own row numbering (the
// walk of cc_field_interp_walk.h, the taps' last row moving until three passes
// before the end in the top field and two in the bottom one). A plane with an odd row count keeps its last
// destination row; rows a short plane lacks are replaced by the nearest row of
// the same field.
template <cc_variant Variant, bool SwapUV>
void cc_drv_420_planar_field_interp(const conversion_params* p) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  for (const cc_plane_pass& pl : cc_plane_passes(p, CC_SOURCE_420, SwapUV)) {
    const auto rows = static_cast<std::int32_t>(pl.rows);
    if (rows < 1) continue;
    const auto keep = [&](std::int32_t r) {
      if (r < rows) cc_copy_plane_row<Variant>(p, pl, r, r);
    };
    const auto rebuild = [&](std::int32_t r, const std::int32_t (&taps)[4]) {
      if (r >= rows) return;
      const auto tap = [&](int t) { return row_at(pl.src, pl.src_stride, cc_field_row(taps[t], rows)); };
      cc_row_stage<k.shift> stage{p};
      const cc_interp4_row_args f{stage(tap(0), pl.count), stage(tap(1), pl.count), stage(tap(2), pl.count),
                                  stage(tap(3), pl.count), row_at(pl.dst, pl.dst_stride, r), pl.count};
      k.interp4_plane(&f);
    };
    cc_field_interp_walk(rows, p->field_select, {3, 2}, keep, rebuild);
  }
}

// "YV16"/"I422": luma rows copied, each chroma row into two destination rows;
// with an odd height the last destination chroma row keeps its contents.
template <cc_variant Variant>
void cc_drv_420_to_planar_422(const conversion_params* p) {
  const auto planes = cc_plane_passes(p, CC_SOURCE_420, false);
  cc_copy_plane<Variant>(p, planes[0]);
  for (int c = 1; c < 3; ++c)
    for (std::ptrdiff_t j = 0; j < planes[c].rows; ++j) {
      cc_copy_plane_row<Variant>(p, planes[c], j, 2 * j);
      cc_copy_plane_row<Variant>(p, planes[c], j, 2 * j + 1);
    }
}

}  // namespace vl::detail
