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
// - field interpolation (mode 2): the kept field (even rows with field select
//   0, odd rows with 1, and then also row 0) keeps its rows; every other row is
//   rebuilt by (-1, 5, 5, -1) / 8 from four rows of the kept field, the first
//   rebuilt row as the mean of the first two kept rows. An odd height converts
//   as the even height below it (the last row is neither read nor written).
//   From 8 rows the taps are those of the schedule; on shorter pictures every
//   tap beyond the last kept row becomes that row, and no row at or beyond the
//   height is written.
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

// With deeper samples, reduces the rows to 8 bits into wide scratch rows 0,
// 1, ... in order (luma rows `width` samples, chroma rows `width` >> 1) and
// points `rows` at the copies; 8-bit rows are read in place.
template <cc_shift_row_fn Shift, std::size_t N>
void cc_stage_rows(const conversion_params* p, const std::uint8_t* (&rows)[N], const bool (&luma)[N]) {
  if (p->src_bit_depth == 8) return;
  for (std::size_t k = 0; k < N; ++k) {
    const cc_shift_row_args s{rows[k], p->scratch_wide_row[k], luma[k] ? p->width : p->width >> 1};
    Shift(&s, p->src_bit_depth);
    rows[k] = s.dst;
  }
}

template <int Variant, int Dest>
void cc_drv_422_blend(const conversion_params* p) {
  static_assert(cc_single_plane_destination<Dest>, "destination without a Y/U/V row kernel");
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr auto k = cc_kernels_by_variant[Variant];
  if (p->height < 1) return;
  emit_yuv_row<row, k.shift>(p, cc_422_row(p, 0, 0));
  for (std::ptrdiff_t i = 1; i < p->height; ++i) {
    const cc_yuv_row_args upper = cc_422_row(p, i - 1, i), lower = cc_422_row(p, i, i);
    const std::uint8_t* rows[6] = {upper.y, lower.y, upper.u, lower.u, upper.v, lower.v};
    cc_stage_rows<k.shift>(p, rows, {true, true, false, false, false, false});
    const cc_blend_yuv_row_args b{rows[0], rows[1], rows[2], rows[3], rows[4], rows[5],
                                  p->scratch_row[0], p->scratch_row[1], p->scratch_row[2], p->width};
    k.blend_yuv(&b);
    const cc_yuv_row_args out{b.y_dst, b.u_dst, b.v_dst, lower.dst, p->width};
    row(&out);
  }
}

template <int Variant, int Dest>
void cc_drv_422_field_interp(const conversion_params* p) {
  static_assert(cc_single_plane_destination<Dest>, "destination without a Y/U/V row kernel");
  constexpr cc_yuv_row_fn row = cc_yuv_row_kernels[Dest][Variant];
  constexpr auto k = cc_kernels_by_variant[Variant];
  const std::ptrdiff_t h = p->height > 0 ? p->height & ~1 : 0;
  const std::ptrdiff_t fs = p->field_select ? 1 : 0;
  const std::ptrdiff_t last_kept = h - 2 + fs;
  const auto keep = [&](std::ptrdiff_t r) {
    if (r < h) emit_yuv_row<row, k.shift>(p, cc_422_row(p, r, r));
  };
  const auto rebuild = [&](std::ptrdiff_t m, const std::ptrdiff_t (&taps)[4]) {
    if (m >= h) return;
    const std::uint8_t* rows[12];
    for (int t = 0; t < 4; ++t) {
      const cc_yuv_row_args a = cc_422_row(p, taps[t] < last_kept ? taps[t] : last_kept, m);
      rows[t] = a.y, rows[4 + t] = a.u, rows[8 + t] = a.v;
    }
    cc_stage_rows<k.shift>(p, rows, {true, true, true, true, false, false, false, false, false, false, false, false});
    const cc_interp4_yuv_row_args f{{rows[0], rows[1], rows[2], rows[3]},
                                    {rows[4], rows[5], rows[6], rows[7]},
                                    {rows[8], rows[9], rows[10], rows[11]},
                                    p->scratch_row[0], p->scratch_row[1], p->scratch_row[2], p->width};
    k.interp4_yuv(&f);
    const cc_yuv_row_args out{f.y_dst, f.u_dst, f.v_dst, row_at(p->dst_plane[0], p->dst_stride[0], m), p->width};
    row(&out);
  };
  // The start of the schedule, then kept rows with the rebuilt row between
  // each and the kept row before it, the taps moving down one kept row a pass.
  std::ptrdiff_t kept, next, done;
  std::ptrdiff_t taps[4];
  if (fs == 0) {
    keep(0);
    rebuild(1, {0, 0, 2, 2});
    kept = 2, next = 3, done = 2;
    taps[0] = 0, taps[1] = 2, taps[2] = 4, taps[3] = 6;
  } else {
    keep(0);
    keep(1);
    rebuild(2, {1, 1, 3, 3});
    keep(3);
    kept = 5, next = 4, done = 4;
    taps[0] = 1, taps[1] = 3, taps[2] = 5, taps[3] = 7;
  }
  const std::ptrdiff_t n = (h - done) >> 1;
  for (std::ptrdiff_t i = 0; i < n; ++i, kept += 2, next += 2) {
    keep(kept);
    rebuild(next, taps);
    taps[0] = taps[1], taps[1] = taps[2], taps[2] = taps[3];
    if (i < n - 3) taps[3] += 2;
  }
}

}  // namespace vl::detail
