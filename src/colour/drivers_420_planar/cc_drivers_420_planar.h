// Picture drivers from planar 4:2:0 to planar 4:2:0 ("YV12", "I420"; and the
// unreachable destination with exchanged chroma planes): plane copy (modes 0,
// 1, 4, 5), field swap (mode 6), blending deinterlace (mode 3) and field
// interpolation (mode 2); and to planar 4:2:2 ("YV16", "I422"), every mode.
//
// Planes: luma `height` rows of `width` samples, chroma `height` >> 1 rows of
// `width` >> 1. Destination plane 1 receives src_u, plane 2 src_v (exchanged
// when SwapUV). Deeper samples are reduced to 8 bits before any other work.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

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

// Field interpolation, each plane on its own with its own row numbering:
// field_select 0 copies the even rows and rebuilds each odd row from four
// even rows with (-1, 5, 5, -1)/8; otherwise rows 0, 1 and the odd rows are
// copied and the other even rows rebuilt. Near the bottom the window's last
// row stops at the last kept row the walk copies. A plane with an odd row
// count keeps its last destination row; rows a short plane lacks are
// replaced by the nearest row of the same field.
template <int Variant, bool SwapUV>
void cc_drv_420_planar_field_interp(const conversion_params* p) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  const bool top = p->field_select == 0;
  for (const cc_plane_pass& pl : cc_planes_420(p, SwapUV)) {
    const auto rows = static_cast<std::int32_t>(pl.rows);
    if (rows < 1) continue;
    auto copy = [&](std::int32_t r) {
      if (r < rows) transfer_row<k.copy, k.shift>(p, row_at(pl.src, pl.src_stride, r), row_at(pl.dst, pl.dst_stride, r), pl.count);
    };
    auto rebuild = [&](std::int32_t r, const std::int32_t (&taps)[4]) {
      if (r >= rows) return;
      cc_interp4_row_args f{nullptr, nullptr, nullptr, nullptr, row_at(pl.dst, pl.dst_stride, r), pl.count};
      const std::uint8_t** tap[4] = {&f.a, &f.b, &f.c, &f.d};
      for (int t = 0; t < 4; ++t) {
        const std::uint8_t* src = row_at(pl.src, pl.src_stride, cc_field_row(taps[t], rows));
        if (p->src_bit_depth != 8) {
          const cc_shift_row_args s{src, p->scratch_wide_row[t], pl.count};
          k.shift(&s, p->src_bit_depth);
          src = s.dst;
        }
        *tap[t] = src;
      }
      k.interp4_plane(&f);
    };
    std::int32_t taps[4];
    std::int32_t n, last_advance, first;
    if (top) {
      copy(0);
      rebuild(1, {0, 0, 2, 2});
      n = (rows - 2) >> 1, last_advance = n - 3, first = 3;
      taps[0] = 0, taps[1] = 2, taps[2] = 4, taps[3] = 6;
    } else {
      copy(0);
      copy(1);
      rebuild(2, {1, 1, 3, 3});
      copy(3);
      n = (rows - 4) >> 1, last_advance = n - 2, first = 4;
      taps[0] = 1, taps[1] = 3, taps[2] = 5, taps[3] = 7;
    }
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t r = first + 2 * i;
      copy(top ? r - 1 : r + 1);
      rebuild(r, taps);
      const std::int32_t last = taps[3];
      taps[0] = taps[1], taps[1] = taps[2], taps[2] = last, taps[3] = i < last_advance ? last + 2 : last;
    }
  }
}

// "YV16"/"I422": luma rows copied, each chroma row into two destination rows;
// with an odd height the last destination chroma row keeps its contents.
template <int Variant>
void cc_drv_420_to_planar_422(const conversion_params* p) {
  constexpr auto k = cc_kernels_by_variant[Variant];
  const auto planes = cc_planes_420(p, false);
  const cc_plane_pass& y = planes[0];
  for (std::ptrdiff_t r = 0; r < y.rows; ++r)
    transfer_row<k.copy, k.shift>(p, row_at(y.src, y.src_stride, r), row_at(y.dst, y.dst_stride, r), y.count);
  for (int c = 1; c < 3; ++c) {
    const cc_plane_pass& pl = planes[c];
    for (std::ptrdiff_t j = 0; j < pl.rows; ++j)
      for (std::ptrdiff_t r = 2 * j; r < 2 * j + 2; ++r)
        transfer_row<k.copy, k.shift>(p, row_at(pl.src, pl.src_stride, j), row_at(pl.dst, pl.dst_stride, r), pl.count);
  }
}

}  // namespace vl::detail
