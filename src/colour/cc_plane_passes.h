// The planes of a conversion between planar layouts, and the passes over a
// whole plane that the planar drivers of both source kinds share. Each source
// plane is stepped by its own stride; deeper samples are reduced to 8 bits
// before any other work on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "colour/cc_driver_frame.h"
#include "colour/cc_row_kernel_table.h"

namespace vl::detail {

// One plane: source and destination rows, how many rows and how many samples
// per row.
struct cc_plane_pass {
  const std::uint8_t* src;
  std::int32_t src_stride;
  std::uint8_t* dst;
  std::int32_t dst_stride;
  std::ptrdiff_t rows;
  std::int32_t count;
};

// Luma: `height` rows of `width` samples. Chroma: `width` >> 1 samples in
// `height` >> 1 rows of a 4:2:0 source or `height` rows of a 4:2:2 one.
// Destination plane 1 takes src_u and plane 2 src_v; with `swap_uv` the
// passes exchange the two source planes (the record is left alone).
inline std::array<cc_plane_pass, 3> cc_plane_passes(const conversion_params* p, cc_source_kind kind, bool swap_uv) {
  const std::ptrdiff_t h = p->height > 0 ? p->height : 0;
  const std::ptrdiff_t chroma_rows = kind == CC_SOURCE_420 ? h >> 1 : h;
  cc_plane_pass u{p->src_u, p->src_stride_u, p->dst_plane[1], p->dst_stride[1], chroma_rows, p->width >> 1};
  cc_plane_pass v{p->src_v, p->src_stride_v, p->dst_plane[2], p->dst_stride[2], chroma_rows, p->width >> 1};
  if (swap_uv) {
    std::swap(u.src, v.src);
    std::swap(u.src_stride, v.src_stride);
  }
  return {cc_plane_pass{p->src_y, p->src_stride_y, p->dst_plane[0], p->dst_stride[0], h, p->width}, u, v};
}

// Destination row `out` of a plane made from source row `in`.
template <cc_variant Variant>
[[gnu::always_inline]] inline void cc_copy_plane_row(const conversion_params* p, const cc_plane_pass& pl,
                                                     std::ptrdiff_t in, std::ptrdiff_t out) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  transfer_row<k.copy, k.shift>(p, row_at(pl.src, pl.src_stride, in), row_at(pl.dst, pl.dst_stride, out), pl.count);
}

// Every row into the row of the same number.
template <cc_variant Variant>
[[gnu::always_inline]] inline void cc_copy_plane(const conversion_params* p, const cc_plane_pass& pl) {
  for (std::ptrdiff_t r = 0; r < pl.rows; ++r) cc_copy_plane_row<Variant>(p, pl, r, r);
}

// Rows 2k and 2k + 1 change places; with an odd row count the last source row
// is not read and the last destination row keeps its bytes.
template <cc_variant Variant>
[[gnu::always_inline]] inline void cc_swap_plane_row_pairs(const conversion_params* p, const cc_plane_pass& pl) {
  for (std::ptrdiff_t k = 0; k < (pl.rows >> 1); ++k) {
    cc_copy_plane_row<Variant>(p, pl, 2 * k, 2 * k + 1);
    cc_copy_plane_row<Variant>(p, pl, 2 * k + 1, 2 * k);
  }
}

// Row 0 is copied; row r > 0 becomes the rounded mean of source rows r - 1
// and r. A plane without rows is not touched.
template <cc_variant Variant>
[[gnu::always_inline]] inline void cc_blend_plane(const conversion_params* p, const cc_plane_pass& pl) {
  constexpr cc_variant_kernels k = cc_kernels_by_variant[Variant];
  if (pl.rows < 1) return;
  cc_copy_plane_row<Variant>(p, pl, 0, 0);
  for (std::ptrdiff_t r = 1; r < pl.rows; ++r)
    mean_of_rows<k.blend_plane, k.shift>(p, row_at(pl.src, pl.src_stride, r - 1), row_at(pl.src, pl.src_stride, r),
                                         row_at(pl.dst, pl.dst_stride, r), pl.count);
}

}  // namespace vl::detail
