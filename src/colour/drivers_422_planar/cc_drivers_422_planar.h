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
#include <cstring>
#include <utility>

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

// The rounded mean of rows `a` and `b` of one plane (8-bit, or reduced into
// wide scratch rows 0 and 1 first), `count` samples into `out`.
template <int Variant, cc_blend_row_fn Mean>
void cc_mean_of_rows(const conversion_params* p, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                     std::int32_t count) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  if (p->src_bit_depth != 8) {
    const cc_shift_row_args sa{a, p->scratch_wide_row[0], count}, sb{b, p->scratch_wide_row[1], count};
    k.shift(&sa, p->src_bit_depth);
    k.shift(&sb, p->src_bit_depth);
    a = sa.dst, b = sb.dst;
  }
  const cc_blend_row_args m{a, b, out, count};
  Mean(&m);
}

// The three planes of a 4:2:0 destination, planes 1 and 2 taking the two
// source chroma planes in the driver's order.
template <bool SwapUV>
std::array<cc_plane_422, 3> cc_planes_422_to_420(const conversion_params* p) {
  std::array<cc_plane_422, 3> pl = cc_planes_422(p);
  if (SwapUV) {
    std::swap(pl[1].src, pl[2].src);
    std::swap(pl[1].src_stride, pl[2].src_stride);
  }
  return pl;
}

enum class cc_halving { pairwise, field_wise, fields_exchanged };

template <int Variant, bool SwapUV, cc_halving Halving>
void cc_drv_422_to_yv12_halving(const conversion_params* p) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  const std::array<cc_plane_422, 3> pl = cc_planes_422_to_420<SwapUV>(p);
  if (Halving == cc_halving::fields_exchanged) {
    for (std::ptrdiff_t r = 0; r < (p->height >> 1); ++r) {
      cc_copy_row_422<Variant>(p, pl[0], 2 * r, 2 * r + 1);
      cc_copy_row_422<Variant>(p, pl[0], 2 * r + 1, 2 * r);
    }
  } else {
    for (std::ptrdiff_t r = 0; r < p->height; ++r) cc_copy_row_422<Variant>(p, pl[0], r, r);
  }
  for (int c = 1; c < 3; ++c) {
    const cc_plane_422& q = pl[c];
    const auto halve = [&](std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t out) {
      cc_mean_of_rows<Variant, k.halve_chroma>(p, row_at(q.src, q.src_stride, a), row_at(q.src, q.src_stride, b),
                                               row_at(q.dst, q.dst_stride, out), q.count);
    };
    if (Halving == cc_halving::pairwise) {
      for (std::ptrdiff_t j = 0; j < (p->height >> 1); ++j) halve(2 * j, 2 * j + 1, j);
      continue;
    }
    const std::ptrdiff_t swap = Halving == cc_halving::fields_exchanged ? 1 : 0;
    for (std::ptrdiff_t g = 0; g < (p->height >> 2); ++g) {
      halve(4 * g, 4 * g + 2, 2 * g + swap);
      halve(4 * g + 1, 4 * g + 3, 2 * g + 1 - swap);
    }
  }
}

template <int Variant, bool SwapUV>
void cc_drv_422_to_yv12_blend(const conversion_params* p) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  const std::array<cc_plane_422, 3> pl = cc_planes_422_to_420<SwapUV>(p);
  const cc_plane_422& y = pl[0];
  if (p->height >= 1) cc_copy_row_422<Variant>(p, y, 0, 0);
  for (std::ptrdiff_t r = 1; r < p->height; ++r)
    cc_mean_of_rows<Variant, k.blend_plane>(p, row_at(y.src, y.src_stride, r - 1), row_at(y.src, y.src_stride, r),
                                            row_at(y.dst, y.dst_stride, r), y.count);
  // Chroma: the field-wise rows c(j) go through two scratch rows, E for the
  // even j and O for the odd ones; destination row j is the mean of c(j - 1)
  // and c(j), row 0 is c(0).
  const std::ptrdiff_t groups = p->height >> 2;
  std::uint8_t* const e = p->scratch_row[0];
  std::uint8_t* const o = p->scratch_row[1];
  for (int c = 1; c < 3 && groups > 0; ++c) {
    const cc_plane_422& q = pl[c];
    const auto field_row = [&](std::ptrdiff_t j, std::uint8_t* out) {
      const std::ptrdiff_t first = 4 * (j >> 1) + (j & 1);
      cc_mean_of_rows<Variant, k.halve_chroma>(p, row_at(q.src, q.src_stride, first),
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
